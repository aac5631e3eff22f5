// Replies written to hurt the client: entity-expansion bombs and a reply far larger than
// the 16 MiB bound. Every case runs in a forked child that reports its outcome, its
// wall time and how far its peak resident memory (VmHWM) rose above its resident
// memory at the start, so a bomb's cost is measured, not assumed. Each case prints a
// "hostile:" line with its figures.
//
// External entities and DTDs pointing at a loopback server are proven never fetched in
// test_http_transport.cpp (ThroughProxy.ExternalReferencesInTheReplyAreNeverFetched) and
// test_soap_converter.cpp (file URLs); they are not repeated here.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "service/errors.h"
#include "service/http_transport.h"
#include "service/soap_contract.h"
#include "service/soap_converter.h"
#include "service/transport_messages.h"

#if defined(__SANITIZE_ADDRESS__)
#define MAROVIA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MAROVIA_ASAN 1
#endif
#endif

namespace marovia::testing {
namespace {

// The client's bound. AddressSanitizer keeps freed blocks in quarantine, so in its build
// the peak also holds every buffer a growing reply went through and their shadow (26 MiB
// more for a reply at the bound, measured); there the bound allows for that.
#ifdef MAROVIA_ASAN
constexpr long kMemoryBoundKiB = 96 * 1024;
#else
constexpr long kMemoryBoundKiB = 64 * 1024;
#endif
// Generous: the figures printed are the measurement, this only stops a runaway case.
constexpr double kSanityCapSeconds = 10.0;

// ---------------------------------------------------------------------------------
// Measuring a case in a child process

struct Measured {
  std::string outcome;
  long peakGrowthKiB = -1;  // VmHWM at the end less VmRSS at the start
  double seconds = -1;
};

// A "Vm...:" field of /proc/self/status in KiB, -1 when absent.
long statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  }
  return -1;
}

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0 && errno != EINTR) return;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
}

// Runs body in a forked child (which has only this thread, and leaves with _exit so
// that nothing of the parent is torn down twice) and returns what it measured. A child
// that dies or hangs for a minute fails the test.
Measured inChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(60);
    const long before = statusKiB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    std::string outcome;
    try {
      outcome = body();
    } catch (const std::exception& e) {
      outcome = std::string("unexpected ") + serviceErrorClass(e) + ": " + e.what();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const long peak = statusKiB("VmHWM:");
    writeAll(fds[1], std::to_string(peak - before) + " " + std::to_string(elapsed.count()) + "\n" + outcome);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      report.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Measured m;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the child died (wait status " << status << ")";
    return m;
  }
  const std::size_t newline = report.find('\n');
  if (newline == std::string::npos) {
    ADD_FAILURE() << "the child reported nothing";
    return m;
  }
  m.peakGrowthKiB = std::strtol(report.c_str(), nullptr, 10);
  m.seconds = std::strtod(report.c_str() + report.find(' '), nullptr);
  m.outcome = report.substr(newline + 1);
  return m;
}

void print(const std::string& name, const Measured& m, const std::string& extra = {}) {
  std::printf("hostile: %-28s peak growth %7.1f MiB  %9.2f ms%s\n", name.c_str(),
              static_cast<double>(m.peakGrowthKiB) / 1024.0, m.seconds * 1000.0, extra.c_str());
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------------
// Entity-expansion bombs

const std::string kEnvelopeOpen =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">";

std::string inBody(const std::string& response) {
  return kEnvelopeOpen + "<SOAP-ENV:Body><R>" + response + "</R></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Ten levels of ten references each: &a9; stands for 10^9 copies of "lol".
std::string billionLaughsDtd() {
  std::string dtd = "<!DOCTYPE r [<!ENTITY a0 \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    dtd += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) dtd += "&a" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  return dtd + "]>";
}

// One flat entity of 50 000 characters, and 2 000 references to it: 58 KB that stand
// for 100 MB, with no nesting for the parser's loop check to find.
const std::string kQuadraticDtd = "<!DOCTYPE r [<!ENTITY e \"" + std::string(50000, 'x') + "\">]>";
std::string references(const std::string& name, int count) {
  std::string refs;
  for (int i = 0; i < count; ++i) refs += "&" + name + ";";
  return refs;
}

std::string decoded(const Operation& operation, const std::string& reply) {
  try {
    return "= " + decodeReply(operation, reply);
  } catch (const std::exception& e) {
    return std::string(serviceErrorClass(e)) + ": " + e.what();
  }
}

// Entity expansion is bounded by ten times the reply's size and by 16 MiB: a reply past
// either is refused before it is expanded, and the message names the limit; a reply
// within both is expanded.
TEST(HostileReply, EntityBombsEndQuicklyInBoundedMemory) {
  const std::string refs = references("e", 2000);
  const std::string pastTenTimes = "EDOMParseError: Entity expansion exceeds 10 times the reply's size\n";
  const std::string pastSixteenMebibytes = "EDOMParseError: Entity expansion exceeds 16777216 bytes\n";
  // 2 MiB of text: ten times it is more than 16 MiB.
  const std::string bigDtd = "<!DOCTYPE r [<!ENTITY b \"" + std::string(2 * 1024 * 1024, 'b') + "\">]>";
  struct Case {
    const char* name;
    std::string reply;
    std::string outcome;  // exact, or the start of an EDOMParseError
  };
  const Case cases[] = {
      {"BillionLaughsInText", billionLaughsDtd() + inBody("<return>&a9;</return>"), pastTenTimes},
      {"BillionLaughsInAttribute", billionLaughsDtd() + inBody("<return href=\"&a9;\">x</return>"),
       pastTenTimes},
      {"QuadraticInText", kQuadraticDtd + inBody("<return>" + refs + "</return>"), pastTenTimes},
      {"QuadraticInHref", kQuadraticDtd + inBody("<return href=\"" + refs + "\">x</return>"), pastTenTimes},
      {"QuadraticInId", kQuadraticDtd + inBody("<return href=\"#q\">x</return><b id=\"" + refs + "\">y</b>"),
       pastTenTimes},
      {"QuadraticInMustUnderstand",
       kQuadraticDtd + kEnvelopeOpen + "<SOAP-ENV:Header><h mustUnderstand=\"" + refs +
           "\"/></SOAP-ENV:Header><SOAP-ENV:Body/></SOAP-ENV:Envelope>",
       pastTenTimes},
      {"NineTimesTheReply", kQuadraticDtd + inBody("<return>" + references("e", 9) + "</return>"),
       "= " + std::string(450000, 'x')},
      {"SixteenMebibytesPassed", bigDtd + inBody("<return>" + references("b", 9) + "</return>"),
       pastSixteenMebibytes},
      {"FourteenMebibytes", bigDtd + inBody("<return>" + references("b", 7) + "</return>"),
       "= " + std::string(14 * 1024 * 1024, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Measured m = inChild([&c] { return decoded(kGetNewsList, c.reply); });
    print(c.name, m, "  " + m.outcome.substr(0, m.outcome.find('\n')).substr(0, 60));
    if (c.outcome.starts_with("EDOMParseError: ")) {
      EXPECT_EQ(m.outcome.rfind(c.outcome, 0), 0u) << m.outcome.substr(0, 300);
      EXPECT_LT(m.outcome.size(), 200u);
    } else {
      EXPECT_TRUE(m.outcome == c.outcome) << m.outcome.substr(0, 300);
    }
    EXPECT_GE(m.peakGrowthKiB, 0);
    EXPECT_LT(m.peakGrowthKiB, kMemoryBoundKiB);
    EXPECT_LT(m.seconds, kSanityCapSeconds);
  }
}

// ---------------------------------------------------------------------------------
// A reply of 100 MB

// A loopback server for one connection, run in a child process of its own (so that
// this test process stays single-threaded and forks its measured children safely): it
// reads the request, sends head and then a body of bodySize bytes made as it goes (in
// chunked framing when asked), closes, and reports how much of the body the client's
// side took before closing its end.
class FloodServer {
 public:
  FloodServer(const std::string& head, std::size_t bodySize, bool chunked) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int report[2];
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe(report) != 0) {
      throw std::runtime_error("FloodServer: bind");
    }
    m_port = ntohs(addr.sin_port);
    std::fflush(nullptr);
    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("FloodServer: fork");
    if (m_pid == 0) {
      ::close(report[0]);
      ::alarm(60);
      const Result result = serve(listener, head, bodySize, chunked);
      writeAll(report[1], std::to_string(result.sent) + " " + (result.cutShort ? "1" : "0"));
      ::_exit(0);
    }
    ::close(listener);
    ::close(report[1]);
    m_report = report[0];
  }
  ~FloodServer() { wait(); }
  FloodServer(const FloodServer&) = delete;
  FloodServer& operator=(const FloodServer&) = delete;

  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/webservice/UserLogin.asmx";
  }

  struct Result {
    std::size_t sent = 0;   // body bytes the client's side took, its socket buffers included
    bool cutShort = false;  // the client closed before the whole body went
  };
  // Waits for the server to end and returns what it reported.
  Result wait() {
    if (m_pid > 0) {
      std::string text;
      char buffer[64];
      for (ssize_t n; (n = ::read(m_report, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
      ::close(m_report);
      ::waitpid(m_pid, nullptr, 0);
      m_pid = -1;
      m_result.sent = std::strtoull(text.c_str(), nullptr, 10);
      m_result.cutShort = text.size() >= 1 && text.back() == '1';
    }
    return m_result;
  }

 private:
  // Sends all of data, adding what the kernel took to *counted; false once the client
  // has closed its end.
  static bool sendAll(int fd, const char* data, std::size_t size, std::size_t* counted = nullptr) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
      if (counted != nullptr) *counted += static_cast<std::size_t>(n);
    }
    return true;
  }

  static Result serve(int listener, const std::string& head, std::size_t bodySize, bool chunked) {
    Result result;
    pollfd wait{listener, POLLIN, 0};
    if (::poll(&wait, 1, 30000) != 1) return result;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return result;
    // The request: a head and a small body, read until the head is complete.
    std::string request;
    char in[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, in, sizeof in, 0);
      if (n <= 0) break;
      request.append(in, static_cast<std::size_t>(n));
    }
    const std::string piece(1 << 20, 'r');
    bool ok = sendAll(fd, head.data(), head.size());
    while (ok && result.sent < bodySize) {
      const std::size_t n = std::min(piece.size(), bodySize - result.sent);
      if (chunked) {
        char size[32];
        const int len = std::snprintf(size, sizeof size, "%zx\r\n", n);
        ok = sendAll(fd, size, static_cast<std::size_t>(len));
      }
      ok = ok && sendAll(fd, piece.data(), n, &result.sent);
      if (ok && chunked) ok = sendAll(fd, "\r\n", 2);
    }
    if (ok && chunked) ok = sendAll(fd, "0\r\n\r\n", 5);
    result.cutShort = !ok;
    ::close(fd);
    return result;
  }

  std::uint16_t m_port = 0;
  pid_t m_pid = -1;
  int m_report = -1;
  Result m_result;
};

TEST(HostileReply, HundredMegabyteReplyIsRefusedAtSixteenMebibytes) {
  constexpr std::size_t kHundredMB = 100'000'000;
  struct Case {
    const char* name;
    std::string head;
    bool chunked;
  };
  const Case cases[] = {
      {"DeclaredLength", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000000\r\n\r\n",
       false},
      {"Chunked", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n", true},
      {"UntilClose", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FloodServer server(c.head, kHundredMB, c.chunked);
    const std::string url = server.url();
    const Measured m = inChild([&url] {
      try {
        HttpTransport(url).exchange("a", "<x/>");
        return std::string("ok");
      } catch (const std::exception& e) {
        return std::string(serviceErrorClass(e)) + ": " + e.what();
      }
    });
    const FloodServer::Result served = server.wait();
    print(std::string("100MB") + c.name, m,
          "  body sent before the close: " + std::to_string(served.sent / 1024) + " KiB");
    EXPECT_EQ(m.outcome,
              "ESOAPHTTPException: " + transportFailureText(TransportFailure::ReplyTooLarge, "16777216") +
                  " - URL:" + url + " - SOAPAction:a");
    EXPECT_TRUE(served.cutShort);
    EXPECT_LT(served.sent, kHundredMB);
    EXPECT_GE(m.peakGrowthKiB, 0);
    EXPECT_LT(m.peakGrowthKiB, kMemoryBoundKiB);
    EXPECT_LT(m.seconds, kSanityCapSeconds);
  }
}

}  // namespace
}  // namespace marovia::testing
