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

// The left samples of eight rows from `at` on (`at_high` in the high
// half), in bytes 8 to 15 of each half. Each row's eight samples up to
// the left one are loaded whole (they lie in the left macroblock, which
// these kernels have) and the last bytes gathered by three rounds of
// unpacking, where loading the samples one by one and broadcasting each
// cost a load, a move and a broadcast per row.
[[gnu::target("avx2")]] inline __m256i LeftColumns(const uint8_t* at,
                                                   int32_t stride,
                                                   const uint8_t* at_high,
                                                   int32_t stride_high) {
  __m256i r[8];
  for (int y = 0; y < 8; ++y)
    r[y] = Halves(Load8(at + y * stride - 8),
                  Load8(at_high + y * stride_high - 8));
  // Byte 7 of each row: words 7 of the pairs, dwords 3 of the quads,
  // quadword 1 of the whole.
  const __m256i q0 = _mm256_unpackhi_epi16(_mm256_unpacklo_epi8(r[0], r[1]),
                                           _mm256_unpacklo_epi8(r[2], r[3]));
  const __m256i q1 = _mm256_unpackhi_epi16(_mm256_unpacklo_epi8(r[4], r[5]),
                                           _mm256_unpacklo_epi8(r[6], r[7]));
  return _mm256_unpackhi_epi32(q0, q1);
}

// The sum of each half's dwords, in every dword of that half.
[[gnu::target("avx2")]] inline __m256i HalfSums32(__m256i v) {
  v = _mm256_add_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm256_add_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
}

// A 16x16 block's neighbours: the row above in both halves, the left
// column in both halves, the DC prediction of both, and the byte
// selector that gives rows 0 and 1 of the H prediction from the left
// column (each later row pair adds 2).
struct Edges16 {
  __m256i top;
  __m256i left;
  __m256i dc;
  __m256i h_select;
};

[[gnu::target("avx2")]] inline void EdgesOf16(const uint8_t* block,
                                              int32_t stride,
                                              Edges16* e) {
  const __m128i top128 = Load16(block - stride);
  // The left macroblock's rows, y in the low half and y + 8 in the high
  // one, their last bytes gathered as LeftColumns does.
  __m256i r[8];
  for (int y = 0; y < 8; ++y)
    r[y] = Halves(Load16(block + y * stride - 16),
                  Load16(block + (y + 8) * stride - 16));
  const __m256i q0 = _mm256_unpackhi_epi16(_mm256_unpackhi_epi8(r[0], r[1]),
                                           _mm256_unpackhi_epi8(r[2], r[3]));
  const __m256i q1 = _mm256_unpackhi_epi16(_mm256_unpackhi_epi8(r[4], r[5]),
                                           _mm256_unpackhi_epi8(r[6], r[7]));
  const __m256i columns = _mm256_unpackhi_epi32(q0, q1);
  const __m128i left128 =
      _mm_unpackhi_epi64(_mm256_castsi256_si128(columns),
                         _mm256_extracti128_si256(columns, 1));
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = _mm_add_epi64(_mm_sad_epu8(top128, zero),
                              _mm_sad_epu8(left128, zero));
  sum = _mm_add_epi64(sum, _mm_srli_si128(sum, 8));
  const __m128i dc = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(16)), 5);
  e->top = _mm256_broadcastsi128_si256(top128);
  e->left = _mm256_broadcastsi128_si256(left128);
  e->dc = _mm256_broadcastb_epi8(dc);
  e->h_select = Halves(_mm_setzero_si128(), _mm_set1_epi8(1));
}

// Source rows `y` and `y` + 1 (at `row`) costed against the V, H and DC
// predictions of `e`, added to `v`, `h` and `d`, the H selector moved on
// to the next pair; the two rows, for other modes.
[[gnu::target("avx2")]] inline __m256i AddEdgeModeSads(const uint8_t* row,
                                                       int32_t source_stride,
                                                       const Edges16& e,
                                                       __m256i* h_select,
                                                       __m256i* v,
                                                       __m256i* h,
                                                       __m256i* d) {
  const __m256i rows = Halves(Load16(row), Load16(row + source_stride));
  *v = _mm256_add_epi64(*v, _mm256_sad_epu8(rows, e.top));
  *h = _mm256_add_epi64(
      *h, _mm256_sad_epu8(rows, _mm256_shuffle_epi8(e.left, *h_select)));
  *h_select = _mm256_add_epi8(*h_select, _mm256_set1_epi8(2));
  *d = _mm256_add_epi64(*d, _mm256_sad_epu8(rows, e.dc));
  return rows;
}

// The totals of four SAD accumulators, stored as sads[0..3] in the order
// given: each quadword's sum fits 32 bits, so two accumulators share one
// register before the halves and quadwords are folded.
[[gnu::target("avx2")]] inline void StoreTotals(__m256i s0,
                                                __m256i s1,
                                                __m256i s2,
                                                __m256i s3,
                                                int32_t* sads) {
  const __m256i a = _mm256_or_si256(s0, _mm256_slli_epi64(s1, 32));
  const __m256i b = _mm256_or_si256(s2, _mm256_slli_epi64(s3, 32));
  __m128i x = _mm_add_epi32(_mm256_castsi256_si128(a),
                            _mm256_extracti128_si256(a, 1));
  __m128i y = _mm_add_epi32(_mm256_castsi256_si128(b),
                            _mm256_extracti128_si256(b, 1));
  x = _mm_add_epi32(x, _mm_srli_si128(x, 8));
  y = _mm_add_epi32(y, _mm_srli_si128(y, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sads),
                   _mm_unpacklo_epi64(x, y));
}

[[gnu::target("avx2")]] void I16x16ThreeSads(const uint8_t* block,
                                             int32_t stride,
                                             const uint8_t* source,
                                             int32_t source_stride,
                                             int32_t* sads) {
  Edges16 edges;
  EdgesOf16(block, stride, &edges);
  __m256i v = _mm256_setzero_si256(), h = v, d = v;
  __m256i h_select = edges.h_select;
  for (int y = 0; y < 16; y += 2)
    AddEdgeModeSads(source + y * source_stride, source_stride, edges,
                    &h_select, &v, &h, &d);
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

// A plane prediction (clauses 8.3.3.4 and 8.3.4.4) of an n x n block
// from its top row t (t[-1] the top-left) and left column l: sample
// (x, y) is (a + b (x - k) + c (y - k) + 16) >> 5, k = n / 2 - 1, with
// a = 16 (l[n - 1] + t[n - 1]) and b, c scaled from
// H = sum (i + 1) (t[k + 1 + i] - t[k - 1 - i]) over i < n / 2, and V
// likewise down the left column. H is sum (x - k) t[x] over the row less
// (k + 1) t[-1], so one PMADDUBSW of the row with the weights x - k and
// a fold give it without the sample-by-sample loop.
template <int kN>
inline int32_t PlaneScale(int32_t sum) {
  return ((kN == 16 ? 5 : 34) * sum + 32) >> 6;
}

// The plane rows are formed in 16-bit lanes, one 16-wide row per register
// (at most about 20,400 in size, so exact), a row from the one above by
// adding c, and two rows packed to bytes (PACKUSWB, the predictor's clip)
// and put back in order to be costed as the other modes are.
[[gnu::target("avx2")]] void I16x16FourSads(const uint8_t* block,
                                            int32_t stride,
                                            const uint8_t* source,
                                            int32_t source_stride,
                                            int32_t* sads) {
  const uint8_t* above = block - stride;
  Edges16 edges;
  EdgesOf16(block, stride, &edges);
  // Top row in the low half, left column in the high one: their weighted
  // sums, less the top-left's share.
  const __m256i edge_rows =
      _mm256_blend_epi32(edges.top, edges.left, 0xF0);
  const __m256i weighted = HalfSums32(_mm256_madd_epi16(
      _mm256_maddubs_epi16(
          edge_rows, _mm256_broadcastsi128_si256(_mm_setr_epi8(
                         -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7,
                         8))),
      _mm256_set1_epi16(1)));
  const int32_t corner = 8 * above[-1];
  const int32_t gb =
      PlaneScale<16>(_mm256_cvtsi256_si32(weighted) - corner);
  const int32_t gc = PlaneScale<16>(
      _mm_cvtsi128_si32(_mm256_extracti128_si256(weighted, 1)) - corner);
  const int32_t ga = 16 * (block[15 * stride - 1] + above[15]);
  // Row y's samples 0 to 7 in the low half and row y + 1's in the high
  // one (`left_x`), samples 8 to 15 likewise (`right_x`): packing the two
  // gives rows y and y + 1 in order, with no lane crossing.
  const __m256i step = _mm256_set1_epi16(static_cast<int16_t>(2 * gc));
  const __m256i row0 = _mm256_add_epi16(
      _mm256_set1_epi16(static_cast<int16_t>(ga - 7 * gc + 16)),
      Halves(_mm_setzero_si128(), _mm_set1_epi16(static_cast<int16_t>(gc))));
  const __m256i b = _mm256_set1_epi16(static_cast<int16_t>(gb));
  __m256i left_x = _mm256_add_epi16(
      row0, _mm256_mullo_epi16(b, _mm256_setr_epi16(-7, -6, -5, -4, -3, -2, -1,
                                                    0, -7, -6, -5, -4, -3, -2,
                                                    -1, 0)));
  __m256i right_x = _mm256_add_epi16(
      row0, _mm256_mullo_epi16(b, _mm256_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8, 1,
                                                    2, 3, 4, 5, 6, 7, 8)));
  __m256i v = _mm256_setzero_si256(), h = v, d = v, p = v;
  __m256i h_select = edges.h_select;
  // Unrolled in full, the loop's constants and four sums no longer fit
  // the sixteen registers and spill: kept rolled it ran about 1 % faster
  // at 720p intra.
#pragma GCC unroll 1
  for (int y = 0; y < 16; y += 2) {
    const __m256i rows = AddEdgeModeSads(source + y * source_stride,
                                         source_stride, edges, &h_select, &v,
                                         &h, &d);
    const __m256i predicted = _mm256_packus_epi16(
        _mm256_srai_epi16(left_x, 5), _mm256_srai_epi16(right_x, 5));
    left_x = _mm256_add_epi16(left_x, step);
    right_x = _mm256_add_epi16(right_x, step);
    p = _mm256_add_epi64(p, _mm256_sad_epu8(rows, predicted));
  }
  StoreTotals(v, h, d, p, sads);
}

// Cb in the low 128-bit half of every register, Cr in the high one, two
// rows of eight each: the plane rows of both planes are one register of
// 16-bit lanes, and packing two of them gives exactly that layout. Each
// half's edge register holds its top row (bytes 0 to 7) and left column
// (8 to 15): the DC sums, the plane's weighted sums and the H rows (a
// byte shuffle) all come from it.
[[gnu::target("avx2")]] void ChromaFourSads(const uint8_t* const* block,
                                            const int32_t* stride,
                                            const uint8_t* const* source,
                                            const int32_t* source_stride,
                                            int32_t* sads) {
  const uint8_t* above[2] = {block[0] - stride[0], block[1] - stride[1]};
  const __m256i top = Halves(Load8(above[0]), Load8(above[1]));
  const __m256i edge = _mm256_blend_epi32(
      top, LeftColumns(block[0], stride[0], block[1], stride[1]), 0xCC);
  // Each quarter's four-sample sums: top 0-3, left 0-3, top 4-7, left 4-7
  // by dword, then the quarters' DCs in raster order as the DC predictor
  // forms them, (st0 + sl0 + 4) >> 3, (st1 + 2) >> 2, (sl1 + 2) >> 2 and
  // (st1 + sl1 + 4) >> 3, the lone sums counted twice.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i sums = _mm256_or_si256(
      _mm256_sad_epu8(_mm256_unpacklo_epi32(edge, zero), zero),
      _mm256_slli_epi64(
          _mm256_sad_epu8(_mm256_unpackhi_epi32(edge, zero), zero), 32));
  const __m256i dcs = _mm256_srli_epi32(
      _mm256_add_epi32(
          _mm256_add_epi32(
              _mm256_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 2, 0)),
              _mm256_shuffle_epi32(sums, _MM_SHUFFLE(3, 3, 2, 1))),
          _mm256_set1_epi32(4)),
      3);
  const __m256i dc_uppers = _mm256_shuffle_epi8(
      dcs, _mm256_broadcastsi128_si256(_mm_setr_epi8(
               0, 0, 0, 0, 4, 4, 4, 4, 0, 0, 0, 0, 4, 4, 4, 4)));
  const __m256i dc_lowers = _mm256_shuffle_epi8(
      dcs, _mm256_broadcastsi128_si256(_mm_setr_epi8(
               8, 8, 8, 8, 12, 12, 12, 12, 8, 8, 8, 8, 12, 12, 12, 12)));
  const __m256i tops = _mm256_unpacklo_epi64(top, top);
  // The plane's weighted sums: H' in dword 0 of each half, V' in dword 2.
  __m256i weighted = _mm256_madd_epi16(
      _mm256_maddubs_epi16(
          edge, _mm256_broadcastsi128_si256(_mm_setr_epi8(
                    -3, -2, -1, 0, 1, 2, 3, 4, -3, -2, -1, 0, 1, 2, 3, 4))),
      _mm256_set1_epi16(1));
  weighted = _mm256_add_epi32(
      weighted, _mm256_shuffle_epi32(weighted, _MM_SHUFFLE(2, 3, 0, 1)));
  const __m128i weighted_half[2] = {_mm256_castsi256_si128(weighted),
                                    _mm256_extracti128_si256(weighted, 1)};
  __m128i row0[2], steps[2];
  for (int q = 0; q < 2; ++q) {
    const int32_t corner = 4 * above[q][-1];
    const int32_t gb =
        PlaneScale<8>(_mm_cvtsi128_si32(weighted_half[q]) - corner);
    const int32_t gc =
        PlaneScale<8>(_mm_extract_epi32(weighted_half[q], 2) - corner);
    const int32_t ga = 16 * (block[q][7 * stride[q] - 1] + above[q][7]);
    row0[q] = _mm_add_epi16(
        _mm_set1_epi16(static_cast<int16_t>(ga - 3 * gc + 16)),
        _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(gb)),
                        _mm_setr_epi16(-3, -2, -1, 0, 1, 2, 3, 4)));
    steps[q] = _mm_set1_epi16(static_cast<int16_t>(gc));
  }
  __m256i plane = Halves(row0[0], row0[1]);
  const __m256i step = Halves(steps[0], steps[1]);
  // Rows 0 and 1 of the H prediction: left bytes 8 and 9 by eights.
  __m256i h_select = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(8, 8, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9));
  __m256i v = zero, h = zero, d = zero, p = zero;
  for (int y = 0; y < 8; y += 2) {
    const __m256i rows =
        Halves(LoadPair8(source[0] + y * source_stride[0], source_stride[0]),
               LoadPair8(source[1] + y * source_stride[1], source_stride[1]));
    v = _mm256_add_epi64(v, _mm256_sad_epu8(rows, tops));
    h = _mm256_add_epi64(
        h, _mm256_sad_epu8(rows, _mm256_shuffle_epi8(edge, h_select)));
    h_select = _mm256_add_epi8(h_select, _mm256_set1_epi8(2));
    d = _mm256_add_epi64(d,
                         _mm256_sad_epu8(rows, y < 4 ? dc_uppers : dc_lowers));
    const __m256i upper = _mm256_srai_epi16(plane, 5);
    plane = _mm256_add_epi16(plane, step);
    const __m256i lower = _mm256_srai_epi16(plane, 5);
    plane = _mm256_add_epi16(plane, step);
    p = _mm256_add_epi64(
        p, _mm256_sad_epu8(rows, _mm256_packus_epi16(upper, lower)));
  }
  StoreTotals(d, h, v, p, sads);
}

}  // namespace

const IntraSadKernels* Avx2IntraSadKernels() {
  static const IntraSadKernels* const kernels = []() -> IntraSadKernels* {
    const IntraSadKernels* sse2 = Sse2IntraSadKernels();
    if (!sse2)
      return nullptr;
    static IntraSadKernels avx2 = {I16x16ThreeSads, ChromaThreeSads,
                                   I16x16FourSads, ChromaFourSads,
                                   sse2->i4x4_nine};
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
