// Reading and writing one UTF-8 character, and the test for characters
// that may appear in interchanged text. Reentrant; use on any thread.
#ifndef BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_
#define BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace mav_base {

// False for surrogates, the noncharacters U+FDD0-U+FDEF and U+xxFFFE /
// U+xxFFFF, and anything beyond U+10FFFF.
inline bool IsValidCharacter(uint32_t code_point) {
  return code_point < 0xD800u ||
         (code_point >= 0xE000u && code_point < 0xFDD0u) ||
         (code_point > 0xFDEFu && code_point <= 0x10FFFFu &&
          (code_point & 0xFFFEu) != 0xFFFEu);
}

// Decodes the well-formed UTF-8 character that starts at src[*char_index].
// A negative src_len means the source is not bounded. On return *char_index
// is the last byte consumed (add one to move on) and *code_point_out the
// value read (negative, as unsigned, for an ill-formed sequence). True when
// the value is a code point outside the surrogate range; noncharacters are
// accepted. An index at or past a bounded end reads nothing and is false.
bool ReadUnicodeCharacter(const char* src,
                          int32_t src_len,
                          int32_t* char_index,
                          uint32_t* code_point_out);

// Appends the UTF-8 form of `code_point`, which is not validated. Returns the
// number of bytes written (1 to 4).
size_t WriteUnicodeCharacter(uint32_t code_point, std::string* output);

}  // namespace mav_base

#endif  // BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_
