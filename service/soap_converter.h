#pragma once
// The SOAP converter: builds the request document of one call (RPC style, section 5
// encoding), reads the reply document back into the result or an error, and drives
// the call through a web node. Documents are libxml2 trees.
#include <string>
#include <string_view>
#include <vector>

#include "service/enum_set.h"
#include "service/inv_registry.h"

namespace marovia {

class IWebNode;

inline constexpr const char* kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kSoapEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr const char* kXmlSchemaNs = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char* kXmlSchemaInstanceNs = "http://www.w3.org/2001/XMLSchema-instance";

// In this order; the numbering is the set's bit order.
enum class TSOAPConvertOption {
  soSendUntyped,
  soSendMultiRefObj,
  soSendMultiRefArray,
  soTryAllSchema,
  soRootRefNodesToBody,
  soDocument,
  soReturnSuccessForFault,
  soUTF8InHeader,
  soDontSendEmptyNodes,
  soCacheMimeResponse,
  soDontClearOutBoundHeaders,
  soCustomFaultAtDetailsNode,
  soLiteralParams,
  soUTF8EncodeXML,
  soXXXXHdr,
};
using TSOAPConvertOptions = EnumSet<TSOAPConvertOption>;

// The converter's initial options, which every proxy component of the system keeps.
inline constexpr TSOAPConvertOptions kInitialConvertOptions{
    TSOAPConvertOption::soSendMultiRefObj, TSOAPConvertOption::soTryAllSchema,
    TSOAPConvertOption::soRootRefNodesToBody, TSOAPConvertOption::soCacheMimeResponse,
    TSOAPConvertOption::soUTF8EncodeXML};

class SoapConverter {
 public:
  // Of the options only soSendUntyped changes what this converter writes (no xsi:type);
  // the others concern values the contract does not have, or server side. soDocument
  // and soLiteralParams are cleared by binding, and document style is not written.
  TSOAPConvertOptions Options = kInitialConvertOptions;

  // The request bytes of operation methodIndex of intf with args (one per input
  // parameter, in order): the declaration line, a line break, the envelope on one
  // line; UTF-8 without byte-order mark.
  std::string Encode(const InterfaceInfo& intf, int methodIndex, const std::vector<Argument>& args) const;

  // Reads a reply: returns the result text (empty for an operation without result, or
  // for a reply without Body content), or raises ERemotableException,
  // ESOAPDomConvertError, EDOMParseError or EXMLDocError.
  std::string Decode(const InterfaceInfo& intf, int methodIndex, std::string_view reply) const;

  // One call: encode, node.PrepareCall, node.Execute, and decode the reply (its SOAP
  // part when the node reports a MIME boundary). Blocks for the whole exchange.
  std::string Invoke(IWebNode& node, const InterfaceInfo& intf, int methodIndex,
                     const std::vector<Argument>& args) const;
};

// The SOAP part of a multipart/related reply whose parts are delimited by boundary
// (quotes around it are dropped): the first part with an XML content type, else the
// first part. Raises ESOAPDomConvertError when the reply holds no such part.
std::string_view SoapPartOfMultipart(std::string_view reply, std::string_view boundary);

}  // namespace marovia
