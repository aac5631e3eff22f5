/*
 * Implements UserLoginClient over an HTTP transport and a SOAP proxy that share one client object.
 * Each operation packs its arguments into a fixed-size array and hands them, with its contract, to
 * the proxy, which runs the exchange on the transport. The factories join the base address to
 * kEndpointPath and choose the namespace.
 */
#include "service/user_login_client.h"

#include <array>

#include "service/http_transport.h"
#include "service/soap_contract.h"
#include "service/soap_proxy.h"
#include "service_config.h"

namespace marovia {
namespace {

class HttpUserLoginClient final : public UserLoginClient {
 public:
  // m_proxy is built from m_transport, which is declared first and therefore constructed first.
  HttpUserLoginClient(std::string url, std::string namespaceUri)
      : m_transport(std::move(url)), m_proxy(std::move(namespaceUri), m_transport) {}

  std::string userLoginNow(const std::string& username, const std::string& password,
                           const std::string& ip) override {
    const std::array<Argument, 3> arguments{username, password, ip};
    return m_proxy.call(kUserLoginNow, arguments);
  }
  void userExitNow(const std::string& username, const std::string& ip) override {
    const std::array<Argument, 2> arguments{username, ip};
    // The reply of the logout operation is discarded.
    m_proxy.call(kUserExitNow, arguments);
  }
  std::string getNewsList(std::int32_t top) override {
    const std::array<Argument, 1> arguments{top};
    return m_proxy.call(kGetNewsList, arguments);
  }
  std::string getNewsCount() override { return m_proxy.call(kGetNewsCount, {}); }
  // Cancelling goes straight to the transport; the proxy is not involved.
  void cancelCalls() noexcept override { m_transport.cancel(); }

 private:
  HttpTransport m_transport;
  SoapProxy m_proxy;
};

}  // namespace

std::string serviceBaseAddress() {
  return std::string("http://") + config::kServiceHost + ":" + std::to_string(config::kServicePort);
}

std::unique_ptr<UserLoginClient> makeUserLoginClient(const std::string& serviceBase) {
  return makeUserLoginClient(serviceBase, config::kServiceNamespace);
}

std::unique_ptr<UserLoginClient> makeUserLoginClient(const std::string& serviceBase,
                                                     const std::string& namespaceUri) {
  // The path is appended as is, so a base ending in "/" would give a doubled slash.
  return std::make_unique<HttpUserLoginClient>(serviceBase + std::string(kEndpointPath), namespaceUri);
}

}  // namespace marovia
