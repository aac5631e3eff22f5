// The program's window set with real views and the real service calls, against the
// test's own pages in front of newsdesk: a page that opens dialog after dialog cannot keep the user from the
// other tabs or from closing the window, and the close still logs out first.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QWindow>
#include <string>
#include <vector>

#include "core/channels.h"
#include "runtime/error_report.h"
#include "runtime/service_calls.h"
#include "service/user_login_client.h"
#include "shell/channel_tabs.h"
#include "shell/client.h"
#include "tests/browser/engine_test.h"
#include "tests/fakes/fakes.h"
#include "tests/fakes/newsdesk_process.h"
#include "tests/fakes/page_server.h"

namespace marovia::testing {
namespace {

TEST(CloseDuringDialog, APageAskingInALoopNeverKeepsTheWindowOpen) {
  NewsdeskProcess newsdesk;
  PageServer front;  // the service's address: the test's pages, the rest from newsdesk
  front.forwardTo(newsdesk.Base());
  const std::string looping(kChannels[0].nid);
  front.serve("GET", "/user/NewsList.aspx", [looping](const RecordedRequest& request) {
    const bool loops = request.query.find(looping) != std::string::npos;
    return Reply{200,
                 "text/html; charset=utf-8",
                 loops ? "<script>for (let i = 0; i < 100; ++i) alert('快讯 ' + i); document.title = 'done';"
                         "</script>"
                       : "<title>calm</title><p>calm</p>",
                 {}};
  });
  std::vector<std::string> errors;
  setErrorReportSink([&errors](const std::string& text) { errors.push_back(text); });

  const std::string base = front.base();
  const std::unique_ptr<ServiceCalls> service =
      makeServiceCalls([base] { return makeUserLoginClient(base); });
  RecordingSoundPlayer sound;
  FixedWorkArea workArea{WorkArea{0, 0, 1280, 1000}};
  ManualClock clock;
  Client client({.serviceBase = base,
                 .browsers = webEngineBrowsers(base),
                 .service = *service,
                 .sound = sound,
                 .workArea = workArea,
                 .clock = clock,
                 .machineIdentifier = [] { return std::string("WD-1"); }});
  MainWindow& window = client.mainWindow();
  ChannelTabs& tabs = window.tabs();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Pages ask only where the user is looking: the current tab of the active window.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QWebEngineView& loopingView = Engine(&tabs.view(0));
  QWebEngineView& calmView = Engine(&tabs.view(1));

  // The looping page: its third dialog in a row offers to stop them, and then it ends.
  {
    DialogAnswerer answerer("PageDialog", [](QDialog& dialog, int) {
      if (auto* stop = dialog.findChild<QCheckBox*>(QStringLiteral("StopDialogs")); stop != nullptr)
        stop->setChecked(true);
      Press(dialog, QStringLiteral("确定"));
    });
    tabs.loadChannels();
    EXPECT_TRUE(QTest::qWaitFor([&] { return loopingView.title() == QStringLiteral("done"); }, 30000));
    EXPECT_EQ(answerer.titles.size(), 3);
  }

  // Another page asks and nobody answers: while the dialog waits, the tabs still work, no
  // window is blocked, and the window manager's close request (as the title bar's button
  // sends it) logs out and closes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return calmView.title() == QStringLiteral("calm"); }, 20000));
  tabs.setCurrentIndex(1);
  bool tabsWork = false;
  QWindow* modal = nullptr;
  DialogAnswerer closer("PageDialog", [&](QDialog&, int) {
    tabs.setCurrentIndex(3);
    tabsWork = tabs.currentIndex() == 3;
    modal = QGuiApplication::modalWindow();
    window.windowHandle()->close();
  });
  calmView.page()->runJavaScript(QStringLiteral("setTimeout(() => alert('还在吗'), 0)"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 20000));
  EXPECT_EQ(closer.titles.size(), 1);
  EXPECT_TRUE(tabsWork);
  EXPECT_EQ(modal, nullptr);
  EXPECT_EQ(newsdesk.LogLinesWith({"\"op\":\"UserExitNow\""}).size(), 1u);
  EXPECT_EQ(errors, std::vector<std::string>{});
  setErrorReportSink(nullptr);
}

}  // namespace
}  // namespace marovia::testing
