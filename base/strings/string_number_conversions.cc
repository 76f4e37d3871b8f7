/*
 * Converts integers to decimal text and back, and bytes to hex and back. The NumberToString
 * overloads share IntToStringT, and the integer parsers share StringToNumber, instantiated per
 * type and base. A parser that returns false still stores a number: the digits read before a bad
 * character, or the nearest limit on overflow. Of the two hex decoders, HexStringToString rejects
 * malformed input while HexDecode has no failure result.
 */
#include "base/strings/string_number_conversions.h"

#include <ctype.h>

#include <limits>
#include <sstream>
#include <type_traits>

namespace mav_base {

namespace {

// Fills the buffer from its end backwards, because the division yields the lowest digit first: -42
// is written as 2, then 4, then the sign.
template <typename T>
std::string IntToStringT(T value) {
  using Unsigned = std::make_unsigned_t<T>;
  // Enough for every digit of a 64-bit value and a sign.
  char buf[3 * sizeof(T) + 1];
  char* const end = buf + sizeof(buf);
  char* p = end;

  bool negative = false;
  Unsigned magnitude = static_cast<Unsigned>(value);
  if constexpr (std::is_signed_v<T>) {
    if (value < 0) {
      // Negate in unsigned arithmetic so that the most negative value works.
      negative = true;
      magnitude = static_cast<Unsigned>(0) - magnitude;
    }
  }
  // A do loop, so that 0 still prints one digit.
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative)
    *--p = '-';
  return std::string(p, end);
}

// The digit value of c in base 10 or 16, or -1.
template <int kBase>
int DigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (kBase == 16) {
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
  }
  return -1;
}

// Writes *output as it goes, so that every return leaves a defined value.
template <typename T, int kBase>
bool StringToNumber(StringPiece input, T* output) {
  const char* p = input.data();
  const char* const end = p + input.size();
  bool valid = true;
  *output = 0;

  // Leading white space is skipped but spoils the result: " 42" stores 42 and returns false.
  while (p != end && isspace(static_cast<unsigned char>(*p))) {
    valid = false;
    ++p;
  }

  [[maybe_unused]] bool negative = false;
  if (p != end && *p == '-') {
    // An unsigned type refuses any minus sign, even in "-0", and leaves 0.
    if (!std::is_signed_v<T>)
      return false;
    negative = true;
    ++p;
  } else if (p != end && *p == '+') {
    ++p;
  }

  if (kBase == 16 && end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    p += 2;

  if (p == end)
    return false;

  constexpr T kMax = std::numeric_limits<T>::max();
  [[maybe_unused]] constexpr T kMin = std::numeric_limits<T>::min();
  T value = 0;
  for (; p != end; ++p) {
    const int digit = DigitValue<kBase>(*p);
    if (digit < 0) {
      // Stops here; a missing first digit leaves 0.
      *output = value;
      return false;
    }
    // The overflow test comes before each step, never after a wrap.
    if constexpr (std::is_signed_v<T>) {
      // Negative numbers are built downwards, as the magnitude of the minimum does not fit in T.
      // For a 32-bit int, kMin / 10 is -214748364 and kMin % 10 is -8, so after -214748364 a digit
      // 8 still fits, while a 9 stores kMin and fails.
      if (negative) {
        if (value < kMin / kBase || (value == kMin / kBase &&
                                     digit > -static_cast<int>(kMin % kBase))) {
          *output = kMin;
          return false;
        }
        value = static_cast<T>(value * kBase - digit);
        *output = value;
        continue;
      }
    }
    // For the same int the digit after 214748364 may be at most 7: "2147483648" stores 2147483647
    // and fails.
    if (value > kMax / kBase ||
        (value == kMax / kBase && digit > static_cast<int>(kMax % kBase))) {
      *output = kMax;
      return false;
    }
    value = static_cast<T>(value * kBase + digit);
    *output = value;
  }
  return valid;
}

}  // namespace

std::string NumberToString(int value) {
  return IntToStringT(value);
}

std::string NumberToString(unsigned int value) {
  return IntToStringT(value);
}

std::string NumberToString(int64_t value) {
  return IntToStringT(value);
}

std::string NumberToString(uint64_t value) {
  return IntToStringT(value);
}

bool StringToInt(StringPiece input, int* output) {
  return StringToNumber<int, 10>(input, output);
}

bool StringToUint(StringPiece input, unsigned* output) {
  return StringToNumber<unsigned, 10>(input, output);
}

bool StringToInt64(StringPiece input, int64_t* output) {
  return StringToNumber<int64_t, 10>(input, output);
}

bool StringToUint64(StringPiece input, uint64_t* output) {
  return StringToNumber<uint64_t, 10>(input, output);
}

// The digits are a signed value, not a bit pattern: with a 32-bit int "7FFFFFFF" fits, but
// "80000000" stores 2147483647 and returns false.
bool HexStringToInt(StringPiece input, int* output) {
  return StringToNumber<int, 16>(input, output);
}

std::string HexEncode(const void* bytes, size_t size) {
  static const char kHexChars[] = "0123456789ABCDEF";
  const unsigned char* const in = static_cast<const unsigned char*>(bytes);
  std::string ret(size * 2, '\0');
  for (size_t i = 0; i < size; ++i) {
    ret[i * 2] = kHexChars[(in[i] >> 4) & 0xf];
    ret[i * 2 + 1] = kHexChars[in[i] & 0xf];
  }
  return ret;
}

std::string HexEncode(span<const uint8_t> bytes) {
  return HexEncode(bytes.data(), bytes.size());
}

// Appends to *output without clearing it. A bad digit ends the call with the pairs before it
// already appended.
bool HexStringToString(StringPiece input, std::string* output) {
  const size_t count = input.size();
  if (count == 0 || (count % 2) != 0)
    return false;
  for (size_t i = 0; i < count / 2; ++i) {
    const int msb = DigitValue<16>(input[i * 2]);
    const int lsb = DigitValue<16>(input[i * 2 + 1]);
    if (msb < 0 || lsb < 0)
      return false;
    output->push_back(static_cast<char>((msb << 4) | lsb));
  }
  return true;
}

// Takes two characters at a time; an odd last one forms a byte by itself, so "ABC" gives 0xAB and
// 0x0C.
std::string HexDecode(const std::string& hex) {
  std::string result;
  result.reserve((hex.size() + 1) / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    std::istringstream group(hex.substr(i, 2));
    int value = 0;
    group >> std::hex >> value;
    // A failed extraction leaves 0.
    result.push_back(static_cast<char>(value & 0xff));
  }
  return result;
}

}  // namespace mav_base
