/*
 * Takes the SADs of the intra predictions of a luma block or of chroma planes without storing the
 * predictions, and finds the kernel set that belongs to a function table. The three-mode kernels
 * read the edge samples around `block`, then walk the source once with one accumulator per mode.
 * The four-mode kernels call them and add the plane mode's SAD from a second pass. Without SSE2
 * the last part reduces to a null set, which the lookup skips.
 */
#include "codec/h264_encoder/kernels/intra_sads_sse2.h"

#include <initializer_list>

#include "codec/h264_encoder/kernels/intra_sads_avx2.h"

#include "codec/h264_encoder/kernels/pixel_kernels.h"
#include "codec/h264_encoder/kernels/sse2_loads.h"

namespace Qv264Enc {

const IntraSadKernels& PortableIntraSadKernels() {
  static constexpr IntraSadKernels kPortable = {
      QvsI16x16ThreeSads_c, QvsChromaThreeSads_c, QvsI16x16FourSads_c,
      QvsChromaFourSads_c, QvsI4x4NineSads_c};
  return kPortable;
}

// Matches by function address: the set whose 16x16 kernel is the one stored in `table` is taken,
// and a table holding neither SIMD kernel gets the portable set.
const IntraSadKernels& IntraSadKernelsOf(const TagQvsFuncPointerList* table) {
  // Looked up once: the decisions ask for every macroblock.
  static const IntraSadKernels* const kSets[] = {Avx2IntraSadKernels(),
                                                 Sse2IntraSadKernels()};
  for (const IntraSadKernels* set : kSets) {
    // The null test must come first, as a build may have neither set. The static_cast takes the
    // plain pointer out of the KernelSlot, since reinterpret_cast does not use a class's
    // conversion operator.
    if (set && table->pfI16x16PredSad ==
                   reinterpret_cast<PStageHook>(
                       static_cast<PIntraThreeSadsFunc>(set->i16x16))) {
      return *set;
    }
  }
  return PortableIntraSadKernels();
}

#if defined(__SSE2__)

namespace {

using sse2::Load16;
using sse2::Load4;
using sse2::Load8;
using sse2::SadTotal;

// A byte in the four low lanes by a multiply; one double-word shuffle then
// broadcasts it (SSE2's own byte broadcast takes two more shuffles).
inline __m128i Bytes(int32_t v) {
  // `v` must lie in 0..255, or its upper bits would spill into the neighbouring bytes. The product
  // is unsigned because 200 * 0x01010101 = 0xC8C8C8C8 does not fit a signed int.
  return _mm_cvtsi32_si128(
      static_cast<int32_t>(static_cast<uint32_t>(v) * 0x01010101u));
}

inline __m128i Splat(int32_t v) {
  return _mm_shuffle_epi32(Bytes(v), 0);
}

// Byte `a` in the low eight lanes, `b` in the high eight.
inline __m128i SplatPair(int32_t a, int32_t b) {
  // The unpack gives the double words a, b, 0, 0 and the shuffle turns them into a, a, b, b.
  return _mm_shuffle_epi32(_mm_unpacklo_epi32(Bytes(a), Bytes(b)),
                           _MM_SHUFFLE(1, 1, 0, 0));
}

void I16x16ThreeSads(const uint8_t* block,
                     int32_t stride,
                     const uint8_t* source,
                     int32_t source_stride,
                     int32_t* sads) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = Load16(block - stride);
  int32_t left[16];
  int32_t left_sum = 0;
  for (int y = 0; y < 16; ++y) {
    left[y] = block[y * stride - 1];
    left_sum += left[y];
  }
  // The mean of 32 edge samples, rounded to nearest: top all 101 and left all 50 give (1616 + 800
  // + 16) >> 5 = 76.
  const __m128i dc =
      Splat((SadTotal(_mm_sad_epu8(top, zero)) + left_sum + 16) >> 5);
  // Each PSADBW leaves two sums in 64-bit lanes, one per eight bytes; they are added up apart and
  // joined only at the end.
  __m128i v = zero, h = zero, d = zero;
  for (int y = 0; y < 16; ++y) {
    const __m128i row = Load16(source + y * source_stride);
    v = _mm_add_epi64(v, _mm_sad_epu8(row, top));
    h = _mm_add_epi64(h, _mm_sad_epu8(row, Splat(left[y])));
    d = _mm_add_epi64(d, _mm_sad_epu8(row, dc));
  }
  sads[0] = SadTotal(v);
  sads[1] = SadTotal(h);
  sads[2] = SadTotal(d);
}

void ChromaThreeSads(const uint8_t* block,
                     int32_t stride,
                     const uint8_t* source,
                     int32_t source_stride,
                     int32_t* sads) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i top8 = Load8(block - stride);
  const __m128i top = _mm_unpacklo_epi64(top8, top8);
  const int32_t st0 =
      _mm_cvtsi128_si32(_mm_sad_epu8(Load4(block - stride), zero));
  const int32_t st1 =
      _mm_cvtsi128_si32(_mm_sad_epu8(Load4(block - stride + 4), zero));
  int32_t left[8];
  for (int y = 0; y < 8; ++y)
    left[y] = block[y * stride - 1];
  // The two quarters on the main diagonal average eight samples, four from each edge. The top
  // right one uses only the top samples and the bottom left one only the left samples, hence the
  // shifts by 3 and by 2.
  const int32_t sl0 = left[0] + left[1] + left[2] + left[3];
  const int32_t sl1 = left[4] + left[5] + left[6] + left[7];
  // The quarters' DCs in raster order, as the DC predictor forms them.
  const __m128i upper =
      _mm_unpacklo_epi32(Splat((st0 + sl0 + 4) >> 3), Splat((st1 + 2) >> 2));
  const __m128i lower =
      _mm_unpacklo_epi32(Splat((sl1 + 2) >> 2), Splat((st1 + sl1 + 4) >> 3));
  const __m128i dc_upper = _mm_unpacklo_epi64(upper, upper);
  const __m128i dc_lower = _mm_unpacklo_epi64(lower, lower);
  __m128i v = zero, h = zero, d = zero;
  for (int y = 0; y < 8; y += 2) {
    const __m128i rows =
        _mm_unpacklo_epi64(Load8(source + y * source_stride),
                           Load8(source + (y + 1) * source_stride));
    v = _mm_add_epi64(v, _mm_sad_epu8(rows, top));
    h = _mm_add_epi64(h, _mm_sad_epu8(rows, SplatPair(left[y], left[y + 1])));
    d = _mm_add_epi64(d, _mm_sad_epu8(rows, y < 4 ? dc_upper : dc_lower));
  }
  // The order here is DC, H, V, unlike the luma kernel's V, H, DC.
  sads[0] = SadTotal(d);
  sads[1] = SadTotal(h);
  sads[2] = SadTotal(v);
}

void I16x16FourSads(const uint8_t* block,
                    int32_t stride,
                    const uint8_t* source,
                    int32_t source_stride,
                    int32_t* sads) {
  I16x16ThreeSads(block, stride, source, source_stride, sads);
  sads[3] = intra_sse2::I16x16PlaneSad(block, stride, source, source_stride);
}

void ChromaFourSads(const uint8_t* const* block,
                    const int32_t* stride,
                    const uint8_t* const* source,
                    const int32_t* source_stride,
                    int32_t* sads) {
  // Both planes' results have the same mode order, so they are added index by index; the plane
  // mode goes last.
  int32_t cb[3], cr[3];
  ChromaThreeSads(block[0], stride[0], source[0], source_stride[0], cb);
  ChromaThreeSads(block[1], stride[1], source[1], source_stride[1], cr);
  for (int mode = 0; mode < 3; ++mode)
    sads[mode] = cb[mode] + cr[mode];
  sads[3] = intra_sse2::ChromaPlaneSad(block[0], stride[0], source[0],
                                       source_stride[0]) +
            intra_sse2::ChromaPlaneSad(block[1], stride[1], source[1],
                                       source_stride[1]);
}

// The entries are positional, and the luma and chroma three-mode slots share one type, so swapping
// them would still compile.
constexpr IntraSadKernels kSse2 = {I16x16ThreeSads, ChromaThreeSads,
                                   I16x16FourSads, ChromaFourSads,
                                   intra_sse2::I4x4NineSads};

}  // namespace

const IntraSadKernels* Sse2IntraSadKernels() {
  return &kSse2;
}

#else

const IntraSadKernels* Sse2IntraSadKernels() {
  return nullptr;
}

#endif

}  // namespace Qv264Enc
