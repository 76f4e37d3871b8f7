// Conversions between the base layer's UTF-8 texts and the platform string
// (shims/foundation/ns_string.h). Any thread.
#ifndef BASE_STRINGS_SYS_STRING_CONVERSIONS_H_
#define BASE_STRINGS_SYS_STRING_CONVERSIONS_H_

#include <string>

#include "base/strings/string_piece.h"
#include "shims/foundation/ns_string.h"

namespace mav_base {

// The text as a platform string; nil when it is not valid UTF-8, as the
// platform's conversion gives.
zy_shim::NSString SysUTF8ToNSString(StringPiece utf8);

}  // namespace mav_base

#endif  // BASE_STRINGS_SYS_STRING_CONVERSIONS_H_
