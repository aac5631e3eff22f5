#include "core/news_cursor.h"

#include <array>

#include "core/split_fields.h"

namespace marovia {
namespace {

constexpr std::int64_t kMagnitudeLimit = std::int64_t{1} << 31;  // |INT32_MIN|

std::optional<int> digitValue(char c, int base) {
  int value = 0;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else {
    return std::nullopt;
  }
  if (value >= base) return std::nullopt;
  return value;
}

// Removes a hexadecimal prefix from the front of `text` and returns the base it
// announces: 16 after "$", "x", "X", "0x" or "0X", else 10.
int takeBase(std::string_view& text) {
  constexpr std::array<std::string_view, 5> kHexPrefixes{"0x", "0X", "$", "x", "X"};
  for (const std::string_view prefix : kHexPrefixes) {
    if (text.starts_with(prefix)) {
      text.remove_prefix(prefix.size());
      return 16;
    }
  }
  return 10;
}

// The magnitude `digits` spell in `base`, or nullopt when they are empty, hold
// anything else than digits, or exceed 2^31 (the largest magnitude any int32 has).
std::optional<std::int64_t> ReadMagnitude(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (const char c : digits) {
    const std::optional<int> digit = digitValue(c, base);
    if (!digit) return std::nullopt;
    magnitude = magnitude * base + *digit;
    if (magnitude > kMagnitudeLimit) return std::nullopt;
  }
  return magnitude;
}

}  // namespace

std::optional<std::int32_t> readCursor(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const int base = takeBase(text);
  const std::optional<std::int64_t> magnitude = ReadMagnitude(text, base);
  if (!magnitude) return std::nullopt;
  const std::int64_t value = negative ? -*magnitude : *magnitude;
  if (value >= kMagnitudeLimit) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::string nextCursor(std::int32_t value) {
  // Unsigned arithmetic wraps; the conversion back to int32 is modular since C++20.
  const auto next = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + 1U);
  return std::to_string(next);
}

}  // namespace marovia
