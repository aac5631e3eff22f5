// The login window and the end of the session against the stand-in service.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "session/Unit2.h"
#include "tests/fakes/newsdesk_process.h"
#include "windows_fixture.h"

namespace marovia::testing {
namespace {

constexpr const char* kMachineId = "WD-WCC4N1234567";

class LoginTest : public WindowsFixture {
 protected:
  LoginTest() {
    Build(service.Base());
    form2 = std::make_unique<TForm2>(*Form1, service.Base(), [this] {
      ++identifierReads;
      return std::string(kMachineId);
    });
    Form2 = form2.get();
    Form1->SetLoginWindow(Form2);
  }
  ~LoginTest() override {
    Form2 = nullptr;
    form2.reset();
  }

  void Type(const QString& user, const QString& password) {
    Form2->Edit1->setText(user);
    Form2->Edit2->setText(password);
  }
  void ClickLogin() { QTest::mouseClick(Form2->Button1, Qt::LeftButton); }

  std::vector<std::string> LogoutLines() const { return service.LogLinesWith({"\"op\":\"UserExitNow\""}); }

  NewsdeskProcess service;
  std::unique_ptr<TForm2> form2;
  int identifierReads = 0;
};

TEST_F(LoginTest, WindowLayout) {
  EXPECT_EQ(Form2->size(), QSize(268, 165));
  EXPECT_EQ(Form2->pos(), QPoint(559, 330));
  EXPECT_TRUE(Form2->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(Form2->Panel1->text(), QStringLiteral("  duzu"));
  EXPECT_EQ(Form2->Button1->text(), QStringLiteral("登   录"));
  EXPECT_EQ(Form2->Edit2->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(Form2->Button1->isDefault());
  EXPECT_FALSE(Form2->Button1->autoDefault());
  EXPECT_FALSE(Form2->Timer1->Enabled());
  EXPECT_EQ(Form2->Timer1->Interval(), 1000);
}

TEST_F(LoginTest, RepliesOtherThanAcceptedAreShownAsTheyStand) {
  Form1->Timer1->SetEnabled(true);
  Form2->show();
  struct Case { QString user; QString password; std::string shown; };
  for (const Case& c : {Case{"", "secret", "用户名密码不能为空！"}, Case{"alice", "", "用户名密码不能为空！"},
                        Case{"alice", "wrong", "用户名或密码错误"}}) {
    SCOPED_TRACE(c.shown);
    information.clear();
    Type(c.user, c.password);
    ClickLogin();
    EXPECT_EQ(information, std::vector<std::string>{c.shown});
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_FALSE(Form2->Timer1->Enabled());
    EXPECT_TRUE(Form1->Timer1->Enabled());
  }
  const auto logins = service.LogLinesWith({"\"op\":\"UserLoginNow\"", "\"username\":\"alice\"",
                                            "\"password\":\"wrong\"", std::string("\"ip\":\"") + kMachineId});
  EXPECT_EQ(logins.size(), 1u);
}

TEST_F(LoginTest, AcceptedLoginHandsOverToTheSetUpTick) {
  Form1->Timer1->SetEnabled(true);
  Type("alice", "secret");
  Form2->show();
  ClickLogin();
  EXPECT_TRUE(information.empty());
  EXPECT_FALSE(Form1->Timer1->Enabled());
  EXPECT_TRUE(Form2->Timer1->Enabled());
  EXPECT_TRUE(Form2->isVisible());

  browsers.Clear();
  identifierReads = 0;
  Form2->Timer1Timer();
  const std::string list = service.Base() + "/user/NewsList.aspx?nid=";
  const std::string tail = std::string("&username=alice&ip=") + kMachineId;
  EXPECT_EQ(browsers.calls, (std::vector<std::string>{
                                "WebBrowser1 Navigate " + list + "741616810819" + tail,
                                "WebBrowser2 Navigate " + list + "797191167624" + tail,
                                "WebBrowser3 Navigate " + list + "699085865074" + tail,
                                "WebBrowser5 Navigate " + list + "403742972733" + tail,
                                "WebBrowser6 Navigate " + list + "473483123559" + tail,
                            }));
  EXPECT_EQ(identifierReads, 6);
  EXPECT_EQ(Form1->SessionUser, "alice");
  EXPECT_EQ(Form1->MachineId, kMachineId);
  EXPECT_FALSE(Form2->Timer1->Enabled());
  EXPECT_TRUE(Form1->Timer1->Enabled());
  EXPECT_FALSE(Form2->isVisible());
  EXPECT_EQ(Form2->Edit1->text(), QStringLiteral("alice"));  // kept for the next showing
}

TEST_F(LoginTest, SetUpTakesTheNameAtTheTickEvenAfterTheWindowWasClosed) {
  Type("alice", "secret");
  Form2->show();
  ClickLogin();
  QTest::mouseClick(Form2->SpeedButton1, Qt::LeftButton);
  EXPECT_FALSE(Form2->isVisible());
  EXPECT_TRUE(Form2->Timer1->Enabled());
  Form2->Edit1->setText(QStringLiteral("张 三&x=1#y"));
  browsers.Clear();
  Form2->Timer1Timer();
  ASSERT_EQ(browsers.calls.size(), 5u);
  EXPECT_NE(browsers.calls[0].find("&username=%E5%BC%A0%20%E4%B8%89%26x%3D1%23y&ip=WD-WCC4N1234567"),
            std::string::npos)
      << browsers.calls[0];
  EXPECT_EQ(Form1->SessionUser, "张 三&x=1#y");
  EXPECT_TRUE(Form1->Timer1->Enabled());
}

TEST_F(LoginTest, FailedLoginCallIsReportedAndChangesNothing) {
  Form1->Timer1->SetEnabled(true);
  service.Stop();
  Type("alice", "secret");
  Form2->show();
  ClickLogin();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("SOAPAction:http://tempuri.org/UserLoginNow"), std::string::npos) << errors[0];
  EXPECT_TRUE(Form2->isVisible());
  EXPECT_TRUE(Form1->Timer1->Enabled());
  EXPECT_FALSE(Form2->Timer1->Enabled());
  EXPECT_TRUE(information.empty());
}

TEST_F(LoginTest, LogoutSendsTheSessionOrEmptyTextsBeforeALogin) {
  Form1->show();
  EXPECT_TRUE(Form1->close());
  ASSERT_EQ(LogoutLines().size(), 1u);
  EXPECT_NE(LogoutLines()[0].find("\"args\":{\"username\":\"\",\"ip\":\"\"}"), std::string::npos) << LogoutLines()[0];

  Type("alice", "secret");
  ClickLogin();
  Form2->Timer1Timer();
  Form1->show();
  EXPECT_TRUE(Form1->close());
  ASSERT_EQ(LogoutLines().size(), 2u);
  EXPECT_NE(LogoutLines()[1].find(std::string("\"args\":{\"username\":\"alice\",\"ip\":\"") + kMachineId + "\"}"),
            std::string::npos)
      << LogoutLines()[1];
  EXPECT_TRUE(errors.empty());
}

TEST_F(LoginTest, FailedLogoutKeepsTheWindowUntilACloseSucceeds) {
  Form1->show();
  service.Stop();
  EXPECT_FALSE(Form1->close());
  EXPECT_TRUE(Form1->isVisible());
  EXPECT_EQ(errors.size(), 1u);
  service.Start();
  EXPECT_TRUE(Form1->close());
  EXPECT_FALSE(Form1->isVisible());
  EXPECT_EQ(LogoutLines().size(), 1u);
}

}  // namespace
}  // namespace marovia::testing
