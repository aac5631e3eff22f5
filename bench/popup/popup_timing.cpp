// How long the pop-up's slide and fade take on screen with the real timer: the pop-up
// is started like the poller starts it and its ticks are timed as they come. The hold
// is skipped by moving the pop-up's clock sixteen seconds on when it begins.
//   popup_timing [RUNS]   (needs a display; prints a table of medians)
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "alerts/alert_popup.h"
#include "platform/clock.h"
#include "platform/work_area.h"

namespace {

using namespace marovia;

class SkippingClock final : public Clock {
 public:
  std::chrono::milliseconds now() const override { return systemClock().now() + skip; }
  std::chrono::milliseconds skip{0};
};

struct Run {
  double slideMs = 0, fadeMs = 0, tickMs = 0;
  int slideTicks = 0, fadeTicks = 0;
};

Run Measure(AlertPopup& popup, SkippingClock& clock) {
  Run run;
  QElapsedTimer elapsed;
  qint64 slideEnd = 0, fadeStart = 0, fadeEnd = 0;
  const QMetaObject::Connection phases =
      QObject::connect(&popup, &AlertPopup::phaseChanged, [&](Phase phase) {
        if (phase == Phase::Hold) {
          slideEnd = elapsed.nsecsElapsed();
          run.slideTicks = popup.state().height;  // one pixel a tick
          clock.skip += std::chrono::seconds(16);
        } else if (phase == Phase::Fade) {
          fadeStart = elapsed.nsecsElapsed();
        }
      });
  const QMetaObject::Connection end = QObject::connect(&popup, &AlertPopup::finished, [&] {
    fadeEnd = elapsed.nsecsElapsed();
    run.fadeTicks = 255 / kFadeStep;
  });
  elapsed.start();
  popup.start({"741616810819", "计时", ""});
  while (fadeEnd == 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QObject::disconnect(phases);
  QObject::disconnect(end);
  run.slideMs = static_cast<double>(slideEnd) / 1e6;
  run.fadeMs = static_cast<double>(fadeEnd - fadeStart) / 1e6;
  run.tickMs = run.slideMs / run.slideTicks;
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  SkippingClock clock;
  AlertPopup popup(primaryScreenWorkArea(), clock);
  std::vector<double> slide, fade, tick;
  int slideTicks = 0, fadeTicks = 0;
  for (int i = 0; i < runs; ++i) {
    const Run r = Measure(popup, clock);
    slide.push_back(r.slideMs);
    fade.push_back(r.fadeMs);
    tick.push_back(r.tickMs);
    slideTicks = r.slideTicks;
    fadeTicks = r.fadeTicks;
  }
  std::printf("pop-up on %s, %d runs (medians)\n", qPrintable(QGuiApplication::platformName()), runs);
  std::printf("| phase | ticks | on screen | per tick |\n|---|---|---|---|\n");
  std::printf("| slide | %d | %.0f ms | %.2f ms |\n", slideTicks, Median(slide), Median(tick));
  std::printf("| fade | %d | %.0f ms | %.2f ms |\n", fadeTicks, Median(fade), Median(fade) / fadeTicks);
  return 0;
}
