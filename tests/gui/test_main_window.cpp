// The main window with recording views: the channel loader, the refresh buttons, the
// settings window and the hidden quotes window.
#include <QCheckBox>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "core/channels.h"
#include "runtime/handler_guard.h"
#include "windows_fixture.h"

namespace marovia::testing {
namespace {

// Each test gets the main window, views, poller and account from WindowsFixture; this subclass
// only adds a lookup for the tool bar's buttons.
class MainWindowTest : public WindowsFixture {
 protected:
  // Finds a tool button among the main window's children by its object name, such as "BitBtn3".
  QToolButton* button(const char* name) { return child<QToolButton>(mainWindow(), name); }
};

// Pins the designed geometry and the state right after the windows are built: nothing polls,
// nothing is signed in, and the channel load is still pending.
TEST_F(MainWindowTest, LayoutAndInitialState) {
  EXPECT_EQ(mainWindow().size(), QSize(805, 567));
  EXPECT_TRUE(mainWindow().windowTitle().startsWith(QStringLiteral("MaroviaV2.0 -- ")));
  EXPECT_EQ(child<QWidget>(mainWindow(), "ToolBar1")->height(), 73);
  QStatusBar* statusBar = child<QStatusBar>(mainWindow(), "StatusBar1");
  EXPECT_EQ(statusBar->height(), 19);
  EXPECT_TRUE(statusBar->currentMessage().isEmpty());
  // Each button is paired with its expected x and caption. The offsets are not evenly spaced: 0,
  // 73 and 146 step by 73, but the last is at 217, only 71 further on.
  const std::vector<std::pair<QToolButton*, std::pair<int, QString>>> buttons = {
      {button("BitBtn1"), {0, QStringLiteral("常规设置")}},
      {button("BitBtn2"), {73, QStringLiteral("duzu")}},
      {button("BitBtn4"), {146, QStringLiteral("联系我们")}},
      {button("BitBtn3"), {217, QStringLiteral("刷新")}}};
  // Besides position and caption, every button shares one size, 65 x 55, and puts its text under
  // its icon.
  for (const auto& [button, expected] : buttons) {
    EXPECT_EQ(button->x(), expected.first);
    EXPECT_EQ(button->text(), expected.second);
    EXPECT_EQ(button->size(), QSize(65, 55));
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  }
  const QStringList captions = {QStringLiteral("机构动向"), QStringLiteral("黑马快报"),
                                QStringLiteral("深度调研"), QStringLiteral("传闻解读"),
                                QStringLiteral("产品介绍"), QStringLiteral("行情在线")};
  QTabWidget* pages = child<QTabWidget>(mainWindow(), "PageControl1");
  // ASSERT rather than EXPECT, so the loop below never reads a tab past the end when the count is
  // wrong.
  ASSERT_EQ(pages->count(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pages->tabText(i), captions[i]);
  EXPECT_EQ(pages->currentIndex(), 0);
  EXPECT_FALSE(alerts().isPolling());
  // The channel loader has not ticked yet, so loading is still pending and no view has been
  // navigated.
  EXPECT_TRUE(client->isLoadingChannels());
  EXPECT_EQ(account().session(), Session{});
}

// 1920 x 1080 at 200 % with a 64-px panel: the designed window is taller than the work
// area. Until the window manager says which frame it draws, the window leaves room for a
// title bar of 48 px and borders of 8: a window manager that maximises a window as tall
// as the work area when it first manages it (and keeps it so) leaves this one alone.
TEST_F(MainWindowTest, OpensWithRoomForAFrameNotYetKnown) {
  // 1920 x 1080 at 200 % is 960 x 540 logical pixels, and the 64-px panel takes 32 of them,
  // leaving a work area 508 tall.
  workArea.area = WorkArea{0, 0, 960, 508};
  build(kBase, fake);
  const QSize size = mainWindow().size();
  EXPECT_EQ(size.width(), 805);
  EXPECT_LE(size.height() + 48 + 8, 508);
  EXPECT_GE(size.height(), 508 - 48 - 8 - 1);
  EXPECT_GE(mainWindow().pos().y(), 0);
  // The width keeps its designed 805, and with an 8-px border on each side (821 in all) it must
  // still end inside the 960-px work area.
  EXPECT_LE(mainWindow().pos().x() + 8 + 805 + 8, 960);
  // The minimum height must have come down with the height, or it would hold the window taller
  // than the room left for it.
  EXPECT_LE(mainWindow().minimumHeight(), size.height());
}

// A desktop at 192 dpi without Qt's scaling draws the window's 8-pt text 21 px high in
// the designed pixels: the buttons grow to hold their captions whole, side by side in
// their order, and the bars grow with them.
TEST_F(MainWindowTest, CaptionsStayWholeInALargerText) {
  QFont large = mainWindow().font();
  large.setPixelSize(21);
  mainWindow().setFont(large);
  QWidget* toolBar = child<QWidget>(mainWindow(), "ToolBar1");
  int right = -1;
  for (const char* name : {"BitBtn1", "BitBtn2", "BitBtn4", "BitBtn3"}) {
    SCOPED_TRACE(name);
    QToolButton* b = button(name);
    const QFontMetrics metrics = b->fontMetrics();
    ASSERT_EQ(metrics.height(), QFontMetrics(large).height());
    // The style's frame width is taken as the margin on each side of the caption and of the
    // icon-plus-text stack.
    const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
    EXPECT_LE(metrics.horizontalAdvance(b->text()) + 2 * frame, b->width());
    EXPECT_LE(b->iconSize().height() + metrics.height() + 2 * frame, b->height());
    EXPECT_GE(b->height(), 55);
    // A strict greater-than means the buttons neither overlap nor change their order as they grow.
    EXPECT_GT(b->x(), right);
    EXPECT_GE(b->y(), 0);
    EXPECT_LE(b->y() + b->height(), toolBar->height());
    right = b->x() + b->width();
  }
  EXPECT_GT(toolBar->height(), 73);
  EXPECT_GE(child<QStatusBar>(mainWindow(), "StatusBar1")->height(), QFontMetrics(large).height());
}

TEST_F(MainWindowTest, ChannelLoaderNavigatesEveryViewOnceThenStartsThePoller) {
  client->onChannelLoaderTick();
  // Every channel view loads the same list page with its own channel id appended. The quotes view,
  // EmbeddedWB1, loads a page of its own and comes last.
  const std::string list = std::string(kBase) + "/user/NewsList.aspx?nid=";
  EXPECT_EQ(browsers.calls, (std::vector<std::string>{
                                "WebBrowser1 Navigate " + list + "741616810819",
                                "WebBrowser2 Navigate " + list + "797191167624",
                                "WebBrowser3 Navigate " + list + "699085865074",
                                "WebBrowser5 Navigate " + list + "403742972733",
                                "WebBrowser6 Navigate " + list + "473483123559",
                                "EmbeddedWB1 Navigate " + std::string(kBase) + "/getflash.htm",
                            }));
  EXPECT_FALSE(client->isLoadingChannels());
  EXPECT_TRUE(alerts().isPolling());
  EXPECT_TRUE(errors.empty());
}

TEST_F(MainWindowTest, RefusedNavigationIsReportedAndTheWholeLoadRunsAgain) {
  // The fake refuses the next navigation of WebBrowser5. guarded runs the tick under the handler
  // guard, so the refusal ends up in errors instead of escaping the test.
  browsers.refuseNext = {"WebBrowser5"};
  guarded([this] { client->onChannelLoaderTick(); });  // as a tick delivers it
  EXPECT_EQ(errors, std::vector<std::string>{"the view refused Navigate " + std::string(kBase) +
                                             "/user/NewsList.aspx?nid=403742972733."});
  EXPECT_EQ(browsers.calls.size(), 3u);  // WebBrowser1, 2, 3 before the failure
  EXPECT_TRUE(client->isLoadingChannels());
  EXPECT_FALSE(alerts().isPolling());

  // After the failure the loader is still pending, so the next tick starts over from WebBrowser1
  // and completes all six navigations.
  browsers.clear();
  guarded([this] { client->onChannelLoaderTick(); });
  EXPECT_EQ(browsers.calls.size(), 6u);
  EXPECT_FALSE(client->isLoadingChannels());
  EXPECT_TRUE(alerts().isPolling());
}

TEST_F(MainWindowTest, RefreshButtonsReloadTheCurrentChannelOnly) {
  // The expected browser is indexed by page, so pages 2 and 4 map to WebBrowser5 and WebBrowser3,
  // not in the loading order. The last page, quotes, has no view to refresh, so nothing is
  // expected there.
  const std::vector<std::string> expected = {"WebBrowser1", "WebBrowser2", "WebBrowser5",
                                             "WebBrowser6", "WebBrowser3", ""};
  // Both buttons are held to the same mapping from page to browser.
  for (QToolButton* refresh : {button("BitBtn3"), button("BitBtn4")}) {
    for (int page = 0; page < 6; ++page) {
      SCOPED_TRACE(refresh->text().toStdString() + " page " + std::to_string(page));
      tabs().setCurrentIndex(page);
      // The calls are cleared before each click, so only that click's refresh is compared.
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
  // All three boxes start checked and are unchecked here, to see whether closing and reopening the
  // window brings them back.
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
  // The channel loader has not ticked here, so the only navigation comes from the hidden quotes
  // window's own view at creation.
  client->start();
  EXPECT_EQ(browsers.calls,
            std::vector<std::string>{"WebBrowser1 Navigate " + std::string(kBase) + "/getflash.htm"});
  EXPECT_EQ(client->quotes().size(), QSize(870, 500));
  EXPECT_FALSE(client->quotes().isVisible());
}

}  // namespace
}  // namespace marovia::testing
