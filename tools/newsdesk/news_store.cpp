/*
 * Keeps published messages in a vector where a message's position plus the first index is its
 * index, so indexes are dense and never reused. publish builds a comma-separated record for a
 * known channel and also keeps an entry for the channel's list page. publishRecord stores raw text
 * that only record() serves. listing returns a channel's published messages, newest first,
 * followed by fixed sample lines dated back from the store's start.
 */
#include "news_store.h"

#include <algorithm>
#include <utility>

#include "text.h"

namespace marovia::newsdesk {
namespace {

struct Sample {
  std::string_view channelId;
  int minutesAgo;
  std::string_view text;
  std::string_view flag;
};

// Listed under every channel so that no page is ever empty.
constexpr std::array<Sample, 15> kSamples{{
    {"741616810819", 35, "社保基金二季度新进多只消费龙头", ""},
    {"741616810819", 80, "公募基金三季度加仓电子与通信板块", "VIP"},
    {"741616810819", 150, "北向资金连续五日净流入，偏好高股息蓝筹", ""},
    {"797191167624", 20, "小盘成长股午后异动，短线资金明显活跃", ""},
    {"797191167624", 95, "专精特新企业获大额订单，股价放量突破", "VIP"},
    {"797191167624", 170, "次新股板块集体走强，多股涨停", ""},
    {"403742972733", 45, "实地调研：储能电池产能利用率稳步回升", "VIP"},
    {"403742972733", 120, "产业链调研：光模块订单已排产至明年", ""},
    {"403742972733", 200, "走访经销商：高端白酒动销平稳，库存合理", ""},
    {"473483123559", 25, "市场传闻某券商将合并，公司回应以公告为准", ""},
    {"473483123559", 110, "关于印花税调整传闻的几点解读", ""},
    {"473483123559", 190, "并购重组传闻频出，如何辨别真伪", "VIP"},
    {"699085865074", 60, "duzu会员服务介绍：实时消息与深度报告", ""},
    {"699085865074", 140, "新消息提醒功能使用说明", ""},
    {"699085865074", 230, "如何查看深度调研全文", ""},
}};

}  // namespace

const Channel* findChannel(std::string_view nid) {
  // A linear search over the channel table, comparing nid with Channel::id through a projection.
  const auto found = std::ranges::find(kChannels, nid, &Channel::id);
  return found == kChannels.end() ? nullptr : &*found;
}

NewsStore::NewsStore(std::int64_t firstIndex)
    : m_firstIndex(firstIndex), m_started(std::chrono::system_clock::now()) {}

std::int64_t NewsStore::publish(const Channel& channel, std::string_view text, std::string_view flag) {
  // listed takes the current time as the publication time, with owned copies of the text and flag.
  Message message{
      .record = {},
      .channelId = channel.id,
      .listed = {std::chrono::system_clock::now(), std::string(text), std::string(flag)},
  };
  // The record starts with the index, which is known only under the lock.
  const std::string rest = "," + std::string(channel.id) + "," + recordField(text) + "," + recordField(flag);
  std::lock_guard lock(m_mutex);
  // Computed under the same lock as the push, so two concurrent publishes never share an index;
  // for example, first index 100 with three stored messages gives 103.
  const std::int64_t index = m_firstIndex + static_cast<std::int64_t>(m_messages.size());
  message.record = std::to_string(index) + rest;
  return publishLocked(std::move(message));
}

std::int64_t NewsStore::publishRecord(std::string record) {
  // channelId stays empty and no channel's id is empty, so listing never shows this message.
  Message message{.record = std::move(record), .channelId = {}, .listed = {}};
  std::lock_guard lock(m_mutex);
  return publishLocked(std::move(message));
}

std::int64_t NewsStore::publishLocked(Message message) {
  m_messages.push_back(std::move(message));
  // The caller holds m_mutex; the value is the index of the element just pushed.
  return m_firstIndex + static_cast<std::int64_t>(m_messages.size()) - 1;
}

std::int64_t NewsStore::count() const {
  std::lock_guard lock(m_mutex);
  return m_firstIndex + static_cast<std::int64_t>(m_messages.size());
}

std::optional<std::string> NewsStore::record(std::int64_t index) const {
  std::lock_guard lock(m_mutex);
  // Checked before subtracting, so a negative difference is never cast to a huge unsigned offset.
  if (index < m_firstIndex) return std::nullopt;
  // For example, first index 100 and index 102 give offset 2.
  const auto offset = static_cast<std::uint64_t>(index - m_firstIndex);
  if (offset >= m_messages.size()) return std::nullopt;
  // The record is returned as a copy that stays valid after the lock is released.
  return m_messages[offset].record;
}

std::vector<ListedMessage> NewsStore::listing(const Channel& channel) const {
  std::vector<ListedMessage> listing;
  {
    std::lock_guard lock(m_mutex);
    // Walking backwards puts the newest published message first.
    for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it) {
      if (it->channelId == channel.id) listing.push_back(it->listed);
    }
  }
  // kSamples and m_started are constant, so this part needs no lock; within a channel the samples
  // are already newest first (35, 80, then 150 minutes back).
  for (const Sample& sample : kSamples) {
    if (sample.channelId != channel.id) continue;
    // Dated from construction rather than from now, so a sample's time is the same on every call.
    listing.push_back({m_started - std::chrono::minutes(sample.minutesAgo), std::string(sample.text),
                       std::string(sample.flag)});
  }
  return listing;
}

}  // namespace marovia::newsdesk
