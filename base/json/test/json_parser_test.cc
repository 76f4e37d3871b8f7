#include "base/json/json_parser.h"

#include <string>
#include <thread>
#include <vector>

#include "base/json/json_writer.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace internal {
namespace {

// The compact JSON of a parse, or "error N".
std::string ParseAndWrite(JSONParser* parser, const std::string& json) {
  Optional<Value> value = parser->Parse(json);
  if (!value)
    return "error " + std::to_string(parser->error_code());
  std::string out;
  JSONWriter::Write(*value, &out);
  return out;
}

// "[0,1,...,n-1]".
std::string Counting(int n) {
  std::string json = "[";
  for (int i = 0; i < n; ++i)
    json += (i ? "," : "") + std::to_string(i);
  return json + "]";
}

// A list of `records` copies of a record holding containers at every
// position, `depth` levels deep.
std::string Records(int records, int depth) {
  std::string record = "7";
  for (int level = 0; level < depth; ++level) {
    record = level % 2 ? "{\"a\":[],\"k\":" + record + ",\"z\":{}}"
                       : "[{\"x\":1}," + record + ",[2]]";
  }
  std::string json = "[";
  for (int i = 0; i < records; ++i)
    json += (i ? "," : "") + record;
  return json + "]";
}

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

// Items of open containers wait on stacks shared by all levels; each
// container is built where it belongs when it closes, also when the stacks
// grew meanwhile.
TEST(JSONParserTest, ContainersLandWhereTheyWereOpened) {
  const std::string kCases[] = {
      "[[],{},[[]],[{}],{\"a\":[]},{\"a\":{}}]",
      "[1,[2,[3,[4]],5],6]",
      "[{\"a\":[1,{\"b\":[2,3]},4],\"c\":5},[6,{\"d\":{\"e\":[7]}}]]",
      "{\"a\":[[1,2],[3]],\"b\":{\"c\":[{\"d\":4},5]},\"e\":6}",
      "[\"s\",[\"t\",{\"u\":\"v\"}],\"w\"]",
      "[" + Counting(3000) + "," + Counting(1) + "]",
      "{\"a\":" + Counting(3000) + ",\"b\":[" + Counting(2000) + "]}",
      "[[1,2]," + Counting(5000) + ",{\"k\":" + Counting(3000) + "},[3]]",
      Records(3, 40),
      Records(400, 6),
  };
  JSONParser parser(0);
  for (const std::string& json : kCases)
    EXPECT_EQ(json, ParseAndWrite(&parser, json)) << json.substr(0, 80);
}

// The stacks of a parse are kept for the thread's next one: what a failed
// parse left on them, or a document too large for them to be kept, must
// not show in the next result.
TEST(JSONParserTest, ParsesAfterFailedAndLargeOnesAreUnaffected) {
  const std::string kSmall = "[{\"a\":[1,2]},[3],{\"b\":\"c\"}]";
  const std::string kLarge = "[" + Counting(20000) + "," + Records(50, 8) + "]";
  const std::string kFailed[] = {
      "[1,[2,{\"a\":[3,{\"b\":[4,5,}]}]]",
      "{\"a\":{\"b\":[1,2,{\"c\\u00e9\":[3,x]}]}}",
      "[" + Counting(4000) + ",{\"k\":[1,2,3",
  };
  for (const std::string& failed : kFailed) {
    JSONParser first(0);
    EXPECT_FALSE(first.Parse(failed).has_value()) << failed.substr(0, 40);
    JSONParser second(0);
    EXPECT_EQ(kSmall, ParseAndWrite(&second, kSmall));
    EXPECT_EQ(kLarge, ParseAndWrite(&second, kLarge));
    EXPECT_EQ(kSmall, ParseAndWrite(&second, kSmall));
  }
}

TEST(JSONParserTest, ThreadsParseAtTheSameTime) {
  const std::string kDocuments[] = {Records(20, 12), Counting(2000),
                                    "{\"a\":[{\"b\":[1,{\"c\":2}]}]}"};
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      JSONParser parser(0);
      for (int i = 0; i < 30; ++i) {
        const std::string& json = kDocuments[(t + i) % 3];
        if (ParseAndWrite(&parser, json) != json)
          ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(std::vector<int>(4, 0), mismatches);
}

// Set by a thread-local destructor that runs after the parser's own
// thread-locals are gone.
std::string* g_parsed_at_thread_exit = nullptr;

struct ParsesWhenDestroyed {
  ~ParsesWhenDestroyed() {
    JSONParser parser(0);
    *g_parsed_at_thread_exit = ParseAndWrite(&parser, "[[1],{\"a\":[2]}]");
  }
};

TEST(JSONParserTest, ParsesFromThreadExitDestructors) {
  std::string parsed;
  g_parsed_at_thread_exit = &parsed;
  std::thread thread([] {
    // Made first, so destroyed last.
    thread_local ParsesWhenDestroyed late;
    (void)late;
    JSONParser parser(0);
    EXPECT_EQ("[3]", ParseAndWrite(&parser, "[3]"));
  });
  thread.join();
  g_parsed_at_thread_exit = nullptr;
  EXPECT_EQ("[[1],{\"a\":[2]}]", parsed);
}

}  // namespace
}  // namespace internal
}  // namespace mav_base
