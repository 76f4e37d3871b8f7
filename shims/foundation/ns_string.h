// Stand-in for the immutable platform string as the SDK's platform classes
// use it: a text that may be nil. Held as UTF-8 that is known to be valid;
// lengths and cuts count UTF-16 code units, as the platform's do.
// Values only; any thread.
#ifndef SHIMS_FOUNDATION_NS_STRING_H_
#define SHIMS_FOUNDATION_NS_STRING_H_

#include <stddef.h>

#include <optional>
#include <string>

namespace zy_shim {

// nil is std::nullopt.
using NSString = std::optional<std::string>;

// The UTF-16 length of valid UTF-8 text (-[NSString length]).
size_t NSStringLength(const std::string& utf8);

// The byte offset in valid UTF-8 text after which the last `units` UTF-16
// code units begin, moved forward to a character boundary so that no
// character is split (a character of two units that straddles the cut is
// dropped). 0 when the text is not longer.
size_t NSStringOffsetOfLastUnits(const std::string& utf8, size_t units);

// "%@" of a text: the text, or "(null)" for nil.
std::string NSStringDescription(const NSString& text);

}  // namespace zy_shim

#endif  // SHIMS_FOUNDATION_NS_STRING_H_
