// The message poller against the stand-in service, wired to the pop-up as the program
// wires it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "core/news_message.h"
#include "windows_fixture.h"

namespace marovia::testing {
namespace {

class PollerTest : public WindowsFixture {
 protected:
  PollerTest() { useService(); }

  // The GetNewsList requests the service has seen, by their top argument.
  std::vector<std::string> newsListRequests() const {
    std::vector<std::string> tops;
    for (const std::string& line : service->LogLinesWith({"\"op\":\"GetNewsList\""})) {
      const auto at = line.find("\"top\":\"") + 7;
      tops.push_back(line.substr(at, line.find('"', at) - at));
    }
    return tops;
  }
};

TEST_F(PollerTest, StartupReadsTheCursor) {
  poller().readFirstCursor();
  ASSERT_TRUE(settle());
  EXPECT_EQ(poller().cursor(), "100");
}

TEST_F(PollerTest, NoMessageKeepsTheCursorAndThePoller) {
  poller().readFirstCursor();
  ASSERT_TRUE(settle());
  poller().setPolling(true);
  poller().poll();
  ASSERT_TRUE(settle());
  poller().poll();
  ASSERT_TRUE(settle());
  EXPECT_EQ(newsListRequests(), (std::vector<std::string>{"100", "100"}));
  EXPECT_EQ(poller().cursor(), "100");
  EXPECT_TRUE(poller().isPolling());
  EXPECT_TRUE(sound.plays.empty());
  EXPECT_FALSE(popup().isVisible());
}

TEST_F(PollerTest, MessageStopsThePollerPlaysTheChimeAdvancesAndStartsThePopup) {
  poller().readFirstCursor();
  ASSERT_TRUE(settle());
  poller().setPolling(true);
  service->Publish("797191167624", "沪指放量上涨 券商股领涨");
  poller().poll();
  ASSERT_TRUE(settle());
  EXPECT_FALSE(poller().isPolling());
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
  EXPECT_TRUE(poller().isPolling());
  poller().poll();
  ASSERT_TRUE(settle());
  EXPECT_EQ(newsListRequests(), (std::vector<std::string>{"100", "101"}));
}

TEST_F(PollerTest, RecordsAreShownWhateverTheirShape) {
  poller().readFirstCursor();
  ASSERT_TRUE(settle());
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
    service->PublishRecord(c.record);
    poller().setPolling(true);
    poller().poll();
    ASSERT_TRUE(settle());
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
  poller().readFirstCursor();
  ASSERT_TRUE(settle());
  service->Publish("741616810819", "不会丢失的消息");
  poller().setPolling(true);
  for (const char* mode : {"status:404", "fault", "garbage", "content-type:text/html", "refuse"}) {
    SCOPED_TRACE(mode);
    service->SetFault(mode);
    poller().poll();
    ASSERT_TRUE(settle());
    EXPECT_EQ(poller().cursor(), "100");
    EXPECT_TRUE(poller().isPolling());
    EXPECT_FALSE(popup().isVisible());
  }
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(sound.plays.empty());
  service->SetFault("none");
  poller().poll();
  ASSERT_TRUE(settle());
  EXPECT_EQ(poller().cursor(), "101");
  EXPECT_TRUE(popup().isVisible());
}

TEST_F(PollerTest, UnknownCursorIsAskedForAgainBeforeAnyPoll) {
  service->Stop();
  poller().readFirstCursor();
  ASSERT_TRUE(settle());
  EXPECT_EQ(poller().cursor(), "");
  poller().setPolling(true);
  poller().poll();  // still down
  ASSERT_TRUE(settle());
  EXPECT_EQ(poller().cursor(), "");
  service->Start();
  poller().poll();  // the cursor comes back; no poll in the same tick
  ASSERT_TRUE(settle());
  EXPECT_EQ(poller().cursor(), "100");
  EXPECT_TRUE(newsListRequests().empty());
  poller().poll();
  ASSERT_TRUE(settle());
  EXPECT_EQ(newsListRequests(), std::vector<std::string>{"100"});
  EXPECT_TRUE(errors.empty());
}

// The poll's call waits on its own thread: the window's thread goes on, a tick meanwhile
// sends nothing, and what follows the answer runs on the window's thread, once.
TEST_F(PollerTest, APollInFlightBlocksNothingAndIsNotDoubled) {
  poller().readFirstCursor();
  ASSERT_TRUE(settle());
  service->Publish("403742972733", "延迟到达的消息");
  service->SetFault("stall");
  std::vector<QThread*> arrivedOn;
  QObject::connect(&poller(), &NewsPoller::messageArrived,
                   [&] { arrivedOn.push_back(QThread::currentThread()); });
  poller().setPolling(true);
  poller().poll();
  EXPECT_TRUE(poller().isCalling());
  QElapsedTimer busy;
  busy.start();
  while (busy.elapsed() < 300)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);  // the window goes on
  poller().poll();                                               // a tick while the call is in flight
  poller().readFirstCursor();
  EXPECT_TRUE(poller().isCalling());
  EXPECT_TRUE(arrivedOn.empty());
  service->SetFault("none");  // the stalled call is answered now
  ASSERT_TRUE(settle());
  EXPECT_EQ(newsListRequests(), std::vector<std::string>{"100"});
  EXPECT_TRUE(service->LogLinesWith({"\"op\":\"GetNewsCount\""}).size() == 1u);
  ASSERT_EQ(arrivedOn.size(), 1u);
  EXPECT_EQ(arrivedOn[0], QCoreApplication::instance()->thread());
  EXPECT_EQ(poller().cursor(), "101");
  EXPECT_FALSE(poller().isPolling());
  EXPECT_EQ(popup().channelId(), "403742972733");
}

}  // namespace
}  // namespace marovia::testing
