/*
 * Supplies the process-wide system clock, which reads UTC milliseconds since the epoch and shifts
 * them by the local zone's offset at that instant.
 */
#include "platform/clock.h"

#include <ctime>

namespace marovia {
namespace {

class RealClock final : public Clock {
 public:
  std::chrono::milliseconds now() const override {
    using namespace std::chrono;
    const auto utc = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
    const std::time_t seconds = static_cast<std::time_t>(duration_cast<std::chrono::seconds>(utc).count());
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_gmtoff is seconds east of UTC, so at UTC+2 this adds 7,200,000 ms, and a daylight-saving
    // change moves the result by an hour.
    return utc + std::chrono::seconds(local.tm_gmtoff);
  }
};

}  // namespace

const Clock& systemClock() {
  static const RealClock clock;
  return clock;
}

}  // namespace marovia
