#pragma once
// CallbackShield: runs C++ code inside a callback that libcurl or libxml2 calls through
// C frames, where no exception may pass. The callback runs its handler through the
// shield, which keeps the first exception thrown; the callback then answers the library
// so that it stops, and once the library has returned, the caller throws the kept
// exception with rethrowPending().
#include <exception>

namespace marovia {

class CallbackShield {
 public:
  // Runs handler; false when it threw. Only the first exception is kept.
  template <class Handler>
  bool run(Handler&& handler) noexcept {
    try {
      handler();
      return true;
    } catch (...) {
      if (!m_pending) m_pending = std::current_exception();
      return false;
    }
  }

  bool hasPending() const noexcept { return static_cast<bool>(m_pending); }
  void rethrowPending() const {
    if (m_pending) std::rethrow_exception(m_pending);
  }

 private:
  std::exception_ptr m_pending;
};

}  // namespace marovia
