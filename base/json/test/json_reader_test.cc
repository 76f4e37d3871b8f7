#include "base/json/json_reader.h"

#include <stdint.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/json/json_writer.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace {

constexpr int kTrailing = JSON_ALLOW_TRAILING_COMMAS;
constexpr int kReplace = JSON_REPLACE_INVALID_CHARACTERS;

// The compact JSON of a parse, or "error N".
std::string ReadAndWrite(const std::string& json, int options) {
  JSONReader::ValueWithError result =
      JSONReader::ReadAndReturnValueWithError(json, options);
  if (!result.value)
    return "error " + std::to_string(result.error_code);
  std::string out;
  JSONWriter::Write(*result.value, &out);
  return out;
}

std::string Nested(int depth, char open, char close) {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(JSONReaderTest, AcceptsJsonAndItsExtensions) {
  struct Case {
    const char* name;
    std::string json;
    int options;
    std::string expected;
  };
  const Case kCases[] = {
      {"empty object", "{}", 0, "{}"},
      {"empty list", "[]", 0, "[]"},
      {"blanks", " \t\r\n[ 1 ,\t2 ]\n ", 0, "[1,2]"},
      {"literals", "[true,false,null]", 0, "[true,false,null]"},
      {"scalar root", "\"s\"", 0, "\"s\""},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}", 0, "{\"a\":1}"},
      {"line comments", "// lead\n[1, // one\n2] // tail", 0, "[1,2]"},
      {"block comments", "/* a */[/**/1/* b\n */,2]/* end", 0, "[1,2]"},
      {"slash pair dropped", "[1 /x]", 0, "[1]"},
      {"escapes", "\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", 0,
       "\"\\\"/\\\\\\b\\f\\n\\r\\t\""},
      {"vertical tab escape", "\"a\\vb\"", 0, "\"a\\u000Bb\""},
      {"hex escape", "\"\\x41\\x7e\"", 0, "\"A~\""},
      {"hex escape above ASCII", "\"\\xe9\"", 0, "\"\xC3\xA9\""},
      {"unicode escape", "\"\\u00e9\\u20AC\"", 0, "\"\xC3\xA9\xE2\x82\xAC\""},
      {"surrogate pair", "\"\\ud83d\\ude00\"", 0, "\"\xF0\x9F\x98\x80\""},
      {"raw controls", "\"a\tb\nc\"", 0, "\"a\\tb\\nc\""},
      {"raw UTF-8", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", 0,
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"last duplicate wins", "{\"a\":1,\"b\":2,\"a\":3}", 0,
       "{\"a\":3,\"b\":2}"},
      {"unsorted keys", "{\"b\":1,\"a\":{\"d\":1,\"c\":2}}", 0,
       "{\"a\":{\"c\":2,\"d\":1},\"b\":1}"},
      {"escaped keys", "{\"\\u0062\":1,\"a\":2,\"\\u0061\":3,\"a\\n\":4}", 0,
       "{\"a\":3,\"a\\n\":4,\"b\":1}"},
      {"trailing comma list", "[1,]", kTrailing, "[1]"},
      {"trailing comma dict", "{\"a\":1,}", kTrailing, "{\"a\":1}"},
      {"trailing comma nested", "[[1,],{\"a\":[],},]", kTrailing,
       "[[1],{\"a\":[]}]"},
      {"replaced overlong",
       "\"a\xC0\xAF"
       "b\"",
       kReplace,
       "\"a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b\""},
      {"replaced truncated", "\"\xE2\x82\"", kReplace, "\"\xEF\xBF\xBD\""},
      {"replaced noncharacter", "\"\xEF\xBF\xBF\"", kReplace,
       "\"\xEF\xBF\xBD\""},
      {"replaced escape", "\"\\uFFFF\\ufdd0\"", kReplace,
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"nested 199", Nested(199, '[', ']'), 0, Nested(199, '[', ']')},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.expected, ReadAndWrite(c.json, c.options)) << c.name;
}

TEST(JSONReaderTest, RejectsWithTheErrorCode) {
  struct Case {
    const char* name;
    std::string json;
    int options;
    int code;
  };
  const Case kCases[] = {
      {"trailing comma list", "[1,]", 0, 4},
      {"trailing comma dict", "{\"a\":1,}", 0, 4},
      {"comma only", "[,]", kTrailing, 3},
      {"double comma", "[1,,2]", kTrailing, 3},
      {"unquoted key", "{a:1}", 0, 8},
      {"number key", "{1:1}", 0, 8},
      {"missing colon", "{\"a\" 1}", 0, 2},
      {"missing comma list", "[1 2]", 0, 2},
      {"missing comma dict", "{\"a\":true \"b\":1}", 0, 2},
      {"unclosed list", "[1", 0, 2},
      {"unclosed dict", "{", 0, 8},
      {"empty", "", 0, 3},
      {"blank", " \n ", 0, 3},
      {"open only", "[", 0, 3},
      {"close only", "]", 0, 3},
      {"unterminated comment", "/* [1]", 0, 3},
      {"lone slash", "[1]/", 0, 6},
      {"data after root", "[1] x", 0, 6},
      {"second root", "{} []", 0, 6},
      {"number then garbage", "1 1", 0, 2},
      {"leading zero", "01", 0, 2},
      {"leading zero in list", "[-01]", 0, 2},
      {"dot without digits", "1.", 0, 2},
      {"exponent without digits", "1e+", 0, 2},
      {"minus alone", "-", 0, 2},
      {"leading dot", ".5", 0, 3},
      {"plus sign", "+1", 0, 3},
      {"bad literal", "tru", 0, 2},
      {"literal case", "NULL", 0, 3},
      {"longer literal", "nulll", 0, 6},
      {"unterminated string", "\"abc", 0, 2},
      {"unknown escape", "\"\\q\"", 0, 1},
      {"short hex escape", "\"\\x4\"", 0, 1},
      {"bad hex escape", "\"\\xZZ\"", 0, 1},
      {"short unicode escape", "\"\\u12\"", 0, 1},
      // Escapes take hex digits only: no sign, blank or "0x".
      {"signed hex escape", "\"\\x+4\"", 0, 1},
      {"hex escape with blank", "\"\\x 4\"", 0, 1},
      {"signed unicode escape", "\"\\u+041\"", 0, 1},
      {"negative unicode escape", "\"\\u-041\"", kReplace, 1},
      {"unicode escape with 0x", "\"\\u0x41\"", 0, 1},
      {"unicode escape with blank", "\"\\u 041\"", 0, 1},
      {"lone high surrogate", "\"\\ud83d\"", kReplace, 1},
      {"high then other", "\"\\ud83d\\u0041\"", kReplace, 1},
      {"lone low surrogate", "\"\\ude00\"", kReplace, 1},
      {"noncharacter escape", "\"\\uFFFF\"", 0, 1},
      {"noncharacter pair", "\"\\udbff\\udfff\"", kReplace, 1},
      {"overlong", "\"\xC0\xAF\"", 0, 7},
      {"surrogate bytes", "\"\xED\xA0\x80\"", 0, 7},
      {"noncharacter bytes", "\"\xEF\xBF\xBF\"", 0, 7},
      {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", 0, 7},
      {"stray trail byte", "[\"\x80\"]", 0, 7},
      {"bad key bytes", "{\"\xFF\":1}", 0, 7},
      {"too deep lists", Nested(200, '[', ']'), 0, 5},
      {"too deep dicts", std::string(199, '[') + "{}" + std::string(199, ']'),
       0, 5},
  };
  for (const auto& c : kCases)
    EXPECT_EQ("error " + std::to_string(c.code),
              ReadAndWrite(c.json, c.options))
        << c.name;
}

TEST(JSONReaderTest, LastDuplicateWinsInDictionariesOfAnySize) {
  // Small dictionaries sort in place, larger ones take the stable sort.
  for (int n : {5, 40}) {
    std::string json = "{";
    for (int round = 0; round < 2; ++round) {
      for (int i = n - 1; i >= 0; --i) {
        if (json.size() > 1)
          json += ",";
        json += "\"k" + std::to_string(i) +
                "\":" + std::to_string(round * 1000 + i);
      }
    }
    json += "}";
    Optional<Value> value = JSONReader::Read(json);
    ASSERT_TRUE(value.has_value()) << n;
    std::string previous;
    size_t count = 0;
    for (const auto& item : value->DictItems()) {
      EXPECT_LT(previous, item.first);
      previous = item.first;
      EXPECT_EQ(1000 + std::stoi(item.first.substr(1)), item.second.GetInt());
      ++count;
    }
    EXPECT_EQ(static_cast<size_t>(n), count);
  }
}

TEST(JSONReaderTest, NumbersTakeTheNarrowestType) {
  struct Case {
    const char* json;
    Value::Type type;
    // The value as the type's widest reading.
    double as_double;
    int64_t as_int64;
  };
  const Case kCases[] = {
      {"0", Value::Type::INTEGER, 0, 0},
      {"-0", Value::Type::INTEGER, 0, 0},
      {"2147483647", Value::Type::INTEGER, 0, 2147483647},
      {"-2147483648", Value::Type::INTEGER, 0, -2147483648LL},
      {"2147483648", Value::Type::UINT32, 0, -2147483648LL},
      {"4294967295", Value::Type::UINT32, 0, -1},
      {"4294967296", Value::Type::INT64, 0, 4294967296LL},
      {"-2147483649", Value::Type::INT64, 0, -2147483649LL},
      {"9223372036854775807", Value::Type::INT64, 0,
       std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", Value::Type::INT64, 0,
       std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", Value::Type::UINT64, 0,
       std::numeric_limits<int64_t>::min()},
      {"18446744073709551615", Value::Type::UINT64, 0, -1},
      {"18446744073709551616", Value::Type::DOUBLE, 18446744073709551616.0, 0},
      {"-9223372036854775809", Value::Type::DOUBLE, -9223372036854775808.0, 0},
      {"1.5e-07", Value::Type::DOUBLE, 1.5e-07, 0},
      {"1.0", Value::Type::DOUBLE, 1.0, 0},
      {"1E+2", Value::Type::DOUBLE, 100.0, 0},
      {"1e0002", Value::Type::DOUBLE, 100.0, 0},
      {"0.000", Value::Type::DOUBLE, 0.0, 0},
      {"-0.5", Value::Type::DOUBLE, -0.5, 0},
      {"1.7976931348623157e308", Value::Type::DOUBLE,
       std::numeric_limits<double>::max(), 0},
      {"4.9406564584124654e-324", Value::Type::DOUBLE,
       std::numeric_limits<double>::denorm_min(), 0},
      {"2.2250738585072014e-308", Value::Type::DOUBLE,
       std::numeric_limits<double>::min(), 0},
      // Below the smallest double: rounds to zero.
      {"1e-400", Value::Type::DOUBLE, 0.0, 0},
      {"0.0000000000000000000000000001e-300", Value::Type::DOUBLE, 0.0, 0},
  };
  for (const auto& c : kCases) {
    Optional<Value> value = JSONReader::Read(c.json);
    ASSERT_TRUE(value.has_value()) << c.json;
    EXPECT_EQ(c.type, value->type()) << c.json;
    if (c.type == Value::Type::DOUBLE)
      EXPECT_EQ(c.as_double, value->GetDouble()) << c.json;
    else
      EXPECT_EQ(c.as_int64, value->GetInt64()) << c.json;
  }
  EXPECT_TRUE(std::signbit(JSONReader::Read("-1e-400")->GetDouble()));
}

TEST(JSONReaderTest, DoublesBeyondRangeGiveNoValueAndNoCode) {
  for (const char* json : {"1e999", "-1e999", "[1.8e308]", "123456789e400"}) {
    JSONReader::ValueWithError result =
        JSONReader::ReadAndReturnValueWithError(json);
    EXPECT_FALSE(result.value.has_value()) << json;
    EXPECT_EQ(0, result.error_code) << json;
    EXPECT_EQ("", result.error_message) << json;
  }
}

TEST(JSONReaderTest, ReadHonoursMaxDepth) {
  EXPECT_TRUE(JSONReader::Read("[[1]]", 0, 3).has_value());
  EXPECT_FALSE(JSONReader::Read("[[[1]]]", 0, 3).has_value());
  EXPECT_TRUE(JSONReader::Read("1", 0, 0).has_value());
  EXPECT_FALSE(JSONReader::Read("[]", 0, 1).has_value());
}

TEST(JSONReaderTest, ErrorFormsCarryCodeMessageAndPosition) {
  JSONReader::ValueWithError result =
      JSONReader::ReadAndReturnValueWithError("[1,\n2,\n3 x]");
  EXPECT_FALSE(result.value.has_value());
  EXPECT_EQ(JSONReader::JSON_SYNTAX_ERROR, result.error_code);
  EXPECT_EQ(3, result.error_line);
  EXPECT_EQ(4, result.error_column);
  EXPECT_EQ("Line: 3, column: 4, Syntax error.", result.error_message);

  int code = -1;
  std::string message;
  int line = -1;
  int column = -1;
  EXPECT_EQ(nullptr, JSONReader::ReadAndReturnErrorDeprecated(
                         "{a:1}", 0, &code, &message, &line, &column));
  EXPECT_EQ(JSONReader::JSON_UNQUOTED_DICTIONARY_KEY, code);
  EXPECT_EQ("Line: 1, column: 2, Dictionary keys must be quoted.", message);
  EXPECT_EQ(1, line);
  EXPECT_EQ(2, column);

  // Null out-parameters are allowed; a value leaves them untouched.
  EXPECT_EQ(nullptr,
            JSONReader::ReadAndReturnErrorDeprecated("[", 0, nullptr, nullptr));
  code = 77;
  std::unique_ptr<Value> value = JSONReader::ReadAndReturnErrorDeprecated(
      "[1,]", kTrailing, &code, &message);
  ASSERT_TRUE(value);
  EXPECT_EQ(1u, value->GetList().size());
  EXPECT_EQ(77, code);
}

TEST(JSONReaderTest, ReaderObjectKeepsItsOptions) {
  JSONReader lenient(kTrailing | kReplace);
  EXPECT_TRUE(lenient.ReadToValue("[1,]").has_value());
  EXPECT_TRUE(lenient.ReadToValue("\"\xFF\"").has_value());
  JSONReader strict;
  EXPECT_FALSE(strict.ReadToValue("[1,]").has_value());
  EXPECT_TRUE(strict.ReadToValue("[1]").has_value());
  JSONReader shallow(0, 2);
  EXPECT_TRUE(shallow.ReadToValue("[1]").has_value());
  EXPECT_FALSE(shallow.ReadToValue("[[1]]").has_value());
}

TEST(JSONReaderTest, ErrorCodeTexts) {
  struct Case {
    int code;
    const char* text;
  };
  const Case kCases[] = {
      {0, ""},
      {1, "Invalid escape sequence."},
      {2, "Syntax error."},
      {3, "Unexpected token."},
      {4, "Trailing comma not allowed."},
      {5, "Too much nesting."},
      {6, "Unexpected data after root element."},
      {7, "Unsupported encoding. JSON must be UTF-8."},
      {8, "Dictionary keys must be quoted."},
      {9, "Input string is too large (>2GB)."},
      {10, ""},
      {-1, ""},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.text, JSONReader::ErrorCodeToString(c.code)) << c.code;
}

TEST(JSONReaderTest, IntegersSurviveARoundTrip) {
  const std::string kJson =
      "[9007199254740993,18446744073709551615,-9223372036854775808,"
      "4294967295,-2147483648,0]";
  Optional<Value> value = JSONReader::Read(kJson);
  ASSERT_TRUE(value.has_value());
  std::string out;
  EXPECT_TRUE(JSONWriter::Write(*value, &out));
  EXPECT_EQ(kJson, out);
}

TEST(JSONReaderTest, StringsOfEveryLengthAroundAnEscape) {
  // Exercises the word-at-a-time scan at every alignment.
  for (size_t before = 0; before < 18; ++before) {
    for (size_t after = 0; after < 10; ++after) {
      const std::string body =
          std::string(before, 'a') + "\\n" + std::string(after, 'b');
      Optional<Value> value = JSONReader::Read("[\"" + body + "\"]");
      ASSERT_TRUE(value.has_value()) << body;
      EXPECT_EQ(std::string(before, 'a') + "\n" + std::string(after, 'b'),
                value->GetList()[0].GetString());
      const std::string raw = std::string(before, 'a') + "\xC3\xA9" +
                              std::string(after, 'b') + "\"";
      value = JSONReader::Read("\"" + raw);
      ASSERT_TRUE(value.has_value()) << raw;
      EXPECT_EQ(raw.substr(0, raw.size() - 1), value->GetString());
    }
  }
}

TEST(JSONReaderDeathTest, DepthAboveTheLimitEndsTheProcess) {
  EXPECT_DEATH(JSONReader(0, 201),
               "Check failed: max_depth <= kAbsoluteMaxDepth");
}

}  // namespace
}  // namespace mav_base
