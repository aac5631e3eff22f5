// The message poll through the alert cycle, against a fake of the service's calls: what
// is asked, what a message does, and that failures stay silent.
#include <QCoreApplication>
#include <QElapsedTimer>

#include "core/news_message.h"
#include "windows_fixture.h"

namespace marovia::testing {
namespace {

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
