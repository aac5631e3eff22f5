/*
 * Parses SOAP 1.1 request bodies with libxml2 and builds the service's reply documents as text.
 * parseSoapRequest takes a body through parseDocument, the Envelope check, findBody, a single
 * operation element, findOperation against the fixed kOperations table, and readParameters. Every
 * rejection is a SoapClientError whose message becomes the fault string. On the reply side,
 * envelopeOpen and responseOpen/responseClose wrap a result, SoapResultFrame keeps the head and
 * tail around a return element so a caller can insert or stream the text between them, and
 * soapFaultDocument builds faults.
 */
#include "soap.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <memory>
#include <span>

#include "text.h"

namespace marovia::newsdesk {
namespace {

// The deleters free libxml2 objects with libxml2's own functions, even when parsing throws partway
// through.
struct ParserContextDeleter {
  void operator()(xmlParserCtxt* context) const noexcept { xmlFreeParserCtxt(context); }
};
struct DocDeleter {
  void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
struct XmlCharDeleter {
  void operator()(xmlChar* text) const noexcept { xmlFree(text); }
};
using ParserContext = std::unique_ptr<xmlParserCtxt, ParserContextDeleter>;
using XmlDocument = std::unique_ptr<xmlDoc, DocDeleter>;
using XmlString = std::unique_ptr<xmlChar, XmlCharDeleter>;

struct ParameterDecl {
  std::string_view name;
  std::string_view xsdType;  // local name in the XML Schema namespace
};

struct OperationDecl {
  std::string_view name;
  std::span<const ParameterDecl> parameters;
};

// Each operation's parameters, in the exact order readParameters requires them.
constexpr std::array<ParameterDecl, 3> kLoginParameters{
    {{"username", "string"}, {"password", "string"}, {"ip", "string"}}};
constexpr std::array<ParameterDecl, 2> kExitParameters{{{"username", "string"}, {"ip", "string"}}};
constexpr std::array<ParameterDecl, 1> kListParameters{{{"top", "int"}}};

// GetNewsCount takes no parameters, so its span is empty.
constexpr std::array<OperationDecl, 4> kOperations{{
    {"UserLoginNow", kLoginParameters},
    {"UserExitNow", kExitParameters},
    {"GetNewsList", kListParameters},
    {"GetNewsCount", {}},
}};

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";
constexpr std::string_view kBodyClose = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

// libxml2 gives null for an absent name or href; it becomes an empty view.
std::string_view view(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view{};
}

std::string_view namespaceOf(const xmlNode* node) {
  return node->ns ? view(node->ns->href) : std::string_view{};
}

const xmlNode* nextElement(const xmlNode* node) {
  while (node && node->type != XML_ELEMENT_NODE) node = node->next;
  return node;
}

const xmlNode* firstElementChild(const xmlNode* node) { return nextElement(node->children); }

std::string quoted(std::string_view text) { return "'" + sanitizeUtf8(text) + "'"; }

// With XML_PARSE_NOERROR set, nothing is printed, so the message is read from the context
// afterwards and its trailing newline and spaces are trimmed.
std::string parserMessage(const xmlParserCtxt* context) {
  const xmlError* error = xmlCtxtGetLastError(const_cast<xmlParserCtxt*>(context));
  if (!error || !error->message) return "the request is not well-formed XML";
  std::string message(error->message);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return "the request is not well-formed XML: " + message + " (line " + std::to_string(error->line) + ")";
}

XmlDocument parseDocument(std::string_view body) {
  if (body.empty()) throw SoapClientError("the request is empty");
  // xmlCtxtReadMemory takes an int length, so a larger body is refused before the cast.
  if (body.size() > static_cast<std::size_t>(INT_MAX)) throw SoapClientError("the request is too large");
  const ParserContext context(xmlNewParserCtxt());
  if (!context) throw std::bad_alloc();
  // No XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_HUGE: entities stay
  // unexpanded, nothing external is loaded, libxml2's limits hold.
  constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  XmlDocument doc(xmlCtxtReadMemory(context.get(), body.data(), static_cast<int>(body.size()), nullptr,
                                    nullptr, kOptions));
  if (!doc) throw SoapClientError(parserMessage(context.get()));
  // Any DOCTYPE is rejected, even though its entities would stay unexpanded.
  if (xmlGetIntSubset(doc.get())) throw SoapClientError("a SOAP message must not contain a DTD");
  return doc;
}

const xmlNode* findBody(const xmlNode* envelope) {
  const xmlNode* body = nullptr;
  for (const xmlNode* child = firstElementChild(envelope); child; child = nextElement(child->next)) {
    // Only Body elements in the SOAP envelope namespace count; a Header or any other sibling is
    // skipped.
    if (view(child->name) != "Body" || namespaceOf(child) != kSoapEnvelopeNamespace) continue;
    if (body) throw SoapClientError("the Envelope holds more than one Body");
    body = child;
  }
  if (!body) throw SoapClientError("the Envelope holds no Body");
  return body;
}

const OperationDecl& findOperation(const xmlNode* operation, std::string_view serviceNamespace) {
  const std::string_view name = view(operation->name);
  // The name is checked before the namespace, so an unknown operation is reported as unknown
  // whatever its namespace.
  const auto signature = std::ranges::find(kOperations, name, &OperationDecl::name);
  if (signature == kOperations.end()) throw SoapClientError("unknown operation " + quoted(name));
  if (namespaceOf(operation) != serviceNamespace) {
    throw SoapClientError("operation " + quoted(name) + " is in namespace " + quoted(namespaceOf(operation)) +
                          ", expected " + quoted(serviceNamespace));
  }
  return *signature;
}

bool holdsTextOnly(const xmlNode* element) {
  for (const xmlNode* child = element->children; child; child = child->next) {
    // Any other child, such as a nested element, a comment or a processing instruction, rejects
    // the parameter.
    if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) return false;
  }
  return true;
}

// An xsi:type, when present, must name `expected` in the XML Schema namespace
// through whatever prefix is bound to it there.
void checkDeclaredType(const xmlNode* element, std::string_view expected) {
  const XmlString type(xmlGetNsProp(element, BAD_CAST "type", BAD_CAST kXsiNamespace.data()));
  if (!type) return;
  const std::string_view qname = view(type.get());
  const auto colon = qname.find(':');
  // Example: "xsd:int" splits into prefix "xsd" and local name "int"; plain "int" has no prefix,
  // and xmlSearchNs is then asked for the default namespace in scope.
  const std::string prefix(colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon));
  const std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
  const xmlNs* bound = xmlSearchNs(element->doc, const_cast<xmlNode*>(element),
                                   prefix.empty() ? nullptr : BAD_CAST prefix.c_str());
  // Any prefix is accepted as long as it is bound to the XML Schema namespace at this element.
  if (!bound || view(bound->href) != kXsdNamespace || local != expected) {
    throw SoapClientError("parameter " + quoted(view(element->name)) + " has xsi:type " + quoted(qname) +
                          ", expected xsd:" + std::string(expected));
  }
}

std::string textOf(const xmlNode* element) {
  // Joins all the element's text and CDATA; a null result becomes an empty string.
  const XmlString content(xmlNodeGetContent(element));
  return std::string(view(content.get()));
}

std::vector<SoapArgument> readParameters(const xmlNode* operation, const OperationDecl& signature) {
  std::vector<SoapArgument> arguments;
  for (const xmlNode* child = firstElementChild(operation); child; child = nextElement(child->next)) {
    const std::string_view name = view(child->name);
    // Parameters match by position: the nth child must be the nth declared parameter. GetNewsList
    // with <top>5</top><x/> fails here on 'x'; with <x/> first it fails the name check below.
    if (arguments.size() == signature.parameters.size()) {
      throw SoapClientError("unexpected parameter " + quoted(name) + " of " + std::string(signature.name));
    }
    const ParameterDecl& expected = signature.parameters[arguments.size()];
    if (name != expected.name) {
      throw SoapClientError("expected parameter " + quoted(expected.name) + " of " +
                            std::string(signature.name) + ", found " + quoted(name));
    }
    // Any namespace on the element, a default namespace in scope included, rejects it.
    if (child->ns) throw SoapClientError("parameter " + quoted(name) + " must be unqualified");
    if (!holdsTextOnly(child)) throw SoapClientError("parameter " + quoted(name) + " must hold text only");
    checkDeclaredType(child, expected.xsdType);
    arguments.push_back({std::string(name), textOf(child)});
  }
  // When there are fewer elements than declared, the first missing name is reported.
  if (arguments.size() < signature.parameters.size()) {
    throw SoapClientError("missing parameter " + quoted(signature.parameters[arguments.size()].name) +
                          " of " + std::string(signature.name));
  }
  return arguments;
}

std::string envelopeOpen() {
  std::string open(kDeclaration);
  open += R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV=")";
  open += kSoapEnvelopeNamespace;
  open += R"(" xmlns:xsd=")";
  open += kXsdNamespace;
  open += R"(" xmlns:xsi=")";
  open += kXsiNamespace;
  open += R"(" xmlns:SOAP-ENC=")";
  open += kSoapEncodingNamespace;
  open += R"(">)";
  return open;
}

std::string responseOpen(std::string_view serviceNamespace, std::string_view operation) {
  // The namespace is escaped as an attribute value; the operation name goes in as it is.
  return envelopeOpen() + R"(<SOAP-ENV:Body SOAP-ENV:encodingStyle=")" + std::string(kSoapEncodingNamespace) +
         R"("><NS1:)" + std::string(operation) + R"(Response xmlns:NS1=")" + xmlEscape(serviceNamespace) +
         R"(">)";
}

std::string responseClose(std::string_view operation) {
  return "</NS1:" + std::string(operation) + "Response>" + std::string(kBodyClose);
}

void appendElement(std::string& out, std::string_view name, std::string_view text) {
  out += '<';
  out += name;
  out += '>';
  out += xmlEscape(text);
  out += "</";
  out += name;
  out += '>';
}

}  // namespace

// Throws std::logic_error when the parameter is absent; callers ask only for declared parameters,
// which readParameters has made present.
const std::string& SoapRequest::argument(std::string_view name) const {
  const auto found = std::ranges::find(arguments, name, &SoapArgument::name);
  if (found == arguments.end()) throw std::logic_error("no parameter " + std::string(name));
  return found->value;
}

std::optional<std::int32_t> parseXsdInt(std::string_view text) {
  constexpr std::string_view kWhitespace = " \t\r\n";
  const auto first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return std::nullopt;
  // Whitespace is trimmed at both ends, so " 42\n" becomes "42"; empty or all-whitespace text
  // gives nothing.
  text = text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
  // from_chars rejects a leading '+', so one is dropped first; "+-5" keeps its '+' and fails, and
  // so does a lone "+".
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow, as with "2147483648", reports an error, and trailing characters leave end short;
  // both give nothing.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

SoapRequest parseSoapRequest(std::string_view body, std::string_view serviceNamespace) {
  const XmlDocument doc = parseDocument(body);
  const xmlNode* envelope = xmlDocGetRootElement(doc.get());
  if (!envelope || view(envelope->name) != "Envelope" || namespaceOf(envelope) != kSoapEnvelopeNamespace) {
    const std::string found =
        envelope ? "{" + std::string(namespaceOf(envelope)) + "}" + std::string(view(envelope->name))
                 : std::string("nothing");
    throw SoapClientError("the document element must be the SOAP 1.1 Envelope, found " + quoted(found));
  }
  const xmlNode* operation = firstElementChild(findBody(envelope));
  if (!operation) throw SoapClientError("the Body holds no operation element");
  // The Body must hold exactly one element; only non-element nodes may sit beside it.
  if (nextElement(operation->next)) throw SoapClientError("the Body holds more than one element");
  const OperationDecl& signature = findOperation(operation, serviceNamespace);

  SoapRequest request{std::string(signature.name), readParameters(operation, signature)};
  // top is checked here so that answer can call value() on it directly.
  if (signature.name == "GetNewsList" && !parseXsdInt(request.argument("top"))) {
    throw SoapClientError("parameter 'top' is not a 32-bit integer: " + quoted(request.argument("top")));
  }
  return request;
}

std::string expectedSoapAction(std::string_view serviceNamespace, std::string_view operation) {
  // The namespace and operation are joined with no separator and wrapped in double quotes: "ns/"
  // and "GetNewsCount" give "ns/GetNewsCount" inside double quotes.
  return "\"" + std::string(serviceNamespace) + std::string(operation) + "\"";
}

// The head ends with the open return element and the tail starts with its close, so both the text
// from with() and streamed filler fall between them.
SoapResultFrame::SoapResultFrame(std::string_view serviceNamespace, std::string_view operation)
    : m_head(responseOpen(serviceNamespace, operation) + R"(<return xsi:type="xsd:string">)"),
      m_tail("</return>" + responseClose(operation)) {}

std::string SoapResultFrame::with(std::string_view text) const { return m_head + xmlEscape(text) + m_tail; }

// A response element with no return inside, used for UserExitNow.
std::string soapEmptyResult(std::string_view serviceNamespace, std::string_view operation) {
  return responseOpen(serviceNamespace, operation) + responseClose(operation);
}

std::string soapFaultDocument(const SoapFault& fault) {
  std::string document = envelopeOpen() + "<SOAP-ENV:Body><SOAP-ENV:Fault>";
  appendElement(document, "faultcode", fault.code);
  appendElement(document, "faultstring", fault.string);
  if (!fault.actor.empty()) appendElement(document, "faultactor", fault.actor);
  // detailXml goes in unescaped, as markup; faultactor and detail are left out when empty.
  if (!fault.detailXml.empty()) document += "<detail>" + fault.detailXml + "</detail>";
  document += "</SOAP-ENV:Fault>";
  document += kBodyClose;
  return document;
}

}  // namespace marovia::newsdesk
