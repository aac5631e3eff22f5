/*
 * Decides whether an address is a web address and whether it belongs to the service's origin,
 * comparing scheme, host and port.
 */
#include "browser/service_origin.h"

#include <QString>

namespace marovia {
namespace {

int defaultPort(const QUrl& url) { return url.scheme() == QLatin1String("https") ? 443 : 80; }

}  // namespace

bool isWebAddress(const QUrl& url) {
  return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

ServiceOrigin::ServiceOrigin(std::string_view serviceBase)
    : m_base(QString::fromUtf8(serviceBase.data(), static_cast<qsizetype>(serviceBase.size()))) {}

bool ServiceOrigin::contains(const QUrl& url) const {
  if (url.scheme() == QLatin1String("view-source") || url.scheme() == QLatin1String("blob"))
    return contains(QUrl(url.path(QUrl::FullyEncoded)));
  return url.scheme() == m_base.scheme() && url.host() == m_base.host() &&
         url.port(defaultPort(url)) == m_base.port(defaultPort(m_base));
}

}  // namespace marovia
