#pragma once
// Splitting a message record into its fields.
#include <string>
#include <string_view>
#include <vector>

namespace marovia {

// A blank is any byte from 1 to 32, the space included. Bytes of 0x80 and above
// (the lead and continuation bytes of UTF-8) are never blanks.
constexpr bool isBlank(char c) noexcept {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= 32;
}

// Clears `list` and fills it with the fields of `text`, in order, duplicates kept.
//
// - Fields are separated by `delimiter` alone. Blanks around a field are dropped;
//   blanks inside it stay ("a , b c ,d" gives "a", "b c", "d").
// - Each delimiter ends one field and starts another, so "a,,b" gives an empty field
//   in the middle, ",a" one at the front, and "a," or "a, " one at the end.
// - A text that is empty or holds only blanks has no field at all.
// - A field whose first byte (after its leading blanks) is '"' is quoted: it runs to
//   the next '"' that is not doubled, keeps delimiters and blanks, and each "" inside
//   stands for one '"'. A closing quote that never comes lets the field run to the
//   end of the text, every byte included.
// - Text between a closing quote and the next delimiter is kept and appended to the
//   field, less its trailing blanks: "\"Market\" opens ,x" gives "Market opens", "x".
//   A '"' anywhere but at the start of a field is an ordinary byte.
// - The delimiter is tested before anything else, so a blank or '"' given as the
//   delimiter still separates fields. It should be an ASCII byte: a byte of 0x80 or
//   above never separates anything, as it may be part of a multi-byte character.
//
// Works on bytes; multi-byte UTF-8 characters pass through whole and unchanged.
void splitFields(std::string_view text, char delimiter, std::vector<std::string>& list);

}  // namespace marovia
