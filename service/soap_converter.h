#pragma once
// The SOAP messages of one call: the request, written straight to bytes
// (soap_request.cpp), and the reply, read with libxml2 into the result or the error it
// carries (soap_reply.cpp, its entities in reply_entities.cpp, the part of a multipart
// reply in soap_multipart.cpp).
#include <span>
#include <string>
#include <string_view>

#include "service/soap_contract.h"

namespace marovia {

inline constexpr std::string_view kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view kSoapEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr std::string_view kXmlSchemaNs = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view kXmlSchemaInstanceNs = "http://www.w3.org/2001/XMLSchema-instance";

// The request bytes of a call of operation in the service namespace namespaceUri, with
// one argument per parameter in order: the XML declaration, a line break and the
// envelope on one line, UTF-8 without byte-order mark. Throws Exception for text that
// no XML document can carry (most control characters, bytes that are not UTF-8).
std::string encodeRequest(std::string_view namespaceUri, const Operation& operation,
                          std::span<const Argument> arguments);

// The result of operation read from its reply (empty for an operation without result
// and for a reply without Body content); throws ERemotableException, ESOAPDomConvertError,
// EDOMParseError or EXMLDocError.
std::string decodeReply(const Operation& operation, std::string_view reply);

// The SOAP part of a multipart/related reply whose parts are delimited by boundary
// (quotes around it are dropped): the first part with an XML content type, else the
// first part. Throws ESOAPDomConvertError when the reply holds no such part.
std::string_view soapPartOfMultipart(std::string_view reply, std::string_view boundary);

}  // namespace marovia
