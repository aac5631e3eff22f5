/*
 * Drives CursorWatch through made-up clock readings to fix when it asks for the service's message
 * count and what it decides from the answers. Each test calls countDue with the current cursor and
 * a time, and only when that returns true passes a count to takeCount. takeCount answers Wait,
 * MoveTo or CatchUp. A count must disagree with the cursor on two asks in a row, one minute and
 * then ten seconds apart, before anything but Wait comes back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/cursor_watch.h"

namespace marovia {
namespace {

using namespace std::chrono_literals;
using Verdict = CursorWatch::Verdict;
using Wait = CursorWatch::Wait;
using MoveTo = CursorWatch::MoveTo;
using CatchUp = CursorWatch::CatchUp;

// These edge values check that the watch does not wrap around when it adds to a cursor at the top
// of the int32 range.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Turns a verdict into the short text used in the cases below, so a whole run can be compared as
// one vector. Anything that is neither MoveTo nor CatchUp prints as "wait".
std::string describe(const Verdict& verdict) {
  if (const auto* move = std::get_if<MoveTo>(&verdict)) return "move to " + std::to_string(move->cursor);
  if (const auto* up = std::get_if<CatchUp>(&verdict))
    return "ask " + std::to_string(up->first) + " to " + std::to_string(up->end) + " (end)";
  return "wait";
}

// The counts the watch is given at one cursor, each asked when it is due (nullopt: the
// ask failed or was not a number), and what it says to each.
struct CountsCase {
  const char* what;
  std::int32_t cursor;
  // Each count is handed to takeCount after exactly one countDue that returned true.
  std::vector<std::optional<std::int32_t>> counts;
  std::vector<std::string> verdicts;
};

TEST(CursorWatch, FollowsOnlyACountThatDisagreesTwiceInARow) {
  // A count equal to the cursor, or one above it, agrees. Two counts higher than that in a row ask
  // from cursor+1 up to the latest count, but the span is capped: 100 with 5000 asks 4000 to 5000.
  // Two counts below the cursor move it to the lower of them. A failed ask, an agreeing count or a
  // change of side breaks the run.
  const std::vector<CountsCase> cases{
      {"idle", 100, {100, 100, 100}, {"wait", "wait", "wait"}},
      {"the cursor's message counted", 100, {101, 101, 101}, {"wait", "wait", "wait"}},
      {"a message after the cursor", 100, {102, 102}, {"wait", "ask 101 to 102 (end)"}},
      {"catch-up up to the latest count", 100, {103, 110}, {"wait", "ask 101 to 110 (end)"}},
      {"a run is over once it is decided", 100, {102, 102, 102}, {"wait", "ask 101 to 102 (end)", "wait"}},
      {"broken by an agreeing count", 100, {102, 101, 102}, {"wait", "wait", "wait"}},
      {"broken by a failed ask", 100, {102, std::nullopt, 102}, {"wait", "wait", "wait"}},
      {"ahead then behind", 100, {105, 99, 105}, {"wait", "wait", "wait"}},
      {"started again below", 100, {99, 99}, {"wait", "move to 99"}},
      {"the lower of two counts", 100, {3, 4}, {"wait", "move to 3"}},
      {"the lower of two counts, second", 100, {4, 3}, {"wait", "move to 3"}},
      {"a gap wider than the limit", 100, {5000, 5000}, {"wait", "ask 4000 to 5000 (end)"}},
      {"at the top of the range", kMax - 2, {kMax, kMax}, {"wait", "ask 2147483646 to 2147483647 (end)"}},
      {"the largest cursor", kMax, {kMax, kMin}, {"wait", "wait"}},
      {"the smallest cursor", kMin, {kMin, kMin + 1}, {"wait", "wait"}},
  };
  for (const CountsCase& c : cases) {
    SCOPED_TRACE(c.what);
    CursorWatch watch;
    // The start time is arbitrary; only the differences between calls matter.
    std::chrono::milliseconds now = 1000h;
    // The first call at a cursor only starts the wait, so it is never due.
    EXPECT_FALSE(watch.countDue(c.cursor, now));  // the wait starts
    std::vector<std::string> verdicts;
    for (const std::optional<std::int32_t>& count : c.counts) {
      // Sixty seconds covers both the one-minute wait and the ten-second confirmation, so every
      // count in a case is asked.
      now += 60s;
      EXPECT_TRUE(watch.countDue(c.cursor, now));
      verdicts.push_back(describe(watch.takeCount(c.cursor, count)));
    }
    EXPECT_EQ(verdicts, c.verdicts);
  }
}

TEST(CursorWatch, AsksOnceAMinuteOfWaitingAndConfirmsTenSecondsLater) {
  CursorWatch watch;
  std::chrono::milliseconds now = 1000h;
  EXPECT_FALSE(watch.countDue(100, now));
  // Due at exactly 60 s of waiting and not one millisecond before.
  now += 59'999ms;
  EXPECT_FALSE(watch.countDue(100, now));
  now += 1ms;
  EXPECT_TRUE(watch.countDue(100, now));
  EXPECT_EQ(watch.takeCount(100, 100), Verdict(Wait{}));
  now += 10s;
  EXPECT_FALSE(watch.countDue(100, now));  // agreed: the next in a minute
  now += 50s;
  EXPECT_TRUE(watch.countDue(100, now));
  EXPECT_EQ(watch.takeCount(100, 102), Verdict(Wait{}));
  // A disagreeing count is confirmed exactly ten seconds later: 9,999 ms is not yet due, 10,000 ms
  // is.
  now += 9'999ms;
  EXPECT_FALSE(watch.countDue(100, now));
  now += 1ms;
  EXPECT_TRUE(watch.countDue(100, now));
  EXPECT_EQ(watch.takeCount(100, 102), Verdict(CatchUp{101, 102}));
}

TEST(CursorWatch, ANewCursorOrAClockThatWentBackStartsTheWaitAgain) {
  CursorWatch watch;
  std::chrono::milliseconds now = 1000h;
  watch.countDue(100, now);
  now += 60s;
  ASSERT_TRUE(watch.countDue(100, now));
  EXPECT_EQ(watch.takeCount(100, 102), Verdict(Wait{}));

  // A message came: the disagreeing count at the old cursor counts no more.
  now += 10s;
  // The cursor moved from 100 to 101, so the wait restarts here. It is due 60 s later, at the
  // third call.
  EXPECT_FALSE(watch.countDue(101, now));
  now += 10s;
  EXPECT_FALSE(watch.countDue(101, now));
  now += 50s;
  ASSERT_TRUE(watch.countDue(101, now));
  // At cursor 101, a count of 103 is more than one ahead, so it disagrees and needs confirming.
  EXPECT_EQ(watch.takeCount(101, 103), Verdict(Wait{}));

  // The clock went back an hour: the wait is timed from there.
  now -= 1h;
  // After the clock stepped back, the pending disagreement is kept and retimed from the earlier
  // reading, which is why it is due 10 s later.
  EXPECT_FALSE(watch.countDue(101, now));
  now += 10s;
  EXPECT_TRUE(watch.countDue(101, now));
  EXPECT_EQ(watch.takeCount(101, 103), Verdict(CatchUp{102, 103}));

  // A count for a cursor the watch is not waiting at decides nothing.
  now += 60s;
  // Cursor 103 is new to the watch, so this call starts a fresh wait.
  EXPECT_FALSE(watch.countDue(103, now));
  // takeCount with a cursor other than the one being waited at always answers Wait, however far
  // off the count is.
  EXPECT_EQ(watch.takeCount(104, 200), Verdict(Wait{}));
}

}  // namespace
}  // namespace marovia
