#include "json.h"

#include <cstdio>

namespace marovia::tool {
namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when invalid.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = 0;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) n = 2;
  else if (b >= 0xE0 && b <= 0xEF) n = 3;
  else if (b >= 0xF0 && b <= 0xF4) n = 4;
  else return 0;
  // A sequence cut short by the end of the text counts as invalid: text ending in 0xE2 0x82 gives
  // 0 there, and those bytes are escaped one by one.
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    char buf[8];
    switch (b) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    if (b < 0x20 || b == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out += buf;
      ++i;
      continue;
    }
    const std::size_t n = Utf8Length(text, i);
    if (n == 0) {  // a stray byte: shown as the code point of the same value
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out += buf;
      ++i;
      continue;
    }
    // The whole sequence is copied unchanged and i jumps past it, so its continuation bytes are
    // never looked at on their own.
    out.append(text.substr(i, n));
    i += n;
  }
  out += '"';
  return out;
}

void JsonObject::Key(std::string_view key) {
  // An empty body means this is the first member, so the ", " separator goes only between members.
  if (!m_body.empty()) m_body += ", ";
  m_body += JsonString(key);
  m_body += ": ";
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view text) {
  Key(key);
  m_body += JsonString(text);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::int64_t number) {
  Key(key);
  m_body += std::to_string(number);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, bool value) {
  Key(key);
  m_body += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, const std::vector<std::string>& texts) {
  Key(key);
  m_body += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) m_body += ", ";
    m_body += JsonString(texts[i]);
  }
  m_body += ']';
  return *this;
}

JsonObject& JsonObject::AddNull(std::string_view key) {
  Key(key);
  m_body += "null";
  return *this;
}

}  // namespace marovia::tool
