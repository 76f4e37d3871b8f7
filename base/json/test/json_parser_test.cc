#include "base/json/json_parser.h"

#include <string>

#include "gtest/gtest.h"

namespace mav_base {
namespace internal {
namespace {

// Columns count from the last line break itself, so on a later line the
// first character is column 2; most errors add one to the read index, some
// (nesting, a dictionary entry not followed by '}' or ',', an unterminated
// string, escapes other than \x) do not, and a bad \x takes two off.
TEST(JSONParserTest, ErrorsReportLineAndColumn) {
  struct Case {
    const char* name;
    std::string json;
    int code;
    int line;
    int column;
  };
  const Case kCases[] = {
      {"after a number on line 3", "[1,\n2,\n3 x]", 2, 3, 4},
      {"unexpected token", "[,]", 3, 1, 2},
      {"trailing comma", "[1,]", 4, 1, 4},
      {"trailing comma line 2", "{\"a\":1,\n}", 4, 2, 2},
      {"unquoted key", "{ a:1}", 8, 1, 3},
      {"missing colon", "{\"a\" 1}", 2, 1, 6},
      {"dict entry without separator", "{\"a\":true \"b\":2}", 2, 1, 10},
      {"list item without separator", "[true \"b\"]", 2, 1, 7},
      {"too much nesting", std::string(200, '['), 5, 1, 200},
      {"data after root", "[1] x", 6, 1, 5},
      {"unterminated string", "\"abc", 2, 1, 4},
      {"unknown escape", "\"\\q\"", 1, 1, 3},
      {"bad hex escape", "\"\\xZZ\"", 1, 1, 3},
      {"missing hex digits", "\"\\x", 1, 1, 1},
      {"lone high surrogate", "\"\\ud83d\"", 1, 1, 7},
      {"backslash at the end", "\"\\", 1, 1, 1},
      {"bad byte", "[\"\xC0\"]", 7, 1, 3},
      {"bad literal", "[nul]", 2, 1, 2},
      {"leading zero", "01", 2, 1, 3},
      {"CR LF counts once", "[1,\r\n2,\r\n x]", 3, 3, 3},
      {"lone CRs count", "[\r\r x]", 3, 3, 3},
      {"breaks in comments are not counted", "/*\n\n*/ x", 3, 1, 8},
      {"breaks in strings are not counted", "[\"a\nb\", x]", 3, 1, 9},
      {"breaks after a number count once", "[1\n\n,x]", 3, 3, 3},
      {"line comment then break", "[1, // c\n x]", 3, 2, 3},
  };
  for (const auto& c : kCases) {
    JSONParser parser(0);
    EXPECT_FALSE(parser.Parse(c.json).has_value()) << c.name;
    EXPECT_EQ(c.code, parser.error_code()) << c.name;
    EXPECT_EQ(c.line, parser.error_line()) << c.name;
    EXPECT_EQ(c.column, parser.error_column()) << c.name;
  }
}

TEST(JSONParserTest, ErrorMessageNamesThePositionWhenThereIsOne) {
  JSONParser parser(0);
  EXPECT_FALSE(parser.Parse("[1 2]").has_value());
  EXPECT_EQ("Line: 1, column: 4, Syntax error.", parser.GetErrorMessage());

  // No value and no position: only the (empty) text.
  EXPECT_FALSE(parser.Parse("1e400").has_value());
  EXPECT_EQ(JSONReader::JSON_NO_ERROR, parser.error_code());
  EXPECT_EQ(0, parser.error_line());
  EXPECT_EQ(0, parser.error_column());
  EXPECT_EQ("", parser.GetErrorMessage());

  // A new parse starts from a clean state.
  EXPECT_TRUE(parser.Parse("[1]").has_value());
  EXPECT_EQ(JSONReader::JSON_NO_ERROR, parser.error_code());
}

TEST(JSONParserTest, InputAbove2GBIsRefusedUnread) {
  // The size is refused before a byte is read, so the view may claim more
  // than the buffer holds.
  const char buffer[] = "[]";
  JSONParser parser(0);
  EXPECT_FALSE(parser.Parse(StringPiece(buffer, size_t{1} << 31)).has_value());
  EXPECT_EQ(JSONReader::JSON_TOO_LARGE, parser.error_code());
  EXPECT_EQ(1, parser.error_line());
  EXPECT_EQ(0, parser.error_column());
  EXPECT_EQ("Line: 1, column: 0, Input string is too large (>2GB).",
            parser.GetErrorMessage());
}

TEST(JSONParserTest, ParserIsReusable) {
  JSONParser parser(JSON_ALLOW_TRAILING_COMMAS);
  for (int i = 0; i < 3; ++i) {
    Optional<Value> value = parser.Parse("{\"k\":[1,{\"n\":null},],}");
    ASSERT_TRUE(value.has_value());
    ASSERT_TRUE(value->is_dict());
    EXPECT_EQ(2u, value->FindListKey("k")->GetList().size());
    EXPECT_FALSE(parser.Parse("{\"k\":[1,{\"n\":nul}]}").has_value());
  }
}

}  // namespace
}  // namespace internal
}  // namespace mav_base
