// Character classes of the URL parser: one table of bit flags over the 128
// ASCII characters; characters from 0x80 up belong to no class. Constant
// data; any thread.
#ifndef URL_URL_CHAR_CLASSES_H_
#define URL_URL_CHAR_CLASSES_H_

#include <stdint.h>

#include <array>

namespace mavel_url {

enum CharClass : uint8_t {
  // ".", digits, "a"-"f", "A"-"F", "x", "X": what an IPv4 literal is made of.
  CHAR_IPV4 = 1,
  CHAR_HEX = 2,
  CHAR_DEC = 4,
  CHAR_OCT = 8,
};

namespace internal {

constexpr uint8_t ClassesOf(int c) {
  const bool dec = c >= '0' && c <= '9';
  const bool hex = dec || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  uint8_t classes = 0;
  if (dec)
    classes |= CHAR_DEC;
  if (c >= '0' && c <= '7')
    classes |= CHAR_OCT;
  if (hex)
    classes |= CHAR_HEX;
  if (hex || c == '.' || c == 'x' || c == 'X')
    classes |= CHAR_IPV4;
  return classes;
}

constexpr std::array<uint8_t, 0x80> MakeCharClassTable() {
  std::array<uint8_t, 0x80> table{};
  for (int c = 0; c < 0x80; ++c)
    table[c] = ClassesOf(c);
  return table;
}

}  // namespace internal

inline constexpr std::array<uint8_t, 0x80> kCharClassTable =
    internal::MakeCharClassTable();

inline bool IsCharOfClass(unsigned char c, CharClass char_class) {
  return c < 0x80 && (kCharClassTable[c] & char_class) != 0;
}

}  // namespace mavel_url

#endif  // URL_URL_CHAR_CLASSES_H_
