// Strict decoding of standard Base64 (RFC 4648: A-Z a-z 0-9 + /, "="
// padding). Reentrant; use on any thread.
#ifndef BASE_BASE64_H_
#define BASE_BASE64_H_

#include <string>

#include "base/strings/string_piece.h"

namespace mav_base {

// Decodes `input` into *output. The empty text gives empty output. Anything
// else must be whole groups of four alphabet characters, the last of which
// may end in one or two "="; whitespace, line breaks and "=" elsewhere are
// refused. On false, *output is left as it was.
bool Base64Decode(StringPiece input, std::string* output);

}  // namespace mav_base

#endif  // BASE_BASE64_H_
