/*
 * Predicts 4x4, 16x16 and chroma blocks with SSE2, and computes the SADs of the plane and 4x4
 * modes straight from registers. For a directional 4x4 mode the edge is loaded as one run of
 * bytes, Filter computes both smoothing filters at every position, and a Rows function picks out
 * the four rows by byte shifts. Plane prediction goes through PlaneRows in the same way. The
 * predictors and the SAD functions share these helpers, so a change to one alters both the samples
 * and the costs. The two kernel tables have the same slot order.
 */
#include "codec/h264_encoder/kernels/intra_pred_sse2.h"

#include <string.h>

#include "codec/h264_encoder/kernels/intra_sads_sse2.h"
#include "codec/h264_encoder/kernels/pixel_kernels.h"

#include "codec/h264_encoder/kernels/sse2_loads.h"

namespace Qv264Enc {

const IntraPredKernels& PortableIntraPredKernels() {
  // Built once and then shared; the slots follow the g_kpf tables index by index, which lets a
  // caller exchange this table for the SSE2 one.
  static const IntraPredKernels kPortable = {
      {g_kpfI4x4Pred[0], g_kpfI4x4Pred[1], g_kpfI4x4Pred[2], g_kpfI4x4Pred[3],
       g_kpfI4x4Pred[4], g_kpfI4x4Pred[5], g_kpfI4x4Pred[6], g_kpfI4x4Pred[7],
       g_kpfI4x4Pred[8], g_kpfI4x4Pred[9], g_kpfI4x4Pred[10], g_kpfI4x4Pred[11],
       g_kpfI4x4Pred[12], g_kpfI4x4Pred[13]},
      {g_kpfI16x16Pred[0], g_kpfI16x16Pred[1], g_kpfI16x16Pred[2],
       g_kpfI16x16Pred[3], g_kpfI16x16Pred[4], g_kpfI16x16Pred[5],
       g_kpfI16x16Pred[6]},
      {g_kpfChromaPred[0], g_kpfChromaPred[1], g_kpfChromaPred[2],
       g_kpfChromaPred[3], g_kpfChromaPred[4], g_kpfChromaPred[5],
       g_kpfChromaPred[6]},
  };
  return kPortable;
}

#if defined(__SSE2__)

namespace {

using sse2::Load16;
using sse2::Load8;

inline void Store16(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

inline void Store8(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

inline int32_t SumTop16(const uint8_t* top) {
  // A SAD against zero is a plain sum of bytes, delivered as one partial sum for each 8-byte half.
  return sse2::SadTotal(_mm_sad_epu8(Load16(top), _mm_setzero_si128()));
}

inline int32_t SumTop4(const uint8_t* top) {
  int32_t v;
  // Copies exactly four bytes, with no demand on alignment. The other lanes are zero, so the low
  // partial sum is the whole result.
  memcpy(&v, top, 4);
  return _mm_cvtsi128_si32(
      _mm_sad_epu8(_mm_cvtsi32_si128(v), _mm_setzero_si128()));
}

inline int32_t SumLeft(const uint8_t* r, int32_t s, int first, int n) {
  int32_t sum = 0;
  // Walks down the column just left of the block; `first` lets chroma sum its upper and lower four
  // rows separately.
  for (int y = first; y < first + n; ++y)
    sum += r[y * s - 1];
  return sum;
}

// 16x16, the prediction 16 wide.
void I16V(uint8_t* p, const uint8_t* r, int32_t s) {
  const __m128i top = Load16(r - s);
  for (int y = 0; y < 16; ++y)
    Store16(p + 16 * y, top);
}

void I16H(uint8_t* p, const uint8_t* r, int32_t s) {
  for (int y = 0; y < 16; ++y)
    Store16(p + 16 * y, _mm_set1_epi8(static_cast<char>(r[y * s - 1])));
}

void Fill16(uint8_t* p, int32_t value) {
  // The cast keeps the bit pattern: 128 becomes the char -128, which is the same byte 0x80.
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  for (int y = 0; y < 16; ++y)
    Store16(p + 16 * y, v);
}

void I16Dc(uint8_t* p, const uint8_t* r, int32_t s) {
  // Sixteen samples on each side make 32, hence + 16 and >> 5: sums of 1600 and 1616 give 3232 >>
  // 5 = 101.
  Fill16(p, (SumTop16(r - s) + SumLeft(r, s, 0, 16) + 16) >> 5);
}
void I16DcLeft(uint8_t* p, const uint8_t* r, int32_t s) {
  Fill16(p, (SumLeft(r, s, 0, 16) + 8) >> 4);
}
void I16DcTop(uint8_t* p, const uint8_t* r, int32_t s) {
  Fill16(p, (SumTop16(r - s) + 8) >> 4);
}
void I16Dc128(uint8_t* p, const uint8_t*, int32_t) {
  Fill16(p, 128);
}

// Plane prediction of an n x n block (16 or 8) with the gradient factor
// `mul`; T(-1) and L(-1) are both the top-left sample.
template <int kN>
struct PlaneRows {
  static constexpr int kHalf = kN / 2;
  // The sample the plane is centred on: 7 for a 16-wide block, 3 for an 8-wide one.
  static constexpr int k = kHalf - 1;

  PlaneRows(const uint8_t* r, int32_t s) {
    constexpr int32_t kMul = kN == 16 ? 5 : 34;
    const uint8_t* top = r - s;
    auto left = [&](int y) { return static_cast<int32_t>(r[y * s - 1]); };
    int32_t h = 0, v = 0;
    for (int i = 0; i < kHalf; ++i) {
      // top[-1] is reached at the last step, so the corner has to be readable for the horizontal
      // gradient too.
      h += (i + 1) * (top[kHalf + i] - top[kHalf - 2 - i]);
      // L(-1) is the top-left, which top[-1] reads.
      const int32_t far = kHalf - 2 - i < 0 ? top[-1] : left(kHalf - 2 - i);
      v += (i + 1) * (left(kHalf + i) - far);
    }
    a = 16 * (left(kN - 1) + top[kN - 1]);
    const int32_t b = (kMul * h + 32) >> 6;
    c = (kMul * v + 32) >> 6;
    // Sixteen bits are enough. For kN 16, h is at most 36 * 255 = 9180 in size, so b is at most
    // 717 and b * 8 at most 5736; with the same for c, the largest sum is 8160 + 16 + 2 * 5736 =
    // 19648. For kN 8, b reaches 1355 and b * 4 is 5420, which leaves similar room.
    const __m128i vb = _mm_set1_epi16(static_cast<int16_t>(b));
    lo = _mm_mullo_epi16(vb, _mm_setr_epi16(-k, 1 - k, 2 - k, 3 - k, 4 - k,
                                            5 - k, 6 - k, 7 - k));
    // Columns 8 to 15, which only the 16-wide block uses.
    hi = _mm_mullo_epi16(vb, _mm_setr_epi16(8 - k, 9 - k, 10 - k, 11 - k,
                                            12 - k, 13 - k, 14 - k, 15 - k));
  }

  // Row y's samples 0..7 (`x` lo) or 8..15 (`x` hi) in 16-bit lanes.
  __m128i Words(int y, __m128i x) const {
    // The part of the plane equation that is constant along a row, rounding included, so a row
    // costs one addition and one shift per lane. The shift is arithmetic because sums can be
    // negative.
    const __m128i base =
        _mm_set1_epi16(static_cast<int16_t>(a + c * (y - k) + 16));
    return _mm_srai_epi16(_mm_add_epi16(base, x), 5);
  }

  int32_t a, c;
  __m128i lo, hi;
};

template <int kN>
void Plane(uint8_t* p, const uint8_t* r, int32_t s) {
  const PlaneRows<kN> rows(r, s);
  for (int y = 0; y < kN; ++y) {
    const __m128i row_lo = rows.Words(y, rows.lo);
    if constexpr (kN == 16) {
      // Packing with unsigned saturation does the clipping to 0..255 that the portable code does
      // with Clip255.
      Store16(p + 16 * y, _mm_packus_epi16(row_lo, rows.Words(y, rows.hi)));
    } else {
      // Both halves hold the same eight samples and only the low half is stored, so nothing is
      // written past the row.
      Store8(p + 8 * y, _mm_packus_epi16(row_lo, row_lo));
    }
  }
}

// Chroma 8x8, the prediction 8 wide: DC per 4x4 quarter.
template <bool kLeft, bool kTop>
void ChromaDc(uint8_t* p, const uint8_t* r, int32_t s) {
  int32_t st0 = 0, st1 = 0, sl0 = 0, sl1 = 0;
  // Decided at compile time: a form without the top or the left contains no load from that side at
  // all.
  if constexpr (kTop) {
    st0 = SumTop4(r - s);
    st1 = SumTop4(r - s + 4);
  }
  if constexpr (kLeft) {
    sl0 = SumLeft(r, s, 0, 4);
    sl1 = SumLeft(r, s, 4, 4);
  }
  int32_t dc[4] = {128, 128, 128, 128};  // raster order of the quarters
  // Quarters 0 and 3 average both sides if both are there, otherwise the one that is; with
  // neither, the 128 set above remains.
  if constexpr (kLeft && kTop) {
    dc[0] = (st0 + sl0 + 4) >> 3;
    dc[3] = (st1 + sl1 + 4) >> 3;
  } else if constexpr (kLeft) {
    dc[0] = (sl0 + 2) >> 2;
    dc[3] = (sl1 + 2) >> 2;
  } else if constexpr (kTop) {
    dc[0] = (st0 + 2) >> 2;
    dc[3] = (st1 + 2) >> 2;
  }
  // Quarter 1 lies under the top edge and uses only that when it can, even if the left exists;
  // quarter 2 does the same with the left. With st1 200 and sl0 80, dc[1] is 202 >> 2 = 50.
  if constexpr (kTop)
    dc[1] = (st1 + 2) >> 2;
  else if constexpr (kLeft)
    dc[1] = (sl0 + 2) >> 2;
  if constexpr (kLeft)
    dc[2] = (sl1 + 2) >> 2;
  else if constexpr (kTop)
    dc[2] = (st0 + 2) >> 2;
  // Interleaving 32-bit lanes puts four bytes of the left quarter next to four of the right one,
  // which is a complete row.
  const __m128i upper =
      _mm_unpacklo_epi32(_mm_set1_epi8(static_cast<char>(dc[0])),
                         _mm_set1_epi8(static_cast<char>(dc[1])));
  const __m128i lower =
      _mm_unpacklo_epi32(_mm_set1_epi8(static_cast<char>(dc[2])),
                         _mm_set1_epi8(static_cast<char>(dc[3])));
  for (int y = 0; y < 4; ++y) {
    Store8(p + 8 * y, upper);
    Store8(p + 8 * (y + 4), lower);
  }
}

void CH(uint8_t* p, const uint8_t* r, int32_t s) {
  for (int y = 0; y < 8; ++y)
    Store8(p + 8 * y, _mm_set1_epi8(static_cast<char>(r[y * s - 1])));
}

void CV(uint8_t* p, const uint8_t* r, int32_t s) {
  const __m128i top = Load8(r - s);
  for (int y = 0; y < 8; ++y)
    Store8(p + 8 * y, top);
}

// 4x4, the prediction 4 wide: the four rows of a prediction are one
// register, stored at once.
inline __m128i Bytes4(int32_t b0, int32_t b1, int32_t b2, int32_t b3) {
  // b3 is shifted as unsigned because a sample of 128 or more would reach the sign bit of an int.
  return _mm_cvtsi32_si128(
      b0 | (b1 << 8) | (b2 << 16) |
      static_cast<int32_t>(static_cast<uint32_t>(b3) << 24));
}

// Bytes `first`.. of a register set, the others zero.
inline __m128i FromByte(int first) {
  alignas(16) static const uint8_t kOnes[32] = {
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
      0,    0,    0,    0,    0,    0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  // Slides a 16-byte window over the table: `first` 4 loads bytes 12 to 27, which are four zeros
  // and twelve 0xff. `first` must be within 0..16 to stay inside it.
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOnes + 16 - first));
}

// The filters of an edge in byte lanes: F2[k] = (e[k] + e[k + 1] + 1) >> 1
// and F3[k] = (e[k - 1] + 2 e[k] + e[k + 1] + 2) >> 2, the latter as
// avg(e[k], floor of the mean of its neighbours), which is exact.
struct Filtered {
  __m128i f2, f3;
};
inline Filtered Filter(__m128i e) {
  // The shifts bring in a zero at each end, so f3[0] is not a true filter value, and none of the
  // Rows functions uses it.
  const __m128i prev = _mm_slli_si128(e, 1);
  const __m128i next = _mm_srli_si128(e, 1);
  // The byte average rounds up, and subtracting the odd bit makes it round down. For neighbours 10
  // and 13 around 21 the mean is 11 and the result 16, as in 67 >> 2; a mean of 12 would give 17.
  const __m128i mean =
      _mm_sub_epi8(_mm_avg_epu8(prev, next),
                   _mm_and_si128(_mm_xor_si128(prev, next), _mm_set1_epi8(1)));
  return {_mm_avg_epu8(e, next), _mm_avg_epu8(e, mean)};
}

// L3 L2 L1 L0 TL T0 T1 T2 T3 in bytes 0..8: L(j) at 3 - j, T(j) at 5 + j.
inline __m128i LeftCornerTop(const uint8_t* r, int32_t s) {
  // Taking the left column from the bottom up makes the edge one unbroken run. The filters then
  // cross the corner like any other sample, without the case distinctions of the portable Ddr, Vr
  // and Hd.
  const __m128i left = Bytes4(r[3 * s - 1], r[2 * s - 1], r[s - 1], r[-1]);
  const __m128i corner = _mm_cvtsi32_si128(r[-s - 1]);
  return _mm_or_si128(_mm_or_si128(left, _mm_slli_si128(corner, 4)),
                      _mm_slli_si128(sse2::Load4(r - s), 5));
}

// T0..T7 (T4..T7 from the top-right, or T3 repeated), T7 again in byte 8.
inline __m128i TopAndRight(const uint8_t* r, int32_t s, bool top_right) {
  __m128i top;
  // Only this branch reads the four samples after the top.
  if (top_right) {
    top = Load8(r - s);
  } else {
    top = _mm_or_si128(
        _mm_andnot_si128(FromByte(4), sse2::Load4(r - s)),
        _mm_and_si128(FromByte(4),
                      _mm_set1_epi8(static_cast<char>(r[-s + 3]))));
    top = _mm_andnot_si128(FromByte(8), top);
  }
  // The copy of T7 gives the filter at position 7 a right-hand neighbour, so f3[7] becomes (T6 + 3
  // * T7 + 2) >> 2, the last sample of Ddl.
  const __m128i byte8 = _mm_andnot_si128(FromByte(9), FromByte(8));
  return _mm_or_si128(top, _mm_and_si128(_mm_slli_si128(top, 1), byte8));
}

void I4V(uint8_t* p, const uint8_t* r, int32_t s) {
  Store16(p, _mm_shuffle_epi32(sse2::Load4(r - s), 0));
}

void I4H(uint8_t* p, const uint8_t* r, int32_t s) {
  // Multiplying by this constant repeats a byte four times: 200 becomes 0xC8C8C8C8. Unsigned
  // arithmetic keeps large samples from overflowing.
  const uint32_t k = 0x01010101u;
  Store16(p, _mm_setr_epi32(static_cast<int>(r[-1] * k),
                            static_cast<int>(r[s - 1] * k),
                            static_cast<int>(r[2 * s - 1] * k),
                            static_cast<int>(r[3 * s - 1] * k)));
}

inline void Fill4x4(uint8_t* p, int32_t value) {
  Store16(p, _mm_set1_epi8(static_cast<char>(value)));
}

void I4Dc(uint8_t* p, const uint8_t* r, int32_t s) {
  Fill4x4(p, (SumTop4(r - s) + SumLeft(r, s, 0, 4) + 4) >> 3);
}
void I4DcLeft(uint8_t* p, const uint8_t* r, int32_t s) {
  Fill4x4(p, (SumLeft(r, s, 0, 4) + 2) >> 2);
}
void I4DcTop(uint8_t* p, const uint8_t* r, int32_t s) {
  Fill4x4(p, (SumTop4(r - s) + 2) >> 2);
}
void I4Dc128(uint8_t* p, const uint8_t*, int32_t) {
  Fill4x4(p, 128);
}

// The four rows of a 4x4 prediction in one register.
inline __m128i Rows4x4(__m128i r0, __m128i r1, __m128i r2, __m128i r3) {
  // Only the low four bytes of each argument are used, so callers may leave other values above
  // them.
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(r0, r1),
                            _mm_unpacklo_epi32(r2, r3));
}

// Row y is F3 at y + 1 .. y + 4 of T0..T7 (T7 repeated past the end).
inline __m128i DdlRows(const Filtered& top) {
  return Rows4x4(_mm_srli_si128(top.f3, 1), _mm_srli_si128(top.f3, 2),
                 _mm_srli_si128(top.f3, 3), _mm_srli_si128(top.f3, 4));
}

// Rows: F2 at 0..3, F3 at 1..4, F2 at 1..4, F3 at 2..5 of T0..T7.
inline __m128i VlRows(const Filtered& top) {
  return Rows4x4(top.f2, _mm_srli_si128(top.f3, 1), _mm_srli_si128(top.f2, 1),
                 _mm_srli_si128(top.f3, 2));
}

// Sample (x, y) is F3 at 4 + x - y of LeftCornerTop.
inline __m128i DdrRows(const Filtered& corner) {
  // Each row down starts one byte earlier: the bottom left sample is f3[1], made from L3, L2 and
  // L1.
  return Rows4x4(_mm_srli_si128(corner.f3, 4), _mm_srli_si128(corner.f3, 3),
                 _mm_srli_si128(corner.f3, 2), _mm_srli_si128(corner.f3, 1));
}

// Rows: F2 at 4..7; F3 at 4..7; F3 at 3, then F2 at 4..6; F3 at 2, then
// F3 at 4..6.
inline __m128i VrRows(const Filtered& f) {
  const __m128i byte0 = _mm_andnot_si128(FromByte(1), FromByte(0));
  const __m128i r0 = _mm_srli_si128(f.f2, 4);
  const __m128i r1 = _mm_srli_si128(f.f3, 4);
  // Rows 2 and 3 are rows 0 and 1 moved right by one. The byte shift leaves byte 0 zero, and the
  // left column's value is put there.
  const __m128i r2 = _mm_or_si128(
      _mm_slli_si128(r0, 1), _mm_and_si128(_mm_srli_si128(f.f3, 3), byte0));
  const __m128i r3 = _mm_or_si128(
      _mm_slli_si128(r1, 1), _mm_and_si128(_mm_srli_si128(f.f3, 2), byte0));
  return Rows4x4(r0, r1, r2, r3);
}

// With J the bytes F2[0] F3[1] F2[1] F3[2] ..., rows 3..1 are J at 0, 2
// and 4; row 0 is J at 6 and 7, then F3 at 5 and 6.
inline __m128i HdRows(const Filtered& f) {
  const __m128i j = _mm_unpacklo_epi8(f.f2, _mm_srli_si128(f.f3, 1));
  const __m128i bytes01 = _mm_andnot_si128(FromByte(2), FromByte(0));
  const __m128i bytes23 = _mm_andnot_si128(FromByte(4), FromByte(2));
  // Past the corner, row 0 no longer alternates between the two filters but takes F3 twice, so its
  // last two bytes cannot come from J.
  const __m128i r0 =
      _mm_or_si128(_mm_and_si128(_mm_srli_si128(j, 6), bytes01),
                   _mm_and_si128(_mm_srli_si128(f.f3, 3), bytes23));
  return Rows4x4(r0, _mm_srli_si128(j, 4), _mm_srli_si128(j, 2), j);
}

// L0 L1 L2 L3 and L3 repeated; with J as for HdRows, rows are J at 0, 2, 4
// and 6.
inline __m128i HuRows(const uint8_t* r, int32_t s) {
  const int32_t l3 = r[3 * s - 1];
  // Repeating L3 replaces the special cases of PredHu. J[5] is F3 at 3, which is (L2 + 3 * L3 + 2)
  // >> 2, and from J[6] on both filters yield L3 itself.
  const __m128i e = _mm_or_si128(
      Bytes4(r[-1], r[s - 1], r[2 * s - 1], l3),
      _mm_and_si128(FromByte(4), _mm_set1_epi8(static_cast<char>(l3))));
  const Filtered f = Filter(e);
  const __m128i j = _mm_unpacklo_epi8(f.f2, _mm_srli_si128(f.f3, 1));
  return Rows4x4(j, _mm_srli_si128(j, 2), _mm_srli_si128(j, 4),
                 _mm_srli_si128(j, 6));
}

template <bool kTopRight>
void I4Ddl(uint8_t* p, const uint8_t* r, int32_t s) {
  Store16(p, DdlRows(Filter(TopAndRight(r, s, kTopRight))));
}

template <bool kTopRight>
void I4Vl(uint8_t* p, const uint8_t* r, int32_t s) {
  Store16(p, VlRows(Filter(TopAndRight(r, s, kTopRight))));
}

void I4Ddr(uint8_t* p, const uint8_t* r, int32_t s) {
  Store16(p, DdrRows(Filter(LeftCornerTop(r, s))));
}

void I4Vr(uint8_t* p, const uint8_t* r, int32_t s) {
  Store16(p, VrRows(Filter(LeftCornerTop(r, s))));
}

void I4Hd(uint8_t* p, const uint8_t* r, int32_t s) {
  Store16(p, HdRows(Filter(LeftCornerTop(r, s))));
}

void I4Hu(uint8_t* p, const uint8_t* r, int32_t s) {
  Store16(p, HuRows(r, s));
}

// Positional, like the portable table: the repeated-top forms of Ddl and Vl must stay in slots 12
// and 13, and ChromaDc<false, false> is the constant 128.
constexpr IntraPredKernels kSse2 = {
    {I4V, I4H, I4Dc, I4Ddl<true>, I4Ddr, I4Vr, I4Hd, I4Vl<true>, I4Hu, I4DcLeft,
     I4DcTop, I4Dc128, I4Ddl<false>, I4Vl<false>},
    {I16V, I16H, I16Dc, Plane<16>, I16DcLeft, I16DcTop, I16Dc128},
    {ChromaDc<true, true>, CH, CV, Plane<8>, ChromaDc<true, false>,
     ChromaDc<false, true>, ChromaDc<false, false>},
};

}  // namespace

namespace intra_sse2 {

int32_t I16x16PlaneSad(const uint8_t* block,
                       int32_t stride,
                       const uint8_t* source,
                       int32_t source_stride) {
  const PlaneRows<16> rows(block, stride);
  __m128i sad = _mm_setzero_si128();
  for (int y = 0; y < 16; ++y) {
    const __m128i row =
        _mm_packus_epi16(rows.Words(y, rows.lo), rows.Words(y, rows.hi));
    // Adds up two 64-bit partial sums, each at most 16 * 8 * 255 = 32640 over the block, which are
    // joined only at the end.
    sad = _mm_add_epi64(sad,
                        _mm_sad_epu8(row, Load16(source + y * source_stride)));
  }
  return sse2::SadTotal(sad);
}

int32_t ChromaPlaneSad(const uint8_t* block,
                       int32_t stride,
                       const uint8_t* source,
                       int32_t source_stride) {
  const PlaneRows<8> rows(block, stride);
  __m128i sad = _mm_setzero_si128();
  for (int y = 0; y < 8; y += 2) {
    // Packs rows y and y + 1 into one register, and the source rows are paired in the same order,
    // so one SAD covers both.
    const __m128i pair =
        _mm_packus_epi16(rows.Words(y, rows.lo), rows.Words(y + 1, rows.lo));
    const __m128i src =
        _mm_unpacklo_epi64(Load8(source + y * source_stride),
                           Load8(source + (y + 1) * source_stride));
    sad = _mm_add_epi64(sad, _mm_sad_epu8(pair, src));
  }
  return sse2::SadTotal(sad);
}

void I4x4NineSads(const uint8_t* block,
                  int32_t stride,
                  const uint8_t* source,
                  int32_t source_stride,
                  bool top_right,
                  int32_t* sads) {
  // The source takes the layout of Rows4x4, so one SAD instruction costs a whole mode.
  const __m128i src = _mm_unpacklo_epi64(
      _mm_unpacklo_epi32(sse2::Load4(source),
                         sse2::Load4(source + source_stride)),
      _mm_unpacklo_epi32(sse2::Load4(source + 2 * source_stride),
                         sse2::Load4(source + 3 * source_stride)));
  // By internal mode: V, H, DC, Ddl, Ddr, Vr, Hd, Vl, Hu.
  auto sad = [&](__m128i rows) {
    return sse2::SadTotal(_mm_sad_epu8(rows, src));
  };
  const uint8_t* r = block;
  const int32_t s = stride;
  const __m128i top4 = sse2::Load4(r - s);
  const int32_t l0 = r[-1], l1 = r[s - 1], l2 = r[2 * s - 1], l3 = r[3 * s - 1];
  const uint32_t k = 0x01010101u;
  sads[0] = sad(_mm_shuffle_epi32(top4, 0));
  sads[1] =
      sad(_mm_setr_epi32(static_cast<int>(l0 * k), static_cast<int>(l1 * k),
                         static_cast<int>(l2 * k), static_cast<int>(l3 * k)));
  const int32_t top_sum =
      _mm_cvtsi128_si32(_mm_sad_epu8(top4, _mm_setzero_si128()));
  sads[2] = sad(
      _mm_set1_epi8(static_cast<char>((top_sum + l0 + l1 + l2 + l3 + 4) >> 3)));
  // The modes are taken out of index order so that one filtered edge serves Ddr, Vr and Hd, and
  // another Ddl and Vl. The left, top and corner samples must all be readable.
  const Filtered corner = Filter(LeftCornerTop(r, s));
  sads[4] = sad(DdrRows(corner));
  sads[5] = sad(VrRows(corner));
  sads[6] = sad(HdRows(corner));
  // Without the top-right, T3 is repeated and the costs still go to slots 3 and 7, as in
  // QvsI4x4NineSads_c.
  const Filtered top = Filter(TopAndRight(r, s, top_right));
  sads[3] = sad(DdlRows(top));
  sads[7] = sad(VlRows(top));
  sads[8] = sad(HuRows(r, s));
}

}  // namespace intra_sse2

const IntraPredKernels* Sse2IntraPredKernels() {
  return &kSse2;
}

#else

// Defined here as well so that the symbol exists in every build; the null has to be tested for
// before a slot is used.
const IntraPredKernels* Sse2IntraPredKernels() {
  return nullptr;
}

#endif

}  // namespace Qv264Enc
