/*
 * countDue decides after each empty poll whether the service's count is due. takeCount then turns
 * the count that was asked into a verdict. A drift is acted on only when two counts in a row show
 * the same direction, and the pending drift is kept in m_drift between the calls.
 */
#include "core/cursor_watch.h"

#include <algorithm>
#include <utility>

namespace marovia {

bool CursorWatch::countDue(std::int32_t cursor, std::chrono::milliseconds now) {
  // A new cursor, or a clock that went back, restarts the wait without asking. Only a changed
  // cursor forgets a drift that is not yet confirmed.
  if (m_cursor != cursor || now < m_lastAsk) {
    if (m_cursor != cursor) m_drift = Drift::None;
    m_cursor = cursor;
    m_lastAsk = now;
    return false;
  }
  const std::chrono::milliseconds interval = m_drift == Drift::None ? kAskEvery : kConfirmAfter;
  if (now - m_lastAsk < interval) return false;
  m_lastAsk = now;
  return true;
}

CursorWatch::Verdict CursorWatch::takeCount(std::int32_t cursor, std::optional<std::int32_t> count) {
  const Drift previous = std::exchange(m_drift, Drift::None);
  if (m_cursor != cursor || !count) return Wait{};
  // 64 bits: the cursor + 1 must not wrap round at the 32-bit edge.
  const std::int64_t at = cursor;
  const std::int64_t counted = *count;
  if (counted > at + 1) {
    m_drift = Drift::Ahead;
  } else if (counted < at) {
    m_drift = Drift::Behind;
    m_lowest = previous == Drift::Behind ? std::min(m_lowest, counted) : counted;
  }
  // Acts on the second count in a row that drifts the same way. A first drift is only recorded,
  // and an agreeing count clears it.
  if (m_drift == Drift::None || m_drift != previous) return Wait{};

  const Drift confirmed = std::exchange(m_drift, Drift::None);
  if (confirmed == Drift::Behind) return MoveTo{static_cast<std::int32_t>(m_lowest)};
  // For example, cursor 10 with a count of 2000 twice gives first = max(11, 1000) = 1000, so
  // indices 1000 to 1999 are asked.
  const std::int64_t first = std::max(at + 1, counted - kCatchUpLimit);
  return CatchUp{static_cast<std::int32_t>(first), *count};
}

}  // namespace marovia
