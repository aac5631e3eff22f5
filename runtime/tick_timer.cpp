#include "runtime/tick_timer.h"

#include <QElapsedTimer>
#include <algorithm>

namespace marovia {

TickTimer::TickTimer(int intervalMs, QObject* parent) : QObject(parent), m_interval(intervalMs) {
  m_timer.setSingleShot(false);
  connect(&m_timer, &QTimer::timeout, this, &TickTimer::tick);
}

void TickTimer::tick() {
  QElapsedTimer handlers;
  handlers.start();
  emit ticked();
  // Handlers that blocked the thread for a whole interval or more (a service call
  // waiting for its time-out) would otherwise be called again at once for the tick that
  // fell due meanwhile, and again after that, leaving the windows and the pages no time
  // in between. The merged tick comes a full interval after the block.
  if (m_enabled && m_timer.isActive() && handlers.elapsed() >= m_timer.interval()) m_timer.start();
}

void TickTimer::setEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  update();
}

void TickTimer::setInterval(int intervalMs) {
  if (intervalMs == m_interval) return;
  m_interval = intervalMs;
  update();
}

void TickTimer::update() {
  m_timer.stop();
  if (!m_enabled || m_interval <= 0) return;
  const int delivered = std::max(m_interval, kResolutionMs);
  m_timer.setTimerType(delivered < 1000 ? Qt::PreciseTimer : Qt::CoarseTimer);
  m_timer.start(delivered);
}

}  // namespace marovia
