#include "base/strings/utf_string_conversion_utils.h"

#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

TEST(UtfStringConversionUtilsTest, ReadUnicodeCharacter) {
  struct Case {
    std::string bytes;
    int32_t length;  // -1 for unbounded; otherwise bytes.size()
    int32_t start;
    bool ok;
    uint32_t code_point;  // checked when ok
    int32_t end;          // index of the last byte consumed
  } const kCases[] = {
      {"A", 1, 0, true, 0x41, 0},
      {"ab\xc3\xa9", 4, 2, true, 0xE9, 3},
      {"\xc3\xa9", 2, 0, true, 0xE9, 1},
      {"\xdf\xbf", 2, 0, true, 0x7FF, 1},
      {"\xe0\xa0\x80", 3, 0, true, 0x800, 2},
      {"\xe2\x82\xac", 3, 0, true, 0x20AC, 2},
      {"\xed\x9f\xbf", 3, 0, true, 0xD7FF, 2},
      {"\xee\x80\x80", 3, 0, true, 0xE000, 2},
      // Noncharacters are characters here.
      {"\xef\xbf\xbf", 3, 0, true, 0xFFFF, 2},
      {"\xf0\x90\x80\x80", 4, 0, true, 0x10000, 3},
      {"\xf0\x9f\x98\x80", 4, 0, true, 0x1F600, 3},
      {"\xf4\x8f\xbf\xbf", 4, 0, true, 0x10FFFF, 3},
      // Unbounded source.
      {"\xc3\xa9", -1, 0, true, 0xE9, 1},
      {"\xf0\x9f\x98\x80", -1, 0, true, 0x1F600, 3},
      // Ill-formed: the longest ill-formed prefix is consumed.
      {"\xe0\x80\x80", 3, 0, false, 0, 0},  // overlong
      {"\xed\xa0\x80", 3, 0, false, 0, 0},  // surrogate
      {"\xc0\xaf", 2, 0, false, 0, 0},
      {"\xc1\xbf", 2, 0, false, 0, 0},
      {"\x80", 1, 0, false, 0, 0},
      {"\xff", 1, 0, false, 0, 0},
      {"\xf0\x80\x80\x80", 4, 0, false, 0, 0},
      {"\xf4\x90\x80\x80", 4, 0, false, 0, 0},
      {"\xf5\x80\x80\x80", 4, 0, false, 0, 0},
      // Truncated sequences.
      {"\xc3", 1, 0, false, 0, 0},
      {"\xe2\x82", 2, 0, false, 0, 1},
      {"\xf0\x9f\x98", 3, 0, false, 0, 2},
      {"\xe2\x82"
       "A",
       3, 0, false, 0, 1},
      // A length that cuts a valid sequence short.
      {"\xe2\x82\xac", 2, 0, false, 0, 1},
      // Nothing left to read.
      {"A", 1, 1, false, 0, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << testing::PrintToString(c.bytes) << " len " << c.length
                 << " at " << c.start);
    int32_t index = c.start;
    uint32_t code_point = 0;
    EXPECT_EQ(c.ok, ReadUnicodeCharacter(c.bytes.c_str(), c.length, &index,
                                         &code_point));
    if (c.ok) {
      EXPECT_EQ(c.code_point, code_point);
    }
    EXPECT_EQ(c.end, index);
  }
}

TEST(UtfStringConversionUtilsTest, WriteUnicodeCharacterLengths) {
  struct Case {
    uint32_t code_point;
    size_t length;
    std::string bytes;
  } const kCases[] = {
      {0x00, 1, std::string("\0", 1)},
      {0x41, 1, "A"},
      {0x7F, 1, "\x7f"},
      {0x80, 2, "\xc2\x80"},
      {0x7FF, 2, "\xdf\xbf"},
      {0x800, 3, "\xe0\xa0\x80"},
      {0xFFFF, 3, "\xef\xbf\xbf"},
      {0xD800, 3, "\xed\xa0\x80"},  // not validated
      {0x10000, 4, "\xf0\x90\x80\x80"},
      {0x10FFFF, 4, "\xf4\x8f\xbf\xbf"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code_point);
    std::string out = "pre";
    EXPECT_EQ(c.length, WriteUnicodeCharacter(c.code_point, &out));
    EXPECT_EQ("pre" + c.bytes, out);
  }
}

TEST(UtfStringConversionUtilsTest, WrittenCharactersReadBack) {
  for (uint32_t code_point :
       {0x1u, 0x7Fu, 0x80u, 0x3A9u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu,
        0x10000u, 0x1F600u, 0x10FFFFu}) {
    SCOPED_TRACE(code_point);
    std::string text;
    const size_t length = WriteUnicodeCharacter(code_point, &text);
    int32_t index = 0;
    uint32_t read = 0;
    ASSERT_TRUE(ReadUnicodeCharacter(
        text.data(), static_cast<int32_t>(text.size()), &index, &read));
    EXPECT_EQ(code_point, read);
    EXPECT_EQ(static_cast<int32_t>(length) - 1, index);
  }
}

TEST(UtfStringConversionUtilsTest, IsValidCharacterBoundaries) {
  struct Case {
    uint32_t code_point;
    bool valid;
  } const kCases[] = {
      {0x0, true},       {0xD7FF, true},    {0xD800, false},
      {0xDFFF, false},   {0xE000, true},    {0xFDCF, true},
      {0xFDD0, false},   {0xFDEF, false},   {0xFDF0, true},
      {0xFFFD, true},    {0xFFFE, false},   {0xFFFF, false},
      {0x10000, true},   {0x1FFFD, true},   {0x1FFFE, false},
      {0x1FFFF, false},  {0x10FFFD, true},  {0x10FFFE, false},
      {0x10FFFF, false}, {0x110000, false}, {0xFFFFFFFF, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code_point);
    EXPECT_EQ(c.valid, IsValidCharacter(c.code_point));
  }
}

}  // namespace
}  // namespace mav_base
