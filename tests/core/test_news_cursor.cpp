/*
 * Checks readCursor and nextCursor. readCursor turns cursor text from the service into a signed
 * 32-bit value, or nullopt when it cannot. nextCursor writes the following cursor back out as
 * decimal text. The last test ties the two together: whatever form a cursor was read in, advancing
 * it gives plain decimal that reads back as the successor, wrapping from the largest value to the
 * smallest.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/news_cursor.h"

namespace marovia {
namespace {

using namespace std::literals;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct ReadCase {
  std::string_view text;
  std::int32_t value;
};

TEST(ReadCursor, ReadsDecimal) {
  // Leading whitespace (space, tab, CR, LF) and any number of leading zeros are skipped, and a
  // single '+' or '-' may come before the digits.
  const std::vector<ReadCase> cases{
      {"0", 0},
      {"41", 41},
      {" 41", 41},
      {"\t\r\n 41", 41},
      {"+41", 41},
      {"-41", -41},
      {"-0", 0},
      {"0041", 41},
      {"5000", 5000},
      {"2147483647", kMax},
      {"-2147483648", kMin},
      {"00000000000000000000042", 42},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readCursor(c.text), std::optional<std::int32_t>(c.value));
  }
}

TEST(ReadCursor, ReadsHexadecimalAfterEachPrefix) {
  // Hex needs one of the prefixes "$", "x", "X", "0x" or "0X", and any sign goes before the
  // prefix. Letters may be either case.
  const std::vector<ReadCase> cases{
      {"$1F", 31},
      {"$1f", 31},
      {"x1f", 31},
      {"X1F", 31},
      {"0x1F", 31},
      {"0X1f", 31},
      {" $10", 16},
      {"$0", 0},
      {"-$10", -16},
      {"+0x10", 16},
      {"-X10", -16},
      {"$0000000000001", 1},
      {"$7FFFFFFF", kMax},
      {"-0x80000000", kMin},
      {"0xabcdef", 0xABCDEF},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readCursor(c.text), std::optional<std::int32_t>(c.value));
  }
}

TEST(ReadCursor, RefusesWhatIsNotOneWholeNumber) {
  // The whole text must be one number: trailing space, a NUL, a second sign or a sign after the
  // prefix all make it nullopt. Non-ASCII digits are refused too. Hex is range-checked as a value,
  // so "$FFFFFFFF" is refused rather than read as -1.
  const std::vector<std::string_view> cases{
      // nothing to read
      "",
      "   ",
      "+",
      "-",
      "$",
      "0x",
      "x",
      "X",
      "- 41",
      "+-1",
      "--1",
      // something after the digits
      "41 ",
      "41x",
      "4 1",
      "41\0"sv,
      "1e3",
      "41,42",
      "0x1G",
      "00x1",
      // no decimal or hexadecimal number of the accepted forms
      "$-10",
      "0x$1",
      "$0x1",
      "0b101",
      "abc",
      "1F",
      "４１",
      "\xD9\xA4",
      // outside the signed 32-bit range, hexadecimal read as a number, not a bit pattern
      "2147483648",
      "-2147483649",
      "$80000000",
      "$FFFFFFFF",
      "-0x80000001",
      "99999999999999999999999",
      "$FFFFFFFFFFFFFFFFFFFF",
  };
  for (const std::string_view text : cases) {
    SCOPED_TRACE(::testing::Message() << "[" << text << "]");
    EXPECT_EQ(readCursor(text), std::nullopt);
  }
}

TEST(NextCursor, IsTheDecimalSuccessorWrappingAtThe32BitEdge) {
  // The result is the 32-bit successor, so kMax wraps to kMin ("-2147483648").
  const std::vector<std::pair<std::int32_t, std::string>> cases{
      {41, "42"}, {0, "1"}, {-1, "0"}, {-42, "-41"}, {kMax, "-2147483648"}, {kMin, "-2147483647"},
  };
  for (const auto& [value, next] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(nextCursor(value), next);
  }
}

TEST(NextCursor, IsReadBackAsTheNextValue) {
  // What the poller relies on: once advanced, the cursor is plain decimal text that
  // reads back as the successor, across the wrap too.
  for (const std::string_view start : {" 41"sv, "$7FFFFFFF"sv, "-0x80000000"sv, "0"sv}) {
    SCOPED_TRACE(start);
    const std::optional<std::int32_t> value = readCursor(start);
    ASSERT_TRUE(value.has_value());
    const std::optional<std::int32_t> next = readCursor(nextCursor(*value));
    ASSERT_TRUE(next.has_value());
    // The comparison is done as uint32 so the wrap is well defined: 0x7FFFFFFF + 1U equals
    // 0x80000000, which is kMin's bit pattern.
    EXPECT_EQ(static_cast<std::uint32_t>(*next), static_cast<std::uint32_t>(*value) + 1U);
  }
}

}  // namespace
}  // namespace marovia
