#pragma once
// newsdesk, the stand-in service, as a child process on a free loopback port, for the
// end-to-end tests of the service client.
#include <sys/types.h>

#include <string>
#include <vector>

namespace marovia::testing {

class NewsdeskRunner {
 public:
  // Starts the binary with --listen 127.0.0.1:PORT --log FILE and extraArgs; throws
  // std::runtime_error when it does not accept connections within five seconds.
  NewsdeskRunner(const std::string& binary, const std::vector<std::string>& extraArgs = {});
  ~NewsdeskRunner();  // SIGTERM to the child, then waits for it
  NewsdeskRunner(const NewsdeskRunner&) = delete;
  NewsdeskRunner& operator=(const NewsdeskRunner&) = delete;

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  // POSTs form (already encoded) to path and returns the answer body.
  std::string Post(const std::string& path, const std::string& form) const;
  // The request log, one JSON object per line.
  std::vector<std::string> LogLines() const;

 private:
  int m_port = 0;
  std::string m_dir;
  std::string m_log;
  pid_t m_pid = -1;
};

// Percent-encodes a form value.
std::string FormValue(const std::string& value);

}  // namespace marovia::testing
