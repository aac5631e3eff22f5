/*
 * Decodes UTF-8 one character at a time and builds the public helpers on that decoder. Sanitizing,
 * XML escaping and HTML escaping share one transform loop: for each character it writes the escape
 * the caller returns, otherwise copies the well-formed bytes, otherwise writes U+FFFD for a single
 * ill-formed byte. isXmlText walks the same decoder without writing anything. recordField works on
 * raw bytes alone.
 */
#include "text.h"

#include <cstdint>

namespace marovia::newsdesk {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

// One character read from UTF-8 text: its code point and length in bytes.
// An ill-formed sequence reads as U+FFFD of length 1, so reading resumes at
// the next byte.
struct Utf8Char {
  std::uint32_t code;
  std::size_t length;
  bool wellFormed;
};

// Example: E2 82 AC starts as 0x2 from the lead byte, becomes 0x82 after the first continuation
// byte and 0x20AC after the second, which passes the 0x800 minimum.
Utf8Char decodeAt(std::string_view s, std::size_t at) {
  const auto lead = static_cast<unsigned char>(s[at]);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  std::uint32_t code = 0;
  std::uint32_t smallest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u, smallest = 0x10000;
  } else {
    return {kReplacement, 1, false};
  }
  // Catches a sequence cut off at the end of the text; at is always below s.size(), so the
  // subtraction cannot wrap.
  if (s.size() - at < length) return {kReplacement, 1, false};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(s[at + i]);
    if ((next & 0xC0u) != 0x80u) return {kReplacement, 1, false};
    code = (code << 6) | (next & 0x3Fu);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // The per-length minimum rejects overlong forms, such as E0 80 80 decoding to 0; an F4 lead
  // followed by 90 or above exceeds 0x10FFFF.
  if (code < smallest || code > 0x10FFFF || surrogate) return {kReplacement, 1, false};
  return {code, length, true};
}

bool isXmlChar(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

void appendUtf8(std::string& out, std::uint32_t c) {
  auto byte = [&out](std::uint32_t b) { out.push_back(static_cast<char>(b)); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | (c >> 6)), byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | (c >> 12)), byte(0x80 | ((c >> 6) & 0x3F)), byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18)), byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F)), byte(0x80 | (c & 0x3F));
  }
}

// Walks `text` character by character; `escape` returns the replacement for
// a character or an empty view to copy it as it is.
template <class Escape>
std::string transform(std::string_view text, Escape escape) {
  std::string out;
  // Reserves an eighth extra because escaping can only make the text longer.
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = decodeAt(text, at);
    // The escape sees U+FFFD for an ill-formed byte; for xmlEscape that is a legal XML character,
    // so the code falls through to the branch that writes the replacement.
    if (const std::string_view replaced = escape(c.code); !replaced.empty()) {
      out += replaced;
    } else if (c.wellFormed) {
      out.append(text.substr(at, c.length));
    } else {
      appendUtf8(out, kReplacement);
    }
    at += c.length;
  }
  return out;
}

bool isBlank(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 1 && b <= 32;
}

}  // namespace

std::string sanitizeUtf8(std::string_view bytes) {
  return transform(bytes, [](std::uint32_t) { return std::string_view{}; });
}

bool isXmlText(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = decodeAt(text, at);
    if (!c.wellFormed || !isXmlChar(c.code)) return false;
    at += c.length;
  }
  return true;
}

std::string xmlEscape(std::string_view text) {
  return transform(text, [](std::uint32_t c) -> std::string_view {
    switch (c) {
      case '&':
        return "&amp;";
      case '<':
        return "&lt;";
      case '>':
        return "&gt;";
      case '"':
        return "&quot;";
      case '\r':
        return "&#13;";
      default:
        // Characters XML cannot carry, such as U+0001, get the replacement character even when
        // their bytes are well-formed.
        return isXmlChar(c) ? std::string_view{} : "\xEF\xBF\xBD";
    }
  });
}

std::string htmlEscape(std::string_view text) {
  return transform(text, [](std::uint32_t c) -> std::string_view {
    switch (c) {
      case '&':
        return "&amp;";
      case '<':
        return "&lt;";
      case '>':
        return "&gt;";
      case '"':
        return "&quot;";
      case '\'':
        return "&#39;";
      default:
        return {};
    }
  });
}

std::string recordField(std::string_view text) {
  // Examples: " a" and a"b both need quotes, and a"b becomes "a""b". The check is on bytes, so a
  // NUL byte is not treated as blank.
  const bool needsQuotes = text.find_first_of(",\"") != std::string_view::npos ||
                           (!text.empty() && (isBlank(text.front()) || isBlank(text.back())));
  if (!needsQuotes) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace marovia::newsdesk
