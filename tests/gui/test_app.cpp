// The runtime: the error report's "." rule, the handler guard, the tick timer, the
// windows' faces.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGlyphRun>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QRawFont>
#include <QTextLayout>
#include <QThread>
#include <string>
#include <vector>

#include "runtime/error_report.h"
#include "runtime/handler_guard.h"
#include "runtime/tick_timer.h"

namespace marovia::testing {
namespace {

TEST(ErrorReportText, AppendsAFullStopAfterBytesThatSortAfterIt) {
  struct Case {
    const char* message;
    const char* shown;
  };
  for (const Case c :
       {Case{"", ""}, Case{"Connection refused", "Connection refused."}, Case{"HTTP 404", "HTTP 404."},
        Case{"Not Found (404) - 'http://h/x'", "Not Found (404) - 'http://h/x'"},
        Case{"failed (404)", "failed (404)"}, Case{"done.", "done."}, Case{"a,", "a,"}, Case{"a-", "a-"},
        Case{"a/", "a/."}, Case{"用户名错误", "用户名错误."}, Case{"x ", "x "}}) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(errorReportText(c.message), c.shown);
  }
}

class GuardTest : public ::testing::Test {
 protected:
  GuardTest() {
    setErrorReportSink([this](const std::string& t) { reports.push_back(t); });
  }
  ~GuardTest() override { setErrorReportSink(nullptr); }
  std::vector<std::string> reports;
};

TEST_F(GuardTest, ReportsWhatEscapesAndSkipsTheRest) {
  bool rest = false;
  EXPECT_FALSE(guarded([&] {
    throw Exception("No news");
    rest = true;
  }));
  EXPECT_FALSE(rest);
  EXPECT_FALSE(guarded([] { throw 42; }));
  EXPECT_EQ(reports, (std::vector<std::string>{"No news.", ""}));
}

TEST_F(GuardTest, SilentAbortShowsNothing) {
  EXPECT_FALSE(guarded([] { throw ESilentAbort(); }));
  EXPECT_TRUE(guarded([] {}));
  EXPECT_TRUE(reports.empty());
}

// The desktop's timer resolution: an interval below 15 ms is delivered at 15 ms.
TEST(TickTimer, DeliversShortIntervalsAtTheDesktopsResolution) {
  TickTimer timer(1);
  int ticks = 0;
  QObject::connect(&timer, &TickTimer::ticked, [&ticks] { ++ticks; });
  QElapsedTimer elapsed;
  timer.setEnabled(true);
  elapsed.start();
  while (elapsed.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  timer.setEnabled(false);
  EXPECT_GE(ticks, 1);
  // At 1 ms there would be up to 150; a 15-ms timer gives at most 150 / 15 = 10 (a late
  // machine gives fewer, never more).
  EXPECT_LE(ticks, 11);
}

// A tick whose handler blocked a whole interval is followed by a full interval, not by
// the tick that fell due meanwhile.
TEST(TickTimer, AFullIntervalFollowsATickThatBlocked) {
  constexpr int kInterval = 40;
  TickTimer timer(kInterval);
  QElapsedTimer clock;
  clock.start();
  std::vector<qint64> starts, ends;
  QObject::connect(&timer, &TickTimer::ticked, [&] {
    starts.push_back(clock.elapsed());
    if (starts.size() == 1) QThread::msleep(2 * kInterval);  // a service call waiting for its time-out
    ends.push_back(clock.elapsed());
  });
  timer.setEnabled(true);
  while (starts.size() < 2 && clock.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  timer.setEnabled(false);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_GE(starts[1] - ends[0], kInterval - 2);  // timers may round to the millisecond
}

// Switching the timer on starts a full interval; switching it on again while on does not
// restart it.
TEST(TickTimer, SwitchingOnWhileOnChangesNothing) {
  constexpr int kInterval = 200;
  TickTimer timer(kInterval);
  QElapsedTimer clock;
  qint64 first = -1;
  QObject::connect(&timer, &TickTimer::ticked, [&] {
    if (first < 0) first = clock.elapsed();
  });
  clock.start();
  timer.setEnabled(true);
  while (clock.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  timer.setEnabled(true);  // would restart a QTimer
  while (first < 0 && clock.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_GE(first, 0);
  EXPECT_LT(first, 150 + kInterval - 10);  // a restart at 150 ms would put the tick after 350 ms
}

// Chinese text in any window, its own font set or not, is drawn in the simplified Chinese
// face, whatever the locale: CTest runs this under C.UTF-8, en_US.UTF-8 and zh_CN.UTF-8,
// where fontconfig's own first choice differs.
TEST(WindowFonts, ChineseTextIsDrawnInTheSimplifiedChineseFace) {
  const QString text = QStringLiteral("用户名：确定。");
  QLabel label;
  QMessageBox box;
  QMenu menu;
  const struct {
    const char* widget;
    QFont font;
  } cases[] = {{"label", label.font()}, {"message box", box.font()}, {"menu", menu.font()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.widget);
    QTextLayout layout(text, c.font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    ASSERT_FALSE(runs.isEmpty());
    for (const QGlyphRun& run : runs) EXPECT_EQ(run.rawFont().familyName().toStdString(), "Noto Sans CJK SC");
  }
}

}  // namespace
}  // namespace marovia::testing
