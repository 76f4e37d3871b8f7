// Arithmetic in GF(2^8) with the polynomial x^8 + x^4 + x^3 + x^2 + 1
// (0x11d) and generator 2, the field of the room transport's erasure code.
// The tables are built once, on first use, and shared read-only by every
// thread.
#ifndef VEXA_FEC_GF256_H_
#define VEXA_FEC_GF256_H_

#include <stdint.h>

namespace vexa {

struct Gf256Tables {
  // exp[i] = 2^i, repeated once so that a sum of two logarithms needs no
  // reduction.
  uint8_t exp[510];
  // log[a] for a != 0; log[0] is unused.
  uint8_t log[256];
  // mul[a][b] = a * b; row 0 and column 0 are zero.
  uint8_t mul[256][256];
  // high[c][x] = c * (x << 4): with the first 16 bytes of mul[c] the two
  // nibble tables of a multiplication by c.
  uint8_t high[256][16];
};

const Gf256Tables& GetGf256Tables();

// a * b.
uint8_t Gf256Mul(uint8_t a, uint8_t b);
// a / b; 0 when a or b is 0 (division by zero gives 0 by definition here).
uint8_t Gf256Div(uint8_t a, uint8_t b);

}  // namespace vexa

#endif  // VEXA_FEC_GF256_H_
