#pragma once
// The login service as the client's windows call it: one client per owner, bound once
// to its endpoint.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace marovia {

inline constexpr std::string_view kEndpointPath = "/webservice/UserLogin.asmx";

// "http://HOST:PORT" of the build-time configuration (service_config.h).
std::string serviceBaseAddress();

// The login service's four operations. Each call blocks until its exchange is over (on
// the client's HTTP connection, kept open from one call to the next; see
// http_transport.h), then returns the result or throws the error that ended it (ESOAPHTTPException,
// ERemotableException, ESOAPDomConvertError, EDOMParseError, EXMLDocError; see service/errors.h). Texts are
// UTF-8. A client is used from one thread at a time; separate clients may run on separate threads at once.
class UserLoginClient {
 public:
  virtual ~UserLoginClient() = default;
  virtual std::string userLoginNow(const std::string& username, const std::string& password,
                                   const std::string& ip) = 0;
  virtual void userExitNow(const std::string& username, const std::string& ip) = 0;
  virtual std::string getNewsList(std::int32_t top) = 0;
  virtual std::string getNewsCount() = 0;
  // Gives up the call in flight, if any, and every later one: each throws within about a
  // second. May be called from any thread; for shutting down, so that the owner need not
  // wait out a call's time-out.
  virtual void cancelCalls() noexcept = 0;
};

// A client bound once to serviceBase + kEndpointPath, with the build-time namespace (or the given one).
// Throws ESOAPHTTPException when serviceBase is not an http or https address.
std::unique_ptr<UserLoginClient> makeUserLoginClient(const std::string& serviceBase);
std::unique_ptr<UserLoginClient> makeUserLoginClient(const std::string& serviceBase,
                                                     const std::string& namespaceUri);

}  // namespace marovia
