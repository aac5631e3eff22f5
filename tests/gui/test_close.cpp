// The close of the main window against a fake of the service's calls: the logout's
// outcome, and what the alert cycle does while the logout is on its way.
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "windows_fixture.h"

namespace marovia::testing {
namespace {

const std::vector<std::string> kChannelViewsStopped = {
    "WebBrowser1 Stop", "WebBrowser2 Stop", "WebBrowser5 Stop", "WebBrowser6 Stop", "WebBrowser3 Stop"};

class CloseTest : public WindowsFixture {
 protected:
  CloseTest() {
    mainWindow().show();
    poller().readFirstCursor();
    EXPECT_TRUE(settle());
  }
  // Processes the held call's answer and what follows it.
  void answerNext() {
    fake.releaseNext();
    ASSERT_TRUE(settle());
  }
  // A message on the way: its poll is held, then the close begins and its logout is held.
  void pollThenClose(const std::string& record) {
    fake.script("GetNewsList", ServiceOutcome::result(record));
    fake.hold();
    poller().poll();
    mainWindow().close();
    ASSERT_TRUE(client->isEndingSession());
    ASSERT_EQ(fake.waiting(), 2);
  }
  // A message shown by the cycle, its pop-up slid this many steps.
  void popupAt(int slideSteps) {
    alerts().start();
    fake.script("GetNewsList", ServiceOutcome::result("1,741616810819,盘中快讯,"));
    poller().poll();
    ASSERT_TRUE(settle());
    for (int i = 0; i < slideSteps; ++i) popup().onAnimationTick();
    sound.plays.clear();
  }
};

// A refused close leaves the client as it was, so alerts resume when the service
// returns; the views stay stopped. A close while the logout waits does nothing.
TEST_F(CloseTest, FailedLogoutLeavesTheClientRunningAndTheNextCloseEndsIt) {
  fake.setDown(true);
  browsers.clear();
  mainWindow().close();
  EXPECT_EQ(browsers.calls, kChannelViewsStopped);
  EXPECT_FALSE(client->isLoadingChannels());
  EXPECT_TRUE(alerts().isSuspended());
  EXPECT_EQ(mainWindow().cursor().shape(), Qt::BusyCursor);
  ASSERT_TRUE(settle());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("SOAPAction:http://tempuri.org/UserExitNow"), std::string::npos) << errors[0];
  EXPECT_TRUE(mainWindow().isVisible());
  EXPECT_TRUE(client->isLoadingChannels());  // it had not loaded the channels yet
  EXPECT_FALSE(alerts().isSuspended());
  EXPECT_EQ(mainWindow().cursor().shape(), Qt::ArrowCursor);

  fake.setDown(false);
  fake.hold();
  mainWindow().close();
  mainWindow().close();  // while the logout waits
  fake.release();
  ASSERT_TRUE(settle());
  EXPECT_FALSE(mainWindow().isVisible());
  EXPECT_EQ(fake.requestsOf("UserExitNow").size(), 2u);
  EXPECT_EQ(errors.size(), 1u);
}

// A message whose answer arrives while the logout is on its way is held: no chime, no
// pop-up. If the close fails it is shown then, and the cursor has moved on once for it.
TEST_F(CloseTest, AMessageArrivingDuringTheLogoutIsShownWhenTheCloseFails) {
  alerts().start();
  fake.script("UserExitNow", Unreachable("UserExitNow"));
  pollThenClose("1,797191167624,收盘前的消息,");
  answerNext();  // the poll's answer
  EXPECT_FALSE(popup().isVisible());
  EXPECT_TRUE(sound.plays.empty());
  EXPECT_EQ(poller().cursor(), "101");
  EXPECT_FALSE(alerts().isPolling());

  answerNext();  // the logout fails
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_TRUE(mainWindow().isVisible());
  EXPECT_TRUE(popup().isVisible());
  EXPECT_TRUE(popup().isAnimating());
  EXPECT_EQ(popup().state().phase, Phase::Slide);
  EXPECT_EQ(popup().text(), QStringLiteral("收盘前的消息"));
  EXPECT_EQ(sound.plays.size(), 1u);
  EXPECT_FALSE(alerts().isPolling());  // the pop-up's cycle comes first

  popup().close();
  EXPECT_TRUE(alerts().isPolling());
  poller().poll();
  fake.release();
  ASSERT_TRUE(settle());
  EXPECT_EQ(fake.requestsOf("GetNewsList"),
            (std::vector<std::string>{"GetNewsList(100)", "GetNewsList(101)"}));
}

TEST_F(CloseTest, AMessageArrivingDuringASuccessfulLogoutIsNeverShown) {
  alerts().start();
  pollThenClose("1,797191167624,收盘前的消息,");
  answerNext();
  answerNext();
  EXPECT_FALSE(mainWindow().isVisible());
  EXPECT_FALSE(popup().isVisible());
  EXPECT_TRUE(sound.plays.empty());
  EXPECT_TRUE(errors.empty());
}

// A pop-up stands still while the logout is on its way and goes on from where it stood
// when the close fails.
TEST_F(CloseTest, APopupInProgressGoesOnFromWhereItStoodWhenTheCloseFails) {
  popupAt(50);
  const int height = popup().state().height;
  fake.script("UserExitNow", Unreachable("UserExitNow"));
  fake.hold();
  mainWindow().close();
  EXPECT_FALSE(popup().isAnimating());
  EXPECT_TRUE(popup().isVisible());
  answerNext();
  EXPECT_TRUE(popup().isAnimating());
  EXPECT_EQ(popup().state().height, height);
  EXPECT_EQ(popup().state().phase, Phase::Slide);
  EXPECT_FALSE(alerts().isPolling());
  EXPECT_TRUE(sound.plays.empty());  // not a new message
}

// A click on the pop-up, or its close box, while the logout is on its way does what it
// says, but sends no poll before the close has failed.
TEST_F(CloseTest, APopupClickOrCloseDuringTheLogoutPollsOnlyAfterTheCloseFailed) {
  for (const bool click : {true, false}) {
    SCOPED_TRACE(click ? "click" : "close box");
    popupAt(30);
    fake.script("UserExitNow", Unreachable("UserExitNow"));
    fake.hold();
    mainWindow().close();
    browsers.clear();
    if (click) {
      QTest::mouseClick(child<QWidget>(popup(), "Button1"), Qt::LeftButton);
      EXPECT_EQ(browsers.calls, std::vector<std::string>{"WebBrowser1 Refresh"});
    } else {
      popup().close();
    }
    EXPECT_FALSE(popup().isVisible());
    EXPECT_FALSE(alerts().isPolling());
    const std::size_t polls = fake.requestsOf("GetNewsList").size();
    answerNext();
    EXPECT_TRUE(alerts().isPolling());
    EXPECT_FALSE(popup().isVisible());
    EXPECT_FALSE(popup().isAnimating());  // nothing to go on with
    EXPECT_EQ(fake.requestsOf("GetNewsList").size(), polls);
    fake.release();
    errors.clear();
  }
}

// The login's hand-over and the close overlap: the polls come back only when both have
// ended.
TEST_F(CloseTest, ALoginSetUpDuringTheLogoutDoesNotStartThePolls) {
  alerts().start();
  child<QLineEdit>(login(), "Edit1")->setText(QStringLiteral("alice"));
  login().logIn();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(account().isSettingUpSession());
  fake.script("UserExitNow", Unreachable("UserExitNow"));
  fake.hold();
  mainWindow().close();
  account().setUpSession();
  EXPECT_EQ(account().session().user, "alice");
  EXPECT_FALSE(alerts().isPolling());
  answerNext();
  EXPECT_TRUE(alerts().isPolling());
}

}  // namespace
}  // namespace marovia::testing
