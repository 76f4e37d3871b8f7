/*
 * Tests the sending side of a TEA cipher, TeaEncrypt for one block and oi_symmetry_encrypt2 for a
 * chained, padded message, against a receiving side written here. TeaDecrypt inverts a single
 * block, and OpenStream builds on it to undo the chaining. Tests can then look at the padding, the
 * data and the zero tail in plain form.
 */
#include "vexa/crypto/tea_crypto.h"

#include <stdint.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

namespace vexa {
namespace tea_crypto_test {
namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                          0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

uint32_t Load(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
         (uint32_t{p[2]} << 8) | p[3];
}

void Store(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The receiving side, from the block algorithm run backwards.
void TeaDecrypt(const uint8_t* block, const uint8_t* key, uint8_t* out) {
  uint32_t y = Load(block), z = Load(block + 4);
  const uint32_t k0 = Load(key), k1 = Load(key + 4), k2 = Load(key + 8),
                 k3 = Load(key + 12);
  // Sixteen steps of the constant, modulo 2^32: 0xE3779B90. Decryption starts from the sum the
  // last encryption round used and counts down.
  uint32_t sum = 0x9E3779B9u * 16;
  for (int i = 0; i < 16; ++i) {
    // The halves are undone in reverse order: z first, while y still has the value that z was
    // mixed with.
    z -= ((y << 4) + k2) ^ (y + sum) ^ ((y >> 5) + k3);
    y -= ((z << 4) + k0) ^ (z + sum) ^ ((z >> 5) + k1);
    sum -= 0x9E3779B9u;
  }
  Store(out, y);
  Store(out + 4, z);
}

// Undoes the chaining: X_i = D(C_i XOR X_(i-1)), P_i = X_i XOR C_(i-1).
Bytes OpenStream(const Bytes& cipher) {
  // The length must be a multiple of 8, because the loop reads whole blocks. Both previous blocks
  // start as zeros, so the first plain block is simply D(C_1).
  Bytes plain(cipher.size());
  uint8_t prev_c[8] = {}, prev_x[8] = {};
  for (size_t at = 0; at < cipher.size(); at += 8) {
    uint8_t t[8], x[8];
    for (int j = 0; j < 8; ++j)
      t[j] = cipher[at + j] ^ prev_x[j];
    TeaDecrypt(t, kKey, x);
    for (int j = 0; j < 8; ++j)
      plain[at + j] = x[j] ^ prev_c[j];
    memcpy(prev_c, &cipher[at], 8);
    memcpy(prev_x, x, 8);
  }
  return plain;
}

TEST(TeaCryptoTest, BlockRoundTrips) {
  const uint8_t blocks[][8] = {{0, 0, 0, 0, 0, 0, 0, 0},
                               {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                               {1, 2, 3, 4, 5, 6, 7, 8}};
  for (const auto& block : blocks) {
    uint8_t sealed[8], opened[8];
    TeaEncrypt(block, kKey, sealed);
    EXPECT_NE(0, memcmp(sealed, block, 8));
    TeaDecrypt(sealed, kKey, opened);
    EXPECT_EQ(0, memcmp(opened, block, 8));
  }
}

TEST(TeaCryptoTest, EnvelopeLengthsAndPadding) {
  struct Case {
    uint32_t n;
    uint32_t written;
  } const kCases[] = {{0, 16},  {1, 16},  {6, 16},  {7, 24}, {8, 24},
                      {14, 24}, {15, 32}, {22, 32}, {100, 112}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.n);
    Bytes in(c.n);
    for (uint32_t i = 0; i < c.n; ++i)
      in[i] = static_cast<uint8_t>(0xA0 + i);
    // The most that can be written is n + 17: ten fixed bytes and up to seven of padding. For n =
    // 7 that is 24, and the buffer is filled exactly.
    Bytes out(c.n + 17, 0xEE);
    uint32_t out_length = static_cast<uint32_t>(out.size());
    oi_symmetry_encrypt2(in.data(), c.n, kKey, out.data(), &out_length);
    ASSERT_EQ(out_length, c.written);
    out.resize(out_length);
    const Bytes plain = OpenStream(out);
    // Only the low three bits of the first byte hold the padding count. The envelope is that byte,
    // the padding, two more bytes, the data and seven zeros. For n = 8 that makes 18 + 6 = 24.
    const size_t pad = plain[0] & 0x07;
    EXPECT_EQ(pad, c.written - c.n - 10);
    EXPECT_EQ(Bytes(plain.begin() + 3 + pad, plain.end() - 7), in);
    EXPECT_EQ(Bytes(plain.end() - 7, plain.end()), Bytes(7, 0));
  }
}

TEST(TeaCryptoTest, TooLittleRoomWritesNothing) {
  const Bytes in(5, 1);
  Bytes out(64, 0xEE);
  // Five bytes would need only 16, but the function asks for the worst case, n + 17 = 22, so 21 is
  // refused.
  uint32_t out_length = 5 + 16;
  oi_symmetry_encrypt2(in.data(), 5, kKey, out.data(), &out_length);
  EXPECT_EQ(out_length, 21u);
  EXPECT_EQ(out, Bytes(64, 0xEE));
  // Near the top of the range the room check must not wrap.
  out_length = 8;
  // In 32 bits 0xFFFFFFF8 + 10 wraps to 2, which pads to 8 and would seem to fit. The refusal must
  // also come before any read, as `in` holds five bytes.
  oi_symmetry_encrypt2(in.data(), 0xFFFFFFF8u, kKey, out.data(), &out_length);
  EXPECT_EQ(out_length, 8u);
}

TEST(TeaCryptoTest, PaddingIsRandom) {
  const Bytes in(7, 0x42);
  Bytes a(24), b(24);
  uint32_t a_length = 24, b_length = 24;
  oi_symmetry_encrypt2(in.data(), 7, kKey, a.data(), &a_length);
  oi_symmetry_encrypt2(in.data(), 7, kKey, b.data(), &b_length);
  // Key and input are equal, so the difference comes from the random filling; seven data bytes
  // take the full seven bytes of padding.
  EXPECT_NE(a, b);
  EXPECT_EQ(OpenStream(a).size(), 24u);
}

}  // namespace
}  // namespace tea_crypto_test
}  // namespace vexa
