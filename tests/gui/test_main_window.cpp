// The main window with recording views: the channel loader, the refresh buttons, the
// settings window, the hidden quotes window and the close without a service.
#include <QCheckBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "core/channels.h"
#include "runtime/handler_guard.h"
#include "shell/quotes_preloader.h"
#include "windows_fixture.h"

namespace marovia::testing {
namespace {

class MainWindowTest : public WindowsFixture {
 protected:
  QToolButton* button(const char* name) { return child<QToolButton>(mainWindow(), name); }
};

const std::string kBase = kNoService;

TEST_F(MainWindowTest, LayoutAndInitialState) {
  EXPECT_EQ(mainWindow().size(), QSize(805, 567));
  EXPECT_TRUE(mainWindow().windowTitle().startsWith(QStringLiteral("MaroviaV2.0 -- ")));
  EXPECT_EQ(child<QWidget>(mainWindow(), "ToolBar1")->height(), 73);
  QStatusBar* statusBar = child<QStatusBar>(mainWindow(), "StatusBar1");
  EXPECT_EQ(statusBar->height(), 19);
  EXPECT_TRUE(statusBar->currentMessage().isEmpty());
  const std::vector<std::pair<QToolButton*, std::pair<int, QString>>> buttons = {
      {button("BitBtn1"), {0, QStringLiteral("常规设置")}},
      {button("BitBtn2"), {73, QStringLiteral("duzu")}},
      {button("BitBtn4"), {146, QStringLiteral("联系我们")}},
      {button("BitBtn3"), {217, QStringLiteral("刷新")}}};
  for (const auto& [button, expected] : buttons) {
    EXPECT_EQ(button->x(), expected.first);
    EXPECT_EQ(button->text(), expected.second);
    EXPECT_EQ(button->size(), QSize(65, 55));
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  }
  const QStringList captions = {QStringLiteral("机构动向"), QStringLiteral("黑马快报"),
                                QStringLiteral("深度调研"), QStringLiteral("传闻解读"),
                                QStringLiteral("产品介绍"), QStringLiteral("行情在线")};
  QTabWidget* tabs = child<QTabWidget>(mainWindow(), "PageControl1");
  ASSERT_EQ(tabs->count(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(tabs->tabText(i), captions[i]);
  EXPECT_EQ(mainWindow().currentPage(), 0);
  EXPECT_FALSE(poller().isPolling());
  EXPECT_TRUE(mainWindow().isLoadingChannels());
  EXPECT_TRUE(mainWindow().session().user.empty());
  EXPECT_TRUE(mainWindow().session().machineId.empty());
}

TEST_F(MainWindowTest, ChannelLoaderNavigatesEveryViewOnceThenStartsThePoller) {
  mainWindow().onChannelLoaderTick();
  const std::string list = kBase + "/user/NewsList.aspx?nid=";
  EXPECT_EQ(browsers.calls, (std::vector<std::string>{
                                "WebBrowser1 Navigate " + list + "741616810819",
                                "WebBrowser2 Navigate " + list + "797191167624",
                                "WebBrowser3 Navigate " + list + "699085865074",
                                "WebBrowser5 Navigate " + list + "403742972733",
                                "WebBrowser6 Navigate " + list + "473483123559",
                                "EmbeddedWB1 Navigate " + kBase + "/getflash.htm",
                            }));
  EXPECT_FALSE(mainWindow().isLoadingChannels());
  EXPECT_TRUE(poller().isPolling());
  EXPECT_TRUE(errors.empty());
}

TEST_F(MainWindowTest, RefusedNavigationIsReportedAndTheWholeLoadRunsAgain) {
  browsers.refuseNext = {"WebBrowser5"};
  guarded([this] { mainWindow().onChannelLoaderTick(); });  // as a tick delivers it
  EXPECT_EQ(errors, std::vector<std::string>{"the view refused Navigate " + kBase +
                                             "/user/NewsList.aspx?nid=403742972733."});
  EXPECT_EQ(browsers.calls.size(), 3u);  // WebBrowser1, 2, 3 before the failure
  EXPECT_TRUE(mainWindow().isLoadingChannels());
  EXPECT_FALSE(poller().isPolling());

  browsers.clear();
  guarded([this] { mainWindow().onChannelLoaderTick(); });
  EXPECT_EQ(browsers.calls.size(), 6u);
  EXPECT_FALSE(mainWindow().isLoadingChannels());
  EXPECT_TRUE(poller().isPolling());
}

TEST_F(MainWindowTest, RefreshButtonsReloadTheCurrentChannelOnly) {
  const std::vector<std::string> expected = {"WebBrowser1", "WebBrowser2", "WebBrowser5",
                                             "WebBrowser6", "WebBrowser3", ""};
  for (QToolButton* refresh : {button("BitBtn3"), button("BitBtn4")}) {
    for (int page = 0; page < 6; ++page) {
      SCOPED_TRACE(refresh->text().toStdString() + " page " + std::to_string(page));
      mainWindow().setCurrentPage(page);
      browsers.clear();
      QTest::mouseClick(refresh, Qt::LeftButton);
      const std::vector<std::string> want = expected[page].empty()
                                                ? std::vector<std::string>{}
                                                : std::vector<std::string>{expected[page] + " Refresh"};
      EXPECT_EQ(browsers.calls, want);
    }
  }
}

TEST_F(MainWindowTest, SettingsWindowKeepsItsBoxesAndChangesNothing) {
  QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
  ASSERT_TRUE(settings().isVisible());
  EXPECT_EQ(settings().windowTitle(), QStringLiteral("系统设置"));
  QCheckBox* mute = child<QCheckBox>(settings(), "CheckBox1");
  QCheckBox* showAlerts = child<QCheckBox>(settings(), "CheckBox2");
  QCheckBox* autostart = child<QCheckBox>(settings(), "CheckBox3");
  for (QCheckBox* box : {mute, showAlerts, autostart}) {
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
  }
  EXPECT_EQ(autostart->x(), 8);
  EXPECT_EQ(showAlerts->x(), 112);
  EXPECT_EQ(mute->x(), 195);
  QTest::mouseClick(child<QPushButton>(settings(), "Button1"), Qt::LeftButton);
  EXPECT_FALSE(settings().isVisible());
  QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
  EXPECT_TRUE(settings().isVisible());
  for (QCheckBox* box : {mute, showAlerts, autostart}) EXPECT_FALSE(box->isChecked());
  settings().close();
}

TEST_F(MainWindowTest, HiddenQuotesWindowLoadsTheQuotesPageAtCreation) {
  QuotesPreloader quotes(kBase, recordingBrowsers(browsers));
  quotes.load();
  EXPECT_EQ(browsers.calls, std::vector<std::string>{"WebBrowser1 Navigate " + kBase + "/getflash.htm"});
  EXPECT_EQ(quotes.size(), QSize(870, 500));
  EXPECT_FALSE(quotes.isVisible());
}

TEST_F(MainWindowTest, FailedLogoutAbandonsTheCloseWithBrowsersStoppedAndTheRestAsBefore) {
  mainWindow().show();
  mainWindow().onChannelLoaderTick();
  popup().setAnimating(true);
  browsers.clear();
  mainWindow().close();
  // Until the logout's answer: views stopped, poller, channel loader and pop-up paused.
  EXPECT_EQ(browsers.calls,
            (std::vector<std::string>{"WebBrowser1 Stop", "WebBrowser2 Stop", "WebBrowser5 Stop",
                                      "WebBrowser6 Stop", "WebBrowser3 Stop"}));
  EXPECT_FALSE(poller().isPolling());
  EXPECT_FALSE(mainWindow().isLoadingChannels());
  EXPECT_FALSE(popup().isAnimating());
  ASSERT_TRUE(settle());
  EXPECT_TRUE(mainWindow().isVisible());
  EXPECT_TRUE(poller().isPolling());
  EXPECT_FALSE(mainWindow().isLoadingChannels());  // it had loaded the channels already
  EXPECT_TRUE(popup().isAnimating());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("URL:" + kBase + "/webservice/UserLogin.asmx"), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace marovia::testing
