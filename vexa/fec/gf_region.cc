/*
 * Adds a constant multiple of one byte block into another in GF(2^8), through one of three
 * interchangeable loops. The constructor checks the requested kernel against the CPU and stores
 * the matching function pointer, which MulAdd then calls directly. The vector loops take whole 16-
 * or 32-byte steps and pass the remainder to the table loop, so the length need not be a multiple
 * of the step and may be zero.
 */
#include "vexa/fec/gf_region.h"

#include "base/logging.h"
#include "vexa/fec/gf256.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VEXA_FEC_X86 1
#endif

namespace vexa {

namespace {

void MulAddTable(uint8_t c, const uint8_t* src, uint8_t* dst, size_t length) {
  const uint8_t* row = GetGf256Tables().mul[c];
  for (size_t n = 0; n < length; ++n)
    dst[n] ^= row[src[n]];
}

#if defined(VEXA_FEC_X86)

// The target attribute lets this one function use SSSE3 instructions without building the whole
// file for them, so it may run only after Supported has confirmed them.
__attribute__((target("ssse3"))) void MulAddSsse3(uint8_t c,
                                                   const uint8_t* src,
                                                   uint8_t* dst,
                                                   size_t length) {
  const Gf256Tables& t = GetGf256Tables();
  const __m128i low = _mm_loadu_si128(
      reinterpret_cast<const __m128i*>(t.mul[c]));
  const __m128i high = _mm_loadu_si128(
      reinterpret_cast<const __m128i*>(t.high[c]));
  const __m128i mask = _mm_set1_epi8(0x0f);
  size_t n = 0;
  for (; n + 16 <= length; n += 16) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + n));
    __m128i lo = _mm_shuffle_epi8(low, _mm_and_si128(s, mask));
    // There is no per-byte shift, so 64-bit lanes are shifted and the mask drops the bits that
    // crossed in from the neighbouring byte: 0xa7 yields index 0x0a.
    __m128i hi =
        _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi64(s, 4), mask));
    d = _mm_xor_si128(d, _mm_xor_si128(lo, hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n), d);
  }
  // With 37 bytes the loop stops at n = 32 and the table does the last 5.
  MulAddTable(c, src + n, dst + n, length - n);
}

__attribute__((target("avx2"))) void MulAddAvx2(uint8_t c,
                                                 const uint8_t* src,
                                                 uint8_t* dst,
                                                 size_t length) {
  const Gf256Tables& t = GetGf256Tables();
  // The AVX2 shuffle looks up within each 128-bit half separately, so both halves need their own
  // copy of the table.
  const __m256i low = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.mul[c])));
  const __m256i high = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.high[c])));
  const __m256i mask = _mm256_set1_epi8(0x0f);
  size_t n = 0;
  for (; n + 32 <= length; n += 32) {
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + n));
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + n));
    __m256i lo = _mm256_shuffle_epi8(low, _mm256_and_si256(s, mask));
    __m256i hi = _mm256_shuffle_epi8(
        high, _mm256_and_si256(_mm256_srli_epi64(s, 4), mask));
    d = _mm256_xor_si256(d, _mm256_xor_si256(lo, hi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + n), d);
  }
  MulAddTable(c, src + n, dst + n, length - n);
}

#endif  // VEXA_FEC_X86

}  // namespace

// static
bool GfRegion::Supported(Kernel kernel) {
  switch (kernel) {
    case Kernel::kTable:
      return true;
#if defined(VEXA_FEC_X86)
    case Kernel::kSsse3:
      return __builtin_cpu_supports("ssse3");
    case Kernel::kAvx2:
      return __builtin_cpu_supports("avx2");
#else
    case Kernel::kSsse3:
    case Kernel::kAvx2:
      return false;
#endif
  }
  return false;
}

// static
GfRegion::Kernel GfRegion::Best() {
  // The CPU is asked once, on the first call, and the widest kernel is tried first.
  static const Kernel best = [] {
    if (Supported(Kernel::kAvx2))
      return Kernel::kAvx2;
    if (Supported(Kernel::kSsse3))
      return Kernel::kSsse3;
    return Kernel::kTable;
  }();
  return best;
}

GfRegion::GfRegion(Kernel kernel) : kernel_(kernel), run_(&MulAddTable) {
  // Stops here rather than let a later MulAdd run instructions the CPU lacks.
  CHECK(Supported(kernel));
#if defined(VEXA_FEC_X86)
  if (kernel == Kernel::kSsse3)
    run_ = &MulAddSsse3;
  else if (kernel == Kernel::kAvx2)
    run_ = &MulAddAvx2;
#endif
}

}  // namespace vexa
