/*
 * Converts between bytes and Base64 text. Encoding takes three bytes at a time and pads the
 * remainder; decoding first turns the text into sextets, then checks grouping and padding, and
 * only then assembles bytes, so a refused text never reaches the caller's output.
 */
#include "shims/foundation/ns_data_base64.h"

namespace zy_shim {

namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of an alphabet byte, -1 for "=", -2 for anything else.
int SextetOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  if (c == '=')
    return -1;
  return -2;
}

}  // namespace

std::string NSDataBase64EncodedString(const uint8_t* data, size_t size) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = size - i;
  // One byte fills a sextet and a third of the next, the rest being zero bits: 0x4D becomes 19 and
  // 16, "TQ==".
  if (rest == 1) {
    const uint32_t v = data[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

bool NSDataInitWithBase64EncodedData(const char* text,
                                     size_t size,
                                     unsigned long options,
                                     std::string* out) {
  const bool ignore_unknown =
      (options & NSDataBase64DecodingIgnoreUnknownCharacters) != 0;
  // Sextets, with -1 for each "=".
  std::string symbols;
  symbols.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    const int s = SextetOf(static_cast<unsigned char>(text[i]));
    if (s == -2) {
      if (!ignore_unknown)
        return false;
      continue;
    }
    symbols += static_cast<char>(s);
  }
  if (symbols.size() % 4 != 0)
    return false;

  size_t padding = 0;
  // Both sides are cast to char, so the match holds whether char is signed or not. Empty input
  // passes with no padding and decodes to nothing.
  while (padding < symbols.size() &&
         symbols[symbols.size() - 1 - padding] == static_cast<char>(-1)) {
    ++padding;
  }
  if (padding > 2)
    return false;
  const size_t data_symbols = symbols.size() - padding;
  for (size_t i = 0; i < data_symbols; ++i) {
    if (symbols[i] == static_cast<char>(-1))
      return false;
  }

  std::string result;
  result.reserve(symbols.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < data_symbols; ++i) {
    // Bits already written out simply shift off the top of the unsigned accumulator. For "TQ==" it
    // reaches 1232 with 12 bits; shifting by 4 yields 0x4D, and the 4 bits left over are dropped
    // unchecked.
    acc = (acc << 6) | static_cast<uint32_t>(symbols[i]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      result += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  out->swap(result);
  return true;
}

}  // namespace zy_shim
