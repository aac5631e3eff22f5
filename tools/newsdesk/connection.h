#pragma once
// Closing a connection from inside an HTTP handler, which httplib's API does
// not offer.

namespace httplib {
struct Request;
}

namespace marovia::newsdesk {

// Shuts down, in both directions, the socket of the connection that carried
// `request`, found by its local and remote address and port. The peer then
// sees the connection end before any byte of a reply. httplib still owns and
// closes the descriptor; its later write of a reply fails (SIGPIPE must be
// ignored). False when no such socket was found.
bool ShutDownConnection(const httplib::Request& request);

} // namespace marovia::newsdesk
