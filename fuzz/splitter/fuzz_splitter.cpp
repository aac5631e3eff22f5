// splitFields on arbitrary bytes. Besides memory errors it stops on any broken
// property of the splitting:
// - no more fields than delimiters + 1;
// - no byte of 0x80 and above is ever lost or added;
// - without quotes, the fields are the delimiter-separated pieces less blanks;
// - quoting every field and joining them again splits back into the same fields.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/split_fields.h"

namespace {

using Fields = std::vector<std::string>;

void check(bool ok) {
  if (!ok) std::abort();
}

std::size_t countHighBytes(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && marovia::isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && marovia::isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The fields of a text without quotes, by a plain split at ','.
Fields splitWithoutQuotes(std::string_view text) {
  Fields fields;
  if (trimBlanks(text).empty()) return fields;
  for (;;) {
    const std::size_t comma = text.find(',');
    fields.emplace_back(trimBlanks(text.substr(0, comma)));
    if (comma == std::string_view::npos) return fields;
    text.remove_prefix(comma + 1);
  }
}

std::string joinQuoted(const Fields& fields) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += ',';
    text += '"';
    for (const char c : fields[i]) {
      if (c == '"') text += '"';  // doubled inside quotes
      text += c;
    }
    text += '"';
  }
  return text;
}

void checkCommaSplit(std::string_view text) {
  Fields fields;
  marovia::splitFields(text, ',', fields);
  check(fields.size() <= static_cast<std::size_t>(std::ranges::count(text, ',')) + 1);
  std::size_t high = 0;
  for (const std::string& field : fields) high += countHighBytes(field);
  check(high == countHighBytes(text));
  if (text.find('"') == std::string_view::npos) check(fields == splitWithoutQuotes(text));
  Fields again;
  marovia::splitFields(joinQuoted(fields), ',', again);
  check(again == fields);
}

// Any delimiter, the first byte of the input: only the bound on the field count.
void checkAnyDelimiter(std::string_view input) {
  if (input.empty()) return;
  const char delimiter = input.front();
  const std::string_view text = input.substr(1);
  Fields fields;
  marovia::splitFields(text, delimiter, fields);
  const bool delimits = static_cast<unsigned char>(delimiter) < 0x80;
  const auto delimiters = delimits ? static_cast<std::size_t>(std::ranges::count(text, delimiter)) : 0;
  check(fields.size() <= delimiters + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkCommaSplit(input);
  checkAnyDelimiter(input);
  return 0;
}
