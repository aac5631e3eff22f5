#pragma once
// The request log: one JSON object per line, appended and flushed line by
// line, so that tests can read it while the service runs.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "soap.h"

namespace marovia::newsdesk {

// What a SOAP call adds to its log line.
struct SoapLogFields {
  std::string soapAction;
  std::string operation;  // empty when the request could not be read
  std::vector<SoapArgument> arguments;
  std::string_view body;  // the request body; cut to its first 64 KiB in the log
  std::string error;      // the fault string the request earned; empty when it was good
  std::string faultMode;  // the fault mode in force; empty for none
};

struct LogEntry {
  std::int64_t timeMs = 0;  // milliseconds since the epoch
  std::string_view method;
  std::string_view path;   // as sent, still URL-encoded
  std::string_view query;  // the raw query string, without "?"
  std::string_view userAgent;
  const SoapLogFields* soap = nullptr;
};

// The line for `entry`, without the line break: compact JSON, keys in this
// order: t, method, path, query, user_agent, then for SOAP calls soapaction,
// op, args (an object of parameter name to text), body, and error and fault
// when not empty. Strings keep their UTF-8 as it is; each ill-formed byte
// becomes U+FFFD; control characters and DEL are written \u00xx (lowercase
// hex) except line feed, carriage return and tab (\n, \r, \t).
std::string formatLogLine(const LogEntry& entry);

// Thread-safe.
class RequestLog {
 public:
  // Opens `path` for appending; an empty path logs nothing. Throws
  // std::runtime_error when the file cannot be opened.
  explicit RequestLog(const std::string& path);

  void write(const LogEntry& entry);

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
  };

  std::mutex m_mutex;
  std::unique_ptr<std::FILE, FileCloser> m_file;  // written under m_mutex
};

}  // namespace marovia::newsdesk
