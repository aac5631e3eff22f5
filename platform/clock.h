#pragma once
// The clock the pop-up measures its hold with; tests install a manual one.
#include <chrono>

namespace marovia {

class IClock {
 public:
  virtual ~IClock() = default;
  // Local wall time, in whole milliseconds.
  virtual std::chrono::milliseconds Now() const = 0;
};

// The system's clock.
const IClock& SystemClock();

}  // namespace marovia
