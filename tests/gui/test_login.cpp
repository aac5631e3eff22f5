// The login window and the account behind it, against a fake of the service's calls: the
// answers, the hand-over to the session a second later, and the logout's arguments.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "runtime/handler_guard.h"
#include "windows_fixture.h"

namespace marovia::testing {
namespace {

class LoginTest : public WindowsFixture {
 protected:
  void type(const QString& user, const QString& password) {
    child<QLineEdit>(login(), "Edit1")->setText(user);
    child<QLineEdit>(login(), "Edit2")->setText(password);
  }
  void clickLogin() {
    QTest::mouseClick(child<QPushButton>(login(), "Button1"), Qt::LeftButton);
    ASSERT_TRUE(settle());
  }
  // The alert cycle as the channel loader leaves it: polling.
  void startAlerts() {
    alerts().start();
    ASSERT_TRUE(alerts().isPolling());
  }
  // Closes the main window and waits for the logout's answer; whether it closed.
  bool closeMainWindow() {
    mainWindow().close();
    EXPECT_TRUE(settle());
    return !mainWindow().isVisible();
  }
};

TEST_F(LoginTest, WindowLayout) {
  EXPECT_EQ(login().size(), QSize(268, 165));
  EXPECT_EQ(login().pos(), QPoint(559, 330));
  EXPECT_TRUE(login().windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(child<QLabel>(login(), "Panel1")->text(), QStringLiteral("  duzu"));
  QPushButton* button = child<QPushButton>(login(), "Button1");
  EXPECT_EQ(button->text(), QStringLiteral("登   录"));
  EXPECT_EQ(child<QLineEdit>(login(), "Edit2")->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(button->isDefault());
  EXPECT_FALSE(button->autoDefault());
  EXPECT_FALSE(account().isSettingUpSession());
}

TEST_F(LoginTest, AnswersOtherThanAcceptedAreShownAsTheyStand) {
  startAlerts();
  login().show();
  struct Case {
    std::string reply;
    std::string shown;
  };
  for (const Case& c : {Case{"0", "用户名密码不能为空！"}, Case{"用户名或密码错误", "用户名或密码错误"},
                        Case{" 2", " 2"}, Case{"", ""}}) {
    SCOPED_TRACE(c.reply);
    information.clear();
    fake.script("UserLoginNow", ServiceOutcome::result(c.reply));
    type("alice", "wrong");
    clickLogin();
    EXPECT_EQ(information, std::vector<std::string>{c.shown});
    EXPECT_TRUE(login().isVisible());
    EXPECT_FALSE(account().isSettingUpSession());
    EXPECT_TRUE(alerts().isPolling());
  }
  EXPECT_EQ(fake.requestsOf("UserLoginNow"),
            std::vector<std::string>(4, std::string("UserLoginNow(alice, wrong, ") + kMachineId + ")"));
}

TEST_F(LoginTest, AcceptedLoginHandsOverToTheSetUpTick) {
  startAlerts();
  type("alice", "secret");
  login().show();
  clickLogin();
  EXPECT_TRUE(information.empty());
  EXPECT_FALSE(alerts().isPolling());
  EXPECT_TRUE(account().isSettingUpSession());
  EXPECT_TRUE(login().isVisible());

  browsers.clear();
  account().setUpSession();
  const std::string list = std::string(kBase) + "/user/NewsList.aspx?nid=";
  const std::string tail = std::string("&username=alice&ip=") + kMachineId;
  EXPECT_EQ(browsers.calls, (std::vector<std::string>{
                                "WebBrowser1 Navigate " + list + "741616810819" + tail,
                                "WebBrowser2 Navigate " + list + "797191167624" + tail,
                                "WebBrowser3 Navigate " + list + "699085865074" + tail,
                                "WebBrowser5 Navigate " + list + "403742972733" + tail,
                                "WebBrowser6 Navigate " + list + "473483123559" + tail,
                            }));
  // The disk is asked once for the login and its set-up, and not on the windows' thread.
  EXPECT_EQ(identifierReads, 1);
  EXPECT_FALSE(identifierOnWindowsThread);
  EXPECT_EQ(account().session(), (Session{"alice", kMachineId}));
  EXPECT_FALSE(account().isSettingUpSession());
  EXPECT_TRUE(alerts().isPolling());
  EXPECT_FALSE(login().isVisible());
  EXPECT_EQ(child<QLineEdit>(login(), "Edit1")->text(),
            QStringLiteral("alice"));  // kept for the next showing
}

// A second click before the set-up sends a second login; its acceptance changes nothing
// more, and the set-up brings the polls back.
TEST_F(LoginTest, ASecondAcceptanceBeforeTheSetUpChangesNothing) {
  startAlerts();
  type("alice", "secret");
  login().show();
  clickLogin();
  clickLogin();
  EXPECT_EQ(fake.requestsOf("UserLoginNow").size(), 2u);
  EXPECT_FALSE(alerts().isPolling());
  account().setUpSession();
  EXPECT_TRUE(alerts().isPolling());
  EXPECT_FALSE(account().isSettingUpSession());
}

TEST_F(LoginTest, SetUpTakesTheNameAtTheTickEvenAfterTheWindowWasClosed) {
  type("alice", "secret");
  login().show();
  clickLogin();
  QTest::mouseClick(child<QToolButton>(login(), "SpeedButton1"), Qt::LeftButton);
  EXPECT_FALSE(login().isVisible());
  EXPECT_TRUE(account().isSettingUpSession());
  child<QLineEdit>(login(), "Edit1")->setText(QStringLiteral("张 三&x=1#y"));
  browsers.clear();
  account().setUpSession();
  ASSERT_EQ(browsers.calls.size(), 5u);
  EXPECT_NE(browsers.calls[0].find("&username=%E5%BC%A0%20%E4%B8%89%26x%3D1%23y&ip=WD-WCC4N1234567"),
            std::string::npos)
      << browsers.calls[0];
  EXPECT_EQ(account().session().user, "张 三&x=1#y");
  EXPECT_TRUE(alerts().isPolling());
}

// A set-up whose page cannot be opened is reported and runs again a second later; the
// polls stay off and the session unset until it succeeds.
TEST_F(LoginTest, FailedSetUpIsReportedAndRunsAgainWithThePollsOff) {
  startAlerts();
  type("alice", "secret");
  login().show();
  clickLogin();
  browsers.refuseNext = {"WebBrowser3"};
  guarded([this] { account().setUpSession(); });  // as the tick delivers it
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("the view refused Navigate"), std::string::npos) << errors[0];
  EXPECT_TRUE(account().isSettingUpSession());
  EXPECT_FALSE(alerts().isPolling());
  EXPECT_EQ(account().session(), Session{});
  EXPECT_TRUE(login().isVisible());

  browsers.clear();
  guarded([this] { account().setUpSession(); });
  EXPECT_EQ(browsers.calls.size(), 5u);
  EXPECT_FALSE(account().isSettingUpSession());
  EXPECT_TRUE(alerts().isPolling());
  EXPECT_EQ(account().session(), (Session{"alice", kMachineId}));
  EXPECT_FALSE(login().isVisible());
  EXPECT_EQ(identifierReads, 1);
}

TEST_F(LoginTest, FailedLoginCallIsReportedAndChangesNothing) {
  startAlerts();
  fake.setDown(true);
  type("alice", "secret");
  login().show();
  clickLogin();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("SOAPAction:http://tempuri.org/UserLoginNow"), std::string::npos) << errors[0];
  EXPECT_TRUE(login().isVisible());
  EXPECT_TRUE(alerts().isPolling());
  EXPECT_FALSE(account().isSettingUpSession());
  EXPECT_TRUE(information.empty());
}

// While the login waits, the window shows it is busy and a second click sends nothing;
// the answer is taken as before.
TEST_F(LoginTest, LoginInFlightShowsBusyAndIsNotSentTwice) {
  login().show();
  type("alice", "secret");
  fake.hold();
  QPushButton* button = child<QPushButton>(login(), "Button1");
  clickLogin();
  EXPECT_TRUE(account().isLoggingIn());
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(login().cursor().shape(), Qt::BusyCursor);
  login().logIn();  // a second try while the first waits
  fake.release();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(login().cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(fake.requestsOf("UserLoginNow").size(), 1u);
  EXPECT_TRUE(account().isSettingUpSession());
}

TEST_F(LoginTest, LogoutSendsTheSessionOrEmptyTextsBeforeALogin) {
  mainWindow().show();
  EXPECT_TRUE(closeMainWindow());
  type("alice", "secret");
  clickLogin();
  account().setUpSession();
  mainWindow().show();
  EXPECT_TRUE(closeMainWindow());
  EXPECT_EQ(
      fake.requestsOf("UserExitNow"),
      (std::vector<std::string>{"UserExitNow(, )", std::string("UserExitNow(alice, ") + kMachineId + ")"}));
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace marovia::testing
