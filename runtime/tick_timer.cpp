#include "runtime/tick_timer.h"

#include <QElapsedTimer>
#include <algorithm>

#include "runtime/handler_guard.h"

namespace marovia {

TickTimer::TickTimer(QObject* parent, int intervalMs, bool enabled)
    : QObject(parent), m_interval(intervalMs), m_enabled(enabled) {
  m_timer.setSingleShot(false);
  connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
  Update();
}

void TickTimer::Tick() {
  if (!OnTimer) return;
  QElapsedTimer handler;
  handler.start();
  guarded(OnTimer);
  // A handler that blocked the thread for a whole interval or more (a service call
  // waiting for its time-out) would otherwise be called again at once for the tick
  // that fell due meanwhile, and again after that, leaving the windows and the pages
  // no time in between. The merged tick comes a full interval after the block.
  if (m_enabled && m_timer.isActive() && handler.elapsed() >= m_timer.interval()) {
    m_timer.start();
  }
}

void TickTimer::SetEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  Update();
}

void TickTimer::SetInterval(int intervalMs) {
  if (intervalMs == m_interval) return;
  m_interval = intervalMs;
  Update();
}

void TickTimer::Update() {
  m_timer.stop();
  if (!m_enabled || m_interval <= 0) return;
  const int delivered = std::max(m_interval, kResolutionMs);
  m_timer.setTimerType(delivered < 1000 ? Qt::PreciseTimer : Qt::CoarseTimer);
  m_timer.start(delivered);
}

}  // namespace marovia
