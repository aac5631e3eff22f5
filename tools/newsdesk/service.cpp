#include "service.h"

#include <algorithm>
#include <iostream>
#include <thread>
#include <utility>

#include "pages.h"
#include "text.h"

namespace marovia::newsdesk {
namespace {

using httplib::Request;
using httplib::Response;
using Kind = FaultMode::Kind;

// Compared with the decoded request.path in logUnlessSoap, and sent as the faultactor of the
// injected Server fault.
constexpr std::string_view kSoapPath = "/webservice/UserLogin.asmx";
constexpr const char* kXmlType = "text/xml; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr const char* kHtmlType = "text/html; charset=utf-8";

// What UserLoginNow returns for an unknown user or a wrong password; an empty name or password
// gets "0" instead.
constexpr std::string_view kRefusal = "用户名或密码错误";
constexpr std::size_t kWorkerThreads = 64;     // stalled replies and open connections hold a worker each
constexpr time_t kIdleConnectionSeconds = 30;  // well over the client's 2 s between polls
constexpr std::size_t kRequestsPerConnection = 1000;
constexpr std::size_t kMaxRequestBytes = 8 * 1024 * 1024;
// The longest a Stall-mode reply waits for the mode to change before its connection is dropped.
constexpr auto kStallLimit = std::chrono::seconds(60);
constexpr auto kEndlessPace = std::chrono::milliseconds(100);
constexpr std::size_t kStreamChunk = 64 * 1024;

// One shared 64 KiB run of 'x' that the Huge and Endless modes copy from, so no reply builds its
// own filler.
const std::string kFiller(kStreamChunk, 'x');

// Bytes no XML parser accepts: a NUL, ill-formed UTF-8, a stray markup close.
constexpr char kGarbageBytes[] = "\0\xff\xfe garbage ]]> <<< &&& not XML\n";
// The length is given as sizeof minus the terminator because the array starts with a NUL, and a
// view built from the pointer alone would be empty.
constexpr std::string_view kGarbage(kGarbageBytes, sizeof kGarbageBytes - 1);

// A content provider that reports failure instead of letting an exception
// out into httplib's writer; failure ends the connection.
template <class Provider>
auto noThrow(Provider provider) {
  // Forwards whatever httplib passes, so the same wrapper fits the sized provider (offset, length,
  // sink) and the chunked one (offset, sink).
  return [provider = std::move(provider)](auto&&... arguments) noexcept {
    try {
      return provider(std::forward<decltype(arguments)>(arguments)...);
    } catch (...) {
      // False tells httplib the provider failed, and httplib then abandons the connection.
      return false;
    }
  };
}

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Works on the raw target rather than request.path, so the log shows the path as sent:
// "/a%20b?x=1" gives "/a%20b", and with no '?' find returns npos and the whole target is kept.
std::string_view rawPath(const Request& request) {
  const std::string_view target = request.target;
  return target.substr(0, target.find('?'));
}

std::string_view rawQuery(const Request& request) {
  const std::string_view target = request.target;
  const auto mark = target.find('?');
  // With no '?' the query is empty rather than the whole target; "/p?x=1" gives "x=1".
  return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

void badRequest(Response& response, std::string_view why) {
  response.status = 400;
  response.set_content(std::string(why) + "\n", kTextType);
}

// Lets the handler's thread end the connection with no answer; httplib's
// write of the placeholder status then fails and it closes the socket.
void closeWithoutAnswer(const ConnectionRegistry& connections, const Request& request, Response& response) {
  // shutDown looks up this request's socket among those the pre-routing hook registered; the 500
  // set here never reaches the peer.
  if (connections.shutDown(request)) {
    response.status = 500;
    return;
  }
  std::cerr << "newsdesk: connection of " << request.remote_addr << ':' << request.remote_port
            << " not found; answering 503 instead\n";
  // If the connection cannot be found, the client still gets a definite answer, and the log on
  // stderr says why.
  response.status = 503;
  response.set_content("connection not found\n", kTextType);
}

std::string statusBody(int status) {
  return R"(<?xml version="1.0" encoding="utf-8"?><error status=")" + std::to_string(status) +
         R"(">the service answers this status for a test</error>)";
}

// A reply of exactly `size` bytes: the success frame around filler, or filler
// alone when the frame does not fit.
class HugeBody {
 public:
  // The frame is kept only when it fits. Example: a 300-byte head and a 200-byte tail with size
  // 400 do not fit, so the reply is 400 bytes of filler and m_head and m_tail stay empty.
  HugeBody(const SoapResultFrame& frame, std::uint64_t size) : m_size(size) {
    if (frame.head().size() + frame.tail().size() <= size) {
      m_head = frame.head();
      m_tail = frame.tail();
    }
  }

  // The bytes from `offset`, at most `length` of them and none past the end.
  std::string slice(std::uint64_t offset, std::size_t length) const {
    // An offset at or past the end gives an empty slice.
    if (offset >= m_size) return {};
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, m_size - offset));
    std::string out;
    out.reserve(length);
    // Example: size 100, head 10, tail 5, so tailStart is 95. slice(8, 10) takes 2 bytes of head
    // (append stops at the head's end) and then 8 bytes of filler.
    const std::uint64_t tailStart = m_size - m_tail.size();
    while (out.size() < length) {
      const std::uint64_t at = offset + out.size();
      const std::size_t wanted = length - out.size();
      if (at < m_head.size()) {
        out.append(m_head, static_cast<std::size_t>(at), wanted);
      } else if (at < tailStart) {
        // Filler is copied at most one kFiller at a time and never past tailStart, so a long
        // stretch of filler takes several rounds of the loop.
        out.append(
            kFiller, 0,
            static_cast<std::size_t>(std::min<std::uint64_t>({wanted, tailStart - at, kFiller.size()})));
      } else {
        out.append(m_tail, static_cast<std::size_t>(at - tailStart), wanted);
      }
    }
    return out;
  }

 private:
  std::uint64_t m_size;
  std::string m_head;
  std::string m_tail;
};

}  // namespace

// m_config is declared first and so initialized first, which lets m_store and m_log read from it;
// the quotes page is built once and served as it is.
NewsDesk::NewsDesk(ServiceConfig config)
    : m_config(std::move(config)),
      m_quotesPage(quotesPage()),
      m_store(m_config.firstIndex),
      m_log(m_config.logFile) {
  // Each request runs on one of kWorkerThreads pool threads; a stalled or endless reply holds its
  // thread for as long as it lasts.
  m_server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  m_server.set_keep_alive_timeout(kIdleConnectionSeconds);
  m_server.set_keep_alive_max_count(kRequestsPerConnection);
  m_server.set_payload_max_length(kMaxRequestBytes);
  // A reply goes out as two writes, head and body. With Nagle's algorithm the body
  // would wait for the peer's acknowledgement of the head, which a client on a kept
  // connection delays by up to 40 ms.
  m_server.set_tcp_nodelay(true);
  // httplib's default adds SO_REUSEPORT, which lets a second service bind
  // the same port and take a share of the connections; binding must be
  // exclusive. SO_REUSEADDR alone still allows a quick restart.
  m_server.set_socket_options([](socket_t socket) {
    // This replaces httplib's default socket setup entirely, so SO_REUSEADDR is the only option
    // set.
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  route();
}

NewsDesk::~NewsDesk() { stop(); }

void NewsDesk::route() {
  // Runs before routing for every request: registers it with m_connections, logs it unless it is
  // the SOAP post, and returns Unhandled so that routing continues.
  m_server.set_pre_routing_handler([this](const Request& request, Response&) {
    m_connections.requestStarted(request);
    return logUnlessSoap(request);
  });
  // httplib calls the logger once a request's response is done, so this pairs with requestStarted
  // above.
  m_server.set_logger(
      [this](const Request& request, const Response&) { m_connections.requestFinished(request); });
  m_server.Post(R"(/webservice/UserLogin\.asmx)",
                [this](const Request& request, Response& response) { handleSoap(request, response); });
  m_server.Get(R"(/user/NewsList\.aspx)",
               [this](const Request& request, Response& response) { handleNewsList(request, response); });
  m_server.Get(R"(/getflash\.htm)", [this](const Request&, Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(m_quotesPage, kHtmlType);
  });
  m_server.Get("/loaded", [](const Request& request, Response& response) {
    // Any value of page, an empty one included, is accepted; only a missing page gets the 400.
    if (!request.has_param("page")) return badRequest(response, "page is missing");
    response.status = 204;
  });
  m_server.Post("/admin/publish",
                [this](const Request& request, Response& response) { handlePublish(request, response); });
  m_server.Post("/admin/fault",
                [this](const Request& request, Response& response) { handleFault(request, response); });
  m_server.set_error_handler([](const Request&, Response& response) {
    // Fills in only a bare 404; other errors, and 404s that already carry a body or a provider,
    // keep what was set.
    if (response.body.empty() && !response.content_provider_ && response.status == 404) {
      response.set_content("not found\n", kTextType);
    }
  });
}

std::optional<int> NewsDesk::bind(const std::string& host, int port) {
  // Port 0 asks the system for a free port; a result of zero or less means the bind failed.
  if (port == 0) {
    port = m_server.bind_to_any_port(host);
    if (port <= 0) return std::nullopt;
  } else if (!m_server.bind_to_port(host, port)) {
    return std::nullopt;
  }
  // Stored only after a successful bind, so stop() skips closeIdle when nothing was ever bound.
  m_port = port;
  return port;
}

bool NewsDesk::serve() { return m_server.listen_after_bind(); }

bool NewsDesk::waitUntilServing(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Polls every millisecond; meant for another thread while serve() blocks.
  while (!m_server.is_running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void NewsDesk::stop() {
  // Shut down first, so that stalled and endless replies end instead of holding their workers.
  m_faults.shutdown();
  m_server.stop();
  // httplib's workers would otherwise wait on idle keep-alive connections
  // until these time out.
  if (m_port > 0) m_connections.closeIdle(m_port);
}

// SOAP calls are logged by their handler, once their body has been read.
httplib::Server::HandlerResponse NewsDesk::logUnlessSoap(const Request& request) {
  // Every other route, and a non-POST request to the SOAP path, is logged here before its handler
  // runs.
  if (request.method != "POST" || request.path != kSoapPath) logRequest(request, nullptr);
  return httplib::Server::HandlerResponse::Unhandled;
}

void NewsDesk::logRequest(const Request& request, const SoapLogFields* soap) {
  // Copied into a local because LogEntry holds only views, which must stay valid until write
  // returns.
  const std::string userAgent = request.get_header_value("User-Agent");
  m_log.write({
      .timeMs = nowMs(),
      .method = request.method,
      .path = rawPath(request),
      .query = rawQuery(request),
      .userAgent = userAgent,
      .soap = soap,
  });
}

void NewsDesk::handleSoap(const Request& request, Response& response) {
  // log.body is a view of request.body, which lives for the whole handler.
  SoapLogFields log;
  log.soapAction = request.get_header_value("SOAPAction");
  log.body = request.body;
  // evaluate fills in the operation, arguments and error as it goes, so a request that fails
  // parsing still logs what was read.
  SoapReply reply = evaluate(request, log);
  // Read after evaluation, so the reply is worked out normally and then reshaped; a mode set
  // during evaluation applies.
  const FaultMode mode = m_faults.current();
  if (mode.kind != Kind::None) log.faultMode = mode.text();
  // Logged before delivery, so a reply that stalls, is cut or never ends still gets its line.
  logRequest(request, &log);
  deliver(request, response, std::move(reply), log.operation, mode);
}

NewsDesk::SoapReply NewsDesk::evaluate(const Request& request, SoapLogFields& log) const {
  try {
    SoapRequest call = parseSoapRequest(request.body, m_config.serviceNamespace);
    log.operation = call.operation;
    log.arguments = call.arguments;
    const std::string expected = expectedSoapAction(m_config.serviceNamespace, call.operation);
    // The fault text tells a missing header apart from a wrong one; the value must match exactly,
    // double quotes included, as expectedSoapAction builds it.
    if (!request.has_header("SOAPAction") || log.soapAction != expected) {
      throw SoapClientError("SOAPAction " +
                            (request.has_header("SOAPAction") ? "'" + sanitizeUtf8(log.soapAction) + "'"
                                                              : std::string("missing")) +
                            " does not match operation " + call.operation + ", expected " + expected);
    }
    return answer(call);
  } catch (const SoapClientError& error) {
    // Only SoapClientError becomes a Client fault; any other exception leaves evaluate.
    log.error = error.what();
    return {500, soapFaultDocument(
                     {.code = "SOAP-ENV:Client", .string = error.what(), .actor = {}, .detailXml = {}})};
  }
}

NewsDesk::SoapReply NewsDesk::answer(const SoapRequest& call) const {
  const std::string& ns = m_config.serviceNamespace;
  const SoapResultFrame frame(ns, call.operation);
  if (call.operation == "GetNewsCount") return {200, frame.with(std::to_string(m_store.count()))};
  if (call.operation == "GetNewsList") {
    // value() cannot fail here, because parseSoapRequest already rejected a top that is not a
    // 32-bit integer.
    const std::int32_t top = parseXsdInt(call.argument("top")).value();
    // If the store has no record for top, the result string is empty.
    return {200, frame.with(m_store.record(top).value_or(""))};
  }
  if (call.operation == "UserLoginNow") {
    return {200, frame.with(loginAnswer(call.argument("username"), call.argument("password")))};
  }
  // The operation was checked against the four-entry table in soap.cpp, so only UserExitNow
  // reaches this line.
  return {200, soapEmptyResult(ns, call.operation)};  // UserExitNow
}

std::string NewsDesk::loginAnswer(const std::string& user, const std::string& password) const {
  if (user.empty() || password.empty()) return "0";
  const auto found = m_config.users.find(user);
  // A wrong password and an unknown user get the same refusal text.
  return found != m_config.users.end() && found->second == password ? "2" : std::string(kRefusal);
}

void NewsDesk::deliver(const Request& request, Response& response, SoapReply reply,
                       const std::string& operation, const FaultMode& mode) const {
  // Only None and ContentType send the computed reply whole, and Cut sends half of it; every other
  // mode replaces it or takes over the connection.
  switch (mode.kind) {
    case Kind::None:
      response.status = reply.status;
      response.set_content(std::move(reply.body), kXmlType);
      return;
    case Kind::Refuse:
      return closeWithoutAnswer(m_connections, request, response);
    case Kind::Stall:
      // waitWhileStalled gives the mode that follows the stall within kStallLimit, and delivery
      // starts over with it; a Stall followed by None sends the normal reply late.
      if (const auto next = m_faults.waitWhileStalled(kStallLimit)) {
        return deliver(request, response, std::move(reply), operation, *next);
      }
      return closeWithoutAnswer(m_connections, request, response);
    case Kind::Status:
      response.status = mode.status;
      // HTTP gives 204 and 304 responses no body, so none is set.
      if (mode.status != 204 && mode.status != 304) response.set_content(statusBody(mode.status), kXmlType);
      return;
    case Kind::ContentType:
      response.status = reply.status;
      response.set_content(std::move(reply.body), mode.contentType);
      return;
    case Kind::Garbage:
      // The status is not set here; the bytes go out labelled as XML.
      response.set_content(std::string(kGarbage), kXmlType);
      return;
    case Kind::Fault:
      response.status = 500;
      response.set_content(soapFaultDocument({.code = "SOAP-ENV:Server",
                                              .string = "服务暂时不可用，请稍后再试",
                                              .actor = std::string(kSoapPath),
                                              .detailXml = "<mode>fault</mode>"}),
                           kXmlType);
      return;
    case Kind::Endless:
      // Both streamed modes ignore the computed reply and use only the operation name.
      return streamEndless(response, operation);
    case Kind::Huge:
      return streamHuge(response, operation, mode.bytes);
    case Kind::Cut: {
      response.status = reply.status;
      // The full length is declared but only half is sent. For a 1001-byte body half is 500: the
      // first call, at offset 0, writes 500 bytes, and the next call, at offset 500, returns
      // false, so the connection drops 501 bytes short.
      const std::size_t declared = reply.body.size();
      response.set_content_provider(
          declared, kXmlType,
          noThrow([body = std::move(reply.body)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            const std::size_t half = body.size() / 2;
            return offset < half && sink.write(body.data() + offset, half - offset);
          }));
      return;
    }
  }
}

// The success frame's head, then filler at a slow pace until the mode is no
// longer Endless or the service stops; then the connection is dropped with
// the chunked body unfinished.
void NewsDesk::streamEndless(Response& response, const std::string& operation) const {
  // An unreadable request has no operation name, so the frame falls back to GetNewsList.
  const SoapResultFrame frame(m_config.serviceNamespace, operation.empty() ? "GetNewsList" : operation);
  response.set_chunked_content_provider(
      kXmlType, noThrow([this, head = frame.head()](std::size_t offset, httplib::DataSink& sink) {
        // The first call sends the frame's head; the tail is never sent.
        if (offset == 0) return sink.write(head.data(), head.size());
        constexpr std::size_t kPiece = 1024;
        // Each later call sends 1 KiB of filler only while m_faults.holds reports true for Endless
        // with kEndlessPace; once it reports false the provider fails and the chunked body ends
        // unfinished.
        return m_faults.holds(Kind::Endless, kEndlessPace) && sink.write(kFiller.data(), kPiece);
      }));
}

void NewsDesk::streamHuge(Response& response, const std::string& operation, std::uint64_t bytes) const {
  const SoapResultFrame frame(m_config.serviceNamespace, operation.empty() ? "GetNewsList" : operation);
  // bytes becomes the declared Content-Length; each call serves at most 64 KiB from
  // HugeBody::slice at httplib's offset.
  response.set_content_provider(static_cast<std::size_t>(bytes), kXmlType,
                                noThrow([body = HugeBody(frame, bytes)](
                                            std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                  const std::string slice =
                                      body.slice(offset, std::min(length, kStreamChunk));
                                  return sink.write(slice.data(), slice.size());
                                }));
}

void NewsDesk::handleNewsList(const Request& request, Response& response) const {
  const Channel* channel = findChannel(request.get_param_value("nid"));
  // A missing nid and an nid that names no channel both end in this 400.
  if (!channel) return badRequest(response, "nid is missing or names no channel");
  const std::vector<ListedMessage> listing = m_store.listing(*channel);
  response.set_header("Cache-Control", "no-store");
  // username is optional; httplib gives an empty string when it is absent, and the page then shows
  // no reader.
  response.set_content(newsListPage(*channel, listing, request.get_param_value("username")), kHtmlType);
}

void NewsDesk::handlePublish(const Request& request, Response& response) {
  std::int64_t index = 0;
  // A record parameter takes precedence, and nid, text and flag are then ignored.
  if (request.has_param("record")) {
    std::string record = request.get_param_value("record");
    if (!isXmlText(record)) return badRequest(response, "record is not UTF-8 text that XML can carry");
    index = m_store.publishRecord(std::move(record));
  } else {
    const Channel* channel = findChannel(request.get_param_value("nid"));
    if (!channel) return badRequest(response, "nid is missing or names no channel");
    if (!request.has_param("text")) return badRequest(response, "text is missing");
    const std::string text = request.get_param_value("text");
    // flag is optional; when it is absent httplib returns an empty string, which is published as
    // the flag.
    const std::string flag = request.get_param_value("flag");
    if (!isXmlText(text) || !isXmlText(flag)) {
      return badRequest(response, "text and flag must be UTF-8 text that XML can carry");
    }
    index = m_store.publish(*channel, text, flag);
  }
  response.set_content(std::to_string(index), kTextType);
}

void NewsDesk::handleFault(const Request& request, Response& response) {
  const auto mode = parseFaultMode(request.get_param_value("mode"));
  // An unknown or missing mode leaves the current fault mode as it is.
  if (!mode) return badRequest(response, "unknown fault mode");
  m_faults.set(*mode);
  response.set_content("ok", kTextType);
}

}  // namespace marovia::newsdesk
