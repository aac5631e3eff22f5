#pragma once
// The ways the SOAP endpoint can be told to misbehave, for failure tests of
// the client, and the switch that holds the one in force.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace marovia::newsdesk {

struct FaultMode {
  enum class Kind {
    None,         // answer normally
    Refuse,       // close the connection without answering
    Stall,        // answer nothing until the mode changes (then obey the new one) or 60 s pass
    Status,       // answer `status` with a short text/xml body
    ContentType,  // answer normally, with `contentType` as the Content-Type
    Garbage,      // 200 text/xml with bytes that are not XML
    Fault,        // 500 with a SOAP fault
    Endless,      // a chunked body that never ends until the mode changes
    Huge,         // 200 text/xml of exactly `bytes` bytes, streamed
    Cut,          // declare the whole reply's Content-Length, send half, close
  };

  Kind kind = Kind::None;
  int status = 0;
  std::string contentType;
  std::uint64_t bytes = 0;

  // The text parseFaultMode reads back into this mode.
  std::string text() const;
};

// Reads "none", "refuse", "stall", "status:NNN" (200 to 599),
// "content-type:VALUE" (no line breaks; empty sends an empty header),
// "garbage", "fault", "endless", "huge:BYTES" (at least 1) or "cut".
std::optional<FaultMode> parseFaultMode(std::string_view text);

// Thread-safe holder of the mode in force. Request handlers wait on it, so
// that a change of mode, or the service shutting down, releases them at once.
class FaultSwitch {
 public:
  FaultMode current() const;
  void set(FaultMode mode);

  // Releases every waiter for good; later waits return at once.
  void shutdown();

  // Blocks while the mode is Stall, for at most `limit`. Returns the mode in
  // force then, or nothing when the limit passed or the service shuts down.
  std::optional<FaultMode> waitWhileStalled(std::chrono::steady_clock::duration limit) const;

  // Waits `period`; false as soon as the mode is no longer of kind `kind`
  // or the service shuts down, true when the period passed without that.
  bool holds(FaultMode::Kind kind, std::chrono::steady_clock::duration period) const;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  FaultMode m_mode;         // guarded by m_mutex
  bool m_shutdown = false;  // guarded by m_mutex
};

}  // namespace marovia::newsdesk
