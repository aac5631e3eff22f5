#pragma once
// The service's origin: the scheme, host and port of its base address. The views show
// pages of this origin and nothing else (service_page.h).
#include <QUrl>
#include <string_view>

namespace marovia {

// Whether url is a valid http or https address: what the desktop's browser is handed.
bool isWebAddress(const QUrl& url);

class ServiceOrigin {
 public:
  // serviceBase: "http://host:port", as the build fixes it.
  explicit ServiceOrigin(std::string_view serviceBase);

  // Whether url is a page of the service: the same scheme, host and port (a port left
  // out is the scheme's own). The source of such a page ("view-source:" and its address)
  // and the page's own data ("blob:" and its origin) count as the page.
  bool contains(const QUrl& url) const;

  const QUrl& base() const { return m_base; }

 private:
  QUrl m_base;
};

}  // namespace marovia
