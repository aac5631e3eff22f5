// Reading a call's reply: parsing it with libxml2 and finding the result or the error
// it carries.
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlversion.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>

#include "service/c_handles.h"
#include "service/callback_shield.h"
#include "service/errors.h"
#include "service/reply_entities.h"
#include "service/soap_converter.h"

namespace marovia {
namespace {

void initLibxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// The XML text of node and its subtree as UTF-8, every character as itself apart from
// the escapes XML needs.
std::string nodeXml(xmlNode* node) {
  struct Output {
    std::string text;
    CallbackShield shield;
  } output;
  const auto append = [](void* context, const char* buffer, int length) noexcept -> int {
    auto* out = static_cast<Output*>(context);
    return out->shield.run([&] { out->text.append(buffer, static_cast<std::size_t>(length)); }) ? length : -1;
  };
  xmlSaveCtxt* save = xmlSaveToIO(append, nullptr, &output, "UTF-8", XML_SAVE_NO_DECL);
  if (save == nullptr) throw std::bad_alloc();
  xmlSaveTree(save, node);
  xmlSaveClose(save);
  output.shield.rethrowPending();
  return std::move(output.text);
}

// The first n characters (UTF-8 code points) of text.
std::string_view firstCharacters(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

std::string_view trimLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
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
  return std::string(asChars(begin), static_cast<std::size_t>(stop - begin));
}

// The first error of a parse, with the text of the line it was found on.
struct ParseFailure {
  bool seen = false;
  std::string reason;
  int line = 0;
  std::string sourceLine;
  CallbackShield shield;

  // An error this client finds, where the parser stands; nothing when one came first.
  void record(const xmlParserCtxt* context, std::string_view why) noexcept {
    if (seen) return;
    seen = true;
    shield.run([&] {
      reason = why;
      line = context->input != nullptr ? context->input->line : 0;
      sourceLine = currentLine(context->input);
    });
  }
};

// What a parse keeps in its parser context's _private.
struct ParseState {
  explicit ParseState(std::size_t replySize) : budget(replySize) {}
  ParseFailure failure;
  EntityBudget budget;
};

// The parser's look-up of a general entity. A reference in the reply's own element text
// or attribute values is charged to the budget before the parser goes on with it (not
// one in an entity's replacement text, which its outer reference paid for, nor the
// declaration's own look-up); a refused one stops the parser.
xmlEntity* lookUpEntity(void* userData, const xmlChar* name) noexcept {
  auto* context = static_cast<xmlParserCtxt*>(userData);
  xmlEntity* entity = xmlSAX2GetEntity(userData, name);
  auto* state = static_cast<ParseState*>(context->_private);
  if (entity == nullptr || state == nullptr || context->depth != 0 ||
      context->instate == XML_PARSER_ENTITY_VALUE || entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
    return entity;
  }
  std::string refusal;
  state->failure.shield.run([&] { refusal = state->budget.charge(context->myDoc, entity); });
  if (refusal.empty() && !state->failure.shield.hasPending()) return entity;
  state->failure.record(context, refusal);
  context->wellFormed = 0;  // so that the parser looks the entity up no further
  xmlStopParser(context);
  return nullptr;
}

// The structured-error callback; libxml2 2.12 made its error argument const.
#if LIBXML_VERSION >= 21200
using XmlErrorArgument = const xmlError*;
#else
using XmlErrorArgument = xmlError*;
#endif

void onParseError(void* userData, XmlErrorArgument error) noexcept {
  auto* context = static_cast<xmlParserCtxt*>(userData);
  auto* state = context != nullptr ? static_cast<ParseState*>(context->_private) : nullptr;
  ParseFailure* failure = state != nullptr ? &state->failure : nullptr;
  if (error == nullptr || error->level < XML_ERR_ERROR || failure == nullptr || failure->seen) return;
  failure->seen = true;
  failure->shield.run([&] {
    failure->reason = error->message != nullptr ? error->message : "";
    failure->line = error->line;
    failure->sourceLine = currentLine(context->input);
  });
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
  XmlParserContext context(xmlNewParserCtxt());
  if (!context) throw std::bad_alloc();
  ParseState state(bytes.size());
  ParseFailure& failure = state.failure;
  context->_private = &state;
  context->sax->serror = onParseError;
  context->sax->getEntity = lookUpEntity;
  // No network, no DTD loading, no entity substitution by libxml2 (the expansion below
  // makes it), libxml2's own size limits.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;
  XmlDocument doc(xmlCtxtReadMemory(context.get(), bytes.empty() ? "" : bytes.data(),
                                    static_cast<int>(bytes.size()), nullptr, nullptr, options));
  failure.shield.rethrowPending();
  if (!doc || !context->wellFormed || !context->nsWellFormed) {
    if (!failure.seen) {
      failure.reason = bytes.empty() ? "Document is empty" : "Document is not well-formed";
      failure.line = 1;
    }
    throw parseError(failure.reason, failure.line, failure.sourceLine);
  }
  expandEntities(doc.get(), bytes);
  dropBlankText(reinterpret_cast<xmlNode*>(doc.get()));
  return doc;
}

bool nameIs(const xmlNode* node, const char* name) {
  return node->name != nullptr && xmlStrEqual(node->name, asXml(name));
}

bool nameIsNoCase(const xmlNode* node, const char* name) {
  return node->name != nullptr && xmlStrcasecmp(node->name, asXml(name)) == 0;
}

xmlNode* firstElementChild(xmlNode* node) {
  for (xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) return c;
  }
  return nullptr;
}

// The value of an attribute, its references resolved (the parse expanded every entity
// reference in it).
std::string attributeValue(const xmlAttr* attribute) {
  std::string text;
  for (const xmlNode* c = attribute->children; c != nullptr; c = c->next) {
    if (c->content != nullptr) text += asChars(c->content);
  }
  return text;
}

// The value of an unqualified attribute, or nullopt.
std::optional<std::string> attribute(xmlNode* element, const char* name) {
  for (xmlAttr* a = element->properties; a != nullptr; a = a->next) {
    if (a->ns == nullptr && xmlStrEqual(a->name, asXml(name))) return attributeValue(a);
  }
  return std::nullopt;
}

// The text of a node that holds only text: its one text or CDATA child's content,
// empty without content; anything else is EXMLDocError.
std::string plainText(xmlNode* element) {
  xmlNode* child = element->children;
  if (child == nullptr) return {};
  if (child->next == nullptr && (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)) {
    return child->content != nullptr ? asChars(child->content) : "";
  }
  throw EXMLDocError("Element does not contain a single text node");
}

// The text of a value element: its one text child's content, else the XML text of
// all its children.
std::string valueText(xmlNode* element) {
  xmlNode* child = element->children;
  if (child != nullptr && child->next == nullptr && child->type == XML_TEXT_NODE) {
    return child->content != nullptr ? asChars(child->content) : "";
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
    if (!xmlStrEqual(a->name, asXml("mustUnderstand"))) continue;
    const std::string value = attributeValue(a);
    if (value == "1" || xmlStrcasecmp(asXml(value.c_str()), asXml("true")) == 0) {
      throw ERemotableException("Soap header " + std::string(asChars(entry->name)) +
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

}  // namespace

EDOMParseError parseError(std::string_view reason, long line, std::string_view sourceLine) {
  return EDOMParseError(std::string(trimLineEnd(reason)) + "\nLine: " + std::to_string(line) + "\n" +
                        std::string(firstCharacters(trimLineEnd(sourceLine), 40)));
}

std::string decodeReply(const Operation& operation, std::string_view reply) {
  const XmlDocument doc = parseReply(reply);
  xmlNode* envelope = xmlDocGetRootElement(doc.get());
  if (envelope == nullptr) throw ESOAPDomConvertError("Invalid SOAP Response");
  const char* foundNs =
      envelope->ns != nullptr && envelope->ns->href != nullptr ? asChars(envelope->ns->href) : "";
  if (!nameIs(envelope, "Envelope") || foundNs != kSoapEnvelopeNs) {
    throw ESOAPDomConvertError("DocumentElement " + std::string(kSoapEnvelopeNs) + ":Envelope expected, " +
                               foundNs + ":" + asChars(envelope->name) + " found");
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

}  // namespace marovia
