// newsdesk, the stand-in service, run as a child process on an ephemeral
// loopback port and driven the way the client and the test scripts drive it.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/newsdesk_process.h"

namespace marovia::newsdesk {
namespace {

using namespace std::chrono_literals;
using marovia::testing::NewsdeskChild;
using marovia::testing::NewsdeskProcess;
using nlohmann::ordered_json;

// Service namespace used for operation elements, SOAPAction values and the response element unless
// a test starts the service with --namespace.
constexpr std::string_view kNamespace = "http://tempuri.org/";
// SOAP 1.1 envelope namespace; readSoap accepts an Envelope root only when it carries this
// namespace.
constexpr std::string_view kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
// Namespace of the xsi:type attribute that readSoap reads from the "return" element.
constexpr std::string_view kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";
// The only path that answers SOAP calls; a GET on it is a 404 (see AnswersEachRouteWithItsStatus).
constexpr std::string_view kSoapPath = "/webservice/UserLogin.asmx";
// One of the five channels the service serves pages for; any other nid is refused with 400.
constexpr std::string_view kFirstChannel = "741616810819";
constexpr std::string_view kSecondChannel = "797191167624";

// ---------------------------------------------------------------------------
// Requests as the client writes them, replies as the client reads them

struct Parameter {
  // Unqualified element name, written as is into the operation element; the service refuses a
  // parameter carrying the operation's prefix.
  std::string name;
  std::string valueXml;  // already escaped
  // Goes into the xsi:type attribute; GetNewsList's top must be declared "xsd:int", and
  // "xsd:string" there earns a client fault.
  std::string type = "xsd:string";
};

// Escapes only &, < and > because values go into element content, where quotes need no escaping;
// e.g. "a&b<c>" becomes "a&amp;b&lt;c&gt;".
std::string escapeXml(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Builds a SOAP 1.1 request with the SOAP-ENV, xsd, xsi and SOAP-ENC prefixes and an NS1-prefixed
// operation element in `ns`. Parameters are written in the given order, which the service checks.
std::string requestBody(std::string_view operation, const std::vector<Parameter>& parameters,
                        std::string_view ns = kNamespace) {
  std::string body =
      "<?xml version=\"1.0\"?>\n"
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
      "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
  body += "<NS1:" + std::string(operation) + " xmlns:NS1=\"" + std::string(ns) + "\"";
  // No parameters gives a self-closing operation element, as in <NS1:GetNewsCount
  // xmlns:NS1="..."/>.
  if (parameters.empty()) {
    body += "/>";
  } else {
    body += ">";
    for (const Parameter& p : parameters) {
      body += "<" + p.name + " xsi:type=\"" + p.type + "\">" + p.valueXml + "</" + p.name + ">";
    }
    body += "</NS1:" + std::string(operation) + ">";
  }
  return body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string action(std::string_view operation, std::string_view ns = kNamespace) {
  return "\"" + std::string(ns) + std::string(operation) + "\"";
}

struct Reply {
  int status = 0;  // 0: no complete HTTP reply
  std::string contentType;
  std::string body;
};

// What a SOAP reply holds, read with libxml2.
struct SoapView {
  bool wellFormed = false;
  bool isEnvelope = false;
  std::string responseName;  // the Body's first element
  std::string responseNs;
  int responseChildren = 0;  // its element children
  std::string returnText;    // of its child "return"
  std::string returnType;    // that child's xsi:type
  std::string faultCode;
  std::string faultString;
};

// Frees the document through libxml2 when the unique_ptr in readSoap goes out of scope, on every
// return path.
struct DocDeleter {
  void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
// Frees strings that libxml2 allocates, such as the results of xmlNodeGetContent and xmlGetNsProp.
struct XmlCharDeleter {
  void operator()(xmlChar* text) const noexcept { xmlFree(text); }
};

// A null libxml2 string becomes "", so a missing attribute or name compares like an empty one.
std::string stringOf(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// xmlNodeGetContent joins the text of every descendant, so markup inside the element would be
// flattened into its text.
std::string contentOf(const xmlNode* node) {
  const std::unique_ptr<xmlChar, XmlCharDeleter> content(xmlNodeGetContent(node));
  return stringOf(content.get());
}

// Only element nodes are kept; whitespace, text and comment nodes between elements are skipped. A
// null parent yields an empty vector.
std::vector<const xmlNode*> elements(const xmlNode* parent) {
  std::vector<const xmlNode*> elements;
  for (const xmlNode* child = parent ? parent->children : nullptr; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) elements.push_back(child);
  }
  return elements;
}

// Parses `body` with network access off and libxml2's error output silenced, then fills the view
// step by step. It stops at the first missing piece, so the fields filled show how far the reply
// got.
SoapView readSoap(const std::string& body) {
  SoapView view;
  const std::unique_ptr<xmlDoc, DocDeleter> doc(
      xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  // A body that does not parse leaves every field at its default, with wellFormed false.
  if (!doc) return view;
  view.wellFormed = true;
  const xmlNode* envelope = xmlDocGetRootElement(doc.get());
  // The root must be named Envelope and bound to the SOAP 1.1 namespace; a SOAP 1.2 or unqualified
  // Envelope leaves this false.
  view.isEnvelope =
      stringOf(envelope->name) == "Envelope" && envelope->ns && stringOf(envelope->ns->href) == kEnvelopeNs;
  const auto parts = elements(envelope);
  // Body is found by its local name alone, whatever its prefix.
  const auto body_ =
      std::ranges::find_if(parts, [](const xmlNode* n) { return stringOf(n->name) == "Body"; });
  // With no Body, or a Body with no element child, the response fields stay empty.
  if (body_ == parts.end() || elements(*body_).empty()) return view;
  // The Body's first element is the response: an OperationResponse on success, or Fault on a
  // fault.
  const xmlNode* response = elements(*body_).front();
  view.responseName = stringOf(response->name);
  view.responseNs = response->ns ? stringOf(response->ns->href) : "";
  const auto children = elements(response);
  view.responseChildren = static_cast<int>(children.size());
  // Children are matched by local name, so one loop serves both shapes: "return" for results,
  // faultcode and faultstring for faults.
  for (const xmlNode* child : children) {
    const std::string name = stringOf(child->name);
    if (name == "return") {
      view.returnText = contentOf(child);
      const std::unique_ptr<xmlChar, XmlCharDeleter> type(
          xmlGetNsProp(child, BAD_CAST "type", BAD_CAST kXsiNs.data()));
      view.returnType = stringOf(type.get());
    }
    if (name == "faultcode") view.faultCode = contentOf(child);
    if (name == "faultstring") view.faultString = contentOf(child);
  }
  return view;
}

// The result text of a success reply of `operation`, checked for the form
// the client reads: 200, UTF-8 XML, the response element in the service
// namespace with one string-typed child "return".
std::optional<std::string> resultOf(const Reply& reply, std::string_view operation,
                                    std::string_view ns = kNamespace) {
  // Each EXPECT records its own failure without stopping, so a single bad reply reports every way
  // it differs from what the client reads.
  const SoapView view = readSoap(reply.body);
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.contentType, "text/xml; charset=utf-8");
  EXPECT_TRUE(reply.body.starts_with(R"(<?xml version="1.0" encoding="utf-8"?>)")) << reply.body;
  EXPECT_TRUE(view.wellFormed && view.isEnvelope) << reply.body;
  EXPECT_EQ(view.responseName, std::string(operation) + "Response");
  EXPECT_EQ(view.responseNs, ns);
  // Checks the literal NS1 prefix in the raw text as well, since the parsed view only carries the
  // namespace, not the prefix.
  EXPECT_NE(reply.body.find("<NS1:" + std::string(operation) + "Response "), std::string::npos) << reply.body;
  EXPECT_EQ(view.responseChildren, 1);
  EXPECT_EQ(view.returnType, "xsd:string");
  // Gives up only when no single result can be read. Other mismatches are already recorded as
  // failures, and the text is still returned for the caller's check.
  if (reply.status != 200 || view.responseChildren != 1) return std::nullopt;
  return view.returnText;
}

// Checks that `reply` is a SOAP fault with status 500; returns its view.
SoapView expectFault(const Reply& reply) {
  // Fault replies share the content type of successful replies and differ only in status and body.
  const SoapView view = readSoap(reply.body);
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.contentType, "text/xml; charset=utf-8");
  EXPECT_TRUE(view.isEnvelope) << reply.body;
  EXPECT_EQ(view.responseName, "Fault") << reply.body;
  // The fault string must be non-empty; tests compare only the fault code.
  EXPECT_FALSE(view.faultString.empty()) << reply.body;
  return view;
}

// parse is called with exceptions off, so bad input gives a discarded value instead of throwing.
// That counts as one failure and becomes an empty object, so later lookups find nothing.
ordered_json parseLogLine(const std::string& line) {
  ordered_json object = ordered_json::parse(line, nullptr, false);
  EXPECT_TRUE(object.is_object()) << line;
  return object.is_object() ? object : ordered_json::object();
}

// A missing key gives "", so an absent field reads like an empty one.
std::string str(const ordered_json& object, const char* key) { return object.value(key, ""); }

// ordered_json keeps keys in the order the log line wrote them, which lets tests compare key
// order.
std::vector<std::string> keysOf(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// The whole of `text` as a decimal number, or nothing.
std::optional<std::int64_t> decimal(std::string_view text) {
  // from_chars takes no leading blanks or '+', and stops at the first non-digit. "101" gives 101,
  // while "1.5" and "12 " give nothing because `end` stops short.
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One libcurl handle, which carries request after request over its
// connection as long as the service keeps that open.
class KeepAliveClient {
 public:
  // The two numbers libcurl reports for the last transfer.
  struct Outcome {
    long status = 0;          // 0: no answer
    long newConnections = 0;  // 0: the open connection carried it
  };

  // The handle is created once and reused, so libcurl can keep its connection open across calls.
  explicit KeepAliveClient(int port) : m_base("http://127.0.0.1:" + std::to_string(port)) {}

  Outcome get(const std::string& target) {
    // Switches the reused handle back to GET after a postForm call set it to POST.
    curl_easy_setopt(m_curl.get(), CURLOPT_HTTPGET, 1L);
    return perform(target);
  }

  Outcome postForm(const std::string& target, const std::string& form) {
    // COPYPOSTFIELDS copies the form text and makes the next transfer a POST, so `form` need not
    // outlive the call.
    curl_easy_setopt(m_curl.get(), CURLOPT_COPYPOSTFIELDS, form.c_str());
    return perform(target);
  }

 private:
  struct CurlDeleter {
    void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
  };

  // Accepts and drops every byte of the body. Returning less than size * count would make libcurl
  // abort the transfer.
  static std::size_t discard(char*, std::size_t size, std::size_t count, void*) noexcept {
    return size * count;
  }

  // Each call resets URL, write callback and a 5 s timeout on the shared handle. It returns zeros
  // when the transfer fails, so a failure reads as status 0.
  Outcome perform(const std::string& target) {
    CURL* curl = m_curl.get();
    const std::string url = m_base + target;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
    Outcome outcome;
    if (curl_easy_perform(curl) != CURLE_OK) return outcome;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.status);
    // CURLINFO_NUM_CONNECTS counts the connections this transfer had to open: 1 for the first
    // request, 0 while the open one is reused.
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &outcome.newConnections);
    return outcome;
  }

  std::string m_base;
  std::unique_ptr<CURL, CurlDeleter> m_curl{curl_easy_init()};
};

// A TCP connection to the service that never carries a request.
class SilentConnection {
 public:
  // Connects at once to the loopback address and never writes. The service sees an open, idle
  // connection until the object is destroyed.
  explicit SilentConnection(int port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // False when either the socket or the connect call failed. The test asserts it before relying
    // on the connection.
    m_connected =
        m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  // Closing the socket is the only thing that ends this connection from the test's side.
  ~SilentConnection() {
    if (m_fd >= 0) ::close(m_fd);
  }
  SilentConnection(const SilentConnection&) = delete;
  SilentConnection& operator=(const SilentConnection&) = delete;

  bool connected() const { return m_connected; }

 private:
  int m_fd;
  bool m_connected = false;
};

// Wall-clock milliseconds since the epoch, the scale of the log's "t" field, so a window of two
// readings brackets each logged request.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// ---------------------------------------------------------------------------
// The fixture: one newsdesk per test, stopped with SIGTERM and expected to
// exit with 0.

class NewsdeskTest : public ::testing::Test {
 protected:
  // Every TEST_F starts with a service running on the fixture's two users and default options.
  void SetUp() override { start({}); }

  // Stopping here also checks the exit code, so a service that crashes or hangs on SIGTERM fails
  // the test that ran it.
  void TearDown() override { stopService(); }

  void stopService() {
    // start may have failed before m_service was set, and there is then nothing to stop.
    if (!m_service) return;
    m_service->Stop();
    EXPECT_EQ(m_service->exitCode(), 0) << "newsdesk must end with 0 on SIGTERM";
  }

  // (Re)starts newsdesk, with a new log, with the fixture's users plus `extra`.
  void start(const std::vector<std::string>& extra) {
    // The previous service is stopped first, so a test that restarts with other options never has
    // two running.
    stopService();
    // The second user's name is non-ASCII and its password holds &, < and >, so a login with it
    // passes only if escaping and decoding are both right.
    std::vector<std::string> arguments{"--users", "alice:secret,张三:a&b<c>"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    m_service = std::make_unique<NewsdeskProcess>(arguments);
    m_port = m_service->Port();
    // ASSERT returns only from start, but the test then runs against port 0 and its calls fail
    // visibly.
    ASSERT_GT(m_port, 0);
    // The exact first line is the contract that scripts read to learn the port.
    EXPECT_EQ(m_service->firstLine(), "newsdesk listening on 127.0.0.1:" + std::to_string(m_port));
  }

  // A new client per call; the read timeout is the only setting changed, raised by callers that
  // expect a long wait.
  httplib::Client httpClient(std::chrono::seconds readTimeout = 5s) const {
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(readTimeout);
    return client;
  }

  Reply post(std::string_view path, const std::string& body, std::optional<std::string> soapAction,
             const std::string& contentType = "text/xml", std::chrono::seconds readTimeout = 5s) const {
    httplib::Headers headers;
    // A nullopt action sends no SOAPAction header at all, which differs from sending an empty one.
    if (soapAction) headers.emplace("SOAPAction", *soapAction);
    // A fixed user agent that the log test expects to see echoed in the "user_agent" field.
    headers.emplace("User-Agent", "Marovia SOAP 1.2");
    auto client = httpClient(readTimeout);
    const auto result = client.Post(std::string(path), headers, body, contentType);
    // No result from httplib, such as a refused connection, a dropped reply or a read timeout,
    // becomes the default Reply with status 0.
    if (!result) return {};
    return {result->status, result->get_header_value("Content-Type"), result->body};
  }

  // Posts to the SOAP path with the matching SOAPAction and the default text/xml content type.
  Reply call(std::string_view operation, const std::vector<Parameter>& parameters = {}) const {
    return post(kSoapPath, requestBody(operation, parameters), action(operation));
  }

  std::optional<std::string> newsCount() const { return resultOf(call("GetNewsCount"), "GetNewsCount"); }

  std::optional<std::string> newsList(int top) const {
    // top is sent declared as xsd:int, the only declared type the service accepts for it.
    return resultOf(call("GetNewsList", {{"top", std::to_string(top), "xsd:int"}}), "GetNewsList");
  }

  std::optional<std::string> login(std::string_view user, std::string_view password) const {
    return resultOf(
        call("UserLoginNow",
             {{"username", escapeXml(user)}, {"password", escapeXml(password)}, {"ip", "ABC123"}}),
        "UserLoginNow");
  }

  // Posts a form; returns status and body.
  std::pair<int, std::string> form(std::string_view path, const httplib::Params& fields) const {
    auto client = httpClient();
    const auto result = client.Post(std::string(path), fields);
    // A missing reply is {0, ""}, so callers see status 0 rather than an error.
    if (!result) return {0, ""};
    return {result->status, result->body};
  }

  std::string publish(const httplib::Params& fields) const {
    // Returns the body even when the status is not 200; callers compare it with the expected
    // index.
    const auto [status, body] = form("/admin/publish", fields);
    EXPECT_EQ(status, 200) << body;
    return body;
  }

  void setFault(const std::string& mode) const {
    const auto [status, body] = form("/admin/fault", {{"mode", mode}});
    ASSERT_EQ(status, 200) << mode;
    ASSERT_EQ(body, "ok");
  }

  httplib::Result get(const std::string& target) const {
    auto client = httpClient();
    return client.Get(target);
  }

  // Parses every line the service logged so far; a line that is not a JSON object becomes an empty
  // object and a failure.
  std::vector<ordered_json> logLines() const {
    std::vector<ordered_json> lines;
    for (const std::string& line : m_service->LogLines()) lines.push_back(parseLogLine(line));
    return lines;
  }

  std::unique_ptr<NewsdeskProcess> m_service;
  int m_port = 0;
};

// ---------------------------------------------------------------------------
// The four operations

TEST_F(NewsdeskTest, CountAndListFollowPublishing) {
  // A fresh service starts with a count of 100, and no message is stored below that index.
  EXPECT_EQ(newsCount(), "100");
  // Before any publish, every top gives an empty result: 100 (the next index), 99 (below the
  // first), 0 and a negative value.
  for (const int top : {100, 99, 0, -5}) {
    SCOPED_TRACE(top);
    EXPECT_EQ(newsList(top), "");
  }

  // publish returns the index of the new message, which is the count before it, here 100. The
  // count then becomes 101.
  EXPECT_EQ(publish({{"nid", std::string(kFirstChannel)}, {"text", "Market opens"}, {"flag", "VIP"}}), "100");
  // A record is index, channel, text and flag joined by commas.
  EXPECT_EQ(newsList(100), "100,741616810819,Market opens,VIP");
  EXPECT_EQ(newsCount(), "101");
  EXPECT_EQ(newsList(101), "");

  // Commas, quotes and blanks at the ends are quoted as the client's
  // splitter expects; markup travels escaped and arrives intact.
  EXPECT_EQ(publish({{"nid", std::string(kSecondChannel)}, {"text", "涨停, \"龙头\" <A&B>"}}), "101");
  // Text holding a comma is wrapped in double quotes, with inner quotes doubled: the text "涨停,
  // "龙头" <A&B>" comes back wrapped, with each inner quote written twice. The flag field stays
  // empty.
  EXPECT_EQ(newsList(101), "101,797191167624,\"涨停, \"\"龙头\"\" <A&B>\",");
  EXPECT_EQ(publish({{"nid", std::string(kSecondChannel)}, {"text", " padded"}, {"flag", ""}}), "102");
  // A leading blank also triggers quoting, even with no comma; an empty flag field still leaves
  // the trailing comma.
  EXPECT_EQ(newsList(102), "102,797191167624,\" padded\",");

  // A raw record is served byte for byte, carriage return included.
  EXPECT_EQ(publish({{"record", " x,741616810819,Market opens \r\n"}}), "103");
  // A record published raw keeps its leading blank, trailing CR LF and own field layout.
  EXPECT_EQ(newsList(103), " x,741616810819,Market opens \r\n");
  // A raw record takes the next index, 103, just as a structured publish does.
  EXPECT_EQ(newsCount(), "104");
}

TEST_F(NewsdeskTest, FirstIndexComesFromCount) {
  // Starts the count at 2147483647, the largest 32-bit signed value, which --count still accepts.
  start({"--count", "2147483647"});
  EXPECT_EQ(newsCount(), "2147483647");
  EXPECT_EQ(publish({{"nid", std::string(kFirstChannel)}, {"text", "a"}}), "2147483647");
  // The index after 2147483647 is 2147483648, so indexes grow past 32 bits even though top and
  // --count stop at that limit.
  EXPECT_EQ(publish({{"nid", std::string(kFirstChannel)}, {"text", "b"}}), "2147483648");
  EXPECT_EQ(newsList(2147483647), "2147483647,741616810819,a,");
  // -2147483647 - 1 is written this way to get the smallest 32-bit int; such a top gives an empty
  // result, not a fault.
  EXPECT_EQ(newsList(-2147483647 - 1), "");
}

TEST_F(NewsdeskTest, LoginAnswersZeroTwoOrARefusalText) {
  struct Case {
    std::string user, password, answer;  // an empty answer: a refusal text
  };
  // Empty user or password answers "0"; an exact match answers "2". Wrong password, unknown user,
  // different case or a trailing blank each get some other non-empty text.
  const std::vector<Case> cases{
      {"alice", "secret", "2"}, {"张三", "a&b<c>", "2"}, {"", "secret", "0"},
      {"alice", "", "0"},       {"", "", "0"},           {"alice", "wrong", ""},
      {"bob", "secret", ""},    {"ALICE", "secret", ""}, {"alice", "secret ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + ":" + c.password);
    const auto answer = login(c.user, c.password);
    ASSERT_TRUE(answer);
    if (!c.answer.empty()) {
      EXPECT_EQ(*answer, c.answer);
    } else {
      // A refusal text must differ from both numeric answers and from an empty result.
      EXPECT_NE(*answer, "0");
      EXPECT_NE(*answer, "2");
      EXPECT_FALSE(answer->empty());
    }
  }
}

TEST_F(NewsdeskTest, LogoutAnswersAnEmptyResponseElement) {
  // Values go in unescaped, which is safe only because both are plain; an empty value gives empty
  // elements.
  for (const std::string value : {"alice", ""}) {
    SCOPED_TRACE(value);
    const Reply reply = call("UserExitNow", {{"username", value}, {"ip", value}});
    const SoapView view = readSoap(reply.body);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "text/xml; charset=utf-8");
    EXPECT_TRUE(view.isEnvelope);
    EXPECT_EQ(view.responseName, "UserExitNowResponse");
    EXPECT_EQ(view.responseNs, kNamespace);
    // A successful logout answers a response element with no children, unlike the other three
    // operations.
    EXPECT_EQ(view.responseChildren, 0);
  }
}

TEST_F(NewsdeskTest, AnotherNamespaceMovesOperationsAndActions) {
  const std::string ns = "urn:marovia:news/";
  start({"--namespace", ns});
  // Both the operation element and the SOAPAction must use the new namespace for the call to
  // succeed.
  const Reply good = post(kSoapPath, requestBody("GetNewsCount", {}, ns), action("GetNewsCount", ns));
  EXPECT_EQ(resultOf(good, "GetNewsCount", ns), "100");

  // call uses the default namespace in body and action, so it is refused once the service runs
  // with another one.
  const SoapView oldNamespace = expectFault(call("GetNewsCount"));
  EXPECT_EQ(oldNamespace.faultCode, "SOAP-ENV:Client");
  // The body is right but the action names the old namespace, and that alone earns a client fault.
  const SoapView oldAction =
      expectFault(post(kSoapPath, requestBody("GetNewsCount", {}, ns), action("GetNewsCount")));
  EXPECT_EQ(oldAction.faultCode, "SOAP-ENV:Client");
}

// ---------------------------------------------------------------------------
// Requests the service refuses

TEST_F(NewsdeskTest, SoapActionMustNameTheCalledOperation) {
  const std::vector<std::optional<std::string>> actions{
      std::nullopt,
      "",
      "\"\"",
      "http://tempuri.org/GetNewsCount",
      "\"http://tempuri.org/GetNewsList\"",
      "\"http://tempuri.org/getnewscount\"",
      "\"http://tempuri.org/GetNewsCount \"",
      "\"http://tempuri.org//GetNewsCount\"",
      "\"urn:other/GetNewsCount\"",
  };
  for (const auto& action : actions) {
    SCOPED_TRACE(action.value_or("(no header)"));
    const SoapView fault = expectFault(post(kSoapPath, requestBody("GetNewsCount", {}), action));
    EXPECT_EQ(fault.faultCode, "SOAP-ENV:Client");
  }
  // Refused calls leave the service working and change nothing it counts.
  EXPECT_EQ(newsCount(), "100");
}

TEST_F(NewsdeskTest, MalformedRequestsEarnClientFaults) {
  // A SOAP 1.1 envelope start without the encodingStyle attribute that requestBody writes, so
  // bodies built here differ only where each case says.
  const std::string envelopeOpen =
      R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" )"
      R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema">)";
  const auto wrap = [&](const std::string& inBody) {
    return envelopeOpen + "<SOAP-ENV:Body>" + inBody + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  };
  // A GetNewsList request around the given parameter markup, so each case below varies only the
  // parameters.
  const auto list = [&](const std::string& parameters) {
    return wrap(R"(<NS1:GetNewsList xmlns:NS1="http://tempuri.org/">)" + parameters + "</NS1:GetNewsList>");
  };
  // An external entity pointing back at the service: were it ever loaded,
  // the log would show the request.
  const std::string entity =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE e [<!ENTITY x SYSTEM \"http://127.0.0.1:" + std::to_string(m_port) +
      "/loaded?page=entity\">]>" + list(R"(<top xsi:type="xsd:int">&x;</top>)");
  // Each case supplies the raw body and the operation whose SOAPAction accompanies it, so only the
  // body is at fault.
  struct Case {
    const char* what;
    std::string body;
    std::string operation;  // for the SOAPAction header
  };
  // Every case must earn a SOAP-ENV:Client fault, including a DTD with only an internal entity:
  // any DTD is refused.
  const std::vector<Case> cases{
      {"empty body", "", "GetNewsList"},
      {"not XML", "hello", "GetNewsList"},
      {"cut short", requestBody("GetNewsCount", {}).substr(0, 120), "GetNewsCount"},
      {"no namespace on Envelope", "<Envelope><Body/></Envelope>", "GetNewsCount"},
      {"SOAP 1.2 envelope",
       R"(<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope"><e:Body>)"
       R"(<NS1:GetNewsCount xmlns:NS1="http://tempuri.org/"/></e:Body></e:Envelope>)",
       "GetNewsCount"},
      {"no Body", envelopeOpen + "</SOAP-ENV:Envelope>", "GetNewsCount"},
      {"empty Body", wrap(""), "GetNewsCount"},
      {"unknown operation", wrap(R"(<NS1:GetNewsAll xmlns:NS1="http://tempuri.org/"/>)"), "GetNewsAll"},
      {"operation in no namespace", wrap("<GetNewsCount/>"), "GetNewsCount"},
      {"missing parameter", list(""), "GetNewsList"},
      {"extra parameter", list(R"(<top xsi:type="xsd:int">1</top><more>2</more>)"), "GetNewsList"},
      {"parameters out of order",
       wrap(R"(<NS1:UserExitNow xmlns:NS1="http://tempuri.org/"><ip>1</ip><username>a</username>)"
            "</NS1:UserExitNow>"),
       "UserExitNow"},
      {"qualified parameter",
       wrap(R"(<NS1:GetNewsList xmlns:NS1="http://tempuri.org/"><NS1:top>1</NS1:top></NS1:GetNewsList>)"),
       "GetNewsList"},
      {"parameter holding markup", list("<top><b>1</b></top>"), "GetNewsList"},
      {"top not a number", list(R"(<top xsi:type="xsd:int">abc</top>)"), "GetNewsList"},
      {"top empty", list(R"(<top xsi:type="xsd:int"></top>)"), "GetNewsList"},
      {"top a fraction", list(R"(<top xsi:type="xsd:int">1.5</top>)"), "GetNewsList"},
      {"top beyond 32 bits", list(R"(<top xsi:type="xsd:int">2147483648</top>)"), "GetNewsList"},
      {"top declared a string", list(R"(<top xsi:type="xsd:string">1</top>)"), "GetNewsList"},
      {"external entity", entity, "GetNewsList"},
      {"harmless DTD", "<!DOCTYPE e [<!ENTITY x \"1\">]>" + list(R"(<top xsi:type="xsd:int">1</top>)"),
       "GetNewsList"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SoapView fault = expectFault(post(kSoapPath, c.body, action(c.operation)));
    EXPECT_EQ(fault.faultCode, "SOAP-ENV:Client");
  }

  // After all the bad requests, a good call must still answer the starting count.
  EXPECT_EQ(newsCount(), "100") << "the service still answers";
  const auto lines = logLines();
  // Had the external entity been fetched, the service would have logged a request to /loaded.
  EXPECT_EQ(std::ranges::count_if(lines, [](const ordered_json& l) { return str(l, "path") == "/loaded"; }),
            0);
  // Every refused request logs an "error" field and the one good call logs none, so the count
  // equals the number of cases.
  EXPECT_EQ(std::ranges::count_if(lines, [](const ordered_json& l) { return l.contains("error"); }),
            static_cast<std::ptrdiff_t>(cases.size()));
}

// ---------------------------------------------------------------------------
// The request log

TEST_F(NewsdeskTest, LogHasOneJsonObjectPerRequest) {
  // Taken before the first request, so every logged "t" must be at least this value.
  const std::int64_t before = nowMs();
  // A user name with JSON's special characters and Chinese; a user agent
  // that is not UTF-8.
  const std::string user = "张\"三\\\t<x>";
  ASSERT_TRUE(login(user, "pw"));
  {
    auto client = httpClient();
    ASSERT_TRUE(client.Get("/user/NewsList.aspx?nid=741616810819&username=a%26b%20c",
                           {{"User-Agent", "Agent\xff/1"}}));
    ASSERT_TRUE(client.Get("/nowhere"));
  }
  const std::int64_t after = nowMs();

  const auto lines = logLines();
  // Three requests were made, and the log must hold exactly one line for each, in order.
  ASSERT_EQ(lines.size(), 3u);
  for (const ordered_json& line : lines) {
    EXPECT_GE(line.value("t", std::int64_t{0}), before);
    EXPECT_LE(line.value("t", std::int64_t{0}), after);
  }

  // Scripts match fragments such as "path":"…","query":"…" in the raw lines.
  EXPECT_EQ(keysOf(lines[0]), (std::vector<std::string>{"t", "method", "path", "query", "user_agent",
                                                        "soapaction", "op", "args", "body"}));
  EXPECT_EQ(keysOf(lines[1]), (std::vector<std::string>{"t", "method", "path", "query", "user_agent"}));

  const ordered_json& soap = lines[0];
  EXPECT_EQ(str(soap, "method"), "POST");
  EXPECT_EQ(str(soap, "path"), kSoapPath);
  EXPECT_EQ(str(soap, "query"), "");
  EXPECT_EQ(str(soap, "user_agent"), "Marovia SOAP 1.2");
  EXPECT_EQ(str(soap, "soapaction"), action("UserLoginNow"));
  EXPECT_EQ(str(soap, "op"), "UserLoginNow");
  const ordered_json args = soap.value("args", ordered_json::object());
  // args keeps the parameter order of the operation, not alphabetical order.
  EXPECT_EQ(keysOf(args), (std::vector<std::string>{"username", "password", "ip"}))
      << "in the operation's order";
  EXPECT_EQ(str(args, "username"), user);
  EXPECT_EQ(str(args, "password"), "pw");
  EXPECT_EQ(str(args, "ip"), "ABC123");
  // A successful call carries no "error" key.
  EXPECT_FALSE(soap.contains("error"));

  const ordered_json& page = lines[1];
  EXPECT_EQ(str(page, "method"), "GET");
  EXPECT_EQ(str(page, "path"), "/user/NewsList.aspx");
  // The query is logged as received, still percent-encoded.
  EXPECT_EQ(str(page, "query"), "nid=741616810819&username=a%26b%20c");
  // EF BF BD is the UTF-8 form of U+FFFD; it takes the place of the 0xFF byte.
  EXPECT_EQ(str(page, "user_agent"), "Agent\xEF\xBF\xBD/1");
  EXPECT_FALSE(page.contains("soapaction"));
  EXPECT_FALSE(page.contains("op"));

  EXPECT_EQ(str(lines[2], "path"), "/nowhere");
}

TEST_F(NewsdeskTest, LoggedBodyIsJsonTextOfItsFirst64KiB) {
  using namespace std::string_literals;
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const std::string a64k(65535, 'a');
  struct Case {
    const char* what;
    std::string body;
    std::string logged;  // the JSON string the log holds
  };
  // Ill-formed bytes each become their own U+FFFD, so a surrogate encoding of three bytes gives
  // three. In the last case, 65535 'a's plus the 3-byte "中" cross the 65536-byte limit after its
  // first byte, so the log shows the 'a's, one U+FFFD and nothing of "more".
  const std::vector<Case> cases{
      {"control characters", "\x00\x01\x08\t\n\x0c\r\x1f\x7f \"\\/"s,
       R"("\u0000\u0001\u0008\t\n\u000c\r\u001f\u007f \"\\/")"},
      {"UTF-8", "中文 😀", "\"中文 😀\""},
      {"ill-formed bytes, each alone", "\xC0\x80|\xED\xA0\x80|\xF5|\xE4\xB8|\x80|\xC3",
       "\"" + r + r + "|" + r + r + r + "|" + r + "|" + r + r + "|" + r + "|" + r + "\""},
      {"cut inside a character", a64k + "中" + "more", "\"" + a64k + r + "\""},
  };
  for (const Case& c : cases) {
    // None of these bodies is a valid request, so each is refused with 500, and its body is logged
    // with an "error" field.
    ASSERT_EQ(post(kSoapPath, c.body, action("GetNewsCount")).status, 500) << c.what;
  }
  const std::vector<std::string> lines = m_service->LogLines();
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    // The body must appear as the exact JSON string, followed directly by the "error" key.
    EXPECT_NE(lines[i].find(",\"body\":" + cases[i].logged + ",\"error\":"), std::string::npos)
        << lines[i].substr(0, 400);
  }
}

// ---------------------------------------------------------------------------
// Pages and statuses

TEST_F(NewsdeskTest, AnswersEachRouteWithItsStatus) {
  struct Case {
    std::string method, target;
    httplib::Params form;
    int status;
  };
  // Page routes need a known channel in nid, and a trailing character or a missing nid gives 400.
  // /loaded needs page, and a GET on the SOAP path or an unknown path gives 404. Admin forms with
  // missing, unknown or bad fields give 400.
  std::vector<Case> cases{
      {"GET", "/user/NewsList.aspx?nid=", {}, 400},
      {"GET", "/user/NewsList.aspx", {}, 400},
      {"GET", "/user/NewsList.aspx?nid=123", {}, 400},
      {"GET", "/user/NewsList.aspx?nid=741616810819x", {}, 400},
      {"GET", "/user/NewsListXaspx?nid=741616810819", {}, 404},
      {"GET", "/getflash.htm", {}, 200},
      {"GET", "/getflash.htm?x=1", {}, 200},
      {"GET", "/loaded?page=%2Fgetflash.htm", {}, 204},
      {"GET", "/loaded", {}, 400},
      {"GET", "/", {}, 404},
      {"GET", "/webservice/UserLogin.asmx", {}, 404},
      {"POST", "/admin/publish", {{"text", "t"}}, 400},
      {"POST", "/admin/publish", {{"nid", "123"}, {"text", "t"}}, 400},
      {"POST", "/admin/publish", {{"nid", "741616810819"}}, 400},
      {"POST", "/admin/publish", {{"nid", "741616810819"}, {"text", "bell \x07"}}, 400},
      {"POST", "/admin/publish", {{"record", "bad \xff"}}, 400},
      {"POST", "/admin/fault", {}, 400},
      {"POST", "/admin/fault", {{"mode", "bogus"}}, 400},
      {"POST", "/admin/fault", {{"mode", "status:99"}}, 400},
      {"POST", "/admin/fault", {{"mode", "status:abc"}}, 400},
      {"POST", "/admin/fault", {{"mode", "huge:0"}}, 400},
      {"POST", "/admin/fault", {{"mode", "huge:"}}, 400},
      {"POST", "/admin/fault", {{"mode", "none"}}, 200},
      {"POST", "/admin/other", {}, 404},
  };
  // Each of the five known channels must serve its page with 200.
  for (const char* channel :
       {"741616810819", "797191167624", "403742972733", "473483123559", "699085865074"}) {
    cases.push_back({"GET", std::string("/user/NewsList.aspx?nid=") + channel, {}, 200});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto client = httpClient();
    const auto result = c.method == "GET" ? client.Get(c.target) : client.Post(c.target, c.form);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
  }
  // None of the refused publishes took an index.
  EXPECT_EQ(newsCount(), "100") << "no bad publish counted";
}

TEST_F(NewsdeskTest, NewsListShowsTheChannelNewestFirstAndTheEscapedUser) {
  publish({{"nid", std::string(kFirstChannel)}, {"text", "first <i>news</i>"}});
  publish({{"nid", std::string(kSecondChannel)}, {"text", "other channel"}});
  publish({{"nid", std::string(kFirstChannel)}, {"text", "second news"}, {"flag", "VIP"}});

  // The username is percent-encoded "<b>" followed by Chinese. The page must decode it and then
  // HTML-escape it.
  const auto page = get("/user/NewsList.aspx?nid=741616810819&username=%3Cb%3E%E5%BC%A0%E4%B8%89&ip=ABC");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  const std::string& html = page->body;
  EXPECT_NE(html.find(R"(<meta charset="utf-8">)"), std::string::npos);
  EXPECT_NE(html.find("机构动向"), std::string::npos);
  EXPECT_NE(html.find("用户: &lt;b&gt;张三"), std::string::npos);
  // The raw tag must not appear; only the escaped form does.
  EXPECT_EQ(html.find("<b>张三"), std::string::npos);
  const auto second = html.find("second news");
  const auto first = html.find("first &lt;i&gt;news&lt;/i&gt;");
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  // Messages of the channel appear newest first, so the later publish comes before the earlier
  // one.
  EXPECT_LT(second, first);
  // Messages of other channels are left out of this channel's page.
  EXPECT_EQ(html.find("other channel"), std::string::npos);
  // The page reports itself loaded through /loaded, which logs the request.
  EXPECT_NE(html.find("/loaded?page="), std::string::npos);

  // Anonymous pages name no user; every channel has sample messages.
  const auto anonymous = get("/user/NewsList.aspx?nid=699085865074");
  ASSERT_TRUE(anonymous);
  // Without a username the page shows no user line at all.
  EXPECT_EQ(anonymous->body.find("用户:"), std::string::npos);
  EXPECT_NE(anonymous->body.find("<li>"), std::string::npos);
}

TEST_F(NewsdeskTest, QuotesPageIsATableAScriptMoves) {
  const auto page = get("/getflash.htm");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<table"), std::string::npos);
  // The script moves the table once a second through setInterval.
  EXPECT_NE(page->body.find("setInterval(step, 1000)"), std::string::npos);
  EXPECT_NE(page->body.find("/loaded?page="), std::string::npos);
}

// ---------------------------------------------------------------------------
// Publishing

TEST_F(NewsdeskTest, ConcurrentPublishersGetDistinctIndexes) {
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<std::future<std::vector<std::int64_t>>> publishers;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread publishes 25 times in sequence, and its requests race those of the other
    // threads.
    publishers.push_back(std::async(std::launch::async, [this] {
      std::vector<std::int64_t> indexes;
      for (int i = 0; i < kEach; ++i) {
        const auto [status, body] =
            form("/admin/publish", {{"nid", std::string(kFirstChannel)}, {"text", "t"}});
        // A failed publish records -1, which cannot match the expected indexes and so fails the
        // comparison below.
        indexes.push_back(status == 200 ? decimal(body).value_or(-1) : -1);
      }
      return indexes;
    }));
  }
  std::vector<std::int64_t> all;
  for (auto& publisher : publishers) {
    const auto indexes = publisher.get();
    all.insert(all.end(), indexes.begin(), indexes.end());
  }
  std::ranges::sort(all);
  // 4 × 25 = 100 publishes from a count of 100 must take each index from 100 to 199 exactly once.
  std::vector<std::int64_t> expected(kThreads * kEach);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = 100 + static_cast<std::int64_t>(i);
  EXPECT_EQ(all, expected);
  EXPECT_EQ(newsCount(), "200");
  // Message 150 falls in the middle of the range, and its record starts with its own index.
  EXPECT_EQ(newsList(150).value_or("").substr(0, 4), "150,");
}

TEST_F(NewsdeskTest, DemoModePublishesIntoKnownChannels) {
  // Starts demo mode with a count of 7, so the first demo messages get indexes 7, 8 and 9.
  start({"--demo", "0.05", "--count", "7"});
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::optional<std::string> count;
  // Polls until three demo messages exist or 10 s pass. A non-numeric count gives nullopt, which
  // compares below 10, so polling continues until the deadline.
  while ((count = newsCount()) && decimal(*count) < 10 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(count);
  ASSERT_GE(decimal(*count), 10);
  const std::vector<std::string> channels{"741616810819", "797191167624", "403742972733", "473483123559",
                                          "699085865074"};
  for (int top = 7; top < 10; ++top) {
    SCOPED_TRACE(top);
    const std::string record = newsList(top).value_or("");
    const std::string prefix = std::to_string(top) + ",";
    ASSERT_TRUE(record.starts_with(prefix)) << record;
    // A channel is 12 characters and starts right after the index and its comma.
    const std::string channel = record.substr(prefix.size(), 12);
    EXPECT_NE(std::ranges::find(channels, channel), channels.end()) << record;
    // The flag is the text after the last comma; demo messages carry either no flag or VIP.
    const std::string flag = record.substr(record.rfind(',') + 1);
    EXPECT_TRUE(flag.empty() || flag == "VIP") << record;
  }
}

// ---------------------------------------------------------------------------
// Fault modes

TEST_F(NewsdeskTest, FaultModesMisbehaveUntilReset) {
  struct Case {
    std::string mode;
    std::function<void(const Reply&)> check;
  };
  // Status 0 means post got no complete HTTP reply.
  const auto noReply = [](const Reply& reply) { EXPECT_EQ(reply.status, 0) << reply.body; };
  const std::vector<Case> cases{
      {"refuse", noReply},
      {"cut", noReply},
      {"status:404",
       [](const Reply& reply) {
         EXPECT_EQ(reply.status, 404);
         EXPECT_EQ(reply.contentType, "text/xml; charset=utf-8");
         EXPECT_TRUE(readSoap(reply.body).wellFormed);
       }},
      {"status:503", [](const Reply& reply) { EXPECT_EQ(reply.status, 503); }},
      {"content-type:text/html",
       [](const Reply& reply) {
         EXPECT_EQ(reply.status, 200);
         EXPECT_EQ(reply.contentType, "text/html");
         // Only the content type changes; the body is still a normal GetNewsCount reply.
         EXPECT_EQ(readSoap(reply.body).returnText, "100");
       }},
      {"garbage",
       [](const Reply& reply) {
         EXPECT_EQ(reply.status, 200);
         EXPECT_EQ(reply.contentType, "text/xml; charset=utf-8");
         EXPECT_FALSE(reply.body.empty());
         EXPECT_FALSE(readSoap(reply.body).wellFormed);
       }},
      {"fault",
       [](const Reply& reply) {
         const SoapView fault = expectFault(reply);
         // A forced fault uses the Server code, unlike the Client faults of bad requests.
         EXPECT_EQ(fault.faultCode, "SOAP-ENV:Server");
       }},
      {"huge:1048576",
       [](const Reply& reply) {
         EXPECT_EQ(reply.status, 200);
         // huge pads the reply to exactly the given size in bytes; 1048576 still parses as a
         // GetNewsCount response.
         EXPECT_EQ(reply.body.size(), 1048576u);
         EXPECT_EQ(readSoap(reply.body).responseName, "GetNewsCountResponse");
       }},
      {"huge:10", [](const Reply& reply) { EXPECT_EQ(reply.body.size(), 10u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    setFault(c.mode);
    c.check(call("GetNewsCount"));
    // A second call in the same mode shows the mode lasts until it is changed, not for one call
    // only.
    c.check(call("GetNewsCount"));  // the mode holds until it is changed
    setFault("none");
    // After reset, a normal call answers again with the unchanged count.
    EXPECT_EQ(newsCount(), "100");
  }
  const auto lines = logLines();
  // The two refused calls were still logged, each marked with the mode that refused it.
  EXPECT_EQ(std::ranges::count_if(lines, [](const ordered_json& l) { return str(l, "fault") == "refuse"; }),
            2);
}

TEST_F(NewsdeskTest, StalledCallIsAnsweredOnceTheModeChanges) {
  setFault("stall");
  // Runs the call in the background with a 20 s read timeout, so the test can change the mode
  // while it waits.
  auto call = std::async(std::launch::async, [this] {
    return post(kSoapPath, requestBody("GetNewsCount", {}), action("GetNewsCount"), "text/xml", 20s);
  });
  // The background call is still waiting after 500 ms.
  EXPECT_EQ(call.wait_for(500ms), std::future_status::timeout) << "a stalled call gets no answer";
  // This form goes over its own connection, so the service must handle it while the stalled call
  // waits.
  setFault("none");
  ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
  // The stalled request is answered normally once the mode is back to none.
  EXPECT_EQ(resultOf(call.get(), "GetNewsCount"), "100");
}

TEST_F(NewsdeskTest, StalledCallDoesNotHoldUpShutdown) {
  setFault("stall");
  auto call = std::async(std::launch::async, [this] {
    return post(kSoapPath, requestBody("GetNewsCount", {}), action("GetNewsCount"), "text/xml", 20s);
  });
  // Gives the request time to reach the service and stall there before the stop.
  std::this_thread::sleep_for(300ms);
  const auto stopping = std::chrono::steady_clock::now();
  stopService();
  // SIGTERM must end the service well inside the call's 20 s timeout, without waiting for the
  // stalled call.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 3s);
  // The stalled call sees its connection close without a reply.
  EXPECT_EQ(call.get().status, 0) << "the stalled call ends unanswered";
}

TEST_F(NewsdeskTest, EndlessReplyStreamsUntilTheModeChanges) {
  setFault("endless");
  httplib::Request request;
  request.method = "POST";
  request.path = std::string(kSoapPath);
  request.headers = {{"SOAPAction", action("GetNewsCount")}, {"Content-Type", "text/xml"}};
  request.body = requestBody("GetNewsCount", {});
  std::size_t received = 0;
  // Set once, when the received total first reaches 4096 bytes; a second set_value on a promise
  // throws.
  std::promise<void> streaming;  // set once the head and a few pieces of filler arrived
  const auto giveUp = std::chrono::steady_clock::now() + 8s;  // so that a failing test cannot hang
  // Counts body bytes as they arrive. It returns false after giveUp so httplib aborts the transfer
  // and the background call ends.
  request.content_receiver = [&](const char*, std::size_t length, std::uint64_t, std::uint64_t) {
    // Taken before adding the new piece, so the promise is set only by the piece that crosses
    // 4096.
    const bool before = received >= 4096;
    received += length;
    if (!before && received >= 4096) streaming.set_value();
    return std::chrono::steady_clock::now() < giveUp;
  };
  httplib::Response response;
  auto call = std::async(std::launch::async, [&] {
    auto client = httpClient(10s);
    httplib::Error error = httplib::Error::Success;
    // client.send returns false when the body does not end properly.
    return client.send(request, response, error);
  });
  ASSERT_EQ(streaming.get_future().wait_for(5s), std::future_status::ready);
  // The body keeps coming after the first 4096 bytes; no end is reached within 300 ms.
  EXPECT_EQ(call.wait_for(300ms), std::future_status::timeout) << "the body goes on";

  setFault("none");
  ASSERT_EQ(call.wait_for(3s), std::future_status::ready) << "the body ends with the mode";
  // The chunked body stops without its final chunk, so send reports failure even though headers
  // and status arrived.
  EXPECT_FALSE(call.get()) << "it ends unfinished";
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.get_header_value("Transfer-Encoding"), "chunked");
  EXPECT_EQ(newsCount(), "100");
}

// ---------------------------------------------------------------------------
// Connections

TEST_F(NewsdeskTest, OneConnectionCarriesRequestAfterRequest) {
  struct Step {
    const char* method;
    std::string target;
    long status;
  };
  // Four routes covering a page, a form POST, a 204 and a 404, so every kind of reply must leave
  // the connection open.
  const std::vector<Step> steps{
      {"GET", "/getflash.htm", 200},
      {"POST", "/admin/publish", 200},
      {"GET", "/loaded?page=x", 204},
      {"GET", "/nowhere", 404},
  };
  KeepAliveClient client(m_port);
  long connections = 0;
  // 6 rounds of 4 steps make 24 requests on one handle.
  for (int round = 0; round < 6; ++round) {
    // The client polls every 2 s over one connection.
    if (round == 3) std::this_thread::sleep_for(2500ms);
    for (const Step& step : steps) {
      SCOPED_TRACE(std::to_string(round) + " " + step.method + " " + step.target);
      const auto outcome = std::string_view(step.method) == "GET"
                               ? client.get(step.target)
                               : client.postForm(step.target, "nid=741616810819&text=t");
      EXPECT_EQ(outcome.status, step.status);
      connections += outcome.newConnections;
    }
  }
  // Only the very first request opens a connection; every later one must reuse it.
  EXPECT_EQ(connections, 1) << "24 requests and an idle pause longer than the client's poll interval";
}

TEST_F(NewsdeskTest, IdleConnectionsDoNotHoldUpStop) {
  KeepAliveClient client(m_port);
  ASSERT_EQ(client.get("/getflash.htm").status, 200);
  const auto again = client.get("/getflash.htm");
  ASSERT_EQ(again.status, 200);
  // Confirms that a kept-alive connection is idle at the moment of the stop.
  ASSERT_EQ(again.newConnections, 0) << "the connection stays open between requests";
  // A second connection that sends nothing, so the service holds one idle kept-alive connection
  // and one that never spoke.
  const SilentConnection silent(m_port);
  ASSERT_TRUE(silent.connected());
  // Lets the service accept the silent connection before the stop.
  std::this_thread::sleep_for(100ms);  // for the service to take it up

  const auto stopping = std::chrono::steady_clock::now();
  stopService();
  // Neither the idle nor the silent connection may delay the exit past 1 s.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
}

// ---------------------------------------------------------------------------
// The command line

TEST(NewsdeskCommandLine, RejectsBadArgumentsWithoutListening) {
  // Each case must fail with exit code 2 before printing anything. An empty list fails too, so
  // --listen is required. 65536 is past the port range, 2147483648 exceeds the 32-bit count, users
  // need a non-empty password after the colon, demo needs a value above 0 and --verbose takes no
  // value.
  const std::vector<std::vector<std::string>> cases{
      {},
      {"--listen"},
      {"--listen", "127.0.0.1"},
      {"--listen", "127.0.0.1:65536"},
      {"--listen", "127.0.0.1:0", "--count", "x"},
      {"--listen", "127.0.0.1:0", "--count", "2147483648"},
      {"--listen", "127.0.0.1:0", "--users", "alice"},
      {"--listen", "127.0.0.1:0", "--users", "alice:"},
      {"--listen", "127.0.0.1:0", "--demo", "0"},
      {"--listen", "127.0.0.1:0", "--verbose", "yes"},
  };
  for (const auto& arguments : cases) {
    std::string joined;
    for (const std::string& argument : arguments) joined += argument + " ";
    SCOPED_TRACE(joined);
    NewsdeskChild process(arguments);
    EXPECT_EQ(process.firstLine(), "");
    // 2 is the exit code for a bad command line, as opposed to 1 for a failure to serve.
    EXPECT_EQ(process.wait(), 2);
  }
}

TEST(NewsdeskCommandLine, EndsWithOneWhenItCannotServe) {
  NewsdeskChild first({"--listen", "127.0.0.1:0"});
  const std::string line = first.firstLine();
  ASSERT_TRUE(line.starts_with("newsdesk listening on 127.0.0.1:")) << line;
  const std::string busy = line.substr(line.rfind(' ') + 1);

  // Two cases each fail after parsing the command line: the address is already in use, or the log
  // cannot be created.
  const std::vector<std::vector<std::string>> cases{
      {"--listen", busy},
      {"--listen", "127.0.0.1:0", "--log", "/nonexistent-directory/newsdesk.log"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.back());
    NewsdeskChild process(arguments);
    EXPECT_EQ(process.firstLine(), "");
    // Both must end with 1 and print no listening line.
    EXPECT_EQ(process.wait(), 1);
  }
  // The first instance stays unaffected by the failed ones and still ends with 0 on stop.
  EXPECT_EQ(first.stop(), 0);
}

}  // namespace
}  // namespace marovia::newsdesk
