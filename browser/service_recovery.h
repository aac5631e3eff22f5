#pragma once
// Brings the service's pages back after an outage. A view whose load failed because no
// answer came from the server (refused, reset, timed out, name not resolved) waits, and
// is loaded again at the address that failed as soon as the service shows a sign of
// life: a successful call to its web service (serviceAnswered), or a page of the
// service that loads in any view. Each sign of life reloads every waiting view once; a
// reload that fails the same way waits for the next sign. A view stops waiting when it
// starts another load. Views whose page loaded, including pages the server answered
// with an HTTP error, are never reloaded by this.
#include <QHash>
#include <QObject>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <string_view>

#include "browser/service_origin.h"

class QWebEngineView;

namespace marovia {

// Whether a failed load means that nothing answered: every connection and name
// resolution error, a time-out, a change of network, or a connection closed without an
// answer. Not a load the view abandoned, an HTTP status, a certificate or a refused
// address.
bool isUnreachable(QWebEngineLoadingInfo::ErrorDomain domain, int errorCode);

class ServiceRecovery final : public QObject {
  Q_OBJECT

 public:
  // serviceBase: the service's address ("http://host:port"); pages with its scheme, host
  // and port are the service's.
  explicit ServiceRecovery(std::string_view serviceBase, QObject* parent = nullptr);

  // Follows the loads of view's page from now on, until either is destroyed.
  void watch(QWebEngineView& view);

  // How many views wait for the service.
  qsizetype waitingViews() const { return m_waiting.size(); }

 public slots:
  // The service answered a call: every waiting view loads its address again.
  void serviceAnswered();

 private:
  void loadingChanged(QWebEngineView* view, const QWebEngineLoadingInfo& info);

  ServiceOrigin m_service;
  QHash<QWebEngineView*, QUrl> m_waiting;  // the address that failed, per view
};

}  // namespace marovia
