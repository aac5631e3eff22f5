/*
 * Builds the pop-up's values from a split record by fixed field positions, reading a field the
 * record lacks as empty.
 */
#include "core/news_message.h"

namespace marovia {
namespace {

constexpr std::size_t kChannelField = 1;
constexpr std::size_t kTextField = 2;
constexpr std::size_t kFlagField = 3;

std::string fieldOrEmpty(const std::vector<std::string>& fields, std::size_t index) {
  return index < fields.size() ? fields[index] : std::string();
}

}  // namespace

PopupMessage popupMessageFromFields(const std::vector<std::string>& fields) {
  PopupMessage message;
  message.channelId = fieldOrEmpty(fields, kChannelField);
  message.flag = fieldOrEmpty(fields, kFlagField);
  // A flag with any content at all replaces the record's text with the members-only caption.
  message.text = message.flag.empty() ? fieldOrEmpty(fields, kTextField) : std::string(kMembersOnlyText);
  return message;
}

}  // namespace marovia
