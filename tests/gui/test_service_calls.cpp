// The service's calls off the windows' thread, over clients that stand for the service:
// outcomes come back on the windows' thread as values, the two lines do not wait for
// each other, and an owner that goes away cancels its call.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "runtime/service_calls.h"
#include "service/errors.h"
#include "service/user_login_client.h"

namespace marovia::testing {
namespace {

// A gate a call can wait at until the test opens it or the client is cancelled.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  void release() {
    const std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// Each operation answers with its name, waits at the gate when asked to, and throws what
// the test says.
class StandInClient final : public UserLoginClient {
 public:
  StandInClient(Gate& gate, std::atomic<int>& calls) : m_gate(gate), m_calls(calls) {}
  std::string userLoginNow(const std::string& user, const std::string&, const std::string&) override {
    return answer("UserLoginNow " + user);
  }
  void userExitNow(const std::string&, const std::string&) override { answer("UserExitNow"); }
  std::string getNewsList(std::int32_t top) override {
    if (top < 0) throw ERemotableException("Server was unable to process request.");
    return answer("GetNewsList " + std::to_string(top));
  }
  std::string getNewsCount() override { return answer("GetNewsCount"); }
  void cancelCalls() noexcept override {
    const std::lock_guard lock(m_gate.mutex);
    m_cancelled = true;
    m_gate.changed.notify_all();
  }
  bool waits = false;

 private:
  std::string answer(std::string text) {
    ++m_calls;
    if (waits) {
      std::unique_lock lock(m_gate.mutex);
      m_gate.changed.wait(lock, [this] { return m_gate.open || m_cancelled; });
      if (m_cancelled) throw ESOAPHTTPException("与服务器的通信已取消");
    }
    return text + " on " + std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()));
  }
  Gate& m_gate;
  std::atomic<int>& m_calls;
  bool m_cancelled = false;
};

class ServiceCallsTest : public ::testing::Test {
 protected:
  // Clients of the account line wait at the gate when accountWaits; every client made
  // is counted.
  ServiceCallsTest()
      : calls(makeServiceCalls([this] {
          auto client = std::make_unique<StandInClient>(gate, started);
          client->waits = clientsMade++ > 0 ? nextWaits : firstWaits;
          return client;
        })) {}
  ~ServiceCallsTest() override { gate.release(); }

  // Runs the event loop until test says so; false after 5 s.
  template <class Test>
  static bool runUntil(Test test) {
    QElapsedTimer waited;
    waited.start();
    while (!test()) {
      if (waited.elapsed() > 5000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }

  Gate gate;
  std::atomic<int> started = 0;
  std::atomic<int> clientsMade = 0;
  bool firstWaits = false;  // the first client made
  bool nextWaits = false;   // every later one
  std::unique_ptr<ServiceCalls> calls;
};

TEST_F(ServiceCallsTest, OutcomesComeBackOnTheWindowsThreadAsValues) {
  QObject owner;
  std::vector<ServiceOutcome> outcomes;
  std::vector<bool> onWindowsThread;
  const auto take = [&](const ServiceOutcome& outcome) {
    outcomes.push_back(outcome);
    onWindowsThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
  };
  calls->call(GetNewsList{7}, &owner, take);
  calls->call(GetNewsList{-1}, &owner, take);
  calls->call(GetNewsCount{}, &owner, take);
  EXPECT_TRUE(outcomes.empty());  // never inside the call
  ASSERT_TRUE(runUntil([&] { return outcomes.size() == 3; }));
  EXPECT_EQ(onWindowsThread, std::vector<bool>(3, true));
  ASSERT_TRUE(outcomes[0].succeeded());
  EXPECT_EQ(outcomes[0].text().rfind("GetNewsList 7 on ", 0), 0u) << outcomes[0].text();
  const std::string worker = outcomes[0].text().substr(outcomes[0].text().find(" on "));
  EXPECT_NE(worker, " on " + std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())));
  ASSERT_FALSE(outcomes[1].succeeded());
  EXPECT_EQ(outcomes[1].failure().errorClass, "ERemotableException");
  EXPECT_EQ(outcomes[1].failure().message, "Server was unable to process request.");
  EXPECT_THROW(outcomes[1].textOrThrow(), Exception);
  EXPECT_EQ(outcomes[2].text(), "GetNewsCount" + worker);  // the same line, in order
  EXPECT_EQ(clientsMade, 1);                               // one client: one kept connection
}

// A login that waits does not hold up the polls, which keep their own client.
TEST_F(ServiceCallsTest, ALoginThatWaitsHoldsUpNoPoll) {
  firstWaits = true;  // the account line's client: its line is asked first
  QObject owner;
  std::optional<ServiceOutcome> login;
  int polls = 0;
  calls->call(UserLoginNow{"alice", "secret", "WD-1"}, &owner, [&](const ServiceOutcome& o) { login = o; });
  ASSERT_TRUE(runUntil([&] { return started == 1; }));
  for (int i = 0; i < 3; ++i) calls->call(GetNewsList{i}, &owner, [&](const ServiceOutcome&) { ++polls; });
  ASSERT_TRUE(runUntil([&] { return polls == 3; }));
  EXPECT_FALSE(login);
  EXPECT_EQ(clientsMade, 2);
  gate.release();
  ASSERT_TRUE(runUntil([&] { return login.has_value(); }));
  EXPECT_EQ(login->text().rfind("UserLoginNow alice on ", 0), 0u);
}

// An owner that goes away cancels its call in flight instead of waiting for it, its
// queued calls never start, and its outcomes never arrive. The line goes on with a
// client of its own.
TEST_F(ServiceCallsTest, AnOwnerThatGoesAwayCancelsItsCalls) {
  firstWaits = true;
  auto owner = std::make_unique<QObject>();
  bool delivered = false;
  calls->call(GetNewsList{1}, owner.get(), [&](const ServiceOutcome&) { delivered = true; });
  calls->call(GetNewsList{2}, owner.get(), [&](const ServiceOutcome&) { delivered = true; });
  ASSERT_TRUE(runUntil([&] { return started == 1; }));
  owner.reset();  // the cancelled call ends without the gate opening

  QObject next;
  std::optional<ServiceOutcome> after;
  calls->call(GetNewsList{3}, &next, [&](const ServiceOutcome& o) { after = o; });
  ASSERT_TRUE(runUntil([&] { return after.has_value(); }));
  EXPECT_FALSE(delivered);
  EXPECT_EQ(started, 2);  // the queued call of the owner that went away never ran
  EXPECT_EQ(after->text().rfind("GetNewsList 3 on ", 0), 0u) << after->text();
  EXPECT_EQ(clientsMade, 2);
}

}  // namespace
}  // namespace marovia::testing
