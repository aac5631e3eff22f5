#pragma once
// Keeps a view's news on screen whatever its renderer process does.
//
// - A renderer that dies takes the view's page with it: the page is loaded again. When
//   it dies again soon after that reload, or for the third time within a few minutes
//   however slowly (a page that fills its memory up to the engine's ceiling,
//   engine_flags.h, and dies each time), the view shows an error page in Chinese with a
//   button to try again instead (no loop).
// - A renderer that stops answering (an endless script) is found by a literal the
//   watchdog has the page evaluate (nothing a page can intercept, and no script world
//   of its own to pay for in every renderer): every two seconds while the renderer uses
//   the CPU, every minute while it is quiet, so that idle pages are not woken.
//   Unanswered for hangAfter, the renderer is ended. Views it also served are loaded
//   again as after a crash; the page that hung shows the error page, so that it is not
//   loaded into the same hang.
// While a page's dialog is up, and for hangAfter after it, no probe counts: every
// renderer waits for the dialog (page_dialogs.h).
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

class QLabel;
class QWebEngineView;

namespace marovia {

class Clock;
class ServicePage;

class RendererWatchdog final : public QObject {
  Q_OBJECT

 public:
  struct Timing {
    std::chrono::milliseconds probeEvery{2000};        // while the renderer works hard
    std::chrono::milliseconds quietProbeEvery{60000};  // while it is quiet
    std::chrono::milliseconds hangAfter{5000};
    // A crash this soon after the reload that followed the last one shows the error page.
    std::chrono::milliseconds crashedAgainWithin{15000};
    // So does the crashesWithin-th crash within this time.
    std::chrono::milliseconds crashesWithin{std::chrono::minutes(5)};
    int crashesShown = 3;
  };

  // clock: what the crashes are timed by; it must outlive the watchdog.
  RendererWatchdog(QWebEngineView& view, ServicePage& page, const Clock& clock, Timing timing);
  RendererWatchdog(QWebEngineView& view, ServicePage& page, const Clock& clock)
      : RendererWatchdog(view, page, clock, Timing{}) {}

  // The client loads the view (navigate, refresh): the error page goes, and a crash
  // after it is recovered once more.
  void clientLoads();
  // The address on the error page, when it is shown: "try again" loads it.
  QUrl failedAddress() const;
  // Loads the error page's address again (its button, or the toolbar's refresh).
  void retry();

 private:
  enum class Failure { Hang, RepeatedCrash };
  void probe();
  void terminated(QWebEnginePage::RenderProcessTerminationStatus status);
  void showError(Failure failure, const QUrl& address);
  void forgetProbe();

  QWebEngineView& m_view;
  ServicePage& m_page;
  Timing m_timing;
  QTimer m_probeTimer;
  QElapsedTimer m_probeSent;  // invalid while no probe waits for its answer
  quint64 m_probeNumber = 0;
  QElapsedTimer m_lastProbe;
  std::int64_t m_lastCpuMs = -1;  // the renderer's CPU time at the last tick
  bool m_endedForHang = false;
  const Clock& m_clock;
  std::optional<std::chrono::milliseconds> m_recovered;  // when the page was loaded again after a crash
  std::deque<std::chrono::milliseconds> m_crashes;       // when the renderer died, the last ones
  QWidget* m_errorPage = nullptr;
  QLabel* m_errorText = nullptr;
  QUrl m_failedAddress;
};

}  // namespace marovia
