#include "core/split_fields.h"

namespace marovia {
namespace {

constexpr char kQuote = '"';

// Walks a record once, front to back. `pos` rests on a delimiter or the end of the
// text whenever a field has been taken.
class RecordScanner {
 public:
  RecordScanner(std::string_view text, char delimiter)
      : m_text(text), m_delimiter(delimiter), m_delimits(static_cast<unsigned char>(delimiter) < 0x80) {}

  bool atEnd() const { return m_pos == m_text.size(); }
  bool atDelimiter() const { return m_delimits && !atEnd() && m_text[m_pos] == m_delimiter; }
  bool atQuote() const { return !atEnd() && !atDelimiter() && m_text[m_pos] == kQuote; }

  void skipBlanks() {
    while (!atEnd() && !atDelimiter() && isBlank(m_text[m_pos])) ++m_pos;
  }
  void stepOverDelimiter() { ++m_pos; }

  // The bytes up to the next delimiter or the end of the text, less trailing blanks.
  std::string_view takeUnquoted() {
    const std::size_t start = m_pos;
    while (!atEnd() && !atDelimiter()) ++m_pos;
    std::size_t end = m_pos;
    while (end > start && isBlank(m_text[end - 1])) --end;
    return m_text.substr(start, end - start);
  }

  // Starts on the opening quote. The quoted text with "" read as ", then whatever
  // follows the closing quote up to the next delimiter.
  std::string takeQuoted() {
    std::string field;
    ++m_pos;
    while (!atEnd()) {
      const std::size_t quote = m_text.find(kQuote, m_pos);
      if (quote == std::string_view::npos) {  // never closed: the rest is the field
        field.append(m_text.substr(m_pos));
        m_pos = m_text.size();
        return field;
      }
      field.append(m_text.substr(m_pos, quote - m_pos));
      m_pos = quote + 1;
      if (atEnd() || m_text[m_pos] != kQuote) break;  // the closing quote
      field += kQuote;
      ++m_pos;
    }
    field.append(takeUnquoted());
    return field;
  }

 private:
  std::string_view m_text;
  char m_delimiter;
  bool m_delimits;  // false for a non-ASCII delimiter, which never separates
  std::size_t m_pos = 0;
};

}  // namespace

void splitFields(std::string_view text, char delimiter, std::vector<std::string>& list) {
  list.clear();
  RecordScanner scanner(text, delimiter);
  scanner.skipBlanks();
  if (scanner.atEnd()) return;
  for (;;) {
    scanner.skipBlanks();
    if (scanner.atQuote()) {
      list.push_back(scanner.takeQuoted());
    } else {
      list.emplace_back(scanner.takeUnquoted());
    }
    if (scanner.atEnd()) return;
    scanner.stepOverDelimiter();
  }
}

}  // namespace marovia
