#pragma once
// A window timer with the desktop's timing: intervals below its resolution of 15 ms are
// delivered at 15 ms, and ticks that fall due while the user-interface thread is blocked
// are merged into one, which comes a full interval after a tick whose handlers blocked
// the thread that long. Switching it on starts a full interval; switching it to the
// state it is in changes nothing.
//
// Handlers connect to ticked() directly and guard themselves (runtime/handler_guard.h).
#include <QObject>
#include <QTimer>

namespace marovia {

class TickTimer final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kResolutionMs = 15;

  TickTimer(int intervalMs, QObject* parent = nullptr);

  bool isEnabled() const { return m_enabled; }
  void setEnabled(bool enabled);
  int interval() const { return m_interval; }
  void setInterval(int intervalMs);

 signals:
  void ticked();

 private:
  void tick();
  void update();

  QTimer m_timer;
  int m_interval;
  bool m_enabled = false;
};

}  // namespace marovia
