#pragma once
// Keeps the message cursor in step with the service's numbering while the polls at the
// cursor come back empty.
//
// The service's count is the index its next message will have: at start-up the cursor
// is the count, and a cursor equal to the count waits as it should. A count of the
// cursor + 1 says the message at the cursor is there, and the next poll will find it.
// A count above that says a message after the cursor exists; when it says so twice in
// a row while the cursor's own message never comes (a restart that lost a message, an
// index the service skipped), the indices after the cursor are asked in order and the
// cursor moves to the first that answers, or to the count when none does. A count
// below the cursor, twice in a row, says the numbering started again: the cursor
// becomes the count.
//
// The count is asked after an empty poll, once a minute of waiting at one cursor; a
// count that disagrees is asked again ten seconds later. A service that keeps its
// numbering sees nothing else.
#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

namespace marovia {

class CursorWatch {
 public:
  static constexpr std::chrono::milliseconds kAskEvery{60'000};
  static constexpr std::chrono::milliseconds kConfirmAfter{10'000};
  // The most indices one catch-up asks: more than an hour of messages at the busiest
  // rate the service has shown (one every 5 s). A wider gap is a renumbering; its
  // newest indices are asked.
  static constexpr std::int32_t kCatchUpLimit = 1000;

  // The cursor stays.
  struct Wait {
    bool operator==(const Wait&) const = default;
  };
  // The cursor becomes `cursor`.
  struct MoveTo {
    std::int32_t cursor;
    bool operator==(const MoveTo&) const = default;
  };
  // Ask first, first + 1, ... up to end - 1 in order; the cursor moves to the first that
  // answers with a message, or to end when none does.
  struct CatchUp {
    std::int32_t first;
    std::int32_t end;
    bool operator==(const CatchUp&) const = default;
  };
  using Verdict = std::variant<Wait, MoveTo, CatchUp>;

  // A poll at `cursor` came back empty at `now`: whether to ask the count now. The wait
  // is timed from the first empty poll at a cursor; a clock that goes back starts it
  // again.
  bool countDue(std::int32_t cursor, std::chrono::milliseconds now);

  // The count asked after an empty poll at `cursor`, or nullopt when the ask failed or
  // its answer is not a number (which breaks a run of disagreeing counts).
  Verdict takeCount(std::int32_t cursor, std::optional<std::int32_t> count);

 private:
  enum class Drift { None, Ahead, Behind };

  std::optional<std::int32_t> m_cursor;   // the cursor being waited at
  std::chrono::milliseconds m_lastAsk{};  // or the start of the wait
  Drift m_drift = Drift::None;            // what the last count said
  std::int64_t m_lowest = 0;              // the lowest count of a run of Behind
};

}  // namespace marovia
