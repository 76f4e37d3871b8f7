/*
 * Compares EscapeJSONString with a hand-written table and with a separate model of the ASCII
 * rules. The table covers multi-byte and malformed input, and the model is run over the ASCII
 * range at many offsets, to catch mistakes in scanning whole blocks.
 */
#include "base/json/string_escape.h"

#include <stdio.h>

#include <string>

#include "gtest/gtest.h"

namespace mav_base {
namespace {

// The escape of one ASCII byte, spelled out from the rules.
std::string ExpectedAsciiEscape(unsigned char c) {
  switch (c) {
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '<':
      return "\\u003C";
  }
  if (c < 0x20) {
    char buffer[8];
    snprintf(buffer, sizeof(buffer), "\\u%04X", c);
    return buffer;
  }
  return std::string(1, static_cast<char>(c));
}

TEST(StringEscapeTest, EscapesByTheTable) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
    bool valid;
  };
  // Inputs with a NUL need the explicit length, or the string would end there. The overlong
  // literals are split before "b" because a hex escape would otherwise swallow it as another
  // digit. Each of the two overlong bytes gets its own replacement character, while the truncated
  // pair gets one; both cases return false. A replacement character already in the input is valid.
  const Case kCases[] = {
      {"less-than, tab, U+0001", std::string("<\t\x01", 3), "\\u003C\\t\\u0001",
       true},
      {"short escapes", "\b\f\n\r\t\"\\", "\\b\\f\\n\\r\\t\\\"\\\\", true},
      {"NUL and U+001F", std::string("\0\x1f", 2), "\\u0000\\u001F", true},
      {"slash and DEL stay", "/\x7f", "/\x7f", true},
      {"line and paragraph separators", "a\xE2\x80\xA8\xE2\x80\xA9z",
       "a\\u2028\\u2029z", true},
      {"other UTF-8 stays", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"replacement character stays", "\xEF\xBF\xBD", "\xEF\xBF\xBD", true},
      {"overlong",
       "a\xC0\xAF"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b",
       false},
      {"noncharacter", "\xEF\xBF\xBF", "\xEF\xBF\xBD", false},
      {"truncated", "x\xE2\x82", "x\xEF\xBF\xBD", false},
      {"empty", "", "", true},
  };
  for (const auto& c : kCases) {
    std::string dest;
    EXPECT_EQ(c.valid, EscapeJSONString(c.in, false, &dest)) << c.name;
    EXPECT_EQ(c.out, dest) << c.name;
    // The escaper appends to the destination, so the quotes enclose only the new text and the
    // prefix survives.
    dest = "prefix:";
    EXPECT_EQ(c.valid, EscapeJSONString(c.in, true, &dest)) << c.name;
    EXPECT_EQ("prefix:\"" + c.out + "\"", dest) << c.name;
  }
}

TEST(StringEscapeTest, EveryAsciiByteAtEveryAlignment) {
  // The scan looks at eight bytes at a time; put each byte at each offset
  // of a word and after a word.
  for (int byte = 0; byte < 0x80; ++byte) {
    for (size_t before = 0; before < 17; ++before) {
      // The input is before + 10 bytes long, so from before = 6 it can fill a sixteen-byte block;
      // shorter inputs exercise the eight-byte and single-byte loops.
      const std::string in = std::string(before, 'x') +
                             static_cast<char>(byte) + std::string(9, 'y');
      const std::string expected = std::string(before, 'x') +
                                   ExpectedAsciiEscape(byte) +
                                   std::string(9, 'y');
      std::string dest;
      EXPECT_TRUE(EscapeJSONString(in, false, &dest));
      ASSERT_EQ(expected, dest) << "byte " << byte << " at " << before;
    }
  }
}

}  // namespace
}  // namespace mav_base
