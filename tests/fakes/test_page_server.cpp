/*
 * Drives PageServer over real loopback HTTP with libcurl, then checks both the answers and what
 * requests() recorded. The two fetch overloads are the only way the tests send anything: one
 * reuses a caller's curl handle so a kept connection can be observed, the other uses a fresh
 * handle per request. Each test owns its own PageServer on an ephemeral port. The forwarding test
 * also starts a newsdesk child process as the upstream, and checks that process's request log to
 * confirm which requests never reached it.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/newsdesk_process.h"
#include "tests/fakes/page_server.h"

namespace marovia::testing {
namespace {

using namespace std::chrono_literals;

// Runs once during static initialisation, before any test creates an easy handle; the result is
// only held so that the call happens.
[[maybe_unused]] const CURLcode kCurlReady = curl_global_init(CURL_GLOBAL_DEFAULT);

// Lets unique_ptr clean up the easy handle and the header list on every return path, including a
// failed ASSERT.
struct CurlDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Serves as both the body and the header callback. Returning the full byte count tells libcurl
// that everything was consumed; any smaller number would abort the transfer.
std::size_t append(char* data, std::size_t size, std::size_t count, void* out) noexcept {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// status stays 0 when no response arrived. newConnections counts connections opened for the last
// transfer, so 0 means a kept connection was reused.
struct Answer {
  CURLcode result = CURLE_OK;
  long status = 0;
  std::string contentType;
  std::string headers;  // the raw head, status line included
  std::string body;
  long newConnections = 0;
};

// Sends a request to `base` on `curl`, whose kept connection a later one may
// reuse. `target` is the path and query; `headers` are "Name: value" lines.
Answer fetch(CURL* curl, const std::string& base, const std::string& method, const std::string& target,
             const std::string& body = {}, const std::vector<std::string>& headers = {}) {
  // Clears the previous request's options but keeps the handle's connection cache, which is what
  // lets a later call reuse a kept connection.
  curl_easy_reset(curl);
  Answer answer;
  const std::string url = base + target;
  HeaderList list;
  // curl_slist_append returns the new head, so ownership is released and then taken back on each
  // append.
  for (const std::string& header : headers) list.reset(curl_slist_append(list.release(), header.c_str()));
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  // HEAD uses NOBODY so curl does not wait for a body that never comes. GET is the default after
  // reset; every other method is sent by name.
  if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  // An empty POST still sets POSTFIELDS, so curl sends Content-Length: 0. The explicit size sends
  // exactly body.size() bytes rather than reading up to a NUL.
  if (!body.empty() || method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
  answer.result = curl_easy_perform(curl);
  // After a failed transfer these info calls leave status 0, which the tests compare against.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &answer.newConnections);
  const char* type = nullptr;
  // libcurl reports a null type when the answer has no Content-Type header, so the null is checked
  // before copying.
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) answer.contentType = type;
  return answer;
}

// As above, on a connection of its own; fails the test when no answer comes.
Answer fetch(const std::string& base, const std::string& method, const std::string& target,
             const std::string& body = {}, const std::vector<std::string>& headers = {}) {
  // A fresh handle has no connection to reuse, so each call opens its own.
  CurlHandle curl(curl_easy_init());
  Answer answer = fetch(curl.get(), base, method, target, body, headers);
  EXPECT_EQ(answer.result, CURLE_OK) << method << ' ' << target << ": " << curl_easy_strerror(answer.result);
  return answer;
}

Reply text(std::string body) { return {200, "text/plain", std::move(body), {}}; }

TEST(PageServer, RecordsEveryRequestWithItsParts) {
  PageServer server;
  server.serve("GET", "/page.html", Reply{200, "text/html; charset=utf-8", "<p>page</p>", {}});
  server.serve("POST", "/form", text("posted"));
  server.serve("*", "/any", text("any"));
  const std::string multipart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n--XyZ--\r\n";
  // At 10004 bytes this form exceeds httplib's 8 KiB limit for url-encoded bodies. It only arrives
  // whole because prepare() hides the Content-Type.
  const std::string bigForm = "big=" + std::string(10000, 'x');  // httplib refuses forms over 8 KiB

  struct Case {
    std::string method, target, body, contentType;
    long status;
    std::string answer, path, query;
  };
  // /upload has no route and no forward, so it gets 404 but is still recorded with its raw
  // multipart body. "/any?" records an empty query, because everything after the '?' is empty.
  const Case cases[] = {
      {"GET", "/page.html?a=1&b=%C3%A9+x", "", "", 200, "<p>page</p>", "/page.html", "a=1&b=%C3%A9+x"},
      {"HEAD", "/page.html", "", "", 200, "", "/page.html", ""},
      {"GET", "/missing/%E6%96%B0?q", "", "", 404, "not found\n", "/missing/%E6%96%B0", "q"},
      {"POST", "/form?via=post", "a=1&b=%26", "application/x-www-form-urlencoded", 200, "posted", "/form",
       "via=post"},
      {"POST", "/form", bigForm, "application/x-www-form-urlencoded", 200, "posted", "/form", ""},
      {"POST", "/upload", multipart, "multipart/form-data; boundary=XyZ", 404, "not found\n", "/upload", ""},
      {"PUT", "/any", "put body", "text/plain", 200, "any", "/any", ""},
      {"PATCH", "/any", "{}", "application/json", 200, "any", "/any", ""},
      {"DELETE", "/any", "gone", "text/plain", 200, "any", "/any", ""},
      {"OPTIONS", "/any?", "", "", 200, "any", "/any", ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.method + ' ' + c.target);
    // The probe header picks out each case's own record, whatever order requests() returns.
    const std::string probe = "case " + std::to_string(i);
    std::vector<std::string> headers = {"X-Probe: " + probe};
    if (!c.contentType.empty()) headers.push_back("Content-Type: " + c.contentType);
    const Answer answer = fetch(server.base(), c.method, c.target, c.body, headers);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.answer);

    std::vector<RecordedRequest> recorded;
    for (RecordedRequest& request : server.requests()) {
      // Looking up "X-PROBE" in upper case checks that header() ignores case.
      if (request.header("X-PROBE") == probe) recorded.push_back(std::move(request));
    }
    EXPECT_EQ(recorded.size(), 1u);
    if (recorded.size() != 1) continue;
    const RecordedRequest& request = recorded.front();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.query, c.query);
    EXPECT_EQ(request.body, c.body);
    // Cases with no Content-Type compare "" against the missing header. The others show that the
    // hidden-type prefix was removed again.
    EXPECT_EQ(request.header("content-type"), c.contentType);
    EXPECT_EQ(request.headers.count("x-probe"), 1u);
    EXPECT_EQ(request.headers.count("remote_addr"), 0u);  // httplib's own additions stay out
  }
  // Each of the 10 cases is recorded exactly once, including the 404s. /any has 4 records: PUT,
  // PATCH, DELETE and OPTIONS.
  EXPECT_EQ(server.requests().size(), std::size(cases));
  EXPECT_EQ(server.requestsTo("/any").size(), 4u);
  EXPECT_EQ(server.requestsTo("/form", "POST").size(), 2u);
  EXPECT_EQ(server.requestsTo("/page.html", "GET").size(), 1u);
  server.clear();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(fetch(server.base(), "GET", "/page.html").status, 200);  // routes outlive clear()
}

TEST(PageServer, ExactMethodWinsOverAnyAndHeadTakesGet) {
  PageServer server;
  server.serve("GET", "/r", text("get"));
  server.serve("*", "/r", text("any route"));
  server.serve("POST", "/r", text("first post"));
  // Replaces the "first post" route, since routes are keyed by method and path.
  server.serve("POST", "/r", Reply{201, "text/plain", "second post", {{"X-Route", "post"}}});

  struct Case {
    std::string method, target;
    long status;
    std::string answer, headerFragment;
  };
  // "/r?x=1" reaches the "/r" route because the query is split off before lookup. HEAD falls back
  // to GET and gets GET's Content-Length of 3 with no body. PUT has no exact route, so it falls to
  // "*". "/r/" matches nothing.
  const Case cases[] = {
      {"GET", "/r?x=1", 200, "get", "Content-Length: 3\r\n"},
      {"HEAD", "/r", 200, "", "Content-Length: 3\r\n"},
      {"POST", "/r", 201, "second post", "X-Route: post\r\n"},
      {"PUT", "/r", 200, "any route", "Content-Type: text/plain\r\n"},
      {"GET", "/r/", 404, "not found\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + ' ' + c.target);
    const Answer answer = fetch(server.base(), c.method, c.target);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.answer);
    EXPECT_NE(answer.headers.find(c.headerFragment), std::string::npos) << answer.headers;
  }
}

TEST(PageServer, HandlerAnswersFromTheRecordedRequest) {
  PageServer server;
  // The handler runs after the request was recorded, so it counts itself: "seen 1".
  server.serve("POST", "/echo", [&server](const RecordedRequest& request) {
    return Reply{202,
                 "application/json",
                 request.query + ' ' + request.body + ' ' + request.header("x-probe") + " seen " +
                     std::to_string(server.requestsTo("/echo").size()),
                 {{"X-Echo", request.method}}};
  });
  const Answer answer = fetch(server.base(), "POST", "/echo?n=1", "hi", {"X-Probe: p"});
  EXPECT_EQ(answer.status, 202);
  EXPECT_EQ(answer.contentType, "application/json");
  EXPECT_EQ(answer.body, "n=1 hi p seen 1");
  EXPECT_NE(answer.headers.find("X-Echo: POST\r\n"), std::string::npos) << answer.headers;
}

TEST(PageServer, StalledHandlerHoldsOnlyItsOwnRequest) {
  PageServer server;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> stalledAnswered = false;
  // Holds a worker for up to 20 s, until release; the shared_future copy keeps the lambda copyable
  // for std::function.
  server.serve("GET", "/stall", [released](const RecordedRequest&) {
    released.wait_for(20s);
    return text("late");
  });
  server.serve("GET", "/quick", text("quick"));

  Answer stalled;
  std::thread client([&] {
    stalled = fetch(server.base(), "GET", "/stall");
    stalledAnswered = true;
  });
  // Polls for at most 500 × 10 ms = 5 s while the stalled request reaches its handler.
  for (int i = 0; i < 500 && server.requestsTo("/stall").empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server.requestsTo("/stall").size(), 1u);  // recorded while its handler still runs
  // The quick answer comes from another of the 16 workers while the stalled one is still blocked.
  EXPECT_EQ(fetch(server.base(), "GET", "/quick").body, "quick");
  EXPECT_FALSE(stalledAnswered);
  release.set_value();
  client.join();
  EXPECT_EQ(stalled.body, "late");
}

TEST(PageServer, ForwardsUnroutedRequestsAndRecordsThem) {
  NewsdeskProcess newsdesk;
  PageServer server;
  server.forwardTo(newsdesk.Base());
  server.serve("GET", "/local", text("local"));

  struct Case {
    std::string method, target, body;
    long status;
    std::string contentType, answerFragment;
  };
  // Forwarded answers carry the upstream's status and content type; /nowhere gets its 404 from
  // newsdesk, not from PageServer. /local stays local, which the log check below confirms.
  const Case cases[] = {
      {"GET", "/getflash.htm", "", 200, "text/html; charset=utf-8", "行情在线"},
      {"GET", "/loaded?page=quotes", "", 204, "", ""},  // the query goes along
      {"GET", "/loaded", "", 400, "text/plain; charset=utf-8", "page is missing"},
      {"POST", "/admin/publish", "record=forwarded", 200, "text/plain; charset=utf-8", ""},  // form type too
      {"GET", "/nowhere", "", 404, "text/plain; charset=utf-8", "not found"},
      {"GET", "/local", "", 200, "text/plain", "local"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + ' ' + c.target);
    const Answer answer = fetch(server.base(), c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.contentType, c.contentType);
    EXPECT_NE(answer.body.find(c.answerFragment), std::string::npos) << answer.body;
  }
  EXPECT_EQ(server.requests().size(), std::size(cases));
  EXPECT_EQ(server.requestsTo("/admin/publish", "POST").at(0).body, "record=forwarded");
  EXPECT_TRUE(newsdesk.LogLinesWith({"/local"}).empty());

  // Once newsdesk is stopped, forwarding fails and PageServer answers 502, yet it still records
  // the request, giving two /getflash.htm records.
  newsdesk.Stop();
  const Answer unreachable = fetch(server.base(), "GET", "/getflash.htm");
  EXPECT_EQ(unreachable.status, 502);
  EXPECT_EQ(server.requestsTo("/getflash.htm").size(), 2u);
}

TEST(PageServer, DestructorClosesKeptConnections) {
  auto server = std::make_unique<PageServer>();
  const std::string base = server->base();
  server->serve("GET", "/page.html", text("page"));
  CurlHandle curl(curl_easy_init());
  // The first fetch opens a connection and the second reuses it, so the server holds an idle kept
  // connection.
  ASSERT_EQ(fetch(curl.get(), base, "GET", "/page.html").newConnections, 1);
  ASSERT_EQ(fetch(curl.get(), base, "GET", "/page.html").newConnections, 0);  // kept alive

  const auto start = std::chrono::steady_clock::now();
  // Without endReading the worker would keep waiting on that connection for its keep-alive time (5
  // s), far beyond the 1 s allowed.
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  // The same handle now tries the dead kept connection or a new one, and both fail.
  EXPECT_NE(fetch(curl.get(), base, "GET", "/page.html").result, CURLE_OK);
}

TEST(PageServer, ListensOnAGivenPortUnlessTaken) {
  int port = 0;
  {
    PageServer first;
    port = first.port();
    // No SO_REUSEPORT is set, so binding a port that is still listening throws.
    EXPECT_THROW(PageServer{port}, std::runtime_error);
  }
  // Once the first server is destroyed the port is free, and SO_REUSEADDR lets it be bound again
  // straight away.
  PageServer again(port);
  EXPECT_EQ(again.base(), "http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(fetch(again.base(), "GET", "/").status, 404);
}

}  // namespace
}  // namespace marovia::testing
