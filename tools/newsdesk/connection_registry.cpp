/*
 * Finds the service's sockets by scanning /proc/self/fd, since httplib hands out no descriptors.
 * Each numeric entry is asked for its local end with getsockname and its peer with getpeername,
 * both turned into numeric host and port text. requestStarted and requestFinished keep the set of
 * peers with a request in progress. closeIdle shuts down every connection on a port whose peer is
 * not in that set, and shutDown shuts down the one connection whose peer matches a request's
 * remote end.
 */
#include "connection_registry.h"

#include <httplib.h>
#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>

namespace marovia::newsdesk {
namespace {

// The address of one end of socket `fd`: `getName` is getsockname or
// getpeername. Nothing for a descriptor that is no connected IP socket.
template <class GetName>
std::optional<PeerAddress> endOf(int fd, GetName getName) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // length goes in as the buffer size and comes back as the real address size, which getnameinfo
  // then needs; on a descriptor that is no socket the call fails and the entry is dropped.
  if (getName(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  // NI_NUMERICHOST and NI_NUMERICSERV skip name lookups and give the numeric text form that
  // PeerAddress compares against httplib's remote_addr and remote_port.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                  sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return std::nullopt;
  }
  PeerAddress end{.host = host};
  const std::string_view port(service);
  // The whole service text must parse as a number; otherwise the address is dropped rather than
  // given a wrong port.
  if (std::from_chars(port.data(), port.data() + port.size(), end.port).ec != std::errc{})
    return std::nullopt;
  return end;
}

// Calls `visit(fd, peer)` for every connected socket of this process whose
// local port is `localPort`, until it returns false.
template <class Visit>
void forEachConnection(int localPort, Visit visit) {
  std::error_code error;
  // The error_code overloads keep an unreadable /proc from throwing; the loop simply ends on the
  // first error.
  std::filesystem::directory_iterator entry("/proc/self/fd", error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    int fd = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{}) continue;
    const auto local = endOf(fd, ::getsockname);
    if (!local || local->port != localPort) continue;
    // A listening socket passes the port check too, but getpeername fails on it, so it is never
    // visited.
    const auto peer = endOf(fd, ::getpeername);
    if (peer && !visit(fd, *peer)) return;
  }
}

PeerAddress peerOf(const httplib::Request& request) { return {request.remote_addr, request.remote_port}; }

}  // namespace

void ConnectionRegistry::requestStarted(const httplib::Request& request) {
  // The set holds each peer once; a connection's requests run one after another, so they insert
  // and erase the same key.
  std::lock_guard lock(m_mutex);
  m_busy.insert(peerOf(request));
}

void ConnectionRegistry::requestFinished(const httplib::Request& request) {
  std::lock_guard lock(m_mutex);
  m_busy.erase(peerOf(request));
}

void ConnectionRegistry::closeIdle(int port) const {
  std::lock_guard lock(m_mutex);
  // The lock is held through the whole scan, so the busy set cannot change between a connection's
  // check and its shutdown.
  forEachConnection(port, [this](int fd, const PeerAddress& peer) {
    // SHUT_RDWR wakes a worker blocked reading the next request, while the descriptor stays open
    // for httplib to close.
    if (!m_busy.contains(peer)) ::shutdown(fd, SHUT_RDWR);
    // Always true, so the scan goes on through every connection on the port.
    return true;
  });
}

bool ConnectionRegistry::shutDown(const httplib::Request& request) const {
  const PeerAddress wanted = peerOf(request);
  bool done = false;
  // m_busy is not consulted, so this works on a connection whose request is still in progress; the
  // scan is limited to the port the request arrived on.
  forEachConnection(request.local_port, [&](int fd, const PeerAddress& peer) {
    if (peer != wanted) return true;
    done = ::shutdown(fd, SHUT_RDWR) == 0;
    // Returning false ends the scan at the first match; done stays false if shutdown itself
    // failed.
    return false;
  });
  return done;
}

}  // namespace marovia::newsdesk
