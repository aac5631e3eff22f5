/*
 * Builds the service's two HTML pages as strings: a news list for one channel, and a quotes page
 * whose figures are drawn and varied by script in the browser. Both start with pageStart, which
 * writes the head with the escaped title, the style sheet and a script that reports the finished
 * load. Both end with kPageEnd, which closes the body after a fixed footer. Channel names, message
 * text, flags and the user name pass through htmlEscape before they enter the markup.
 */
#include "pages.h"

#include <ctime>

#include "text.h"

namespace marovia::newsdesk {
namespace {

// After the load event, requests /loaded with the page's path and query percent-encoded. no-store
// makes every load send a fresh request, fetch errors are swallowed, and browsers without fetch
// fall back to an image request.
constexpr std::string_view kLoadBeacon = R"(<script>
window.addEventListener('load', function () {
  var url = '/loaded?page=' + encodeURIComponent(location.pathname + location.search);
  if (window.fetch) { fetch(url, {cache: 'no-store'}).catch(function () {}); }
  else { new Image().src = url; }
});
</script>
)";

// Shared by both pages: .flag styles the badge after a message, and .up and .down colour the quote
// cells by the sign of the change.
constexpr std::string_view kStyle = R"(<style>
body { margin: 0; font-family: "Noto Sans CJK SC", "Microsoft YaHei", sans-serif; background: #f4f6f9; color: #222; }
header { background: #b3202a; color: #fff; padding: 10px 16px; display: flex; justify-content: space-between; align-items: baseline; }
header h1 { margin: 0; font-size: 18px; }
header .user { font-size: 13px; }
main { padding: 8px 16px; }
ul.news { list-style: none; margin: 0; padding: 0; }
ul.news li { background: #fff; border-bottom: 1px solid #e3e6ea; padding: 8px 10px; display: flex; gap: 12px; }
ul.news time { color: #888; font-size: 12px; white-space: nowrap; padding-top: 2px; }
.flag { background: #d4a017; color: #fff; border-radius: 3px; font-size: 11px; padding: 1px 5px; margin-left: 6px; }
table.quotes { border-collapse: collapse; background: #fff; min-width: 420px; }
table.quotes th, table.quotes td { border-bottom: 1px solid #e3e6ea; padding: 6px 12px; text-align: right; }
table.quotes th:first-child, table.quotes td:first-child { text-align: left; }
.up { color: #d0202a; } .down { color: #1a8f3a; }
footer { color: #999; font-size: 11px; padding: 8px 16px; }
</style>
)";

std::string pageStart(std::string_view title) {
  // The empty data: icon stops the browser from asking the server for a favicon.
  std::string page = R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8">
<link rel="icon" href="data:,">
<title>)";
  // Only the title is escaped; the rest of the head is fixed text.
  page += htmlEscape(title);
  page += "</title>\n";
  page += kStyle;
  page += kLoadBeacon;
  page += "</head><body>\n";
  return page;
}

constexpr std::string_view kPageEnd = "<footer>以上信息仅供参考，不构成投资建议。</footer>\n</body></html>\n";

// Formats in the process's local time zone as MM-DD HH:MM.
std::string clockText(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // localtime_r writes into local instead of a shared static buffer, so handlers on different
  // threads do not overwrite each other's result.
  localtime_r(&seconds, &local);
  char text[32];
  // strftime returns 0 when the text does not fit, which would give an empty string; this format
  // needs 11 characters of the 32.
  const std::size_t length = std::strftime(text, sizeof text, "%m-%d %H:%M", &local);
  return std::string(text, length);
}

// The badge sits inside the message's span after the text; an empty flag adds none.
void appendItem(std::string& page, const ListedMessage& message) {
  page += "<li><time>" + clockText(message.published) + "</time><span>" + htmlEscape(message.text);
  if (!message.flag.empty()) page += "<span class=\"flag\">" + htmlEscape(message.flag) + "</span>";
  page += "</span></li>\n";
}

}  // namespace

// Messages are written in the order given; NewsStore::listing supplies them newest first.
std::string newsListPage(const Channel& channel, std::span<const ListedMessage> messages,
                         std::string_view user) {
  std::string page = pageStart(channel.name);
  page += "<header><h1>" + htmlEscape(channel.name) + "</h1>";
  // An empty user name leaves the user label out of the header.
  if (!user.empty()) page += "<span class=\"user\">用户: " + htmlEscape(user) + "</span>";
  page += "</header>\n<main><ul class=\"news\">\n";
  for (const ListedMessage& message : messages) appendItem(page, message);
  page += "</ul></main>\n";
  page += kPageEnd;
  return page;
}

// No input enters this page, so nothing is escaped. The six rows, their closing values and the
// drift are all produced by the script. Each second, a quote moves by at most 0.05 percent of its
// current value; 3052.37, for example, moves by at most about 1.53. Changes build up from the
// close, and a change of zero or more gets the .up class.
std::string quotesPage() {
  std::string page = pageStart("行情在线");
  page += R"(<header><h1>行情在线</h1><span class="user" id="clock"></span></header>
<main><table class="quotes">
<thead><tr><th>指数</th><th>最新</th><th>涨跌</th><th>涨跌幅</th></tr></thead>
<tbody id="rows"></tbody>
</table></main>
<script>
var quotes = [
  {name: '上证指数', close: 3052.37},
  {name: '深证成指', close: 9864.15},
  {name: '创业板指', close: 1953.42},
  {name: '沪深300', close: 3618.90},
  {name: '科创50', close: 882.61},
  {name: '恒生指数', close: 17512.08}
];
quotes.forEach(function (q) { q.last = q.close; });
function render() {
  var rows = '';
  quotes.forEach(function (q) {
    var change = q.last - q.close, pct = change / q.close * 100;
    var cls = change >= 0 ? 'up' : 'down', sign = change >= 0 ? '+' : '';
    rows += '<tr><td>' + q.name + '</td><td class="' + cls + '">' + q.last.toFixed(2) + '</td><td class="' + cls + '">' +
            sign + change.toFixed(2) + '</td><td class="' + cls + '">' + sign + pct.toFixed(2) + '%</td></tr>';
  });
  document.getElementById('rows').innerHTML = rows;
  document.getElementById('clock').textContent = '更新于 ' + new Date().toLocaleTimeString('zh-CN', {hour12: false});
}
function step() {
  quotes.forEach(function (q) { q.last *= 1 + (Math.random() - 0.5) * 0.001; });
  render();
}
render();
setInterval(step, 1000);
</script>
)";
  // The same footer and closing tags as the news list.
  page += kPageEnd;
  return page;
}

}  // namespace marovia::newsdesk
