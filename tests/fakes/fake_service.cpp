/*
 * Stands in for the service: each call is recorded as "Operation(arguments)" text, counted as in
 * flight, then either held or delivered. Delivery decides the outcome from a per-operation script
 * queue, then from the down flag's failure or the defaults, and posts the answer through a
 * zero-delay timer on m_home. The callback therefore runs only from a later event-loop pass, and
 * only while its owner's QPointer is non-null. Holding only delays the decision; the answer is
 * picked at release.
 */
#include "tests/fakes/fake_service.h"

#include <QTimer>

namespace marovia::testing {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The text recorded for a request: its operation name plus the variant's fields joined by ", ", so
// GetNewsCount becomes "GetNewsCount()" and GetNewsList with top 100 becomes "GetNewsList(100)".
std::string describe(const ServiceRequest& request) {
  const std::string arguments =
      std::visit(Overloaded{
                     [](const GetNewsCount&) { return std::string(); },
                     [](const GetNewsList& r) { return std::to_string(r.top); },
                     [](const UserLoginNow& r) { return r.user + ", " + r.password + ", " + r.ip; },
                     [](const UserExitNow& r) { return r.user + ", " + r.ip; },
                 },
                 request);
  return std::string(operationName(request)) + "(" + arguments + ")";
}

}  // namespace

// Builds a failure carrying an exception class name and a message that ends with the operation's
// name.
ServiceOutcome Unreachable(const std::string& operation) {
  return ServiceOutcome::failure(
      {"ESOAPHTTPException",
       "无法连接到服务器 - URL:http://127.0.0.1:1/webservice/UserLogin.asmx - SOAPAction:"
       "http://tempuri.org/" +
           operation});
}

FakeService::FakeService() = default;

void FakeService::script(const std::string& operation, ServiceOutcome outcome) {
  // Appended at the back and taken from the front by answer, so two scripts for one operation
  // answer its next two requests in the order they were given.
  m_scripts[operation].push_back(std::move(outcome));
}

ServiceOutcome FakeService::answer(const ServiceRequest& request) {
  const std::string operation = operationName(request);
  // While down, scripted outcomes stay queued and are used once the service is back up.
  if (m_down) return Unreachable(operation);
  auto& queue = m_scripts[operation];
  if (!queue.empty()) {
    ServiceOutcome outcome = queue.front();
    queue.pop_front();
    return outcome;
  }
  if (std::holds_alternative<GetNewsCount>(request))
    return ServiceOutcome::result(std::to_string(m_count.value_or(100)));
  // A published record is not used up: publishAt(5, r) answers every GetNewsList(5) with r. An
  // index with no record falls through to the empty default.
  if (const auto* list = std::get_if<GetNewsList>(&request)) {
    const auto published = m_published.find(list->top);
    if (published != m_published.end()) return ServiceOutcome::result(published->second);
  }
  if (std::holds_alternative<UserLoginNow>(request)) return ServiceOutcome::result("2");
  return ServiceOutcome::result("");
}

void FakeService::call(const ServiceRequest& request, QObject* owner, Done done) {
  requests.push_back(describe(request));
  // Held calls count as in flight too, so inFlight() is at least waiting().
  ++m_inFlight;
  Held call{request, owner, std::move(done)};
  if (m_holding) {
    m_held.push_back(std::move(call));
  } else {
    deliver(std::move(call));
  }
}

void FakeService::release() {
  // Cleared first, so calls made after release are delivered at once.
  m_holding = false;
  while (!m_held.empty()) {
    // Oldest first; each outcome is decided here, so scripts added while holding apply to held
    // calls.
    deliver(std::move(m_held.front()));
    m_held.pop_front();
  }
}

void FakeService::deliver(Held call) {
  // Decided now, delivered from the event loop as a thread's answer would be.
  const ServiceOutcome outcome = answer(call.request);
  // The count drops even when the owner is gone and done is skipped. Pending callbacks die with
  // m_home.
  QTimer::singleShot(0, &m_home, [this, call = std::move(call), outcome] {
    --m_inFlight;
    if (call.owner) call.done(outcome);
  });
}

void FakeService::releaseNext() {
  // Holding stays on, unlike release().
  if (m_held.empty()) return;
  Held call = std::move(m_held.front());
  m_held.pop_front();
  deliver(std::move(call));
}

std::vector<std::string> FakeService::requestsOf(const std::string& operation) const {
  std::vector<std::string> found;
  for (const std::string& request : requests)
    if (request.rfind(operation + "(", 0) == 0) found.push_back(request);
  return found;
}

}  // namespace marovia::testing
