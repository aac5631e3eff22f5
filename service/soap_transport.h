#pragma once
// What a SOAP proxy needs of a transport: one blocking request-reply exchange.
// HttpTransport is the real one; tests give the proxy a fake.
#include <string>
#include <string_view>

namespace marovia {

struct SoapReply {
  std::string body;
  std::string mimeBoundary;  // the boundary of a multipart/related reply; empty for a single document
};

class SoapTransport {
 public:
  virtual ~SoapTransport() = default;
  // Sends request with this SOAPAction value and returns the reply, or throws the
  // transport's error.
  virtual SoapReply exchange(std::string_view action, std::string_view request) = 0;
};

}  // namespace marovia
