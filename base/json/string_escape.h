// Writing one string as a JSON string literal. Reentrant; use on any thread.
#ifndef BASE_JSON_STRING_ESCAPE_H_
#define BASE_JSON_STRING_ESCAPE_H_

#include <string>

#include "base/strings/string_piece.h"

namespace mav_base {

// Appends `str` to `dest` as JSON string content, between double quotes when
// `put_in_quotes`. Quote, backslash, control characters, '<', U+2028 and
// U+2029 are escaped; other characters are copied as UTF-8. An undecodable
// or invalid character is written as U+FFFD and makes the result false. Text
// longer than 2^31 - 1 bytes is a FATAL CHECK.
bool EscapeJSONString(StringPiece str, bool put_in_quotes, std::string* dest);

}  // namespace mav_base

#endif  // BASE_JSON_STRING_ESCAPE_H_
