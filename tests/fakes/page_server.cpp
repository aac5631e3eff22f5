#include "tests/fakes/page_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace marovia::testing {
namespace {

using namespace std::chrono_literals;
using Handler = std::function<Reply(const RecordedRequest&)>;

constexpr const char* kHost = "127.0.0.1";
constexpr std::size_t kWorkerThreads = 16;  // a stalled handler or an idle kept connection holds one each
constexpr time_t kForwardTimeoutSeconds = 60;
// Any path: the routes below catch everything and dispatch themselves. httplib
// caps a request target at 8 KiB, which keeps std::regex's recursion shallow.
constexpr const char* kAnyPath = R"([\s\S]*)";
// Put before the request's Content-Type while httplib reads the body.
constexpr std::string_view kHiddenType = "hidden-from-httplib;";
// Marks a request given a Content-Length it did not carry.
constexpr const char* kLengthAdded = "x-page-server-length-added";
// What httplib and prepare() add to the headers of a request, left out of the
// record.
constexpr std::string_view kAddedHeaders[] = {"remote_addr", "remote_port", "local_addr", "local_port",
                                              kLengthAdded};

std::string lowerCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Adjusts a request's headers before httplib reads its body, undone by
// record(). httplib parses url-encoded and multipart bodies, keeps no raw
// bytes of a multipart one and refuses a url-encoded one over 8 KiB, all by
// the Content-Type: hidden behind a prefix, every body reaches the handler
// whole. And it reads the body of a POST, PUT or PATCH with neither length nor
// chunks until the connection ends, where HTTP says there is none: a length
// of 0 says so, kept out of the record by a mark. The request is a local of httplib's connection loop, const
// only in the callback's signature.
void prepare(const httplib::Request& request) {
  auto& headers = const_cast<httplib::Headers&>(request.headers);  // compares names in any case
  if (const auto type = headers.find("Content-Type"); type != headers.end()) {
    type->second.insert(0, kHiddenType);
  }
  if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding")) {
    headers.emplace("Content-Length", "0");
    headers.emplace(kLengthAdded, "");
  }
}

RecordedRequest record(const httplib::Request& request) {
  RecordedRequest out;
  out.method = request.method;
  const std::string_view target = request.target;
  const auto mark = target.find('?');
  out.path = target.substr(0, mark);
  if (mark != std::string_view::npos) out.query = target.substr(mark + 1);
  out.body = request.body;
  const bool lengthAdded = request.has_header(kLengthAdded);
  for (const auto& [name, value] : request.headers) {
    std::string lowerName = lowerCase(name);
    if (std::find(std::begin(kAddedHeaders), std::end(kAddedHeaders), lowerName) != std::end(kAddedHeaders) ||
        (lengthAdded && lowerName == "content-length")) {
      continue;
    }
    std::string_view shown = value;
    if (lowerName == "content-type" && shown.starts_with(kHiddenType))
      shown.remove_prefix(kHiddenType.size());
    out.headers.emplace(std::move(lowerName), std::string(shown));
  }
  return out;
}

Reply forward(const std::string& base, const RecordedRequest& request) {
  httplib::Client client(base);
  client.set_url_encode(false);  // the target goes on exactly as it came
  client.set_connection_timeout(5);
  client.set_read_timeout(kForwardTimeoutSeconds);
  httplib::Request outgoing;
  outgoing.method = request.method;
  outgoing.path = request.query.empty() ? request.path : request.path + '?' + request.query;
  outgoing.body = request.body;
  // The request's own headers go on (SOAPAction among them), but those of the
  // connection, which the client sets itself.
  for (const auto& [name, value] : request.headers) {
    if (name == "host" || name == "content-length" || name == "connection" || name == "keep-alive" ||
        name == "transfer-encoding")
      continue;
    outgoing.set_header(name, value);
  }
  const httplib::Result result = client.send(outgoing);
  if (!result) {
    return {502,
            "text/plain; charset=utf-8",
            "forwarding to " + base + " failed: " + httplib::to_string(result.error()) + "\n",
            {}};
  }
  return {result->status, result->get_header_value("Content-Type"), result->body, {}};
}

// Ends the reading side of every connection accepted on local port `port`: a
// worker waiting on one for another request sees it end at once, and one
// writing a reply still writes it whole. httplib hands out no socket, so they
// are found among the process's descriptors.
void endReading(int port) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    int fd = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{}) continue;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET || ntohs(address.sin_port) != port) {
      continue;
    }
    ::shutdown(fd, SHUT_RD);
  }
}

}  // namespace

std::string RecordedRequest::header(std::string_view name) const {
  const auto found = headers.find(lowerCase(name));
  return found == headers.end() ? std::string() : found->second;
}

struct PageServer::State {
  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::atomic<bool> listenReturned = false;

  mutable std::mutex mutex;  // guards the members below
  std::vector<RecordedRequest> requests;
  std::map<std::pair<std::string, std::string>, Handler> routes;  // by method and path
  std::string forwardBase;

  // The route for the request, or an empty function.
  Handler routeFor(const RecordedRequest& request) const {
    std::lock_guard lock(mutex);
    const auto find = [&](const std::string& method) -> const Handler* {
      const auto found = routes.find({method, request.path});
      return found == routes.end() ? nullptr : &found->second;
    };
    const Handler* handler = find(request.method);
    if (!handler && request.method == "HEAD") handler = find("GET");
    if (!handler) handler = find("*");
    return handler ? *handler : Handler();
  }

  void answer(const httplib::Request& incoming, httplib::Response& response) {
    RecordedRequest request = record(incoming);
    std::string base;
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
      base = forwardBase;
    }
    Reply reply;
    if (const Handler handler = routeFor(request)) {
      reply = handler(request);
    } else if (!base.empty()) {
      reply = forward(base, request);
    } else {
      reply = {404, "text/plain; charset=utf-8", "not found\n", {}};
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    response.set_content(std::move(reply.body), reply.contentType);
  }
};

PageServer::PageServer(int port) : m_state(std::make_unique<State>()) {
  State& state = *m_state;
  state.server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  state.server.set_tcp_nodelay(true);
  // httplib's default adds SO_REUSEPORT, with which a second server could bind
  // a port in use and take a share of its connections.
  state.server.set_socket_options([](socket_t socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  state.server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
    prepare(request);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const auto answer = [&state](const httplib::Request& request, httplib::Response& response) {
    state.answer(request, response);
  };
  // HEAD takes the GET routes.
  state.server.Get(kAnyPath, answer)
      .Post(kAnyPath, answer)
      .Put(kAnyPath, answer)
      .Patch(kAnyPath, answer)
      .Delete(kAnyPath, answer)
      .Options(kAnyPath, answer);

  if (port == 0) {
    state.port = state.server.bind_to_any_port(kHost);
  } else if (state.server.bind_to_port(kHost, port)) {
    state.port = port;
  }
  if (state.port <= 0) {
    throw std::runtime_error("page server: cannot listen on " + std::string(kHost) + ":" +
                             std::to_string(port));
  }
  state.thread = std::thread([&state] {
    // httplib looks at a connection before each write, but a client that
    // hangs up just after still makes the write raise SIGPIPE, which would
    // end the test. Blocked in this thread and so in the workers it starts,
    // the write fails with EPIPE instead; the process keeps its disposition.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    state.server.listen_after_bind();
    state.listenReturned = true;
  });
  // stop() does nothing until the loop runs, so the destructor must not come
  // before it.
  while (!state.server.is_running() && !state.listenReturned) std::this_thread::sleep_for(1ms);
}

PageServer::~PageServer() {
  // httplib's stop() closes the listening socket, but a worker waiting on a
  // kept connection only notices when the peer sends or its keep-alive time
  // (5 s) runs out. Until the loop has joined its workers, end the reading of
  // every connection, those accepted in the meantime too.
  m_state->server.stop();
  while (!m_state->listenReturned) {
    endReading(m_state->port);
    std::this_thread::sleep_for(5ms);
  }
  m_state->thread.join();
}

std::string PageServer::base() const { return "http://" + std::string(kHost) + ":" + std::to_string(port()); }

int PageServer::port() const { return m_state->port; }

void PageServer::serve(const std::string& method, const std::string& path, Reply reply) {
  serve(method, path, [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void PageServer::serve(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(m_state->mutex);
  m_state->routes[{method, path}] = std::move(handler);
}

void PageServer::forwardTo(std::string base) {
  std::lock_guard lock(m_state->mutex);
  m_state->forwardBase = std::move(base);
}

std::vector<RecordedRequest> PageServer::requests() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->requests;
}

std::vector<RecordedRequest> PageServer::requestsTo(const std::string& path,
                                                    const std::string& method) const {
  std::vector<RecordedRequest> out;
  std::lock_guard lock(m_state->mutex);
  for (const RecordedRequest& request : m_state->requests) {
    if (request.path == path && (method.empty() || request.method == method)) out.push_back(request);
  }
  return out;
}

void PageServer::clear() {
  std::lock_guard lock(m_state->mutex);
  m_state->requests.clear();
}

}  // namespace marovia::testing
