// Conversions between numbers and decimal or hexadecimal text. Parsing never
// throws: it returns false and always leaves a defined value. Reentrant; use
// on any thread.
#ifndef BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_
#define BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/containers/span.h"
#include "base/strings/string_piece.h"

namespace mav_base {

std::string NumberToString(int value);
std::string NumberToString(unsigned int value);
std::string NumberToString(int64_t value);
std::string NumberToString(uint64_t value);

// Decimal text to a number. False for leading whitespace (the value is still
// parsed), trailing bytes that are not digits (the value holds what was read
// before them), a missing digit, or overflow (the value is clamped to the
// type's range). The unsigned forms reject a minus sign with value 0.
bool StringToInt(StringPiece input, int* output);
bool StringToUint(StringPiece input, unsigned* output);
bool StringToInt64(StringPiece input, int64_t* output);
bool StringToUint64(StringPiece input, uint64_t* output);

// Hexadecimal text, with an optional 0x/0X prefix, to a signed 32-bit value;
// the same rules as StringToInt otherwise.
bool HexStringToInt(StringPiece input, int* output);

// Two upper-case digits per byte, high nibble first.
std::string HexEncode(const void* bytes, size_t size);
std::string HexEncode(span<const uint8_t> bytes);

// Appends one byte per pair of hex digits (either case) to *output, which is
// not cleared. False for an empty or odd-length text, and at the first pair
// that is not hex, keeping the bytes already appended.
bool HexStringToString(StringPiece input, std::string* output);

// Lenient decoding: each group of two characters (the last may have one) is
// read as a base-16 number and its low byte kept; a group that does not
// read as a number gives 0. The result has (length + 1) / 2 bytes.
std::string HexDecode(const std::string& hex);

}  // namespace mav_base

#endif  // BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_
