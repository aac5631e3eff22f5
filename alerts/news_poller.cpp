/*
 * Each service call goes through m_service.call with a callback that first clears m_calling and
 * then runs a take handler under guarded, so a handler that throws still leaves the poller free
 * for the next poll. A poll does one of three things: it continues a catch-up, rereads an unknown
 * cursor, or asks GetNewsList at the cursor. An empty reply may, when m_watch says so, lead to
 * GetNewsCount, whose verdict moves the cursor, starts a catch-up over a range of indices, or
 * changes nothing. Every path sets m_calling before its call, so only one callback at a time
 * changes m_cursor and m_catchUp.
 */
#include "alerts/news_poller.h"

#include <QLoggingCategory>
#include <variant>
#include <vector>

#include "core/news_cursor.h"
#include "core/split_fields.h"
#include "runtime/handler_guard.h"

namespace marovia {
namespace {

// Failed polls are no message by design, and nothing is shown for them; this says why
// no pop-up came: QT_LOGGING_RULES="marovia.poller.debug=true".
Q_LOGGING_CATEGORY(lcPoller, "marovia.poller", QtInfoMsg)
// What the alert cycle decided about the service's numbering: every move of the cursor.
Q_LOGGING_CATEGORY(lcAlerts, "marovia.alerts", QtInfoMsg)

}  // namespace

NewsPoller::NewsPoller(ServiceCalls& service, const Clock& clock, QObject* parent)
    : QObject(parent), m_service(service), m_clock(clock) {}

void NewsPoller::readFirstCursor() {
  // poll has already checked m_calling before it calls this; the check here covers direct calls.
  if (m_calling) return;
  m_calling = true;
  m_service.call(GetNewsCount{}, this, [this](const ServiceOutcome& outcome) {
    m_calling = false;
    guarded([&] { takeCursor(outcome); });
  });
}

void NewsPoller::takeCursor(const ServiceOutcome& outcome) {
  if (!outcome.succeeded()) {
    qCDebug(lcPoller) << "GetNewsCount failed:" << outcome.failure().message.c_str();
    m_cursor.clear();
    return;
  }
  m_cursor = outcome.text();
  emit serviceAnswered();
}

void NewsPoller::poll() {
  if (m_calling) return;  // one call at a time; the first cursor read counts
  if (m_catchUp) {
    catchUp(kCatchUpPerPoll);
    return;
  }
  const std::optional<std::int32_t> cursor = readCursor(m_cursor);
  if (!cursor) {
    // An empty cursor is the ordinary unknown state after a failed read, so only non-numeric text
    // is logged.
    if (!m_cursor.empty()) qCDebug(lcPoller) << "the cursor" << m_cursor.c_str() << "is not a number";
    readFirstCursor();
    return;
  }
  const std::int32_t top = *cursor;
  m_calling = true;
  // top is captured so that the reply is judged, and the cursor advanced, against the index that
  // was asked.
  m_service.call(GetNewsList{top}, this, [this, top](const ServiceOutcome& outcome) {
    m_calling = false;
    guarded([&] { takeNewsList(top, outcome); });
  });
}

void NewsPoller::takeNewsList(std::int32_t top, const ServiceOutcome& outcome) {
  if (!outcome.succeeded()) {
    qCDebug(lcPoller) << "GetNewsList" << top << "failed:" << outcome.failure().message.c_str();
    return;
  }
  emit serviceAnswered();
  if (!outcome.text().empty()) {
    arrive(top, outcome.text());
  } else if (m_watch.countDue(top, m_clock.now())) {
    askCount(top);
  }
}

void NewsPoller::arrive(std::int32_t top, const std::string& record) {
  std::vector<std::string> fields;
  splitFields(record, ',', fields);
  m_cursor = nextCursor(top);
  emit messageArrived(popupMessageFromFields(fields));
}

void NewsPoller::askCount(std::int32_t top) {
  m_calling = true;
  m_service.call(GetNewsCount{}, this, [this, top](const ServiceOutcome& outcome) {
    m_calling = false;
    guarded([&] { takeCount(top, outcome); });
  });
}

void NewsPoller::takeCount(std::int32_t top, const ServiceOutcome& outcome) {
  std::optional<std::int32_t> count;
  if (outcome.succeeded()) {
    emit serviceAnswered();
    count = readCursor(outcome.text());
    if (!count) qCDebug(lcPoller) << "the count" << outcome.text().c_str() << "is not a number";
  } else {
    qCDebug(lcPoller) << "GetNewsCount failed:" << outcome.failure().message.c_str();
  }
  // count is empty when the call failed or the text is not a number; m_watch still gets it.
  const CursorWatch::Verdict verdict = m_watch.takeCount(top, count);
  if (const auto* move = std::get_if<CursorWatch::MoveTo>(&verdict)) {
    qCWarning(lcAlerts, "the cursor moves from %d to %d, the service's count: its numbering started again",
              top, move->cursor);
    m_cursor = std::to_string(move->cursor);
  } else if (const auto* range = std::get_if<CursorWatch::CatchUp>(&verdict)) {
    qCInfo(lcAlerts, "the service counts %d while nothing comes at the cursor %d: asking %d to %d", *count,
           top, range->first, range->end - 1);
    // With top 10 and a range from 14 to end 20, indices 11 to 13 are logged as not asked.
    if (range->first > top + 1) {
      qCWarning(lcAlerts, "the service's numbering jumped: %d to %d are not asked", top + 1,
                range->first - 1);
    }
    // next starts at first and walks towards end; from keeps the replaced cursor for the logs.
    m_catchUp = CatchUp{.from = top, .first = range->first, .next = range->first, .end = range->end};
    catchUp(kCatchUpPerPoll);
  } else if (count && *count != top) {
    qCDebug(lcPoller) << "the service counts" << *count << "while the cursor is" << top;
  }
}

void NewsPoller::catchUp(int budget) {
  const std::int32_t index = m_catchUp->next;
  m_calling = true;
  // budget travels in the callback, so up to kCatchUpPerPoll empty indices are asked back to back
  // within one poll.
  m_service.call(GetNewsList{index}, this, [this, index, budget](const ServiceOutcome& outcome) {
    m_calling = false;
    guarded([&] { takeCaughtUp(index, budget, outcome); });
  });
}

void NewsPoller::takeCaughtUp(std::int32_t index, int budget, const ServiceOutcome& outcome) {
  if (!outcome.succeeded()) {
    qCDebug(lcPoller) << "GetNewsList" << index << "failed:" << outcome.failure().message.c_str();
    return;  // the next poll asks this index again
  }
  emit serviceAnswered();
  // This is a copy, because m_catchUp is reset before state.end sets the cursor at the end.
  const CatchUp state = *m_catchUp;
  if (!outcome.text().empty()) {
    qCWarning(lcAlerts, "the cursor moves from %d to %d, the first index with a message from %d on",
              state.from, index, state.first);
    m_catchUp.reset();
    arrive(index, outcome.text());
    return;
  }
  // With end 20, index 19 is the last one asked: 20 < 20 fails, and the cursor becomes 20.
  if (index + 1 < state.end) {
    m_catchUp->next = index + 1;
    // At budget 1 the chain stops; the next poll resumes at next with a fresh budget.
    if (budget > 1) catchUp(budget - 1);
    return;
  }
  qCWarning(lcAlerts, "the cursor moves from %d to %d, the service's count: no message at %d to %d",
            state.from, state.end, state.first, state.end - 1);
  m_catchUp.reset();
  m_cursor = std::to_string(state.end);
}

}  // namespace marovia
