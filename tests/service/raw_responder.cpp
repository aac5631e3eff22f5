/*
 * Implements the scripted HTTP server. The constructor binds a loopback listener, installs the
 * default answer and starts acceptLoop, which starts one worker thread for each accepted
 * connection. Each worker copies the current script under m_lock, hands the socket to it in a
 * Connection and closes the socket when the script returns. Shutdown sends two signals: m_stopping
 * with m_released wakes stall, and a byte on the wake pipe makes the polls in acceptLoop and
 * readRequest return. m_lock guards the script, the answer, the recorded requests, the worker list
 * and m_stopping.
 */
#include "raw_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace marovia::testing {
namespace {

// Changes only ASCII letters and keeps the length, so a position found in the lowered copy is
// valid in the original.
std::string lower(std::string text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}

// The Content-Length of a request head, 0 without one.
std::size_t contentLength(const std::string& head) {
  // The search runs on the lowered copy so the header name matches in any case. The leading CRLF
  // keeps the request line from matching, and 17 is the length of the pattern.
  std::size_t at = lower(head).find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  at = head.find_first_not_of(' ', at + 17);
  std::size_t length = 0;
  // from_chars stops at the first non-digit. A value with no digits leaves length at 0.
  if (at != std::string::npos) std::from_chars(head.data() + at, head.data() + head.size(), length);
  return length;
}

}  // namespace

RawResponder::RawResponder() {
  // SOCK_CLOEXEC keeps programs that are forked and executed from inheriting the descriptor.
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen < 0 || ::pipe(m_wake) != 0) throw std::runtime_error("RawResponder: socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // Port 0 lets the kernel choose, and getsockname reads the chosen port back.
  if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 16) != 0 ||
      ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("RawResponder: bind");
  }
  m_port = ntohs(addr.sin_port);
  // This is set before the acceptor starts, so the first connection already finds a script.
  answerWith(httpReply(200, "OK", "text/xml", ""));
  m_acceptor = std::thread([this] { acceptLoop(); });
}

RawResponder::~RawResponder() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopping = true;
  }
  m_released.notify_all();
  const char byte = 'x';
  (void)!::write(m_wake[1], &byte, 1);  // stays readable: wakes every poll for good
  // Once the acceptor has been joined, m_workers no longer grows while the loop below walks it.
  m_acceptor.join();
  for (std::thread& worker : m_workers) worker.join();
  ::close(m_listen);
  ::close(m_wake[0]);
  ::close(m_wake[1]);
}

std::string RawResponder::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// Only connections accepted afterwards use the new script, because serve copies the script once
// when a connection starts.
void RawResponder::setScript(Script script) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_script = std::move(script);
}

void RawResponder::answerWith(std::string bytes) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_answer = std::move(bytes);
  // The lambda reads m_answer under the lock for each request instead of capturing the bytes. This
  // call also replaces any script set earlier.
  m_script = [this](Connection& c) {
    while (c.readRequest()) c.send(answer());
  };
}

// Returns a copy, so the caller holds nothing that a later answerWith could change.
std::string RawResponder::answer() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_answer;
}

std::vector<std::string> RawResponder::requests() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests;
}

// m_stopping is never cleared, so after this call stall also returns at once on connections that
// come later.
void RawResponder::release() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopping = true;
  }
  m_released.notify_all();
}

// extraHeaders must end each of its lines with CRLF. For example, httpReply(200, "OK", "text/xml",
// "") gives the status line, Content-Type: text/xml and Content-Length: 0, followed by a blank
// line.
std::string RawResponder::httpReply(int status, const std::string& reason, const std::string& contentType,
                                    const std::string& body, const std::string& extraHeaders) {
  std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  if (!contentType.empty()) reply += "Content-Type: " + contentType + "\r\n";
  reply += extraHeaders;
  reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  return reply + body;
}

void RawResponder::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (::poll(fds, 2, -1) < 0) continue;
    // The wake pipe is checked first, so shutdown wins even when a connection is waiting.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The count goes up at accept, before the script runs.
    ++m_connections;
    std::lock_guard<std::mutex> guard(m_lock);
    m_workers.emplace_back([this, fd] { serve(fd); });
  }
}

void RawResponder::serve(int fd) {
  Script script;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Copying under the lock keeps a setScript during the run from changing this connection's
    // script.
    script = m_script;
  }
  Connection connection(*this, fd);
  script(connection);
  ::close(fd);
  // Counted after close, so closedConnections only counts sockets that are already closed.
  ++m_closed;
}

// Collects bytes until the head is complete and total bytes are present. Bytes past total stay in
// m_pending for the next call. For example, a head whose blank line starts at byte 100, with
// Content-Length: 10, gives total = 100 + 4 + 10 = 114.
bool RawResponder::Connection::readRequest() {
  std::size_t headEnd = std::string::npos;
  std::size_t total = 0;
  for (;;) {
    if (headEnd == std::string::npos) {
      headEnd = m_pending.find("\r\n\r\n");
      if (headEnd != std::string::npos) total = headEnd + 4 + contentLength(m_pending.substr(0, headEnd + 2));
    }
    if (headEnd != std::string::npos && m_pending.size() >= total) break;
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_owner.m_wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // A shutdown looks the same as the client closing, so scripts that loop on readRequest end.
    if (fds[1].revents != 0) return false;
    char buffer[65536];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    // 0 means the peer closed and a negative value means an error; both end the request.
    if (n <= 0) return false;
    m_pending.append(buffer, static_cast<std::size_t>(n));
  }
  m_last = m_pending.substr(0, total);
  m_pending.erase(0, total);
  std::lock_guard<std::mutex> guard(m_owner.m_lock);
  m_owner.m_requests.push_back(m_last);
  return true;
}

void RawResponder::Connection::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE. On an
    // error the rest of the bytes are dropped.
    const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

void RawResponder::Connection::stall() {
  std::unique_lock<std::mutex> guard(m_owner.m_lock);
  // The predicate is checked before waiting, so a release that came earlier returns at once, and
  // spurious wakeups go back to waiting.
  m_owner.m_released.wait(guard, [this] { return m_owner.m_stopping; });
}

}  // namespace marovia::testing
