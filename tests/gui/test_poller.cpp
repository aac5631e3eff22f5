// The message poll through the alert cycle, against a fake of the service's calls: what
// is asked, what a message does, and that failures stay silent.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <chrono>
#include <cstdint>
#include <map>
#include <string_view>

#include "core/news_message.h"
#include "windows_fixture.h"

namespace marovia::testing {
namespace {

using namespace std::chrono_literals;

class PollerTest : public WindowsFixture {
 protected:
  // The cursor read, the cycle started, and one tick of its timer.
  void startCycle() {
    poller().readFirstCursor();
    ASSERT_TRUE(settle());
    alerts().start();
  }
  void pollOnce() {
    poller().poll();
    ASSERT_TRUE(settle());
  }
  void message(const std::string& record) { fake.script("GetNewsList", ServiceOutcome::result(record)); }
};

TEST_F(PollerTest, StartupReadsTheCursor) {
  fake.script("GetNewsCount", ServiceOutcome::result("4711"));
  poller().readFirstCursor();
  ASSERT_TRUE(settle());
  EXPECT_EQ(poller().cursor(), "4711");
  EXPECT_EQ(fake.requests, std::vector<std::string>{"GetNewsCount()"});
}

TEST_F(PollerTest, NoMessageKeepsTheCursorAndThePoller) {
  startCycle();
  pollOnce();
  pollOnce();
  EXPECT_EQ(fake.requestsOf("GetNewsList"),
            (std::vector<std::string>{"GetNewsList(100)", "GetNewsList(100)"}));
  EXPECT_EQ(poller().cursor(), "100");
  EXPECT_TRUE(alerts().isPolling());
  EXPECT_TRUE(sound.plays.empty());
  EXPECT_FALSE(popup().isVisible());
}

TEST_F(PollerTest, MessageStopsThePollerPlaysTheChimeAdvancesAndStartsThePopup) {
  startCycle();
  message("100,797191167624,\"沪指放量上涨 券商股领涨\",");
  pollOnce();
  EXPECT_FALSE(alerts().isPolling());
  EXPECT_EQ(sound.plays, std::vector<std::size_t>{44u + 599000u});  // the whole chime, header included
  EXPECT_EQ(poller().cursor(), "101");
  EXPECT_TRUE(popup().isVisible());
  EXPECT_TRUE(popup().isAnimating());
  EXPECT_EQ(popup().state().phase, Phase::Slide);
  EXPECT_EQ(popup().text(), QStringLiteral("沪指放量上涨 券商股领涨"));
  EXPECT_EQ(popup().channelId(), "797191167624");
  EXPECT_TRUE(errors.empty());

  // The next message is asked for only once the pop-up has switched the poller on.
  popup().close();
  EXPECT_TRUE(alerts().isPolling());
  pollOnce();
  EXPECT_EQ(fake.requestsOf("GetNewsList"),
            (std::vector<std::string>{"GetNewsList(100)", "GetNewsList(101)"}));
}

TEST_F(PollerTest, RecordsAreShownWhateverTheirShape) {
  startCycle();
  struct Case {
    const char* record;
    const char* channel;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"100,473483123559,传闻：某券商拟合并,VIP", "473483123559", std::string(kMembersOnlyText)},
      {"x,741616810819,Market opens", "741616810819", "Market opens"},
      {"x, 741616810819 , \"a,b c\" ,", "741616810819", "a,b c"},
      {"lonely", "", ""},
  };
  int cursor = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    message(c.record);
    pollOnce();
    ++cursor;
    EXPECT_EQ(poller().cursor(), std::to_string(cursor));
    EXPECT_TRUE(popup().isVisible());
    EXPECT_EQ(popup().channelId(), c.channel);
    EXPECT_EQ(popup().text().toStdString(), c.text);
    popup().close();
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(PollerTest, FailedPollsAreSilentAndKeepTheCursor) {
  startCycle();
  const std::vector<ServiceFailure> failures = {
      {"ESOAPHTTPException", "Not Found (404)"},
      {"ERemotableException", "Server was unable to process request."},
      {"EDOMParseError", "not XML"},
      {"ESOAPDomConvertError", "no response element"},
  };
  for (const ServiceFailure& failure : failures) {
    SCOPED_TRACE(failure.errorClass);
    fake.script("GetNewsList", ServiceOutcome::failure(failure));
    pollOnce();
    EXPECT_EQ(poller().cursor(), "100");
    EXPECT_TRUE(alerts().isPolling());
    EXPECT_FALSE(popup().isVisible());
  }
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(sound.plays.empty());
  message("1,741616810819,不会丢失的消息,");
  pollOnce();
  EXPECT_EQ(poller().cursor(), "101");
  EXPECT_TRUE(popup().isVisible());
}

TEST_F(PollerTest, UnknownCursorIsAskedForAgainBeforeAnyPoll) {
  fake.setDown(true);
  startCycle();
  EXPECT_EQ(poller().cursor(), "");
  pollOnce();  // still down
  EXPECT_EQ(poller().cursor(), "");
  fake.setDown(false);
  pollOnce();  // the cursor comes back; no poll in the same tick
  EXPECT_EQ(poller().cursor(), "100");
  EXPECT_TRUE(fake.requestsOf("GetNewsList").empty());
  pollOnce();
  EXPECT_EQ(fake.requestsOf("GetNewsList"), std::vector<std::string>{"GetNewsList(100)"});
  EXPECT_EQ(fake.requestsOf("GetNewsCount").size(), 3u);
  EXPECT_TRUE(errors.empty());
}

// Consecutive requests folded into one entry: "GetNewsList(100) x31".
std::vector<std::string> folded(const std::vector<std::string>& requests) {
  std::vector<std::string> runs;
  for (std::size_t i = 0; i < requests.size();) {
    std::size_t end = i + 1;
    while (end < requests.size() && requests[end] == requests[i]) ++end;
    runs.push_back(end - i == 1 ? requests[i] : requests[i] + " x" + std::to_string(end - i));
    i = end;
  }
  return runs;
}

// What is logged under marovia.alerts while one of these lives.
class AlertsLog {
 public:
  AlertsLog() {
    s_lines = &lines;
    s_previous = qInstallMessageHandler(&AlertsLog::handle);
  }
  ~AlertsLog() {
    qInstallMessageHandler(s_previous);
    s_lines = nullptr;
  }
  std::vector<std::string> lines;

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (s_lines != nullptr && std::string_view(context.category) == "marovia.alerts") {
      s_lines->push_back(text.toStdString());
    } else if (s_previous != nullptr) {
      s_previous(type, context, text);
    }
  }
  static inline std::vector<std::string>* s_lines = nullptr;
  static inline QtMessageHandler s_previous = nullptr;
};

// The service's numbering from some moment on: its count and the records it has.
struct NumberingChange {
  std::chrono::seconds at;
  std::int32_t count;
  std::map<std::int32_t, std::string> published;
};

struct NumberingCase {
  const char* name;
  std::vector<NumberingChange> service;  // the first at 0 s
  std::vector<std::string> calls;        // folded
  std::vector<std::string> shown;        // the pop-ups' texts, in order
  std::vector<std::string> moves;        // the cursor's moves as logged: "100 to 101"
  std::string cursor;                    // at the end
};

void PrintTo(const NumberingCase& c, std::ostream* out) { *out << c.name; }

std::string record(std::int32_t index) {
  return std::to_string(index) + ",741616810819,消息" + std::to_string(index) + ",";
}

// Ruling 15: while the polls at the cursor come back empty, the poller asks the count
// once a minute and follows the service's numbering without skipping a message that
// exists. The client starts at the count, 100, and then the service changes as the row
// says; two and a half minutes of polls follow, 2 s apart, each pop-up closed as soon as
// it shows. A count that disagrees is asked again 10 s later.
const NumberingCase kNumberingCases[] = {
    {
        .name = "KeepsItsNumbering",
        .service = {{0s, 100, {}}},
        .calls = {"GetNewsCount()", "GetNewsList(100) x31", "GetNewsCount()", "GetNewsList(100) x30",
                  "GetNewsCount()", "GetNewsList(100) x14"},
        .shown = {},
        .moves = {},
        .cursor = "100",
    },
    {
        // The message at the cursor is counted but never comes, and nothing after it yet:
        // the next message will make the count pass the cursor + 1.
        .name = "LostTheCursorsMessageOnly",
        .service = {{0s, 101, {}}},
        .calls = {"GetNewsCount()", "GetNewsList(100) x31", "GetNewsCount()", "GetNewsList(100) x30",
                  "GetNewsCount()", "GetNewsList(100) x14"},
        .shown = {},
        .moves = {},
        .cursor = "100",
    },
    {
        .name = "SkipsTheAwaitedIndex",
        .service = {{0s, 103, {{101, record(101)}, {102, record(102)}}}},
        .calls = {"GetNewsCount()", "GetNewsList(100) x31", "GetNewsCount()", "GetNewsList(100) x5",
                  "GetNewsCount()", "GetNewsList(101)", "GetNewsList(102)", "GetNewsList(103) x31",
                  "GetNewsCount()", "GetNewsList(103) x7"},
        .shown = {"消息101", "消息102"},
        .moves = {"100 to 101"},
        .cursor = "103",
    },
    {
        // Stopped, and started again at a higher count that lost 100 to 104.
        .name = "RestartsHigher",
        .service = {{0s, 106, {{105, record(105)}}}},
        .calls = {"GetNewsCount()", "GetNewsList(100) x31", "GetNewsCount()", "GetNewsList(100) x5",
                  "GetNewsCount()", "GetNewsList(101)", "GetNewsList(102)", "GetNewsList(103)",
                  "GetNewsList(104)", "GetNewsList(105)", "GetNewsList(106) x31", "GetNewsCount()",
                  "GetNewsList(106) x8"},
        .shown = {"消息105"},
        .moves = {"100 to 105"},
        .cursor = "106",
    },
    {
        // Counts 3 at the first ask and has published 3 by the second: the cursor takes
        // the lower count and the message at 3 is shown.
        .name = "CountRestartsLower",
        .service = {{0s, 3, {}}, {70s, 4, {{3, record(3)}}}},
        .calls = {"GetNewsCount()", "GetNewsList(100) x31", "GetNewsCount()", "GetNewsList(100) x5",
                  "GetNewsCount()", "GetNewsList(3)", "GetNewsList(4) x31", "GetNewsCount()",
                  "GetNewsList(4) x7"},
        .shown = {"消息3"},
        .moves = {"100 to 3"},
        .cursor = "4",
    },
};

class NumberingTest : public PollerTest, public ::testing::WithParamInterface<NumberingCase> {};

TEST_P(NumberingTest, Ruling15CursorFollowsTheServicesNumbering) {
  const NumberingCase& c = GetParam();
  AlertsLog log;
  startCycle();
  std::vector<std::string> shown;
  auto change = c.service.begin();
  for (std::chrono::seconds elapsed = 0s; elapsed < 150s;) {
    for (; change != c.service.end() && change->at <= elapsed; ++change) {
      fake.setCount(change->count);
      for (const auto& [index, text] : change->published) fake.publishAt(index, text);
    }
    clock.advance(2s);
    elapsed += 2s;
    ASSERT_TRUE(alerts().isPolling());
    pollOnce();
    if (popup().isVisible()) {
      shown.push_back(popup().text().toStdString());
      popup().close();
    }
  }
  EXPECT_EQ(folded(fake.requests), c.calls);
  EXPECT_EQ(shown, c.shown);
  EXPECT_EQ(poller().cursor(), c.cursor);
  std::vector<std::string> moves;
  for (const std::string& line : log.lines) {
    const std::string_view prefix = "the cursor moves from ";
    if (line.starts_with(prefix)) moves.push_back(line.substr(prefix.size(), line.find(',') - prefix.size()));
  }
  EXPECT_EQ(moves, c.moves);
  EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Service, NumberingTest, ::testing::ValuesIn(kNumberingCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A wide gap is asked a few indices a poll, so the polls' timer still paces the calls
// and a suspension stops them; a failed ask is asked again at the next poll.
TEST_F(PollerTest, CatchingUpAsksAFewIndicesAPoll) {
  startCycle();
  fake.setCount(160);
  fake.publishAt(159, record(159));
  while (fake.requestsOf("GetNewsCount").size() < 3) {  // the start-up's, and two that disagree
    clock.advance(2s);
    pollOnce();
  }
  const auto asked = [this] {
    std::vector<std::string> list = fake.requestsOf("GetNewsList");
    std::erase(list, "GetNewsList(100)");
    return std::make_pair(list.size(), list.empty() ? std::string() : list.back());
  };
  EXPECT_EQ(asked(), std::make_pair(std::size_t{25}, std::string("GetNewsList(125)")));
  fake.setDown(true);
  pollOnce();
  EXPECT_EQ(asked(), std::make_pair(std::size_t{26}, std::string("GetNewsList(126)")));
  fake.setDown(false);
  pollOnce();
  EXPECT_EQ(asked(), std::make_pair(std::size_t{51}, std::string("GetNewsList(150)")));
  EXPECT_EQ(poller().cursor(), "100");
  EXPECT_FALSE(popup().isVisible());
  pollOnce();
  EXPECT_EQ(asked(), std::make_pair(std::size_t{60}, std::string("GetNewsList(159)")));
  EXPECT_EQ(poller().cursor(), "160");
  EXPECT_EQ(popup().text(), QStringLiteral("消息159"));
  EXPECT_EQ(fake.requestsOf("GetNewsCount").size(), 3u);
}

// While a poll's call is on its way the windows go on, a tick sends nothing, and the
// answer is taken once.
TEST_F(PollerTest, APollInFlightIsNotDoubled) {
  startCycle();
  message("1,403742972733,延迟到达的消息,");
  fake.hold();
  int arrived = 0;
  QObject::connect(&poller(), &NewsPoller::messageArrived, [&] { ++arrived; });
  poller().poll();
  EXPECT_TRUE(poller().isCalling());
  poller().poll();  // a tick while the call is in flight
  poller().readFirstCursor();
  EXPECT_EQ(fake.requests, (std::vector<std::string>{"GetNewsCount()", "GetNewsList(100)"}));
  EXPECT_EQ(arrived, 0);
  fake.release();
  ASSERT_TRUE(settle());
  EXPECT_EQ(arrived, 1);
  EXPECT_EQ(poller().cursor(), "101");
  EXPECT_FALSE(alerts().isPolling());
  EXPECT_EQ(popup().channelId(), "403742972733");
}

}  // namespace
}  // namespace marovia::testing
