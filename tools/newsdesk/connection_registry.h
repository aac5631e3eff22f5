#pragma once
// The service's connections, as far as httplib's API does not reach them: it
// hands out no socket, so each is found among the process's descriptors by
// its local port and its peer's address.

#include <compare>
#include <mutex>
#include <set>
#include <string>

namespace httplib {
struct Request;
}

namespace marovia::newsdesk {

// The far end of a connection, written as httplib writes Request::remote_addr
// and remote_port.
struct PeerAddress {
  std::string host;
  int port = -1;
  auto operator<=>(const PeerAddress&) const = default;
};

// Thread-safe.
class ConnectionRegistry {
 public:
  // Bracket every request: requestStarted from httplib's pre-routing handler,
  // requestFinished from its logger, which it calls once the reply is written.
  void requestStarted(const httplib::Request& request);
  void requestFinished(const httplib::Request& request);

  // Shuts down, in both directions, every connection accepted on local port
  // `port` that is not between those two calls, so that the httplib workers
  // waiting on them for another request end at once. A reply being written
  // goes out whole.
  void closeIdle(int port) const;

  // Shuts down, in both directions, the connection that carried `request`;
  // the peer sees it end before any byte of a reply. httplib still owns and
  // closes the descriptor; its later write of a reply fails (SIGPIPE must be
  // ignored). False when no such connection was found.
  bool shutDown(const httplib::Request& request) const;

 private:
  mutable std::mutex m_mutex;
  std::set<PeerAddress> m_busy;  // guarded by m_mutex
};

}  // namespace marovia::newsdesk
