#pragma once
// Just enough JSON output for marovia-tool: one object per run.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marovia::tool {

// A JSON string literal for UTF-8 text; control bytes and invalid UTF-8 bytes are
// escaped so that the output always parses.
std::string JsonString(std::string_view text);

// Builds {"key": value, ...} in insertion order.
class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view text);
  JsonObject& Add(std::string_view key, const char* text) { return Add(key, std::string_view(text)); }
  JsonObject& Add(std::string_view key, std::int64_t number);
  JsonObject& Add(std::string_view key, bool value);
  JsonObject& Add(std::string_view key, const std::vector<std::string>& texts);
  JsonObject& AddNull(std::string_view key);
  std::string Str() const { return "{" + m_body + "}"; }

 private:
  void Key(std::string_view key);
  std::string m_body;
};

}  // namespace marovia::tool
