/*
 * Carries a bound proxy's calls over one web node and one converter: Bind copies a registered
 * interface's encoding options and SOAP action into them, SetURL points the node at the endpoint,
 * and Invoke hands each call to the converter. A shared token and a map of weak pointers let
 * proxies notice that the component is gone and let a second binding reuse a live proxy.
 */
#include "service/THTTPRIO.h"

#include "service/errors.h"

namespace marovia {
namespace {

std::shared_ptr<const InterfaceInfo> RegisteredInterface(const std::string& intfName) {
  auto info = InvRegistry().GetInterfaceInfo(intfName);
  if (!info) {
    throw Exception("Interface " + intfName +
                    " is not registered: register it (RegisterUserLoginSoap) before binding a proxy");
  }
  return info;
}

}  // namespace

THTTPRIO::THTTPRIO() : m_self(std::make_shared<THTTPRIO*>(this)) { m_node.Name = "HTTPWebNode1"; }

// Every proxy holding the token reads null from now on and raises instead of using this component.
THTTPRIO::~THTTPRIO() { *m_self = nullptr; }

void THTTPRIO::SetURL(const std::string& url) {
  m_node.SetURL(url);  // raises for a bad scheme before anything changes here
  m_url = url;
  // Once there is an address, the description path is dropped, so the check in Invoke cannot
  // refuse this component.
  if (!url.empty()) WSDLLocation.clear();
}

void THTTPRIO::Bind(const std::string& intfName) {
  const auto info = RegisteredInterface(intfName);
  // Options are only ever cleared here, never set, so a later binding never turns back on an
  // option an earlier one cleared.
  if (!info->Document) m_converter.Options.Exclude(TSOAPConvertOption::soDocument);
  if (!info->Literal) m_converter.Options.Exclude(TSOAPConvertOption::soLiteralParams);
  m_node.SOAPAction = info->SOAPAction;
}

std::shared_ptr<void> THTTPRIO::BoundProxy(const std::string& intfName) const {
  const auto it = m_proxies.find(intfName);
  // An expired proxy gives null, just like one never bound.
  return it == m_proxies.end() ? nullptr : it->second.lock();
}

void THTTPRIO::SetBoundProxy(const std::string& intfName, const std::shared_ptr<void>& proxy) {
  m_proxies[intfName] = proxy;
}

std::string THTTPRIO::Invoke(const std::string& intfName, int methodIndex, const std::vector<Argument>& args) {
  const auto info = RegisteredInterface(intfName);
  if (m_url.empty() && !WSDLLocation.empty()) {
    throw Exception("Binding through a service description (WSDLLocation) is not supported: set URL");
  }
  return m_converter.Invoke(m_node, *info, methodIndex, args);
}

}  // namespace marovia
