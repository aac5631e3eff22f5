#pragma once
// A small HTTP server for the browser tests: it serves a test's own pages on a
// loopback address and records every request it receives, so that a test can
// check what a page made the engine send.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marovia::testing {

// One request as it arrived.
struct RecordedRequest {
  std::string method;
  std::string path;                                 // as sent, still percent-encoded
  std::string query;                                // as sent, without the '?'; empty when there is none
  std::string body;                                 // the raw bytes, multipart ones too
  std::multimap<std::string, std::string> headers;  // names in lower case, in the order received

  // The first value of the header `name` (in any case), or "" when it is missing.
  std::string header(std::string_view name) const;
};

// An answer to a request.
struct Reply {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // added to the answer as given
};

// Listens on 127.0.0.1 and answers in threads of its own; every call is
// thread-safe. A request is recorded before it is answered, whatever the
// answer: a route's, a forwarded one or 404. It understands GET, HEAD, POST,
// PUT, PATCH, DELETE and OPTIONS; other methods get 400 and are not recorded.
class PageServer {
 public:
  // Listens on an ephemeral port, or on `port` when it is not 0. Throws
  // std::runtime_error when it cannot bind.
  explicit PageServer(int port = 0);
  // Stops listening and joins every thread. Blocks until the handlers running
  // have returned; open keep-alive connections are closed.
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // "http://127.0.0.1:PORT"
  std::string base() const;
  int port() const;

  // Answers requests for `path` (as sent, with any query) with `reply`,
  // replacing an earlier route of the same method and path. `method` is
  // "GET", "POST", … or "*" for any; a route of the exact method wins over
  // "*", and HEAD takes a GET route when it has none of its own.
  void serve(const std::string& method, const std::string& path, Reply reply);
  // As above, answering with what `handler` returns, or 500 when it throws.
  // It runs on one of the server's threads (16 of them), so it may block for a
  // while to stall the page; the destructor waits for it.
  void serve(const std::string& method, const std::string& path,
             std::function<Reply(const RecordedRequest&)> handler);

  // Passes requests that match no route to `base` ("http://127.0.0.1:PORT"),
  // with their method, path, query, body and headers, and answers with
  // the status, body and content type that come back (502 when none does).
  // Without it, such requests get 404. An empty `base` turns it off.
  void forwardTo(std::string base);

  // Every request received so far, in the order of arrival.
  std::vector<RecordedRequest> requests() const;
  // Those for `path`, and of `method` unless it is empty.
  std::vector<RecordedRequest> requestsTo(const std::string& path, const std::string& method = {}) const;
  // Forgets the requests recorded so far; the routes stay.
  void clear();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace marovia::testing
