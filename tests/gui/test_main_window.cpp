// The main window with recording views: the channel loader, the refresh buttons, the
// settings window, the hidden quotes window and the close without a service.
#include <QCheckBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "runtime/handler_guard.h"
#include "shell/Unit7.h"
#include "windows_fixture.h"

namespace marovia::testing {
namespace {

class MainWindowTest : public WindowsFixture {};

const std::string kBase = kNoService;

TEST_F(MainWindowTest, LayoutAndInitialState) {
  EXPECT_EQ(Form1->size(), QSize(805, 567));
  EXPECT_TRUE(Form1->windowTitle().startsWith(QStringLiteral("MaroviaV2.0 -- ")));
  EXPECT_EQ(Form1->ToolBar1->height(), 73);
  EXPECT_EQ(Form1->StatusBar1->height(), 19);
  EXPECT_TRUE(Form1->StatusBar1->currentMessage().isEmpty());
  const std::vector<std::pair<QToolButton*, std::pair<int, QString>>> buttons = {
      {Form1->BitBtn1, {0, QStringLiteral("常规设置")}},
      {Form1->BitBtn2, {73, QStringLiteral("duzu")}},
      {Form1->BitBtn4, {146, QStringLiteral("联系我们")}},
      {Form1->BitBtn3, {217, QStringLiteral("刷新")}}};
  for (const auto& [button, expected] : buttons) {
    EXPECT_EQ(button->x(), expected.first);
    EXPECT_EQ(button->text(), expected.second);
    EXPECT_EQ(button->size(), QSize(65, 55));
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  }
  const QStringList captions = {QStringLiteral("机构动向"), QStringLiteral("黑马快报"), QStringLiteral("深度调研"),
                                QStringLiteral("传闻解读"), QStringLiteral("产品介绍"), QStringLiteral("行情在线")};
  ASSERT_EQ(Form1->PageControl1->count(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Form1->PageControl1->tabText(i), captions[i]);
  EXPECT_EQ(Form1->PageControl1->currentIndex(), 0);
  EXPECT_FALSE(Form1->Timer1->Enabled());
  EXPECT_EQ(Form1->Timer1->Interval(), 2000);
  EXPECT_TRUE(Form1->Timer2->Enabled());
  EXPECT_EQ(Form1->Timer2->Interval(), 2000);
  EXPECT_TRUE(Form1->SessionUser.empty());
  EXPECT_TRUE(Form1->MachineId.empty());
}

TEST_F(MainWindowTest, ChannelLoaderNavigatesEveryViewOnceThenStartsThePoller) {
  Form1->Timer2Timer();
  const std::string list = kBase + "/user/NewsList.aspx?nid=";
  EXPECT_EQ(browsers.calls, (std::vector<std::string>{
                                "WebBrowser1 Navigate " + list + "741616810819",
                                "WebBrowser2 Navigate " + list + "797191167624",
                                "WebBrowser3 Navigate " + list + "699085865074",
                                "WebBrowser5 Navigate " + list + "403742972733",
                                "WebBrowser6 Navigate " + list + "473483123559",
                                "EmbeddedWB1 Navigate " + kBase + "/getflash.htm",
                            }));
  EXPECT_FALSE(Form1->Timer2->Enabled());
  EXPECT_TRUE(Form1->Timer1->Enabled());
  EXPECT_TRUE(errors.empty());
}

TEST_F(MainWindowTest, RefusedNavigationIsReportedAndTheWholeLoadRunsAgain) {
  browsers.refuseNext = {"WebBrowser5"};
  guarded([] { Form1->Timer2Timer(); });  // as a tick delivers it
  EXPECT_EQ(errors, std::vector<std::string>{"the view refused Navigate " + kBase +
                                             "/user/NewsList.aspx?nid=403742972733."});
  EXPECT_EQ(browsers.calls.size(), 3u);  // WebBrowser1, 2, 3 before the failure
  EXPECT_TRUE(Form1->Timer2->Enabled());
  EXPECT_FALSE(Form1->Timer1->Enabled());

  browsers.Clear();
  guarded([] { Form1->Timer2Timer(); });
  EXPECT_EQ(browsers.calls.size(), 6u);
  EXPECT_FALSE(Form1->Timer2->Enabled());
  EXPECT_TRUE(Form1->Timer1->Enabled());
}

TEST_F(MainWindowTest, RefreshButtonsReloadTheCurrentChannelOnly) {
  const std::vector<std::string> expected = {"WebBrowser1", "WebBrowser2", "WebBrowser5", "WebBrowser6",
                                             "WebBrowser3", ""};
  for (QToolButton* button : {Form1->BitBtn3, Form1->BitBtn4}) {
    for (int page = 0; page < 6; ++page) {
      SCOPED_TRACE(button->text().toStdString() + " page " + std::to_string(page));
      Form1->PageControl1->setCurrentIndex(page);
      browsers.Clear();
      QTest::mouseClick(button, Qt::LeftButton);
      const std::vector<std::string> want =
          expected[page].empty() ? std::vector<std::string>{} : std::vector<std::string>{expected[page] + " Refresh"};
      EXPECT_EQ(browsers.calls, want);
    }
  }
}

TEST_F(MainWindowTest, SettingsWindowKeepsItsBoxesAndChangesNothing) {
  QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
  ASSERT_TRUE(Form6->isVisible());
  EXPECT_EQ(Form6->windowTitle(), QStringLiteral("系统设置"));
  for (QCheckBox* box : {Form6->CheckBox1, Form6->CheckBox2, Form6->CheckBox3}) {
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
  }
  EXPECT_EQ(Form6->CheckBox3->x(), 8);
  EXPECT_EQ(Form6->CheckBox2->x(), 112);
  EXPECT_EQ(Form6->CheckBox1->x(), 195);
  QTest::mouseClick(Form6->Button1, Qt::LeftButton);
  EXPECT_FALSE(Form6->isVisible());
  QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
  EXPECT_TRUE(Form6->isVisible());
  EXPECT_FALSE(Form6->CheckBox1->isChecked());
  EXPECT_FALSE(Form6->CheckBox2->isChecked());
  EXPECT_FALSE(Form6->CheckBox3->isChecked());
  Form6->close();
}

TEST_F(MainWindowTest, HiddenQuotesWindowLoadsTheQuotesPageAtCreation) {
  TForm7 form7(kBase, RecordingBrowsers(browsers));
  form7.FormCreate();
  EXPECT_EQ(browsers.calls, std::vector<std::string>{"WebBrowser1 Navigate " + kBase + "/getflash.htm"});
  EXPECT_EQ(form7.size(), QSize(870, 500));
  EXPECT_FALSE(form7.isVisible());
}

TEST_F(MainWindowTest, FailedLogoutAbandonsTheCloseWithBrowsersStoppedAndTimersOff) {
  Form1->show();
  Form1->Timer2Timer();
  Form5->Timer1->SetEnabled(true);
  browsers.Clear();
  EXPECT_FALSE(Form1->close());
  EXPECT_TRUE(Form1->isVisible());
  EXPECT_EQ(browsers.calls, (std::vector<std::string>{"WebBrowser1 Stop", "WebBrowser2 Stop", "WebBrowser5 Stop",
                                                      "WebBrowser6 Stop", "WebBrowser3 Stop"}));
  EXPECT_FALSE(Form1->Timer1->Enabled());
  EXPECT_FALSE(Form1->Timer2->Enabled());
  EXPECT_FALSE(Form5->Timer1->Enabled());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("URL:" + kBase + "/webservice/UserLogin.asmx"), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace marovia::testing
