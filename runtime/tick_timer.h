#pragma once
// A window timer: Interval in milliseconds, Enabled, and a tick handler run through
// the handler guard. Switching Enabled on starts a full interval; assigning the value
// it already has changes nothing. Ticks that fall due while the user-interface thread
// is blocked are merged into one, which comes a full interval after a tick handler
// that blocked the thread that long. Intervals below the desktop's timer resolution of
// 15 ms are delivered at 15 ms.
#include <QObject>
#include <QTimer>
#include <functional>

namespace marovia {

class TickTimer final : public QObject {
 public:
  static constexpr int kResolutionMs = 15;

  TickTimer(QObject* parent, int intervalMs, bool enabled);

  bool Enabled() const { return m_enabled; }
  void SetEnabled(bool enabled);
  int Interval() const { return m_interval; }
  void SetInterval(int intervalMs);

  // The tick handler; empty means ticks do nothing.
  std::function<void()> OnTimer;

 private:
  void Tick();
  void Update();

  QTimer m_timer;
  int m_interval;
  bool m_enabled;
};

}  // namespace marovia
