// The HTTP transport against a scripted raw TCP responder: the exact request, the
// reply's status and Content-Type, every failure with its message, and the connection
// kept from one exchange to the next.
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
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "raw_responder.h"
#include "service/errors.h"
#include "service/http_transport.h"
#include "service/soap_contract.h"
#include "service/soap_proxy.h"
#include "service/transport_messages.h"

namespace marovia {
namespace {

using testing::RawResponder;

// The SOAPAction sent by every test that passes none of its own; it appears quoted in the request
// header and at the end of each expected failure message.
const std::string kAction = "http://tempuri.org/GetNewsCount";
// A minimal envelope the responder sends back; replies are compared with it byte for byte, and the
// proxy tests read 1234 from its return element.
const std::string kSoapReply =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
    "<R><return>1234</return></R></SOAP-ENV:Body></SOAP-ENV:Envelope>";

// "Class: message" and the status an exchange of body ended with, or "ok" and the reply.
struct Outcome {
  // "ok" on success; otherwise the exception's class name, a colon and its message.
  std::string error;
  // Set only when an ESOAPHTTPException is caught, from its statusCode(); it stays 0 on success
  // and on any other exception.
  int status = 0;
  std::string reply;
};

// Runs one exchange and folds its result or its exception into an Outcome, so tests compare
// strings instead of writing try blocks. ESOAPHTTPException is caught first so that its status
// code is kept; any other std::exception is named through serviceErrorClass.
Outcome call(HttpTransport& transport, std::string_view body = "<x/>", const std::string& action = kAction) {
  Outcome out;
  try {
    // Only the reply body is kept; the status and the MIME boundary are read back from the
    // transport by the tests that need them.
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

// The message of a transport failure of this kind on an exchange with url and action.
std::string failureMessage(TransportFailure kind, const std::string& url, const std::string& action = kAction,
                           std::string_view detail = {}) {
  // The expected text is the prefix, the kind's sentence (with detail where the kind takes one),
  // then " - URL:" with the url and " - SOAPAction:" with the action, so each failure test also
  // checks that both the address and the action are reported.
  return "ESOAPHTTPException: " + transportFailureText(kind, detail) + " - URL:" + url +
         " - SOAPAction:" + action;
}

// Each test gets a fresh responder and a transport aimed at its url. The member order matters:
// server is declared first, so it exists before transport's initializer asks it for its url.
class Transport : public ::testing::Test {
 protected:
  // failureMessage with this fixture's url and kAction filled in.
  std::string failure(TransportFailure kind, std::string_view detail = {}) const {
    return failureMessage(kind, server.url(), kAction, detail);
  }

  RawResponder server;
  HttpTransport transport{server.url()};
};

// A port on which nothing listens.
std::uint16_t closedPort() {
  // Binding to port 0 lets the kernel choose a free port, and getsockname reads that port back.
  // The socket is closed without ever listening, so a connect to the port is refused unless
  // something else binds it in the meantime.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // getsockname reads len as the buffer size and writes back the size it actually used.
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// ---------------------------------------------------------------------------------
// The request

TEST_F(Transport, SendsExactlyTheRequestLineHeadersAndBody) {
  // The responder answers every request with this 200 text/xml reply.
  server.answerWith(RawResponder::httpReply(200, "OK", "text/xml; charset=utf-8", kSoapReply));
  // The body holds three non-ASCII bytes and an entity, so a Content-Length counted in bytes
  // (body.size()) differs from one counted in characters.
  const std::string body = "<?xml version=\"1.0\"?>\n<e>\xE4\xB8\xAD &amp;</e>";
  const Outcome out = call(transport, body);
  ASSERT_EQ(out.error, "ok");
  EXPECT_EQ(out.reply, kSoapReply);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The whole request is compared as one string: the path from the url, Host with the responder's
  // port, the quoted SOAPAction, the fixed headers in this order, the length in bytes, and then
  // the body unchanged.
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
  // A text/xml reply has no boundary, so the transport reports an empty one.
  EXPECT_EQ(transport.lastMimeBoundary(), "");
}

// 70000 bytes ending in a different byte, so a body that is cut short or shifted fails the final
// comparison.
TEST_F(Transport, LargeBodyGoesWholeWithItsLength) {
  std::string body(70000, 'a');
  body.back() = 'z';
  ASSERT_EQ(call(transport, body).error, "ok");
  const std::string request = server.requests().at(0);
  EXPECT_NE(request.find("\r\nContent-Length: 70000\r\n"), std::string::npos);
  // No chunked encoding and no Expect header: the body is sent in the same request, with its
  // length declared up front.
  EXPECT_EQ(request.find("Transfer-Encoding"), std::string::npos);
  EXPECT_EQ(request.find("Expect"), std::string::npos);
  // Everything after the blank line that ends the headers must be the body, with nothing added or
  // lost.
  EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), body);
}

// ---------------------------------------------------------------------------------
// The reply

TEST_F(Transport, StatusAndContentTypeOfTheReply) {
  // One reply script per case, with the outcome expected from it.
  struct Case {
    const char* name;
    std::string reply;
    std::string error;  // after "ESOAPHTTPException: ", or "ok"
    int status;         // the error's
    int lastStatus;     // the transport's report
  };
  // Captured once because the expected error messages quote the url.
  const std::string url = server.url();
  // In these cases, a 3xx, 4xx or 503 status throws with its reason phrase and status, while 500
  // and 202 are read as replies. A 200 whose Content-Type is text/html or text/plain with no
  // parameters fails the Content-Type check. With a charset, with no header, or with a second
  // Content-Type after the first, the reply is handed on. A header value of about 260 characters
  // counts as empty, and an interim 100 reply is skipped so the following 200 is used.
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
  // All cases share one transport and one responder, so each case runs on whatever connection
  // state the one before it left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.answerWith(c.reply);
    const Outcome out = call(transport);
    // A case's error text is stored without the class prefix, so the prefix is added here unless
    // the case expects "ok".
    EXPECT_EQ(out.error, c.error == "ok" ? "ok" : "ESOAPHTTPException: " + c.error);
    EXPECT_EQ(out.status, c.status);
    // lastStatus is set even when the exchange throws: the TextHtml case fails yet reports 200.
    EXPECT_EQ(transport.lastStatus(), c.lastStatus);
    if (c.error == "ok") {
      EXPECT_EQ(out.reply, kSoapReply);
    }
  }
}

// A 404 that carries a valid SOAP body still fails: the body is not returned, and exactly one
// request reaches the server.
TEST_F(Transport, ErrorStatusIsNotRetriedAndItsBodyNotRead) {
  server.answerWith(RawResponder::httpReply(404, "Not Found", "text/xml", kSoapReply));
  const Outcome out = call(transport);
  EXPECT_EQ(out.status, 404);
  EXPECT_EQ(out.reply, "");
  EXPECT_EQ(server.requests().size(), 1u);
}

// mimeBoundaryOf returns the boundary parameter exactly as written, quotes included. In these
// cases it does so only for multipart/related (the type in any letter case) with a lowercase
// "boundary=". multipart/mixed, text/xml, an uppercase parameter name and an empty string all give
// "".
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

// The exchange result carries the boundary, and the transport keeps it for lastMimeBoundary().
TEST_F(Transport, ReportsTheBoundaryOfAMultipartReply) {
  server.answerWith(
      RawResponder::httpReply(200, "OK", "multipart/related; boundary=MIME_b; type=\"text/xml\"", "x"));
  EXPECT_EQ(transport.exchange(kAction, "<x/>").mimeBoundary, "MIME_b");
  EXPECT_EQ(transport.lastMimeBoundary(), "MIME_b");
}

// ---------------------------------------------------------------------------------
// Transport failures: the sentence of their kind, the address and the action.

TEST(TransportFailure, ConnectionRefused) {
  // closedPort() yields a port with nothing listening, so the connect is refused.
  const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/webservice/UserLogin.asmx";
  HttpTransport transport(url);
  const Outcome out = call(transport);
  EXPECT_EQ(out.error, failureMessage(TransportFailure::ConnectionRefused, url));
  EXPECT_EQ(out.status, 0);
  // No reply was received, so neither the error nor the transport has a status.
  EXPECT_EQ(transport.lastStatus(), 0);
}

TEST(TransportFailure, UnknownHost) {
  // The reserved .invalid domain never resolves, so name lookup fails and the custom action
  // "urn:a" has to appear in the message.
  HttpTransport transport("http://no-such-host.invalid/x");
  EXPECT_EQ(call(transport, "<x/>", "urn:a").error,
            failureMessage(TransportFailure::HostNotFound, "http://no-such-host.invalid/x", "urn:a"));
}

// A listener whose accept queue is full: the kernel drops further connection attempts
// unanswered, so a connect waits.
class FullListener {
 public:
  // Binds an ephemeral loopback port and listens with a backlog of 0, then opens three
  // non-blocking connects that nobody accepts. Non-blocking means the filler connects return at
  // once rather than waiting themselves.
  FullListener() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listen, 0);
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    // Read after getsockname, which filled addr with the chosen port; the filler connects reuse
    // that same addr.
    port = ntohs(addr.sin_port);
    for (int& fd : m_fillers) {
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
  }
  // Closes the filler sockets first and the listener last.
  ~FullListener() {
    for (const int fd : m_fillers) ::close(fd);
    ::close(m_listen);
  }
  std::uint16_t port = 0;

 private:
  int m_listen = -1;
  // Each slot holds one filler socket, or -1 until the constructor opens it.
  int m_fillers[3] = {-1, -1, -1};
};

// With a 200 ms connect time-out the call has to fail well inside 3 s, which shows the connect
// limit ended it and not some longer default.
TEST(TransportFailure, ConnectTimesOut) {
  FullListener listener;
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port) + "/x";
  HttpTransport transport(url, {.connectTimeoutMs = 200});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call(transport).error, failureMessage(TransportFailure::ConnectTimeout, url));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// The reply announces 100 body bytes but sends only a few, then the script returns and the
// connection closes.
TEST_F(Transport, ClosedInTheMiddleOfTheReply) {
  server.setScript([](RawResponder::Connection& c) {
    if (c.readRequest())
      c.send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100\r\n\r\n<SOAP-ENV:");
  });
  const Outcome out = call(transport);
  EXPECT_EQ(out.error, failure(TransportFailure::ClosedDuringReply));
  // The status line was parsed before the close, so 200 is still reported.
  EXPECT_EQ(transport.lastStatus(), 200);
}

TEST_F(Transport, ClosedBeforeAnyReply) {
  // The request is read and the connection closed without a byte of reply.
  server.setScript([](RawResponder::Connection& c) { c.readRequest(); });
  EXPECT_EQ(call(transport).error, failure(TransportFailure::ClosedBeforeReply));
}

TEST_F(Transport, GarbageInsteadOfHttp) {
  server.setScript([](RawResponder::Connection& c) {
    // The request gets an answer whose first line is not an HTTP status line.
    if (c.readRequest()) c.send("SSH-2.0-OpenSSH\r\n\r\n");
  });
  EXPECT_EQ(call(transport).error, failure(TransportFailure::NotHttp));
}

// Stalls on the first request of a connection, or on the second after answering the
// first; the whole exchange's time-out ends either.
TEST_F(Transport, StalledServerTimesOut) {
  // answered 0 stalls on the first request of a connection; answered 1 replies once and then
  // stalls on the second request of the same connection.
  for (const int answered : {0, 1}) {
    SCOPED_TRACE(answered);
    server.setScript([answered](RawResponder::Connection& c) {
      for (int i = 0; i < answered; ++i) {
        if (!c.readRequest()) return;
        c.send(RawResponder::httpReply(200, "OK", "text/xml", kSoapReply));
      }
      if (c.readRequest()) c.stall();
    });
    // A new transport with a 300 ms whole-exchange time-out is made for each round.
    HttpTransport impatient(server.url(), {.timeoutMs = 300});
    for (int i = 0; i < answered; ++i) EXPECT_EQ(call(impatient).error, "ok");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call(impatient).error, failure(TransportFailure::ReplyTimeout));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
  server.release();
}

// A cancel from another thread ends a stalled exchange long before its time-out, and
// every later exchange fails at once without reaching the server.
TEST_F(Transport, CancelEndsTheStalledExchangeAndEveryLaterOne) {
  server.setScript([](RawResponder::Connection& c) {
    if (c.readRequest()) c.stall();
  });
  // A 60 s time-out, so only the cancel can end the call inside the 20 s bound.
  HttpTransport patient(server.url(), {.timeoutMs = 60000});
  // Waits until the responder has recorded the request, so the cancel arrives while the exchange
  // is waiting for its reply.
  std::thread canceller([&] {
    while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    patient.cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call(patient).error, failure(TransportFailure::Cancelled));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  canceller.join();
  // The transport stays cancelled: the request count below stays at 1, so this exchange never
  // reached the server.
  EXPECT_EQ(call(patient).error, failure(TransportFailure::Cancelled));
  EXPECT_EQ(server.requests().size(), 1u);
  server.release();
}

// Headers and the start of a 50-byte body arrive, then nothing more; the status is known before
// the time-out ends the call.
TEST_F(Transport, StallAfterPartOfTheReplyTimesOut) {
  server.setScript([](RawResponder::Connection& c) {
    if (!c.readRequest()) return;
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n<a>");
    c.stall();
  });
  HttpTransport impatient(server.url(), {.timeoutMs = 300});
  EXPECT_EQ(call(impatient).error, failure(TransportFailure::ReplyTimeout));
  EXPECT_EQ(impatient.lastStatus(), 200);
  server.release();
}

// ---------------------------------------------------------------------------------
// Bounded replies

TEST_F(Transport, ReplyOfExactlyTheLimitIsRead) {
  // With a 1000-byte limit, a body of exactly 1000 bytes is accepted, so the limit includes its
  // own value.
  HttpTransport bounded(server.url(), {.maxReplySize = 1000});
  server.answerWith(RawResponder::httpReply(200, "OK", "text/xml", std::string(1000, 'r')));
  const Outcome out = call(bounded);
  EXPECT_EQ(out.error, "ok");
  EXPECT_EQ(out.reply.size(), 1000u);
}

// The default limit is 16 MiB, 16777216 bytes, which the error carries as its detail. One byte
// more ends the call whether the size is declared, found by reading until the close, or declared
// as a number too big for 64 bits.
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
      {"DeclaredLengthBeyondSixtyFourBits", head + "Content-Length: 99999999999999999999999\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case's script sends that case's whole reply once the request has been read.
    server.setScript([&c](RawResponder::Connection& conn) {
      if (conn.readRequest()) conn.send(c.reply);
    });
    const Outcome out = call(transport);
    EXPECT_EQ(out.error, failure(TransportFailure::ReplyTooLarge, "16777216"));
    // Whatever was read before the call ended stays within the limit.
    EXPECT_LE(out.reply.size(), 16u * 1024 * 1024);
  }
}

// A length is digits alone: a signed one is no HTTP reply, on every libcurl (8 refuses it
// itself, 7 would read "+N" as N).
TEST_F(Transport, SignedContentLengthIsNoHttpReply) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n";
  // A plus sign over the limit, a plus sign on a small length, and a minus sign: each must fail as
  // NotHttp.
  for (const std::string length : {"+16777217", "+12", "-12"}) {
    SCOPED_TRACE(length);
    server.setScript([&](RawResponder::Connection& conn) {
      if (conn.readRequest()) conn.send(head + "Content-Length: " + length + "\r\n\r\n<a>b</a>\r\n");
    });
    EXPECT_EQ(call(transport).error, failure(TransportFailure::NotHttp));
  }
}

// ---------------------------------------------------------------------------------
// Address and connection

TEST(TransportAddress, OnlyHttpAndHttps) {
  // These URLs are accepted and url() gives the string back unchanged; the scheme matches in any
  // letter case, and a url with only a host and port is accepted.
  for (const std::string good : {"https://example.test:8443/a/b?c=d", "HTTP://h/p", "http://127.0.0.1:1"}) {
    SCOPED_TRACE(good);
    EXPECT_EQ(HttpTransport(good).url(), good);
  }
  // Each of these makes the constructor throw, with status 0 and a message that quotes the url.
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

// Consecutive exchanges go over one connection while the server keeps it open.
TEST_F(Transport, ConsecutiveExchangesShareOneConnection) {
  // The same reply is given to every request on every connection.
  server.answerWith(RawResponder::httpReply(200, "OK", "text/xml", kSoapReply));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(call(transport).error, "ok");
  // Five exchanges and five requests, yet the responder accepted one connection.
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.requests().size(), 5u);
}

// An exchange that stops reading a reply closes its connection, and the server is told
// nothing else; the next exchange opens a new one.
TEST_F(Transport, AnExchangeThatStopsReadingClosesItsConnection) {
  // Atomic because the script runs on the responder's side while the test thread reads both
  // counters.
  std::atomic<int> closedByClient{0};
  std::atomic<int> served{0};
  server.setScript([&](RawResponder::Connection& c) {
    // Serves requests until the client closes its end; only the second request gets the 404.
    while (c.readRequest()) {
      c.send(++served == 2 ? RawResponder::httpReply(404, "Not Found", "text/html", "<html>gone</html>")
                           : RawResponder::httpReply(200, "OK", "text/xml", kSoapReply));
    }
    ++closedByClient;  // the client's end closed
  });
  EXPECT_EQ(call(transport).error, "ok");
  EXPECT_EQ(call(transport).status, 404);
  // Waits up to about one second for the script to see the close.
  for (int i = 0; i < 100 && closedByClient < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(closedByClient, 1);
  EXPECT_EQ(call(transport).error, "ok");
  // The third exchange went over a new connection: two connections and three requests in all.
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(server.requests().size(), 3u);
}

// The server closes the kept connection between two exchanges, saying so or not: the
// second exchange goes out once, on a new connection, and succeeds.
TEST(TransportReuse, ConnectionClosedByTheServerMeanwhileIsReopened) {
  // Silently: the server closes after a plain reply. SayingSo: the reply carries Connection: close
  // first.
  const std::pair<const char*, std::string> cases[] = {
      {"Silently", RawResponder::httpReply(200, "OK", "text/xml", kSoapReply)},
      {"SayingSo", RawResponder::httpReply(200, "OK", "text/xml", kSoapReply, "Connection: close\r\n")},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    // A fresh responder per case, so its connection counts start at zero.
    RawResponder server;
    server.setScript([&reply](RawResponder::Connection& c) {
      if (c.readRequest()) c.send(reply);  // then closes
    });
    HttpTransport transport(server.url());
    EXPECT_EQ(call(transport).error, "ok");
    // Waits until the server's close has been recorded, so the second exchange finds its kept
    // connection already closed.
    for (int i = 0; i < 200 && server.closedConnections() < 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server.closedConnections(), 1);
    const Outcome second = call(transport, "<second/>");
    EXPECT_EQ(second.error, "ok");
    EXPECT_EQ(second.reply, kSoapReply);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The second request went out exactly once, on the second connection.
    EXPECT_NE(requests[1].find("<second/>"), std::string::npos);
    EXPECT_EQ(server.connections(), 2);
  }
}

// The server reads the second request on the kept connection and closes it without a
// reply: it may have acted on the request, so the request is not sent again and the
// exchange fails. The next one opens a new connection.
TEST_F(Transport, RequestThatWentOutIsNotSentAgain) {
  std::atomic<int> accepted{0};
  server.setScript([&](RawResponder::Connection& c) {
    // Counting accepted connections marks the first one; only there does the second request get
    // closed without a reply.
    const bool first = ++accepted == 1;
    while (c.readRequest()) {
      if (first && c.lastRequest().find("<second/>") != std::string::npos) return;  // closes, no reply
      c.send(RawResponder::httpReply(200, "OK", "text/xml", kSoapReply));
    }
  });
  EXPECT_EQ(call(transport, "<first/>").error, "ok");
  // The request already went out, so it is not sent again; the exchange fails as
  // ClosedBeforeReply.
  EXPECT_EQ(call(transport, "<second/>").error, failure(TransportFailure::ClosedBeforeReply));
  // The third exchange succeeds on a new connection, and three requests in all show the second was
  // not repeated.
  EXPECT_EQ(call(transport, "<third/>").error, "ok");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].find("<second/>"), std::string::npos);
  EXPECT_NE(requests[2].find("<third/>"), std::string::npos);
}

// Certificates are checked over https, always: a server
// with a self-signed certificate (openssl s_server) is refused.
class SelfSignedServer {
 public:
  // Makes a temporary directory, writes a key and a one-day self-signed certificate into it, picks
  // a free port and runs openssl s_server there in a child process, then polls until it accepts
  // connections. Any early return leaves up false, which the test asserts.
  SelfSignedServer() {
    char dir[] = "/tmp/marovia-tls-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the directory.
    if (::mkdtemp(dir) == nullptr) return;
    m_dir = dir;
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + m_dir +
        "/k.pem -out " + m_dir + "/c.pem >/dev/null 2>&1";
    // If certificate generation fails, no child is started and up stays false.
    if (std::system(make.c_str()) != 0) return;
    port = closedPort();
    m_pid = ::fork();
    // Child process: quiet its output and exec the server.
    if (m_pid == 0) {
      const std::string accept = "127.0.0.1:" + std::to_string(port);
      const std::string cert = m_dir + "/c.pem";
      const std::string key = m_dir + "/k.pem";
      // If either redirection fails, _exit ends the child without running the parent's exit
      // handlers or flushing the stdio buffers it inherited.
      if (std::freopen("/dev/null", "w", stdout) == nullptr ||
          std::freopen("/dev/null", "w", stderr) == nullptr)
        ::_exit(127);
      ::execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert",
               cert.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Up when it accepts a connection.
    for (int i = 0; i < 100 && !up; ++i) {
      // Up to 100 tries 50 ms apart, about five seconds, for the server to start accepting.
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
  // Terminates and reaps the child only if one was forked, then removes the directory, ignoring
  // any error.
  ~SelfSignedServer() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (!m_dir.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(m_dir, ignored);
    }
  }
  bool up = false;
  std::uint16_t port = 0;

 private:
  std::string m_dir;
  pid_t m_pid = -1;
};

TEST(TransportTls, SelfSignedCertificateIsRefused) {
  // Skipped where no openssl binary is found at this path.
  if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
  SelfSignedServer server;
  ASSERT_TRUE(server.up);
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port) + "/x";
  HttpTransport transport(url);
  // The handshake is refused because the certificate is self-signed, and the message names the
  // https url and the action "a".
  EXPECT_EQ(call(transport, "<x/>", "a").error,
            failureMessage(TransportFailure::CertificateRejected, url, "a"));
}

// ---------------------------------------------------------------------------------
// Through the proxy: the reply reaches the converter

class ThroughProxy : public ::testing::Test {
 protected:
  // The proxy sends its calls through transport to the responder; members are built in order, each
  // from the one above it.
  RawResponder server;
  HttpTransport transport{server.url()};
  SoapProxy proxy{"http://tempuri.org/", transport};
};

// A 500 reply is handed on rather than thrown, so the proxy sees the SOAP fault and turns it into
// ERemotableException: faultstring as the message, faultcode, and the detail element as raw text.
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

// The proxy takes the text/xml part marked by the boundary and reads 1234 from it; the binary part
// after it does not affect the result.
TEST_F(ThroughProxy, MultipartReplyIsDecoded) {
  const std::string body = "--MIME_b\r\nContent-Type: text/xml\r\n\r\n" + kSoapReply +
                           "\r\n--MIME_b\r\nContent-Type: image/png\r\n\r\n"
                           "\x89PNG\r\n--MIME_b--\r\n";
  server.answerWith(RawResponder::httpReply(
      200, "OK", "multipart/related; boundary=MIME_b; type=\"text/xml\"; start=\"<s>\"", body));
  EXPECT_EQ(proxy.call(kGetNewsCount, {}), "1234");
}

// A text/xml reply that is not XML becomes an EDOMParseError whose message gives the parser's
// text, the line, and the reply itself.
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
  // A second responder that the reply documents point at; zero connections to it at the end show
  // that nothing was fetched.
  RawResponder bait;  // counts every connection made to it
  const std::string url = bait.url("/evil");
  const std::string envelope =
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body><R>"
      "<return>RESULT</return></R></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  // The document's text, and what the call gives: the result, or the start of the
  // parse error it throws.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url + "\">]>", "&x;",
       "Entity 'x' is external and is not loaded"},
      {"<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]>", "1", "1"},
      {"<!DOCTYPE r SYSTEM \"" + url + "\">", "1", "1"},
      {"", "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"" + url + "\"/>",
       "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"" + url + "\"/>"},
  };
  // One int32 argument of 1 for the GetNewsList call.
  const std::vector<Argument> top{std::int32_t{1}};
  // An external general entity gives a parse error saying it is not loaded. An external parameter
  // entity and an external DTD subset are ignored, and the result is 1. An XInclude element is
  // returned as plain text without being processed.
  for (const auto& [doctype, result, outcome] : cases) {
    SCOPED_TRACE(doctype + result);
    std::string reply = doctype + envelope;
    // Swaps the 6-character RESULT placeholder for the case's content.
    reply.replace(reply.find("RESULT"), 6, result);
    server.answerWith(RawResponder::httpReply(200, "OK", "text/xml", reply));
    std::string got;
    try {
      got = proxy.call(kGetNewsList, top);
    } catch (const EDOMParseError& e) {
      // Only the start of the parse error, as long as the expected text, is compared.
      got = std::string(e.what()).substr(0, outcome.size());
    }
    EXPECT_EQ(got, outcome);
  }
  EXPECT_EQ(bait.connections(), 0);
}

}  // namespace
}  // namespace marovia
