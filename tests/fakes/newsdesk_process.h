#pragma once
// newsdesk, the stand-in service of this build, as a child process: on an
// ephemeral loopback port and driven over HTTP, for the tests and benchmarks
// that need a real service; or with any arguments, for tests of its command
// line.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace marovia::testing {

// One run of newsdesk with exactly the arguments given, its standard output
// on a pipe and its standard error this process's. It gets SIGTERM when the
// thread that started it ends, so that it never outlives a test that a
// time-out killed.
class NewsdeskChild {
 public:
  // Throws std::runtime_error when the process cannot be created.
  explicit NewsdeskChild(const std::vector<std::string>& arguments);
  // Stops it as stop() does.
  ~NewsdeskChild();
  NewsdeskChild(const NewsdeskChild&) = delete;
  NewsdeskChild& operator=(const NewsdeskChild&) = delete;

  // The first line it printed, without the line break. Blocks until the line
  // is complete, the process closes its output or `limit` passes; in the last
  // two cases, what it printed until then. Read once: later calls return the
  // same text at once.
  const std::string& firstLine(std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Blocks until the process ends, for up to `limit`, then kills it. Returns
  // its exit code, or -1 when a signal ended it or it had to be killed; once
  // it has ended, returns that at once.
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Sends SIGTERM unless the process has ended, then waits as wait() does.
  int stop(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  pid_t m_pid = -1;   // -1 once reaped
  int m_output = -1;  // the read end of the pipe on its standard output
  std::optional<std::string> m_firstLine;
  int m_exitCode = -1;
};

// The service on an ephemeral loopback port, logging its requests to a file
// of its own; Stop() and Start() bring it down and back on the same port.
class NewsdeskProcess {
 public:
  // Starts newsdesk with "--listen 127.0.0.1:0 --log FILE" and extraArgs.
  // Throws std::runtime_error when it does not come up within a few seconds.
  explicit NewsdeskProcess(const std::vector<std::string>& extraArgs = {});
  ~NewsdeskProcess();
  NewsdeskProcess(const NewsdeskProcess&) = delete;
  NewsdeskProcess& operator=(const NewsdeskProcess&) = delete;

  // "http://127.0.0.1:PORT"
  const std::string& Base() const { return m_base; }
  int Port() const { return m_port; }

  // Publishes a message; returns its index. Throws std::runtime_error when the
  // service refuses it.
  int Publish(const std::string& nid, const std::string& text, const std::string& flag = {});
  // Publishes `record` as the exact GetNewsList answer for its index.
  int PublishRecord(const std::string& record);
  // Switches the SOAP endpoint's fault mode ("none" to recover).
  void SetFault(const std::string& mode);

  // The request log, one JSON object per line.
  std::vector<std::string> LogLines() const;
  // The log lines that contain every one of the given fragments.
  std::vector<std::string> LogLinesWith(const std::vector<std::string>& fragments) const;

  // Stops the service with SIGTERM and blocks until it has ended; nothing
  // when it is not running.
  void Stop();
  // Starts it again, on the same port; nothing when it is running. Throws as
  // the constructor does.
  void Start();

  // POSTs an encoded form to path and returns the answer's body, whatever its
  // status. Throws std::runtime_error when no answer comes.
  std::string Post(const std::string& path, const std::string& form) const;

  // What the current or last run printed on starting: "newsdesk listening on
  // 127.0.0.1:PORT".
  const std::string& firstLine() const { return m_firstLine; }
  // How the last run ended, once Stop() returned: its exit code, or -1 when a
  // signal ended it; nothing while it runs.
  std::optional<int> exitCode() const { return m_exitCode; }

 private:
  std::vector<std::string> m_extraArgs;
  std::string m_dir;
  std::string m_log;
  std::string m_base;
  int m_port = 0;  // 0 until the first start chose one
  std::optional<NewsdeskChild> m_child;
  std::string m_firstLine;
  std::optional<int> m_exitCode;
};

// Form-encodes a value.
std::string FormEncode(const std::string& value);

}  // namespace marovia::testing
