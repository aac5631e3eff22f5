#pragma once
// The service as the windows call it: one object for the whole program. A caller asks
// for an operation and gets its outcome back later, on the windows' thread, as a value.
// The calls themselves block on threads of their own, one line per kind of caller, so a
// login never waits behind a poll or disturbs the poll's kept connection.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace marovia {

class UserLoginClient;

struct GetNewsCount {};
struct GetNewsList {
  std::int32_t top = 0;
};
struct UserLoginNow {
  std::string user;
  std::string password;
  std::string ip;
};
struct UserExitNow {
  std::string user;
  std::string ip;
};
using ServiceRequest = std::variant<GetNewsCount, GetNewsList, UserLoginNow, UserExitNow>;

// The operation's name as the service knows it ("GetNewsList").
const char* operationName(const ServiceRequest& request);

// The connection a request travels on: the message cursor and the polls on one, the
// account's login and logout on the other.
enum class ServiceLine { News, Account };
ServiceLine lineOf(const ServiceRequest& request);

// How a call failed: the error's class name as the error report and marovia-tool print
// it ("ESOAPHTTPException", "ERemotableException", ...) and its message.
struct ServiceFailure {
  std::string errorClass;
  std::string message;
};

// What a call gave: the result text (empty for UserExitNow) or how it failed.
class ServiceOutcome {
 public:
  static ServiceOutcome result(std::string text) { return ServiceOutcome(std::move(text)); }
  static ServiceOutcome failure(ServiceFailure failure) { return ServiceOutcome(std::move(failure)); }

  bool succeeded() const { return std::holds_alternative<std::string>(m_value); }
  // The result; empty for a failure.
  const std::string& text() const;
  // How it failed; empty for a result.
  const ServiceFailure& failure() const;
  // The result, or a marovia::Exception with the failure's message, for a handler that
  // lets failures go to the standard error report.
  const std::string& textOrThrow() const;

 private:
  explicit ServiceOutcome(std::variant<std::string, ServiceFailure> value) : m_value(std::move(value)) {}
  std::variant<std::string, ServiceFailure> m_value;
};

class ServiceCalls {
 public:
  using Done = std::function<void(const ServiceOutcome&)>;

  virtual ~ServiceCalls() = default;

  // Starts the request and returns at once. done runs later on the windows' thread with
  // the outcome, unless owner is destroyed first: then a call in flight is cancelled, a
  // call not yet started never starts, and done never runs. Requests on one line run
  // one at a time, in the order asked.
  virtual void call(const ServiceRequest& request, QObject* owner, Done done) = 0;
};

// The calls over real clients of the service, each line with its own client (and so its
// own connection) and thread. makeClient is asked once per line, and again for a line
// whose client was cancelled.
using ClientFactory = std::function<std::unique_ptr<UserLoginClient>()>;
std::unique_ptr<ServiceCalls> makeServiceCalls(ClientFactory makeClient);

}  // namespace marovia
