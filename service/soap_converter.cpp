#include "service/soap_converter.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlversion.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "service/errors.h"

namespace marovia {
namespace {

// ---------------------------------------------------------------------------------
// Writing

// Appends text with the escapes XML needs: &, < and > always, a carriage return as a
// reference (a parser would read a raw one as a line feed), and in an attribute value
// also the quote, tab and line feed.
void appendEscaped(std::string& out, std::string_view text, bool attribute) {
  for (const char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      default:
        out += ch;
        break;
    }
  }
}

// The first character of text that no XML 1.0 document can hold, as "U+XXXX", or
// "byte 0xXX" where text is not well-formed UTF-8; empty when all of it can go. A
// control character below U+0020 other than tab, line feed and carriage return is not
// allowed even as a character reference, so such text has no XML form at all.
std::string firstUnwritable(std::string_view text) {
  char name[24];
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    std::uint32_t code = lead;
    std::uint32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
      length = 2, code = lead & 0x1Fu, smallest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
      length = 3, code = lead & 0x0Fu, smallest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
      length = 4, code = lead & 0x07u, smallest = 0x10000;
    else if (lead >= 0x80)
      length = 0;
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

std::string argumentText(const Argument& argument) {
  if (const auto* text = std::get_if<std::string_view>(&argument)) return std::string(*text);
  return std::to_string(std::get<std::int32_t>(argument));
}

// ---------------------------------------------------------------------------------
// Reading

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

struct DocDeleter {
  void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
struct ParserContextDeleter {
  void operator()(xmlParserCtxt* context) const noexcept { xmlFreeParserCtxt(context); }
};
using XmlDocument = std::unique_ptr<xmlDoc, DocDeleter>;
using ParserContext = std::unique_ptr<xmlParserCtxt, ParserContextDeleter>;

void initLibxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// libxml2 calls back through C frames: a callback lets no exception through. It keeps
// the exception here and tells libxml2 to stop where it can; the caller throws it
// again once libxml2 has returned.
struct Shield {
  std::exception_ptr pending;

  template <class Handler>
  void run(Handler&& handler) noexcept {
    try {
      handler();
    } catch (...) {
      if (!pending) pending = std::current_exception();
    }
  }
  void rethrowPending() const {
    if (pending) std::rethrow_exception(pending);
  }
};

// The XML text of node and its subtree as UTF-8, every character as itself apart from
// the escapes XML needs.
std::string nodeXml(xmlNode* node) {
  struct Output {
    std::string text;
    Shield shield;
  } output;
  const auto append = [](void* context, const char* buffer, int length) noexcept -> int {
    auto* out = static_cast<Output*>(context);
    bool written = false;
    out->shield.run([&] {
      out->text.append(buffer, static_cast<std::size_t>(length));
      written = true;
    });
    return written ? length : -1;
  };
  xmlSaveCtxt* save = xmlSaveToIO(append, nullptr, &output, "UTF-8", XML_SAVE_NO_DECL);
  if (save == nullptr) throw std::bad_alloc();
  xmlSaveTree(save, node);
  xmlSaveClose(save);
  output.shield.rethrowPending();
  return std::move(output.text);
}

// The first error of a parse, with the text of the line it was found on.
struct ParseFailure {
  bool seen = false;
  std::string reason;
  int line = 0;
  std::string sourceLine;
  Shield shield;
};

void trimLineEnd(std::string& text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
}

// The line of the input the parser stands on.
std::string currentLine(const xmlParserInput* input) {
  if (input == nullptr || input->base == nullptr || input->cur == nullptr) return {};
  const xmlChar* end = input->end != nullptr ? input->end : input->cur;
  const xmlChar* cur = std::min(input->cur, end);
  const xmlChar* begin = cur;
  // At the end of a line the error belongs to that line, not the next.
  if (begin > input->base && (begin == end || *begin == '\n') && begin[-1] != '\n') --begin;
  while (begin > input->base && begin[-1] != '\n') --begin;
  const xmlChar* stop = begin;
  while (stop < end && *stop != '\n') ++stop;
  std::string line(C(begin), static_cast<std::size_t>(stop - begin));
  trimLineEnd(line);
  return line;
}

// The structured-error callback; libxml2 2.12 made its error argument const.
#if LIBXML_VERSION >= 21200
using XmlErrorArgument = const xmlError*;
#else
using XmlErrorArgument = xmlError*;
#endif

void onParseError(void* userData, XmlErrorArgument error) noexcept {
  auto* context = static_cast<xmlParserCtxt*>(userData);
  auto* failure = context != nullptr ? static_cast<ParseFailure*>(context->_private) : nullptr;
  if (error == nullptr || error->level < XML_ERR_ERROR || failure == nullptr || failure->seen) return;
  failure->seen = true;
  failure->shield.run([&] {
    failure->reason = error->message != nullptr ? error->message : "";
    trimLineEnd(failure->reason);
    failure->line = error->line;
    failure->sourceLine = currentLine(context->input);
  });
}

// The first n characters (UTF-8 code points) of text.
std::string firstCharacters(const std::string& text, std::size_t n) {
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
void dropBlankText(xmlNode* node) {
  for (xmlNode* child = node->children; child != nullptr;) {
    xmlNode* next = child->next;
    if (child->type == XML_TEXT_NODE && isBlank(child->content)) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      dropBlankText(child);
    }
    child = next;
  }
}

XmlDocument parseReply(std::string_view bytes) {
  initLibxml();
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) throw EDOMParseError("Document is too large");
  ParserContext context(xmlNewParserCtxt());
  if (!context) throw std::bad_alloc();
  ParseFailure failure;
  context->_private = &failure;
  context->sax->serror = onParseError;
  // No network, no DTD loading, no entity substitution, libxml2's own size limits.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;
  XmlDocument doc(xmlCtxtReadMemory(context.get(), bytes.empty() ? "" : bytes.data(),
                                    static_cast<int>(bytes.size()), nullptr, nullptr, options));
  failure.shield.rethrowPending();
  if (!doc || !context->wellFormed || !context->nsWellFormed) {
    if (!failure.seen) {
      failure.reason = bytes.empty() ? "Document is empty" : "Document is not well-formed";
      failure.line = 1;
    }
    throw EDOMParseError(failure.reason + "\nLine: " + std::to_string(failure.line) + "\n" +
                         firstCharacters(failure.sourceLine, 40));
  }
  dropBlankText(reinterpret_cast<xmlNode*>(doc.get()));
  return doc;
}

bool nameIs(const xmlNode* node, const char* name) {
  return node->name != nullptr && xmlStrEqual(node->name, X(name));
}

bool nameIsNoCase(const xmlNode* node, const char* name) {
  return node->name != nullptr && xmlStrcasecmp(node->name, X(name)) == 0;
}

xmlNode* firstElementChild(xmlNode* node) {
  for (xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) return c;
  }
  return nullptr;
}

// The value of an attribute with its character references resolved and every entity
// reference kept as "&name;", as element text keeps it: entities are never expanded,
// so a reply cannot make a value grow beyond its own size.
std::string attributeValue(const xmlAttr* attribute) {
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
std::optional<std::string> attribute(xmlNode* element, const char* name) {
  for (xmlAttr* a = element->properties; a != nullptr; a = a->next) {
    if (a->ns == nullptr && xmlStrEqual(a->name, X(name))) return attributeValue(a);
  }
  return std::nullopt;
}

// The text of a node that holds only text: its one text or CDATA child's content,
// empty without content; anything else is EXMLDocError.
std::string plainText(xmlNode* element) {
  xmlNode* child = element->children;
  if (child == nullptr) return {};
  if (child->next == nullptr && (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)) {
    return child->content != nullptr ? C(child->content) : "";
  }
  throw EXMLDocError("Element does not contain a single text node");
}

// The text of a value element: its one text child's content, else the XML text of
// all its children.
std::string valueText(xmlNode* element) {
  xmlNode* child = element->children;
  if (child != nullptr && child->next == nullptr && child->type == XML_TEXT_NODE) {
    return child->content != nullptr ? C(child->content) : "";
  }
  std::string text;
  for (; child != nullptr; child = child->next) text += nodeXml(child);
  return text;
}

// The element that href ("#id") refers to: among the children of scope, then of its
// parent, and so on outwards.
xmlNode* findById(xmlNode* scope, const std::string& href) {
  for (xmlNode* level = scope; level != nullptr; level = level->parent) {
    for (xmlNode* c = level->children; c != nullptr; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      const auto id = attribute(c, "id");
      if (id && "#" + *id == href) return c;
    }
    if (level->type == XML_DOCUMENT_NODE) break;
  }
  return nullptr;
}

std::string readValue(xmlNode* response, xmlNode* element) {
  if (const auto href = attribute(element, "href"); href && !href->empty()) {
    if (xmlNode* target = findById(response, *href)) element = target;
  }
  return valueText(element);
}

[[noreturn]] void throwFault(xmlNode* fault) {
  xmlNode* code = nullptr;
  xmlNode* message = nullptr;
  xmlNode* detail = nullptr;
  xmlNode* actor = nullptr;
  for (xmlNode* c = fault->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (nameIsNoCase(c, "faultcode"))
      code = c;
    else if (nameIsNoCase(c, "faultstring"))
      message = c;
    else if (nameIsNoCase(c, "detail"))
      detail = c;
    else if (nameIsNoCase(c, "faultactor"))
      actor = c;
  }
  std::string codeText = code != nullptr ? plainText(code) : std::string();
  std::string messageText = message != nullptr ? plainText(message) : std::string();
  std::string actorText = actor != nullptr ? plainText(actor) : std::string();
  std::string detailText = detail != nullptr ? nodeXml(detail) : std::string();
  throw ERemotableException(messageText, std::move(codeText), std::move(actorText), std::move(detailText));
}

void checkHeaderEntry(xmlNode* entry) {
  for (xmlAttr* a = entry->properties; a != nullptr; a = a->next) {
    if (!xmlStrEqual(a->name, X("mustUnderstand"))) continue;
    const std::string value = attributeValue(a);
    if (value == "1" || xmlStrcasecmp(X(value.c_str()), X("true")) == 0) {
      throw ERemotableException("Soap header " + std::string(C(entry->name)) +
                                    " with attribute 'mustUnderstand' set to true was not handled",
                                "MustUnderstand");
    }
  }
}

// The result in a response element: its only child element, else its first child
// named Result or Return in any case.
std::string readResult(xmlNode* response) {
  xmlNode* result = nullptr;
  int elements = 0;
  xmlNode* only = nullptr;
  for (xmlNode* c = response->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    ++elements;
    only = c;
    if (result == nullptr && (nameIsNoCase(c, "Result") || nameIsNoCase(c, "Return"))) result = c;
  }
  if (elements == 1) result = only;
  if (result == nullptr) {
    throw ESOAPDomConvertError("SOAP Response Packet: result element expected, received \"" +
                               nodeXml(response) + "\"");
  }
  return readValue(response, result);
}

// Position just past the line end at pos ("\r\n" or "\n"), or npos.
std::size_t pastLineEnd(std::string_view text, std::size_t pos) {
  const std::size_t nl = text.find('\n', pos);
  return nl == std::string_view::npos ? nl : nl + 1;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------

std::string encodeRequest(std::string_view namespaceUri, const Operation& operation,
                          std::span<const Argument> arguments) {
  if (arguments.size() != operation.parameters.size()) {
    throw Exception(std::string(operation.name) + " takes " + std::to_string(operation.parameters.size()) +
                    " arguments, not " + std::to_string(arguments.size()));
  }
  // The operation element declares the service namespace as NS1. Its parameters are
  // unqualified; each names its type with the nearest declarations of the schema
  // namespaces, which are the operation element's own should the service namespace be
  // one of them.
  const std::string_view typeAttribute = namespaceUri == kXmlSchemaInstanceNs ? "NS1:type" : "xsi:type";
  const std::string_view typePrefix = namespaceUri == kXmlSchemaNs ? "NS1:" : "xsd:";

  std::string out;
  out.reserve(1024);
  out += "<?xml version=\"1.0\"?>\n";
  out +=
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
      "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
  out += "<NS1:";
  out += operation.name;
  out += " xmlns:NS1=\"";
  appendEscaped(out, namespaceUri, true);
  out += '"';
  if (operation.parameters.empty()) {
    out += "/>";
  } else {
    out += '>';
    for (std::size_t i = 0; i < operation.parameters.size(); ++i) {
      const Parameter& parameter = operation.parameters[i];
      const std::string text = argumentText(arguments[i]);
      if (const std::string bad = firstUnwritable(text); !bad.empty()) {
        throw Exception(std::string(operation.name) + ": " + std::string(parameter.name) + " holds " + bad +
                        ", which a SOAP request cannot carry");
      }
      out += '<';
      out += parameter.name;
      out += ' ';
      out += typeAttribute;
      out += "=\"";
      out += typePrefix;
      out += parameter.type == XsdType::Int ? "int" : "string";
      out += "\">";
      appendEscaped(out, text, false);
      out += "</";
      out += parameter.name;
      out += '>';
    }
    out += "</NS1:";
    out += operation.name;
    out += '>';
  }
  out += "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return out;
}

std::string decodeReply(const Operation& operation, std::string_view reply) {
  const XmlDocument doc = parseReply(reply);
  xmlNode* envelope = xmlDocGetRootElement(doc.get());
  if (envelope == nullptr) throw ESOAPDomConvertError("Invalid SOAP Response");
  const char* foundNs = envelope->ns != nullptr && envelope->ns->href != nullptr ? C(envelope->ns->href) : "";
  if (!nameIs(envelope, "Envelope") || foundNs != kSoapEnvelopeNs) {
    throw ESOAPDomConvertError("DocumentElement " + std::string(kSoapEnvelopeNs) + ":Envelope expected, " +
                               foundNs + ":" + C(envelope->name) + " found");
  }
  if (envelope->children == nullptr) throw ESOAPDomConvertError("Invalid SOAP request");

  std::string result;
  bool sawHeader = false;
  bool sawBody = false;
  for (xmlNode* c = envelope->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (nameIs(c, "Header")) {
      if (sawHeader) throw ESOAPDomConvertError("Invalid SOAP response");
      sawHeader = true;
      for (xmlNode* entry = c->children; entry != nullptr; entry = entry->next) {
        if (entry->type == XML_ELEMENT_NODE) checkHeaderEntry(entry);
      }
    } else if (nameIs(c, "Body")) {
      if (sawBody) throw ESOAPDomConvertError("Invalid SOAP response");
      sawBody = true;
      xmlNode* response = firstElementChild(c);
      if (response == nullptr) continue;
      if (nameIs(response, "Fault")) throwFault(response);
      if (operation.result) result = readResult(response);
    }
  }
  return result;
}

std::string_view soapPartOfMultipart(std::string_view reply, std::string_view boundary) {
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
    const std::size_t headersStart = pastLineEnd(reply, after);
    if (headersStart == std::string_view::npos) break;
    // Headers end at the first empty line.
    std::size_t bodyStart = std::string_view::npos;
    std::string contentType;
    for (std::size_t line = headersStart; line < reply.size();) {
      const std::size_t next = pastLineEnd(reply, line);
      std::string_view text =
          reply.substr(line, (next == std::string_view::npos ? reply.size() : next) - line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
      if (text.empty()) {
        bodyStart = next;
        break;
      }
      if (lower(text.substr(0, 13)) == "content-type:") contentType = lower(text.substr(13));
      if (next == std::string_view::npos) break;
      line = next;
    }
    if (bodyStart == std::string_view::npos) break;
    // The part's body ends before the line break that precedes the next delimiter.
    std::size_t end = reply.find("\n" + delimiter, bodyStart);
    const std::size_t nextDelimiter = end == std::string_view::npos ? end : end + 1;
    if (end == std::string_view::npos)
      end = reply.size();
    else if (end > bodyStart && reply[end - 1] == '\r')
      --end;
    const std::string_view part = reply.substr(bodyStart, end - bodyStart);
    if (contentType.find("xml") != std::string::npos) return part;
    if (!first) first = part;
    pos = nextDelimiter;
  }
  if (first) return *first;
  throw ESOAPDomConvertError("Invalid multipart reply: no part delimited by \"" + std::string(boundary) +
                             "\"");
}

}  // namespace marovia
