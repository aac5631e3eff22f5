// The login window and the end of the session against the stand-in service.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "windows_fixture.h"

namespace marovia::testing {
namespace {

class LoginTest : public WindowsFixture {
 protected:
  LoginTest() { useService(); }

  void type(const QString& user, const QString& password) {
    child<QLineEdit>(login(), "Edit1")->setText(user);
    child<QLineEdit>(login(), "Edit2")->setText(password);
  }
  void clickLogin() {
    QTest::mouseClick(child<QPushButton>(login(), "Button1"), Qt::LeftButton);
    ASSERT_TRUE(settle());
  }
  // Closes the main window and waits for the logout's answer; whether it closed.
  bool closeMainWindow() {
    mainWindow().close();
    EXPECT_TRUE(settle());
    return !mainWindow().isVisible();
  }

  std::vector<std::string> logoutLines() const { return service->LogLinesWith({"\"op\":\"UserExitNow\""}); }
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
  EXPECT_FALSE(login().isSettingUpSession());
}

TEST_F(LoginTest, RepliesOtherThanAcceptedAreShownAsTheyStand) {
  poller().setPolling(true);
  login().show();
  struct Case {
    QString user;
    QString password;
    std::string shown;
  };
  for (const Case& c : {Case{"", "secret", "用户名密码不能为空！"}, Case{"alice", "", "用户名密码不能为空！"},
                        Case{"alice", "wrong", "用户名或密码错误"}}) {
    SCOPED_TRACE(c.shown);
    information.clear();
    type(c.user, c.password);
    clickLogin();
    EXPECT_EQ(information, std::vector<std::string>{c.shown});
    EXPECT_TRUE(login().isVisible());
    EXPECT_FALSE(login().isSettingUpSession());
    EXPECT_TRUE(poller().isPolling());
  }
  const auto logins =
      service->LogLinesWith({"\"op\":\"UserLoginNow\"", "\"username\":\"alice\"", "\"password\":\"wrong\"",
                             std::string("\"ip\":\"") + kMachineId});
  EXPECT_EQ(logins.size(), 1u);
}

TEST_F(LoginTest, AcceptedLoginHandsOverToTheSetUpTick) {
  poller().setPolling(true);
  type("alice", "secret");
  login().show();
  clickLogin();
  EXPECT_TRUE(information.empty());
  EXPECT_FALSE(poller().isPolling());
  EXPECT_TRUE(login().isSettingUpSession());
  EXPECT_TRUE(login().isVisible());

  browsers.clear();
  identifierReads = 0;
  login().setUpSession();
  const std::string list = service->Base() + "/user/NewsList.aspx?nid=";
  const std::string tail = std::string("&username=alice&ip=") + kMachineId;
  EXPECT_EQ(browsers.calls, (std::vector<std::string>{
                                "WebBrowser1 Navigate " + list + "741616810819" + tail,
                                "WebBrowser2 Navigate " + list + "797191167624" + tail,
                                "WebBrowser3 Navigate " + list + "699085865074" + tail,
                                "WebBrowser5 Navigate " + list + "403742972733" + tail,
                                "WebBrowser6 Navigate " + list + "473483123559" + tail,
                            }));
  EXPECT_EQ(identifierReads, 1);  // asked afresh, once for the whole session
  EXPECT_EQ(mainWindow().session().user, "alice");
  EXPECT_EQ(mainWindow().session().machineId, kMachineId);
  EXPECT_FALSE(login().isSettingUpSession());
  EXPECT_TRUE(poller().isPolling());
  EXPECT_FALSE(login().isVisible());
  EXPECT_EQ(child<QLineEdit>(login(), "Edit1")->text(),
            QStringLiteral("alice"));  // kept for the next showing
}

TEST_F(LoginTest, SetUpTakesTheNameAtTheTickEvenAfterTheWindowWasClosed) {
  type("alice", "secret");
  login().show();
  clickLogin();
  QTest::mouseClick(child<QToolButton>(login(), "SpeedButton1"), Qt::LeftButton);
  EXPECT_FALSE(login().isVisible());
  EXPECT_TRUE(login().isSettingUpSession());
  child<QLineEdit>(login(), "Edit1")->setText(QStringLiteral("张 三&x=1#y"));
  browsers.clear();
  login().setUpSession();
  ASSERT_EQ(browsers.calls.size(), 5u);
  EXPECT_NE(browsers.calls[0].find("&username=%E5%BC%A0%20%E4%B8%89%26x%3D1%23y&ip=WD-WCC4N1234567"),
            std::string::npos)
      << browsers.calls[0];
  EXPECT_EQ(mainWindow().session().user, "张 三&x=1#y");
  EXPECT_TRUE(poller().isPolling());
}

TEST_F(LoginTest, FailedLoginCallIsReportedAndChangesNothing) {
  poller().setPolling(true);
  service->Stop();
  type("alice", "secret");
  login().show();
  clickLogin();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("SOAPAction:http://tempuri.org/UserLoginNow"), std::string::npos) << errors[0];
  EXPECT_TRUE(login().isVisible());
  EXPECT_TRUE(poller().isPolling());
  EXPECT_FALSE(login().isSettingUpSession());
  EXPECT_TRUE(information.empty());
}

TEST_F(LoginTest, LogoutSendsTheSessionOrEmptyTextsBeforeALogin) {
  mainWindow().show();
  EXPECT_TRUE(closeMainWindow());
  ASSERT_EQ(logoutLines().size(), 1u);
  EXPECT_NE(logoutLines()[0].find("\"args\":{\"username\":\"\",\"ip\":\"\"}"), std::string::npos)
      << logoutLines()[0];

  type("alice", "secret");
  clickLogin();
  login().setUpSession();
  mainWindow().show();
  EXPECT_TRUE(closeMainWindow());
  ASSERT_EQ(logoutLines().size(), 2u);
  EXPECT_NE(
      logoutLines()[1].find(std::string("\"args\":{\"username\":\"alice\",\"ip\":\"") + kMachineId + "\"}"),
      std::string::npos)
      << logoutLines()[1];
  EXPECT_TRUE(errors.empty());
}

TEST_F(LoginTest, FailedLogoutKeepsTheWindowUntilACloseSucceeds) {
  mainWindow().show();
  service->Stop();
  EXPECT_FALSE(closeMainWindow());
  EXPECT_TRUE(mainWindow().isVisible());
  EXPECT_EQ(errors.size(), 1u);
  service->Start();
  EXPECT_TRUE(closeMainWindow());
  EXPECT_FALSE(mainWindow().isVisible());
  EXPECT_EQ(logoutLines().size(), 1u);
}

// While the login call waits, the window shows it is busy and a second click sends
// nothing; the answer is taken as before.
TEST_F(LoginTest, LoginInFlightShowsBusyAndIsNotSentTwice) {
  login().show();
  type("alice", "secret");
  service->SetFault("stall");
  QPushButton* button = child<QPushButton>(login(), "Button1");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(login().isLoggingIn());
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(login().cursor().shape(), Qt::BusyCursor);
  login().logIn();  // a second try while the first waits
  service->SetFault("none");
  ASSERT_TRUE(settle());
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(login().cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(service->LogLinesWith({"\"op\":\"UserLoginNow\""}).size(), 1u);
  EXPECT_TRUE(login().isSettingUpSession());
}

// A refused close leaves the client as it was: the poller, the channel loader and the
// pop-up's animation run again, so alerts resume when the service returns. A close while
// the logout is in flight does nothing.
TEST_F(LoginTest, RefusedCloseLeavesTheClientRunningAndTheNextCloseSucceeds) {
  mainWindow().show();
  poller().setPolling(true);
  popup().start({"741616810819", "进行中的提示", ""});
  service->Stop();
  mainWindow().close();
  EXPECT_TRUE(mainWindow().isEndingSession());
  EXPECT_FALSE(poller().isPolling());
  EXPECT_TRUE(mainWindow().isLoadingChannels() == false);
  ASSERT_TRUE(settle());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(mainWindow().isVisible());
  EXPECT_TRUE(poller().isPolling());
  EXPECT_TRUE(mainWindow().isLoadingChannels());
  EXPECT_TRUE(popup().isAnimating());

  service->Start();
  service->SetFault("stall");
  mainWindow().close();
  mainWindow().close();  // while the logout waits
  service->SetFault("none");
  ASSERT_TRUE(settle());
  EXPECT_FALSE(mainWindow().isVisible());
  EXPECT_EQ(logoutLines().size(), 1u);
  EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
}  // namespace marovia::testing
