#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/split_fields.h"

namespace marovia {
namespace {

using Fields = std::vector<std::string>;
using namespace std::literals;

struct SplitCase {
  std::string_view text;
  Fields fields;
};

void ExpectSplits(const std::vector<SplitCase>& cases, char delimiter = ',') {
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "text [" << c.text << "] delimiter [" << delimiter << "]");
    Fields fields;
    splitFields(c.text, delimiter, fields);
    EXPECT_EQ(fields, c.fields);
  }
}

TEST(SplitFields, SplitsAtDelimitersAndDropsBlanksAroundFields) {
  ExpectSplits({
      {"x,741616810819,Market opens", {"x", "741616810819", "Market opens"}},
      {"a , b  c ,d", {"a", "b  c", "d"}},
      {" \t a\r\n", {"a"}},
      {"a\x01"
       "b",
       {"a\x01"
        "b"}},                       // a blank inside a field stays
      {"a\0b,c"sv, {"a\0b"s, "c"}},  // NUL is not a blank
      {"\x1F"
       "a"
       "\x20",
       {"a"}},  // 0x20 and 0x1F are blanks, at both ends
  });
}

TEST(SplitFields, EachDelimiterStartsAFieldEvenAnEmptyOne) {
  ExpectSplits({
      {"x,741616810819,text,", {"x", "741616810819", "text", ""}},
      {"x,741616810819,text, ", {"x", "741616810819", "text", ""}},
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {",", {"", ""}},
      {" , ", {"", ""}},
      {",,,", {"", "", "", ""}},
  });
}

TEST(SplitFields, EmptyOrBlankTextHasNoField) {
  ExpectSplits({
      {"", {}},
      {" ", {}},
      {" \t\r\n ", {}},
  });
}

TEST(SplitFields, QuotedFieldKeepsDelimitersBlanksAndDoubledQuotes) {
  ExpectSplits({
      {R"("a,b c",d)", {"a,b c", "d"}},
      {R"("say ""hi""",x)", {R"(say "hi")", "x"}},
      {R"(  " a " , b)", {" a ", "b"}},
      {R"("",x)", {"", "x"}},
      {R"("""")", {R"(")"}},
      {R"(x,"")", {"x", ""}},
  });
}

TEST(SplitFields, TextAfterClosingQuoteJoinsTheField) {
  ExpectSplits({
      {R"("Market" opens ,x)", {"Market opens", "x"}},
      {R"("a"b"c",d)", {R"(ab"c")", "d"}},
      {R"("a"   ,b)", {"a", "b"}},
  });
}

TEST(SplitFields, QuoteOnlyOpensAFieldAtItsStart) {
  ExpectSplits({
      {R"(ab"c,d)", {R"(ab"c)", "d"}},
      {R"(a "b,c" d)", {R"(a "b)", R"(c" d)"}},
  });
}

TEST(SplitFields, UnclosedQuoteRunsToTheEndOfTheText) {
  ExpectSplits({
      {R"("unclosed, text )", {"unclosed, text "}},
      {R"(a,"b""c"")", {"a", R"(b"c")"}},
      {R"(a,")", {"a", ""}},
  });
}

TEST(SplitFields, MultiByteCharactersPassWhole) {
  // 中 = E4 B8 AD and 文 = E6 96 87; 0xA0, 0xAC and 0xA2 carry the low bits of a
  // space, a comma and a quote and must not be read as them.
  ExpectSplits({
      {"x,741616810819,沪指 收涨 1.2%", {"x", "741616810819", "沪指 收涨 1.2%"}},
      {" 中,文 ", {"中", "文"}},
      {"\xA0"
       "a"
       "\xAC"
       "b"
       "\xA2",
       {"\xA0"
        "a"
        "\xAC"
        "b"
        "\xA2"}},
      {"\"中,文\"", {"中,文"}},
      {"**duzu客户专享信息**,1", {"**duzu客户专享信息**", "1"}},
  });
}

TEST(SplitFields, OtherDelimiters) {
  ExpectSplits({{"a;b,c ; d", {"a", "b,c", "d"}}}, ';');
  ExpectSplits({{"a b  c", {"a", "b", "", "c"}}}, ' ');  // a blank delimiter still splits
  ExpectSplits({{"a\tb", {"a", "b"}}}, '\t');
  ExpectSplits({{"a\"b", {"a", "b"}}}, '"');  // and so does a quote
  ExpectSplits({{"a\xA1"
                 "b,c",
                 {"a\xA1"
                  "b,c"}}},
               '\xA1');  // a non-ASCII byte never does
}

TEST(SplitFields, ClearsTheListFirst) {
  Fields fields{"old", "fields"};
  splitFields("new", ',', fields);
  EXPECT_EQ(fields, Fields{"new"});
  splitFields("", ',', fields);
  EXPECT_TRUE(fields.empty());
}

}  // namespace
}  // namespace marovia
