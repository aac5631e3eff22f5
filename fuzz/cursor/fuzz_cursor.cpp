// readCursor on arbitrary bytes, checked against a second reading built on
// std::from_chars, and nextCursor against the value read.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/news_cursor.h"

namespace {

// Aborting turns any broken property into a crash that libFuzzer reports with the input that
// caused it.
void check(bool ok) {
  if (!ok) std::abort();
}

// Prefixes are tried in list order and the first match wins; `length` is written only on a match
// and stays as passed otherwise.
bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes,
                   std::size_t& length) {
  for (const std::string_view prefix : prefixes) {
    if (text.starts_with(prefix)) {
      length = prefix.size();
      return true;
    }
  }
  return false;
}

std::optional<std::int32_t> referenceReading(std::string_view text) {
  // Leading bytes 1 to 32 are skipped, but a zero byte is not, so " 7" reads as 7 while "\0"
  // followed by "7" is refused.
  while (!text.empty() && static_cast<unsigned char>(text.front()) >= 1 &&
         static_cast<unsigned char>(text.front()) <= 32) {
    text.remove_prefix(1);
  }
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  std::size_t prefix = 0;
  if (startsWithAny(text, {"0x", "0X", "$", "x", "X"}, prefix)) {
    base = 16;
    text.remove_prefix(prefix);
  }
  // from_chars takes no sign or prefix of its own for an unsigned type.
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // The whole rest must be digits of the base: a trailing blank, or a magnitude too large for 64
  // bits, gives nullopt.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Magnitudes up to 2^31 pass here so that -2147483648 is accepted; "2147483648" also passes but
  // is refused two lines below once its sign is known.
  const std::int64_t limit = std::int64_t{1} << 31;
  if (magnitude > static_cast<std::uint64_t>(limit)) return std::nullopt;
  const std::int64_t value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (value >= limit) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> value = marovia::readCursor(text);
  // Both readings must agree on refusal as well as on the value.
  check(value == referenceReading(text));
  if (!value) return 0;
  check(marovia::readCursor(std::to_string(*value)) == value);
  const std::optional<std::int32_t> next = marovia::readCursor(marovia::nextCursor(*value));
  // Compared as unsigned 32-bit values, so after 2147483647 the next cursor must read as
  // -2147483648, and after -1 as 0.
  check(next.has_value() && static_cast<std::uint32_t>(*next) == static_cast<std::uint32_t>(*value) + 1U);
  return 0;
}
