// Stand-in for NSData's Base64 conversions on Linux: encoding without line
// breaks, and decoding with or without the option that ignores unknown
// characters. Pure functions; call them on any thread.
#ifndef SHIMS_FOUNDATION_NS_DATA_BASE64_H_
#define SHIMS_FOUNDATION_NS_DATA_BASE64_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace zy_shim {

// The platform's option bits for decoding.
enum NSDataBase64DecodingOptions : unsigned long {
  NSDataBase64DecodingIgnoreUnknownCharacters = 1UL << 0,
};

// -[NSData base64EncodedStringWithOptions:0]: standard alphabet, "="
// padding, one line. Empty input gives the empty text.
std::string NSDataBase64EncodedString(const uint8_t* data, size_t size);

// -[NSData initWithBase64EncodedData:options:]: false where the platform
// gives nil (*out is then left as it was). With IgnoreUnknownCharacters,
// bytes that are neither in the alphabet nor "=" are skipped first (without
// it they refuse the text); what remains must be whole groups of four, with
// at most two "=" and only at the very end.
bool NSDataInitWithBase64EncodedData(const char* text,
                                     size_t size,
                                     unsigned long options,
                                     std::string* out);

}  // namespace zy_shim

#endif  // SHIMS_FOUNDATION_NS_DATA_BASE64_H_
