#pragma once
// What the reply reader (soap_reply.cpp) and the entity expansion (reply_entities.cpp)
// share: the budget a reply's entity references spend, their expansion after the
// parse, the parse error both throw, and the casts between libxml2's text and char.
//
// A reply's internal entities are expanded as XML says, in element text and in
// attribute values, within a budget: each reference counts the length of its entity's
// replacement text and of every reference nested in it, and the total over the reply may
// not pass kExpansionFactor times the reply's size nor kMaxExpansion. The parser charges
// each reference of the reply as it meets it, before libxml2 does anything with the
// entity, and a reply past the budget ends there as a parse error that names the limit;
// the expansion after the parse charges a budget of its own in the same way. External
// entities are never loaded: the reply is parsed without XML_PARSE_NOENT, so libxml2
// loads none, and a reference to one is a parse error (libxml2 makes it one in an
// attribute value, this client in element text); so is a reference to an entity that
// the reply does not declare.
#include <libxml/entities.h>
#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "service/errors.h"

namespace marovia {

inline constexpr std::size_t kExpansionFactor = 10;
inline constexpr std::size_t kMaxExpansion = 16 * 1024 * 1024;  // the transport's bound on a reply
inline constexpr int kMaxEntityNesting = 40;                    // libxml2's own

inline const xmlChar* asXml(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
inline const char* asChars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// The error of a reply that does not parse: reason, then "Line: " and line, then the
// first 40 characters of sourceLine, the text of that line; line ends dropped.
EDOMParseError parseError(std::string_view reason, long line, std::string_view sourceLine);

// The running total of a reply's entity expansion against its budget.
class EntityBudget {
 public:
  explicit EntityBudget(std::size_t replySize);

  // Charges one more reference to entity in doc; the error that refuses it, or empty.
  std::string charge(xmlDoc* doc, const xmlEntity* entity);

 private:
  std::size_t expandedSize(xmlDoc* doc, const xmlEntity* entity, int depth, std::string& error,
                           bool& complete);

  std::size_t m_limit;
  std::string m_limitText;
  std::size_t m_total = 0;
  std::unordered_map<const xmlEntity*, std::size_t> m_sizes;
  std::unordered_set<const xmlEntity*> m_open;
};

// Replaces each entity reference left in the parsed reply doc by its expansion, within
// a budget of its own; reply is the reply's text, for the line an error quotes. Throws
// EDOMParseError for a reference the reply may not make or the budget refuses.
void expandEntities(xmlDoc* doc, std::string_view reply);

}  // namespace marovia
