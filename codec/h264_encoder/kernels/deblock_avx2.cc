/*
 * Filters H.264 block edges sixteen lines at a time with AVX2, and hands the kernels out through
 * getters for two tables. A kernel loads the samples around an edge into 16-bit lanes, one
 * register per distance from the edge, computes the outcomes for all lanes, selects by mask, then
 * narrows to bytes and stores. Both edge directions share this layout, so the luma filters are
 * written once and just the load and store differ. The whole-macroblock intra kernels hold the
 * columns in registers from edge to edge and filter left to right. Their portable counterparts
 * call the C kernels one edge at a time.
 */
#include "codec/h264_encoder/kernels/deblock_avx2.h"

#include <string.h>

#include "codec/h264_encoder/kernels/pixel_kernels.h"
#include "codec/h264_encoder/kernels/sse2_loads.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Qv264Enc {

namespace {

void IntraVerticalEdges_c(uint8_t* pix, int32_t stride, const IntraEdges& e) {
  // A zero alpha can skip the edge without changing the result, because the filter needs |p0 - q0|
  // < alpha and no difference is below 0. Here it also keeps the columns left of `pix` from being
  // touched.
  if (e.alpha0 != 0)
    Qv264DeblockLumaEq4H_c(pix, stride, e.alpha0, e.beta0);
  if (e.alpha == 0)
    return;
  // The inner edges of an intra macroblock have one strength along their whole length, so the four
  // groups of four lines share one tc0.
  const int8_t tc0[4] = {e.tc0, e.tc0, e.tc0, e.tc0};
  for (int32_t edge = 1; edge < 4; ++edge) {
    // With the 8x8 transform, columns 4 and 12 lie inside a transform block and are no edges;
    // column 8 alone is filtered.
    if (e.transform8x8 && (edge & 1))
      continue;
    Qv264DeblockLumaLt4H_c(pix + edge * 4, stride, e.alpha, e.beta, tc0);
  }
}

void ChromaIntraVerticalEdges_c(uint8_t* cb,
                                uint8_t* cr,
                                int32_t stride,
                                const IntraEdges& e) {
  if (e.alpha0 != 0)
    Qv264DeblockChromaEq4H_c(cb, cr, stride, e.alpha0, e.beta0);
  if (e.alpha != 0) {
    // Chroma has a single inner edge, at column 4, and it is filtered whatever `transform8x8`
    // says.
    const int8_t tc0[4] = {e.tc0, e.tc0, e.tc0, e.tc0};
    Qv264DeblockChromaLt4H_c(cb + 4, cr + 4, stride, e.alpha, e.beta, tc0);
  }
}

}  // namespace

const IntraMbDeblockKernels& PortableIntraMbDeblockKernels() {
  // Static storage keeps the returned reference valid for the life of the program.
  static constexpr IntraMbDeblockKernels kPortable = {
      IntraVerticalEdges_c, ChromaIntraVerticalEdges_c};
  return kPortable;
}

#if defined(__x86_64__) || defined(__i386__)

namespace {

// p3 p2 p1 p0 q0 q1 q2 q3 of sixteen lines, one 16-bit lane each.
struct Lines {
  // v[3] is p0 and v[4] is q0. Signed 16-bit lanes leave room for the filter sums: the largest,
  // eight samples of 255 plus 4, is 2044.
  __m256i v[8];
};

[[gnu::target("avx2")]] inline __m256i AbsDiff(__m256i a, __m256i b) {
  return _mm256_abs_epi16(_mm256_sub_epi16(a, b));
}

// Strict, so a difference equal to the threshold leaves the line unfiltered. The operands are
// swapped because AVX2 has a signed greater-than compare but no less-than.
[[gnu::target("avx2")]] inline __m256i Less(__m256i a, __m256i b) {
  return _mm256_cmpgt_epi16(b, a);
}

// Each mask lane must be all ones or all zeros, as the compares produce; any other value would mix
// bits of both inputs.
[[gnu::target("avx2")]] inline __m256i Blend(__m256i mask,
                                             __m256i yes,
                                             __m256i no) {
  return _mm256_or_si256(_mm256_and_si256(mask, yes),
                         _mm256_andnot_si256(mask, no));
}

[[gnu::target("avx2")]] inline __m256i Clamp(__m256i v,
                                             __m256i lo,
                                             __m256i hi) {
  // Where lo is above hi the answer is hi. That happens in lanes with a negative tc, whose result
  // the caller's mask discards.
  return _mm256_min_epi16(_mm256_max_epi16(v, lo), hi);
}

// The normal filter's correction of p0 and q0: ((q0 - p0) * 4 + p1 - q1 +
// 4) >> 3, clipped to [-tc, tc].
[[gnu::target("avx2")]] inline __m256i EdgeDelta(__m256i p1,
                                                 __m256i p0,
                                                 __m256i q0,
                                                 __m256i q1,
                                                 __m256i tc) {
  // With p1 60, p0 62, q0 70 and q1 72 this is (32 - 12 + 4) >> 3 = 3; a tc of 2 cuts it to 2, and
  // the caller then moves p0 to 64 and q0 to 68. The shift is arithmetic, so negative corrections
  // round down.
  const __m256i raw = _mm256_srai_epi16(
      _mm256_add_epi16(
          _mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(q0, p0), 2),
                           _mm256_sub_epi16(p1, q1)),
          _mm256_set1_epi16(4)),
      3);
  return Clamp(raw, _mm256_sub_epi16(_mm256_setzero_si256(), tc), tc);
}

// A line is filtered just when the step across the edge is below alpha and both sides are flat to
// within beta. Larger steps are taken for picture content and kept.
[[gnu::target("avx2")]] inline __m256i EdgeMask(const Lines& l,
                                                __m256i alpha,
                                                __m256i beta) {
  const __m256i p1 = l.v[2], p0 = l.v[3], q0 = l.v[4], q1 = l.v[5];
  return _mm256_and_si256(Less(AbsDiff(p0, q0), alpha),
                          _mm256_and_si256(Less(AbsDiff(p1, p0), beta),
                                           Less(AbsDiff(q1, q0), beta)));
}

// bS < 4; `tc0` per lane, lanes below 0 left alone.
[[gnu::target("avx2"), gnu::always_inline]] inline void FilterLt4(Lines* l,
                                                                  __m256i alpha,
                                                                  __m256i beta,
                                                                  __m256i tc0) {
  const __m256i p2 = l->v[1], p1 = l->v[2], p0 = l->v[3];
  const __m256i q0 = l->v[4], q1 = l->v[5], q2 = l->v[6];
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi16(1);
  // A tc0 of 0 still passes: p0 and q0 can then move by up to 2 through the side terms added to tc
  // below.
  const __m256i mask =
      _mm256_and_si256(EdgeMask(*l, alpha, beta),
                       _mm256_cmpgt_epi16(tc0, _mm256_set1_epi16(-1)));
  // ap and aq tell whether each side is smooth as far as its third sample. They serve twice: to
  // widen tc, and to allow the change of p1 or q1.
  const __m256i ap = Less(AbsDiff(p2, p0), beta);
  const __m256i aq = Less(AbsDiff(q2, q0), beta);
  // A true compare lane is -1, so it is masked down to 1 before adding. With tc0 1 and both sides
  // smooth, tc is 3.
  const __m256i tc = _mm256_add_epi16(
      tc0,
      _mm256_add_epi16(_mm256_and_si256(ap, one), _mm256_and_si256(aq, one)));
  const __m256i delta = EdgeDelta(p1, p0, q0, q1, tc);
  const __m256i max = _mm256_set1_epi16(255);
  const __m256i new_p0 = Clamp(_mm256_add_epi16(p0, delta), zero, max);
  const __m256i new_q0 = Clamp(_mm256_sub_epi16(q0, delta), zero, max);
  // Rounds up, (p0 + q0 + 1) >> 1, and takes the unfiltered p0 and q0; the new ones would give a
  // different p1 and q1.
  const __m256i avg = _mm256_avg_epu16(p0, q0);
  const __m256i neg_tc0 = _mm256_sub_epi16(zero, tc0);
  // The limit is tc0 here, not tc. With p2 50, p1 54, avg 62 and tc0 1, (50 + 62 - 108) >> 1 = 2
  // is cut to 1 and p1 becomes 55. No clip to 0..255 is needed, since the result stays between p1
  // and the mean of p2 and avg.
  const __m256i new_p1 = _mm256_add_epi16(
      p1, Clamp(_mm256_srai_epi16(_mm256_sub_epi16(_mm256_add_epi16(p2, avg),
                                                   _mm256_slli_epi16(p1, 1)),
                                  1),
                neg_tc0, tc0));
  const __m256i new_q1 = _mm256_add_epi16(
      q1, Clamp(_mm256_srai_epi16(_mm256_sub_epi16(_mm256_add_epi16(q2, avg),
                                                   _mm256_slli_epi16(q1, 1)),
                                  1),
                neg_tc0, tc0));
  // Written back only after every new value has been computed from the old samples. p2 and q2 are
  // read but not changed, which is why two samples a side are stored.
  l->v[3] = Blend(mask, new_p0, p0);
  l->v[4] = Blend(mask, new_q0, q0);
  l->v[2] = Blend(_mm256_and_si256(mask, ap), new_p1, p1);
  l->v[5] = Blend(_mm256_and_si256(mask, aq), new_q1, q1);
}

// One side of a bS 4 edge: x3..x0 on this side, y0 and y1 across.
struct Eq4Side {
  // x0 has two forms because the choice between strong and weak is made per lane and per side; x1
  // and x2 change in the strong form alone.
  __m256i x0_strong, x1_strong, x2_strong, x0_weak;
};

[[gnu::target("avx2")]] inline Eq4Side FilterEq4Side(__m256i x3,
                                                     __m256i x2,
                                                     __m256i x1,
                                                     __m256i x0,
                                                     __m256i y0,
                                                     __m256i y1) {
  const __m256i two = _mm256_set1_epi16(2), four = _mm256_set1_epi16(4);
  const __m256i xy0 = _mm256_add_epi16(x0, y0);
  Eq4Side out;
  // On a step from 60 to 68 the strong form turns x2, x1, x0 into 61, 62, 63. Called for the other
  // side it gives 65, 66, 67 from the edge outwards, so the step becomes an even ramp.
  out.x0_strong = _mm256_srai_epi16(
      _mm256_add_epi16(
          _mm256_add_epi16(x2, _mm256_slli_epi16(_mm256_add_epi16(x1, xy0), 1)),
          _mm256_add_epi16(y1, four)),
      3);
  out.x1_strong = _mm256_srai_epi16(
      _mm256_add_epi16(_mm256_add_epi16(x2, x1), _mm256_add_epi16(xy0, two)),
      2);
  out.x2_strong = _mm256_srai_epi16(
      _mm256_add_epi16(
          _mm256_add_epi16(_mm256_slli_epi16(x3, 1),
                           _mm256_add_epi16(_mm256_slli_epi16(x2, 1), x2)),
          _mm256_add_epi16(_mm256_add_epi16(x1, xy0), four)),
      3);
  // The weak form reads x1, x0 and y1 but not y0; the same step gives (120 + 60 + 68 + 2) >> 2 =
  // 62.
  out.x0_weak = _mm256_srai_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(x1, 1), x0),
                       _mm256_add_epi16(y1, two)),
      2);
  return out;
}

// bS 4.
[[gnu::target("avx2"), gnu::always_inline]] inline void
FilterEq4(Lines* l, __m256i alpha, __m256i beta) {
  const __m256i p3 = l->v[0], p2 = l->v[1], p1 = l->v[2], p0 = l->v[3];
  const __m256i q0 = l->v[4], q1 = l->v[5], q2 = l->v[6], q3 = l->v[7];
  const __m256i mask = EdgeMask(*l, alpha, beta);
  // Strong smoothing is kept for small steps, since a larger one is more likely a real contour.
  // With alpha 28 the limit is 7 + 2 = 9, so a step of 8 passes and one of 9 gets the weak form.
  const __m256i strong =
      Less(AbsDiff(p0, q0),
           _mm256_add_epi16(_mm256_srai_epi16(alpha, 2), _mm256_set1_epi16(2)));
  const __m256i sp = _mm256_and_si256(strong, Less(AbsDiff(p2, p0), beta));
  const __m256i sq = _mm256_and_si256(strong, Less(AbsDiff(q2, q0), beta));
  // One function serves both sides by mirroring its arguments. Both calls read the original
  // samples, so the q side does not see the filtered p side.
  const Eq4Side p = FilterEq4Side(p3, p2, p1, p0, q0, q1);
  const Eq4Side q = FilterEq4Side(q3, q2, q1, q0, p0, p1);
  const __m256i mp = _mm256_and_si256(mask, sp),
                mq = _mm256_and_si256(mask, sq);
  // p0 changes wherever the edge mask holds, strong or weak, while p1 and p2 also need the strong
  // condition of their own side. One side can thus be strong and the other weak on the same line.
  l->v[3] = Blend(mask, Blend(sp, p.x0_strong, p.x0_weak), p0);
  l->v[2] = Blend(mp, p.x1_strong, p1);
  l->v[1] = Blend(mp, p.x2_strong, p2);
  l->v[4] = Blend(mask, Blend(sq, q.x0_strong, q.x0_weak), q0);
  l->v[5] = Blend(mq, q.x1_strong, q1);
  l->v[6] = Blend(mq, q.x2_strong, q2);
}

// Horizontal edge: the lines are the sixteen columns, sample k of a line
// in row k - 4 relative to `pix` (q0's row).
[[gnu::target("avx2")]] inline Lines LoadAcrossRows(const uint8_t* pix,
                                                    int32_t stride) {
  Lines l;
  for (int k = 0; k < 8; ++k) {
    // Sixteen bytes must be readable in each row from pix - 4 * stride to pix + 3 * stride.
    l.v[k] = _mm256_cvtepu8_epi16(_mm_loadu_si128(
        reinterpret_cast<const __m128i*>(pix + (k - 4) * stride)));
  }
  return l;
}

[[gnu::target("avx2")]] inline __m128i Narrow(__m256i v) {
  // The halves are split and packed with the 128-bit instruction, because the 256-bit pack works
  // within each half and would leave the lanes out of order.
  return _mm_packus_epi16(_mm256_castsi256_si128(v),
                          _mm256_extracti128_si256(v, 1));
}

// Writes back the `kSide` samples each side of the edge that the filter
// may change (2 for bS < 4, 3 for bS 4), as the portable kernels do.
template <int kSide>
[[gnu::target("avx2")]] inline void StoreAcrossRows(uint8_t* pix,
                                                    int32_t stride,
                                                    const Lines& l) {
  // With kSide 2 this is k = 2..5, the rows -2..1; rows further out are not written.
  for (int k = 4 - kSide; k < 4 + kSide; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pix + (k - 4) * stride),
                     Narrow(l.v[k]));
  }
}

// Transposes eight registers of eight 16-bit lanes.
// Vertical edge: the lines are the sixteen rows, samples pix - 4 ..
// pix + 3 of each. Rows are paired byte by byte into 16-bit lanes, so one
// 8x8 transpose of those pairs gives each sample column of all sixteen
// rows as bytes, then widened.
[[gnu::target("avx2")]] inline Lines LoadAcrossColumns(const uint8_t* pix,
                                                       int32_t stride) {
  __m128i pairs[8], columns[8];
  for (int i = 0; i < 8; ++i) {
    const uint8_t* row = pix + 2 * i * stride - 4;
    pairs[i] = _mm_unpacklo_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + stride)));
  }
  // pairs[i] holds rows 2i and 2i + 1, so after the transpose columns[k] has sample k of rows 0 to
  // 15 in order, ready to widen.
  sse2::Transpose8x8Epi16(pairs, columns);
  Lines l;
  for (int k = 0; k < 8; ++k)
    l.v[k] = _mm256_cvtepu8_epi16(columns[k]);
  return l;
}

// Back from sample columns to rows (bytes, interleaved a column pair, a
// quad, then eight), writing the `kSide` samples each side of the edge.
template <int kSide>
[[gnu::target("avx2")]] inline void StoreAcrossColumns(uint8_t* pix,
                                                       int32_t stride,
                                                       const Lines& l) {
  __m128i c[8];
  for (int k = 0; k < 8; ++k)
    c[k] = Narrow(l.v[k]);
  __m128i d[8];  // column pairs, rows 0..7 then 8..15
  for (int k = 0; k < 4; ++k) {
    d[k] = _mm_unpacklo_epi8(c[2 * k], c[2 * k + 1]);
    d[4 + k] = _mm_unpackhi_epi8(c[2 * k], c[2 * k + 1]);
  }
  alignas(16) uint8_t rows[16 * 8];
  for (int half = 0; half < 2; ++half) {
    const __m128i* h = d + 4 * half;
    const __m128i e0 = _mm_unpacklo_epi16(h[0], h[1]);  // columns 0..3
    const __m128i e1 = _mm_unpackhi_epi16(h[0], h[1]);
    const __m128i f0 = _mm_unpacklo_epi16(h[2], h[3]);  // columns 4..7
    const __m128i f1 = _mm_unpackhi_epi16(h[2], h[3]);
    // Each 16-byte store holds two complete rows of eight samples, so one half fills 64 bytes.
    __m128i* out = reinterpret_cast<__m128i*>(rows + 64 * half);
    _mm_store_si128(out, _mm_unpacklo_epi32(e0, f0));
    _mm_store_si128(out + 1, _mm_unpackhi_epi32(e0, f0));
    _mm_store_si128(out + 2, _mm_unpacklo_epi32(e1, f1));
    _mm_store_si128(out + 3, _mm_unpackhi_epi32(e1, f1));
  }
  // Byte 4 of a row is q0. With kSide 2, bytes 2..5 go to pix - 2 .. pix + 1, and the neighbours
  // that were merely read are left unwritten.
  for (int i = 0; i < 16; ++i)
    memcpy(pix + i * stride - kSide, rows + 8 * i + 4 - kSide, 2 * kSide);
}

// True for kAcrossRows means a horizontal edge. Each of the four tc0 entries covers four
// consecutive lines.
template <bool kAcrossRows>
[[gnu::target("avx2")]] void LumaLt4(uint8_t* pix,
                                     int32_t stride,
                                     int32_t alpha,
                                     int32_t beta,
                                     const int8_t* tc0) {
  const __m256i a = _mm256_set1_epi16(static_cast<int16_t>(alpha));
  const __m256i b = _mm256_set1_epi16(static_cast<int16_t>(beta));
  // Widened with the sign kept, so a negative entry still switches its four lanes off in the
  // filter.
  const int16_t t0 = tc0[0], t1 = tc0[1], t2 = tc0[2], t3 = tc0[3];
  const __m256i t = _mm256_setr_epi16(t0, t0, t0, t0, t1, t1, t1, t1, t2, t2,
                                      t2, t2, t3, t3, t3, t3);
  Lines l = kAcrossRows ? LoadAcrossRows(pix, stride)
                        : LoadAcrossColumns(pix, stride);
  FilterLt4(&l, a, b, t);
  if constexpr (kAcrossRows)
    StoreAcrossRows<2>(pix, stride, l);
  else
    StoreAcrossColumns<2>(pix, stride, l);
}

// Stores three samples a side, since the strong form can change p2 and q2; p3 and q3 are inputs
// only.
template <bool kAcrossRows>
[[gnu::target("avx2")]] void LumaEq4(uint8_t* pix,
                                     int32_t stride,
                                     int32_t alpha,
                                     int32_t beta) {
  const __m256i a = _mm256_set1_epi16(static_cast<int16_t>(alpha));
  const __m256i b = _mm256_set1_epi16(static_cast<int16_t>(beta));
  Lines l = kAcrossRows ? LoadAcrossRows(pix, stride)
                        : LoadAcrossColumns(pix, stride);
  FilterEq4(&l, a, b);
  if constexpr (kAcrossRows)
    StoreAcrossRows<3>(pix, stride, l);
  else
    StoreAcrossColumns<3>(pix, stride, l);
}

// Transposes 16x16 bytes (row i of `in` becomes column i of `out`): rows
// paired byte by byte into 16-bit lanes, then two 8x8 transposes of the
// pairs, one for columns 0..7 and one for 8..15.
inline void Transpose16x16(const __m128i* in, __m128i* out) {
  // All of `in` is read into these locals before `out` is written. Applying the function twice
  // restores the input, so the same code turns columns back into rows.
  __m128i lo[8], hi[8];
  for (int i = 0; i < 8; ++i) {
    lo[i] = _mm_unpacklo_epi8(in[2 * i], in[2 * i + 1]);
    hi[i] = _mm_unpackhi_epi8(in[2 * i], in[2 * i + 1]);
  }
  sse2::Transpose8x8Epi16(lo, out);
  sse2::Transpose8x8Epi16(hi, out + 8);
}

[[gnu::target("avx2")]] void IntraVerticalEdges(uint8_t* pix,
                                                int32_t stride,
                                                const IntraEdges& e) {
  // col[c]: sample column c - 4 of the sixteen rows, one lane a row.
  __m256i col[20];
  __m128i rows[16], bytes[16];
  if (e.alpha0 != 0) {
    // One load from pix - 4 covers columns -4..11. Columns 12..15 come from a second load that
    // starts at pix + 8, so no byte past the macroblock's right side is read.
    for (int i = 0; i < 16; ++i)
      rows[i] = sse2::Load16(pix + i * stride - 4);
    Transpose16x16(rows, bytes);
    for (int c = 0; c < 16; ++c)
      col[c] = _mm256_cvtepu8_epi16(bytes[c]);
    // Columns 12..15: the last four of columns 8..15.
    const Lines right = LoadAcrossColumns(pix + 12, stride);
    for (int c = 0; c < 4; ++c)
      col[16 + c] = right.v[4 + c];
  } else {
    // Nothing left of the macroblock is read (there may be no samples).
    for (int c = 0; c < 4; ++c)
      col[c] = _mm256_setzero_si256();
    // The zeroed col[0..3] never enter a filter: edge 0 is skipped, and edge 1 starts at col[4].
    for (int i = 0; i < 16; ++i)
      rows[i] = sse2::Load16(pix + i * stride);
    Transpose16x16(rows, bytes);
    for (int c = 0; c < 16; ++c)
      col[4 + c] = _mm256_cvtepu8_epi16(bytes[c]);
  }
  Lines l;
  if (e.alpha0 != 0) {
    for (int k = 0; k < 8; ++k)
      l.v[k] = col[k];
    FilterEq4(&l, _mm256_set1_epi16(static_cast<int16_t>(e.alpha0)),
              _mm256_set1_epi16(static_cast<int16_t>(e.beta0)));
    // p3 and q3, at 0 and 7, come out of the filter unchanged. The new q0..q2 must be back in
    // `col` before the inner edges run, as edge 1 reads them as its p3..p1.
    for (int k = 1; k < 7; ++k)
      col[k] = l.v[k];
  }
  if (e.alpha != 0) {
    const __m256i a = _mm256_set1_epi16(static_cast<int16_t>(e.alpha));
    const __m256i b = _mm256_set1_epi16(static_cast<int16_t>(e.beta));
    const __m256i t = _mm256_set1_epi16(e.tc0);
    // Left to right, because each edge reads samples the one before it may have changed.
    for (int edge = 1; edge < 4; ++edge) {
      if (e.transform8x8 && (edge & 1))
        continue;
      // col[4 * edge] is that edge's p3: for edge 2, at[0] is column 4 and at[4], its q0, is
      // column 8.
      __m256i* at = col + 4 * edge;
      for (int k = 0; k < 8; ++k)
        l.v[k] = at[k];
      FilterLt4(&l, a, b, t);
      for (int k = 2; k < 6; ++k)
        at[k] = l.v[k];
    }
  }
  if (e.alpha0 != 0) {
    // The three columns left of the macroblock that edge 0 changed: the
    // four columns -4..-1 turned into four bytes a row, of which the last
    // three are written.
    const __m128i c0 = Narrow(col[0]), c1 = Narrow(col[1]);
    const __m128i c2 = Narrow(col[2]), c3 = Narrow(col[3]);
    const __m128i a = _mm_unpacklo_epi8(c0, c1), b = _mm_unpackhi_epi8(c0, c1);
    const __m128i c = _mm_unpacklo_epi8(c2, c3), d = _mm_unpackhi_epi8(c2, c3);
    alignas(16) uint32_t quads[16];
    __m128i* q = reinterpret_cast<__m128i*>(quads);
    _mm_store_si128(q, _mm_unpacklo_epi16(a, c));
    _mm_store_si128(q + 1, _mm_unpackhi_epi16(a, c));
    _mm_store_si128(q + 2, _mm_unpacklo_epi16(b, d));
    _mm_store_si128(q + 3, _mm_unpackhi_epi16(b, d));
    // Each quad has column -4 in its lowest byte. Shifting by 8 drops it and leaves -3 and -2 in
    // the low half; shifting by 24 gives -1. Column -4 is therefore not written.
    for (int i = 0; i < 16; ++i) {
      uint8_t* at = pix + i * stride - 3;
      const uint16_t p1p0 = static_cast<uint16_t>(quads[i] >> 8);
      memcpy(at, &p1p0, 2);
      at[2] = static_cast<uint8_t>(quads[i] >> 24);
    }
  }
  // The macroblock's sixteen columns are all written, changed or not; untouched samples return
  // with their old value.
  for (int c = 0; c < 16; ++c)
    bytes[c] = Narrow(col[4 + c]);
  Transpose16x16(bytes, rows);
  for (int i = 0; i < 16; ++i)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pix + i * stride), rows[i]);
}

// Chroma across a vertical edge: p1 p0 q0 q1 in `c`, sixteen lines.
[[gnu::target("avx2")]] inline __m256i ChromaMask(const __m256i* c,
                                                  __m256i alpha,
                                                  __m256i beta) {
  // The same three conditions as EdgeMask, on a layout that holds just two samples a side.
  return _mm256_and_si256(Less(AbsDiff(c[1], c[2]), alpha),
                          _mm256_and_si256(Less(AbsDiff(c[0], c[1]), beta),
                                           Less(AbsDiff(c[3], c[2]), beta)));
}

[[gnu::target("avx2")]] inline void ChromaEq4Lanes(__m256i* c,
                                                   __m256i alpha,
                                                   __m256i beta) {
  const __m256i p1 = c[0], p0 = c[1], q0 = c[2], q1 = c[3];
  const __m256i mask = ChromaMask(c, alpha, beta);
  const __m256i two = _mm256_set1_epi16(2);
  // Chroma has no strong form, and only p0 and q0 change. A step from 60 to 68 gives 62 and 66,
  // both computed from the old samples.
  const __m256i new_p0 = _mm256_srai_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(p1, 1), p0),
                       _mm256_add_epi16(q1, two)),
      2);
  const __m256i new_q0 = _mm256_srai_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(q1, 1), q0),
                       _mm256_add_epi16(p1, two)),
      2);
  c[1] = Blend(mask, new_p0, p0);
  c[2] = Blend(mask, new_q0, q0);
}

// `tc` is the final limit, one above tc0, and negative lanes are not masked out here, so the
// caller must pass a filtered strength.
[[gnu::target("avx2")]] inline void ChromaLt4Lanes(__m256i* c,
                                                   __m256i alpha,
                                                   __m256i beta,
                                                   __m256i tc) {
  const __m256i p1 = c[0], p0 = c[1], q0 = c[2], q1 = c[3];
  const __m256i mask = ChromaMask(c, alpha, beta);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i delta = EdgeDelta(p1, p0, q0, q1, tc);
  const __m256i max = _mm256_set1_epi16(255);
  c[1] = Blend(mask, Clamp(_mm256_add_epi16(p0, delta), zero, max), p0);
  c[2] = Blend(mask, Clamp(_mm256_sub_epi16(q0, delta), zero, max), q0);
}

// Writes columns `k` and `k + 1` of `c` (bytes, rows in lanes: Cb's eight
// then Cr's) at `cb` and `cr`, two bytes a row.
[[gnu::target("avx2")]] inline void StoreColumnPair(uint8_t* cb,
                                                    uint8_t* cr,
                                                    int32_t stride,
                                                    __m128i left,
                                                    __m128i right) {
  // Interleaving the low halves pairs up Cb's eight rows and the high halves Cr's, so each 16-bit
  // element is one row's two bytes.
  alignas(16) uint16_t pairs[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(pairs),
                  _mm_unpacklo_epi8(left, right));
  _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 8),
                  _mm_unpackhi_epi8(left, right));
  for (int i = 0; i < 8; ++i) {
    memcpy(cb + i * stride, pairs + i, 2);
    memcpy(cr + i * stride, pairs + 8 + i, 2);
  }
}

[[gnu::target("avx2")]] void ChromaIntraVerticalEdges(uint8_t* cb,
                                                      uint8_t* cr,
                                                      int32_t stride,
                                                      const IntraEdges& e) {
  // Columns from -2 (edge 0's p1) when edge 0 is filtered, else from 0,
  // so that nothing left of the macroblock is read without a neighbour.
  const int32_t first = e.alpha0 != 0 ? -2 : 0;
  __m128i pairs[8], bytes[8];
  // Cb's eight rows fill the lower lanes and Cr's the upper, so both planes go through one filter
  // call. Eight bytes from `first` reach column 5 or 7, enough for the inner edge's q1 in column
  // 5.
  for (int i = 0; i < 4; ++i) {
    const uint8_t* b = cb + 2 * i * stride + first;
    const uint8_t* r = cr + 2 * i * stride + first;
    pairs[i] = _mm_unpacklo_epi8(sse2::Load8(b), sse2::Load8(b + stride));
    pairs[4 + i] = _mm_unpacklo_epi8(sse2::Load8(r), sse2::Load8(r + stride));
  }
  sse2::Transpose8x8Epi16(pairs, bytes);
  __m256i c[8];
  for (int k = 0; k < 8; ++k)
    c[k] = _mm256_cvtepu8_epi16(bytes[k]);
  // Edge 2's p1 is column 2.
  __m256i* inner = c + (2 - first);
  if (e.alpha0 != 0) {
    ChromaEq4Lanes(c, _mm256_set1_epi16(static_cast<int16_t>(e.alpha0)),
                   _mm256_set1_epi16(static_cast<int16_t>(e.beta0)));
    StoreColumnPair(cb - 1, cr - 1, stride, Narrow(c[1]), Narrow(c[2]));
  }
  // Edge 0 changes columns -1 and 0 while this edge reads 2..5, so the two do not depend on each
  // other. `inner` is c + 4 when loading began at -2 and c + 2 otherwise; inner[1] is column 3
  // either way, hence the store at + 3.
  if (e.alpha != 0) {
    ChromaLt4Lanes(inner, _mm256_set1_epi16(static_cast<int16_t>(e.alpha)),
                   _mm256_set1_epi16(static_cast<int16_t>(e.beta)),
                   _mm256_set1_epi16(static_cast<int16_t>(e.tc0 + 1)));
    StoreColumnPair(cb + 3, cr + 3, stride, Narrow(inner[1]), Narrow(inner[2]));
  }
}

constexpr IntraMbDeblockKernels kAvx2Mb = {IntraVerticalEdges,
                                           ChromaIntraVerticalEdges};

// "Ver" filters a horizontal edge (the filter runs vertically).
constexpr LumaDeblockKernels kAvx2 = {LumaLt4<true>, LumaEq4<true>,
                                      LumaLt4<false>, LumaEq4<false>};

}  // namespace

// No processor check is made here: the caller must know that AVX2 is available before running a
// kernel from the table. The table is static, so the pointer stays valid and is not to be freed.
const LumaDeblockKernels* Avx2LumaDeblockKernels() {
  return &kAvx2;
}

// The same precondition and lifetime hold as for the luma table.
const IntraMbDeblockKernels* Avx2IntraMbDeblockKernels() {
  return &kAvx2Mb;
}

#else

// Null says there is no such kernel on this processor family, so callers must test the pointer
// before reading the table.
const LumaDeblockKernels* Avx2LumaDeblockKernels() {
  return nullptr;
}

// Null here too; PortableIntraMbDeblockKernels works on every platform.
const IntraMbDeblockKernels* Avx2IntraMbDeblockKernels() {
  return nullptr;
}

#endif

}  // namespace Qv264Enc
