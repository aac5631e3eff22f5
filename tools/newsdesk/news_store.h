#pragma once
// The messages the stand-in service publishes, numbered from a first index,
// and the five news channels they belong to.

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marovia::newsdesk {

struct Channel {
  std::string_view id;    // the twelve-digit nid
  std::string_view name;  // the tab caption, in Chinese
};

inline constexpr std::array<Channel, 5> kChannels{{
    {"741616810819", "机构动向"},
    {"797191167624", "黑马快报"},
    {"403742972733", "深度调研"},
    {"473483123559", "传闻解读"},
    {"699085865074", "产品介绍"},
}};

// The channel with id `nid`, or nullptr.
const Channel* findChannel(std::string_view nid);

// One line of a news-list page.
struct ListedMessage {
  std::chrono::system_clock::time_point published;
  std::string text;
  std::string flag;  // empty for a message everybody may read
};

// Thread-safe. Message indexes start at the first index given at
// construction; the count is that first index plus the number published, so
// the next message to be published always has the index count() returns.
class NewsStore {
 public:
  explicit NewsStore(std::int64_t firstIndex);

  // Publishes a message of a known channel and returns its index. Its record
  // is "index,nid,text,flag" with text and flag quoted as recordField does.
  std::int64_t publish(const Channel& channel, std::string_view text, std::string_view flag);

  // Publishes `record` as it is; it is served verbatim and listed on no page.
  std::int64_t publishRecord(std::string record);

  std::int64_t count() const;

  // The record of message `index`, or nothing when it has not been published
  // (an index before the first one included).
  std::optional<std::string> record(std::int64_t index) const;

  // The messages of `channel`, newest first: those published, then a few
  // sample messages that are there from the start.
  std::vector<ListedMessage> listing(const Channel& channel) const;

 private:
  struct Message {
    std::string record;
    std::string_view channelId;  // empty for a raw record
    ListedMessage listed;
  };

  std::int64_t publishLocked(Message message);

  const std::int64_t m_firstIndex;
  const std::chrono::system_clock::time_point m_started;
  mutable std::mutex m_mutex;
  std::vector<Message> m_messages;  // guarded by m_mutex
};

}  // namespace marovia::newsdesk
