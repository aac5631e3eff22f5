// The entities of a parsed reply: the budget their references spend and their
// expansion after the parse.
#include "service/reply_entities.h"

#include <libxml/chvalid.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

#include "service/c_handles.h"
#include "service/errors.h"

namespace marovia {
namespace {

std::string_view textOf(const xmlEntity* entity) {
  return entity->content != nullptr
             ? std::string_view(asChars(entity->content), static_cast<std::size_t>(entity->length))
             : std::string_view();
}

bool isExternal(const xmlEntity* entity) {
  return entity->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY ||
         entity->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY;
}

xmlEntity* entityNamed(xmlDoc* doc, std::string_view name) {
  return xmlGetDocEntity(doc, asXml(std::string(name).c_str()));
}

// Calls onText(text) for each run of text between references in an entity's
// replacement text, onCharacter(reference) for each character reference ("#38",
// "#x26") and onEntity(name) for each entity reference, in order.
template <class OnText, class OnCharacter, class OnEntity>
void forEachPart(std::string_view text, OnText&& onText, OnCharacter&& onCharacter, OnEntity&& onEntity) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t amp = text.find('&', at);
    const std::size_t semicolon = amp == std::string_view::npos ? amp : text.find(';', amp);
    if (semicolon == std::string_view::npos) {
      onText(text.substr(at));
      return;
    }
    if (amp > at) onText(text.substr(at, amp - at));
    const std::string_view name = text.substr(amp + 1, semicolon - amp - 1);
    if (name.starts_with('#'))
      onCharacter(name);
    else
      onEntity(name);
    at = semicolon + 1;
  }
}

// Appends the character of a reference ("#38", "#x26") as UTF-8; false when it names no
// XML character.
bool appendCharacter(std::string_view reference, std::string& out) {
  const bool hex = reference.starts_with("#x");
  const std::string_view digits = reference.substr(hex ? 2 : 1);
  std::uint32_t code = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !xmlIsCharQ(code))
    return false;
  xmlChar utf8[4];
  out.append(reinterpret_cast<const char*>(utf8),
             static_cast<std::size_t>(xmlCopyCharMultiByte(utf8, static_cast<int>(code))));
  return true;
}

}  // namespace

EntityBudget::EntityBudget(std::size_t replySize)
    : m_limit(replySize > kMaxExpansion / kExpansionFactor ? kMaxExpansion : replySize * kExpansionFactor),
      m_limitText(m_limit == kMaxExpansion ? std::to_string(kMaxExpansion) + " bytes"
                                           : std::to_string(kExpansionFactor) + " times the reply's size") {}

std::string EntityBudget::charge(xmlDoc* doc, const xmlEntity* entity) {
  if (isExternal(entity))
    return "Entity '" + std::string(asChars(entity->name)) + "' is external and is not loaded";
  std::string error;
  bool complete = true;
  const std::size_t size = expandedSize(doc, entity, 0, error, complete);
  if (!error.empty()) return error;
  if (size > m_limit - m_total) return "Entity expansion exceeds " + m_limitText;
  m_total += size;
  return {};
}

// The bytes of entity's replacement text and of every reference nested in it, at most
// just past the limit; error tells of a loop or of nesting too deep. A size is kept for
// the next reference unless a nested name was not (yet) declared: a reference in the DTD
// may come before a declaration that it needs.
std::size_t EntityBudget::expandedSize(xmlDoc* doc, const xmlEntity* entity, int depth, std::string& error,
                                       bool& complete) {
  if (entity->etype != XML_INTERNAL_GENERAL_ENTITY) return textOf(entity).size();
  if (const auto known = m_sizes.find(entity); known != m_sizes.end()) return known->second;
  if (depth > kMaxEntityNesting) {
    error = "Entity references nested more than " + std::to_string(kMaxEntityNesting) + " deep";
    return 0;
  }
  if (!m_open.insert(entity).second) {
    error = "Detected an entity reference loop";
    return 0;
  }
  std::size_t size = textOf(entity).size();
  bool declared = true;
  forEachPart(
      textOf(entity), [](std::string_view) {}, [](std::string_view) {},
      [&](std::string_view name) {
        if (!error.empty() || size > m_limit) return;
        if (const xmlEntity* nested = entityNamed(doc, name))
          size += expandedSize(doc, nested, depth + 1, error, declared);
        else
          declared = false;
      });
  m_open.erase(entity);
  size = std::min(size, m_limit + 1);
  if (error.empty() && declared) m_sizes.emplace(entity, size);
  complete = complete && declared;
  return size;
}

namespace {

// The text of line (counted from 1) of bytes.
std::string_view lineOf(std::string_view bytes, long line) {
  std::size_t begin = 0;
  for (long n = 1; n < line && begin != std::string_view::npos; ++n) {
    begin = bytes.find('\n', begin);
    if (begin != std::string_view::npos) ++begin;
  }
  if (begin == std::string_view::npos) return {};
  return bytes.substr(begin, bytes.find('\n', begin) - begin);
}

// Links node into parent's children before next (at the end when next is null),
// without merging it into a text beside it.
void linkBefore(xmlNode* parent, xmlNode* next, xmlNode* node) {
  node->parent = parent;
  node->next = next;
  node->prev = next != nullptr ? next->prev : parent->last;
  if (node->prev != nullptr)
    node->prev->next = node;
  else
    parent->children = node;
  if (next != nullptr)
    next->prev = node;
  else
    parent->last = node;
}

// Replaces each entity reference left in a parsed reply by its expansion: character
// data for an entity without markup, copies of its parsed content (each reference in
// them replaced in turn) for one with markup; each run of adjacent texts and references
// to character data becomes one text, and an attribute value with a reference one
// text. Each reference in the reply's own text is charged to a budget of its own; the
// references nested in an expansion are part of what the outer one paid.
class EntityExpander {
 public:
  EntityExpander(xmlDoc* doc, std::string_view reply) : m_doc(doc), m_reply(reply), m_budget(reply.size()) {}

  void expandElement(xmlNode* element) { expandElement(element, {element, 0, true}); }

 private:
  // Where an expansion stands: the element of the reply whose text holds the outermost
  // reference (entities with markup are parsed in its context), how deep in nested
  // entities, and whether its references are the reply's own, to be charged.
  struct Place {
    xmlNode* context;
    int depth;
    bool charge;
  };

  [[noreturn]] void fail(const xmlNode* at, const std::string& reason) const {
    const long line = xmlGetLineNo(at);
    throw parseError(reason, line, lineOf(m_reply, line));
  }

  // The entity a nested reference names.
  const xmlEntity* nested(std::string_view name, const xmlNode* at, int depth) const {
    const xmlEntity* entity = entityNamed(m_doc, name);
    if (entity == nullptr) fail(at, "Entity '" + std::string(name) + "' not defined");
    if (isExternal(entity)) fail(at, "Entity '" + std::string(name) + "' is external and is not loaded");
    if (depth > kMaxEntityNesting) fail(at, "Entity references nested more than 40 deep");
    return entity;
  }

  // The entity a reference node names, charged when it stands in the reply's own text.
  const xmlEntity* entityOf(const xmlNode* reference, const xmlNode* at, const Place& place) {
    const xmlEntity* entity = nested(asChars(reference->name), at, place.depth);
    if (place.charge) {
      if (const std::string refusal = m_budget.charge(m_doc, entity); !refusal.empty()) fail(at, refusal);
    }
    return entity;
  }

  void expandElement(xmlNode* element, const Place& place) {
    for (xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
      expandAttribute(attribute, place);
    }
    expandChildren(element, place);
  }

  void expandChildren(xmlNode* parent, const Place& place) {
    std::vector<xmlNode*> run;  // adjacent texts and references to character data
    for (xmlNode* child = parent->children; child != nullptr;) {
      xmlNode* next = child->next;
      if (child->type == XML_TEXT_NODE) {
        run.push_back(child);
      } else if (child->type == XML_ENTITY_REF_NODE) {
        const xmlNode* at = place.depth == 0 ? parent : place.context;
        const xmlEntity* entity = entityOf(child, at, place);
        if (!hasMarkup(entity, at, place.depth)) {
          run.push_back(child);
        } else {
          // The expansion's nodes take the reference's place; its texts join the run.
          const XmlNode holder(expansionOf(entity, at, place));
          while (xmlNode* node = holder->children) {
            xmlUnlinkNode(node);
            linkBefore(parent, child, node);
            if (node->type == XML_TEXT_NODE) {
              run.push_back(node);
            } else {
              joinRun(parent, run, at, place.depth);
            }
          }
          xmlUnlinkNode(child);
          xmlFreeNode(child);
        }
      } else {
        joinRun(parent, run, place.depth == 0 ? parent : place.context, place.depth);
        if (child->type == XML_ELEMENT_NODE)
          expandElement(child, place.depth == 0 ? Place{child, 0, true} : place);
      }
      child = next;
    }
    joinRun(parent, run, place.depth == 0 ? parent : place.context, place.depth);
  }

  // Replaces a run of texts and references to character data by one text, unless it is
  // a single text already.
  void joinRun(xmlNode* parent, std::vector<xmlNode*>& run, const xmlNode* at, int depth) {
    if (run.empty() || (run.size() == 1 && run.front()->type == XML_TEXT_NODE)) {
      run.clear();
      return;
    }
    std::string joined;
    for (const xmlNode* node : run) {
      if (node->type == XML_TEXT_NODE) {
        if (node->content != nullptr) joined += asChars(node->content);
      } else {
        joined += characterDataOf(xmlGetDocEntity(m_doc, node->name), at, depth);
      }
    }
    xmlNode* text = xmlNewDocTextLen(m_doc, asXml(joined.c_str()), static_cast<int>(joined.size()));
    if (text == nullptr) throw std::bad_alloc();
    linkBefore(parent, run.front(), text);
    for (xmlNode* node : run) {
      xmlUnlinkNode(node);
      xmlFreeNode(node);
    }
    run.clear();
  }

  // Whether entity's expansion holds markup rather than character data alone.
  bool hasMarkup(const xmlEntity* entity, const xmlNode* at, int depth) {
    if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) return false;
    if (const auto known = m_hasMarkup.find(entity); known != m_hasMarkup.end()) return known->second;
    bool markup = textOf(entity).find('<') != std::string_view::npos;
    forEachPart(
        textOf(entity), [](std::string_view) {}, [](std::string_view) {},
        [&](std::string_view name) {
          markup = markup || hasMarkup(nested(name, at, depth + 1), at, depth + 1);
        });
    m_hasMarkup.emplace(entity, markup);
    return markup;
  }

  // The character data an entity without markup stands for in element text, made once.
  const std::string& characterDataOf(const xmlEntity* entity, const xmlNode* at, int depth) {
    auto [slot, added] = m_characterData.try_emplace(entity);
    if (added) appendCharacterData(entity, slot->second, at, depth);
    return slot->second;
  }

  void appendCharacterData(const xmlEntity* entity, std::string& out, const xmlNode* at, int depth) const {
    if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
      out += textOf(entity);
      return;
    }
    forEachPart(
        textOf(entity), [&](std::string_view text) { out += text; },
        [&](std::string_view reference) {
          if (!appendCharacter(reference, out))
            fail(at, "Invalid character reference &" + std::string(reference) + ";");
        },
        [&](std::string_view name) { appendCharacterData(nested(name, at, depth + 1), out, at, depth + 1); });
  }

  // A detached element holding the expansion of an entity with markup: copies of its
  // parsed replacement text with the references in them expanded.
  xmlNode* expansionOf(const xmlEntity* entity, const xmlNode* at, const Place& place) {
    xmlNode* holder = xmlNewDocNode(m_doc, nullptr, asXml("expansion"), nullptr);
    if (holder == nullptr) throw std::bad_alloc();
    XmlNode owned(holder);
    if (xmlNode* content = parsedContent(entity, place.context, at)) {
      xmlNode* copies = xmlDocCopyNodeList(m_doc, content);
      if (copies == nullptr) throw std::bad_alloc();
      for (xmlNode* copy = copies; copy != nullptr;) {
        xmlNode* next = copy->next;
        linkBefore(holder, nullptr, copy);
        copy = next;
      }
    }
    expandChildren(holder, {place.context, place.depth + 1, false});
    return owned.release();
  }

  // The replacement text of an entity with markup parsed, its references left in it, in
  // the context of the first element of the reply that refers to it; made once.
  xmlNode* parsedContent(const xmlEntity* entity, xmlNode* context, const xmlNode* at) {
    auto [slot, added] = m_parsed.try_emplace(entity);
    if (!added) return slot->second.get();
    const std::string_view text = textOf(entity);
    xmlNode* list = nullptr;
    const xmlParserErrors result = xmlParseInNodeContext(
        context, text.data(), static_cast<int>(text.size()),
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES, &list);
    slot->second.reset(list);
    if (result != XML_ERR_OK) fail(at, "Entity '" + std::string(asChars(entity->name)) + "' failed to parse");
    return list;
  }

  // Appends what entity stands for in an attribute value, normalised as XML says: each
  // nested reference in turn, white space as a space, a character reference as its
  // character.
  void appendAttributeText(const xmlEntity* entity, std::string& out, const xmlNode* at, int depth) const {
    if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
      out += textOf(entity);
      return;
    }
    forEachPart(
        textOf(entity),
        [&](std::string_view text) {
          for (const char ch : text) {
            if (ch == '<') fail(at, "Unescaped '<' not allowed in attributes values");
            out += ch == '\t' || ch == '\n' || ch == '\r' ? ' ' : ch;
          }
        },
        [&](std::string_view reference) {
          if (!appendCharacter(reference, out))
            fail(at, "Invalid character reference &" + std::string(reference) + ";");
        },
        [&](std::string_view name) { appendAttributeText(nested(name, at, depth + 1), out, at, depth + 1); });
  }

  void expandAttribute(xmlAttr* attribute, const Place& place) {
    bool hasReference = false;
    for (const xmlNode* c = attribute->children; c != nullptr; c = c->next) {
      hasReference = hasReference || c->type == XML_ENTITY_REF_NODE;
    }
    if (!hasReference) return;
    const xmlNode* at = place.depth == 0 ? attribute->parent : place.context;
    std::string value;
    for (const xmlNode* c = attribute->children; c != nullptr; c = c->next) {
      if (c->type == XML_ENTITY_REF_NODE)
        appendAttributeText(entityOf(c, at, place), value, at, place.depth);
      else if (c->content != nullptr)
        value += asChars(c->content);
    }
    xmlNode* text = xmlNewDocTextLen(m_doc, asXml(value.c_str()), static_cast<int>(value.size()));
    if (text == nullptr) throw std::bad_alloc();
    xmlFreeNodeList(attribute->children);
    text->parent = reinterpret_cast<xmlNode*>(attribute);
    attribute->children = attribute->last = text;
  }

  xmlDoc* m_doc;
  std::string_view m_reply;
  EntityBudget m_budget;
  std::unordered_map<const xmlEntity*, bool> m_hasMarkup;
  std::unordered_map<const xmlEntity*, std::string> m_characterData;
  std::unordered_map<const xmlEntity*, XmlNodeList> m_parsed;
};

}  // namespace

void expandEntities(xmlDoc* doc, std::string_view reply) {
  // Entities come only with a document type declaration; a reply without one (as the
  // service's are) has no reference left in it.
  if (xmlNode* root = xmlDocGetRootElement(doc); root != nullptr && doc->intSubset != nullptr) {
    EntityExpander(doc, reply).expandElement(root);
  }
}

}  // namespace marovia
