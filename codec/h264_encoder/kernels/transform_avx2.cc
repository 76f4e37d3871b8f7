#include "codec/h264_encoder/kernels/transform_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include <string.h>

#include "codec/h264_encoder/kernels/sse2_loads.h"
#endif

namespace Qv264Enc {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Eight differences of row `y` (low half) and of row `y + 4` (high half).
[[gnu::target("avx2")]] inline __m256i RowPairDiff(const uint8_t* s,
                                                   int32_t ss,
                                                   const uint8_t* p,
                                                   int32_t ps) {
  auto pair = [](const uint8_t* row, int32_t stride) {
    return _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * stride)));
  };
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(pair(s, ss)),
                          _mm256_cvtepu8_epi16(pair(p, ps)));
}

[[gnu::target("avx2")]] inline void Forward4(__m256i* r0,
                                             __m256i* r1,
                                             __m256i* r2,
                                             __m256i* r3) {
  const __m256i s03 = _mm256_add_epi16(*r0, *r3);
  const __m256i d03 = _mm256_sub_epi16(*r0, *r3);
  const __m256i s12 = _mm256_add_epi16(*r1, *r2);
  const __m256i d12 = _mm256_sub_epi16(*r1, *r2);
  *r0 = _mm256_add_epi16(s03, s12);
  *r1 = _mm256_add_epi16(_mm256_add_epi16(d03, d03), d12);
  *r2 = _mm256_sub_epi16(s03, s12);
  *r3 = _mm256_sub_epi16(d03, _mm256_add_epi16(d12, d12));
}

// Transposes the 4x4 block in each quarter of four registers.
[[gnu::target("avx2")]] inline void Transpose4x4Quarters(__m256i* r0,
                                                         __m256i* r1,
                                                         __m256i* r2,
                                                         __m256i* r3) {
  const __m256i t0 = _mm256_unpacklo_epi16(*r0, *r1);
  const __m256i t1 = _mm256_unpacklo_epi16(*r2, *r3);
  const __m256i t2 = _mm256_unpackhi_epi16(*r0, *r1);
  const __m256i t3 = _mm256_unpackhi_epi16(*r2, *r3);
  const __m256i u0 = _mm256_unpacklo_epi32(t0, t1);
  const __m256i u1 = _mm256_unpackhi_epi32(t0, t1);
  const __m256i u2 = _mm256_unpacklo_epi32(t2, t3);
  const __m256i u3 = _mm256_unpackhi_epi32(t2, t3);
  *r0 = _mm256_unpacklo_epi64(u0, u2);
  *r1 = _mm256_unpackhi_epi64(u0, u2);
  *r2 = _mm256_unpacklo_epi64(u1, u3);
  *r3 = _mm256_unpackhi_epi64(u1, u3);
}

// Blocks 0 and 1 from the top four rows, 2 and 3 from the next four, as
// the portable kernel orders them.
[[gnu::target("avx2")]] void DctFourT4(int16_t* coefficients,
                                       const uint8_t* source,
                                       int32_t ss,
                                       const uint8_t* prediction,
                                       int32_t ps) {
  __m256i r[4];
  for (int y = 0; y < 4; ++y)
    r[y] = RowPairDiff(source + y * ss, ss, prediction + y * ps, ps);
  Forward4(&r[0], &r[1], &r[2], &r[3]);  // vertical frequencies
  Transpose4x4Quarters(&r[0], &r[1], &r[2], &r[3]);
  Forward4(&r[0], &r[1], &r[2], &r[3]);  // horizontal frequencies
  Transpose4x4Quarters(&r[0], &r[1], &r[2], &r[3]);
  // Per 128-bit half: rows 0-1 and 2-3 of the left block, then of the
  // right one; the low halves are blocks 0 and 1, the high ones 2 and 3.
  const __m256i a = _mm256_unpacklo_epi64(r[0], r[1]);
  const __m256i b = _mm256_unpacklo_epi64(r[2], r[3]);
  const __m256i c = _mm256_unpackhi_epi64(r[0], r[1]);
  const __m256i d = _mm256_unpackhi_epi64(r[2], r[3]);
  __m256i* out = reinterpret_cast<__m256i*>(coefficients);
  _mm256_storeu_si256(out, _mm256_permute2x128_si256(a, b, 0x20));
  _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(c, d, 0x20));
  _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(a, b, 0x31));
  _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(c, d, 0x31));
}

[[gnu::target("avx2")]] inline void Inverse4(__m256i* r0,
                                             __m256i* r1,
                                             __m256i* r2,
                                             __m256i* r3) {
  const __m256i e = _mm256_add_epi32(*r0, *r2);
  const __m256i f = _mm256_sub_epi32(*r0, *r2);
  const __m256i g = _mm256_sub_epi32(_mm256_srai_epi32(*r1, 1), *r3);
  const __m256i h = _mm256_add_epi32(*r1, _mm256_srai_epi32(*r3, 1));
  *r0 = _mm256_add_epi32(e, h);
  *r1 = _mm256_add_epi32(f, g);
  *r2 = _mm256_sub_epi32(f, g);
  *r3 = _mm256_sub_epi32(e, h);
}

// Transposes the 4x4 block of 32-bit lanes in each half of four registers.
[[gnu::target("avx2")]] inline void Transpose4x4Halves(__m256i* r0,
                                                       __m256i* r1,
                                                       __m256i* r2,
                                                       __m256i* r3) {
  const __m256i t0 = _mm256_unpacklo_epi32(*r0, *r1);
  const __m256i t1 = _mm256_unpacklo_epi32(*r2, *r3);
  const __m256i t2 = _mm256_unpackhi_epi32(*r0, *r1);
  const __m256i t3 = _mm256_unpackhi_epi32(*r2, *r3);
  *r0 = _mm256_unpacklo_epi64(t0, t1);
  *r1 = _mm256_unpackhi_epi64(t0, t1);
  *r2 = _mm256_unpacklo_epi64(t2, t3);
  *r3 = _mm256_unpackhi_epi64(t2, t3);
}

// One reconstructed row of two blocks side by side: prediction +
// (v + 32) >> 6, clipped to 0..255.
[[gnu::target("avx2")]] inline void StoreRowPair(uint8_t* out,
                                                 const uint8_t* prediction,
                                                 __m256i v) {
  const __m256i residual =
      _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(32)), 6);
  const __m256i pred = _mm256_cvtepu8_epi32(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(prediction)));
  const __m256i sum = _mm256_add_epi32(pred, residual);
  const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(sum),
                                        _mm256_extracti128_si256(sum, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                   _mm_packus_epi16(words, words));
}

// Blocks 0 and 1 side by side, then 2 and 3; each register holds a row
// (after the first transpose, a column) of the left block in its low
// half and of the right one in its high half, so the passes run as in
// the SSE2 kernel.
[[gnu::target("avx2")]] void IdctFourT4Rec(uint8_t* out,
                                           int32_t os,
                                           const uint8_t* prediction,
                                           int32_t ps,
                                           const int16_t* coefficients) {
  for (int pair = 0; pair < 2; ++pair) {
    const int16_t* left = coefficients + 32 * pair;
    __m256i r[4];
    for (int k = 0; k < 4; ++k) {
      r[k] = _mm256_cvtepi16_epi32(_mm_unpacklo_epi64(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(left + 4 * k)),
          _mm_loadl_epi64(
              reinterpret_cast<const __m128i*>(left + 16 + 4 * k))));
    }
    Transpose4x4Halves(&r[0], &r[1], &r[2], &r[3]);
    Inverse4(&r[0], &r[1], &r[2], &r[3]);
    Transpose4x4Halves(&r[0], &r[1], &r[2], &r[3]);
    Inverse4(&r[0], &r[1], &r[2], &r[3]);
    uint8_t* o = out + 4 * pair * os;
    const uint8_t* p = prediction + 4 * pair * ps;
    for (int k = 0; k < 4; ++k)
      StoreRowPair(o + k * os, p + k * ps, r[k]);
  }
}

// As the SSE2 quantisation: the magnitude plus ff, times mf, high half;
// sixteen coefficients (a block) at a time.
[[gnu::target("avx2")]] inline __m256i QuantSixteen(__m256i x,
                                                    __m256i ff,
                                                    __m256i mf) {
  const __m256i sign = _mm256_srai_epi16(x, 15);
  const __m256i magnitude = _mm256_sub_epi16(_mm256_xor_si256(x, sign), sign);
  const __m256i level = _mm256_mulhi_epu16(_mm256_add_epi16(magnitude, ff), mf);
  return _mm256_sub_epi16(_mm256_xor_si256(level, sign), sign);
}

// Four blocks quantised and the largest level of each; with `kKeepDc` the
// AC form (see the SSE2 kernel).
template <bool kKeepDc>
[[gnu::target("avx2")]] void QuantFourBlocksMax(int16_t* coefficients,
                                                const int16_t* ff,
                                                const int16_t* mf,
                                                int16_t* max) {
  const __m256i f = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(ff)));
  const __m256i m = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf)));
  const __m256i dc = _mm256_setr_epi16(kKeepDc ? -1 : 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0);
  __m128i v[4];
  for (int b = 0; b < 4; ++b) {
    __m256i* p = reinterpret_cast<__m256i*>(coefficients + 16 * b);
    const __m256i block = _mm256_loadu_si256(p);
    const __m256i level = QuantSixteen(_mm256_andnot_si256(dc, block), f, m);
    _mm256_storeu_si256(p, _mm256_or_si256(_mm256_andnot_si256(dc, level),
                                           _mm256_and_si256(dc, block)));
    // Levels stay below 2^15, so their absolute values compare signed.
    const __m256i magnitude = _mm256_abs_epi16(level);
    v[b] = _mm_max_epi16(_mm256_castsi256_si128(magnitude),
                         _mm256_extracti128_si256(magnitude, 1));
  }
  sse2::StoreFourBlockMaxima(v, max);
}

// Four factors (a row of a block's) in every 64-bit quarter.
[[gnu::target("avx2")]] inline __m256i RowFactors(const int16_t* row) {
  int64_t four;
  memcpy(&four, row, sizeof(four));
  return _mm256_set1_epi64x(four);
}

// Sixteen differences of a row as 16-bit lanes.
[[gnu::target("avx2")]] inline __m256i RowDiff16(const uint8_t* s,
                                                 const uint8_t* p) {
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(
                              reinterpret_cast<const __m128i*>(s))),
                          _mm256_cvtepu8_epi16(_mm_loadu_si128(
                              reinterpret_cast<const __m128i*>(p))));
}

// Word 0 of each 64-bit quarter of `v`, in the low 64 bits.
[[gnu::target("avx2")]] inline __m128i QuarterFirstWords(__m256i v) {
  const __m256i gather = _mm256_setr_epi8(
      0, 1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
      0, 1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  return _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, gather),
                                  _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0)));
}

// One row of four blocks (16x4 samples) of the Intra 16x16 kernel below,
// quantised as the chroma kernel further down does, but with the four
// blocks side by side (one 16-sample load a row; blocks 0 and 1 in the
// low lane, 2 and 3 in the high one); the DCs are cleared in the stored
// levels and returned as transformed, in 32-bit lanes. `out` and `max` are the
// row's first block in coefficient order; its third block is two blocks of a
// quadrant on.
[[gnu::target("avx2")]] inline __m128i DctQuantLumaRow(int16_t* out,
                                                       int16_t* max,
                                                       const uint8_t* s,
                                                       int32_t ss,
                                                       const uint8_t* p,
                                                       int32_t ps,
                                                       __m256i f_even,
                                                       __m256i f_odd,
                                                       __m256i m_even,
                                                       __m256i m_odd) {
  __m256i r0 = RowDiff16(s, p);
  __m256i r1 = RowDiff16(s + ss, p + ps);
  __m256i r2 = RowDiff16(s + 2 * ss, p + 2 * ps);
  __m256i r3 = RowDiff16(s + 3 * ss, p + 3 * ps);
  Forward4(&r0, &r1, &r2, &r3);
  Transpose4x4Quarters(&r0, &r1, &r2, &r3);
  Forward4(&r0, &r1, &r2, &r3);
  Transpose4x4Quarters(&r0, &r1, &r2, &r3);
  const __m256i q0 = _mm256_mulhi_epu16(
      _mm256_add_epi16(_mm256_abs_epi16(r0), f_even), m_even);
  const __m256i q1 =
      _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_abs_epi16(r1), f_odd), m_odd);
  const __m256i q2 = _mm256_mulhi_epu16(
      _mm256_add_epi16(_mm256_abs_epi16(r2), f_even), m_even);
  const __m256i q3 =
      _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_abs_epi16(r3), f_odd), m_odd);
  constexpr int kDcWords = 0x11;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ac0 = _mm256_blend_epi16(q0, zero, kDcWords);
  const __m256i l0 = _mm256_sign_epi16(ac0, r0);
  const __m256i l1 = _mm256_sign_epi16(q1, r1);
  const __m256i l2 = _mm256_sign_epi16(q2, r2);
  const __m256i l3 = _mm256_sign_epi16(q3, r3);
  const __m256i a = _mm256_unpacklo_epi64(l0, l1);
  const __m256i b = _mm256_unpacklo_epi64(l2, l3);
  const __m256i c = _mm256_unpackhi_epi64(l0, l1);
  const __m256i d = _mm256_unpackhi_epi64(l2, l3);
  __m256i* o = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(o, _mm256_permute2x128_si256(a, b, 0x20));
  _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(c, d, 0x20));
  _mm256_storeu_si256(o + 4, _mm256_permute2x128_si256(a, b, 0x31));
  _mm256_storeu_si256(o + 5, _mm256_permute2x128_si256(c, d, 0x31));
  __m256i m =
      _mm256_max_epi16(_mm256_max_epi16(ac0, q1), _mm256_max_epi16(q2, q3));
  m = _mm256_max_epi16(m, _mm256_srli_epi64(m, 32));
  m = _mm256_max_epi16(m, _mm256_srli_epi64(m, 16));
  const __m128i maxima = QuarterFirstWords(m);
  const int32_t left = _mm_cvtsi128_si32(maxima);
  const int32_t right = _mm_extract_epi32(maxima, 1);
  memcpy(max, &left, sizeof(left));
  memcpy(max + 4, &right, sizeof(right));
  return _mm_cvtepi16_epi32(QuarterFirstWords(r0));
}

// One Hadamard butterfly across four registers of 32-bit lanes, in the
// portable kernel's output order.
[[gnu::target("avx2")]] inline void Hadamard4(__m128i* p0,
                                              __m128i* p1,
                                              __m128i* p2,
                                              __m128i* p3) {
  const __m128i s01 = _mm_add_epi32(*p0, *p1);
  const __m128i d01 = _mm_sub_epi32(*p0, *p1);
  const __m128i s23 = _mm_add_epi32(*p2, *p3);
  const __m128i d23 = _mm_sub_epi32(*p2, *p3);
  *p0 = _mm_add_epi32(s01, s23);
  *p1 = _mm_sub_epi32(s01, s23);
  *p2 = _mm_sub_epi32(d01, d23);
  *p3 = _mm_add_epi32(d01, d23);
}

[[gnu::target("avx2")]] inline void Transpose4x4Epi32(__m128i* p0,
                                                      __m128i* p1,
                                                      __m128i* p2,
                                                      __m128i* p3) {
  const __m128i t0 = _mm_unpacklo_epi32(*p0, *p1);
  const __m128i t1 = _mm_unpacklo_epi32(*p2, *p3);
  const __m128i t2 = _mm_unpackhi_epi32(*p0, *p1);
  const __m128i t3 = _mm_unpackhi_epi32(*p2, *p3);
  *p0 = _mm_unpacklo_epi64(t0, t1);
  *p1 = _mm_unpackhi_epi64(t0, t1);
  *p2 = _mm_unpacklo_epi64(t2, t3);
  *p3 = _mm_unpackhi_epi64(t2, t3);
}

// The Intra 16x16 luma in one call: four rows of four blocks, then the
// Hadamard of the sixteen DCs the rows returned in registers (both of its
// passes exact, so columns first here and rows first in the portable
// kernel agree). No DC goes through memory, and the levels are stored
// with their DCs already cleared.
[[gnu::target("avx2")]] int32_t DctQuantI16x16Ac(int16_t* coefficients,
                                                 const uint8_t* source,
                                                 int32_t ss,
                                                 const uint8_t* prediction,
                                                 int32_t ps,
                                                 const int16_t* ff,
                                                 const int16_t* mf,
                                                 int16_t* max,
                                                 int16_t* dc) {
  const __m256i f_even = RowFactors(ff), f_odd = RowFactors(ff + 4);
  const __m256i m_even = RowFactors(mf), m_odd = RowFactors(mf + 4);
  // Block row r starts at quadrant 2 * (r / 2), block 2 * (r % 2).
  __m128i v0 = DctQuantLumaRow(coefficients, max, source, ss, prediction, ps,
                               f_even, f_odd, m_even, m_odd);
  __m128i v1 =
      DctQuantLumaRow(coefficients + 32, max + 2, source + 4 * ss, ss,
                      prediction + 4 * ps, ps, f_even, f_odd, m_even, m_odd);
  __m128i v2 =
      DctQuantLumaRow(coefficients + 128, max + 8, source + 8 * ss, ss,
                      prediction + 8 * ps, ps, f_even, f_odd, m_even, m_odd);
  __m128i v3 =
      DctQuantLumaRow(coefficients + 160, max + 10, source + 12 * ss, ss,
                      prediction + 12 * ps, ps, f_even, f_odd, m_even, m_odd);
  Hadamard4(&v0, &v1, &v2, &v3);  // down the columns
  Transpose4x4Epi32(&v0, &v1, &v2, &v3);
  Hadamard4(&v0, &v1, &v2, &v3);  // along the rows
  Transpose4x4Epi32(&v0, &v1, &v2, &v3);
  const __m128i one = _mm_set1_epi32(1);
  v0 = _mm_srai_epi32(_mm_add_epi32(v0, one), 1);
  v1 = _mm_srai_epi32(_mm_add_epi32(v1, one), 1);
  v2 = _mm_srai_epi32(_mm_add_epi32(v2, one), 1);
  v3 = _mm_srai_epi32(_mm_add_epi32(v3, one), 1);
  // The DC quantisation as QuantSixteen, exact for the tables' factors
  // (from 0, below 2^15: |dc| + ff stays below 2^16 unsigned); others go
  // to the portable kernel.
  const __m256i x = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_packs_epi32(v0, v1)), _mm_packs_epi32(v2, v3),
      1);
  const int16_t dc_ff = static_cast<int16_t>(2 * ff[0]);
  const int16_t dc_mf = static_cast<int16_t>(mf[0] >> 1);
  __m256i* out = reinterpret_cast<__m256i*>(dc);
  if (dc_ff < 0 || dc_mf < 0) {
    _mm256_storeu_si256(out, x);
    Qv264Quant4x4Dc_c(dc, dc_ff, dc_mf);
    return !_mm256_testz_si256(_mm256_loadu_si256(out),
                               _mm256_loadu_si256(out));
  }
  const __m256i level =
      QuantSixteen(x, _mm256_set1_epi16(dc_ff), _mm256_set1_epi16(dc_mf));
  _mm256_storeu_si256(out, level);
  return !_mm256_testz_si256(level, level);
}

// An intra chroma plane's four blocks (an 8x8 area, blocks 0 and 1 of each
// row pair in the low lane, 2 and 3 in the high one) transformed, their
// AC quantised in the registers the transform leaves them in (after the
// second transpose register v holds row v of the four blocks, so the
// factors are the table's first four or last four in every quarter) and
// stored with each DC cleared; the DCs stay in a register for their 2x2
// transform and quantisation, in 32-bit lanes (the sums pass 16 bits).
// The product (|f| + ff) * mf stays below 2^31 for the tables' factors
// and any transform of 8-bit samples (|f| <= 16 * 4 * 255), so the low
// 32-bit multiply is the portable kernel's.
[[gnu::target("avx2")]] int32_t DctQuantChroma(int16_t* coefficients,
                                               const uint8_t* source,
                                               int32_t ss,
                                               const uint8_t* prediction,
                                               int32_t ps,
                                               const int16_t* ff,
                                               const int16_t* mf,
                                               int16_t* max,
                                               int16_t* dc_levels) {
  __m256i r0 = RowPairDiff(source, ss, prediction, ps);
  __m256i r1 = RowPairDiff(source + ss, ss, prediction + ps, ps);
  __m256i r2 = RowPairDiff(source + 2 * ss, ss, prediction + 2 * ps, ps);
  __m256i r3 = RowPairDiff(source + 3 * ss, ss, prediction + 3 * ps, ps);
  Forward4(&r0, &r1, &r2, &r3);
  Transpose4x4Quarters(&r0, &r1, &r2, &r3);
  Forward4(&r0, &r1, &r2, &r3);
  Transpose4x4Quarters(&r0, &r1, &r2, &r3);
  const __m256i f_even = RowFactors(ff), f_odd = RowFactors(ff + 4);
  const __m256i m_even = RowFactors(mf), m_odd = RowFactors(mf + 4);
  // Magnitudes of the levels (below 2^14: |x| + ff < 2^16, mf < 2^14),
  // then signed as the coefficients (a zero coefficient gives zero, as
  // the tables' factors quantise it).
  const __m256i q0 = _mm256_mulhi_epu16(
      _mm256_add_epi16(_mm256_abs_epi16(r0), f_even), m_even);
  const __m256i q1 =
      _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_abs_epi16(r1), f_odd), m_odd);
  const __m256i q2 = _mm256_mulhi_epu16(
      _mm256_add_epi16(_mm256_abs_epi16(r2), f_even), m_even);
  const __m256i q3 =
      _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_abs_epi16(r3), f_odd), m_odd);
  constexpr int kDcWords = 0x11;
  const __m256i ac0 = _mm256_blend_epi16(q0, _mm256_setzero_si256(), kDcWords);
  const __m256i l0 = _mm256_sign_epi16(ac0, r0);
  const __m256i l1 = _mm256_sign_epi16(q1, r1);
  const __m256i l2 = _mm256_sign_epi16(q2, r2);
  const __m256i l3 = _mm256_sign_epi16(q3, r3);
  const __m256i a = _mm256_unpacklo_epi64(l0, l1);
  const __m256i b = _mm256_unpacklo_epi64(l2, l3);
  const __m256i c = _mm256_unpackhi_epi64(l0, l1);
  const __m256i d = _mm256_unpackhi_epi64(l2, l3);
  __m256i* out = reinterpret_cast<__m256i*>(coefficients);
  _mm256_storeu_si256(out, _mm256_permute2x128_si256(a, b, 0x20));
  _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(c, d, 0x20));
  _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(a, b, 0x31));
  _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(c, d, 0x31));
  __m256i m =
      _mm256_max_epi16(_mm256_max_epi16(ac0, q1), _mm256_max_epi16(q2, q3));
  m = _mm256_max_epi16(m, _mm256_srli_epi64(m, 32));
  m = _mm256_max_epi16(m, _mm256_srli_epi64(m, 16));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(max), QuarterFirstWords(m));

  // The DCs c0..c3: pair sums and differences, then again.
  const __m128i alternate = _mm_setr_epi32(1, -1, 1, -1);
  const __m128i dc = _mm_cvtepi16_epi32(QuarterFirstWords(r0));
  const __m128i pairs = _mm_hadd_epi32(dc, _mm_sign_epi32(dc, alternate));
  // c0+c1+c2+c3, c0-c1+c2-c3, c0+c1-c2-c3, c0-c1-c2+c3.
  const __m128i f = _mm_hadd_epi32(pairs, _mm_sign_epi32(pairs, alternate));
  const int16_t dc_ff = static_cast<int16_t>(2 * ff[0]);
  const int16_t dc_mf = static_cast<int16_t>(mf[0] >> 1);
  const __m128i level = _mm_sign_epi32(
      _mm_srai_epi32(_mm_mullo_epi32(
                         _mm_add_epi32(_mm_abs_epi32(f), _mm_set1_epi32(dc_ff)),
                         _mm_set1_epi32(dc_mf)),
                     16),
      f);
  const __m128i words = _mm_packs_epi32(level, level);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dc_levels), words);
  // Four lanes: the count of the non-zero ones without a population count
  // (the processor flags the table is chosen by do not promise one).
  static constexpr int8_t kZeros[16] = {0, 1, 1, 2, 1, 2, 2, 3,
                                        1, 2, 2, 3, 2, 3, 3, 4};
  const int zeros = _mm_movemask_ps(
      _mm_castsi128_ps(_mm_cmpeq_epi32(level, _mm_setzero_si128())));
  return 4 - kZeros[zeros];
}

// Four differences of a row in the low words.
[[gnu::target("avx2")]] inline __m128i RowDiff4(const uint8_t* s,
                                                const uint8_t* p) {
  int32_t a, b;
  memcpy(&a, s, sizeof(a));
  memcpy(&b, p, sizeof(b));
  return _mm_sub_epi16(_mm_cvtepu8_epi16(_mm_cvtsi32_si128(a)),
                       _mm_cvtepu8_epi16(_mm_cvtsi32_si128(b)));
}

// One 4x4 block transformed and quantised in 128-bit registers: rows 0
// and 1 in one, 2 and 3 in the other (so each takes the table's eight
// factors as they stand), the transposes as in the four-block kernel
// with the right-hand block empty.
[[gnu::target("avx2")]] int32_t DctQuant4x4(int16_t* coefficients,
                                            const uint8_t* source,
                                            int32_t ss,
                                            const uint8_t* prediction,
                                            int32_t ps,
                                            const int16_t* ff,
                                            const int16_t* mf) {
  __m128i r0 = RowDiff4(source, prediction);
  __m128i r1 = RowDiff4(source + ss, prediction + ps);
  __m128i r2 = RowDiff4(source + 2 * ss, prediction + 2 * ps);
  __m128i r3 = RowDiff4(source + 3 * ss, prediction + 3 * ps);
  for (int pass = 0; pass < 2; ++pass) {
    const __m128i s03 = _mm_add_epi16(r0, r3);
    const __m128i d03 = _mm_sub_epi16(r0, r3);
    const __m128i s12 = _mm_add_epi16(r1, r2);
    const __m128i d12 = _mm_sub_epi16(r1, r2);
    const __m128i f0 = _mm_add_epi16(s03, s12);
    const __m128i f1 = _mm_add_epi16(_mm_add_epi16(d03, d03), d12);
    const __m128i f2 = _mm_sub_epi16(s03, s12);
    const __m128i f3 = _mm_sub_epi16(d03, _mm_add_epi16(d12, d12));
    // 4x4 transpose of the low four words of f0..f3.
    const __m128i t0 = _mm_unpacklo_epi16(f0, f1);
    const __m128i t1 = _mm_unpacklo_epi16(f2, f3);
    r0 = _mm_unpacklo_epi32(t0, t1);
    r1 = _mm_unpackhi_epi64(r0, r0);
    r2 = _mm_unpackhi_epi32(t0, t1);
    r3 = _mm_unpackhi_epi64(r2, r2);
  }
  const __m128i x01 = _mm_unpacklo_epi64(r0, r1);
  const __m128i x23 = _mm_unpacklo_epi64(r2, r3);
  const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ff));
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf));
  const __m128i q01 = _mm_mulhi_epu16(_mm_add_epi16(_mm_abs_epi16(x01), f), m);
  const __m128i q23 = _mm_mulhi_epu16(_mm_add_epi16(_mm_abs_epi16(x23), f), m);
  __m128i* out = reinterpret_cast<__m128i*>(coefficients);
  _mm_storeu_si128(out, _mm_sign_epi16(q01, x01));
  _mm_storeu_si128(out + 1, _mm_sign_epi16(q23, x23));
  const __m128i any = _mm_or_si128(q01, q23);
  return !_mm_testz_si128(any, any);
}

}  // namespace

const TransformKernels* Avx2TransformKernels() {
  static const TransformKernels* kernels = []() -> const TransformKernels* {
    const TransformKernels* sse2 = Sse2TransformKernels();
    if (!sse2)
      return nullptr;
    static TransformKernels k = *sse2;
    k.dct_four4x4 = DctFourT4;
    k.idct_four4x4_rec = IdctFourT4Rec;
    k.quant_four4x4_max = QuantFourBlocksMax<false>;
    k.quant_four4x4_ac_max = QuantFourBlocksMax<true>;
    k.dct_quant_i16x16_ac = DctQuantI16x16Ac;
    k.dct_quant_chroma = DctQuantChroma;
    k.dct_quant4x4 = DctQuant4x4;
    return &k;
  }();
  return kernels;
}

#else

const TransformKernels* Avx2TransformKernels() {
  return nullptr;
}

#endif

}  // namespace Qv264Enc
