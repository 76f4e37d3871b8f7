/*
 * Deblocks one chroma edge for Cb and then Cr, eight lines per plane in a single pass, and
 * supplies the table of portable kernels beside the SSE2 one. A kernel spreads alpha, beta and tc0
 * over 16-bit lanes once, then FilterPlane loads a plane's edge into a Lines, lets the filter
 * change it in place and stores it back. A boolean template argument picks the load and store for
 * the edge direction, so the filters themselves do not know which direction they serve. Without
 * SSE2 at compile time the SSE2 getter returns null.
 */
#include "codec/h264_encoder/kernels/deblock_chroma_sse2.h"

#include <string.h>

#include "codec/h264_encoder/kernels/pixel_kernels.h"

#include "codec/h264_encoder/kernels/sse2_loads.h"

namespace Qv264Enc {

const ChromaDeblockKernels& PortableChromaDeblockKernels() {
  // The order has to follow the fields of ChromaDeblockKernels. The two bS < 4 slots share one
  // type, as do the two bS 4 slots, so swapped directions would still compile.
  static constexpr ChromaDeblockKernels kPortable = {
      Qv264DeblockChromaLt4V_c, Qv264DeblockChromaEq4V_c,
      Qv264DeblockChromaLt4H_c, Qv264DeblockChromaEq4H_c};
  return kPortable;
}

#if defined(__SSE2__)

namespace {

using sse2::Load4;
using sse2::Load8Wide;

// p1 p0 q0 q1 of eight lines, one 16-bit lane each.
struct Lines {
  __m128i p1, p0, q0, q1;
};

// The sign word is 0 or -1, and xor followed by subtract negates the negative lanes: d = -5 gives
// 4 after the xor and 5 after subtracting -1. Sample differences stay within -255..255, so nothing
// overflows.
inline __m128i AbsDiff(__m128i a, __m128i b) {
  const __m128i d = _mm_sub_epi16(a, b);
  const __m128i sign = _mm_srai_epi16(d, 15);
  return _mm_sub_epi16(_mm_xor_si128(d, sign), sign);
}

inline __m128i Less(__m128i a, __m128i b) {
  return _mm_cmplt_epi16(a, b);
}

inline __m128i Blend(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The comparisons are strict, so an alpha or beta of 0 lets no line through.
inline __m128i EdgeMask(const Lines& l, __m128i alpha, __m128i beta) {
  return _mm_and_si128(Less(AbsDiff(l.p0, l.q0), alpha),
                       _mm_and_si128(Less(AbsDiff(l.p1, l.p0), beta),
                                     Less(AbsDiff(l.q1, l.q0), beta)));
}

// bS < 4; `tc0` per lane, lanes below 0 left alone.
void FilterLt4(Lines* l, __m128i alpha, __m128i beta, __m128i tc0) {
  const __m128i zero = _mm_setzero_si128();
  // The tc0 test is part of the mask because a lane with tc0 -1 is still computed below; the mask
  // is what discards its result.
  const __m128i mask = _mm_and_si128(EdgeMask(*l, alpha, beta),
                                     _mm_cmpgt_epi16(tc0, _mm_set1_epi16(-1)));
  const __m128i tc = _mm_add_epi16(tc0, _mm_set1_epi16(1));
  // The sum stays within about +-1280, well inside 16 bits, and the arithmetic shift rounds down
  // like the scalar >>. With p1 = p0 = 60 and q0 = q1 = 70 it is (40 - 10 + 4) >> 3 = 4; tc0 = 1
  // makes tc 2, so p0 becomes 62 and q0 68.
  const __m128i raw = _mm_srai_epi16(
      _mm_add_epi16(
          _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(l->q0, l->p0), 2),
                        _mm_sub_epi16(l->p1, l->q1)),
          _mm_set1_epi16(4)),
      3);
  const __m128i delta =
      _mm_min_epi16(_mm_max_epi16(raw, _mm_sub_epi16(zero, tc)), tc);
  const __m128i max = _mm_set1_epi16(255);
  const __m128i p0 =
      _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(l->p0, delta), zero), max);
  const __m128i q0 =
      _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(l->q0, delta), zero), max);
  l->p0 = Blend(mask, p0, l->p0);
  l->q0 = Blend(mask, q0, l->q0);
}

// bS 4.
void FilterEq4(Lines* l, __m128i alpha, __m128i beta) {
  const __m128i mask = EdgeMask(*l, alpha, beta);
  const __m128i two = _mm_set1_epi16(2);
  // Both results are computed before either is stored, as each needs unfiltered samples. They are
  // weighted averages and need no clamp: 60 60 | 70 70 gives p0 = 252 >> 2 = 63 and q0 = 272 >> 2
  // = 68.
  const __m128i p0 = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(l->p1, 1), l->p0),
                    _mm_add_epi16(l->q1, two)),
      2);
  const __m128i q0 = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(l->q1, 1), l->q0),
                    _mm_add_epi16(l->p1, two)),
      2);
  l->p0 = Blend(mask, p0, l->p0);
  l->q0 = Blend(mask, q0, l->q0);
}

// A horizontal edge: the lines are columns of rows -2..1.
inline Lines LoadAcrossRows(const uint8_t* pix, int32_t stride) {
  return {Load8Wide(pix - 2 * stride), Load8Wide(pix - stride), Load8Wide(pix),
          Load8Wide(pix + stride)};
}

// p1 and q1 are inputs of the chroma filters and never change, so their rows are not written. One
// pack holds p0 in the low eight bytes and q0 in the high eight.
inline void StoreAcrossRows(uint8_t* pix, int32_t stride, const Lines& l) {
  const __m128i bytes = _mm_packus_epi16(l.p0, l.q0);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(pix - stride), bytes);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(pix), _mm_srli_si128(bytes, 8));
}

// A vertical edge: the lines are rows, samples pix - 2 .. pix + 1.
inline Lines LoadAcrossColumns(const uint8_t* pix, int32_t stride) {
  // Row i contributes the four bytes p1 p0 q0 q1; `top` holds rows 0..3 one after another,
  // `bottom` rows 4..7.
  const __m128i top = _mm_unpacklo_epi64(
      _mm_unpacklo_epi32(Load4(pix - 2), Load4(pix + stride - 2)),
      _mm_unpacklo_epi32(Load4(pix + 2 * stride - 2),
                         Load4(pix + 3 * stride - 2)));
  const uint8_t* low = pix + 4 * stride;
  const __m128i bottom = _mm_unpacklo_epi64(
      _mm_unpacklo_epi32(Load4(low - 2), Load4(low + stride - 2)),
      _mm_unpacklo_epi32(Load4(low + 2 * stride - 2),
                         Load4(low + 3 * stride - 2)));
  // Rows 0..3 and 4..7 of four bytes each to one byte column per line.
  const __m128i u0 = _mm_unpacklo_epi8(top, bottom);
  const __m128i u1 = _mm_unpackhi_epi8(top, bottom);
  // Each interleave halves the distance between rows. After the first, the p1 bytes of rows 0 and
  // 4 are neighbours; after this one the order is 0 2 4 6 in v0 and 1 3 5 7 in v1, and the last
  // merges them to 0..7.
  const __m128i v0 = _mm_unpacklo_epi8(u0, u1);
  const __m128i v1 = _mm_unpackhi_epi8(u0, u1);
  const __m128i w0 = _mm_unpacklo_epi8(v0, v1);  // p1 rows 0..7, p0 rows
  const __m128i w1 = _mm_unpackhi_epi8(v0, v1);  // q0 rows, q1 rows
  const __m128i zero = _mm_setzero_si128();
  return {_mm_unpacklo_epi8(w0, zero), _mm_unpackhi_epi8(w0, zero),
          _mm_unpacklo_epi8(w1, zero), _mm_unpackhi_epi8(w1, zero)};
}

inline void StoreAcrossColumns(uint8_t* pix, int32_t stride, const Lines& l) {
  // p0 and q0 of each row side by side in one 16-bit lane.
  const __m128i bytes = _mm_packus_epi16(l.p0, l.q0);
  // Byte 2 * i is now p0 of row i and byte 2 * i + 1 its q0, so two bytes per row, starting at pix
  // - 1, write back just what changed.
  const __m128i pairs = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 8));
  alignas(16) uint8_t out[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(out), pairs);
  for (int i = 0; i < 8; ++i)
    memcpy(pix + i * stride - 1, out + 2 * i, 2);
}

// tc0 of four segments, a value per two lines.
inline __m128i Tc0Lanes(const int8_t* tc0) {
  // _mm_set_epi16 takes the highest lane first, so tc0[0] comes last to reach lanes 0 and 1. The
  // int8_t values widen with their sign, which keeps a -1 below 0.
  return _mm_set_epi16(tc0[3], tc0[3], tc0[2], tc0[2], tc0[1], tc0[1], tc0[0],
                       tc0[0]);
}

template <bool kAcrossRows, typename Filter>
inline void FilterPlane(uint8_t* pix, int32_t stride, Filter filter) {
  Lines l = kAcrossRows ? LoadAcrossRows(pix, stride)
                        : LoadAcrossColumns(pix, stride);
  filter(&l);
  if constexpr (kAcrossRows)
    StoreAcrossRows(pix, stride, l);
  else
    StoreAcrossColumns(pix, stride, l);
}

// Cb and Cr share alpha, beta and tc0, so the lanes are built once and captured by the filter for
// both planes.
template <bool kAcrossRows>
void ChromaLt4(uint8_t* cb,
               uint8_t* cr,
               int32_t stride,
               int32_t alpha,
               int32_t beta,
               const int8_t* tc0) {
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha));
  const __m128i b = _mm_set1_epi16(static_cast<int16_t>(beta));
  const __m128i t = Tc0Lanes(tc0);
  auto filter = [&](Lines* l) { FilterLt4(l, a, b, t); };
  FilterPlane<kAcrossRows>(cb, stride, filter);
  FilterPlane<kAcrossRows>(cr, stride, filter);
}

template <bool kAcrossRows>
void ChromaEq4(uint8_t* cb,
               uint8_t* cr,
               int32_t stride,
               int32_t alpha,
               int32_t beta) {
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha));
  const __m128i b = _mm_set1_epi16(static_cast<int16_t>(beta));
  auto filter = [&](Lines* l) { FilterEq4(l, a, b); };
  FilterPlane<kAcrossRows>(cb, stride, filter);
  FilterPlane<kAcrossRows>(cr, stride, filter);
}

// "Ver" filters a horizontal edge (the filter runs vertically).
constexpr ChromaDeblockKernels kSse2 = {ChromaLt4<true>, ChromaEq4<true>,
                                        ChromaLt4<false>, ChromaEq4<false>};

}  // namespace

const ChromaDeblockKernels* Sse2ChromaDeblockKernels() {
  return &kSse2;
}

#else

// Callers have to test for null before using the table.
const ChromaDeblockKernels* Sse2ChromaDeblockKernels() {
  return nullptr;
}

#endif

}  // namespace Qv264Enc
