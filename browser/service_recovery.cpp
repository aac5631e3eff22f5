#include "browser/service_recovery.h"

#include <QWebEnginePage>
#include <QWebEngineView>
#include <utility>

namespace marovia {
namespace {

// The engine's network error codes that are not in a domain of their own.
constexpr int kTimedOut = -7;         // ERR_TIMED_OUT
constexpr int kNetworkChanged = -21;  // ERR_NETWORK_CHANGED
constexpr int kEmptyResponse = -324;  // ERR_EMPTY_RESPONSE: closed before any answer

}  // namespace

bool isUnreachable(QWebEngineLoadingInfo::ErrorDomain domain, int errorCode) {
  switch (domain) {
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
    case QWebEngineLoadingInfo::DnsErrorDomain:
      return true;
    case QWebEngineLoadingInfo::InternalErrorDomain:
      return errorCode == kTimedOut || errorCode == kNetworkChanged;
    case QWebEngineLoadingInfo::HttpErrorDomain:
      return errorCode == kEmptyResponse;
    default:
      return false;
  }
}

ServiceRecovery::ServiceRecovery(std::string_view serviceBase, QObject* parent)
    : QObject(parent), m_service(serviceBase) {}

void ServiceRecovery::watch(QWebEngineView& view) {
  QWebEngineView* watched = &view;
  connect(view.page(), &QWebEnginePage::loadingChanged, this,
          [this, watched](const QWebEngineLoadingInfo& info) { loadingChanged(watched, info); });
  connect(watched, &QObject::destroyed, this, [this, watched] { m_waiting.remove(watched); });
}

void ServiceRecovery::serviceAnswered() {
  // Taken out first: a reload that fails again, even before load() returns, waits for
  // the next sign of life instead of being retried here.
  const QHash<QWebEngineView*, QUrl> waiting = std::exchange(m_waiting, {});
  for (auto it = waiting.begin(); it != waiting.end(); ++it) it.key()->load(it.value());
}

void ServiceRecovery::loadingChanged(QWebEngineView* view, const QWebEngineLoadingInfo& info) {
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      m_waiting.remove(view);  // a new load decides
      break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      if (m_service.contains(info.url())) serviceAnswered();
      break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
      if (isUnreachable(info.errorDomain(), info.errorCode())) m_waiting.insert(view, info.url());
      break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
      break;
  }
}

}  // namespace marovia
