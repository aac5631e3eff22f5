#include "alerts/news_poller.h"

#include <QLoggingCategory>
#include <vector>

#include "core/news_cursor.h"
#include "core/split_fields.h"
#include "runtime/handler_guard.h"

namespace marovia {
namespace {

// Failed polls are no message by design, and nothing is shown for them; this says why
// no pop-up came: QT_LOGGING_RULES="marovia.poller.debug=true".
Q_LOGGING_CATEGORY(lcPoller, "marovia.poller", QtInfoMsg)

}  // namespace

NewsPoller::NewsPoller(ServiceCalls& service, QObject* parent) : QObject(parent), m_service(service) {}

void NewsPoller::readFirstCursor() {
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
  const std::optional<std::int32_t> cursor = readCursor(m_cursor);
  if (!cursor) {
    if (!m_cursor.empty()) qCDebug(lcPoller) << "the cursor" << m_cursor.c_str() << "is not a number";
    readFirstCursor();
    return;
  }
  const std::int32_t top = *cursor;
  m_calling = true;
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
  if (outcome.text().empty()) return;
  std::vector<std::string> fields;
  splitFields(outcome.text(), ',', fields);
  m_cursor = nextCursor(top);
  emit messageArrived(popupMessageFromFields(fields));
}

}  // namespace marovia
