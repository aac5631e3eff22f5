// The HTTP transport against a scripted raw TCP responder: the exact request, the
// reply's status and Content-Type, every failure with its message, and the connection
// of each exchange.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "raw_responder.h"
#include "service/errors.h"
#include "service/http_transport.h"
#include "service/soap_contract.h"
#include "service/soap_proxy.h"

namespace marovia {
namespace {

using testing::RawResponder;

const std::string kAction = "http://tempuri.org/GetNewsCount";
const std::string kSoapReply =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
    "<R><return>1234</return></R></SOAP-ENV:Body></SOAP-ENV:Envelope>";

// "Class: message" and the status an exchange of body ended with, or "ok" and the reply.
struct Outcome {
  std::string error;
  int status = 0;
  std::string reply;
};

Outcome call(HttpTransport& transport, std::string_view body = "<x/>", const std::string& action = kAction) {
  Outcome out;
  try {
    out.reply = transport.exchange(action, body).body;
    out.error = "ok";
  } catch (const ESOAPHTTPException& e) {
    out.error = std::string("ESOAPHTTPException: ") + e.what();
    out.status = e.statusCode();
  } catch (const std::exception& e) {
    out.error = std::string(serviceErrorClass(e)) + ": " + e.what();
  }
  return out;
}

class Transport : public ::testing::Test {
 protected:
  std::string suffix() const { return " - URL:" + server.url() + " - SOAPAction:" + kAction; }

  RawResponder server;
  HttpTransport transport{server.url()};
};

// A port on which nothing listens.
std::uint16_t closedPort() {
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

TEST_F(Transport, SendsExactlyTheRequestLineHeadersAndBody) {
  server.answerWith(RawResponder::httpReply(200, "OK", "text/xml; charset=utf-8", kSoapReply));
  const std::string body = "<?xml version=\"1.0\"?>\n<e>\xE4\xB8\xAD &amp;</e>";
  const Outcome out = call(transport, body);
  ASSERT_EQ(out.error, "ok");
  EXPECT_EQ(out.reply, kSoapReply);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0],
            "POST /webservice/UserLogin.asmx HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.port()) +
                "\r\n"
                "User-Agent: Marovia SOAP 1.2\r\n"
                "SOAPAction: \"" +
                kAction +
                "\"\r\n"
                "Content-Type: text/xml\r\n"
                "Connection: Keep-Alive\r\n"
                "Content-Length: " +
                std::to_string(body.size()) +
                "\r\n"
                "\r\n" +
                body);
  EXPECT_EQ(transport.lastStatus(), 200);
  EXPECT_EQ(transport.lastMimeBoundary(), "");
}

TEST_F(Transport, LargeBodyGoesWholeWithItsLength) {
  std::string body(70000, 'a');
  body.back() = 'z';
  ASSERT_EQ(call(transport, body).error, "ok");
  const std::string request = server.requests().at(0);
  EXPECT_NE(request.find("\r\nContent-Length: 70000\r\n"), std::string::npos);
  EXPECT_EQ(request.find("Transfer-Encoding"), std::string::npos);
  EXPECT_EQ(request.find("Expect"), std::string::npos);
  EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), body);
}

// ---------------------------------------------------------------------------------
// The reply

TEST_F(Transport, StatusAndContentTypeOfTheReply) {
  struct Case {
    const char* name;
    std::string reply;
    std::string error;  // after "ESOAPHTTPException: ", or "ok"
    int status;         // the error's
    int lastStatus;     // the transport's report
  };
  const std::string url = server.url();
  const Case cases[] = {
      {"NotFound", RawResponder::httpReply(404, "Not Found", "text/html", "<html>gone</html>"),
       "Not Found (404) - '" + url + "'", 404, 404},
      {"Redirect",
       RawResponder::httpReply(302, "Found", "text/html", "", "Location: http://127.0.0.1:1/\r\n"),
       "Found (302) - '" + url + "'", 302, 302},
      {"ThreeHundred", RawResponder::httpReply(300, "Multiple Choices", "text/xml", kSoapReply),
       "Multiple Choices (300) - '" + url + "'", 300, 300},
      {"ServiceUnavailableWithoutBody", RawResponder::httpReply(503, "Service Unavailable", "", ""),
       "Service Unavailable (503) - '" + url + "'", 503, 503},
      {"ReasonWithSpaces", RawResponder::httpReply(401, "Access Denied By Policy", "text/xml", ""),
       "Access Denied By Policy (401) - '" + url + "'", 401, 401},
      {"ServerErrorIsRead", RawResponder::httpReply(500, "Internal Server Error", "text/xml", kSoapReply),
       "ok", 0, 500},
      {"OtherTwoHundred", RawResponder::httpReply(202, "Accepted", "text/xml", kSoapReply), "ok", 0, 202},
      {"TextHtml", RawResponder::httpReply(200, "OK", "TEXT/HTML", "<html/>"),
       "Received content of invalid Content-Type setting: TEXT/HTML - SOAP expects \"text/xml\"", 0, 200},
      {"TextPlain", RawResponder::httpReply(200, "OK", "text/plain", "x"),
       "Received content of invalid Content-Type setting: text/plain - SOAP expects \"text/xml\"", 0, 200},
      {"TextHtmlWithCharsetIsHandedOn",
       RawResponder::httpReply(200, "OK", "text/html; charset=utf-8", kSoapReply), "ok", 0, 200},
      {"NoContentType", RawResponder::httpReply(200, "OK", "", kSoapReply), "ok", 0, 200},
      {"FirstContentTypeCounts",
       RawResponder::httpReply(200, "OK", "text/xml", kSoapReply, "Content-Type: text/plain\r\n"), "ok", 0,
       200},
      {"OverlongContentTypeIsEmpty",
       RawResponder::httpReply(200, "OK", "text/plain; x=" + std::string(250, 'x'), kSoapReply), "ok", 0,
       200},
      {"InterimContinue",
       "HTTP/1.1 100 Continue\r\n\r\n" + RawResponder::httpReply(200, "OK", "text/xml", kSoapReply), "ok", 0,
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.answerWith(c.reply);
    const Outcome out = call(transport);
    EXPECT_EQ(out.error, c.error == "ok" ? "ok" : "ESOAPHTTPException: " + c.error);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(transport.lastStatus(), c.lastStatus);
    if (c.error == "ok") {
      EXPECT_EQ(out.reply, kSoapReply);
    }
  }
}

TEST_F(Transport, ErrorStatusIsNotRetriedAndItsBodyNotRead) {
  server.answerWith(RawResponder::httpReply(404, "Not Found", "text/xml", kSoapReply));
  const Outcome out = call(transport);
  EXPECT_EQ(out.status, 404);
  EXPECT_EQ(out.reply, "");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(TransportBoundary, TakenFromMultipartContentType) {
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
    EXPECT_EQ(mimeBoundaryOf(contentType), boundary);
  }
}

TEST_F(Transport, ReportsTheBoundaryOfAMultipartReply) {
  server.answerWith(
      RawResponder::httpReply(200, "OK", "multipart/related; boundary=MIME_b; type=\"text/xml\"", "x"));
  EXPECT_EQ(transport.exchange(kAction, "<x/>").mimeBoundary, "MIME_b");
  EXPECT_EQ(transport.lastMimeBoundary(), "MIME_b");
}

// ---------------------------------------------------------------------------------
// Library failures: curl's text, the address and the action.

TEST(TransportFailure, ConnectionRefused) {
  const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/webservice/UserLogin.asmx";
  HttpTransport transport(url);
  const Outcome out = call(transport);
  EXPECT_EQ(out.error.rfind("ESOAPHTTPException: Failed to connect to 127.0.0.1 port ", 0), 0u) << out.error;
  EXPECT_NE(out.error.find(": Couldn't connect to server - URL:" + url + " - SOAPAction:" + kAction),
            std::string::npos)
      << out.error;
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(transport.lastStatus(), 0);
}

TEST(TransportFailure, UnknownHost) {
  HttpTransport transport("http://no-such-host.invalid/x");
  EXPECT_EQ(
      call(transport, "<x/>", "urn:a").error,
      "ESOAPHTTPException: Could not resolve host: no-such-host.invalid - URL:http://no-such-host.invalid/x "
      "- SOAPAction:urn:a");
}

TEST_F(Transport, ClosedInTheMiddleOfTheReply) {
  server.setScript([](RawResponder::Connection& c) {
    if (c.readRequest())
      c.send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100\r\n\r\n<SOAP-ENV:");
  });
  const Outcome out = call(transport);
  EXPECT_EQ(out.error, "ESOAPHTTPException: transfer closed with 90 bytes remaining to read" + suffix());
  EXPECT_EQ(transport.lastStatus(), 200);
}

TEST_F(Transport, ClosedBeforeAnyReply) {
  server.setScript([](RawResponder::Connection& c) { c.readRequest(); });
  EXPECT_EQ(call(transport).error, "ESOAPHTTPException: Empty reply from server" + suffix());
}

TEST_F(Transport, GarbageInsteadOfHttp) {
  server.setScript([](RawResponder::Connection& c) {
    if (c.readRequest()) c.send("SSH-2.0-OpenSSH\r\n\r\n");
  });
  EXPECT_EQ(call(transport).error, "ESOAPHTTPException: Received HTTP/0.9 when not allowed" + suffix());
}

TEST_F(Transport, StalledServerTimesOut) {
  server.setScript([](RawResponder::Connection& c) {
    if (c.readRequest()) c.stall();
  });
  HttpTransport impatient(server.url(), {.timeoutMs = 300});
  const auto start = std::chrono::steady_clock::now();
  const Outcome out = call(impatient);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(out.error.rfind("ESOAPHTTPException: Operation timed out after ", 0), 0u) << out.error;
  EXPECT_NE(out.error.find(" milliseconds with 0 bytes received" + suffix()), std::string::npos) << out.error;
  server.release();
}

TEST_F(Transport, StallAfterPartOfTheReplyTimesOut) {
  server.setScript([](RawResponder::Connection& c) {
    if (!c.readRequest()) return;
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n<a>");
    c.stall();
  });
  HttpTransport impatient(server.url(), {.timeoutMs = 300});
  const Outcome out = call(impatient);
  EXPECT_NE(out.error.find(" milliseconds with 3 out of 50 bytes received" + suffix()), std::string::npos)
      << out.error;
  server.release();
}

// ---------------------------------------------------------------------------------
// Bounded replies

TEST_F(Transport, ReplyOfExactlyTheLimitIsRead) {
  HttpTransport bounded(server.url(), {.maxReplySize = 1000});
  server.answerWith(RawResponder::httpReply(200, "OK", "text/xml", std::string(1000, 'r')));
  const Outcome out = call(bounded);
  EXPECT_EQ(out.error, "ok");
  EXPECT_EQ(out.reply.size(), 1000u);
}

TEST_F(Transport, ReplyOverSixteenMebibytesEndsTheCall) {
  const std::string big(16 * 1024 * 1024 + 1, 'r');
  struct Case {
    const char* name;
    std::string reply;
  };
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n";
  const Case cases[] = {
      {"DeclaredLength", RawResponder::httpReply(200, "OK", "text/xml", big)},
      {"UntilClose", head + "Connection: close\r\n\r\n" + big},
      {"DeclaredLengthWithPlusSign", head + "Content-Length: +16777217\r\n\r\n" + big},
      {"DeclaredLengthBeyondSixtyFourBits", head + "Content-Length: 99999999999999999999999\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.setScript([&c](RawResponder::Connection& conn) {
      if (conn.readRequest()) conn.send(c.reply);
    });
    const Outcome out = call(transport);
    EXPECT_EQ(out.error, "ESOAPHTTPException: The reply is larger than 16777216 bytes" + suffix());
    EXPECT_LE(out.reply.size(), 16u * 1024 * 1024);
  }
}

// ---------------------------------------------------------------------------------
// Address and connection

TEST(TransportAddress, OnlyHttpAndHttps) {
  for (const std::string good : {"https://example.test:8443/a/b?c=d", "HTTP://h/p", "http://127.0.0.1:1"}) {
    SCOPED_TRACE(good);
    EXPECT_EQ(HttpTransport(good).url(), good);
  }
  for (const std::string bad : {"ftp://h/p", "file:///etc/passwd", "no scheme", "mailto:a@b", ""}) {
    SCOPED_TRACE(bad);
    try {
      HttpTransport transport(bad);
      FAIL() << "accepted";
    } catch (const ESOAPHTTPException& e) {
      EXPECT_EQ(std::string(e.what()),
                "Invalid url '" + bad + "' - only supports 'http' and 'https' schemes");
      EXPECT_EQ(e.statusCode(), 0);
    }
  }
}

// Each exchange opens its own connection and closes it before it returns, whether it
// succeeded or not; the server is told nothing else.
TEST_F(Transport, EachExchangeOnAConnectionOfItsOwnClosedWhenItEnds) {
  std::atomic<int> closedByClient{0};
  std::atomic<int> served{0};
  server.setScript([&](RawResponder::Connection& c) {
    if (!c.readRequest()) return;
    c.send(++served == 2 ? RawResponder::httpReply(404, "Not Found", "text/html", "")
                         : RawResponder::httpReply(200, "OK", "text/xml", kSoapReply));
    if (!c.readRequest()) ++closedByClient;  // the client's end closed: no second request
  });
  EXPECT_EQ(call(transport).error, "ok");
  EXPECT_EQ(call(transport).status, 404);
  EXPECT_EQ(call(transport).error, "ok");
  EXPECT_EQ(server.connections(), 3);
  EXPECT_EQ(server.requests().size(), 3u);
  for (int i = 0; i < 100 && closedByClient < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(closedByClient, 3);
}

// Certificates are checked over https, always: a server
// with a self-signed certificate (openssl s_server) is refused.
class SelfSignedServer {
 public:
  SelfSignedServer() {
    char dir[] = "/tmp/marovia-tls-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return;
    m_dir = dir;
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + m_dir +
        "/k.pem -out " + m_dir + "/c.pem >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    port = closedPort();
    m_pid = ::fork();
    if (m_pid == 0) {
      const std::string accept = "127.0.0.1:" + std::to_string(port);
      const std::string cert = m_dir + "/c.pem";
      const std::string key = m_dir + "/k.pem";
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      ::execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert",
               cert.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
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

TEST(TransportTls, SelfSignedCertificateIsRefused) {
  if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
  SelfSignedServer server;
  ASSERT_TRUE(server.up);
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port) + "/x";
  HttpTransport transport(url);
  EXPECT_EQ(call(transport, "<x/>", "a").error,
            "ESOAPHTTPException: SSL certificate problem: self-signed certificate - URL:" + url +
                " - SOAPAction:a");
}

// ---------------------------------------------------------------------------------
// Through the proxy: the reply reaches the converter

class ThroughProxy : public ::testing::Test {
 protected:
  RawResponder server;
  HttpTransport transport{server.url()};
  SoapProxy proxy{"http://tempuri.org/", transport};
};

TEST_F(ThroughProxy, FaultWithStatus500ReachesTheConverter) {
  server.answerWith(RawResponder::httpReply(
      500, "Internal Server Error", "text/xml; charset=utf-8",
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
      "<faultcode>soap:Server</faultcode><faultstring>No news</faultstring><detail/></soap:Fault>"
      "</soap:Body></soap:Envelope>"));
  try {
    proxy.call(kGetNewsCount, {});
    FAIL() << "no error";
  } catch (const ERemotableException& e) {
    EXPECT_STREQ(e.what(), "No news");
    EXPECT_EQ(e.faultCode(), "soap:Server");
    EXPECT_EQ(e.faultDetail(), "<detail/>");
  }
  EXPECT_EQ(transport.lastStatus(), 500);
}

TEST_F(ThroughProxy, MultipartReplyIsDecoded) {
  const std::string body = "--MIME_b\r\nContent-Type: text/xml\r\n\r\n" + kSoapReply +
                           "\r\n--MIME_b\r\nContent-Type: image/png\r\n\r\n"
                           "\x89PNG\r\n--MIME_b--\r\n";
  server.answerWith(RawResponder::httpReply(
      200, "OK", "multipart/related; boundary=MIME_b; type=\"text/xml\"; start=\"<s>\"", body));
  EXPECT_EQ(proxy.call(kGetNewsCount, {}), "1234");
}

TEST_F(ThroughProxy, NonXmlReplyIsAParseError) {
  server.answerWith(RawResponder::httpReply(200, "OK", "text/xml", "Service Unavailable"));
  try {
    proxy.call(kGetNewsCount, {});
    FAIL() << "no error";
  } catch (const EDOMParseError& e) {
    EXPECT_STREQ(e.what(), "Start tag expected, '<' not found\nLine: 1\nService Unavailable");
  }
}

TEST_F(ThroughProxy, ExternalReferencesInTheReplyAreNeverFetched) {
  RawResponder bait;  // counts every connection made to it
  const std::string url = bait.url("/evil");
  const std::string envelope =
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body><R>"
      "<return>RESULT</return></R></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  const std::pair<std::string, std::string> cases[] = {
      {"<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url + "\">]>", "&x;"},
      {"<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]>", "1"},
      {"<!DOCTYPE r SYSTEM \"" + url + "\">", "1"},
      {"", "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"" + url + "\"/>"},
  };
  const std::vector<Argument> top{std::int32_t{1}};
  for (const auto& [doctype, result] : cases) {
    SCOPED_TRACE(doctype + result);
    std::string reply = doctype + envelope;
    reply.replace(reply.find("RESULT"), 6, result);
    server.answerWith(RawResponder::httpReply(200, "OK", "text/xml", reply));
    EXPECT_EQ(proxy.call(kGetNewsList, top), result);
  }
  EXPECT_EQ(bait.connections(), 0);
}

}  // namespace
}  // namespace marovia
