#pragma once
// IWebNode: what the converter needs of a transport. THTTPReqResp is the real one;
// tests hand the converter a fake.
#include <string>
#include <string_view>

namespace marovia {

struct InterfaceInfo;

class IWebNode {
 public:
  virtual ~IWebNode() = default;
  // Prepares the transport for operation methodIndex of intf: sets its SOAP action.
  virtual void PrepareCall(const InterfaceInfo& intf, int methodIndex) = 0;
  // One blocking exchange: sends request, appends the reply body to reply, or raises.
  virtual void Execute(std::string_view request, std::string& reply) = 0;
  // The boundary of a multipart reply to the last Execute; empty for a single document.
  virtual std::string MimeBoundary() const = 0;
};

}  // namespace marovia
