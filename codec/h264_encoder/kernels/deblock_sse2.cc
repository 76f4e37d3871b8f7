/*
 * Deblocks a sixteen-line luma edge in two halves of eight lines, and supplies the table of
 * portable kernels beside the SSE2 one. FilterEdge loads a half into a Lines, runs the filter on
 * it in place and writes back the samples near the edge that the filter may change. Loading puts
 * the same sample position of all eight lines into one register, transposing for a vertical edge,
 * so FilterLt4 and FilterEq4 work for both directions. Both compute every outcome for all lanes
 * and select by mask at the end. Without SSE2 at compile time the SSE2 getter returns null.
 */
#include "codec/h264_encoder/kernels/deblock_sse2.h"

#include <string.h>

#include "codec/h264_encoder/kernels/pixel_kernels.h"

#include "codec/h264_encoder/kernels/sse2_loads.h"

namespace Qv264Enc {

const LumaDeblockKernels& PortableLumaDeblockKernels() {
  // Positional, in the order bS < 4 then bS 4, horizontal edges before vertical ones, the same as
  // the SSE2 table further down.
  static constexpr LumaDeblockKernels kPortable = {
      Qv264DeblockLumaLt4V_c, Qv264DeblockLumaEq4V_c, Qv264DeblockLumaLt4H_c,
      Qv264DeblockLumaEq4H_c};
  return kPortable;
}

#if defined(__SSE2__)

namespace {

using sse2::Load8Wide;

// p3 p2 p1 p0 q0 q1 q2 q3 of eight lines, one 16-bit lane each.
struct Lines {
  // The edge lies between v[3] (p0) and v[4] (q0); p samples count down from index 3 and q samples
  // up from index 4.
  __m128i v[8];
};

// The pack saturates to 0..255, and the store touches eight bytes only, the width of one half.
inline void Store8Narrow(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
}

inline __m128i AbsDiff(__m128i a, __m128i b) {
  const __m128i d = _mm_sub_epi16(a, b);
  const __m128i sign = _mm_srai_epi16(d, 15);
  return _mm_sub_epi16(_mm_xor_si128(d, sign), sign);
}

inline __m128i Less(__m128i a, __m128i b) {
  return _mm_cmplt_epi16(a, b);
}

// A bitwise select, so `mask` has to be all ones or all zeros in each lane, as the comparisons
// produce it.
inline __m128i Blend(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

inline __m128i Clamp(__m128i v, __m128i lo, __m128i hi) {
  return _mm_min_epi16(_mm_max_epi16(v, lo), hi);
}

// The lines the edge's sample thresholds let through.
inline __m128i EdgeMask(const Lines& l, __m128i alpha, __m128i beta) {
  const __m128i p1 = l.v[2], p0 = l.v[3], q0 = l.v[4], q1 = l.v[5];
  return _mm_and_si128(
      Less(AbsDiff(p0, q0), alpha),
      _mm_and_si128(Less(AbsDiff(p1, p0), beta), Less(AbsDiff(q1, q0), beta)));
}

// bS < 4; `tc0` per lane, lanes below 0 left alone.
void FilterLt4(Lines* l, __m128i alpha, __m128i beta, __m128i tc0) {
  const __m128i p2 = l->v[1], p1 = l->v[2], p0 = l->v[3];
  const __m128i q0 = l->v[4], q1 = l->v[5], q2 = l->v[6];
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  // Lanes with a negative tc0 run through all the arithmetic too, where their lower limit can
  // exceed the upper one; their results are dropped by this mask.
  const __m128i mask = _mm_and_si128(EdgeMask(*l, alpha, beta),
                                     _mm_cmpgt_epi16(tc0, _mm_set1_epi16(-1)));
  const __m128i ap = Less(AbsDiff(p2, p0), beta);
  const __m128i aq = Less(AbsDiff(q2, q0), beta);
  // A true comparison is -1 in its lane; the AND with 1 turns it into the +1 that each flat side
  // adds to the limit.
  const __m128i tc = _mm_add_epi16(
      tc0, _mm_add_epi16(_mm_and_si128(ap, one), _mm_and_si128(aq, one)));
  // (4 * (q0 - p0) + (p1 - q1) + 4) >> 3 as in the scalar kernel. The shift must be arithmetic,
  // since the sum is negative when p0 is well above q0.
  const __m128i raw = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2),
                                  _mm_sub_epi16(p1, q1)),
                    _mm_set1_epi16(4)),
      3);
  const __m128i delta = Clamp(raw, _mm_sub_epi16(zero, tc), tc);
  const __m128i max = _mm_set1_epi16(255);
  const __m128i new_p0 = Clamp(_mm_add_epi16(p0, delta), zero, max);
  const __m128i new_q0 = Clamp(_mm_sub_epi16(q0, delta), zero, max);
  // _mm_avg_epu16 computes (p0 + q0 + 1) >> 1, exactly the scalar rounding; samples are never
  // negative, so the unsigned form fits.
  const __m128i avg = _mm_avg_epu16(p0, q0);
  const __m128i neg_tc0 = _mm_sub_epi16(zero, tc0);
  // Limited by tc0 rather than the widened tc. With p2 = p1 = p0 = 60, q0 = 70 and tc0 = 1, avg is
  // 65, (125 - 120) >> 1 = 2 is cut to 1, and p1 becomes 61.
  const __m128i new_p1 = _mm_add_epi16(
      p1, Clamp(_mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(p2, avg),
                                             _mm_slli_epi16(p1, 1)),
                               1),
                neg_tc0, tc0));
  const __m128i new_q1 = _mm_add_epi16(
      q1, Clamp(_mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(q2, avg),
                                             _mm_slli_epi16(q1, 1)),
                               1),
                neg_tc0, tc0));
  // p0 and q0 change on every line the mask lets through, p1 and q1 only where their own side is
  // flat as well.
  l->v[3] = Blend(mask, new_p0, p0);
  l->v[4] = Blend(mask, new_q0, q0);
  l->v[2] = Blend(_mm_and_si128(mask, ap), new_p1, p1);
  l->v[5] = Blend(_mm_and_si128(mask, aq), new_q1, q1);
}

// One side of a bS 4 edge: x3..x0 on this side, y0 and y1 across.
struct Eq4Side {
  // Candidates for the three samples nearest the edge, with x0 in both forms; the caller picks per
  // lane. x1 and x2 have no weak form because the weak filter leaves them alone.
  __m128i x0_strong, x1_strong, x2_strong, x0_weak;
};

// The bS 4 formulas mirror each other across the edge, so one function serves both sides. The
// largest sum is 8 * 255 + 4 = 2044, which fits a signed 16-bit lane.
inline Eq4Side FilterEq4Side(__m128i x3,
                             __m128i x2,
                             __m128i x1,
                             __m128i x0,
                             __m128i y0,
                             __m128i y1) {
  const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
  const __m128i xy0 = _mm_add_epi16(x0, y0);
  Eq4Side out;
  out.x0_strong = _mm_srai_epi16(
      _mm_add_epi16(
          _mm_add_epi16(x2, _mm_slli_epi16(_mm_add_epi16(x1, xy0), 1)),
          _mm_add_epi16(y1, four)),
      3);
  out.x1_strong = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(x2, x1), _mm_add_epi16(xy0, two)), 2);
  // 2 * x3 + 3 * x2 + x1 + x0 + y0 + 4, with 3 * x2 built as a shift plus an add.
  out.x2_strong = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(x3, 1),
                                  _mm_add_epi16(_mm_slli_epi16(x2, 1), x2)),
                    _mm_add_epi16(_mm_add_epi16(x1, xy0), four)),
      3);
  out.x0_weak =
      _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(x1, 1), x0),
                                   _mm_add_epi16(y1, two)),
                     2);
  return out;
}

// bS 4.
void FilterEq4(Lines* l, __m128i alpha, __m128i beta) {
  const __m128i p3 = l->v[0], p2 = l->v[1], p1 = l->v[2], p0 = l->v[3];
  const __m128i q0 = l->v[4], q1 = l->v[5], q2 = l->v[6], q3 = l->v[7];
  const __m128i mask = EdgeMask(*l, alpha, beta);
  // The limit is (alpha >> 2) + 2, so alpha = 40 asks for a step below 12.
  const __m128i strong =
      Less(AbsDiff(p0, q0),
           _mm_add_epi16(_mm_srai_epi16(alpha, 2), _mm_set1_epi16(2)));
  const __m128i sp = _mm_and_si128(strong, Less(AbsDiff(p2, p0), beta));
  const __m128i sq = _mm_and_si128(strong, Less(AbsDiff(q2, q0), beta));
  // Both calls take the samples read at the top, so the q side does not see the filtered p side.
  // For q the roles swap: q3..q0 are this side, p0 and p1 the far one.
  const Eq4Side p = FilterEq4Side(p3, p2, p1, p0, q0, q1);
  const Eq4Side q = FilterEq4Side(q3, q2, q1, q0, p0, p1);
  const __m128i mp = _mm_and_si128(mask, sp), mq = _mm_and_si128(mask, sq);
  // The inner blend chooses strong or weak, the outer one whether the line is filtered at all. The
  // samples further out need both conditions, hence mp and mq.
  l->v[3] = Blend(mask, Blend(sp, p.x0_strong, p.x0_weak), p0);
  l->v[2] = Blend(mp, p.x1_strong, p1);
  l->v[1] = Blend(mp, p.x2_strong, p2);
  l->v[4] = Blend(mask, Blend(sq, q.x0_strong, q.x0_weak), q0);
  l->v[5] = Blend(mq, q.x1_strong, q1);
  l->v[6] = Blend(mq, q.x2_strong, q2);
}

// Horizontal edge: the lines are columns, sample k of a line in row k - 4
// relative to `pix` (q0's row).
inline Lines LoadAcrossRows(const uint8_t* pix, int32_t stride) {
  Lines l;
  for (int k = 0; k < 8; ++k)
    l.v[k] = Load8Wide(pix + (k - 4) * stride);
  return l;
}

// Writes back the `kSide` samples each side of the edge that the filter
// may change (2 for bS < 4, 3 for bS 4), as the portable kernels do.
template <int kSide>
inline void StoreAcrossRows(uint8_t* pix, int32_t stride, const Lines& l) {
  // kSide = 2 covers k = 2..5, rows -2..1; kSide = 3 covers k = 1..6, rows -3..2. Rows beyond that
  // were loaded only as filter input.
  for (int k = 4 - kSide; k < 4 + kSide; ++k)
    Store8Narrow(pix + (k - 4) * stride, l.v[k]);
}

// Transposes eight registers of eight 16-bit lanes.
// Vertical edge: the lines are rows, samples pix - 4 .. pix + 3 of each.
inline Lines LoadAcrossColumns(const uint8_t* pix, int32_t stride) {
  // rows[i] holds the eight samples of row i; after the transpose, lane i of v[k] is sample k of
  // row i, the same layout LoadAcrossRows gives.
  __m128i rows[8];
  for (int i = 0; i < 8; ++i)
    rows[i] = Load8Wide(pix + i * stride - 4);
  Lines l;
  sse2::Transpose8x8Epi16(rows, l.v);
  return l;
}

template <int kSide>
inline void StoreAcrossColumns(uint8_t* pix, int32_t stride, const Lines& l) {
  __m128i rows[8];
  // A transpose undoes itself, so the same helper turns sample columns back into rows.
  sse2::Transpose8x8Epi16(l.v, rows);
  for (int i = 0; i < 8; ++i) {
    uint8_t bytes[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes),
                     _mm_packus_epi16(rows[i], rows[i]));
    // bytes[4] is q0 and belongs at the row's `pix` column. For kSide = 3, bytes 1..6 go to
    // columns -3..2; columns -4 and 3 are not written.
    memcpy(pix + i * stride - kSide, bytes + 4 - kSide, 2 * kSide);
  }
}

// tc0 of four segments, a value per four lines, as the lanes of lines
// `first`..`first` + 7.
inline __m128i Tc0Lanes(const int8_t* tc0, int first) {
  // The second half has first = 8 and so takes tc0[2] and tc0[3]. _mm_set_epi16 lists the highest
  // lane first, which puts `a` in lanes 0..3.
  const int16_t a = tc0[first >> 2], b = tc0[(first >> 2) + 1];
  return _mm_set_epi16(b, b, b, b, a, a, a, a);
}

// The 16 lines of one edge, eight at a time: across rows (a horizontal
// edge, `kAcrossRows`) or across columns, filtered by `filter`, which
// changes `kSide` samples each side.
template <bool kAcrossRows, int kSide, typename Filter>
inline void FilterEdge(uint8_t* pix, int32_t stride, Filter filter) {
  // The second half starts eight columns to the right for a horizontal edge and eight rows down
  // for a vertical one. The halves share no lines, so their order does not matter.
  for (int half = 0; half < 2; ++half) {
    uint8_t* p = kAcrossRows ? pix + 8 * half : pix + 8 * half * stride;
    Lines l =
        kAcrossRows ? LoadAcrossRows(p, stride) : LoadAcrossColumns(p, stride);
    filter(&l, half);
    if constexpr (kAcrossRows)
      StoreAcrossRows<kSide>(p, stride, l);
    else
      StoreAcrossColumns<kSide>(p, stride, l);
  }
}

template <bool kAcrossRows>
void LumaLt4(uint8_t* pix,
             int32_t stride,
             int32_t alpha,
             int32_t beta,
             const int8_t* tc0) {
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha));
  const __m128i b = _mm_set1_epi16(static_cast<int16_t>(beta));
  // kSide is 2 because bS < 4 changes at most p1..q1. `half` selects which two of the four tc0
  // values apply.
  FilterEdge<kAcrossRows, 2>(pix, stride, [&](Lines* l, int half) {
    FilterLt4(l, a, b, Tc0Lanes(tc0, 8 * half));
  });
}

template <bool kAcrossRows>
void LumaEq4(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta) {
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha));
  const __m128i b = _mm_set1_epi16(static_cast<int16_t>(beta));
  // bS 4 can change p2..q2, hence kSide 3. It has no limit per segment, so the half index goes
  // unused.
  FilterEdge<kAcrossRows, 3>(pix, stride,
                             [&](Lines* l, int) { FilterEq4(l, a, b); });
}

// "Ver" filters a horizontal edge (the filter runs vertically).
constexpr LumaDeblockKernels kSse2 = {LumaLt4<true>, LumaEq4<true>,
                                      LumaLt4<false>, LumaEq4<false>};

}  // namespace

const LumaDeblockKernels* Sse2LumaDeblockKernels() {
  return &kSse2;
}

#else

// Without SSE2 there is no table to point to, and a caller has to check before dereferencing.
const LumaDeblockKernels* Sse2LumaDeblockKernels() {
  return nullptr;
}

#endif

}  // namespace Qv264Enc
