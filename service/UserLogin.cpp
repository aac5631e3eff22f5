/*
 * Describes and registers the UserLoginSoap interface and builds proxies over a THTTPRIO
 * component. GetUserLoginSoap binds the component, reuses the live proxy already bound to it or
 * makes one, and then sets the address. A new proxy holds the component's life token and owns the
 * component when the factory created it. Each stub passes its operation's index and its arguments,
 * in the registered parameter order, to Invoke.
 */
#include "service/UserLogin.h"

#include "service/THTTPRIO.h"
#include "service/errors.h"
#include "service/inv_registry.h"
#include "service_config.h"

namespace marovia {
namespace {

// The proxy: one stub per operation, in interface order. It refers to its component
// and, when the factory made the component, owns it.
class UserLoginSoapProxy final : public UserLoginSoap {
 public:
  // When owned is given, it is the same component as rio, so the proxy keeps its own component
  // alive. When the caller supplied rio, owned is null.
  UserLoginSoapProxy(THTTPRIO* rio, std::unique_ptr<THTTPRIO> owned)
      : m_rio(rio->LifeToken()), m_owned(std::move(owned)) {}

  std::string UserLoginNow(const std::string& username, const std::string& password,
                           const std::string& ip) override {
    return Rio().Invoke(kUserLoginSoapName, kUserLoginNow, {username, password, ip});
  }
  void UserExitNow(const std::string& username, const std::string& ip) override {
    // The result text is thrown away, because the method is registered with no return value.
    Rio().Invoke(kUserLoginSoapName, kUserExitNow, {username, ip});
  }
  std::string GetNewsList(std::int32_t top) override {
    return Rio().Invoke(kUserLoginSoapName, kGetNewsList, {top});
  }
  std::string GetNewsCount() override { return Rio().Invoke(kUserLoginSoapName, kGetNewsCount, {}); }

 private:
  THTTPRIO& Rio() const {
    THTTPRIO* rio = *m_rio;
    // The token turns null when a caller-supplied component is destroyed while the proxy still
    // lives.
    if (rio == nullptr) throw Exception("The THTTPRIO component of this UserLoginSoap proxy was destroyed");
    return *rio;
  }
  std::shared_ptr<THTTPRIO* const> m_rio;
  std::unique_ptr<THTTPRIO> m_owned;
};

}  // namespace

std::string ServiceBaseAddress() {
  return std::string("http://") + config::kServiceHost + ":" + std::to_string(config::kServicePort);
}

InterfaceInfo UserLoginSoapInfo(const std::string& namespaceUri) {
  InterfaceInfo info;
  info.Name = kUserLoginSoapName;
  info.Namespace = namespaceUri;
  info.WSDLEncoding = "utf-8";
  info.SOAPAction = namespaceUri + "%operationName%";
  info.Methods = {
      {"UserLoginNow",
       {{"username", TypeKind::String}, {"password", TypeKind::String}, {"ip", TypeKind::String}},
       TypeKind::String},
      {"UserExitNow", {{"username", TypeKind::String}, {"ip", TypeKind::String}}, TypeKind::None},
      {"GetNewsList", {{"top", TypeKind::Int}}, TypeKind::String},
      {"GetNewsCount", {}, TypeKind::String},
  };
  return info;
}

void RegisterUserLoginSoap(const std::string& namespaceUri) {
  InterfaceInfo info = UserLoginSoapInfo(namespaceUri);
  // The registered copy carries no action of its own; it gets the same text as the default SOAP
  // action below. Callers of UserLoginSoapInfo still see that text in the description.
  info.SOAPAction.clear();
  if (!InvRegistry().RegisterInterface(std::move(info))) return;  // a second registration
  InvRegistry().RegisterDefaultSOAPAction(kUserLoginSoapName, namespaceUri + "%operationName%");
}

void RegisterUserLoginSoap() { RegisterUserLoginSoap(config::kServiceNamespace); }

UserLoginSoapPtr GetUserLoginSoap(bool useWSDL, const std::string& addr, THTTPRIO* httpRio) {
  if (useWSDL) {
    throw Exception("Binding through a service description (useWSDL) is not supported: "
                    "call GetUserLoginSoap with useWSDL false and the endpoint address");
  }
  // Only an empty addr takes the default. Any other text goes to SetURL unchanged.
  const std::string address = addr.empty() ? ServiceBaseAddress() + std::string(kEndpointPath) : addr;
  // A component made here is destroyed again if anything below fails; a given one never.
  std::unique_ptr<THTTPRIO> created;
  THTTPRIO* rio = httpRio;
  if (rio == nullptr) {
    created = std::make_unique<THTTPRIO>();
    rio = created.get();
  }
  // Bind raises for an unregistered interface before any proxy exists, so RegisterUserLoginSoap
  // has to run first.
  rio->Bind(kUserLoginSoapName);
  auto proxy = std::static_pointer_cast<UserLoginSoap>(rio->BoundProxy(kUserLoginSoapName));
  if (!proxy) {
    // created is non-null only when the factory made the component. That new component had no
    // bound proxy, so this branch always runs for it and takes ownership.
    proxy = std::make_shared<UserLoginSoapProxy>(rio, std::move(created));
    rio->SetBoundProxy(kUserLoginSoapName, proxy);
  }
  // The address is set last, so a bad scheme raises after the proxy exists. The local proxy is
  // then the only strong owner, and a component created here is freed along with it.
  rio->SetURL(address);
  return proxy;
}

}  // namespace marovia
