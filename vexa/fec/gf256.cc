/*
 * Builds the GF(2^8) lookup tables and answers multiplication and division from them; the products
 * need the finished logarithms and the nibble table needs the products, so the builder's loops
 * must keep their order.
 */
#include "vexa/fec/gf256.h"

namespace vexa {

namespace {

Gf256Tables BuildTables() {
  Gf256Tables t = {};
  unsigned x = 1;
  for (int i = 0; i < 255; ++i) {
    t.exp[i] = static_cast<uint8_t>(x);
    t.exp[i + 255] = static_cast<uint8_t>(x);
    t.log[x] = static_cast<uint8_t>(i);
    x <<= 1;
    // Doubling 0x80 gives 0x100; the XOR turns it into 0x1d, which fits a byte again.
    if (x & 0x100)
      x ^= 0x11d;
  }
  for (int a = 1; a < 256; ++a) {
    for (int b = 1; b < 256; ++b)
      t.mul[a][b] = t.exp[t.log[a] + t.log[b]];
  }
  for (int c = 0; c < 256; ++c) {
    for (int n = 0; n < 16; ++n)
      t.high[c][n] = t.mul[c][n << 4];
  }
  return t;
}

}  // namespace

const Gf256Tables& GetGf256Tables() {
  static const Gf256Tables tables = BuildTables();
  return tables;
}

uint8_t Gf256Mul(uint8_t a, uint8_t b) {
  return GetGf256Tables().mul[a][b];
}

uint8_t Gf256Div(uint8_t a, uint8_t b) {
  if (a == 0 || b == 0)
    return 0;
  const Gf256Tables& t = GetGf256Tables();
  // Adding 255 keeps the index from going negative: logarithms 1 and 3 give 253.
  return t.exp[(t.log[a] + 255 - t.log[b]) % 255];
}

}  // namespace vexa
