#pragma once
// The message cursor: the index of the next message, kept as text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marovia {

// Reads a cursor text as a signed 32-bit integer, or nullopt when it cannot be read.
//
// Accepted: optional blanks (bytes 1 to 32), an optional '+' or '-', then either
// decimal digits or hexadecimal digits (either case) after one of the prefixes "$",
// "x", "X", "0x", "0X". Leading zeros are fine in both bases.
//
// A sign goes before the prefix and applies to the number the hexadecimal digits
// spell: "-$10" is -16 and "$FFFFFFFF" is 4294967295, which is out of range; a
// hexadecimal text is a number, not a 32-bit pattern.
//
// Unreadable: an empty text or one of blanks only, a sign or prefix without digits,
// anything after the digits (a trailing blank included), and a value outside
// -2147483648..2147483647.
std::optional<std::int32_t> readCursor(std::string_view text);

// The cursor after `value`: the decimal text of value + 1, wrapping round at the
// 32-bit edge (2147483647 is followed by "-2147483648").
std::string nextCursor(std::int32_t value);

}  // namespace marovia
