#pragma once
// The channel table: the six tabs of the main window with their captions, their
// browsers and, for the five news channels, the channel id that the news-list page
// addresses and the messages carry. Every window addresses the channels through it.
#include <array>
#include <string>
#include <string_view>

namespace marovia {

struct Channel {
  int pageIndex;
  std::string_view page;     // tab sheet
  std::string_view caption;  // tab caption
  std::string_view browser;  // the view on the tab
  std::string_view nid;      // channel id; empty for the quotes tab
};

inline constexpr std::array<Channel, 6> kChannels{{
    {0, "TabSheet1", "机构动向", "WebBrowser1", "741616810819"},
    {1, "TabSheet2", "黑马快报", "WebBrowser2", "797191167624"},
    {2, "TabSheet3", "深度调研", "WebBrowser5", "403742972733"},
    {3, "TabSheet4", "传闻解读", "WebBrowser6", "473483123559"},
    {4, "TabSheet5", "产品介绍", "WebBrowser3", "699085865074"},
    {5, "TabSheet6", "行情在线", "EmbeddedWB1", ""},
}};

inline constexpr int kQuotesPage = 5;

// The five news channels in the order their browsers are navigated when the pages
// are loaded: WebBrowser1, WebBrowser2, WebBrowser3, WebBrowser5, WebBrowser6.
inline constexpr std::array<int, 5> kNavigationOrder{0, 1, 4, 2, 3};

// The news channel with this id (exact, case-sensitive), or null.
const Channel* findChannel(std::string_view nid);

// Page addresses under the service base address ("http://host:port").
std::string newsListAddress(std::string_view base, std::string_view nid);
std::string quotesAddress(std::string_view base);
// The subscriber's news list: the user name and the machine identifier are
// percent-encoded as UTF-8, unreserved characters left as they are.
std::string perUserNewsListAddress(std::string_view base, std::string_view nid, std::string_view user,
                                   std::string_view machineId);

// Percent-encoding of a query value: every byte except A-Z a-z 0-9 - . _ ~ as %XX.
std::string percentEncode(std::string_view text);

}  // namespace marovia
