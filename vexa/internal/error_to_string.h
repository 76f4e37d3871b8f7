// The text the engine gives a failure it reports under another code.
#ifndef VEXA_INTERNAL_ERROR_TO_STRING_H_
#define VEXA_INTERNAL_ERROR_TO_STRING_H_

#include <string>

namespace vexa {

// "[" code "]" message: -5 and "abc" give "[-5]abc".
std::string ErrorToString(int code, const std::string& message);

}  // namespace vexa

#endif  // VEXA_INTERNAL_ERROR_TO_STRING_H_
