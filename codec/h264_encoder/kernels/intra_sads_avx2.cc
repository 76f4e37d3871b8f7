#include "codec/h264_encoder/kernels/intra_sads_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Qv264Enc {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Byte `v` in every lane of a 128-bit half.
[[gnu::target("avx2")]] inline __m128i Splat128(int32_t v) {
  return _mm_set1_epi8(static_cast<char>(v));
}

// `lo` in the low half, `hi` in the high half.
[[gnu::target("avx2")]] inline __m256i Halves(__m128i lo, __m128i hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

[[gnu::target("avx2")]] inline __m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

[[gnu::target("avx2")]] inline __m128i Load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Two rows of eight in one 128-bit half.
[[gnu::target("avx2")]] inline __m128i LoadPair8(const uint8_t* p,
                                                 int32_t stride) {
  return _mm_unpacklo_epi64(Load8(p), Load8(p + stride));
}

[[gnu::target("avx2")]] inline int32_t Total(__m256i sad) {
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sad),
                                     _mm256_extracti128_si256(sad, 1));
  return _mm_cvtsi128_si32(half) + _mm_cvtsi128_si32(_mm_srli_si128(half, 8));
}

[[gnu::target("avx2")]] void I16x16ThreeSads(const uint8_t* block,
                                             int32_t stride,
                                             const uint8_t* source,
                                             int32_t source_stride,
                                             int32_t* sads) {
  const __m128i top128 = Load16(block - stride);
  int32_t left[16];
  int32_t left_sum = 0;
  for (int y = 0; y < 16; ++y) {
    left[y] = block[y * stride - 1];
    left_sum += left[y];
  }
  const __m128i top_sad = _mm_sad_epu8(top128, _mm_setzero_si128());
  const int32_t top_sum = _mm_cvtsi128_si32(top_sad) +
                          _mm_cvtsi128_si32(_mm_srli_si128(top_sad, 8));
  const __m256i top = _mm256_broadcastsi128_si256(top128);
  const __m256i dc =
      _mm256_set1_epi8(static_cast<char>((top_sum + left_sum + 16) >> 5));
  __m256i v = _mm256_setzero_si256(), h = v, d = v;
  for (int y = 0; y < 16; y += 2) {
    const uint8_t* row = source + y * source_stride;
    const __m256i rows = Halves(Load16(row), Load16(row + source_stride));
    v = _mm256_add_epi64(v, _mm256_sad_epu8(rows, top));
    h = _mm256_add_epi64(
        h, _mm256_sad_epu8(rows,
                           Halves(Splat128(left[y]), Splat128(left[y + 1]))));
    d = _mm256_add_epi64(d, _mm256_sad_epu8(rows, dc));
  }
  sads[0] = Total(v);
  sads[1] = Total(h);
  sads[2] = Total(d);
}

// Byte `a` in the low eight lanes of a half, `b` in its high eight.
[[gnu::target("avx2")]] inline __m128i SplatPair(int32_t a, int32_t b) {
  return _mm_unpacklo_epi64(Splat128(a), Splat128(b));
}

// Rows of eight whose left four samples are `l` and right four `r`.
[[gnu::target("avx2")]] inline __m256i DcRows(int32_t l, int32_t r) {
  const __m128i lr = _mm_unpacklo_epi32(Splat128(l), Splat128(r));
  return _mm256_broadcastsi128_si256(_mm_unpacklo_epi64(lr, lr));
}

[[gnu::target("avx2")]] void ChromaThreeSads(const uint8_t* block,
                                             int32_t stride,
                                             const uint8_t* source,
                                             int32_t source_stride,
                                             int32_t* sads) {
  const uint8_t* above = block - stride;
  int32_t left[8];
  for (int y = 0; y < 8; ++y)
    left[y] = block[y * stride - 1];
  const int32_t st0 = above[0] + above[1] + above[2] + above[3];
  const int32_t st1 = above[4] + above[5] + above[6] + above[7];
  const int32_t sl0 = left[0] + left[1] + left[2] + left[3];
  const int32_t sl1 = left[4] + left[5] + left[6] + left[7];
  // The quarters' DCs in raster order, as the DC predictor forms them.
  const __m256i dc_upper = DcRows((st0 + sl0 + 4) >> 3, (st1 + 2) >> 2);
  const __m256i dc_lower = DcRows((sl1 + 2) >> 2, (st1 + sl1 + 4) >> 3);
  const __m256i top = _mm256_broadcastq_epi64(Load8(above));
  __m256i v = _mm256_setzero_si256(), h = v, d = v;
  for (int y = 0; y < 8; y += 4) {
    const uint8_t* row = source + y * source_stride;
    const __m256i rows =
        Halves(LoadPair8(row, source_stride),
               LoadPair8(row + 2 * source_stride, source_stride));
    v = _mm256_add_epi64(v, _mm256_sad_epu8(rows, top));
    h = _mm256_add_epi64(
        h, _mm256_sad_epu8(rows, Halves(SplatPair(left[y], left[y + 1]),
                                        SplatPair(left[y + 2], left[y + 3]))));
    d = _mm256_add_epi64(d, _mm256_sad_epu8(rows, y < 4 ? dc_upper : dc_lower));
  }
  sads[0] = Total(d);
  sads[1] = Total(h);
  sads[2] = Total(v);
}

}  // namespace

const IntraSadKernels* Avx2IntraSadKernels() {
  static const IntraSadKernels* const kernels = []() -> IntraSadKernels* {
    const IntraSadKernels* sse2 = Sse2IntraSadKernels();
    if (!sse2)
      return nullptr;
    static IntraSadKernels avx2 = {I16x16ThreeSads,    ChromaThreeSads,
                                   sse2->i4x4,         sse2->i16x16_plane,
                                   sse2->chroma_plane, sse2->i4x4_nine};
    return &avx2;
  }();
  return kernels;
}

#else

const IntraSadKernels* Avx2IntraSadKernels() {
  return nullptr;
}

#endif

}  // namespace Qv264Enc
