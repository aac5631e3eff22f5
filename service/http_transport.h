#pragma once
// HttpTransport: SOAP over HTTP/1.1 to one endpoint with libcurl. Each exchange is one
// POST on a connection of its own, opened for it and closed when it ends, and blocks
// the calling thread for the whole of it: at most connectTimeoutMs to connect and
// timeoutMs for everything.
#include <cstddef>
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
  // Throws ESOAPHTTPException when the scheme of url is not http or https.
  explicit HttpTransport(std::string url, HttpLimits limits = {});

  // Throws ESOAPHTTPException for a failure of the connection or the transfer, an error
  // status (300 and above except 500, whose body is the SOAP fault) and a text/plain or
  // text/html reply.
  SoapReply exchange(std::string_view action, std::string_view request) override;

  const std::string& url() const { return m_url; }
  // What the last exchange saw, for marovia-tool's report: the reply's status (0 when
  // none was read) and the MIME boundary of a reply that came through.
  int lastStatus() const { return m_lastStatus; }
  const std::string& lastMimeBoundary() const { return m_lastMimeBoundary; }

 private:
  std::string m_url;
  HttpLimits m_limits;
  int m_lastStatus = 0;
  std::string m_lastMimeBoundary;
};

// The boundary of a multipart/related Content-Type value: the text after the first
// "boundary=", cut before the first ';' after it; empty for any other value.
std::string mimeBoundaryOf(std::string_view contentType);

}  // namespace marovia
