/*
 * Prints nlohmann ordered_json values on one line in the tool's own spacing, with every string
 * turned into well-formed UTF-8 first. jsonLine walks objects and arrays recursively, writing ", "
 * between items and ": " after keys. It passes every string, keys included, to jsonQuoted, and
 * uses dump() for numbers, booleans and null. jsonQuoted first runs wellFormed, which keeps each
 * well-formed sequence and re-encodes every other byte as the two-byte UTF-8 form of the code
 * point with the same value, so dump() only ever sees valid UTF-8.
 */
#include "json_output.h"

#include <cstdint>

namespace marovia::tool {
namespace {

bool inRange(std::string_view text, std::size_t at, unsigned low, unsigned high) {
  if (at >= text.size()) return false;
  const auto byte = static_cast<unsigned char>(text[at]);
  return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 sequence at text[at] (Unicode's table of
// well-formed byte sequences), 0 when none starts there.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  unsigned secondLow = 0x80;
  unsigned secondHigh = 0xBF;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4;
  else
    return 0;
  // These limits narrow the second byte. E0 80 80 (overlong) and ED A0 80 (a surrogate) are
  // rejected, and F4 90 80 80 is rejected because it lies above U+10FFFF.
  if (lead == 0xE0) secondLow = 0xA0;   // no overlong form
  if (lead == 0xED) secondHigh = 0x9F;  // no surrogate
  if (lead == 0xF0) secondLow = 0x90;   // no overlong form
  if (lead == 0xF4) secondHigh = 0x8F;  // nothing above U+10FFFF
  if (!inRange(text, at + 1, secondLow, secondHigh)) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!inRange(text, at + i, 0x80, 0xBF)) return 0;
  }
  return length;
}

std::string wellFormed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t length = sequenceLength(text, at); length != 0) {
      out += text.substr(at, length);
      at += length;
    } else {
      const auto byte = static_cast<unsigned char>(text[at++]);
      // For example, a stray 0xFF becomes C3 BF (U+00FF) and 0x80 becomes C2 80, so the byte's
      // value is still there in the output.
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string jsonQuoted(std::string_view text) { return Json(wellFormed(text)).dump(); }

std::string jsonLine(const Json& value) {
  std::string out;
  if (value.is_object()) {
    out += '{';
    for (const auto& [key, member] : value.items()) {
      // A size above 1 means something already follows the opening bracket, so this is not the
      // first item.
      if (out.size() > 1) out += ", ";
      out += jsonQuoted(key) + ": " + jsonLine(member);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (const Json& element : value) {
      if (out.size() > 1) out += ", ";
      out += jsonLine(element);
    }
    out += ']';
  } else if (value.is_string()) {
    out = jsonQuoted(value.get_ref<const std::string&>());
  } else {
    out = value.dump();
  }
  return out;
}

}  // namespace marovia::tool
