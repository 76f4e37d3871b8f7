/*
 * Provides two tables of block cost kernels with the same slot order: one of the portable
 * functions and, where SSE2 is compiled in, one of vector forms. The SAD kernels pack rows into a
 * register and add up PSADBW results. The SATD and SA8D kernels widen differences to 16 bits,
 * apply a Hadamard across the rows, transpose, apply it again and sum the magnitudes. The kernels
 * hold no state, and both tables are constants, so the returned pointers and references remain
 * valid.
 */
#include "codec/h264_encoder/kernels/sample_cost_sse2.h"

#include "codec/h264_encoder/kernels/pixel_kernels.h"

#include "codec/h264_encoder/kernels/sse2_loads.h"

namespace Qv264Enc {

const SampleCostKernels& PortableSampleCostKernels() {
  // The initialisers are positional: sad, satd, sad_four, then sa8d8x8, with sizes running 16x16,
  // 16x8, 8x16, 8x8, 4x4, 8x4, 4x8. Swapping two entries would still compile, as their signatures
  // match, but would measure the wrong area.
  static constexpr SampleCostKernels kPortable = {
      {Qv264SampleSad16x16_c, Qv264SampleSad16x8_c, Qv264SampleSad8x16_c,
       Qv264SampleSad8x8_c, Qv264SampleSad4x4_c, Qv264SampleSad8x4_c,
       Qv264SampleSad4x8_c},
      {Qv264SampleSatd16x16_c, Qv264SampleSatd16x8_c, Qv264SampleSatd8x16_c,
       Qv264SampleSatd8x8_c, Qv264SampleSatd4x4_c, Qv264SampleSatd8x4_c,
       Qv264SampleSatd4x8_c},
      {Qv264SampleSadFour16x16_c, Qv264SampleSadFour16x8_c,
       Qv264SampleSadFour8x16_c, Qv264SampleSadFour8x8_c,
       Qv264SampleSadFour4x4_c, Qv264SampleSadFour8x4_c,
       Qv264SampleSadFour4x8_c},
      Qv264SampleSa8d8x8_c,
  };
  return kPortable;
}

#if defined(__SSE2__)

namespace {

using sse2::Load16;
using sse2::Load4;
using sse2::Load8;
using sse2::SadTotal;

template <int kHeight>
int32_t Sad16(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i sum = _mm_setzero_si128();
  // PSADBW leaves one sum per eight bytes in each 64-bit half; SadTotal joins the two after the
  // loop.
  for (int y = 0; y < kHeight; ++y, a += sa, b += sb)
    sum = _mm_add_epi64(sum, _mm_sad_epu8(Load16(a), Load16(b)));
  return SadTotal(sum);
}

// Two 8-wide rows a register.
template <int kHeight>
int32_t Sad8(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < kHeight; y += 2, a += 2 * sa, b += 2 * sb) {
    // Load8 clears the upper half of its register, and the unpack fills it with the next row, so
    // kHeight must be even.
    const __m128i ra = _mm_unpacklo_epi64(Load8(a), Load8(a + sa));
    const __m128i rb = _mm_unpacklo_epi64(Load8(b), Load8(b + sb));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(ra, rb));
  }
  return SadTotal(sum);
}

// Four 4-wide rows a register.
template <int kHeight>
int32_t Sad4(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < kHeight; y += 4, a += 4 * sa, b += 4 * sb) {
    // Rows 0 to 3 end up in consecutive 4-byte groups. The 4-byte loads read nothing beyond the
    // block's width, and kHeight must be a multiple of 4.
    const __m128i ra = _mm_unpacklo_epi64(
        _mm_unpacklo_epi32(Load4(a), Load4(a + sa)),
        _mm_unpacklo_epi32(Load4(a + 2 * sa), Load4(a + 3 * sa)));
    const __m128i rb = _mm_unpacklo_epi64(
        _mm_unpacklo_epi32(Load4(b), Load4(b + sb)),
        _mm_unpacklo_epi32(Load4(b + 2 * sb), Load4(b + 3 * sb)));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(ra, rb));
  }
  return SadTotal(sum);
}

// The 4-point Hadamard across four registers, lane by lane (its outputs in
// an order of its own: only their absolute values are summed).
inline void Hadamard4(__m128i* r0, __m128i* r1, __m128i* r2, __m128i* r3) {
  const __m128i s01 = _mm_add_epi16(*r0, *r1);
  const __m128i d01 = _mm_sub_epi16(*r0, *r1);
  const __m128i s23 = _mm_add_epi16(*r2, *r3);
  const __m128i d23 = _mm_sub_epi16(*r2, *r3);
  *r0 = _mm_add_epi16(s01, s23);
  *r1 = _mm_sub_epi16(s01, s23);
  *r2 = _mm_sub_epi16(d01, d23);
  *r3 = _mm_add_epi16(d01, d23);
}

// SSE2 has no 16-bit absolute value instruction. The sign is 0 or -1, and xor followed by
// subtraction negates the negative lanes: -5 becomes 4, then 4 - (-1) = 5.
inline __m128i Abs16(__m128i v) {
  const __m128i sign = _mm_srai_epi16(v, 15);
  return _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
}

// Rows of up to eight differences as 16-bit lanes.
inline __m128i Diff8(const uint8_t* a, const uint8_t* b) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_sub_epi16(_mm_unpacklo_epi8(Load8(a), zero),
                       _mm_unpacklo_epi8(Load8(b), zero));
}

// Load4 zeroes the bytes above the four pixels, so lanes 4-7 of the difference are zero and
// SatdPair's right-hand block adds (0 + 1) >> 1 = 0.
inline __m128i Diff4(const uint8_t* a, const uint8_t* b) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_sub_epi16(_mm_unpacklo_epi8(Load4(a), zero),
                       _mm_unpacklo_epi8(Load4(b), zero));
}

// The SATDs of the 4x4 blocks at columns 0-3 and 4-7 of four rows of
// differences, each rounded as the portable kernel rounds it, added.
inline int32_t SatdPair(__m128i v0, __m128i v1, __m128i v2, __m128i v3) {
  // This pass runs down the columns of both blocks. The transpose then turns the other direction
  // into lanes, so the same butterfly can serve the second pass.
  Hadamard4(&v0, &v1, &v2, &v3);
  // Transpose each half: afterwards register k holds column k of the
  // left block in lanes 0-3 and of the right block in lanes 4-7.
  const __m128i t0 = _mm_unpacklo_epi16(v0, v1);
  const __m128i t1 = _mm_unpacklo_epi16(v2, v3);
  const __m128i t2 = _mm_unpackhi_epi16(v0, v1);
  const __m128i t3 = _mm_unpackhi_epi16(v2, v3);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t1);
  const __m128i u1 = _mm_unpackhi_epi32(t0, t1);
  const __m128i u2 = _mm_unpacklo_epi32(t2, t3);
  const __m128i u3 = _mm_unpackhi_epi32(t2, t3);
  __m128i w0 = _mm_unpacklo_epi64(u0, u2);
  __m128i w1 = _mm_unpackhi_epi64(u0, u2);
  __m128i w2 = _mm_unpacklo_epi64(u1, u3);
  __m128i w3 = _mm_unpackhi_epi64(u1, u3);
  Hadamard4(&w0, &w1, &w2, &w3);
  // |coefficient| <= 16 * 255, four of them fit 16 bits.
  const __m128i sum16 = _mm_add_epi16(_mm_add_epi16(Abs16(w0), Abs16(w1)),
                                      _mm_add_epi16(Abs16(w2), Abs16(w3)));
  const __m128i sum32 = _mm_madd_epi16(sum16, _mm_set1_epi16(1));
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum32);
  // Lanes 0 and 1 belong to the left block, 2 and 3 to the right; they are rounded apart to match
  // the portable per-block result.
  return ((lanes[0] + lanes[1] + 1) >> 1) + ((lanes[2] + lanes[3] + 1) >> 1);
}

// kWidth must be 4 or a multiple of 8, and kHeight a multiple of 4.
template <int kWidth, int kHeight>
int32_t Satd(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int32_t sum = 0;
  for (int y = 0; y < kHeight; y += 4) {
    const uint8_t* ra = a + y * sa;
    const uint8_t* rb = b + y * sb;
    // The 4-wide case has its own branch because Diff8 would read four pixels past the block and
    // count them in the cost.
    if constexpr (kWidth == 4) {
      sum += SatdPair(Diff4(ra, rb), Diff4(ra + sa, rb + sb),
                      Diff4(ra + 2 * sa, rb + 2 * sb),
                      Diff4(ra + 3 * sa, rb + 3 * sb));
    } else {
      for (int x = 0; x < kWidth; x += 8) {
        sum += SatdPair(Diff8(ra + x, rb + x), Diff8(ra + sa + x, rb + sb + x),
                        Diff8(ra + 2 * sa + x, rb + 2 * sb + x),
                        Diff8(ra + 3 * sa + x, rb + 3 * sb + x));
      }
    }
  }
  return sum;
}

// The 8-point Hadamard across eight registers, lane by lane (outputs in
// an order of their own, as in Hadamard4).
inline void Hadamard8(__m128i* v) {
  // Same three stages as the scalar form, but each element is a register of eight lanes.
  // Magnitudes are at most 8 * 255 = 2040 after one call and 16320 after the second, so 16 bits
  // hold them.
  for (int len = 1; len < 8; len <<= 1) {
    for (int i = 0; i < 8; i += len << 1) {
      for (int j = i; j < i + len; ++j) {
        const __m128i p = v[j], q = v[j + len];
        v[j] = _mm_add_epi16(p, q);
        v[j + len] = _mm_sub_epi16(p, q);
      }
    }
  }
}

int32_t Sa8d8x8(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i v[8];
  for (int y = 0; y < 8; ++y)
    v[y] = Diff8(a + y * sa, b + y * sb);
  Hadamard8(v);
  // Needed between the passes because Hadamard8 combines registers, not lanes; the helper permits
  // input and output to be the same array.
  sse2::Transpose8x8Epi16(v, v);
  Hadamard8(v);
  // |coefficient| <= 64 * 255: two of them still fit 16 signed bits.
  const __m128i ones = _mm_set1_epi16(1);
  __m128i sum32 = _mm_setzero_si128();
  for (int i = 0; i < 8; i += 2) {
    // Two magnitudes reach at most 32640, just under 32767. A third could go past it, and PMADDWD
    // reads its lanes as signed, so every pair is widened before it is accumulated.
    const __m128i pair = _mm_add_epi16(Abs16(v[i]), Abs16(v[i + 1]));
    sum32 = _mm_add_epi32(sum32, _mm_madd_epi16(pair, ones));
  }
  // Folds four lanes to two, then two to one, leaving the total in lane 0.
  sum32 = _mm_add_epi32(sum32, _mm_srli_si128(sum32, 8));
  sum32 = _mm_add_epi32(sum32, _mm_srli_si128(sum32, 4));
  return (_mm_cvtsi128_si32(sum32) + 2) >> 2;
}

// The four neighbour SADs of a 16-wide block in one pass: each block row
// is loaded once, and the reference rows above and below are the rows of
// a sliding window.
template <int kHeight>
void SadFour16(const uint8_t* block,
               int32_t stride,
               const uint8_t* ref,
               int32_t ref_stride,
               int32_t* sads) {
  __m128i up = _mm_setzero_si128(), down = _mm_setzero_si128(),
          left = _mm_setzero_si128(), right = _mm_setzero_si128();
  // Before the loop the window holds reference rows -1 and 0; step y then loads row y + 1. The
  // final step reads row kHeight, so one row past the block must be readable.
  __m128i above = Load16(ref - ref_stride);
  __m128i row = Load16(ref);
  for (int y = 0; y < kHeight; ++y, block += stride, ref += ref_stride) {
    const __m128i b = Load16(block);
    const __m128i below = Load16(ref + ref_stride);
    up = _mm_add_epi64(up, _mm_sad_epu8(b, above));
    down = _mm_add_epi64(down, _mm_sad_epu8(b, below));
    // The side neighbours straddle the centre row's load, so they take unaligned loads of their
    // own.
    left = _mm_add_epi64(left, _mm_sad_epu8(b, Load16(ref - 1)));
    right = _mm_add_epi64(right, _mm_sad_epu8(b, Load16(ref + 1)));
    // The order matters: the current row must become the one above before it is overwritten by the
    // one below.
    above = row;
    row = below;
  }
  sads[0] = SadTotal(up);
  sads[1] = SadTotal(down);
  sads[2] = SadTotal(left);
  sads[3] = SadTotal(right);
}

// Builds the neighbour form of a narrower block from its plain SAD kernel, with results in the
// same order as SadFour16: above, below, left, right.
template <int32_t (*kSad)(const uint8_t*, int32_t, const uint8_t*, int32_t)>
void SadFour(const uint8_t* block,
             int32_t stride,
             const uint8_t* ref,
             int32_t ref_stride,
             int32_t* sads) {
  sads[0] = kSad(block, stride, ref - ref_stride, ref_stride);
  sads[1] = kSad(block, stride, ref + ref_stride, ref_stride);
  sads[2] = kSad(block, stride, ref - 1, ref_stride);
  sads[3] = kSad(block, stride, ref + 1, ref_stride);
}

// Must follow the portable table's slot order. The 16-wide neighbour slots use the sliding window,
// the others the generic wrapper.
constexpr SampleCostKernels kSse2 = {
    {Sad16<16>, Sad16<8>, Sad8<16>, Sad8<8>, Sad4<4>, Sad8<4>, Sad4<8>},
    {Satd<16, 16>, Satd<16, 8>, Satd<8, 16>, Satd<8, 8>, Satd<4, 4>, Satd<8, 4>,
     Satd<4, 8>},
    {SadFour16<16>, SadFour16<8>, SadFour<Sad8<16>>, SadFour<Sad8<8>>,
     SadFour<Sad4<4>>, SadFour<Sad8<4>>, SadFour<Sad4<8>>},
    Sa8d8x8,
};

}  // namespace

const SampleCostKernels* Sse2SampleCostKernels() {
  return &kSse2;
}

#else

// Without SSE2 the caller gets null and has to use another table, such as the portable one.
const SampleCostKernels* Sse2SampleCostKernels() {
  return nullptr;
}

#endif

}  // namespace Qv264Enc
