// SSE2 form of the CAVLC block masks (Qv264CavlcMasks_c), equal to it on
// every input.
//
// Design: the portable kernel tests the block one coefficient at a time;
// here the block's words are reversed (two word shuffles and a dword one)
// and packed to bytes with signed saturation, which keeps each word's
// sign and whether it is zero, 1 or -1, so three compares and movemasks of
// the one packed register give the three masks. The block is read as 4
// coefficients when `end_index` < 4 (chroma DC, whose store ends there)
// and as 16 otherwise: every other block this encoder codes sits in a
// 16-coefficient slot. The kernel is inline here so that the CAVLC
// macroblock writer built on it (cavlc_writer.cc) takes the masks in
// registers; before, a gathering kernel called through the table stored
// each block's levels and runs to arrays that the writer read back, and
// the writer looped over the trailing ones (the 720p intra bench at QP 27
// went from 88.0 to 87.2 ms for 30 pictures with this). Guarded by
// pixel_kernels_simd_test.cc, the accelerated stream test of
// frame_driver_test.cc and h264_encoder_bench's intra case.
#ifndef CODEC_H264_ENCODER_KERNELS_CAVLC_LEVELS_SSE2_H_
#define CODEC_H264_ENCODER_KERNELS_CAVLC_LEVELS_SSE2_H_

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/h264_encoder/cavlc_writer.h"

namespace Qv264Enc {

#if defined(__SSE2__)
namespace sse2 {

inline CavlcMasks CavlcBlockMasks(const int16_t* coefficients,
                                  int32_t end_index) {
  __m128i bytes;
  int32_t top;
  if (end_index < 4) {
    const __m128i v = _mm_shufflelo_epi16(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(coefficients)),
        _MM_SHUFFLE(0, 1, 2, 3));
    bytes = _mm_packs_epi16(v, _mm_setzero_si128());
    top = 3;
  } else {
    // Words 15..8, then 7..0.
    const __m128i lo =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients));
    const __m128i hi =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8));
    const auto reverse = [](__m128i v) {
      v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
      v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
      return _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    };
    bytes = _mm_packs_epi16(reverse(hi), reverse(lo));
    top = 15;
  }
  const uint32_t zeros = static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
  const uint32_t ones = static_cast<uint32_t>(_mm_movemask_epi8(
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(1)),
                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8(-1)))));
  const uint32_t negative = static_cast<uint32_t>(_mm_movemask_epi8(bytes));
  // Coefficients above end_index are at the low bits: dropped.
  const uint32_t kept = (0xffffu << (top - end_index)) & ((2u << top) - 1);
  return {~zeros & kept, ones & kept, negative & kept};
}

}  // namespace sse2
#endif

// The SSE2 kernel; null where this build has none (not x86).
PCavlcMasksFunc Sse2CavlcMasks();

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_CAVLC_LEVELS_SSE2_H_
