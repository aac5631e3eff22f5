#pragma once
// The contract of the login service: the UserLoginSoap port type, its registration
// in the process-wide registry of remotable interfaces, and the proxy factory.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace marovia {

class THTTPRIO;

// The path of the SOAP endpoint under the service base address.
inline constexpr std::string_view kEndpointPath = "/webservice/UserLogin.asmx";

// The proxy interface. Every call blocks until the exchange is over and either
// returns the result or raises the error that ended it (ESOAPHTTPException,
// ERemotableException, ESOAPDomConvertError, EDOMParseError, EXMLDocError or
// ESilentAbort). Texts are UTF-8.
class UserLoginSoap {
 public:
  virtual ~UserLoginSoap() = default;
  virtual std::string UserLoginNow(const std::string& username, const std::string& password,
                                   const std::string& ip) = 0;
  virtual void UserExitNow(const std::string& username, const std::string& ip) = 0;
  virtual std::string GetNewsList(std::int32_t top) = 0;
  virtual std::string GetNewsCount() = 0;
};
using UserLoginSoapPtr = std::shared_ptr<UserLoginSoap>;

// "http://HOST:PORT" of the build-time configuration.
std::string ServiceBaseAddress();

// Registers UserLoginSoap under namespaceUri (default: the build-time namespace).
// Call once at process start, before the first window; a second call is ignored.
void RegisterUserLoginSoap(const std::string& namespaceUri);
void RegisterUserLoginSoap();

// Binds httpRio (or, when null, a new component owned by the proxy) to UserLoginSoap
// and points it at addr (empty: the default endpoint of the build-time base address).
// Binding a component twice returns the same proxy. useWSDL is not supported and
// raises an Exception.
UserLoginSoapPtr GetUserLoginSoap(bool useWSDL = false, const std::string& addr = {},
                                  THTTPRIO* httpRio = nullptr);

// The name UserLoginSoap is registered under, and the operations' positions in it.
inline constexpr const char* kUserLoginSoapName = "UserLoginSoap";
enum UserLoginSoapMethod : int { kUserLoginNow = 0, kUserExitNow = 1, kGetNewsList = 2, kGetNewsCount = 3 };

struct InterfaceInfo;
// The description UserLoginSoap is registered with, for namespaceUri (default SOAP
// action included). The registered one is InvRegistry().GetInterfaceInfo(kUserLoginSoapName).
InterfaceInfo UserLoginSoapInfo(const std::string& namespaceUri);

}  // namespace marovia
