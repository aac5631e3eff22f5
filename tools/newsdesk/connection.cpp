/*
 * Finds, among this process's open descriptors, the socket that carries a given cpp-httplib
 * request and shuts it down in both directions. ShutDownConnection lists /proc/self/fd and hands
 * each numeric entry to Carries. Carries keeps only sockets and matches their local port and the
 * peer's numeric host and port against the request's fields. EndOf and ReadEndpoint produce those
 * values through getsockname/getpeername and getnameinfo. The first match is shut down; if there
 * is no match or the listing fails, the result is false.
 */
#include "connection.h"

#include <httplib.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <charconv>
#include <filesystem>
#include <string>

namespace marovia::newsdesk {
namespace {

struct Endpoint {
    std::string host;
    int port = -1;
};

bool ReadEndpoint(const sockaddr_storage& address, socklen_t length, Endpoint& endpoint) {
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return false;
    }
    endpoint.host = host;
    const std::string_view port(service);
    // The service comes back as decimal digits because of NI_NUMERICSERV, so any parse failure
    // rejects the endpoint.
    return std::from_chars(port.data(), port.data() + port.size(), endpoint.port).ec == std::errc{};
}

// The address of one end of socket `fd`: `getName` is getsockname or getpeername.
template <class GetName>
bool EndOf(int fd, GetName getName, Endpoint& endpoint) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getName(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    return ReadEndpoint(address, length, endpoint);
}

bool Carries(int fd, const httplib::Request& request) {
    struct stat status {};
    // Non-socket descriptors are skipped before any address is asked for.
    if (fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) return false;
    Endpoint local;
    Endpoint remote;
    // Only the local port is compared, not the local address; the peer must match in host and
    // port.
    return EndOf(fd, ::getsockname, local) && local.port == request.local_port &&
           EndOf(fd, ::getpeername, remote) && remote.port == request.remote_port &&
           remote.host == request.remote_addr;
}

} // namespace

bool ShutDownConnection(const httplib::Request& request) {
    std::error_code error;
    std::filesystem::directory_iterator entry("/proc/self/fd", error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{}) continue;
        // shutdown does not close the descriptor, so its owner can still close it; the result only
        // says whether shutdown succeeded.
        if (Carries(fd, request)) return ::shutdown(fd, SHUT_RDWR) == 0;
    }
    return false;
}

} // namespace marovia::newsdesk
