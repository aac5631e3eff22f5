#pragma once
// A session manager of the X session management protocol (XSMP) for the tests, built on
// libSM's manager side: it listens on local sockets only, starts one client with
// SESSION_MANAGER pointing at itself, and tells it to save and to die when the test
// says so. The client runs on an X server of its own.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace marovia::testing {

// Xvfb on a display it chooses itself (-displayfd), so tests running at the same time
// never share one.
class VirtualDisplay {
 public:
  VirtualDisplay();  // throws std::runtime_error when no server starts
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return m_name; }  // ":N"

 private:
  pid_t m_pid = -1;
  std::string m_name;
};

enum class SaveType { Local, Global, Both };

class SessionManager {
 public:
  SessionManager();   // listens; throws std::runtime_error
  ~SessionManager();  // a client still running is killed
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // Starts program on display as the session's client; its standard input and output
  // are pipes to this object (tell(), output()).
  void startClient(const std::string& program, const std::string& display);

  // Serves the session and reads the client until done() holds or limit has passed;
  // returns done().
  bool serveUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

  // Messages to the registered client.
  void saveYourself(SaveType type, bool shutdown);
  void saveComplete();
  void shutdownCancelled();
  void die();

  int savesDone() const;  // SaveYourselfDone messages received
  void tell(const std::string& line);
  const std::string& output() const;  // everything the client wrote so far
  bool exited() const;
  int waitStatus() const;  // as waitpid() gave it, once exited()

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace marovia::testing
