#include "service.h"

#include <algorithm>
#include <iostream>
#include <thread>
#include <utility>

#include "connection.h"
#include "pages.h"
#include "text.h"

namespace marovia::newsdesk {
namespace {

using httplib::Request;
using httplib::Response;
using Kind = FaultMode::Kind;

constexpr std::string_view kSoapPath = "/webservice/UserLogin.asmx";
constexpr const char* kXmlType = "text/xml; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr const char* kHtmlType = "text/html; charset=utf-8";

constexpr std::string_view kRefusal = "用户名或密码错误";
constexpr std::size_t kWorkerThreads = 64;  // stalled replies hold a worker each
constexpr std::size_t kMaxRequestBytes = 8 * 1024 * 1024;
constexpr auto kStallLimit = std::chrono::seconds(60);
constexpr auto kEndlessPace = std::chrono::milliseconds(100);
constexpr std::size_t kStreamChunk = 64 * 1024;

const std::string kFiller(kStreamChunk, 'x');

// Bytes no XML parser accepts: a NUL, ill-formed UTF-8, a stray markup close.
constexpr char kGarbageBytes[] = "\0\xff\xfe garbage ]]> <<< &&& not XML\n";
constexpr std::string_view kGarbage(kGarbageBytes, sizeof kGarbageBytes - 1);

// A content provider that reports failure instead of letting an exception
// out into httplib's writer; failure ends the connection.
template <class Provider>
auto NoThrow(Provider provider) {
    return [provider = std::move(provider)](auto&&... arguments) noexcept {
        try {
            return provider(std::forward<decltype(arguments)>(arguments)...);
        } catch (...) {
            return false;
        }
    };
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string_view RawPath(const Request& request) {
    const std::string_view target = request.target;
    return target.substr(0, target.find('?'));
}

std::string_view RawQuery(const Request& request) {
    const std::string_view target = request.target;
    const auto mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

void BadRequest(Response& response, std::string_view why) {
    response.status = 400;
    response.set_content(std::string(why) + "\n", kTextType);
}

// Lets the handler's thread end the connection with no answer; httplib's
// write of the placeholder status then fails and it closes the socket.
void CloseWithoutAnswer(const Request& request, Response& response) {
    if (ShutDownConnection(request)) {
        response.status = 500;
        return;
    }
    std::cerr << "newsdesk: connection of " << request.remote_addr << ':' << request.remote_port
              << " not found; answering 503 instead\n";
    response.status = 503;
    response.set_content("connection not found\n", kTextType);
}

std::string StatusBody(int status) {
    return R"(<?xml version="1.0" encoding="utf-8"?><error status=")" + std::to_string(status) +
           R"(">the service answers this status for a test</error>)";
}

// A reply of exactly `size` bytes: the success frame around filler, or filler
// alone when the frame does not fit.
class HugeBody {
public:
    HugeBody(const SoapResultFrame& frame, std::uint64_t size) : m_size(size) {
        if (frame.Head().size() + frame.Tail().size() <= size) {
            m_head = frame.Head();
            m_tail = frame.Tail();
        }
    }

    // The bytes from `offset`, at most `length` of them and none past the end.
    std::string Slice(std::uint64_t offset, std::size_t length) const {
        if (offset >= m_size) return {};
        length = static_cast<std::size_t>(std::min<std::uint64_t>(length, m_size - offset));
        std::string out;
        out.reserve(length);
        const std::uint64_t tailStart = m_size - m_tail.size();
        while (out.size() < length) {
            const std::uint64_t at = offset + out.size();
            const std::size_t wanted = length - out.size();
            if (at < m_head.size()) {
                out.append(m_head, static_cast<std::size_t>(at), wanted);
            } else if (at < tailStart) {
                out.append(kFiller, 0, static_cast<std::size_t>(std::min<std::uint64_t>(
                                           {wanted, tailStart - at, kFiller.size()})));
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

} // namespace

NewsDesk::NewsDesk(ServiceConfig config)
    : m_config(std::move(config)),
      m_quotesPage(QuotesPage()),
      m_store(m_config.firstIndex),
      m_log(m_config.logFile) {
    m_server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    m_server.set_keep_alive_timeout(2);  // also bounds how long Stop() waits for idle connections
    m_server.set_payload_max_length(kMaxRequestBytes);
    // httplib's default adds SO_REUSEPORT, which lets a second service bind
    // the same port and take a share of the connections; binding must be
    // exclusive. SO_REUSEADDR alone still allows a quick restart.
    m_server.set_socket_options([](socket_t socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    Route();
}

NewsDesk::~NewsDesk() { Stop(); }

void NewsDesk::Route() {
    m_server.set_pre_routing_handler([this](const Request& request, Response&) { return LogUnlessSoap(request); });
    m_server.Post(R"(/webservice/UserLogin\.asmx)",
                  [this](const Request& request, Response& response) { HandleSoap(request, response); });
    m_server.Get(R"(/user/NewsList\.aspx)",
                 [this](const Request& request, Response& response) { HandleNewsList(request, response); });
    m_server.Get(R"(/getflash\.htm)", [this](const Request&, Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(m_quotesPage, kHtmlType);
    });
    m_server.Get("/loaded", [](const Request& request, Response& response) {
        if (!request.has_param("page")) return BadRequest(response, "page is missing");
        response.status = 204;
    });
    m_server.Post("/admin/publish",
                  [this](const Request& request, Response& response) { HandlePublish(request, response); });
    m_server.Post("/admin/fault",
                  [this](const Request& request, Response& response) { HandleFault(request, response); });
    m_server.set_error_handler([](const Request&, Response& response) {
        if (response.body.empty() && !response.content_provider_ && response.status == 404) {
            response.set_content("not found\n", kTextType);
        }
    });
}

std::optional<int> NewsDesk::Bind(const std::string& host, int port) {
    if (port == 0) {
        const int bound = m_server.bind_to_any_port(host);
        return bound > 0 ? std::optional(bound) : std::nullopt;
    }
    return m_server.bind_to_port(host, port) ? std::optional(port) : std::nullopt;
}

bool NewsDesk::Serve() { return m_server.listen_after_bind(); }

bool NewsDesk::WaitUntilServing(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_server.is_running()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void NewsDesk::Stop() {
    m_faults.Shutdown();
    m_server.stop();
}

// SOAP calls are logged by their handler, once their body has been read.
httplib::Server::HandlerResponse NewsDesk::LogUnlessSoap(const Request& request) {
    if (request.method != "POST" || request.path != kSoapPath) Log(request, nullptr);
    return httplib::Server::HandlerResponse::Unhandled;
}

void NewsDesk::Log(const Request& request, const SoapLogFields* soap) {
    const std::string userAgent = request.get_header_value("User-Agent");
    m_log.Write({
        .timeMs = NowMs(),
        .method = request.method,
        .path = RawPath(request),
        .query = RawQuery(request),
        .userAgent = userAgent,
        .soap = soap,
    });
}

void NewsDesk::HandleSoap(const Request& request, Response& response) {
    SoapLogFields log;
    log.soapAction = request.get_header_value("SOAPAction");
    log.body = request.body;
    SoapReply reply = Evaluate(request, log);
    const FaultMode mode = m_faults.Current();
    if (mode.kind != Kind::None) log.faultMode = mode.Text();
    Log(request, &log);
    Deliver(request, response, std::move(reply), log.operation, mode);
}

NewsDesk::SoapReply NewsDesk::Evaluate(const Request& request, SoapLogFields& log) const {
    try {
        SoapRequest call = ParseSoapRequest(request.body, m_config.serviceNamespace);
        log.operation = call.operation;
        log.arguments = call.arguments;
        const std::string expected = ExpectedSoapAction(m_config.serviceNamespace, call.operation);
        if (!request.has_header("SOAPAction") || log.soapAction != expected) {
            throw SoapClientError("SOAPAction " +
                                  (request.has_header("SOAPAction") ? "'" + SanitizeUtf8(log.soapAction) + "'"
                                                                    : std::string("missing")) +
                                  " does not match operation " + call.operation + ", expected " + expected);
        }
        return Answer(call);
    } catch (const SoapClientError& error) {
        log.error = error.what();
        return {500, SoapFaultDocument({.code = "SOAP-ENV:Client", .string = error.what(), .actor = {},
                                        .detailXml = {}})};
    }
}

NewsDesk::SoapReply NewsDesk::Answer(const SoapRequest& call) const {
    const std::string& ns = m_config.serviceNamespace;
    const SoapResultFrame frame(ns, call.operation);
    if (call.operation == "GetNewsCount") return {200, frame.With(std::to_string(m_store.Count()))};
    if (call.operation == "GetNewsList") {
        const std::int32_t top = ParseXsdInt(call.Argument("top")).value();
        return {200, frame.With(m_store.Record(top).value_or(""))};
    }
    if (call.operation == "UserLoginNow") {
        return {200, frame.With(LoginAnswer(call.Argument("username"), call.Argument("password")))};
    }
    return {200, SoapEmptyResult(ns, call.operation)};  // UserExitNow
}

std::string NewsDesk::LoginAnswer(const std::string& user, const std::string& password) const {
    if (user.empty() || password.empty()) return "0";
    const auto found = m_config.users.find(user);
    return found != m_config.users.end() && found->second == password ? "2" : std::string(kRefusal);
}

void NewsDesk::Deliver(const Request& request, Response& response, SoapReply reply, const std::string& operation,
                       const FaultMode& mode) const {
    switch (mode.kind) {
    case Kind::None:
        response.status = reply.status;
        response.set_content(std::move(reply.body), kXmlType);
        return;
    case Kind::Refuse:
        return CloseWithoutAnswer(request, response);
    case Kind::Stall:
        if (const auto next = m_faults.WaitWhileStalled(kStallLimit)) {
            return Deliver(request, response, std::move(reply), operation, *next);
        }
        return CloseWithoutAnswer(request, response);
    case Kind::Status:
        response.status = mode.status;
        if (mode.status != 204 && mode.status != 304) response.set_content(StatusBody(mode.status), kXmlType);
        return;
    case Kind::ContentType:
        response.status = reply.status;
        response.set_content(std::move(reply.body), mode.contentType);
        return;
    case Kind::Garbage:
        response.set_content(std::string(kGarbage), kXmlType);
        return;
    case Kind::Fault:
        response.status = 500;
        response.set_content(SoapFaultDocument({.code = "SOAP-ENV:Server",
                                                .string = "服务暂时不可用，请稍后再试",
                                                .actor = std::string(kSoapPath),
                                                .detailXml = "<mode>fault</mode>"}),
                             kXmlType);
        return;
    case Kind::Endless:
        return StreamEndless(response, operation);
    case Kind::Huge:
        return StreamHuge(response, operation, mode.bytes);
    case Kind::Cut: {
        response.status = reply.status;
        const std::size_t declared = reply.body.size();
        response.set_content_provider(
            declared, kXmlType,
            NoThrow([body = std::move(reply.body)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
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
void NewsDesk::StreamEndless(Response& response, const std::string& operation) const {
    const SoapResultFrame frame(m_config.serviceNamespace, operation.empty() ? "GetNewsList" : operation);
    response.set_chunked_content_provider(
        kXmlType, NoThrow([this, head = frame.Head()](std::size_t offset, httplib::DataSink& sink) {
            if (offset == 0) return sink.write(head.data(), head.size());
            constexpr std::size_t kPiece = 1024;
            return m_faults.Holds(Kind::Endless, kEndlessPace) && sink.write(kFiller.data(), kPiece);
        }));
}

void NewsDesk::StreamHuge(Response& response, const std::string& operation, std::uint64_t bytes) const {
    const SoapResultFrame frame(m_config.serviceNamespace, operation.empty() ? "GetNewsList" : operation);
    response.set_content_provider(
        static_cast<std::size_t>(bytes), kXmlType,
        NoThrow([body = HugeBody(frame, bytes)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::string slice = body.Slice(offset, std::min(length, kStreamChunk));
            return sink.write(slice.data(), slice.size());
        }));
}

void NewsDesk::HandleNewsList(const Request& request, Response& response) const {
    const Channel* channel = findChannel(request.get_param_value("nid"));
    if (!channel) return BadRequest(response, "nid is missing or names no channel");
    const std::vector<ListedMessage> listing = m_store.Listing(*channel);
    response.set_header("Cache-Control", "no-store");
    response.set_content(NewsListPage(*channel, listing, request.get_param_value("username")), kHtmlType);
}

void NewsDesk::HandlePublish(const Request& request, Response& response) {
    std::int64_t index = 0;
    if (request.has_param("record")) {
        std::string record = request.get_param_value("record");
        if (!IsXmlText(record)) return BadRequest(response, "record is not UTF-8 text that XML can carry");
        index = m_store.PublishRecord(std::move(record));
    } else {
        const Channel* channel = findChannel(request.get_param_value("nid"));
        if (!channel) return BadRequest(response, "nid is missing or names no channel");
        if (!request.has_param("text")) return BadRequest(response, "text is missing");
        const std::string text = request.get_param_value("text");
        const std::string flag = request.get_param_value("flag");
        if (!IsXmlText(text) || !IsXmlText(flag)) {
            return BadRequest(response, "text and flag must be UTF-8 text that XML can carry");
        }
        index = m_store.Publish(*channel, text, flag);
    }
    response.set_content(std::to_string(index), kTextType);
}

void NewsDesk::HandleFault(const Request& request, Response& response) {
    const auto mode = ParseFaultMode(request.get_param_value("mode"));
    if (!mode) return BadRequest(response, "unknown fault mode");
    m_faults.Set(*mode);
    response.set_content("ok", kTextType);
}

} // namespace marovia::newsdesk
