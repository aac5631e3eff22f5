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

#include "alerts/Unit5.h"
#include "platform/clock.h"
#include "platform/work_area.h"

namespace {

using namespace marovia;

class Host final : public IPopupHost {
 public:
  Host() : poller(&owner, 2000, false) {}
  TickTimer& PollerTimer() override { return poller; }
  void RestoreMainWindow() override {}
  void ShowChannel(std::string_view) override {}
  QWidget owner;
  TickTimer poller;
};

class SkippingClock final : public Clock {
 public:
  std::chrono::milliseconds Now() const override { return systemClock().Now() + skip; }
  std::chrono::milliseconds skip{0};
};

struct Run {
  double slideMs = 0, fadeMs = 0, tickMs = 0;
  int slideTicks = 0, fadeTicks = 0;
};

Run Measure(TForm5& popup, SkippingClock& clock) {
  Run run;
  QElapsedTimer elapsed;
  qint64 slideEnd = 0, fadeStart = 0, fadeEnd = 0;
  int ticks = 0;
  const std::function<void()> step = [&popup] { popup.Timer1Timer(); };
  popup.Timer1->OnTimer = [&] {
    const int before = popup.Phase;
    step();
    ++ticks;
    if (before == kPhaseSlide && popup.Phase == kPhaseHold) {
      slideEnd = elapsed.nsecsElapsed();
      run.slideTicks = ticks;
      clock.skip += std::chrono::seconds(16);
    } else if (before == kPhaseHold && popup.Phase == kPhaseFade) {
      fadeStart = elapsed.nsecsElapsed();
      ticks = 0;
    } else if (before == kPhaseFade && !popup.Timer1->Enabled()) {
      fadeEnd = elapsed.nsecsElapsed();
      run.fadeTicks = ticks;
    }
  };
  elapsed.start();
  popup.Start({"741616810819", "计时", ""});
  while (fadeEnd == 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  run.slideMs = static_cast<double>(slideEnd) / 1e6;
  run.fadeMs = static_cast<double>(fadeEnd - fadeStart) / 1e6;
  run.tickMs = run.slideMs / run.slideTicks;
  popup.close();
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
  Host host;
  SkippingClock clock;
  TForm5 popup(host, primaryScreenWorkArea(), clock);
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
