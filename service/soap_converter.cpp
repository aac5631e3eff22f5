#include "service/soap_converter.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "service/errors.h"
#include "service/web_node.h"

namespace marovia {
namespace {

struct DocDeleter {
  void operator()(xmlDoc* d) const noexcept { xmlFreeDoc(d); }
};
struct ParserCtxtDeleter {
  void operator()(xmlParserCtxt* c) const noexcept { xmlFreeParserCtxt(c); }
};
using XmlDocument = std::unique_ptr<xmlDoc, DocDeleter>;
using ParserContext = std::unique_ptr<xmlParserCtxt, ParserCtxtDeleter>;

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

void InitLibxml() {
  static const bool done = [] {
    xmlInitParser();
    return true;
  }();
  (void)done;
}

// ---------------------------------------------------------------------------------
// Writing

int AppendToString(void* context, const char* buffer, int len) {
  static_cast<std::string*>(context)->append(buffer, static_cast<std::size_t>(len));
  return len;
}

// The XML text of node (and its subtree) as UTF-8, every character as itself apart
// from the escapes XML needs.
std::string NodeXml(xmlNode* node) {
  std::string out;
  xmlSaveCtxt* save = xmlSaveToIO(AppendToString, nullptr, &out, "UTF-8", XML_SAVE_NO_DECL);
  if (save == nullptr) throw std::bad_alloc();
  xmlSaveTree(save, node);
  xmlSaveClose(save);
  return out;
}

// Appends text with the escapes libxml2's writer uses: &, < and > always, a carriage
// return as a reference (a parser would read a raw one as a line feed), and in an
// attribute value also the quote, tab and line feed.
void AppendEscaped(std::string& out, const xmlChar* text, bool attribute) {
  if (text == nullptr) return;
  const char* run = C(text);  // start of the characters not yet appended
  for (const char* p = run;; ++p) {
    const char* escape = nullptr;
    switch (*p) {
      case '\0':
        out.append(run, static_cast<std::size_t>(p - run));
        return;
      case '&': escape = "&amp;"; break;
      case '<': escape = "&lt;"; break;
      case '>': escape = "&gt;"; break;
      case '\r': escape = "&#13;"; break;
      case '"': escape = attribute ? "&quot;" : nullptr; break;
      case '\n': escape = attribute ? "&#10;" : nullptr; break;
      case '\t': escape = attribute ? "&#9;" : nullptr; break;
      default: break;
    }
    if (escape != nullptr) {
      out.append(run, static_cast<std::size_t>(p - run));
      out += escape;
      run = p + 1;
    }
  }
}

void AppendQualifiedName(std::string& out, const xmlNs* ns, const xmlChar* name) {
  if (ns != nullptr && ns->prefix != nullptr) {
    out += C(ns->prefix);
    out += ':';
  }
  out += C(name);
}

// Appends the XML text of an element of the request document and its subtree: the
// element, its namespace declarations and its attributes in the order they were made,
// and its element and text children; an element without children in the short form.
// The request holds nothing else. These are the bytes xmlSaveTree writes for it (saved
// as UTF-8; it would leave markup characters in a namespace URI unescaped), without
// its output buffers and encoder, which cost more than the rest of the encoding
// together on every call.
void AppendRequestElement(std::string& out, const xmlNode* element) {
  out += '<';
  AppendQualifiedName(out, element->ns, element->name);
  for (const xmlNs* ns = element->nsDef; ns != nullptr; ns = ns->next) {
    out += " xmlns";
    if (ns->prefix != nullptr) {
      out += ':';
      out += C(ns->prefix);
    }
    out += "=\"";
    AppendEscaped(out, ns->href, true);
    out += '"';
  }
  for (const xmlAttr* a = element->properties; a != nullptr; a = a->next) {
    out += ' ';
    AppendQualifiedName(out, a->ns, a->name);
    out += "=\"";
    for (const xmlNode* t = a->children; t != nullptr; t = t->next) AppendEscaped(out, t->content, true);
    out += '"';
  }
  if (element->children == nullptr) {
    out += "/>";
    return;
  }
  out += '>';
  for (const xmlNode* c = element->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) AppendRequestElement(out, c);
    else if (c->type == XML_TEXT_NODE) AppendEscaped(out, c->content, false);
  }
  out += "</";
  AppendQualifiedName(out, element->ns, element->name);
  out += '>';
}

std::string ArgumentText(const Argument& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return std::to_string(std::get<std::int32_t>(value));
}

const char* XsdTypeName(TypeKind type) { return type == TypeKind::Int ? "int" : "string"; }

// The first character of text that no XML 1.0 document can hold, as "U+XXXX", or
// "byte 0xXX" where text is not well-formed UTF-8; empty when all of it can go. A
// control character below U+0020 other than tab, line feed and carriage return is not
// allowed even as a character reference, so such text has no XML form at all.
std::string FirstUnwritable(std::string_view text) {
  char name[24];
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    std::uint32_t code = lead;
    std::uint32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1Fu, smallest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0Fu, smallest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07u, smallest = 0x10000;
    else if (lead >= 0x80) length = 0;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
      if ((next & 0xC0u) != 0x80u) {
        length = 0;
        break;
      }
      code = (code << 6) | (next & 0x3Fu);
    }
    if (length == 0 || code < smallest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      std::snprintf(name, sizeof name, "byte 0x%02X", lead);
      return name;
    }
    const bool xmlChar = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD) || code >= 0x10000;
    if (!xmlChar) {
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
      return name;
    }
    at += length;
  }
  return {};
}

// The prefix "NS" + counter for a new namespace on an element: the counter starts at 0
// for every document and is raised before each use, skipping prefixes in scope.
std::string GeneratePrefix(xmlDoc* doc, xmlNode* scope, int& counter) {
  for (;;) {
    const std::string prefix = "NS" + std::to_string(++counter);
    if (xmlSearchNs(doc, scope, X(prefix.c_str())) == nullptr) return prefix;
  }
}

// ---------------------------------------------------------------------------------
// Reading

// The first error of a parse, with the text of the line it was found on.
struct ParseFailure {
  bool seen = false;
  std::string reason;
  int line = 0;
  std::string sourceLine;
};

std::string TrimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void OnParseError(void* userData, xmlError* error) {
  if (error == nullptr || error->level < XML_ERR_ERROR) return;
  auto* ctxt = static_cast<xmlParserCtxt*>(userData);
  auto* failure = ctxt != nullptr ? static_cast<ParseFailure*>(ctxt->_private) : nullptr;
  if (failure == nullptr || failure->seen) return;
  failure->seen = true;
  failure->reason = TrimLineEnd(error->message != nullptr ? error->message : "");
  failure->line = error->line;
  // The line of the input the parser stands on.
  const xmlParserInput* input = ctxt->input;
  if (input != nullptr && input->base != nullptr && input->cur != nullptr) {
    const xmlChar* cur = input->cur;
    const xmlChar* end = input->end != nullptr ? input->end : cur;
    if (cur > end) cur = end;
    const xmlChar* begin = cur;
    // At the end of a line the error belongs to that line, not the next.
    if (begin > input->base && (*begin == '\n' || begin == end) && begin[-1] != '\n') --begin;
    while (begin > input->base && begin[-1] != '\n') --begin;
    const xmlChar* stop = begin;
    while (stop < end && *stop != '\n') ++stop;
    failure->sourceLine = TrimLineEnd(std::string(C(begin), static_cast<std::size_t>(stop - begin)));
  }
}

// The first n characters (UTF-8 code points) of text.
std::string FirstCharacters(const std::string& text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

bool isBlank(const xmlChar* text) {
  if (text == nullptr) return true;
  for (; *text != 0; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  }
  return true;
}

// Drops every whitespace-only text node below node: the document keeps no
// whitespace-only text.
void DropBlankText(xmlNode* node) {
  for (xmlNode* child = node->children; child != nullptr;) {
    xmlNode* next = child->next;
    if (child->type == XML_TEXT_NODE && isBlank(child->content)) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      DropBlankText(child);
    }
    child = next;
  }
}

XmlDocument ParseReply(std::string_view bytes) {
  InitLibxml();
  ParserContext ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  ParseFailure failure;
  ctxt->_private = &failure;
  ctxt->sax->serror = OnParseError;
  // No network, no DTD loading, no entity substitution, libxml2's own size limits.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;
  const char* data = bytes.data() != nullptr ? bytes.data() : "";
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    throw EDOMParseError("Document is too large");
  }
  XmlDocument doc(xmlCtxtReadMemory(ctxt.get(), data, static_cast<int>(bytes.size()), nullptr,
                                    nullptr, options));
  if (!doc || !ctxt->wellFormed || !ctxt->nsWellFormed) {
    if (!failure.seen) {
      failure.reason = bytes.empty() ? "Document is empty" : "Document is not well-formed";
      failure.line = 1;
    }
    char head[64];
    std::snprintf(head, sizeof head, "%d", failure.line);
    throw EDOMParseError(failure.reason + "\nLine: " + head + "\n" +
                         FirstCharacters(failure.sourceLine, 40));
  }
  DropBlankText(reinterpret_cast<xmlNode*>(doc.get()));
  return doc;
}

bool NameIs(const xmlNode* node, const char* name) {
  return node->name != nullptr && xmlStrEqual(node->name, X(name));
}

bool NameIsNoCase(const xmlNode* node, const char* name) {
  return node->name != nullptr && xmlStrcasecmp(node->name, X(name)) == 0;
}

xmlNode* FirstElementChild(xmlNode* node) {
  for (xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) return c;
  }
  return nullptr;
}

// The value of an attribute with its character references resolved and every entity
// reference kept as "&name;", as element text keeps it: entities are never expanded,
// so a reply cannot make a value grow beyond its own size.
std::string AttributeValue(const xmlAttr* attribute) {
  std::string text;
  for (const xmlNode* c = attribute->children; c != nullptr; c = c->next) {
    if (c->type == XML_ENTITY_REF_NODE) {
      text += '&';
      text += C(c->name);
      text += ';';
    } else if (c->content != nullptr) {
      text += C(c->content);
    }
  }
  return text;
}

// The value of an unqualified attribute, or nullopt.
std::optional<std::string> Attribute(xmlNode* element, const char* name) {
  for (xmlAttr* a = element->properties; a != nullptr; a = a->next) {
    if (a->ns == nullptr && xmlStrEqual(a->name, X(name))) return AttributeValue(a);
  }
  return std::nullopt;
}

// The text of a node that holds only text: its one text or CDATA child's content,
// empty without content; anything else is EXMLDocError.
std::string PlainText(xmlNode* element) {
  xmlNode* child = element->children;
  if (child == nullptr) return {};
  if (child->next == nullptr && (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)) {
    return child->content != nullptr ? C(child->content) : "";
  }
  throw EXMLDocError("Element does not contain a single text node");
}

// The text of a value element: its one text child's content, else the XML text of
// all its children.
std::string ValueText(xmlNode* element) {
  xmlNode* child = element->children;
  if (child != nullptr && child->next == nullptr && child->type == XML_TEXT_NODE) {
    return child->content != nullptr ? C(child->content) : "";
  }
  std::string text;
  for (; child != nullptr; child = child->next) text += NodeXml(child);
  return text;
}

// The element that href ("#id") refers to: among the children of scope, then of its
// parent, and so on outwards.
xmlNode* FindById(xmlNode* scope, const std::string& href) {
  for (xmlNode* level = scope; level != nullptr; level = level->parent) {
    for (xmlNode* c = level->children; c != nullptr; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      const auto id = Attribute(c, "id");
      if (id && "#" + *id == href) return c;
    }
    if (level->type == XML_DOCUMENT_NODE) break;
  }
  return nullptr;
}

std::string ReadValue(xmlNode* response, xmlNode* element) {
  if (const auto href = Attribute(element, "href"); href && !href->empty()) {
    if (xmlNode* target = FindById(response, *href)) element = target;
  }
  return ValueText(element);
}

[[noreturn]] void ReadFault(xmlNode* fault) {
  xmlNode* code = nullptr;
  xmlNode* message = nullptr;
  xmlNode* detail = nullptr;
  xmlNode* actor = nullptr;
  for (xmlNode* c = fault->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (NameIsNoCase(c, "faultcode")) code = c;
    else if (NameIsNoCase(c, "faultstring")) message = c;
    else if (NameIsNoCase(c, "detail")) detail = c;
    else if (NameIsNoCase(c, "faultactor")) actor = c;
  }
  std::string codeText = code != nullptr ? PlainText(code) : std::string();
  std::string messageText = message != nullptr ? PlainText(message) : std::string();
  std::string actorText = actor != nullptr ? PlainText(actor) : std::string();
  std::string detailText = detail != nullptr ? NodeXml(detail) : std::string();
  throw ERemotableException(messageText, std::move(codeText), std::move(actorText), std::move(detailText));
}

void ReadHeaderEntry(xmlNode* entry) {
  for (xmlAttr* a = entry->properties; a != nullptr; a = a->next) {
    if (!xmlStrEqual(a->name, X("mustUnderstand"))) continue;
    const std::string value = AttributeValue(a);
    if (value == "1" || xmlStrcasecmp(X(value.c_str()), X("true")) == 0) {
      throw ERemotableException("Soap header " + std::string(C(entry->name)) +
                                    " with attribute 'mustUnderstand' set to true was not handled",
                                "MustUnderstand");
    }
  }
}

std::string ReadSuccess(const MethodInfo& method, xmlNode* response) {
  if (method.Result == TypeKind::None) return {};
  xmlNode* result = nullptr;
  int elements = 0;
  xmlNode* only = nullptr;
  for (xmlNode* c = response->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    ++elements;
    only = c;
    if (result == nullptr && (NameIsNoCase(c, "Result") || NameIsNoCase(c, "Return"))) result = c;
  }
  if (elements == 1) result = only;
  if (result == nullptr) {
    throw ESOAPDomConvertError("SOAP Response Packet: result element expected, received \"" +
                               NodeXml(response) + "\"");
  }
  return ReadValue(response, result);
}

const MethodInfo& MethodAt(const InterfaceInfo& intf, int methodIndex) {
  if (methodIndex < 0 || static_cast<std::size_t>(methodIndex) >= intf.Methods.size()) {
    throw Exception("Method index " + std::to_string(methodIndex) + " out of range for interface " + intf.Name);
  }
  return intf.Methods[static_cast<std::size_t>(methodIndex)];
}

}  // namespace

// ---------------------------------------------------------------------------------

std::string SoapConverter::Encode(const InterfaceInfo& intf, int methodIndex,
                                  const std::vector<Argument>& args) const {
  InitLibxml();
  const MethodInfo& method = MethodAt(intf, methodIndex);
  XmlDocument doc(xmlNewDoc(X("1.0")));
  if (!doc) throw std::bad_alloc();

  xmlNode* envelope = xmlNewDocNode(doc.get(), nullptr, X("Envelope"), nullptr);
  xmlDocSetRootElement(doc.get(), envelope);
  xmlNs* envNs = xmlNewNs(envelope, X(kSoapEnvelopeNs), X("SOAP-ENV"));
  xmlSetNs(envelope, envNs);
  xmlNs* xsdNs = xmlNewNs(envelope, X(kXmlSchemaNs), X("xsd"));
  xmlNs* xsiNs = xmlNewNs(envelope, X(kXmlSchemaInstanceNs), X("xsi"));
  const bool rpc = !Options.Contains(TSOAPConvertOption::soDocument);
  if (rpc) xmlNewNs(envelope, X(kSoapEncodingNs), X("SOAP-ENC"));

  xmlNode* body = xmlNewDocNode(doc.get(), envNs, X("Body"), nullptr);
  xmlAddChild(envelope, body);

  int prefixCounter = 0;
  xmlNode* operation = xmlNewDocNode(doc.get(), nullptr, X(method.Name.c_str()), nullptr);
  const std::string prefix = GeneratePrefix(doc.get(), body, prefixCounter);
  xmlNs* opNs = xmlNewNs(operation, X(intf.Namespace.c_str()), X(prefix.c_str()));
  xmlSetNs(operation, opNs);
  xmlAddChild(body, operation);

  // Attribute prefixes come from the nearest declaration of their namespace: for the
  // Body that is the envelope's; for the parameters the operation element's own comes
  // first, should the service namespace be one of the schema namespaces.
  if (rpc) xmlSetNsProp(body, envNs, X("encodingStyle"), X(kSoapEncodingNs));
  if (intf.Namespace == kXmlSchemaInstanceNs) xsiNs = opNs;
  if (intf.Namespace == kXmlSchemaNs) xsdNs = opNs;
  std::size_t next = 0;
  for (const ParamInfo& param : method.Params) {
    if (param.IsOut) continue;
    if (next >= args.size()) {
      throw Exception(method.Name + ": missing argument for parameter " + param.Name);
    }
    const std::string text = ArgumentText(args[next++]);
    if (const std::string bad = FirstUnwritable(text); !bad.empty()) {
      throw Exception(method.Name + ": " + param.Name + " holds " + bad + ", which a SOAP request cannot carry");
    }
    // Unqualified: made without a namespace and then added, so it inherits none.
    xmlNode* element = xmlNewDocNode(doc.get(), nullptr, X(param.Name.c_str()), nullptr);
    xmlAddChild(operation, element);
    if (!Options.Contains(TSOAPConvertOption::soSendUntyped)) {
      const std::string type = std::string(C(xsdNs->prefix)) + ":" + XsdTypeName(param.Type);
      xmlSetNsProp(element, xsiNs, X("type"), X(type.c_str()));
    }
    xmlAddChild(element, xmlNewDocTextLen(doc.get(), X(text.c_str()), static_cast<int>(text.size())));
  }
  if (next != args.size()) throw Exception(method.Name + ": too many arguments");

  std::string out;
  out.reserve(1024);
  out = "<?xml version=\"1.0\"?>\n";
  AppendRequestElement(out, envelope);
  return out;
}

std::string SoapConverter::Decode(const InterfaceInfo& intf, int methodIndex, std::string_view reply) const {
  const MethodInfo& method = MethodAt(intf, methodIndex);
  XmlDocument doc = ParseReply(reply);
  xmlNode* envelope = xmlDocGetRootElement(doc.get());
  if (envelope == nullptr) throw ESOAPDomConvertError("Invalid SOAP Response");
  const char* foundNs = envelope->ns != nullptr && envelope->ns->href != nullptr ? C(envelope->ns->href) : "";
  if (!NameIs(envelope, "Envelope") || std::string_view(foundNs) != kSoapEnvelopeNs) {
    throw ESOAPDomConvertError(std::string("DocumentElement ") + kSoapEnvelopeNs + ":Envelope expected, " +
                               foundNs + ":" + C(envelope->name) + " found");
  }
  if (envelope->children == nullptr) throw ESOAPDomConvertError("Invalid SOAP request");

  std::string result;
  bool sawHeader = false;
  bool sawBody = false;
  for (xmlNode* c = envelope->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (NameIs(c, "Header")) {
      if (sawHeader) throw ESOAPDomConvertError("Invalid SOAP response");
      sawHeader = true;
      for (xmlNode* entry = c->children; entry != nullptr; entry = entry->next) {
        if (entry->type == XML_ELEMENT_NODE) ReadHeaderEntry(entry);
      }
    } else if (NameIs(c, "Body")) {
      if (sawBody) throw ESOAPDomConvertError("Invalid SOAP response");
      sawBody = true;
      xmlNode* response = FirstElementChild(c);
      if (response == nullptr) continue;
      if (NameIs(response, "Fault")) ReadFault(response);
      result = ReadSuccess(method, response);
    }
  }
  return result;
}

std::string SoapConverter::Invoke(IWebNode& node, const InterfaceInfo& intf, int methodIndex,
                                  const std::vector<Argument>& args) const {
  const std::string request = Encode(intf, methodIndex, args);
  node.PrepareCall(intf, methodIndex);
  std::string reply;
  node.Execute(request, reply);
  const std::string boundary = node.MimeBoundary();
  if (!boundary.empty()) return Decode(intf, methodIndex, SoapPartOfMultipart(reply, boundary));
  return Decode(intf, methodIndex, reply);
}

// ---------------------------------------------------------------------------------

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// Position just past the line end at pos ("\r\n" or "\n"), or npos.
std::size_t PastLineEnd(std::string_view text, std::size_t pos) {
  const std::size_t nl = text.find('\n', pos);
  return nl == std::string_view::npos ? nl : nl + 1;
}

}  // namespace

std::string_view SoapPartOfMultipart(std::string_view reply, std::string_view boundary) {
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  const std::string delimiter = "--" + std::string(boundary);
  std::optional<std::string_view> first;
  std::size_t pos = 0;
  // The first delimiter stands at the start of the reply or of a line.
  for (;;) {
    pos = reply.find(delimiter, pos);
    if (pos == std::string_view::npos || pos == 0 || reply[pos - 1] == '\n') break;
    pos += delimiter.size();
  }
  while (pos != std::string_view::npos) {
    const std::size_t after = pos + delimiter.size();
    if (reply.substr(after, 2) == "--") break;  // closing delimiter
    const std::size_t headersStart = PastLineEnd(reply, after);
    if (headersStart == std::string_view::npos) break;
    // Headers end at the first empty line.
    std::size_t bodyStart = std::string_view::npos;
    std::string contentType;
    for (std::size_t line = headersStart; line < reply.size();) {
      const std::size_t next = PastLineEnd(reply, line);
      std::string_view text = reply.substr(line, (next == std::string_view::npos ? reply.size() : next) - line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
      if (text.empty()) {
        bodyStart = next;
        break;
      }
      if (Lower(text.substr(0, 13)) == "content-type:") contentType = Lower(text.substr(13));
      if (next == std::string_view::npos) break;
      line = next;
    }
    if (bodyStart == std::string_view::npos) break;
    // The part's body ends before the line break that precedes the next delimiter.
    std::size_t end = reply.find("\n" + delimiter, bodyStart);
    const std::size_t nextDelimiter = end == std::string_view::npos ? end : end + 1;
    if (end == std::string_view::npos) end = reply.size();
    else if (end > bodyStart && reply[end - 1] == '\r') --end;
    const std::string_view part = reply.substr(bodyStart, end - bodyStart);
    if (contentType.find("xml") != std::string::npos) return part;
    if (!first) first = part;
    pos = nextDelimiter;
  }
  if (first) return *first;
  throw ESOAPDomConvertError("Invalid multipart reply: no part delimited by \"" + std::string(boundary) + "\"");
}

}  // namespace marovia
