#pragma once
// The SOAP side of the stand-in service: reading the client's RPC/encoded
// SOAP 1.1 requests and writing the replies it expects.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace marovia::newsdesk {

inline constexpr std::string_view kSoapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view kSoapEncodingNamespace = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr std::string_view kXsdNamespace = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

struct SoapArgument {
  std::string name;
  std::string value;
};

// A request of one of the service's four operations, with its parameters in
// the order of the operation's signature.
struct SoapRequest {
  std::string operation;
  std::vector<SoapArgument> arguments;

  // The value of parameter `name`; the parameters were checked on reading,
  // so asking for one the operation does not have is a programming error.
  const std::string& argument(std::string_view name) const;
};

// A request the service cannot read; what() is the fault string.
class SoapClientError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a request whose operation element is in `serviceNamespace`.
// Strict on purpose, so that a fault of the client shows: the operation must
// be UserLoginNow, UserExitNow, GetNewsList or GetNewsCount; its parameters
// must be exactly the signature's, in order, unqualified, holding text only,
// and an xsi:type they carry must name the signature's type; `top` must be a
// 32-bit integer. Never loads anything from the network and refuses a
// document with a DTD. Throws SoapClientError.
SoapRequest parseSoapRequest(std::string_view body, std::string_view serviceNamespace);

// An xsd:int: optional surrounding whitespace, an optional sign, decimal
// digits, within the signed 32-bit range.
std::optional<std::int32_t> parseXsdInt(std::string_view text);

// The SOAPAction header value a call of `operation` must carry, quotes included.
std::string expectedSoapAction(std::string_view serviceNamespace, std::string_view operation);

// A complete success reply split around its result text: head() + the
// escaped text + tail() is the document, declaration included.
class SoapResultFrame {
 public:
  SoapResultFrame(std::string_view serviceNamespace, std::string_view operation);
  const std::string& head() const { return m_head; }
  const std::string& tail() const { return m_tail; }
  std::string with(std::string_view text) const;

 private:
  std::string m_head;
  std::string m_tail;
};

// The reply of an operation without a result: an empty response element.
std::string soapEmptyResult(std::string_view serviceNamespace, std::string_view operation);

struct SoapFault {
  std::string code;       // a qualified name, such as SOAP-ENV:Client
  std::string string;     // the message
  std::string actor;      // left out when empty
  std::string detailXml;  // markup placed inside <detail>; left out when empty
};

std::string soapFaultDocument(const SoapFault& fault);

}  // namespace marovia::newsdesk
