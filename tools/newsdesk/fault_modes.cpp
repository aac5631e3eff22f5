/*
 * Converts a FaultMode between its text form and its value, and lets request handlers block on the
 * mode in force. Names without an argument come from one table that text() also prints from, so
 * both directions share one spelling. The three modes that take an argument are split at the first
 * colon. FaultSwitch guards the mode with a mutex and, through one condition variable, wakes every
 * waiter whenever the mode is set or shutdown is called.
 */
#include "fault_modes.h"

#include <array>
#include <charconv>
#include <utility>

namespace marovia::newsdesk {
namespace {

using Kind = FaultMode::Kind;

struct PlainMode {
  std::string_view name;
  Kind kind;
};

// One table serves parsing and printing alike, so a name added here is read and written the same
// way.
constexpr std::array<PlainMode, 7> kPlainModes{{
    {"none", Kind::None},
    {"refuse", Kind::Refuse},
    {"stall", Kind::Stall},
    {"garbage", Kind::Garbage},
    {"fault", Kind::Fault},
    {"endless", Kind::Endless},
    {"cut", Kind::Cut},
}};

template <class Number>
std::optional<Number> parseDecimal(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The value must fill the whole text: "404x" and "" give nothing, and from_chars itself refuses
  // a leading '+' or space.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Only the part before the first colon names the mode, so "content-type:a:b" keeps "a:b" as the
// value.
std::optional<FaultMode> parseWithArgument(std::string_view name, std::string_view argument) {
  FaultMode mode;
  if (name == "status") {
    const auto status = parseDecimal<int>(argument);
    // A status outside 200 to 599, such as 99 or 600, makes the whole text unreadable rather than
    // being clamped.
    if (!status || *status < 200 || *status > 599) return std::nullopt;
    mode.kind = Kind::Status;
    mode.status = *status;
  } else if (name == "content-type") {
    // A CR or LF would end the header line early, so any value containing one is refused.
    if (argument.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    mode.kind = Kind::ContentType;
    mode.contentType = argument;
  } else if (name == "huge") {
    const auto bytes = parseDecimal<std::uint64_t>(argument);
    // Zero is refused; any other value that fits in 64 bits is taken.
    if (!bytes || *bytes == 0) return std::nullopt;
    mode.kind = Kind::Huge;
    mode.bytes = *bytes;
  } else {
    return std::nullopt;
  }
  return mode;
}

}  // namespace

// Modes with an argument are printed here; every other kind falls through to the table.
std::string FaultMode::text() const {
  switch (kind) {
    case Kind::Status:
      return "status:" + std::to_string(status);
    case Kind::ContentType:
      return "content-type:" + contentType;
    case Kind::Huge:
      return "huge:" + std::to_string(bytes);
    default:
      break;
  }
  for (const PlainMode& plain : kPlainModes) {
    if (plain.kind == kind) return std::string(plain.name);
  }
  // Every enumerator without an argument is in the table, so this line is reached only for a value
  // outside the enumeration.
  return "none";
}

std::optional<FaultMode> parseFaultMode(std::string_view text) {
  const auto colon = text.find(':');
  // A text with no colon that matches no table name, such as a bare "status", gives nothing.
  if (colon != std::string_view::npos)
    return parseWithArgument(text.substr(0, colon), text.substr(colon + 1));
  for (const PlainMode& plain : kPlainModes) {
    if (plain.name != text) continue;
    FaultMode mode;
    mode.kind = plain.kind;
    return mode;
  }
  return std::nullopt;
}

FaultMode FaultSwitch::current() const {
  std::lock_guard lock(m_mutex);
  return m_mode;
}

void FaultSwitch::set(FaultMode mode) {
  {
    std::lock_guard lock(m_mutex);
    m_mode = std::move(mode);
  }
  // Notified after the lock is released, so woken waiters do not block on the mutex again at once.
  m_changed.notify_all();
}

void FaultSwitch::shutdown() {
  {
    std::lock_guard lock(m_mutex);
    m_shutdown = true;
  }
  m_changed.notify_all();
}

std::optional<FaultMode> FaultSwitch::waitWhileStalled(std::chrono::steady_clock::duration limit) const {
  std::unique_lock lock(m_mutex);
  // The predicate is checked before the first wait, so a mode other than Stall returns at once.
  const bool released =
      m_changed.wait_for(lock, limit, [this] { return m_shutdown || m_mode.kind != Kind::Stall; });
  // After shutdown nothing is returned, even when the mode also changed.
  if (!released || m_shutdown) return std::nullopt;
  return m_mode;
}

bool FaultSwitch::holds(Kind kind, std::chrono::steady_clock::duration period) const {
  std::unique_lock lock(m_mutex);
  // wait_for returns the predicate's value, true meaning a change or shutdown, so it is negated; a
  // full period with the kind unchanged yields true.
  return !m_changed.wait_for(lock, period, [this, kind] { return m_shutdown || m_mode.kind != kind; });
}

}  // namespace marovia::newsdesk
