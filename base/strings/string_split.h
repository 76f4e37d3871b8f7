// Splitting text into pieces and into key-value pairs. Reentrant; use on any
// thread.
#ifndef BASE_STRINGS_STRING_SPLIT_H_
#define BASE_STRINGS_STRING_SPLIT_H_

#include <string>
#include <utility>
#include <vector>

#include "base/strings/string_piece.h"

namespace mav_base {

enum WhitespaceHandling {
  KEEP_WHITESPACE = 0,
  // Each piece loses kWhitespaceASCII at both ends.
  TRIM_WHITESPACE = 1,
};

enum SplitResult {
  SPLIT_WANT_ALL = 0,
  // Pieces that are empty (after trimming) are dropped.
  SPLIT_WANT_NONEMPTY = 1,
};

// Splits at every byte of `separators`. The empty text gives no pieces; a
// trailing separator gives a final empty piece under SPLIT_WANT_ALL.
std::vector<std::string> SplitString(StringPiece input,
                                     StringPiece separators,
                                     WhitespaceHandling whitespace,
                                     SplitResult result_type);
// As SplitString; the pieces view `input`.
std::vector<StringPiece> SplitStringPiece(StringPiece input,
                                          StringPiece separators,
                                          WhitespaceHandling whitespace,
                                          SplitResult result_type);
// Splits at every occurrence of the whole `delimiter`. The empty text gives
// one empty piece under SPLIT_WANT_ALL. An empty delimiter does not split.
std::vector<StringPiece> SplitStringPieceUsingSubstr(
    StringPiece input,
    StringPiece delimiter,
    WhitespaceHandling whitespace,
    SplitResult result_type);

using StringPairs = std::vector<std::pair<std::string, std::string>>;

// Splits "k1=v1,k2=v2" style text. *key_value_pairs is cleared first and
// gets one pair per non-empty piece; a piece without a key-value delimiter,
// or with nothing after it, leaves its pair empty and makes the result
// false, but every piece is still processed.
bool SplitStringIntoKeyValuePairs(StringPiece input,
                                  char key_value_delimiter,
                                  char key_value_pair_delimiter,
                                  StringPairs* key_value_pairs);
// The same with a substring as the pair delimiter.
bool SplitStringIntoKeyValuePairsUsingSubstr(
    StringPiece input,
    char key_value_delimiter,
    StringPiece key_value_pair_delimiter,
    StringPairs* key_value_pairs);

}  // namespace mav_base

#endif  // BASE_STRINGS_STRING_SPLIT_H_
