#pragma once
// The stand-in service as a child process on an ephemeral loopback port, for tests
// that talk to a real service.
#include <sys/types.h>

#include <string>
#include <vector>

namespace marovia::testing {

class NewsdeskProcess {
 public:
  // Starts newsdesk with extra arguments; throws std::runtime_error when it does not
  // come up within a few seconds.
  explicit NewsdeskProcess(const std::vector<std::string>& extraArgs = {});
  ~NewsdeskProcess();
  NewsdeskProcess(const NewsdeskProcess&) = delete;
  NewsdeskProcess& operator=(const NewsdeskProcess&) = delete;

  // "http://127.0.0.1:PORT"
  const std::string& Base() const { return m_base; }
  int Port() const { return m_port; }

  // Publishes a message; returns its index. With raw set, record is the exact
  // GetNewsList answer.
  int Publish(const std::string& nid, const std::string& text, const std::string& flag = {});
  int PublishRecord(const std::string& record);
  // Switches the SOAP endpoint's fault mode ("none" to recover).
  void SetFault(const std::string& mode);

  // The request log, one JSON object per line.
  std::vector<std::string> LogLines() const;
  // The log lines that contain every one of the given fragments.
  std::vector<std::string> LogLinesWith(const std::vector<std::string>& fragments) const;

  // Stops the service (SIGTERM) and waits for it; Start brings it back on the same port.
  void Stop();
  void Start();

  // POSTs an encoded form to path and returns the answer's body.
  std::string Post(const std::string& path, const std::string& form) const;

 private:
  std::vector<std::string> m_extraArgs;
  std::string m_dir;
  std::string m_log;
  std::string m_base;
  int m_port = 0;
  pid_t m_pid = -1;
};

// Form-encodes a value.
std::string FormEncode(const std::string& value);

}  // namespace marovia::testing
