// Replies written to hurt the client: entity-expansion bombs and a reply far larger than
// the 16 MiB bound. Every case runs in a forked child that reports its outcome, its
// wall time and how far its peak resident memory (VmHWM) rose above its resident
// memory at the start, so a bomb's cost is measured, not assumed. Each case prints a
// "hostile:" line with its figures.
//
// External entities and DTDs pointing at a loopback server are proven never fetched in
// test_web_node.cpp (ThroughProxy.ExternalReferencesInTheReplyAreNeverFetched) and
// test_soap_converter.cpp (file URLs); they are not repeated here.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "service/UserLogin.h"
#include "service/errors.h"
#include "service/http_web_node.h"
#include "service/soap_converter.h"

namespace marovia::testing {
namespace {

constexpr long kMemoryBoundKiB = 64 * 1024;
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
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  }
  return -1;
}

void WriteAll(int fd, const std::string& bytes) {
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
Measured InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(60);
    const long before = StatusKiB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    std::string outcome;
    try {
      outcome = body();
    } catch (const std::exception& e) {
      outcome = std::string("unexpected ") + ServiceErrorClass(e) + ": " + e.what();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const long peak = StatusKiB("VmHWM:");
    WriteAll(fds[1], std::to_string(peak - before) + " " + std::to_string(elapsed.count()) + "\n" + outcome);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) report.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR) break;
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

void Print(const std::string& name, const Measured& m, const std::string& extra = {}) {
  std::printf("hostile: %-28s peak growth %7.1f MiB  %9.2f ms%s\n", name.c_str(),
              static_cast<double>(m.peakGrowthKiB) / 1024.0, m.seconds * 1000.0, extra.c_str());
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------------
// Entity-expansion bombs

const std::string kEnvelopeOpen =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">";

std::string InBody(const std::string& response) {
  return kEnvelopeOpen + "<SOAP-ENV:Body><R>" + response + "</R></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Ten levels of ten references each: &a9; stands for 10^9 copies of "lol".
std::string BillionLaughsDtd() {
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
std::string QuadraticRefs() {
  std::string refs;
  for (int i = 0; i < 2000; ++i) refs += "&e;";
  return refs;
}

std::string Decoded(int method, const std::string& reply) {
  try {
    return "= " + SoapConverter().Decode(UserLoginSoapInfo("http://tempuri.org/"), method, reply);
  } catch (const std::exception& e) {
    return std::string(ServiceErrorClass(e)) + ": " + e.what();
  }
}

TEST(HostileReply, EntityBombsEndQuicklyInBoundedMemory) {
  const std::string refs = QuadraticRefs();
  struct Case {
    const char* name;
    std::string reply;
    std::string outcome;  // exact, or the start of an EDOMParseError
  };
  const Case cases[] = {
      // Nested entities: the parser refuses the declarations themselves.
      {"BillionLaughsInText", BillionLaughsDtd() + InBody("<return>&a9;</return>"), "EDOMParseError: "},
      {"BillionLaughsInAttribute", BillionLaughsDtd() + InBody("<return href=\"&a9;\">x</return>"),
       "EDOMParseError: "},
      // Flat entities parse; neither text nor attribute values ever expand them, so
      // each reference is read as it is written.
      {"QuadraticInText", kQuadraticDtd + InBody("<return>" + refs + "</return>"), "= " + refs},
      {"QuadraticInHref", kQuadraticDtd + InBody("<return href=\"" + refs + "\">x</return>"), "= x"},
      {"QuadraticInId", kQuadraticDtd + InBody("<return href=\"#q\">x</return><b id=\"" + refs + "\">y</b>"),
       "= x"},
      {"QuadraticInMustUnderstand",
       kQuadraticDtd + kEnvelopeOpen + "<SOAP-ENV:Header><h mustUnderstand=\"" + refs +
           "\"/></SOAP-ENV:Header><SOAP-ENV:Body/></SOAP-ENV:Envelope>",
       "= "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Measured m = InChild([&c] { return Decoded(kGetNewsList, c.reply); });
    Print(c.name, m, "  " + m.outcome.substr(0, m.outcome.find('\n')).substr(0, 60));
    if (c.outcome == "EDOMParseError: ") {
      EXPECT_EQ(m.outcome.rfind(c.outcome, 0), 0u) << m.outcome.substr(0, 300);
      EXPECT_LT(m.outcome.size(), 200u);
    } else {
      EXPECT_EQ(m.outcome, c.outcome) << m.outcome.substr(0, 300);
    }
    EXPECT_GE(m.peakGrowthKiB, 0);
    EXPECT_LT(m.peakGrowthKiB, kMemoryBoundKiB);
    EXPECT_LT(m.seconds, kSanityCapSeconds);
  }
}

// ---------------------------------------------------------------------------------
// A reply of 100 MB

// A loopback server for one connection: it reads the request, sends head and then a
// body of bodySize bytes made as it goes (in chunked framing when asked), closes, and
// counts what the client took before it closed its end.
class FloodServer {
 public:
  FloodServer(std::string head, std::size_t bodySize, bool chunked)
      : m_head(std::move(head)), m_bodySize(bodySize), m_chunked(chunked) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 1) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("FloodServer: bind");
    }
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~FloodServer() {
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listen);
  }
  FloodServer(const FloodServer&) = delete;
  FloodServer& operator=(const FloodServer&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/webservice/UserLogin.asmx"; }
  // Waits for the connection to end. The body bytes the client's side accepted, and
  // whether it closed before the whole body went.
  std::size_t BodyBytesSent() {
    if (m_thread.joinable()) m_thread.join();
    return m_sent;
  }
  bool CutShort() {
    if (m_thread.joinable()) m_thread.join();
    return m_cutShort;
  }

 private:
  bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void Serve() {
    pollfd wait{m_listen, POLLIN, 0};
    if (::poll(&wait, 1, 30000) != 1) return;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // The request: a head and a small body, read until the head is complete.
    std::string request;
    char in[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, in, sizeof in, 0);
      if (n <= 0) break;
      request.append(in, static_cast<std::size_t>(n));
    }
    const std::string piece(1 << 20, 'r');
    bool ok = SendAll(fd, m_head.data(), m_head.size());
    while (ok && m_sent < m_bodySize) {
      const std::size_t n = std::min(piece.size(), m_bodySize - m_sent);
      if (m_chunked) {
        char size[32];
        const int len = std::snprintf(size, sizeof size, "%zx\r\n", n);
        ok = SendAll(fd, size, static_cast<std::size_t>(len));
      }
      ok = ok && SendAll(fd, piece.data(), n);
      if (ok) m_sent += n;
      if (ok && m_chunked) ok = SendAll(fd, "\r\n", 2);
    }
    if (ok && m_chunked) ok = SendAll(fd, "0\r\n\r\n", 5);
    m_cutShort = !ok;
    ::close(fd);
  }

  std::string m_head;
  std::size_t m_bodySize;
  bool m_chunked;
  int m_listen = -1;
  std::uint16_t m_port = 0;
  std::size_t m_sent = 0;
  bool m_cutShort = false;
  std::thread m_thread;
};

TEST(HostileReply, HundredMegabyteReplyIsRefusedAtSixteenMebibytes) {
  constexpr std::size_t kHundredMB = 100'000'000;
  constexpr std::size_t kBound = 16 * 1024 * 1024;
  struct Case {
    const char* name;
    std::string head;
    bool chunked;
  };
  const Case cases[] = {
      {"DeclaredLength", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000000\r\n\r\n", false},
      {"Chunked", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n", true},
      {"UntilClose", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FloodServer server(c.head, kHundredMB, c.chunked);
    const std::string url = server.Url();
    const Measured m = InChild([&url] {
      THTTPReqResp node;
      node.SetURL(url);
      node.SOAPAction = "a";
      std::string reply;
      std::string outcome;
      try {
        node.Execute("<x/>", reply);
        outcome = "ok";
      } catch (const std::exception& e) {
        outcome = std::string(ServiceErrorClass(e)) + ": " + e.what();
      }
      return outcome + "\nkept " + std::to_string(reply.size()) + (node.Connected() ? " connected" : " closed");
    });
    const std::size_t sent = server.BodyBytesSent();
    Print(std::string("100MB") + c.name, m,
          "  body sent before the close: " + std::to_string(sent / 1024) + " KiB");
    EXPECT_EQ(m.outcome.substr(0, m.outcome.find('\n')),
              "ESOAPHTTPException: The reply is larger than 16777216 bytes - URL:" + url + " - SOAPAction:a");
    const std::size_t kept = std::strtoull(m.outcome.c_str() + m.outcome.find("kept ") + 5, nullptr, 10);
    EXPECT_LE(kept, kBound);
    EXPECT_NE(m.outcome.find(" closed"), std::string::npos) << m.outcome;
    EXPECT_TRUE(server.CutShort());
    EXPECT_LT(sent, kHundredMB);
    EXPECT_GE(m.peakGrowthKiB, 0);
    EXPECT_LT(m.peakGrowthKiB, kMemoryBoundKiB);
    EXPECT_LT(m.seconds, kSanityCapSeconds);
  }
}

}  // namespace
}  // namespace marovia::testing
