/*
 * Checks the byte view: how it is built, compared, shrunk, searched, streamed and hashed, and
 * which misuse ends the process. Bytes are taken as unsigned when views are compared but as signed
 * when they are hashed, and both are fixed here. Searches answer npos when nothing matches and
 * substr clamps its arguments, whereas indexing and the remove functions stop at a fatal check
 * when out of range.
 */
#include "base/strings/string_piece.h"

#include <sstream>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

constexpr size_t npos = StringPiece::npos;

TEST(StringPieceTest, Construction) {
  // A null C string must give an empty view with a null data pointer, not a read through the
  // pointer.
  const char* null_str = nullptr;
  EXPECT_TRUE(StringPiece(null_str).empty());
  EXPECT_EQ(nullptr, StringPiece(null_str).data());
  EXPECT_EQ(3u, StringPiece("abc").size());
  // The zero byte in the middle checks that the size comes from the string and not from a search
  // for a terminator.
  const std::string s("a\0b", 3);
  EXPECT_EQ(3u, StringPiece(s).size());
  // Equal pointers show that the view refers to the string's own bytes, so it is good only while
  // that buffer lives.
  EXPECT_EQ(s.data(), StringPiece(s).data());
  EXPECT_EQ(2u, StringPiece("abc", 2).length());
  EXPECT_TRUE(StringPiece().empty());
}

TEST(StringPieceTest, CompareAndOperators) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } const kCases[] = {
      {"", "", 0},         {"a", "a", 0},  {"a", "b", -1}, {"b", "a", 1},
      {"a", "ab", -1},     {"ab", "a", 1}, {"", "a", -1},  {"abd", "abc", 1},
      {"\x80", "\x7f", 1},  // bytes compare as unsigned
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    const StringPiece a(c.a), b(c.b);
    const int r = a.compare(b);
    // Only the sign of compare is checked, so any result is reduced to -1, 0 or 1: a 5 gives 1 - 0
    // = 1.
    EXPECT_EQ(c.sign, (r > 0) - (r < 0));
    EXPECT_EQ(c.sign == 0, a == b);
    EXPECT_EQ(c.sign != 0, a != b);
    EXPECT_EQ(c.sign < 0, a < b);
    EXPECT_EQ(c.sign > 0, a > b);
    EXPECT_EQ(c.sign <= 0, a <= b);
    EXPECT_EQ(c.sign >= 0, a >= b);
    // Either side may be a std::string.
    EXPECT_EQ(c.sign == 0, a == std::string(c.b));
    EXPECT_EQ(c.sign < 0, std::string(c.a) < b);
  }
}

TEST(StringPieceTest, CopiesAndSuffix) {
  const StringPiece p("hello");
  EXPECT_EQ("hello", p.as_string());
  std::string target = "old";
  p.CopyToString(&target);
  EXPECT_EQ("hello", target);
  // Copying an empty view must clear the target, which still holds hello here.
  StringPiece().CopyToString(&target);
  EXPECT_EQ("", target);
  target = ">";
  p.AppendToString(&target);
  EXPECT_EQ(">hello", target);

  EXPECT_TRUE(p.ends_with("llo"));
  EXPECT_TRUE(p.ends_with(""));
  EXPECT_TRUE(p.ends_with("hello"));
  EXPECT_FALSE(p.ends_with("hell"));
  // A suffix longer than the text must be refused without reading before its start.
  EXPECT_FALSE(p.ends_with("xhello"));
}

TEST(StringPieceTest, ShrinkAndSubstr) {
  StringPiece p("abcdef");
  // The calls shrink the same view, so the steps build on each other: cdef, then cde, then
  // nothing.
  p.remove_prefix(2);
  EXPECT_EQ("cdef", p);
  p.remove_suffix(1);
  EXPECT_EQ("cde", p);
  p.remove_prefix(3);
  EXPECT_TRUE(p.empty());

  const StringPiece s("abcdef");
  // Both arguments are clamped: position 4 with length 100 gives the two bytes left, and position
  // 99 gives an empty view.
  struct Case {
    size_t pos;
    size_t n;
    const char* expected;
  } const kCases[] = {
      {0, npos, "abcdef"}, {2, 2, "cd"}, {4, 100, "ef"},
      {6, 1, ""},          {99, 1, ""},  {0, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.pos << "," << c.n);
    EXPECT_EQ(c.expected, s.substr(c.pos, c.n));
  }
}

// An empty needle matches at the start position as long as that is within the text or at its end:
// 6 gives 6, but 7 gives npos.
TEST(StringPieceTest, FindAndRfind) {
  const StringPiece s("abcabc");
  struct Case {
    const char* needle;
    size_t pos;
    size_t expected;
  } const kCases[] = {
      {"bc", 0, 1},   {"bc", 2, 4},         {"bc", 5, npos},
      {"x", 0, npos}, {"", 0, 0},           {"", 6, 6},
      {"", 7, npos},  {"abcabcd", 0, npos}, {"c", 6, npos},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.needle << "@" << c.pos);
    EXPECT_EQ(c.expected, s.find(StringPiece(c.needle), c.pos));
  }
  EXPECT_EQ(2u, s.find('c'));
  EXPECT_EQ(5u, s.find('c', 3));
  EXPECT_EQ(npos, s.find('c', 6));
  EXPECT_EQ(npos, StringPiece().find('a'));

  EXPECT_EQ(5u, s.rfind('c'));
  // The position is the last index where a match may start, so the c at 5 is passed over for the
  // one at 2.
  EXPECT_EQ(2u, s.rfind('c', 4));
  EXPECT_EQ(0u, s.rfind('a', 2));
  EXPECT_EQ(3u, s.rfind('a', 1000));
  EXPECT_EQ(npos, s.rfind('x'));
  EXPECT_EQ(npos, StringPiece().rfind('a'));
}

// The forward searches take pos as the first index to look at, the backward ones as the last. For
// aab with the set a and pos 1, the forward answers are 1 and 2, while going back finds an a at 1
// and no other byte. With npos the forward searches find nothing and the backward ones cover the
// whole text.
TEST(StringPieceTest, FindOfSets) {
  struct Case {
    const char* text;
    const char* set;
    size_t pos;
    size_t first_of;
    size_t first_not_of;
    size_t last_of;
    size_t last_not_of;
  } const kCases[] = {
      // Empty text finds nothing, whatever the set.
      {"", "", 0, npos, npos, npos, npos},
      {"", "ab", 0, npos, npos, npos, npos},
      // Empty set: nothing matches it, so every byte is "not of" it.
      {"abc", "", 0, npos, 0, npos, 0},
      {"abc", "", 1, npos, 1, npos, 1},
      {"abc", "", 3, npos, npos, npos, 2},
      {"abc", "", npos, npos, npos, npos, 2},
      // One-byte sets.
      {"aab", "a", 0, 0, 2, 0, npos},
      {"aab", "a", 1, 1, 2, 1, npos},
      {"aab", "a", npos, npos, npos, 1, 2},
      {"aaa", "a", 0, 0, npos, 0, npos},
      // Longer sets go through the table; bytes above 0x7f included.
      {"xy\xff z", " \xff", 0, 2, 0, npos, 0},
      {"xy\xff z", " \xff", 4, npos, 4, 3, 4},
      {"xy\xff z", " \xff", npos, npos, npos, 3, 4},
      {"  \t", " \t", 0, 0, npos, 0, npos},
      {"ab  ", " \t", npos, npos, npos, 3, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "'" << c.text << "' set '" << c.set << "' pos " << c.pos);
    const StringPiece text(c.text), set(c.set);
    EXPECT_EQ(c.first_of, text.find_first_of(set, c.pos));
    EXPECT_EQ(c.first_not_of, text.find_first_not_of(set, c.pos));
    EXPECT_EQ(c.last_of, text.find_last_of(set, c.pos));
    EXPECT_EQ(c.last_not_of, text.find_last_not_of(set, c.pos));
  }
}

TEST(StringPieceTest, StreamsBytesUnchanged) {
  std::ostringstream os;
  // The explicit length carries the zero byte through; built from a plain C string, the view would
  // end before it.
  os << StringPiece("a\0b\xff", 4);
  EXPECT_EQ(std::string("a\0b\xff", 4), os.str());
}

// The hash of ab is 97 * 131 + 98 = 12805, so the order of the bytes counts.
TEST(StringPieceTest, HashMultipliesBy131OverSignedBytes) {
  struct Case {
    StringPiece text;
    uint64_t hash;
  } const kCases[] = {
      {"", 0},
      {"a", 97},
      {"ab", 97 * 131 + 98},
      {"\xff", ~uint64_t{0}},  // -1
      {"\x80"
       "a",
       uint64_t(-128) * 131 + 97},  // wraps
  };
  StringPieceHash hash;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // Narrowing keeps the low bits, which is also what wrapping arithmetic in a smaller size_t
    // gives.
    EXPECT_EQ(static_cast<size_t>(c.hash), hash(c.text));
  }
  std::unordered_set<StringPiece, StringPieceHash> set = {"x", "y"};
  // The temporary string has its own buffer, so finding the entry shows that hash and equality go
  // by bytes and not by address.
  EXPECT_EQ(1u, set.count(std::string("x")));
}

// EXPECT_DEATH runs each statement in a child process, which must die with the given message.
// Index 2 is one past the end of ab; removing as many bytes as the view has is still allowed,
// removing 3 from 2 is not.
TEST(StringPieceDeathTest, OutOfRangeAccessIsFatal) {
  const StringPiece p("ab");
  EXPECT_DEATH(p[2], "Check failed: i < length_");
  EXPECT_DEATH(StringPiece()[0], "Check failed: i < length_");
  EXPECT_DEATH(StringPiece("ab").remove_prefix(3),
               "Check failed: n <= length_");
  EXPECT_DEATH(StringPiece("ab").remove_suffix(3),
               "Check failed: n <= length_");
}

}  // namespace
}  // namespace mav_base
