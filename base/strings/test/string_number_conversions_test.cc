/*
 * Checks the conversions between numbers, bytes and text, mostly with tables of inputs, expected
 * results and success flags. The integer parsers must report failure and still store what they
 * read, or the nearest limit on overflow, so the loops preset each output to a value no row
 * expects. HexStringToString appends and keeps the bytes before a bad pair, while HexDecode has no
 * way to report failure and gives one byte for each group of two characters.
 */
#include "base/strings/string_number_conversions.h"

#include <stdint.h>

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mav_base {
namespace string_number_conversions_test {
namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr unsigned kUintMax = std::numeric_limits<unsigned>::max();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr uint64_t kUint64Max = std::numeric_limits<uint64_t>::max();

// The minimum values matter because their magnitude does not fit the same signed type: 2147483648
// is one above kIntMax, so printing kIntMin by negating it first would overflow.
TEST(StringNumberConversionsTest, NumberToString) {
  EXPECT_EQ("0", NumberToString(0));
  EXPECT_EQ("-1", NumberToString(-1));
  EXPECT_EQ("2147483647", NumberToString(kIntMax));
  EXPECT_EQ("-2147483648", NumberToString(kIntMin));
  EXPECT_EQ("4294967295", NumberToString(kUintMax));
  EXPECT_EQ("0", NumberToString(0u));
  EXPECT_EQ("9223372036854775807", NumberToString(kInt64Max));
  EXPECT_EQ("-9223372036854775808", NumberToString(kInt64Min));
  EXPECT_EQ("18446744073709551615", NumberToString(kUint64Max));
  EXPECT_EQ("100", NumberToString(int64_t{100}));
}

// One row checks all four decimal parsers. A field is the expected value,
// and the flag whether that parser succeeds.
struct DecimalCase {
  // A std::string and not a char pointer, so that the row with a zero byte in the middle keeps all
  // three bytes. Its literal is written in two parts because \0 directly followed by 2 would be
  // read as one octal escape.
  std::string input;
  int int_value;
  bool int_ok;
  unsigned uint_value;
  bool uint_ok;
  int64_t int64_value;
  bool int64_ok;
  uint64_t uint64_value;
  bool uint64_ok;
};

// A row shows one input as four types see it. For example, 4294967295 is too big for int, which
// fails and stores kIntMax, but it is exactly the unsigned limit and an ordinary value for both
// 64-bit parsers. Even -0 is refused by the unsigned parsers, though its value would fit.
TEST(StringNumberConversionsTest, DecimalParsing) {
  const DecimalCase kCases[] = {
      {"0", 0, true, 0, true, 0, true, 0, true},
      {"42", 42, true, 42, true, 42, true, 42, true},
      {"00042", 42, true, 42, true, 42, true, 42, true},
      {"+7", 7, true, 7, true, 7, true, 7, true},
      {"-0", 0, true, 0, false, 0, true, 0, false},
      // Leading whitespace fails but the value is still read.
      {" 42", 42, false, 42, false, 42, false, 42, false},
      {"\t\n\v\f\r 5", 5, false, 5, false, 5, false, 5, false},
      // Trailing bytes fail, keeping what was read.
      {"42 ", 42, false, 42, false, 42, false, 42, false},
      {"12a3", 12, false, 12, false, 12, false, 12, false},
      {std::string("1\0"
                   "2",
                   3),
       1, false, 1, false, 1, false, 1, false},
      // No digits.
      {"", 0, false, 0, false, 0, false, 0, false},
      {"  ", 0, false, 0, false, 0, false, 0, false},
      {"+", 0, false, 0, false, 0, false, 0, false},
      {"-", 0, false, 0, false, 0, false, 0, false},
      {"--1", 0, false, 0, false, 0, false, 0, false},
      {"+-1", 0, false, 0, false, 0, false, 0, false},
      {"x1", 0, false, 0, false, 0, false, 0, false},
      // The unsigned forms stop at a minus sign with 0.
      {"-1", -1, true, 0, false, -1, true, 0, false},
      // 32-bit limits.
      {"2147483647", kIntMax, true, 2147483647u, true, 2147483647, true,
       2147483647u, true},
      {"2147483648", kIntMax, false, 2147483648u, true, 2147483648, true,
       2147483648u, true},
      {"-2147483648", kIntMin, true, 0, false, -2147483648LL, true, 0, false},
      {"-2147483649", kIntMin, false, 0, false, -2147483649LL, true, 0, false},
      {"4294967295", kIntMax, false, kUintMax, true, 4294967295LL, true,
       4294967295u, true},
      {"4294967296", kIntMax, false, kUintMax, false, 4294967296LL, true,
       4294967296u, true},
      // 64-bit limits.
      {"9223372036854775807", kIntMax, false, kUintMax, false, kInt64Max, true,
       9223372036854775807u, true},
      {"9223372036854775808", kIntMax, false, kUintMax, false, kInt64Max, false,
       9223372036854775808u, true},
      {"-9223372036854775808", kIntMin, false, 0, false, kInt64Min, true, 0,
       false},
      {"-9223372036854775809", kIntMin, false, 0, false, kInt64Min, false, 0,
       false},
      {"18446744073709551615", kIntMax, false, kUintMax, false, kInt64Max,
       false, kUint64Max, true},
      {"18446744073709551616", kIntMax, false, kUintMax, false, kInt64Max,
       false, kUint64Max, false},
      // Overflow stops parsing: what follows is not looked at.
      {"99999999999999999999x", kIntMax, false, kUintMax, false, kInt64Max,
       false, kUint64Max, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("input '" + c.input + "'");
    // No row expects -99 or 99, so a parser that failed without writing its output would be
    // caught.
    int i = -99;
    EXPECT_EQ(c.int_ok, StringToInt(c.input, &i));
    EXPECT_EQ(c.int_value, i);
    unsigned u = 99;
    EXPECT_EQ(c.uint_ok, StringToUint(c.input, &u));
    EXPECT_EQ(c.uint_value, u);
    int64_t i64 = -99;
    EXPECT_EQ(c.int64_ok, StringToInt64(c.input, &i64));
    EXPECT_EQ(c.int64_value, i64);
    uint64_t u64 = 99;
    EXPECT_EQ(c.uint64_ok, StringToUint64(c.input, &u64));
    EXPECT_EQ(c.uint64_value, u64);
  }
}

// The sign comes before the optional 0x or 0X, and the digits are a magnitude, not a bit pattern:
// 80000000 is one above kIntMax, so it fails and stores kIntMax, while -0x80000000 is exactly
// kIntMin and passes.
TEST(StringNumberConversionsTest, HexStringToInt) {
  struct Case {
    const char* input;
    int value;
    bool ok;
  } const kCases[] = {
      {"0", 0, true},
      {"ff", 255, true},
      {"FF", 255, true},
      {"0X1f", 31, true},
      {"+0x10", 16, true},
      {"-0x10", -16, true},
      {"0x7fffffff", kIntMax, true},
      {"7FFFFFFF", kIntMax, true},
      {"80000000", kIntMax, false},
      {"0x100000000", kIntMax, false},
      {"-0x80000000", kIntMin, true},
      {"-80000001", kIntMin, false},
      // "0x" alone is not a prefix: parsing fails at the x.
      {"0x", 0, false},
      {"0x0x1", 0, false},
      {"", 0, false},
      {"g", 0, false},
      {"1g", 1, false},
      {" 1", 1, false},
      {"1 ", 1, false},
      {"-", 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    int value = -99;
    EXPECT_EQ(c.ok, HexStringToInt(c.input, &value));
    EXPECT_EQ(c.value, value);
  }
}

// Each byte gives two upper-case digits with the leading zero kept, so 0x01 becomes 01.
TEST(StringNumberConversionsTest, HexEncode) {
  const uint8_t kBytes[] = {0x01, 0xAB};
  EXPECT_EQ("01AB", HexEncode(kBytes, sizeof(kBytes)));
  EXPECT_EQ("", HexEncode(kBytes, 0));
  // 0x80 and 0xFF would be negative as signed chars, so they check that both digits are taken from
  // an unsigned byte.
  const uint8_t kAll[] = {0x00, 0x7F, 0x80, 0xFF, 0x5A};
  EXPECT_EQ("007F80FF5A", HexEncode(kAll, sizeof(kAll)));
  const std::vector<uint8_t> vec = {0xDE, 0xAD};
  EXPECT_EQ("DEAD", HexEncode(vec));
  EXPECT_EQ("01AB", HexEncode(span<const uint8_t>(kBytes)));
  EXPECT_EQ("", HexEncode(span<const uint8_t>()));
}

// An empty input or an odd length fails with nothing appended: abc adds no byte, although ab would
// be a good pair.
TEST(StringNumberConversionsTest, HexStringToString) {
  struct Case {
    const char* input;
    bool ok;
    std::string appended;
  } const kCases[] = {
      {"01ab", true, "\x01\xab"},
      {"01AB", true, "\x01\xab"},
      {"00ff", true, std::string("\x00\xff", 2)},
      {"", false, ""},
      {"abc", false, ""},
      // Stops at the first bad pair, keeping what came before.
      {"01zz02", false, "\x01"},
      {"0g", false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    // The text already there must survive, on failure too, which shows that the function appends
    // and does not clear.
    std::string out = "keep:";
    EXPECT_EQ(c.ok, HexStringToString(c.input, &out));
    EXPECT_EQ("keep:" + c.appended, out);
  }
}

// The input is cut into groups of two, each read on its own as a hex number. Reading 4g stops at
// the g with 4, g4 stops at once with 0, and the last group of abc is the single digit c, which
// gives 0x0c.
TEST(StringNumberConversionsTest, HexDecodeIsLenientPerGroup) {
  struct Case {
    std::string input;
    std::string output;
  } const kCases[] = {
      {"", ""},
      {"4g", "\x04"},       // reads as far as its digit
      {"abc", "\xab\x0c"},  // last group has one digit
      {"ff00", std::string("\xff\x00", 2)},
      {"zz", std::string("\x00", 1)},  // not a number: 0
      {"g4", std::string("\x00", 1)},
      {"0A0b", "\x0a\x0b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    const std::string out = HexDecode(c.input);
    EXPECT_EQ(c.output, out);
    // The size depends on the length alone, with a half group rounded up: three characters give (3
    // + 1) / 2 = 2 bytes.
    EXPECT_EQ((c.input.size() + 1) / 2, out.size());
  }
}

}  // namespace
}  // namespace string_number_conversions_test
}  // namespace mav_base
