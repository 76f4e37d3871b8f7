/*
 * Runs the byte-string helpers over tables of inputs and expected results. Case handling folds
 * only A to Z, so bytes from 0x80 up must pass through unchanged. Trimming is checked both as a
 * view and as a copy that reports which ends lost bytes, also when input and output are the same
 * string. The ASCII check is repeated at eight start offsets and the replacement with and without
 * spare capacity, so that behaviour depending on alignment or room is exercised.
 */
#include "base/strings/string_util.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

TEST(StringUtilTest, WhitespaceSetAndEmptyString) {
  // This fixes the order of the bytes as well as the set.
  EXPECT_EQ(std::string("\t\v\f \n\r"), kWhitespaceASCII);
  EXPECT_TRUE(EmptyString().empty());
  // Each call must give the same object, because callers hand out references to it.
  EXPECT_EQ(&EmptyString(), &EmptyString());
}

// The bytes @ and [ lie just outside A to Z, and ` and { just outside a to z, so a range that is
// off by one would show. C3 89 is an accented capital in UTF-8 and must keep both bytes.
TEST(StringUtilTest, ToLowerASCIIChangesOnlyAsciiLetters) {
  EXPECT_EQ("abc xyz 09 @[`{ \xc3\x89",
            ToLowerASCII("ABC xYz 09 @[`{ \xc3\x89"));
  EXPECT_EQ("", ToLowerASCII(""));
}

// In the last row the first bytes are equal, and 0x89 against 0xA9 is -119 against -87 as signed
// values, so the first text is less.
TEST(StringUtilTest, CaseInsensitiveComparison) {
  struct Case {
    const char* a;
    const char* b;
    int compare;
  } const kCases[] = {
      {"", "", 0},
      {"abc", "ABC", 0},
      {"aBc", "AbC", 0},
      {"a", "ab", -1},
      {"AB", "a", 1},
      {"b", "A", 1},
      {"[", "a", -1},  // '[' is below 'a' once 'A'..'Z' is folded
      // Bytes 0x80 and above count as negative, so they sort first.
      {"\x80", "a", -1},
      {"a", "\xff", 1},
      {"\xc3\x89", "\xc3\xa9", -1},  // not folded: UTF-8 is not ASCII
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(c.compare, CompareCaseInsensitiveASCII(c.a, c.b));
    // Swapping the arguments must flip the sign, as a consistent sort order needs.
    EXPECT_EQ(-c.compare, CompareCaseInsensitiveASCII(c.b, c.a));
    EXPECT_EQ(c.compare == 0, EqualsCaseInsensitiveASCII(c.a, c.b));
  }
}

TEST(StringUtilTest, LowerCaseEqualsASCIIDoesNotLowerTheSecondText) {
  EXPECT_TRUE(LowerCaseEqualsASCII("HeLLo", "hello"));
  // No input can match HELLO, since the first text is lower-cased while the second keeps its
  // capitals.
  EXPECT_FALSE(LowerCaseEqualsASCII("hello", "HELLO"));
  EXPECT_FALSE(LowerCaseEqualsASCII("hello", "hell"));
  EXPECT_TRUE(LowerCaseEqualsASCII("", ""));
}

TEST(StringUtilTest, StartsWithAndEndsWith) {
  // An enum class has int as its underlying type by default, so 7 is a legal value without a name.
  // Both functions must answer false for it, even when the texts are equal.
  const CompareCase kBogus = static_cast<CompareCase>(7);
  struct Case {
    const char* text;
    const char* affix;
    CompareCase mode;
    bool starts;
    bool ends;
  } const kCases[] = {
      {"javascript", "java", CompareCase::SENSITIVE, true, false},
      {"javascript", "JAVA", CompareCase::SENSITIVE, false, false},
      {"javascript", "JAVA", CompareCase::INSENSITIVE_ASCII, true, false},
      {"javascript", "SCRIPT", CompareCase::INSENSITIVE_ASCII, false, true},
      {"javascript", "script", CompareCase::SENSITIVE, false, true},
      {"java", "javascript", CompareCase::SENSITIVE, false, false},
      {"java", "javascript", CompareCase::INSENSITIVE_ASCII, false, false},
      {"java", "", CompareCase::SENSITIVE, true, true},
      {"", "", CompareCase::INSENSITIVE_ASCII, true, true},
      {"java", "java", kBogus, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.text << " / " << c.affix);
    EXPECT_EQ(c.starts, StartsWith(c.text, c.affix, c.mode));
    EXPECT_EQ(c.ends, EndsWith(c.text, c.affix, c.mode));
  }
}

TEST(StringUtilTest, TrimViews) {
  struct Case {
    const char* input;
    TrimPositions positions;
    const char* expected;
  } const kCases[] = {
      {" \t a b \r\n", TRIM_ALL, "a b"},
      {" \t a b \r\n", TRIM_LEADING, "a b \r\n"},
      {" \t a b \r\n", TRIM_TRAILING, " \t a b"},
      {" \t a b \r\n", TRIM_NONE, " \t a b \r\n"},
      {" \v\f ", TRIM_ALL, ""},
      {" \v\f ", TRIM_TRAILING, ""},
      {"", TRIM_ALL, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "'" << c.input << "' " << c.positions);
    EXPECT_EQ(c.expected, TrimWhitespaceASCII(c.input, c.positions));
  }
  // The trim characters are a set, and trimming stops at the first byte outside it: abcba loses
  // only its outer letters to a, but is cut down to c by ab.
  EXPECT_EQ("bcb", TrimString("abcba", "a", TRIM_ALL));
  EXPECT_EQ("c", TrimString("abcba", "ab", TRIM_ALL));
  EXPECT_EQ("cba", TrimString("abcba", "ab", TRIM_LEADING));
}

// The result names the ends that changed, not the ends asked for: a letter followed by a space
// under TRIM_ALL reports only TRIM_TRAILING.
TEST(StringUtilTest, TrimIntoStringReportsTheEndsThatLostBytes) {
  struct Case {
    const char* input;
    TrimPositions positions;
    const char* output;
    TrimPositions result;
  } const kCases[] = {
      {" a ", TRIM_ALL, "a", TRIM_ALL},
      {"a ", TRIM_ALL, "a", TRIM_TRAILING},
      {" a", TRIM_ALL, "a", TRIM_LEADING},
      {"a", TRIM_ALL, "a", TRIM_NONE},
      {" a ", TRIM_LEADING, "a ", TRIM_LEADING},
      {" a ", TRIM_TRAILING, " a", TRIM_TRAILING},
      {" a ", TRIM_NONE, " a ", TRIM_NONE},
      // Empty text: cleared and nothing trimmed.
      {"", TRIM_ALL, "", TRIM_NONE},
      // Only whitespace: cleared and the requested ends are reported.
      {" \n ", TRIM_ALL, "", TRIM_ALL},
      {" \n ", TRIM_LEADING, "", TRIM_LEADING},
      {" \n ", TRIM_TRAILING, "", TRIM_TRAILING},
      {" \n ", TRIM_NONE, " \n ", TRIM_NONE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "'" << c.input << "' " << c.positions);
    // Starts with text in it, so a row that expects a cleared output fails if the output is left
    // alone.
    std::string output = "stale";
    EXPECT_EQ(c.result, TrimWhitespaceASCII(c.input, c.positions, &output));
    EXPECT_EQ(c.output, output);
  }

  // The input may be the output itself.
  std::string same = "  self  ";
  // The input is a view of the string being written, so the write must not destroy bytes that are
  // still to be read.
  EXPECT_EQ(TRIM_ALL, TrimWhitespaceASCII(same, TRIM_ALL, &same));
  EXPECT_EQ("self", same);
}

// One bad byte is moved through every position of every length at all eight offsets, so a head,
// word, block or tail that is skipped shows up as a missed byte.
TEST(StringUtilTest, IsStringASCIIAtEveryAlignmentAndBlockBoundary) {
  // Lengths around the 8-byte words and the 128-byte blocks.
  const size_t kLengths[] = {0,   1,   7,   8,   9,   15,  16,  17,  127,
                             128, 129, 135, 136, 137, 255, 256, 257, 300};
  // The furthest byte touched is at offset 7 plus length 300, index 307, well within the 328
  // bytes.
  std::vector<char> buffer(320 + 8);
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t length : kLengths) {
      char* const start = buffer.data() + offset;
      memset(start, 'a', length);
      ASSERT_TRUE(IsStringASCII(StringPiece(start, length)))
          << offset << " " << length;
      for (size_t bad = 0; bad < length; ++bad) {
        // 0x80 has only its top bit set, so nothing but that bit can give the byte away.
        start[bad] = static_cast<char>(0x80);
        // ASSERT ends the test at the first failure; these loops make 15464 such checks, and a
        // broken function could otherwise flood the log.
        ASSERT_FALSE(IsStringASCII(StringPiece(start, length)))
            << offset << " " << length << " " << bad;
        // Restored so that the next round again has exactly one bad byte.
        start[bad] = 'a';
      }
      // A high byte just past the end is not looked at.
      start[length] = static_cast<char>(0xff);
      ASSERT_TRUE(IsStringASCII(StringPiece(start, length)));
      start[length] = 'a';
    }
  }
}

// Correct encoding is not enough, as the noncharacter rows show. U+FFFD, which decoders often put
// in place of bad input, is itself a valid character and must not be taken for an error.
TEST(StringUtilTest, IsStringUTF8IsStrict) {
  struct Case {
    // A std::string, so that the row with a zero byte inside keeps its ten bytes.
    std::string text;
    bool valid;
  } const kCases[] = {
      {"", true},
      {"plain ascii", true},
      {std::string("nul\0inside", 10), true},
      {"\xc3\xa9t\xc3\xa9", true},
      {"\xe2\x82\xac", true},       // U+20AC
      {"\xf0\x9f\x98\x80", true},   // U+1F600
      {"\xf4\x8f\xbf\xbd", true},   // U+10FFFD
      {"\xef\xbf\xbd", true},       // U+FFFD
      {"\xef\xbf\xbf", false},      // U+FFFF noncharacter
      {"\xef\xbf\xbe", false},      // U+FFFE
      {"\xef\xb7\x90", false},      // U+FDD0
      {"\xf0\x9f\xbf\xbf", false},  // U+1FFFF
      {"\xed\xa0\x80", false},      // surrogate
      {"\xc0\x80", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xe2\x82", false},          // truncated
      {"ok\x80", false},            // lone trail byte
      {"\xff", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.valid, IsStringUTF8(c.text));
  }
}

TEST(StringUtilTest, ReplaceSubstringsAfterOffset) {
  // kTight asks for no spare capacity and kRoomy reserves 1000 bytes, so each row must give the
  // same answer whether or not the string has to grow its buffer.
  enum Room { kTight, kRoomy };
  // The rows cover replacements longer than, as long as and shorter than the match. In aaaaa the
  // pairs at 0 and 2 become b and one a is left, giving bba. With offset 1 the match at 0 in
  // abcabc starts too early and stays; an offset past the end changes nothing.
  struct Case {
    const char* str;
    size_t offset;
    const char* find;
    const char* replace;
    const char* expected;
  } const kCases[] = {
      {"aaa", 0, "a", "aa", "aaaaaa"},
      {"aaaaa", 0, "aa", "b", "bba"},
      {"abc", 0, "", "x", "abc"},
      {"abab", 0, "ab", "cd", "cdcd"},
      {"abcabc", 1, "abc", "X", "abcX"},
      {"abcabc", 10, "abc", "X", "abcabc"},
      {"aaaa", 0, "a", "", ""},
      {"xaxax", 0, "a", "", "xxx"},
      {"a-b-c", 0, "-", "--", "a--b--c"},
      {"-x-", 0, "-", "<=>", "<=>x<=>"},
      {"no match", 0, "zz", "y", "no match"},
      {"aba", 0, "a", "a", "aba"},
      // The replacement is not searched again.
      {"ab", 0, "a", "aab", "aabb"},
  };
  for (const auto& c : kCases) {
    for (Room room : {kTight, kRoomy}) {
      SCOPED_TRACE(testing::Message() << c.str << " / " << c.find << " -> "
                                      << c.replace << " room " << room);
      std::string s(c.str);
      if (room == kTight)
        s.shrink_to_fit();
      else
        s.reserve(1000);
      ReplaceSubstringsAfterOffset(&s, c.offset, c.find, c.replace);
      EXPECT_EQ(c.expected, s);
    }
  }
}

TEST(StringUtilTest, ReplaceWithTextViewingTheStringItself) {
  std::string s = "abcabc";
  // Reserved before the view is taken, because a later reallocation would leave the view pointing
  // at a freed buffer. The 10-byte result fits in the 100 bytes.
  s.reserve(100);
  const StringPiece view(s);
  // Find "a", replace with "abc" taken from the string being changed.
  ReplaceSubstringsAfterOffset(&s, 0, view.substr(0, 1), view.substr(0, 3));
  // Both letters a turn into the original abc, so the result is abc, bc, abc, bc. Reading the
  // replacement after the string had begun to change could give other bytes.
  EXPECT_EQ("abcbcabcbc", s);
}

TEST(StringUtilTest, WriteIntoSizesForCRoutines) {
  std::string s;
  // Room for six bytes means five characters and the zero that snprintf writes after them.
  char* buffer = WriteInto(&s, 6);
  EXPECT_EQ(5u, s.size());
  snprintf(buffer, 6, "%d", 12345);
  EXPECT_EQ("12345", s);
  // A length of 1 is room for the zero alone, so the string becomes empty.
  WriteInto(&s, 1);
  EXPECT_EQ("", s);
}

}  // namespace
}  // namespace mav_base
