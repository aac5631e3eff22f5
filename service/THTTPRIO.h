#pragma once
// THTTPRIO: the proxy component through which a window calls the service. It owns
// its web node ("HTTPWebNode1") and its converter; binding it to a registered
// interface gives the proxy whose calls go through them.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "service/http_web_node.h"
#include "service/inv_registry.h"
#include "service/soap_converter.h"

namespace marovia {

class THTTPRIO {
 public:
  THTTPRIO();
  ~THTTPRIO();
  THTTPRIO(const THTTPRIO&) = delete;
  THTTPRIO& operator=(const THTTPRIO&) = delete;

  // The endpoint address. Setting it hands it to the web node (which checks its scheme
  // and closes an open connection); a non-empty address clears WSDLLocation.
  void SetURL(const std::string& url);
  const std::string& URL() const { return m_url; }

  THTTPReqResp& HTTPWebNode() { return m_node; }
  const THTTPReqResp& HTTPWebNode() const { return m_node; }
  SoapConverter& Converter() { return m_converter; }
  const SoapConverter& Converter() const { return m_converter; }

  // Binding through a service description; not supported by this client.
  std::string WSDLLocation;
  std::string Service;
  std::string Port;

  // Binds the component to a registered interface: clears soDocument and
  // soLiteralParams unless the interface registered them, and gives the node the
  // interface's default SOAP action. Raises Exception for an unregistered interface.
  void Bind(const std::string& intfName);
  // The proxy bound to intfName while one is alive (binding twice returns it), or null.
  std::shared_ptr<void> BoundProxy(const std::string& intfName) const;
  void SetBoundProxy(const std::string& intfName, const std::shared_ptr<void>& proxy);

  // One call of operation methodIndex of interface intfName; blocks until the exchange
  // is over and returns the result text or raises.
  std::string Invoke(const std::string& intfName, int methodIndex, const std::vector<Argument>& args);

  // Points at this component until it is destroyed, then at null: a proxy that
  // outlives its component raises instead of touching freed memory.
  std::shared_ptr<THTTPRIO* const> LifeToken() const { return m_self; }

 private:
  std::shared_ptr<THTTPRIO*> m_self;
  std::string m_url;
  THTTPReqResp m_node;
  SoapConverter m_converter;
  std::map<std::string, std::weak_ptr<void>, std::less<>> m_proxies;
};

}  // namespace marovia
