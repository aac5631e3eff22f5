// What a page that hangs or crashes costs the other views, with the client's views and
// engine settings: five channel views on a page server of this program's own.
//
//   hang   one page starts a script that never ends; the other four are asked to run
//          a little script every 100 ms. Prints how long the hung page took to be
//          ended and shown with its error page, and the longest and median time the
//          other pages took to answer, and whether any stopped answering (the time
//          until they answered again).
//   crash  the renderer of one view after another is killed; prints the time from
//          the kill to the view's page loaded again.
//
//   renderer_recovery [ROUNDS]   (needs a display; QTWEBENGINE_CHROMIUM_FLAGS adds
//                                 engine switches after the client's, e.g.
//                                 --renderer-process-limit=1 for one shared renderer)
#include <signal.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_view.h"
#include "browser/engine_flags.h"
#include "tests/fakes/page_server.h"

namespace {

using namespace marovia;
using marovia::testing::PageServer;
using marovia::testing::Reply;

// An ask of a page that gets no answer within this long counts as unanswered.
constexpr int kAnswerLimitMs = 10000;

QWebEngineView& engine(BrowserView* view) { return *static_cast<QWebEngineView*>(view->widget()); }

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool load(BrowserView* view, const QString& address) {
  QSignalSpy finished(&engine(view), &QWebEngineView::loadFinished);
  view->navigate(address);
  return finished.wait(20000) && finished.first().at(0).toBool();  // waits in an event loop
}

struct Channels {
  explicit Channels(PageServer& server) : window(new QWidget) {
    window->resize(800, 600);
    window->show();
    for (int i = 0; i < 5; ++i) {
      views.push_back(webEngineBrowsers(server.base())(BrowserKind::Plain, QStringLiteral("View%1").arg(i),
                                                       window.get()));
      views.back()->widget()->setGeometry(0, 0, 800, 600);
      views.back()->widget()->show();
    }
  }
  std::unique_ptr<QWidget> window;
  std::vector<BrowserView*> views;
};

bool showsErrorPage(BrowserView* view) {
  auto* panel = view->widget()->findChild<QWidget*>(QStringLiteral("PageErrorPanel"));
  return panel != nullptr && panel->isVisible();
}

// One round of the hang: the seconds until the hung page is ended, and the other pages'
// answer times (ms) meanwhile.
struct HangRound {
  double endedAfterMs = -1;
  double longestAnswerMs = 0;
  std::vector<double> answersMs;
  int unanswered = 0;  // asks that got no answer within kAnswerLimitMs
};

HangRound hang(PageServer& server) {
  Channels channels(server);
  const QString base = QString::fromStdString(server.base());
  for (std::size_t i = 0; i < channels.views.size(); ++i)
    load(channels.views[i], base + (i == 0 ? QStringLiteral("/hang") : QStringLiteral("/calm?%1").arg(i)));
  HangRound round;
  QElapsedTimer sinceHang;
  engine(channels.views[0]).page()->runJavaScript(QStringLiteral("setTimeout(() => { for (;;) {} }, 0)"));
  sinceHang.start();
  while (sinceHang.elapsed() < 12000) {
    if (round.endedAfterMs < 0 && showsErrorPage(channels.views[0]))
      round.endedAfterMs = static_cast<double>(sinceHang.elapsed());
    for (std::size_t i = 1; i < channels.views.size(); ++i) {
      QElapsedTimer asked;
      asked.start();
      // An ask left unanswered is answered empty when its page goes, after this loop.
      auto answered = std::make_shared<bool>(false);
      QEventLoop loop;
      const QPointer<QEventLoop> waiting(&loop);
      QTimer::singleShot(kAnswerLimitMs, &loop, &QEventLoop::quit);
      engine(channels.views[i])
          .page()
          ->runJavaScript(QStringLiteral("1 + 1"), [answered, waiting](const QVariant&) {
            *answered = true;
            if (waiting) waiting->quit();
          });
      loop.exec();
      if (!*answered) ++round.unanswered;
      const double ms = static_cast<double>(asked.nsecsElapsed()) / 1e6;
      round.answersMs.push_back(ms);
      round.longestAnswerMs = std::max(round.longestAnswerMs, ms);
    }
    QEventLoop pause;
    QTimer::singleShot(100, &pause, &QEventLoop::quit);
    pause.exec();
  }
  return round;
}

// The time (ms) from killing each view's renderer to its page loaded again.
std::vector<double> crash(PageServer& server) {
  Channels channels(server);
  const QString base = QString::fromStdString(server.base());
  for (std::size_t i = 0; i < channels.views.size(); ++i)
    load(channels.views[i], base + QStringLiteral("/calm?%1").arg(i));
  std::vector<double> times;
  // Timed by the engine's own signals in a running event loop, as in the client.
  for (BrowserView* view : channels.views) {
    QElapsedTimer sinceKill;
    QEventLoop loop;
    qint64 diedAt = -1;
    const auto died = QObject::connect(engine(view).page(), &QWebEnginePage::renderProcessTerminated,
                                       [&] { diedAt = sinceKill.elapsed(); });
    const auto loaded = QObject::connect(&engine(view), &QWebEngineView::loadFinished, [&](bool ok) {
      if (ok) loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    ::kill(static_cast<pid_t>(engine(view).page()->renderProcessPid()), SIGKILL);
    sinceKill.start();
    loop.exec();
    QObject::disconnect(died);
    QObject::disconnect(loaded);
    if (sinceKill.elapsed() < 20000) {
      times.push_back(static_cast<double>(sinceKill.nsecsElapsed()) / 1e6);
      std::printf("  engine saw the death after %lld ms, page loaded after %.0f ms\n", diedAt, times.back());
    }
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, also under a time-out
  QTemporaryDir home;
  for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
    qputenv(var, home.path().toUtf8());
  configureBrowserEngine();
  QApplication application(argc, argv);
  PageServer server;
  server.serve("GET", "/hang", Reply{200, "text/html; charset=utf-8", "<p>hang</p>", {}});
  server.serve("GET", "/calm", Reply{200, "text/html; charset=utf-8", "<p>calm</p>", {}});

  std::printf("engine switches: %s\n", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").constData());
  std::vector<double> ended, longest, answers, reloads;
  int unanswered = 0;
  for (int r = 0; r < rounds; ++r) {
    const HangRound round = hang(server);
    std::printf(
        "hang  round %d: hung page ended and shown after %6.0f ms; other pages answered in "
        "median %6.1f ms, longest %7.1f ms, %d asks unanswered\n",
        r + 1, round.endedAfterMs, median(round.answersMs), round.longestAnswerMs, round.unanswered);
    ended.push_back(round.endedAfterMs);
    longest.push_back(round.longestAnswerMs);
    answers.insert(answers.end(), round.answersMs.begin(), round.answersMs.end());
    unanswered += round.unanswered;
    const std::vector<double> times = crash(server);
    std::printf("crash round %d: page loaded again after", r + 1);
    for (double t : times) std::printf(" %.0f", t);
    std::printf(" ms (%zu of 5 views)\n", times.size());
    reloads.insert(reloads.end(), times.begin(), times.end());
  }
  std::printf("\nMedians over %d rounds\n", rounds);
  std::printf("hung page ended and its error page shown (ms)       %8.0f\n", median(ended));
  std::printf("other pages' answer during the hang, median (ms)    %8.1f\n", median(answers));
  std::printf("other pages' longest answer during the hang (ms)    %8.1f\n", median(longest));
  std::printf("asks of the other pages left unanswered (all runs)  %8d\n", unanswered);
  std::printf("renderer killed to page loaded again (ms)           %8.0f  (%zu reloads)\n", median(reloads),
              reloads.size());
  return 0;
}
