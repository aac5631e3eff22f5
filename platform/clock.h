#pragma once
// The clock the pop-up measures its hold with; tests install a manual one.
#include <chrono>

namespace marovia {

class Clock {
 public:
  virtual ~Clock() = default;
  // Local wall time, in whole milliseconds.
  virtual std::chrono::milliseconds now() const = 0;
};

// The system's clock.
const Clock& systemClock();

}  // namespace marovia
