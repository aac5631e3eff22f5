#pragma once
// HttpTransport: SOAP over HTTP/1.1 to one endpoint with libcurl. It keeps one libcurl
// handle, and with it one connection, from one exchange to the next: consecutive
// exchanges share a connection while the server keeps it open and it has stood idle for
// less than kMaxIdleSeconds. Each exchange blocks the calling thread for the whole of
// it: at most connectTimeoutMs to connect (when it needs a new connection) and
// timeoutMs for everything.
//
// A kept connection that the server has closed meanwhile is seen to be closed before the
// request goes out, and a new connection carries the request. A request is never sent
// twice: libcurl may carry it over a new connection only while none of its body has
// been handed to the old one. When the old connection fails after that and before any
// of the reply came, the server may have acted on the request, and the exchange fails
// (TransportFailure::ClosedBeforeReply).
//
// A transport is used from one thread at a time; separate transports share nothing and
// may run on separate threads at once.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "service/soap_transport.h"

namespace marovia {

struct HttpLimits {
  long connectTimeoutMs = 5000;
  long timeoutMs = 15000;                       // the whole exchange
  std::size_t maxReplySize = 16 * 1024 * 1024;  // a longer reply body ends the exchange
};

class HttpTransport final : public SoapTransport {
 public:
  // A kept connection idle this long or longer is closed rather than used: well under
  // the 30 s the service keeps an idle connection open, so that its closing of one
  // never meets a request on the way.
  static constexpr long kMaxIdleSeconds = 20;

  // Throws ESOAPHTTPException when the scheme of url is not http or https.
  explicit HttpTransport(std::string url, HttpLimits limits = {});
  ~HttpTransport() override;
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // Throws ESOAPHTTPException for a failure of the connection or the transfer (its
  // message one sentence of transport_messages.h, then " - URL:<url> - SOAPAction:
  // <action>"), an error status (300 and above except 500, whose body is the SOAP fault;
  // the message is the server's reason) and a text/plain or text/html reply.
  SoapReply exchange(std::string_view action, std::string_view request) override;

  // Gives up the exchange in flight, if any: it throws ESOAPHTTPException
  // (TransportFailure::Cancelled) within about a second, as does every later one at once.
  // The only member that may be called from another thread than the exchange's; for
  // shutting down.
  void cancel() noexcept { m_cancelled.store(true, std::memory_order_relaxed); }

  const std::string& url() const { return m_url; }
  // What the last exchange saw, for marovia-tool's report: the reply's status (0 when
  // none was read) and the MIME boundary of a reply that came through.
  int lastStatus() const { return m_lastStatus; }
  const std::string& lastMimeBoundary() const { return m_lastMimeBoundary; }

 private:
  struct Session;  // the libcurl handle and what it points at

  std::string m_url;
  HttpLimits m_limits;
  std::unique_ptr<Session> m_session;
  std::atomic<bool> m_cancelled{false};
  int m_lastStatus = 0;
  std::string m_lastMimeBoundary;
};

// The boundary of a multipart/related Content-Type value: the text after the first
// "boundary=", cut before the first ';' after it; empty for any other value.
std::string mimeBoundaryOf(std::string_view contentType);

}  // namespace marovia
