/*
 * Checks how popupMessageFromFields builds a PopupMessage from a record that has already been
 * split into fields, first on hand-built field lists and then on raw comma-separated records
 * passed through splitFields.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/news_message.h"
#include "core/split_fields.h"

namespace marovia {
namespace {

// Kept as a std::string so it can fill the expected text of a PopupMessage in the cases.
const std::string kMembersOnly(kMembersOnlyText);

struct PopupCase {
  std::vector<std::string> fields;
  PopupMessage popup;
};

void ExpectPopup(const PopupMessage& actual, const PopupMessage& expected) {
  EXPECT_EQ(actual.channelId, expected.channelId);
  EXPECT_EQ(actual.text, expected.text);
  EXPECT_EQ(actual.flag, expected.flag);
}

TEST(PopupMessageFromFields, TakesChannelTextAndFlagByPosition) {
  // Field 0 is ignored, field 1 is the channel, field 2 is the text and field 3 is the flag, and
  // any later fields are dropped. Any non-empty flag replaces the text with the members-only text,
  // even when the text is empty.
  const std::vector<PopupCase> cases{
      {{"x", "741616810819", "text", ""}, {"741616810819", "text", ""}},
      {{"x", "741616810819", "text", "", "more", "fields"}, {"741616810819", "text", ""}},
      {{"x", "741616810819", "text", "1"}, {"741616810819", kMembersOnly, "1"}},
      {{"x", "741616810819", "", "vip"}, {"741616810819", kMembersOnly, "vip"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectPopup(popupMessageFromFields(cases[i].fields), cases[i].popup);
  }
}

TEST(PopupMessageFromFields, MissingFieldsReadAsEmpty) {
  // A short or empty list leaves each missing field as an empty string instead of failing.
  const std::vector<PopupCase> cases{
      {{}, {"", "", ""}},
      {{"x"}, {"", "", ""}},
      {{"x", "741616810819"}, {"741616810819", "", ""}},
      {{"x", "741616810819", "text"}, {"741616810819", "text", ""}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectPopup(popupMessageFromFields(cases[i].fields), cases[i].popup);
  }
}

// The way the poller uses the two together, on records as the service sends them.
TEST(PopupMessageFromFields, FromSplitRecords) {
  // A quoted field keeps its comma, a lone space after the last comma still gives no flag, and an
  // empty second field gives an empty channel.
  const std::vector<std::pair<std::string_view, PopupMessage>> cases{
      {"x,741616810819,Market opens", {"741616810819", "Market opens", ""}},
      {"x,741616810819,text,", {"741616810819", "text", ""}},
      {"x,741616810819,text, ", {"741616810819", "text", ""}},
      {"x,741616810819,\"Up 3%, on volume\",", {"741616810819", "Up 3%, on volume", ""}},
      {"x,741616810819,沪指收涨,VIP", {"741616810819", kMembersOnly, "VIP"}},
      {"a,,b", {"", "b", ""}},
      {"   ", {"", "", ""}},
  };
  for (const auto& [record, popup] : cases) {
    SCOPED_TRACE(record);
    std::vector<std::string> fields;
    splitFields(record, ',', fields);
    ExpectPopup(popupMessageFromFields(fields), popup);
  }
}

}  // namespace
}  // namespace marovia
