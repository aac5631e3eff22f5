#pragma once
// A fake of the service's calls for the window tests: it records every request, answers
// each from a script or a default, and can hold calls until the test lets them go.
// Answers come back as the real ones do: later, from the event loop, and never to an
// owner that has gone.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/service_calls.h"

namespace marovia::testing {

// A failure as the transport reports an unreachable service.
ServiceOutcome Unreachable(const std::string& operation);

class FakeService final : public ServiceCalls {
 public:
  FakeService();

  void call(const ServiceRequest& request, QObject* owner, Done done) override;

  // The next request of this operation ("GetNewsList") is answered with outcome; queued
  // in order. Without a script, GetNewsCount answers "100", GetNewsList "" (no message),
  // UserLoginNow "2" and UserExitNow "".
  void script(const std::string& operation, ServiceOutcome outcome);
  // A numbering of the service's own, for what follows it: from now on GetNewsCount
  // answers count, and GetNewsList(i) the record published at i each time it is asked,
  // or nothing. Scripted answers still come first.
  void setCount(std::int32_t count) { m_count = count; }
  void publishAt(std::int32_t index, std::string record) { m_published[index] = std::move(record); }
  // Every later request of the operation fails as an unreachable service's does (until
  // setDown(false)).
  void setDown(bool down) { m_down = down; }

  // While holding, calls wait until release(); a held call's outcome is decided when it
  // is released.
  void hold() { m_holding = true; }
  void release();
  // Lets the oldest held call go and goes on holding the rest.
  void releaseNext();
  int waiting() const { return static_cast<int>(m_held.size()); }
  // Calls answered or held but not yet delivered.
  int inFlight() const { return m_inFlight; }

  // Every request, in order: "GetNewsList(100)", "UserLoginNow(alice, secret, WD-1)".
  std::vector<std::string> requests;
  // The requests of one operation, as above.
  std::vector<std::string> requestsOf(const std::string& operation) const;

 private:
  struct Held {
    ServiceRequest request;
    QPointer<QObject> owner;
    Done done;
  };
  ServiceOutcome answer(const ServiceRequest& request);
  void deliver(Held call);

  std::map<std::string, std::deque<ServiceOutcome>> m_scripts;
  std::deque<Held> m_held;
  std::optional<std::int32_t> m_count;
  std::map<std::int32_t, std::string> m_published;
  QObject m_home;
  bool m_holding = false;
  bool m_down = false;
  int m_inFlight = 0;
};

}  // namespace marovia::testing
