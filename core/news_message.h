#pragma once
// What a message record gives the notification pop-up.
#include <string>
#include <string_view>
#include <vector>

namespace marovia {

// Shown instead of the message text when a message is for members only.
inline constexpr std::string_view kMembersOnlyText = "**duzu客户专享信息**";

struct PopupMessage {
  std::string channelId;  // the channel's 12-digit id, as the record carries it
  std::string text;       // the pop-up's caption
  std::string flag;       // the members-only flag; empty for an ordinary message
};

// The pop-up's values from the fields of a record (see splitFields): field 1 is
// the channel id, field 2 the text, field 3 the members-only flag; a non-empty flag
// replaces the text with kMembersOnlyText. Fields 0 and 4 onwards are not used. A
// field the record does not have reads as empty, so a short record still makes a
// pop-up.
PopupMessage popupMessageFromFields(const std::vector<std::string>& fields);

}  // namespace marovia
