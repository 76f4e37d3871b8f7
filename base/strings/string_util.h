// Byte-string helpers: ASCII case handling, prefix and suffix tests,
// trimming, ASCII and UTF-8 checks, substring replacement. Text is 8-bit
// (UTF-8 or ASCII). All functions are reentrant and usable on any thread.
#ifndef BASE_STRINGS_STRING_UTIL_H_
#define BASE_STRINGS_STRING_UTIL_H_

#include <stddef.h>

#include <string>

#include "base/strings/string_piece.h"

namespace mav_base {

enum class CompareCase {
  SENSITIVE = 0,
  INSENSITIVE_ASCII = 1,
};

// Bit 1 leading, bit 2 trailing.
enum TrimPositions {
  TRIM_NONE = 0,
  TRIM_LEADING = 1 << 0,
  TRIM_TRAILING = 1 << 1,
  TRIM_ALL = TRIM_LEADING | TRIM_TRAILING,
};

// Tab, vertical tab, form feed, space, line feed, carriage return.
extern const char kWhitespaceASCII[];

// A process-wide empty string for functions that return by reference. Never
// destroyed.
const std::string& EmptyString();

inline char ToLowerASCII(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
// A to Z become a to z; every other byte is unchanged.
std::string ToLowerASCII(StringPiece str);

// Byte by byte after ASCII lower-casing, the bytes compared as signed values
// (so bytes 0x80 and above order before ASCII); the shorter is less when one
// is a prefix of the other. Returns -1, 0 or 1.
int CompareCaseInsensitiveASCII(StringPiece a, StringPiece b);
bool EqualsCaseInsensitiveASCII(StringPiece a, StringPiece b);
// `lowercase_ascii` is compared as given, not lower-cased.
bool LowerCaseEqualsASCII(StringPiece str, StringPiece lowercase_ascii);

bool StartsWith(StringPiece str,
                StringPiece search_for,
                CompareCase case_sensitivity);
bool EndsWith(StringPiece str,
              StringPiece search_for,
              CompareCase case_sensitivity);

// The view without leading and/or trailing bytes of `trim_chars`.
StringPiece TrimString(StringPiece input,
                       StringPiece trim_chars,
                       TrimPositions positions);
StringPiece TrimWhitespaceASCII(StringPiece input, TrimPositions positions);
// Writes the trimmed copy to *output and returns the ends that lost bytes.
// Empty input: *output cleared, TRIM_NONE. Input of whitespace only: *output
// cleared, `positions` returned.
TrimPositions TrimWhitespaceASCII(StringPiece input,
                                  TrimPositions positions,
                                  std::string* output);

// No byte has its top bit set. The empty text is ASCII.
bool IsStringASCII(StringPiece str);
// Every character is well-formed UTF-8 and a valid character (no
// surrogates, no noncharacters).
bool IsStringUTF8(StringPiece str);

// Replaces every occurrence of `find_this` at or after `start_offset`,
// scanning left to right; matches never overlap and replaced text is not
// searched again. An empty `find_this` changes nothing.
void ReplaceSubstringsAfterOffset(std::string* str,
                                  size_t start_offset,
                                  StringPiece find_this,
                                  StringPiece replace_with);

// Makes room for `length_with_null` bytes (a terminating zero included),
// sizes *str to one less and returns its buffer, for C routines that fill a
// string in place.
char* WriteInto(std::string* str, size_t length_with_null);

}  // namespace mav_base

#endif  // BASE_STRINGS_STRING_UTIL_H_
