/*
 * Runs a small X session manager for tests. VirtualDisplay starts an Xvfb server and learns its
 * display name. SessionManager listens for ICE connections on local sockets only, starts one
 * client program with pipes on its standard input and output, and drives the session protocol
 * against it. serveUntil calls State::serveOnce repeatedly; serveOnce polls the listeners, the
 * connections and the client's output, and the library then calls State's callbacks, which record
 * the client and count finished saves. saveYourself, saveComplete, shutdownCancelled and die fail
 * unless a client has connected, so a test serves until one has.
 */
#include "session_manager.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <vector>

// Part of libICE's transport layer, exported and used by session managers to keep a
// transport from listening: here TCP, so the manager is reachable through local
// sockets only.
extern "C" int _IceTransNoListen(const char* protocol);

namespace marovia::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Failures become exceptions, so a broken setup stops the test with a message.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Waits for fd to be readable until deadline; false when the time ran out.
bool readable(int fd, Clock::time_point deadline) {
  // The remaining time is worked out again on each pass, so an interrupted poll retries with only
  // what is left: with 500 ms left and an interruption after 200 ms, the next poll waits 300 ms.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Asks the child to stop, checks every 10 ms for up to 3 seconds whether it has exited, then kills
// it and reaps it so no zombie is left. A pid of zero or less means there is no child to end.
void endChild(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    ::usleep(10'000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Every client and this manager are on the same machine, through local sockets.
Bool acceptLocalHost(char* /*hostName*/) { return True; }

}  // namespace

// With -displayfd, Xvfb picks a free display and writes its number and a newline on the given
// descriptor; the constructor reads that line.
VirtualDisplay::VirtualDisplay() {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) fail("pipe");
  m_pid = ::fork();
  if (m_pid < 0) fail("fork");
  // Only the child clears close-on-exec on the write end, so Xvfb inherits it. The parent closes
  // its own copy, so the read loop sees end of file if Xvfb exits without writing.
  if (m_pid == 0) {
    ::fcntl(ready[1], F_SETFD, 0);
    // Xvfb's own output goes to /dev/null and does not mix with the test's output.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    const std::string fd = std::to_string(ready[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  // The number is read one byte at a time until the newline; "99\n" gives the name ":99".
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  char c = 0;
  while (readable(ready[0], deadline) && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(ready[0]);
  // A missing newline covers a timeout, end of file and a failed read; an empty number covers a
  // bare newline.
  if (c != '\n' || number.empty()) {
    endChild(m_pid);
    fail("Xvfb did not start");
  }
  m_name = ":" + number;
}

VirtualDisplay::~VirtualDisplay() { endChild(m_pid); }

struct SessionManager::State {
  std::filesystem::path work;
  int listenCount = 0;
  IceListenObj* listenObjs = nullptr;
  std::vector<IceConn> connections;

  // The connection from the latest newClient call; newClient overwrites it when another client
  // connects.
  SmsConn client = nullptr;
  // Counts SaveYourselfDone messages, including the one that answers the first save sent in
  // registerClient.
  int savesDone = 0;

  pid_t pid = -1;
  int input = -1;   // the client's standard input
  int output = -1;  // and its standard output
  // Everything read from the client's standard output, appended in order.
  std::string written;
  bool exited = false;
  int waitStatus = 0;

  // --- the protocol's callbacks; managerData is the State

  static Status newClient(SmsConn conn, SmPointer data, unsigned long* mask, SmsCallbacks* callbacks,
                          char** /*failureReason*/) {
    // data is the State passed to SmsInitialize.
    auto* self = static_cast<State*>(data);
    self->client = conn;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    callbacks->register_client = {registerClient, data};
    // Interaction is granted at once; no user is involved.
    callbacks->interact_request = {[](SmsConn c, SmPointer, int) { SmsInteract(c); }, data};
    callbacks->interact_done = {[](SmsConn, SmPointer, Bool) {}, data};
    // Saves the client asks for are ignored; only saveYourself starts one.
    callbacks->save_yourself_request = {[](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}, data};
    callbacks->save_yourself_phase2_request = {[](SmsConn c, SmPointer) { SmsSaveYourselfPhase2(c); }, data};
    callbacks->save_yourself_done = {[](SmsConn, SmPointer d, Bool) { ++static_cast<State*>(d)->savesDone; },
                                     data};
    callbacks->close_connection = {closeConnection, data};
    // Properties are not kept; the handler frees what the library hands over.
    callbacks->set_properties = {[](SmsConn, SmPointer, int count, SmProp** props) {
                                   for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
                                   std::free(props);
                                 },
                                 data};
    callbacks->delete_properties = {[](SmsConn, SmPointer, int count, char** names) {
                                      for (int i = 0; i < count; ++i) std::free(names[i]);
                                      std::free(names);
                                    },
                                    data};
    // Always answers with an empty property list.
    callbacks->get_properties = {[](SmsConn c, SmPointer) { SmsReturnProperties(c, 0, nullptr); }, data};
    return 1;
  }

  static Status registerClient(SmsConn conn, SmPointer /*data*/, char* previousId) {
    std::free(previousId);
    // A client id in the protocol's form: version, an IPv4 address, time, process, number.
    char id[64];
    // Time is whole seconds times 1000, so its 13 digits always end in 000. A process id of 4242
    // gives 0000004242, and the number is always 0001.
    std::snprintf(id, sizeof id, "117f000001%013lld%010d%04d",
                  static_cast<long long>(std::time(nullptr)) * 1000, static_cast<int>(::getpid()), 1);
    if (SmsRegisterClientReply(conn, id) == 0) return 0;  // the library keeps a copy
    // A new client gets a first save straight away, as the protocol asks.
    SmsSaveYourself(conn, SmSaveLocal, False, SmInteractStyleNone, False);
    return 1;
  }

  // Frees the reasons, drops the protocol state and clears client if it is this connection, then
  // closes the ICE connection without shutdown negotiation.
  static void closeConnection(SmsConn conn, SmPointer data, int count, char** reasons) {
    auto* self = static_cast<State*>(data);
    SmFreeReasons(count, reasons);
    IceConn ice = SmsGetIceConnection(conn);
    SmsCleanUp(conn);
    if (self->client == conn) self->client = nullptr;
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
  }

  // --- the event loop

  void serveOnce(std::chrono::milliseconds wait) {
    // Entries go in a fixed order: listeners, then connections, then the client's output. The
    // index at walks the same order in the loops below.
    std::vector<pollfd> fds;
    for (int i = 0; i < listenCount; ++i)
      fds.push_back({IceGetListenConnectionNumber(listenObjs[i]), POLLIN, 0});
    for (IceConn c : connections) fds.push_back({IceConnectionNumber(c), POLLIN, 0});
    if (output >= 0) fds.push_back({output, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) > 0) {
      std::size_t at = 0;
      // at advances for skipped entries as well, so it stays aligned with fds.
      for (int i = 0; i < listenCount; ++i, ++at) {
        if ((fds[at].revents & POLLIN) == 0) continue;
        IceAcceptStatus status;
        if (IceConn c = IceAcceptConnection(listenObjs[i], &status)) connections.push_back(c);
      }
      // Finished connections are collected and erased after the loop, so the indices stay valid
      // while it runs.
      std::vector<IceConn> gone;
      for (std::size_t i = 0; i < connections.size(); ++i, ++at) {
        if (fds[at].revents == 0) continue;
        IceConn c = connections[i];
        switch (IceProcessMessages(c, nullptr, nullptr)) {
          case IceProcessMessagesSuccess:
            break;
          case IceProcessMessagesIOError:
            // When the client's connection fails, its protocol state is dropped as well, and the
            // calls that need a client then fail.
            if (client != nullptr && SmsGetIceConnection(client) == c) {
              SmsCleanUp(client);
              client = nullptr;
            }
            IceSetShutdownNegotiation(c, False);
            IceCloseConnection(c);
            gone.push_back(c);
            break;
          case IceProcessMessagesConnectionClosed:  // freed by the library
            gone.push_back(c);
            break;
        }
      }
      std::erase_if(connections, [&](IceConn c) { return std::ranges::find(gone, c) != gone.end(); });
      // at now points at the output entry. End of file or a read error closes the pipe and stops
      // polling it; EINTR leaves it for the next call.
      if (output >= 0 && fds[at].revents != 0) {
        char buffer[512];
        const ssize_t n = ::read(output, buffer, sizeof buffer);
        if (n > 0) {
          written.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          ::close(output);
          output = -1;
        }
      }
    }
    // Reaps the client without blocking; waitStatus keeps its status for the test.
    if (pid > 0 && !exited && ::waitpid(pid, &waitStatus, WNOHANG) == pid) exited = true;
  }
};

SessionManager::SessionManager() : m_state(std::make_unique<State>()) {
  State& s = *m_state;
  ::signal(SIGPIPE, SIG_IGN);  // a client that has gone must not take the test with it
  char dir[] = "/tmp/marovia-xsmp-XXXXXX";
  if (::mkdtemp(dir) == nullptr) fail("mkdtemp");
  s.work = dir;
  // No authority file of the user's: no cookies on either side, and the manager lets
  // local connections in by host (acceptLocalHost).
  ::setenv("ICEAUTHORITY", (s.work / "iceauthority").c_str(), 1);
  // Only local transports listen.
  _IceTransNoListen("tcp");
  char error[256] = "";
  // Also fails when no transport is listening at all.
  if (IceListenForConnections(&s.listenCount, &s.listenObjs, sizeof error, error) == 0 || s.listenCount == 0)
    fail(std::string("IceListenForConnections: ") + error);
  for (int i = 0; i < s.listenCount; ++i) {
    // Connections use the same host check that SmsInitialize gets. Close-on-exec keeps the
    // listening sockets out of child processes.
    IceSetHostBasedAuthProc(s.listenObjs[i], acceptLocalHost);
    ::fcntl(IceGetListenConnectionNumber(s.listenObjs[i]), F_SETFD, FD_CLOEXEC);
  }
  if (SmsInitialize("marovia-tests", "1", State::newClient, &s, acceptLocalHost, sizeof error, error) == 0)
    fail(std::string("SmsInitialize: ") + error);
}

// The child is ended first, then the protocol state, connections, listeners and pipes are
// released, and the work directory goes last.
SessionManager::~SessionManager() {
  State& s = *m_state;
  if (s.pid > 0 && !s.exited) endChild(s.pid);
  if (s.client != nullptr) SmsCleanUp(s.client);
  for (IceConn c : s.connections) {
    IceSetShutdownNegotiation(c, False);
    IceCloseConnection(c);
  }
  if (s.listenObjs != nullptr) IceFreeListenObjs(s.listenCount, s.listenObjs);
  if (s.input >= 0) ::close(s.input);
  if (s.output >= 0) ::close(s.output);
  std::error_code ignored;
  // Errors are ignored so that the destructor cannot throw.
  std::filesystem::remove_all(s.work, ignored);
}

void SessionManager::startClient(const std::string& program, const std::string& display) {
  State& s = *m_state;
  // The client finds this manager through the listener address list, passed in SESSION_MANAGER.
  char* address = IceComposeNetworkIdList(s.listenCount, s.listenObjs);
  const std::string sessionManager = address;
  std::free(address);
  int in[2], out[2];
  // Both pipes are close-on-exec, but the dup2 copies are not, so only standard input and output
  // reach the client.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) fail("pipe");
  s.pid = ::fork();
  if (s.pid < 0) fail("fork");
  if (s.pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::setenv("SESSION_MANAGER", sessionManager.c_str(), 1);
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);  // the session manager's client is the xcb platform's
    ::unsetenv("WAYLAND_DISPLAY");
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The parent keeps the write end of the client's input and the read end of its output.
  s.input = in[1];
  s.output = out[0];
}

// Returns true once done holds and false at the deadline. Each wait is at most 50 ms, so done is
// checked often: with a 120 ms limit the waits are 50, 50 and 20 ms.
bool SessionManager::serveUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    m_state->serveOnce(std::min(left, std::chrono::milliseconds(50)));
  }
  return true;
}

void SessionManager::saveYourself(SaveType type, bool shutdown) {
  if (m_state->client == nullptr) fail("no client");
  // The table is indexed by the SaveType value, so it relies on Local, Global and Both being 0, 1
  // and 2.
  const int types[] = {SmSaveLocal, SmSaveGlobal, SmSaveBoth};
  // A log-out lets the client talk to the user; a checkpoint does not.
  SmsSaveYourself(m_state->client, types[static_cast<int>(type)], shutdown ? True : False,
                  shutdown ? SmInteractStyleAny : SmInteractStyleNone, False);
}

void SessionManager::saveComplete() {
  if (m_state->client == nullptr) fail("no client");
  SmsSaveComplete(m_state->client);
}

void SessionManager::shutdownCancelled() {
  if (m_state->client == nullptr) fail("no client");
  SmsShutdownCancelled(m_state->client);
}

void SessionManager::die() {
  if (m_state->client == nullptr) fail("no client");
  SmsDie(m_state->client);
}

int SessionManager::savesDone() const { return m_state->savesDone; }

// The result of write is ignored. SIGPIPE is ignored in the constructor, so writing to a client
// that has gone gives an error instead of ending the test.
void SessionManager::tell(const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t n = ::write(m_state->input, text.data(), text.size());
}

// Grows only while serveUntil runs, since only serveOnce reads the pipe.
const std::string& SessionManager::output() const { return m_state->written; }
bool SessionManager::exited() const { return m_state->exited; }
int SessionManager::waitStatus() const { return m_state->waitStatus; }

}  // namespace marovia::testing
