/*
 * Encrypts a buffer with TEA in a chaining mode that ties each block to the one before it on both
 * sides of the cipher. oi_symmetry_encrypt2 settles the padding, produces the padded plaintext
 * byte by byte without a second buffer, and passes each chained block through TeaEncrypt.
 */
#include "vexa/crypto/tea_crypto.h"

#include <string.h>

#include <openssl/rand.h>

#include "vexa/udt/big_endian.h"

namespace vexa {

namespace {

constexpr uint32_t kDelta = 0x9E3779B9;
constexpr int kRounds = 16;
// Head byte, at least 2 salt bytes, 7 trailing zero bytes.
constexpr size_t kFixedOverhead = 10;

}  // namespace

void TeaEncrypt(const uint8_t* block, const uint8_t* key, uint8_t* out) {
  uint32_t y = udt::LoadBE32(block);
  uint32_t z = udt::LoadBE32(block + 4);
  const uint32_t k0 = udt::LoadBE32(key);
  const uint32_t k1 = udt::LoadBE32(key + 4);
  const uint32_t k2 = udt::LoadBE32(key + 8);
  const uint32_t k3 = udt::LoadBE32(key + 12);
  uint32_t sum = 0;
  for (int i = 0; i < kRounds; ++i) {
    sum += kDelta;
    // `z` is mixed with the `y` just updated, so the two lines cannot be swapped.
    y += ((z << 4) + k0) ^ (z + sum) ^ ((z >> 5) + k1);
    z += ((y << 4) + k2) ^ (y + sum) ^ ((y >> 5) + k3);
  }
  udt::StoreBE32(out, y);
  udt::StoreBE32(out + 4, z);
}

void oi_symmetry_encrypt2(const uint8_t* in,
                          uint32_t in_length,
                          const uint8_t* key,
                          uint8_t* out,
                          uint32_t* out_length) {
  // 17 is the fixed 10 bytes plus at most 7 of padding. The 64-bit sum cannot wrap for an
  // `in_length` near the 32-bit limit.
  if (uint64_t{*out_length} < uint64_t{in_length} + 17)
    return;
  // For 5 input bytes, 15 % 8 is 7, so `pad` is 1 and the total 16; for 6 bytes `pad` is 0 and the
  // total again 16.
  size_t pad = (in_length + kFixedOverhead) % kTeaBlockLength;
  if (pad)
    pad = kTeaBlockLength - pad;
  // Head byte, pad bytes and two salt bytes are random.
  uint8_t random[1 + 7 + 2];
  if (RAND_bytes(random, static_cast<int>(3 + pad)) != 1)
    return;
  const size_t total = in_length + kFixedOverhead + pad;

  // The plaintext stream, one block at a time: head, padding, salt, input,
  // seven zero bytes.
  auto plain_at = [&](size_t i) -> uint8_t {
    // The low three bits carry `pad` (0 to 7), which tells a reader that the input starts at byte
    // 3 + `pad`.
    if (i == 0)
      return static_cast<uint8_t>((random[0] & 0xF8) | pad);
    if (i < 3 + pad)
      return random[i];
    i -= 3 + pad;
    return i < in_length ? in[i] : 0;
  };

  // Both chaining values start as zeros, so the first block goes through the cipher unchanged by
  // them.
  uint8_t prev_cipher[kTeaBlockLength] = {};
  uint8_t prev_mixed[kTeaBlockLength] = {};
  for (size_t at = 0; at < total; at += kTeaBlockLength) {
    uint8_t mixed[kTeaBlockLength];
    for (size_t j = 0; j < kTeaBlockLength; ++j)
      mixed[j] = plain_at(at + j) ^ prev_cipher[j];
    uint8_t cipher[kTeaBlockLength];
    TeaEncrypt(mixed, key, cipher);
    for (size_t j = 0; j < kTeaBlockLength; ++j)
      cipher[j] ^= prev_mixed[j];
    // Input is read 3 + `pad` bytes behind the output position, so `out` must not be the same
    // memory as `in`: this write would cover input not yet read.
    memcpy(out + at, cipher, kTeaBlockLength);
    memcpy(prev_cipher, cipher, kTeaBlockLength);
    memcpy(prev_mixed, mixed, kTeaBlockLength);
  }
  *out_length = static_cast<uint32_t>(total);
}

}  // namespace vexa
