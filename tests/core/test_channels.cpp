// The channel table's lookups and the page addresses built from it.
#include <gtest/gtest.h>

#include "core/channels.h"

namespace marovia {
namespace {

// percentEncode keeps ASCII letters, digits and '-', '_', '.', '~' as they are. Every other byte
// becomes '%' plus two uppercase hex digits, including '%' itself, control bytes and bytes above
// 0x7F. UTF-8 text is escaped byte by byte, so the two-character Chinese name gives six escapes.
TEST(PercentEncode, KeepsUnreservedBytesAndEncodesEveryOther) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  for (const Case c :
       {Case{"", ""}, Case{"alice", "alice"}, Case{"A-z_0.9~", "A-z_0.9~"}, Case{"a&b c", "a%26b%20c"},
        Case{"x=1#y?/+%", "x%3D1%23y%3F%2F%2B%25"}, Case{"张三", "%E5%BC%A0%E4%B8%89"},
        Case{"\x01\x7f\xff", "%01%7F%FF"}, Case{"/:@[`{", "%2F%3A%40%5B%60%7B"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percentEncode(c.text), c.encoded);
  }
}

TEST(ChannelTable, FindsTheFiveNewsChannelsByExactId) {
  // Every page in kNavigationOrder indexes kChannels, and findChannel must return the address of
  // that very table entry.
  for (const int page : kNavigationOrder) {
    const Channel& channel = kChannels[static_cast<std::size_t>(page)];
    ASSERT_EQ(findChannel(channel.nid), &channel);
  }
  // A match is exact on the whole id. Empty, one digit short, one digit too long, a leading space
  // and all zeros each give nullptr.
  for (const char* unknown : {"", "74161681081", "7416168108190", " 741616810819", "000000000000"}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(findChannel(unknown), nullptr);
  }
}

TEST(PageAddresses, CarryTheChannelAndTheEncodedSession) {
  // The base is joined as given, with no slash added or removed.
  const std::string base = "http://127.0.0.1:809";
  EXPECT_EQ(newsListAddress(base, "741616810819"), base + "/user/NewsList.aspx?nid=741616810819");
  EXPECT_EQ(quotesAddress(base), base + "/getflash.htm");
  // Only the session values are escaped: "a&b c" becomes "a%26b%20c" and "WD 12" becomes
  // "WD%2012", while the all-digit nid appears unchanged.
  EXPECT_EQ(perUserNewsListAddress(base, "403742972733", "a&b c", "WD 12"),
            base + "/user/NewsList.aspx?nid=403742972733&username=a%26b%20c&ip=WD%2012");
}

}  // namespace
}  // namespace marovia
