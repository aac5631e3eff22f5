#include "request_log.h"

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "text.h"

namespace marovia::newsdesk {
namespace {

using nlohmann::ordered_json;

constexpr std::size_t kLoggedBodyBytes = 64 * 1024;

// Any bytes as a JSON string: ill-formed UTF-8 becomes U+FFFD byte by byte.
ordered_json jsonText(std::string_view bytes) { return sanitizeUtf8(bytes); }

// nlohmann writes U+0008 and U+000C as \b and \f and U+007F as it is; the log
// has always written them as \u0008, \u000c and \u007f, like every other
// control character but line feed, carriage return and tab.
std::string withControlCodes(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] == '\x7f') {
      out += "\\u007f";
      continue;
    }
    out += json[i];
    if (json[i] != '\\') continue;
    // A backslash opens an escape; its next character says which.
    const char kind = json[++i];
    if (kind == 'b') {
      out += "u0008";
    } else if (kind == 'f') {
      out += "u000c";
    } else {
      out += kind;
    }
  }
  return out;
}

}  // namespace

std::string formatLogLine(const LogEntry& entry) {
  ordered_json line;
  line["t"] = entry.timeMs;
  line["method"] = jsonText(entry.method);
  line["path"] = jsonText(entry.path);
  line["query"] = jsonText(entry.query);
  line["user_agent"] = jsonText(entry.userAgent);
  if (const SoapLogFields* soap = entry.soap) {
    line["soapaction"] = jsonText(soap->soapAction);
    line["op"] = jsonText(soap->operation);
    ordered_json& args = line["args"] = ordered_json::object();
    for (const SoapArgument& argument : soap->arguments)
      args[sanitizeUtf8(argument.name)] = jsonText(argument.value);
    line["body"] = jsonText(soap->body.substr(0, kLoggedBodyBytes));
    if (!soap->error.empty()) line["error"] = jsonText(soap->error);
    if (!soap->faultMode.empty()) line["fault"] = jsonText(soap->faultMode);
  }
  return withControlCodes(line.dump());
}

RequestLog::RequestLog(const std::string& path) {
  if (path.empty()) return;
  m_file.reset(std::fopen(path.c_str(), "a"));
  if (!m_file) throw std::runtime_error("cannot open log " + path + ": " + std::strerror(errno));
}

void RequestLog::write(const LogEntry& entry) {
  if (!m_file) return;
  std::string line = formatLogLine(entry);
  line += '\n';
  std::lock_guard lock(m_mutex);
  std::fwrite(line.data(), 1, line.size(), m_file.get());
  std::fflush(m_file.get());
}

}  // namespace marovia::newsdesk
