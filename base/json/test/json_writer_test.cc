/*
 * Pins the writer's output byte for byte. Most cases build a Value, pass it through the Write
 * helper and compare both the text and the success flag, because a failed write still leaves
 * partial text behind. Doubles are also compared with a standard stream over thousands of inputs.
 * The depth cases call JSONWriter::Write directly, since the helper takes no depth limit.
 */
#include "base/json/json_writer.h"

#include <stdint.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace mav_base {
namespace {

constexpr int kPretty = JSONWriter::OPTIONS_PRETTY_PRINT;
constexpr int kOmitBinary = JSONWriter::OPTIONS_OMIT_BINARY_VALUES;
constexpr int kOmitDoubleType =
    JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION;

// {"a": [true, null], "b": 1}, built with "b" first.
Value MakeExample() {
  Value dict(Value::Type::DICTIONARY);
  dict.SetIntKey("b", 1);
  Value list(Value::Type::LIST);
  list.Append(Value(true));
  list.Append(Value());
  dict.SetKey("a", std::move(list));
  return dict;
}

Value Blob() {
  const uint8_t bytes[] = {1, 2};
  return Value(span<const uint8_t>(bytes));
}

std::string Write(const Value& value, int options, bool* ok = nullptr) {
  // Starts non-empty so that a writer that appended instead of replacing would fail the
  // comparisons.
  std::string out = "stale";
  const bool result = JSONWriter::WriteWithOptions(value, options, &out);
  if (ok)
    *ok = result;
  return out;
}

TEST(JSONWriterTest, CompactAndPrettyFormsByteForByte) {
  // The expected text has "a" before "b" although "b" was inserted first, so insertion order does
  // not show in the output.
  const Value example = MakeExample();
  Value nested(Value::Type::DICTIONARY);
  Value inner_list(Value::Type::LIST);
  Value inner_dict(Value::Type::DICTIONARY);
  inner_dict.SetIntKey("b", 1);
  inner_list.Append(std::move(inner_dict));
  nested.SetKey("a", std::move(inner_list));

  struct Case {
    const char* name;
    const Value* value;
    int options;
    const char* expected;
  };
  const Value empty_dict(Value::Type::DICTIONARY);
  const Value empty_list(Value::Type::LIST);
  // In pretty form lists stay on one line and add no indentation of their own: in the nested case
  // the inner "b" sits at six spaces, three for each enclosing dictionary. Pretty output ends with
  // a newline, compact output does not.
  const Case kCases[] = {
      {"compact", &example, 0, "{\"a\":[true,null],\"b\":1}"},
      {"pretty", &example, kPretty,
       "{\n   \"a\": [ true, null ],\n   \"b\": 1\n}\n"},
      {"empty dict", &empty_dict, 0, "{}"},
      {"empty dict pretty", &empty_dict, kPretty, "{\n\n}\n"},
      {"empty list", &empty_list, 0, "[]"},
      {"empty list pretty", &empty_list, kPretty, "[  ]\n"},
      {"dict in list in dict", &nested, kPretty,
       "{\n   \"a\": [ {\n      \"b\": 1\n   } ]\n}\n"},
  };
  for (const auto& c : kCases) {
    bool ok = false;
    EXPECT_EQ(c.expected, Write(*c.value, c.options, &ok)) << c.name;
    EXPECT_TRUE(ok) << c.name;
  }
}

TEST(JSONWriterTest, ScalarsAndExactIntegers) {
  struct Case {
    Value value;
    const char* expected;
  };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through double would
  // change its last digit. The unsigned 64-bit maximum would likewise turn negative if it were
  // handled as signed.
  Case cases[] = {
      {Value(), "null"},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(std::numeric_limits<int>::min()), "-2147483648"},
      {Value(std::numeric_limits<unsigned int>::max()), "4294967295"},
      {Value(std::numeric_limits<long long>::min()), "-9223372036854775808"},
      {Value(9007199254740993ll), "9007199254740993"},
      {Value(std::numeric_limits<unsigned long long>::max()),
       "18446744073709551615"},
      {Value("a\"b"), "\"a\\\"b\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, Write(c.value, 0)) << c.expected;
}

TEST(JSONWriterTest, DoublesHaveTwoDecimals) {
  struct Case {
    double value;
    int options;
    const char* expected;
  };
  // Rounding works on the stored binary value: 0.125 and 0.375 are exact ties and go to the even
  // digit, 0.12 and 0.38, while the double nearest 0.005 lies slightly above it and gives 0.01.
  // With kOmitDoubleType a whole number loses its decimals only if it fits a signed 64-bit
  // integer: -2^63 does, 2^63 and 1e19 do not.
  const Case kCases[] = {
      {-0.5, 0, "-0.50"},
      {2.0, 0, "2.00"},
      {3.14159, 0, "3.14"},
      {0.005, 0, "0.01"},
      {0.125, 0, "0.12"},
      {0.375, 0, "0.38"},
      {-0.001, 0, "-0.00"},
      {-0.0, 0, "-0.00"},
      {1e20, 0, "100000000000000000000.00"},
      {1e-20, 0, "0.00"},
      {3.0, kOmitDoubleType, "3"},
      {-2.0, kOmitDoubleType, "-2"},
      {2.5, kOmitDoubleType, "2.50"},
      {1e19, kOmitDoubleType, "10000000000000000000.00"},
      {-9223372036854775808.0, kOmitDoubleType, "-9223372036854775808"},
      {9223372036854775808.0, kOmitDoubleType, "9223372036854775808.00"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected, Write(Value(c.value), c.options))
        << c.value << " options " << c.options;
  }
}

TEST(JSONWriterTest, DoublesMatchAFixedTwoDigitStream) {
  const double kValues[] = {
      0.0,
      1.0,
      -1.0,
      0.1,
      0.015,
      0.025,
      1.005,
      2.675,
      1.995,
      -1.995,
      123.456,
      1e-300,
      5e-324,
      1e15,
      1.5e300,
      1e308,
      -1e308,
      0.045,
      99.995,
      0.335,
      1234567.891,
      std::numeric_limits<double>::max(),
      -std::numeric_limits<double>::max(),
  };
  std::vector<double> values(std::begin(kValues), std::end(kValues));
  // Exact ties at every eighth, near the limits of the fast path, and a
  // seeded spread over many magnitudes.
  for (int i = -800; i <= 800; ++i)
    values.push_back(i / 8.0);
  for (double base : {9.2e16, 9.3e16, 4503599627370496.0, 0.0048828125}) {
    // Each base is tried with its two adjacent doubles, where a wrong boundary test would show.
    // For 4503599627370496, which is 2^52, the neighbour below is 0.5 less and still has a
    // fraction to print.
    values.push_back(base);
    values.push_back(std::nextafter(base, 0.0));
    values.push_back(std::nextafter(base, 1e300));
  }
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-12, 20);
  for (int i = 0; i < 5000; ++i)
    values.push_back(mantissa(rng) * std::pow(10.0, exponent(rng)));
  for (double d : values) {
    std::ostringstream stream;
    stream << std::fixed << std::setprecision(2) << d;
    // Hexfloat prints the failing input exactly; a decimal print could round it to a different
    // double.
    ASSERT_EQ(stream.str(), Write(Value(d), 0)) << std::hexfloat << d;
  }
}

TEST(JSONWriterTest, FloatsAreNotWritten) {
  Value dict(Value::Type::DICTIONARY);
  dict.SetFloatKey("f", 1.5f);
  dict.SetIntKey("g", 2);
  bool ok = true;
  // The key stays, the value is missing, the rest is written.
  EXPECT_EQ("{\"f\":,\"g\":2}", Write(dict, 0, &ok));
  EXPECT_FALSE(ok);
}

TEST(JSONWriterTest, BinaryValuesFailOrAreOmitted) {
  Value list(Value::Type::LIST);
  list.Append(1);
  list.Append(Blob());
  list.Append(2);
  Value dict(Value::Type::DICTIONARY);
  dict.SetKey("a", Blob());
  dict.SetIntKey("b", 1);
  dict.SetKey("c", Blob());
  dict.SetIntKey("d", 2);

  struct Case {
    const Value* value;
    int options;
    const char* expected;
    bool ok;
  };
  // An omitted value takes its key and its comma with it, even in first place: dropping "a" leaves
  // no comma before "b". Without the option the call returns false and the gap stays, as in
  // [1,,2], so the text must not be used as JSON.
  const Case kCases[] = {
      {&list, kOmitBinary, "[1,2]", true},
      {&list, 0, "[1,,2]", false},
      {&dict, kOmitBinary, "{\"b\":1,\"d\":2}", true},
      {&dict, kOmitBinary | kPretty, "{\n   \"b\": 1,\n   \"d\": 2\n}\n", true},
      {&dict, 0, "{\"a\":,\"b\":1,\"c\":,\"d\":2}", false},
  };
  for (const auto& c : kCases) {
    bool ok = !c.ok;
    EXPECT_EQ(c.expected, Write(*c.value, c.options, &ok)) << c.expected;
    EXPECT_EQ(c.ok, ok) << c.expected;
  }
}

TEST(JSONWriterTest, DepthLimitCutsTheSubtree) {
  // Every node counts, scalars included.
  Value inner(Value::Type::LIST);
  inner.Append(1);
  Value outer(Value::Type::LIST);
  outer.Append(std::move(inner));
  std::string out;
  // The limit must exceed the nesting by one. Outer list, inner list and number make three levels,
  // so 4 passes, 3 drops the number and 2 drops the inner list; the cut containers are still
  // closed.
  EXPECT_TRUE(JSONWriter::Write(outer, &out, 4));
  EXPECT_EQ("[[1]]", out);
  EXPECT_FALSE(JSONWriter::Write(outer, &out, 3));
  EXPECT_EQ("[[]]", out);
  EXPECT_FALSE(JSONWriter::Write(outer, &out, 2));
  EXPECT_EQ("[]", out);

  // 199 nested empty lists fit the default limit, 200 do not.
  for (int depth : {199, 200}) {
    Value value(Value::Type::LIST);
    // Starts at 1 because the value is already one list deep before the first wrap.
    for (int i = 1; i < depth; ++i) {
      Value wrapper(Value::Type::LIST);
      wrapper.Append(std::move(value));
      value = std::move(wrapper);
    }
    EXPECT_EQ(depth == 199, JSONWriter::Write(value, &out)) << depth;
  }
}

TEST(JSONWriterTest, KeysAreEscaped) {
  Value dict(Value::Type::DICTIONARY);
  dict.SetIntKey("<\n", 1);
  EXPECT_EQ("{\"\\u003C\\n\":1}", Write(dict, 0));
}

TEST(JSONWriterDeathTest, DepthAboveTheLimitEndsTheProcess) {
  std::string out;
  // Value(1) is a single level, so it is the limit argument itself that trips the check, not the
  // nesting of the data. The statement runs in a child process, and the pattern is matched against
  // its error output.
  EXPECT_DEATH(JSONWriter::Write(Value(1), &out, 201),
               "Check failed: max_depth <= internal::kAbsoluteMaxDepth");
}

}  // namespace
}  // namespace mav_base
