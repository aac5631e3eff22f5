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

constexpr std::array<ParameterDecl, 3> kLoginParameters{{
    {"username", "string"}, {"password", "string"}, {"ip", "string"}}};
constexpr std::array<ParameterDecl, 2> kExitParameters{{{"username", "string"}, {"ip", "string"}}};
constexpr std::array<ParameterDecl, 1> kListParameters{{{"top", "int"}}};

constexpr std::array<OperationDecl, 4> kOperations{{
    {"UserLoginNow", kLoginParameters},
    {"UserExitNow", kExitParameters},
    {"GetNewsList", kListParameters},
    {"GetNewsCount", {}},
}};

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";
constexpr std::string_view kBodyClose = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

std::string_view View(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view{};
}

std::string_view NamespaceOf(const xmlNode* node) { return node->ns ? View(node->ns->href) : std::string_view{}; }

const xmlNode* NextElement(const xmlNode* node) {
    while (node && node->type != XML_ELEMENT_NODE) node = node->next;
    return node;
}

const xmlNode* FirstElementChild(const xmlNode* node) { return NextElement(node->children); }

std::string Quoted(std::string_view text) { return "'" + SanitizeUtf8(text) + "'"; }

std::string ParserMessage(const xmlParserCtxt* context) {
    const xmlError* error = xmlCtxtGetLastError(const_cast<xmlParserCtxt*>(context));
    if (!error || !error->message) return "the request is not well-formed XML";
    std::string message(error->message);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return "the request is not well-formed XML: " + message + " (line " + std::to_string(error->line) + ")";
}

XmlDocument ParseDocument(std::string_view body) {
    if (body.empty()) throw SoapClientError("the request is empty");
    if (body.size() > static_cast<std::size_t>(INT_MAX)) throw SoapClientError("the request is too large");
    const ParserContext context(xmlNewParserCtxt());
    if (!context) throw std::bad_alloc();
    // No XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_HUGE: entities stay
    // unexpanded, nothing external is loaded, libxml2's limits hold.
    constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    XmlDocument doc(xmlCtxtReadMemory(context.get(), body.data(), static_cast<int>(body.size()), nullptr,
                                      nullptr, kOptions));
    if (!doc) throw SoapClientError(ParserMessage(context.get()));
    if (xmlGetIntSubset(doc.get())) throw SoapClientError("a SOAP message must not contain a DTD");
    return doc;
}

const xmlNode* FindBody(const xmlNode* envelope) {
    const xmlNode* body = nullptr;
    for (const xmlNode* child = FirstElementChild(envelope); child; child = NextElement(child->next)) {
        if (View(child->name) != "Body" || NamespaceOf(child) != kSoapEnvelopeNamespace) continue;
        if (body) throw SoapClientError("the Envelope holds more than one Body");
        body = child;
    }
    if (!body) throw SoapClientError("the Envelope holds no Body");
    return body;
}

const OperationDecl& FindOperation(const xmlNode* operation, std::string_view serviceNamespace) {
    const std::string_view name = View(operation->name);
    const auto signature = std::ranges::find(kOperations, name, &OperationDecl::name);
    if (signature == kOperations.end()) throw SoapClientError("unknown operation " + Quoted(name));
    if (NamespaceOf(operation) != serviceNamespace) {
        throw SoapClientError("operation " + Quoted(name) + " is in namespace " + Quoted(NamespaceOf(operation)) +
                              ", expected " + Quoted(serviceNamespace));
    }
    return *signature;
}

bool HoldsTextOnly(const xmlNode* element) {
    for (const xmlNode* child = element->children; child; child = child->next) {
        if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) return false;
    }
    return true;
}

// An xsi:type, when present, must name `expected` in the XML Schema namespace
// through whatever prefix is bound to it there.
void CheckDeclaredType(const xmlNode* element, std::string_view expected) {
    const XmlString type(xmlGetNsProp(element, BAD_CAST "type", BAD_CAST kXsiNamespace.data()));
    if (!type) return;
    const std::string_view qname = View(type.get());
    const auto colon = qname.find(':');
    const std::string prefix(colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon));
    const std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    const xmlNs* bound = xmlSearchNs(element->doc, const_cast<xmlNode*>(element),
                                     prefix.empty() ? nullptr : BAD_CAST prefix.c_str());
    if (!bound || View(bound->href) != kXsdNamespace || local != expected) {
        throw SoapClientError("parameter " + Quoted(View(element->name)) + " has xsi:type " + Quoted(qname) +
                              ", expected xsd:" + std::string(expected));
    }
}

std::string TextOf(const xmlNode* element) {
    const XmlString content(xmlNodeGetContent(element));
    return std::string(View(content.get()));
}

std::vector<SoapArgument> ReadParameters(const xmlNode* operation, const OperationDecl& signature) {
    std::vector<SoapArgument> arguments;
    for (const xmlNode* child = FirstElementChild(operation); child; child = NextElement(child->next)) {
        const std::string_view name = View(child->name);
        if (arguments.size() == signature.parameters.size()) {
            throw SoapClientError("unexpected parameter " + Quoted(name) + " of " + std::string(signature.name));
        }
        const ParameterDecl& expected = signature.parameters[arguments.size()];
        if (name != expected.name) {
            throw SoapClientError("expected parameter " + Quoted(expected.name) + " of " + std::string(signature.name) +
                                  ", found " + Quoted(name));
        }
        if (child->ns) throw SoapClientError("parameter " + Quoted(name) + " must be unqualified");
        if (!HoldsTextOnly(child)) throw SoapClientError("parameter " + Quoted(name) + " must hold text only");
        CheckDeclaredType(child, expected.xsdType);
        arguments.push_back({std::string(name), TextOf(child)});
    }
    if (arguments.size() < signature.parameters.size()) {
        throw SoapClientError("missing parameter " + Quoted(signature.parameters[arguments.size()].name) + " of " +
                              std::string(signature.name));
    }
    return arguments;
}

std::string EnvelopeOpen() {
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

std::string ResponseOpen(std::string_view serviceNamespace, std::string_view operation) {
    return EnvelopeOpen() + R"(<SOAP-ENV:Body SOAP-ENV:encodingStyle=")" + std::string(kSoapEncodingNamespace) +
           R"("><NS1:)" + std::string(operation) + R"(Response xmlns:NS1=")" + XmlEscape(serviceNamespace) +
           R"(">)";
}

std::string ResponseClose(std::string_view operation) {
    return "</NS1:" + std::string(operation) + "Response>" + std::string(kBodyClose);
}

void AppendElement(std::string& out, std::string_view name, std::string_view text) {
    out += '<';
    out += name;
    out += '>';
    out += XmlEscape(text);
    out += "</";
    out += name;
    out += '>';
}

} // namespace

const std::string& SoapRequest::Argument(std::string_view name) const {
    const auto found = std::ranges::find(arguments, name, &SoapArgument::name);
    if (found == arguments.end()) throw std::logic_error("no parameter " + std::string(name));
    return found->value;
}

std::optional<std::int32_t> ParseXsdInt(std::string_view text) {
    constexpr std::string_view kWhitespace = " \t\r\n";
    const auto first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

SoapRequest ParseSoapRequest(std::string_view body, std::string_view serviceNamespace) {
    const XmlDocument doc = ParseDocument(body);
    const xmlNode* envelope = xmlDocGetRootElement(doc.get());
    if (!envelope || View(envelope->name) != "Envelope" || NamespaceOf(envelope) != kSoapEnvelopeNamespace) {
        const std::string found = envelope ? "{" + std::string(NamespaceOf(envelope)) + "}" +
                                                 std::string(View(envelope->name))
                                           : std::string("nothing");
        throw SoapClientError("the document element must be the SOAP 1.1 Envelope, found " + Quoted(found));
    }
    const xmlNode* operation = FirstElementChild(FindBody(envelope));
    if (!operation) throw SoapClientError("the Body holds no operation element");
    if (NextElement(operation->next)) throw SoapClientError("the Body holds more than one element");
    const OperationDecl& signature = FindOperation(operation, serviceNamespace);

    SoapRequest request{std::string(signature.name), ReadParameters(operation, signature)};
    if (signature.name == "GetNewsList" && !ParseXsdInt(request.Argument("top"))) {
        throw SoapClientError("parameter 'top' is not a 32-bit integer: " + Quoted(request.Argument("top")));
    }
    return request;
}

std::string ExpectedSoapAction(std::string_view serviceNamespace, std::string_view operation) {
    return "\"" + std::string(serviceNamespace) + std::string(operation) + "\"";
}

SoapResultFrame::SoapResultFrame(std::string_view serviceNamespace, std::string_view operation)
    : m_head(ResponseOpen(serviceNamespace, operation) + R"(<return xsi:type="xsd:string">)"),
      m_tail("</return>" + ResponseClose(operation)) {}

std::string SoapResultFrame::With(std::string_view text) const { return m_head + XmlEscape(text) + m_tail; }

std::string SoapEmptyResult(std::string_view serviceNamespace, std::string_view operation) {
    return ResponseOpen(serviceNamespace, operation) + ResponseClose(operation);
}

std::string SoapFaultDocument(const SoapFault& fault) {
    std::string document = EnvelopeOpen() + "<SOAP-ENV:Body><SOAP-ENV:Fault>";
    AppendElement(document, "faultcode", fault.code);
    AppendElement(document, "faultstring", fault.string);
    if (!fault.actor.empty()) AppendElement(document, "faultactor", fault.actor);
    if (!fault.detailXml.empty()) document += "<detail>" + fault.detailXml + "</detail>";
    document += "</SOAP-ENV:Fault>";
    document += kBodyClose;
    return document;
}

} // namespace marovia::newsdesk
