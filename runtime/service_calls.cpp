#include "runtime/service_calls.h"

#include <QThread>
#include <array>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "service/errors.h"
#include "service/user_login_client.h"

namespace marovia {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

const ServiceFailure kNoFailure;
const std::string kNoText;

// Runs the request on client; the only place that catches what a call throws.
ServiceOutcome perform(UserLoginClient& client, const ServiceRequest& request) noexcept {
  try {
    return ServiceOutcome::result(
        std::visit(Overloaded{
                       [&](const GetNewsCount&) { return client.getNewsCount(); },
                       [&](const GetNewsList& r) { return client.getNewsList(r.top); },
                       [&](const UserLoginNow& r) { return client.userLoginNow(r.user, r.password, r.ip); },
                       [&](const UserExitNow& r) {
                         client.userExitNow(r.user, r.ip);
                         return std::string();
                       },
                   },
                   request));
  } catch (const std::exception& e) {
    return ServiceOutcome::failure({serviceErrorClass(e), e.what()});
  } catch (...) {
    return ServiceOutcome::failure({});
  }
}

// One call: whether its owner has gone (set on the windows' thread) and whether it is on
// its line's thread now. Both change under the line's lock.
struct CallState {
  std::atomic<bool> abandoned{false};
  bool running = false;
};

// A client and the thread its calls block on.
class Line {
 public:
  explicit Line(const ClientFactory& makeClient) : m_makeClient(makeClient), m_worker(new QObject) {
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
  }
  ~Line() {
    {
      const std::lock_guard lock(m_mutex);
      if (m_client) m_client->cancelCalls();
    }
    m_thread.quit();
    m_thread.wait();
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  QObject* worker() const { return m_worker; }

  // On the line's thread: the client for the call, made on first use; null when the
  // call's owner has gone.
  std::shared_ptr<UserLoginClient> begin(CallState& call) {
    const std::lock_guard lock(m_mutex);
    if (call.abandoned) return nullptr;
    if (!m_client) m_client = m_makeClient();
    call.running = true;
    return m_client;
  }
  void end(CallState& call) {
    const std::lock_guard lock(m_mutex);
    call.running = false;
  }

  // Gives up the call if it is on its way; later calls go on a client of their own.
  void cancel(const CallState& call) {
    const std::lock_guard lock(m_mutex);
    if (!call.running || !m_client) return;
    m_client->cancelCalls();
    m_client.reset();
  }

 private:
  const ClientFactory& m_makeClient;
  std::mutex m_mutex;
  std::shared_ptr<UserLoginClient> m_client;  // shared with the call in flight
  QThread m_thread;
  QObject* m_worker;  // lives on m_thread
};

class ThreadedServiceCalls final : public ServiceCalls {
 public:
  explicit ThreadedServiceCalls(ClientFactory makeClient)
      : m_makeClient(std::move(makeClient)),
        m_lines{std::make_unique<Line>(m_makeClient), std::make_unique<Line>(m_makeClient)} {}

  void call(const ServiceRequest& request, QObject* owner, Done done) override {
    Line& line = *m_lines[static_cast<std::size_t>(lineOf(request))];
    auto state = std::make_shared<CallState>();
    Owner& calls = m_owners[owner];
    if (!calls.gone)
      calls.gone = QObject::connect(owner, &QObject::destroyed, &m_home, [this, owner] { abandon(owner); });
    calls.calls.push_back({state, &line});
    QMetaObject::invokeMethod(line.worker(), [this, &line, request, state, owner, done = std::move(done)] {
      const std::shared_ptr<UserLoginClient> client = line.begin(*state);
      if (!client) return;
      ServiceOutcome outcome = perform(*client, request);
      line.end(*state);
      QMetaObject::invokeMethod(
          &m_home,
          [this, state, owner, done, outcome = std::move(outcome)] {
            if (state->abandoned) return;
            forget(owner, state);
            done(outcome);
          },
          Qt::QueuedConnection);
    });
  }

 private:
  struct Call {
    std::shared_ptr<CallState> state;
    Line* line;
  };
  // The calls of one owner not yet delivered, and the connection that hears it go.
  struct Owner {
    QMetaObject::Connection gone;
    std::vector<Call> calls;
  };

  // Every call of the owner is marked first, so that none of them starts while the one in
  // flight is being cancelled.
  void abandon(const QObject* owner) {
    const auto node = m_owners.extract(owner);
    if (node.empty()) return;
    for (const Call& call : node.mapped().calls) call.state->abandoned = true;
    for (const Call& call : node.mapped().calls) call.line->cancel(*call.state);
  }

  void forget(const QObject* owner, const std::shared_ptr<CallState>& state) {
    const auto found = m_owners.find(owner);
    if (found == m_owners.end()) return;
    std::erase_if(found->second.calls, [&](const Call& call) { return call.state == state; });
    if (!found->second.calls.empty()) return;
    QObject::disconnect(found->second.gone);
    m_owners.erase(found);
  }

  ClientFactory m_makeClient;
  QObject m_home;                                      // on the windows' thread: where outcomes are delivered
  std::unordered_map<const QObject*, Owner> m_owners;  // on the windows' thread only
  std::array<std::unique_ptr<Line>, 2> m_lines;        // last: their threads end first
};

}  // namespace

const char* operationName(const ServiceRequest& request) {
  return std::visit(Overloaded{
                        [](const GetNewsCount&) { return "GetNewsCount"; },
                        [](const GetNewsList&) { return "GetNewsList"; },
                        [](const UserLoginNow&) { return "UserLoginNow"; },
                        [](const UserExitNow&) { return "UserExitNow"; },
                    },
                    request);
}

ServiceLine lineOf(const ServiceRequest& request) {
  return std::holds_alternative<GetNewsCount>(request) || std::holds_alternative<GetNewsList>(request)
             ? ServiceLine::News
             : ServiceLine::Account;
}

const std::string& ServiceOutcome::text() const {
  const auto* text = std::get_if<std::string>(&m_value);
  return text != nullptr ? *text : kNoText;
}

const ServiceFailure& ServiceOutcome::failure() const {
  const auto* failure = std::get_if<ServiceFailure>(&m_value);
  return failure != nullptr ? *failure : kNoFailure;
}

const std::string& ServiceOutcome::textOrThrow() const {
  if (!succeeded()) throw Exception(failure().message);
  return text();
}

std::unique_ptr<ServiceCalls> makeServiceCalls(ClientFactory makeClient) {
  return std::make_unique<ThreadedServiceCalls>(std::move(makeClient));
}

}  // namespace marovia
