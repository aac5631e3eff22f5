// The HTTP web node against a scripted raw TCP responder: the exact request, the
// reply's status and Content-Type, every failure with its message, and when the
// connection is opened and closed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <sstream>
#include <streambuf>
#include <string>

#include "service/THTTPRIO.h"
#include "service/UserLogin.h"
#include "service/errors.h"
#include "service/http_web_node.h"
#include "raw_responder.h"

namespace marovia {
namespace {

using testing::RawResponder;

// The action set on the fixture's node. Library failure messages end with it.
const std::string kAction = "http://tempuri.org/GetNewsCount";
// A minimal SOAP reply whose return element holds 1234. The successful cases compare the reply
// text against it.
const std::string kSoapReply =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
    "<R><return>1234</return></R></SOAP-ENV:Body></SOAP-ENV:Envelope>";

// "Class: message [status]" of running body, or "ok" and the reply.
struct Outcome {
  // Holds "ok" or "Class: message". It is written after Execute returns, so it is never "ok" when
  // Execute throws.
  std::string error;
  // Set only from an ESOAPHTTPException. It stays 0 for success and for every other error.
  int status = 0;
  std::string reply;
};

// Runs Execute and turns its outcome into a value. ESOAPHTTPException is caught first so its
// StatusCode is kept, and any other std::exception is named by ServiceErrorClass.
Outcome Call(THTTPReqResp& node, std::string_view body = "<x/>") {
  Outcome out;
  try {
    node.Execute(body, out.reply);
    out.error = "ok";
  } catch (const ESOAPHTTPException& e) {
    out.error = std::string("ESOAPHTTPException: ") + e.what();
    out.status = e.StatusCode;
  } catch (const std::exception& e) {
    out.error = std::string(ServiceErrorClass(e)) + ": " + e.what();
  }
  return out;
}

class WebNode : public ::testing::Test {
 protected:
  // Each test starts with the node pointed at its own responder and holding kAction.
  WebNode() {
    node.SetURL(server.Url());
    node.SOAPAction = kAction;
  }
  // The tail every library failure message carries: the address and the action.
  std::string Suffix() const { return " - URL:" + server.Url() + " - SOAPAction:" + kAction; }

  RawResponder server;
  THTTPReqResp node;
};

// A port on which nothing listens.
std::uint16_t ClosedPort() {
  // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. Once
  // the socket is closed, nothing listens there.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// ---------------------------------------------------------------------------------
// The request

TEST_F(WebNode, SendsExactlyTheRequestLineHeadersAndBody) {
  server.AnswerWith(RawResponder::Reply(200, "OK", "text/xml; charset=utf-8", kSoapReply));
  // The body holds multi-byte UTF-8 and an entity. Content-Length counts bytes, so body.size() is
  // used rather than a character count.
  const std::string body = "<?xml version=\"1.0\"?>\n<e>\xE4\xB8\xAD &amp;</e>";
  const Outcome out = Call(node, body);
  ASSERT_EQ(out.error, "ok");
  EXPECT_EQ(out.reply, kSoapReply);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Header order and spelling are fixed: Host with the port, User-Agent, the quoted SOAPAction,
  // Content-Type, Keep-Alive, then Content-Length.
  EXPECT_EQ(requests[0],
            "POST /webservice/UserLogin.asmx HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"
            "User-Agent: Marovia SOAP 1.2\r\n"
            "SOAPAction: \"" + kAction + "\"\r\n"
            "Content-Type: text/xml\r\n"
            "Connection: Keep-Alive\r\n"
            "Content-Length: " + std::to_string(body.size()) + "\r\n"
            "\r\n" + body);
  EXPECT_EQ(node.StatusCode(), 200);
  EXPECT_EQ(node.ReasonPhrase(), "OK");
  EXPECT_EQ(node.ContentType(), "text/xml; charset=utf-8");
  // A reply that is not multipart reports no boundary.
  EXPECT_EQ(node.MimeBoundary(), "");
}

// The header lines of the one recorded request, without the request line.
std::string HeadersOf(const std::string& request) {
  const std::size_t first = request.find("\r\n") + 2;
  return request.substr(first, request.find("\r\n\r\n") + 2 - first);
}

TEST_F(WebNode, SoapActionAndContentTypeFollowTheSettings) {
  struct Case {
    const char* name;
    std::string action;
    TSOAPInvokeOptions options;
    bool utf8InHeader;
    std::string soapAction;   // the SOAPAction line, empty when none is sent
    std::string contentType;  // the Content-Type line
  };
  using O = TSOAPInvokeOption;
  // An empty action is sent as two quotes. soNoValueForEmptySOAPAction sends the header with no
  // value, and soNoSOAPActionHeader drops it altogether. UseUTF8InHeader adds a quoted charset to
  // Content-Type.
  const Case cases[] = {
      {"Action", "urn:x/Op", {}, false, "SOAPAction: \"urn:x/Op\"\r\n", "Content-Type: text/xml\r\n"},
      {"EmptyActionIsTwoQuotes", "", {}, false, "SOAPAction: \"\"\r\n", "Content-Type: text/xml\r\n"},
      {"EmptyActionNoValue", "", {O::soNoValueForEmptySOAPAction}, false, "SOAPAction:\r\n",
       "Content-Type: text/xml\r\n"},
      {"NoSoapActionHeader", "urn:x/Op", {O::soNoSOAPActionHeader}, false, "", "Content-Type: text/xml\r\n"},
      {"Utf8InHeader", "urn:x/Op", {}, true, "SOAPAction: \"urn:x/Op\"\r\n",
       "Content-Type: text/xml; charset=\"utf-8\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh responder and node for each case, so the request checked is always the first one
    // recorded.
    RawResponder local;
    THTTPReqResp n;
    n.SetURL(local.Url());
    n.SOAPAction = c.action;
    n.InvokeOptions = c.options;
    n.UseUTF8InHeader = c.utf8InHeader;
    ASSERT_EQ(Call(n).error, "ok");
    const std::string headers = HeadersOf(local.Requests().at(0));
    // Content-Length 4 is the size of "<x/>", Call's default body.
    EXPECT_EQ(headers, "Host: 127.0.0.1:" + std::to_string(local.Port()) + "\r\nUser-Agent: Marovia SOAP 1.2\r\n" +
                           c.soapAction + c.contentType + "Connection: Keep-Alive\r\nContent-Length: 4\r\n");
  }
}

TEST_F(WebNode, BodyUpToTheLimitGoesInOneStepBeyondItInChunks) {
  // Up to 32768 bytes are written in one step; beyond that, in 32768-byte pieces. 32769 gives
  // 32768 and 1, and 70000 gives 32768, 32768 and 4464.
  for (const std::size_t size : {std::size_t{32768}, std::size_t{32769}, std::size_t{70000}}) {
    SCOPED_TRACE(size);
    std::string body(size, 'a');
    // The distinct last byte makes a body cut short or reordered show up in the comparison.
    body.back() = 'z';
    ASSERT_EQ(Call(node, body).error, "ok");
    const std::string request = server.Requests().back();
    EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(size) + "\r\n"), std::string::npos);
    // The pieces concern only how the bytes are written. The request still declares a
    // Content-Length and never uses chunked transfer encoding.
    EXPECT_EQ(request.find("Transfer-Encoding"), std::string::npos);
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), body);
    const std::vector<std::size_t> expected =
        size == 32768 ? std::vector<std::size_t>{32768}
        : size == 32769 ? std::vector<std::size_t>{32768, 1}
                        : std::vector<std::size_t>{32768, 32768, 4464};
    EXPECT_EQ(node.SentChunks(), expected);
  }
}

// A stream that claims more bytes than it gives: the body ends early.
class ShortStream : public std::streambuf {
 public:
  ShortStream(std::size_t claimed, std::string data) : m_claimed(claimed), m_data(std::move(data)) {
    setg(m_data.data(), m_data.data(), m_data.data() + m_data.size());
  }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    // Seeking from the end counts from the claimed size. Seeking by 0 from the current position
    // returns the last recorded position. Any other seek is treated as absolute.
    if (dir == std::ios_base::end) return seekpos(pos_type(static_cast<off_type>(m_claimed) + off), std::ios_base::in);
    if (dir == std::ios_base::cur && off == 0) return m_at;
    return seekpos(pos_type(off), std::ios_base::in);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
    m_at = pos;
    // A position past the real data is clamped, which leaves nothing to read rather than pointing
    // outside the string.
    const auto at = std::min<std::size_t>(static_cast<std::size_t>(pos), m_data.size());
    setg(m_data.data(), m_data.data() + at, m_data.data() + m_data.size());
    return pos;
  }

 private:
  pos_type m_at = 0;
  std::size_t m_claimed;
  std::string m_data;
};

TEST_F(WebNode, StreamedBodyEndingEarlyIsRefused) {
  // It claims 40000 bytes but holds 33000, so the body runs out partway through the second piece.
  ShortStream buffer(40000, std::string(33000, 'b'));
  std::istream request(&buffer);
  std::string reply;
  try {
    node.Execute(request, reply);
    FAIL() << "no error";
  } catch (const ESOAPHTTPException& e) {
    EXPECT_STREQ(e.what(), "Invalid HTTP Request: Length is 0");
    // This failure is raised before any status is received, so StatusCode is 0 and no connection
    // is left open.
    EXPECT_EQ(e.StatusCode, 0);
  }
  EXPECT_FALSE(node.Connected());
}

TEST_F(WebNode, StreamBodyIsSentLikeMemory) {
  std::istringstream request(std::string(40000, 'c'));
  std::string reply;
  node.Execute(request, reply);
  // 40000 bytes from a stream split the same way as from memory: 32768 plus 7232.
  EXPECT_EQ(node.SentChunks(), (std::vector<std::size_t>{32768, 7232}));
  EXPECT_EQ(server.Requests().at(0).substr(server.Requests()[0].find("\r\n\r\n") + 4), std::string(40000, 'c'));
}

// ---------------------------------------------------------------------------------
// The reply

TEST_F(WebNode, StatusAndContentTypeOfTheReply) {
  struct Case {
    const char* name;
    std::string reply;
    std::string error;  // after "ESOAPHTTPException: ", or "ok"
    int status;
  };
  const std::string url = server.Url();
  // 300 and above raise with the reason, the status and the quoted address. 500 is read as a
  // normal reply, as are other 2xx codes. text/html and text/plain are refused with the header's
  // value quoted as sent. A charset parameter, no Content-Type at all, or a Content-Type too long
  // to be kept lets the reply through. Only the first Content-Type header counts, and an interim
  // 100 Continue is skipped.
  const Case cases[] = {
      {"NotFound", RawResponder::Reply(404, "Not Found", "text/html", "<html>gone</html>"),
       "Not Found (404) - '" + url + "'", 404},
      {"Redirect", RawResponder::Reply(302, "Found", "text/html", "", "Location: http://127.0.0.1:1/\r\n"),
       "Found (302) - '" + url + "'", 302},
      {"ThreeHundred", RawResponder::Reply(300, "Multiple Choices", "text/xml", kSoapReply),
       "Multiple Choices (300) - '" + url + "'", 300},
      {"ServiceUnavailableWithoutBody", RawResponder::Reply(503, "Service Unavailable", "", ""),
       "Service Unavailable (503) - '" + url + "'", 503},
      {"ReasonWithSpaces", RawResponder::Reply(401, "Access Denied By Policy", "text/xml", ""),
       "Access Denied By Policy (401) - '" + url + "'", 401},
      {"ServerErrorIsRead", RawResponder::Reply(500, "Internal Server Error", "text/xml", kSoapReply), "ok", 0},
      {"OtherTwoHundred", RawResponder::Reply(202, "Accepted", "text/xml", kSoapReply), "ok", 0},
      {"TextHtml", RawResponder::Reply(200, "OK", "TEXT/HTML", "<html/>"),
       "Received content of invalid Content-Type setting: TEXT/HTML - SOAP expects \"text/xml\"", 0},
      {"TextPlain", RawResponder::Reply(200, "OK", "text/plain", "x"),
       "Received content of invalid Content-Type setting: text/plain - SOAP expects \"text/xml\"", 0},
      {"TextHtmlWithCharsetIsHandedOn", RawResponder::Reply(200, "OK", "text/html; charset=utf-8", kSoapReply), "ok",
       0},
      {"NoContentType", RawResponder::Reply(200, "OK", "", kSoapReply), "ok", 0},
      {"FirstContentTypeCounts",
       RawResponder::Reply(200, "OK", "text/xml", kSoapReply, "Content-Type: text/plain\r\n"), "ok", 0},
      {"OverlongContentTypeIsEmpty",
       RawResponder::Reply(200, "OK", "text/plain; x=" + std::string(250, 'x'), kSoapReply), "ok", 0},
      {"InterimContinue",
       "HTTP/1.1 100 Continue\r\n\r\n" + RawResponder::Reply(200, "OK", "text/xml", kSoapReply), "ok", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.AnswerWith(c.reply);
    // Setting the address closes any kept connection, so every case begins on a new one whatever
    // the previous case left.
    node.SetURL(url);
    const Outcome out = Call(node);
    EXPECT_EQ(out.error, c.error == "ok" ? "ok" : "ESOAPHTTPException: " + c.error);
    EXPECT_EQ(out.status, c.status);
    if (c.error == "ok") {
      EXPECT_EQ(out.reply, kSoapReply);
    }
    // The connection is kept only after a successful reply. Every error closes it.
    EXPECT_EQ(node.Connected(), c.error == "ok");
  }
}

// The 404 reply carries a full SOAP body, yet nothing is read into the reply and the request is
// not sent again.
TEST_F(WebNode, ErrorStatusIsNotRetriedAndItsBodyNotRead) {
  server.AnswerWith(RawResponder::Reply(404, "Not Found", "text/xml", kSoapReply));
  const Outcome out = Call(node);
  EXPECT_EQ(out.status, 404);
  EXPECT_EQ(out.reply, "");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(WebNodeBoundary, TakenFromMultipartContentType) {
  // The boundary parameter may appear anywhere among the parameters, and its value is returned
  // with any quotes intact. The parameter name must be lowercase, while the media type matches in
  // any case. Types other than multipart/related yield no boundary.
  const std::pair<std::string, std::string> cases[] = {
      {"multipart/related; boundary=MIME_b; type=\"text/xml\"; start=\"<s>\"", "MIME_b"},
      {"Multipart/Related;boundary=\"q\"", "\"q\""},
      {"multipart/related; type=text/xml; boundary=b2", "b2"},
      {"multipart/related; BOUNDARY=b3", ""},
      {"multipart/mixed; boundary=b4", ""},
      {"text/xml; boundary=b5", ""},
      {"", ""},
  };
  for (const auto& [contentType, boundary] : cases) {
    SCOPED_TRACE(contentType);
    EXPECT_EQ(MimeBoundaryOf(contentType), boundary);
  }
}

TEST_F(WebNode, ReportsTheBoundaryOfAMultipartReply) {
  server.AnswerWith(RawResponder::Reply(200, "OK", "multipart/related; boundary=MIME_b; type=\"text/xml\"", "x"));
  ASSERT_EQ(Call(node).error, "ok");
  EXPECT_EQ(node.MimeBoundary(), "MIME_b");
}

// ---------------------------------------------------------------------------------
// Library failures: curl's text, the address and the action; the connection closed.

TEST(WebNodeFailure, ConnectionRefused) {
  THTTPReqResp node;
  const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/webservice/UserLogin.asmx";
  node.SetURL(url);
  node.SOAPAction = kAction;
  const Outcome out = Call(node);
  // Curl's text includes a varying port, so only its start is checked. rfind with position 0 equal
  // to 0 means the error starts with that text.
  EXPECT_EQ(out.error.rfind("ESOAPHTTPException: Failed to connect to 127.0.0.1 port ", 0), 0u) << out.error;
  EXPECT_NE(out.error.find(": Couldn't connect to server - URL:" + url + " - SOAPAction:" + kAction), std::string::npos)
      << out.error;
  EXPECT_EQ(out.status, 0);
  EXPECT_FALSE(node.Connected());
}

TEST(WebNodeFailure, UnknownHost) {
  THTTPReqResp node;
  node.SetURL("http://no-such-host.invalid/x");
  // An empty action appears in the message as two quotes.
  node.SOAPAction = "";
  EXPECT_EQ(Call(node).error,
            "ESOAPHTTPException: Could not resolve host: no-such-host.invalid - URL:http://no-such-host.invalid/x "
            "- SOAPAction:\"\"");
}

TEST_F(WebNode, ClosedInTheMiddleOfTheReply) {
  server.SetScript([](RawResponder::Connection& c) {
    // 100 bytes are declared but the 10 of "<SOAP-ENV:" are sent before the connection closes, so
    // 90 bytes remain.
    if (c.ReadRequest()) c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100\r\n\r\n<SOAP-ENV:");
  });
  const Outcome out = Call(node);
  EXPECT_EQ(out.error, "ESOAPHTTPException: transfer closed with 90 bytes remaining to read" + Suffix());
  EXPECT_FALSE(node.Connected());
}

TEST_F(WebNode, ClosedBeforeAnyReply) {
  // The request is read and the connection is closed without a single byte of reply.
  server.SetScript([](RawResponder::Connection& c) { c.ReadRequest(); });
  EXPECT_EQ(Call(node).error, "ESOAPHTTPException: Empty reply from server" + Suffix());
}

TEST_F(WebNode, GarbageInsteadOfHttp) {
  server.SetScript([](RawResponder::Connection& c) {
    // A first line with no HTTP status is taken as an HTTP/0.9 reply, which is not allowed.
    if (c.ReadRequest()) c.Send("SSH-2.0-OpenSSH\r\n\r\n");
  });
  EXPECT_EQ(Call(node).error, "ESOAPHTTPException: Received HTTP/0.9 when not allowed" + Suffix());
}

TEST_F(WebNode, StalledServerTimesOut) {
  server.SetScript([](RawResponder::Connection& c) {
    if (c.ReadRequest()) c.Stall();
  });
  // A 300-millisecond limit. The check below allows up to 3 seconds in total.
  node.Timeout = 300;
  const auto start = std::chrono::steady_clock::now();
  const Outcome out = Call(node);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(out.error.rfind("ESOAPHTTPException: Operation timed out after ", 0), 0u) << out.error;
  EXPECT_NE(out.error.find(" milliseconds with 0 bytes received" + Suffix()), std::string::npos) << out.error;
  EXPECT_FALSE(node.Connected());
  server.Release();
}

TEST_F(WebNode, StallAfterPartOfTheReplyTimesOut) {
  server.SetScript([](RawResponder::Connection& c) {
    if (!c.ReadRequest()) return;
    // 50 bytes are declared and only "<a>", 3 bytes, are sent before the stall, hence "3 out of
    // 50".
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n<a>");
    c.Stall();
  });
  node.Timeout = 300;
  const Outcome out = Call(node);
  EXPECT_NE(out.error.find(" milliseconds with 3 out of 50 bytes received" + Suffix()), std::string::npos)
      << out.error;
  server.Release();
}

// ---------------------------------------------------------------------------------
// Bounded replies

TEST_F(WebNode, ReplyOfExactlyTheLimitIsRead) {
  // The limit is inclusive: a body of exactly MaxReplySize bytes is accepted.
  node.MaxReplySize = 1000;
  server.AnswerWith(RawResponder::Reply(200, "OK", "text/xml", std::string(1000, 'r')));
  const Outcome out = Call(node);
  EXPECT_EQ(out.error, "ok");
  EXPECT_EQ(out.reply.size(), 1000u);
}

TEST_F(WebNode, ReplyOverSixteenMebibytesEndsTheCall) {
  // One byte over the 16 MiB default, 16777217 bytes. It is sent once with a declared length and
  // once read until close, and both must stop the same way.
  const std::string big(16 * 1024 * 1024 + 1, 'r');
  struct Case {
    const char* name;
    std::string reply;
  };
  const Case cases[] = {
      {"DeclaredLength", RawResponder::Reply(200, "OK", "text/xml", big)},
      {"UntilClose", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" + big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script holds c by reference. That is sound only because the call using it completes
    // within the same loop iteration.
    server.SetScript([&c](RawResponder::Connection& conn) {
      if (conn.ReadRequest()) conn.Send(c.reply);
    });
    std::string reply;
    const Outcome out = Call(node);
    EXPECT_EQ(out.error, "ESOAPHTTPException: The reply is larger than 16777216 bytes" + Suffix());
    // Whatever was read before the stop may remain in the reply, but never more than the limit.
    EXPECT_LE(out.reply.size(), 16u * 1024 * 1024);
    EXPECT_FALSE(node.Connected());
  }
}

// ---------------------------------------------------------------------------------
// Address, connection and the silent abort

TEST(WebNodeAddress, OnlyHttpAndHttps) {
  THTTPReqResp node;
  // The address is split into scheme, host, explicit port, and a path that keeps its query.
  node.SetURL("https://example.test:8443/a/b?c=d");
  EXPECT_EQ(node.Scheme(), "https");
  EXPECT_EQ(node.Host(), "example.test");
  EXPECT_EQ(node.Port(), 8443);
  EXPECT_EQ(node.Path(), "/a/b?c=d");
  // The scheme matches in any case, and http without a port defaults to 80.
  node.SetURL("HTTP://h/p");
  EXPECT_EQ(node.Port(), 80);
  for (const std::string bad : {"ftp://h/p", "file:///etc/passwd", "no scheme", "mailto:a@b"}) {
    SCOPED_TRACE(bad);
    try {
      node.SetURL(bad);
      FAIL() << "accepted";
    } catch (const ESOAPHTTPException& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid url '" + bad + "' - only supports 'http' and 'https' schemes");
      EXPECT_EQ(e.StatusCode, 0);
    }
    // A refused address leaves the previous one in place.
    EXPECT_EQ(node.URL(), "HTTP://h/p");  // unchanged
  }
}

TEST(WebNodeAddress, CallWithoutAddressIsRefused) {
  THTTPReqResp node;
  const InterfaceInfo intf = UserLoginSoapInfo("http://tempuri.org/");
  const std::string message =
      "No WSDL or URL property was set in the THTTPRIO component. You must set the WSDL or URL property before "
      "invoking the Web Service";
  try {
    // PrepareCall refuses a node with no address, and Execute raises the same message as an
    // ESOAPHTTPException.
    node.PrepareCall(intf, kGetNewsCount);
    FAIL() << "accepted";
  } catch (const ESOAPHTTPException& e) {
    EXPECT_EQ(e.what(), message);
  }
  EXPECT_EQ(Call(node).error, "ESOAPHTTPException: " + message);
}

TEST_F(WebNode, PrepareCallSetsTheOperationsAction) {
  const InterfaceInfo intf = UserLoginSoapInfo("http://tempuri.org/");
  // The action comes from the interface's template with this operation's name put in.
  node.PrepareCall(intf, kUserExitNow);
  EXPECT_EQ(node.SOAPAction, "http://tempuri.org/UserExitNow");
}

TEST_F(WebNode, ConnectionKeptAcrossCallsAndClosedBySettingTheAddress) {
  server.AnswerWith(RawResponder::Reply(200, "OK", "text/xml", kSoapReply));
  ASSERT_EQ(Call(node).error, "ok");
  ASSERT_EQ(Call(node).error, "ok");
  EXPECT_EQ(server.Connections(), 1);
  // Setting an address drops the kept connection even when it is unchanged.
  node.SetURL(server.Url());  // the same address again
  EXPECT_FALSE(node.Connected());
  ASSERT_EQ(Call(node).error, "ok");
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(WebNode, ErrorClosesTheConnectionAndTheNextCallStartsAfresh) {
  int calls = 0;
  server.SetScript([&calls](RawResponder::Connection& c) {
    while (c.ReadRequest()) {
      // The first request on any connection counts 1 and gets a 404; every later one gets a 200.
      // The 404 closes the connection, so the second call needs a new one.
      c.Send(++calls == 1 ? RawResponder::Reply(404, "Not Found", "text/html", "")
                          : RawResponder::Reply(200, "OK", "text/xml", kSoapReply));
    }
  });
  EXPECT_EQ(Call(node).status, 404);
  EXPECT_FALSE(node.Connected());
  EXPECT_EQ(Call(node).error, "ok");
  EXPECT_EQ(server.Connections(), 2);
}

TEST_F(WebNode, UnreachableNetworkIsASilentAbort) {
  // A false check stops the call before any connection with an ESilentAbort whose message is
  // empty. Once the check passes again, the node works as usual.
  node.ConnectivityCheck = [] { return false; };
  EXPECT_EQ(Call(node).error, "ESilentAbort: ");
  std::string reply;
  EXPECT_THROW(node.Execute("<x/>", reply), ESilentAbort);
  EXPECT_EQ(server.Connections(), 0);
  node.ConnectivityCheck = [] { return true; };
  EXPECT_EQ(Call(node).error, "ok");
}

// Certificates are checked over https, whatever the node's options say: a server
// with a self-signed certificate (openssl s_server) is refused.
class SelfSignedServer {
 public:
  // Makes a temporary directory, generates a self-signed certificate there, and starts openssl
  // s_server in a child process on a port found by ClosedPort. up stays false if any step fails,
  // and the test then stops at its assertion.
  SelfSignedServer() {
    char dir[] = "/tmp/marovia-tls-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return;
    m_dir = dir;
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                             m_dir + "/k.pem -out " + m_dir + "/c.pem >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    port = ClosedPort();
    m_pid = ::fork();
    // The child silences its output and replaces itself with openssl. If exec fails, _exit(127)
    // keeps it from returning into the test code.
    if (m_pid == 0) {
      const std::string accept = "127.0.0.1:" + std::to_string(port);
      const std::string cert = m_dir + "/c.pem";
      const std::string key = m_dir + "/k.pem";
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      ::execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert", cert.c_str(),
               "-key", key.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Up when it accepts a connection.
    for (int i = 0; i < 100 && !up; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(port);
      up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(fd);
      if (!up) ::usleep(50000);
    }
  }
  // Terminates and reaps the child if one was started, then removes the directory.
  ~SelfSignedServer() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (!m_dir.empty()) std::system(("rm -rf " + m_dir).c_str());
  }
  bool up = false;
  std::uint16_t port = 0;

 private:
  std::string m_dir;
  pid_t m_pid = -1;
};

TEST(WebNodeTls, SelfSignedCertificateIsRefused) {
  if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
  SelfSignedServer server;
  ASSERT_TRUE(server.up);
  THTTPReqResp node;
  // soIgnoreInvalidCerts is among the default options, yet the certificate is still refused below.
  ASSERT_TRUE(node.InvokeOptions.Contains(TSOAPInvokeOption::soIgnoreInvalidCerts));
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port) + "/x";
  node.SetURL(url);
  node.SOAPAction = "a";
  EXPECT_EQ(Call(node).error,
            "ESOAPHTTPException: SSL certificate problem: self-signed certificate - URL:" + url + " - SOAPAction:a");
  EXPECT_FALSE(node.Connected());
}

// ---------------------------------------------------------------------------------
// Through the proxy: the reply reaches the converter

class ThroughProxy : public ::testing::Test {
 protected:
  void SetUp() override { RegisterUserLoginSoap("http://tempuri.org/"); }
  RawResponder server;
  THTTPRIO rio;
};

TEST_F(ThroughProxy, FaultWithStatus500ReachesTheConverter) {
  // A SOAP fault with status 500 is handed to the converter, which raises an ERemotableException
  // carrying the faultstring as its message, the faultcode, and the detail element as raw XML.
  server.AnswerWith(RawResponder::Reply(
      500, "Internal Server Error", "text/xml; charset=utf-8",
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
      "<faultcode>soap:Server</faultcode><faultstring>No news</faultstring><detail/></soap:Fault>"
      "</soap:Body></soap:Envelope>"));
  try {
    GetUserLoginSoap(false, server.Url(), &rio)->GetNewsCount();
    FAIL() << "no error";
  } catch (const ERemotableException& e) {
    EXPECT_STREQ(e.what(), "No news");
    EXPECT_EQ(e.FaultCode, "soap:Server");
    EXPECT_EQ(e.FaultDetail, "<detail/>");
  }
  // After the error, the web node still reports the status of the reply.
  EXPECT_EQ(rio.HTTPWebNode().StatusCode(), 500);
}

TEST_F(ThroughProxy, MultipartReplyIsDecoded) {
  // The SOAP part comes first and a binary part follows. The boundary is taken from the
  // Content-Type of the reply below.
  const std::string body =
      "--MIME_b\r\nContent-Type: text/xml\r\n\r\n" + kSoapReply + "\r\n--MIME_b\r\nContent-Type: image/png\r\n\r\n"
      "\x89PNG\r\n--MIME_b--\r\n";
  server.AnswerWith(
      RawResponder::Reply(200, "OK", "multipart/related; boundary=MIME_b; type=\"text/xml\"; start=\"<s>\"", body));
  EXPECT_EQ(GetUserLoginSoap(false, server.Url(), &rio)->GetNewsCount(), "1234");
}

TEST_F(ThroughProxy, NonXmlReplyIsAParseError) {
  server.AnswerWith(RawResponder::Reply(200, "OK", "text/xml", "Service Unavailable"));
  try {
    GetUserLoginSoap(false, server.Url(), &rio)->GetNewsCount();
    FAIL() << "no error";
  } catch (const EDOMParseError& e) {
    // The parse error's message includes the line number and the offending text.
    EXPECT_STREQ(e.what(), "Start tag expected, '<' not found\nLine: 1\nService Unavailable");
  }
}

TEST_F(ThroughProxy, ExternalReferencesInTheReplyAreNeverFetched) {
  RawResponder bait;  // counts every connection made to it
  const std::string url = bait.Url("/evil");
  const std::string envelope =
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body><R>"
      "<return>RESULT</return></R></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  // Four kinds of outside reference: an external general entity, an external parameter entity, an
  // external DTD, and an XInclude. Each case must return its return element's text exactly as
  // written.
  const std::pair<std::string, std::string> cases[] = {
      {"<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url + "\">]>", "&x;"},
      {"<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]>", "1"},
      {"<!DOCTYPE r SYSTEM \"" + url + "\">", "1"},
      {"", "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"" + url + "\"/>"},
  };
  for (const auto& [doctype, result] : cases) {
    SCOPED_TRACE(doctype + result);
    std::string reply = doctype + envelope;
    reply.replace(reply.find("RESULT"), 6, result);
    server.AnswerWith(RawResponder::Reply(200, "OK", "text/xml", reply));
    EXPECT_EQ(GetUserLoginSoap(false, server.Url(), &rio)->GetNewsList(1), result);
  }
  // Not one case made a connection to the address its reference names.
  EXPECT_EQ(bait.Connections(), 0);
}

}  // namespace
}  // namespace marovia
