#include "app/TTimer.h"

#include <QElapsedTimer>
#include <algorithm>

#include "app/handler_guard.h"

namespace marovia {

TTimer::TTimer(QObject* parent, int intervalMs, bool enabled)
    : QObject(parent), m_interval(intervalMs), m_enabled(enabled) {
  m_timer.setSingleShot(false);
  connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
  Update();
}

void TTimer::Tick() {
  if (!OnTimer) return;
  QElapsedTimer handler;
  handler.start();
  Guarded(OnTimer);
  // A handler that blocked the thread for a whole interval or more (a service call
  // waiting for its time-out) would otherwise be called again at once for the tick
  // that fell due meanwhile, and again after that, leaving the windows and the pages
  // no time in between. The merged tick comes a full interval after the block.
  if (m_enabled && m_timer.isActive() && handler.elapsed() >= m_timer.interval()) {
    m_timer.start();
  }
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  Update();
}

void TTimer::SetInterval(int intervalMs) {
  if (intervalMs == m_interval) return;
  m_interval = intervalMs;
  Update();
}

void TTimer::Update() {
  m_timer.stop();
  if (!m_enabled || m_interval <= 0) return;
  const int delivered = std::max(m_interval, kResolutionMs);
  m_timer.setTimerType(delivered < 1000 ? Qt::PreciseTimer : Qt::CoarseTimer);
  m_timer.start(delivered);
}

}  // namespace marovia
