// The envelope cipher of the statistics reports' service wrapper: 16-round
// TEA on 8-byte blocks, chained, over the input behind random padding. It
// is the servers' format, not a strong cipher (TEA, half the usual rounds,
// a home-made chaining); nothing else should use it. Reentrant.
#ifndef VEXA_CRYPTO_TEA_CRYPTO_H_
#define VEXA_CRYPTO_TEA_CRYPTO_H_

#include <stddef.h>
#include <stdint.h>

namespace vexa {

inline constexpr size_t kTeaBlockLength = 8;
inline constexpr size_t kTeaKeyLength = 16;

// One block, big-endian words, 16 rounds.
void TeaEncrypt(const uint8_t* block, const uint8_t* key, uint8_t* out);

// Encrypts `in_length` bytes. `*out_length` is the room at `out` on entry
// and the bytes written on return: `in_length` + 10 rounded up to a
// multiple of 8. With less room than `in_length` + 17 bytes, or when no
// random bytes can be had, nothing is written and `*out_length` stays.
void oi_symmetry_encrypt2(const uint8_t* in,
                          uint32_t in_length,
                          const uint8_t* key,
                          uint8_t* out,
                          uint32_t* out_length);

}  // namespace vexa

#endif  // VEXA_CRYPTO_TEA_CRYPTO_H_
