/*
 * Checks the splitting of text at single separator bytes, at a whole substring, and into key-value
 * pairs. Trimming comes before a piece is judged empty, so a blank piece is dropped when both are
 * asked for. The StringPiece forms return views into the input, which the table tests copy into
 * strings to compare. The pair splitters replace the old contents of their output and go on after
 * a bad piece.
 */
#include "base/strings/string_split.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

using Pieces = std::vector<std::string>;

// Copies the viewed bytes, so the result no longer depends on the input staying alive.
Pieces ToStrings(const std::vector<StringPiece>& pieces) {
  Pieces out;
  for (const StringPiece& p : pieces)
    out.push_back(p.as_string());
  return out;
}

// Each byte of the separators cuts on its own, so two tabs in a row leave an empty piece between
// them. With SPLIT_WANT_ALL a text with n separators gives n + 1 pieces, and a lone comma gives
// two empty ones. Only the empty input breaks this and gives none, while blanks that are trimmed
// away still give one empty piece.
TEST(StringSplitTest, SplitAtSeparatorBytes) {
  struct Case {
    const char* input;
    const char* separators;
    WhitespaceHandling whitespace;
    SplitResult result;
    Pieces expected;
  } const kCases[] = {
      {"", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {}},
      {"", ",", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY, {}},
      {"a,,b", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", "", "b"}},
      {"a,,b", ",", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY, {"a", "b"}},
      {"a,", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", ""}},
      {",", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"", ""}},
      {"abc", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"abc"}},
      {" a , b ,", ",", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY, {"a", "b"}},
      {" a , b ,", ",", TRIM_WHITESPACE, SPLIT_WANT_ALL, {"a", "b", ""}},
      {" a , b ,", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {" a ", " b ", ""}},
      {"   ", ",", TRIM_WHITESPACE, SPLIT_WANT_ALL, {""}},
      {"   ", ",", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY, {}},
      {"a b\tc", " \t", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", "b", "c"}},
      {"a\t\tb", " \t", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", "", "b"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "'" << c.input << "' on '" << c.separators << "' "
                 << c.whitespace << c.result);
    EXPECT_EQ(c.expected,
              SplitString(c.input, c.separators, c.whitespace, c.result));
    EXPECT_EQ(c.expected, ToStrings(SplitStringPiece(c.input, c.separators,
                                                     c.whitespace, c.result)));
  }
}

TEST(StringSplitTest, PiecesViewTheInput) {
  // A named string that outlives the pieces, as the checks compare addresses inside its buffer.
  const std::string input = "ab,cd";
  const std::vector<StringPiece> pieces =
      SplitStringPiece(input, ",", KEEP_WHITESPACE, SPLIT_WANT_ALL);
  // A wrong count ends the test here, before the indexing below could run past the vector.
  ASSERT_EQ(2u, pieces.size());
  EXPECT_EQ(input.data(), pieces[0].data());
  EXPECT_EQ(input.data() + 3, pieces[1].data());
}

// Matches are taken left to right without overlap: in a---b the first two dashes are the delimiter
// and the third stays with b.
TEST(StringSplitTest, SplitAtWholeSubstring) {
  struct Case {
    const char* input;
    const char* delimiter;
    WhitespaceHandling whitespace;
    SplitResult result;
    Pieces expected;
  } const kCases[] = {
      // No special case for the empty text.
      {"", "--", KEEP_WHITESPACE, SPLIT_WANT_ALL, {""}},
      {"", "--", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY, {}},
      {"a--b--", "--", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", "b", ""}},
      {"a--b--", "--", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY, {"a", "b"}},
      {"a---b", "--", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", "-b"}},
      {" a -- b ", "--", TRIM_WHITESPACE, SPLIT_WANT_ALL, {"a", "b"}},
      {"a-b", "--", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a-b"}},
      // An empty delimiter cannot advance: the text stays whole.
      {"abc", "", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"abc"}},
      {" ", "", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "'" << c.input << "' on '" << c.delimiter << "'");
    EXPECT_EQ(c.expected, ToStrings(SplitStringPieceUsingSubstr(
                              c.input, c.delimiter, c.whitespace, c.result)));
  }
}

// A piece is cut at its first delimiter, so a=1=2 keeps 1=2 as the value. A missing delimiter or
// an empty value makes the whole result false, but an empty key is accepted.
TEST(StringSplitTest, KeyValuePairsProcessEveryPieceEvenAfterAFailure) {
  struct Case {
    const char* input;
    bool ok;
    StringPairs expected;
  } const kCases[] = {
      {"", true, {}},
      {"a=1,b=2", true, {{"a", "1"}, {"b", "2"}}},
      // Consecutive key-value delimiters before the value are skipped.
      {"a==1", true, {{"a", "1"}}},
      {"a=1=2", true, {{"a", "1=2"}}},
      // Pieces are trimmed as a whole; empty pieces are dropped.
      {" a = 1 , , b=2 ,", true, {{"a ", " 1"}, {"b", "2"}}},
      {"=v", true, {{"", "v"}}},
      // A piece without a delimiter keeps an empty pair.
      {"a,b=2", false, {{"", ""}, {"b", "2"}}},
      // A key with nothing after its delimiters has an empty value.
      {"a=,b=2", false, {{"a", ""}, {"b", "2"}}},
      {"a===,b", false, {{"a", ""}, {"", ""}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    // The stale pair must be gone afterwards, even when the input is empty and nothing takes its
    // place.
    StringPairs pairs = {{"stale", "pair"}};
    EXPECT_EQ(c.ok, SplitStringIntoKeyValuePairs(c.input, '=', ',', &pairs));
    EXPECT_EQ(c.expected, pairs);
  }
}

TEST(StringSplitTest, KeyValuePairsWithSubstringDelimiter) {
  StringPairs pairs = {{"stale", "pair"}};
  // The text is cut at the whole two-byte delimiter; the last one leaves an empty piece, which is
  // dropped and is not a failure.
  EXPECT_TRUE(
      SplitStringIntoKeyValuePairsUsingSubstr("a:1;;b:2;;", ':', ";;", &pairs));
  // The outer parentheses keep the commas of the braced list from being read as macro argument
  // separators.
  EXPECT_EQ((StringPairs{{"a", "1"}, {"b", "2"}}), pairs);

  // The vector still holds the pairs of the first call, so this also checks that a reused output
  // is emptied.
  EXPECT_FALSE(
      SplitStringIntoKeyValuePairsUsingSubstr("a;;b:2", ':', ";;", &pairs));
  EXPECT_EQ((StringPairs{{"", ""}, {"b", "2"}}), pairs);
}

}  // namespace
}  // namespace mav_base
