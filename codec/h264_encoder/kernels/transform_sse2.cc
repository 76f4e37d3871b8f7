#include "codec/h264_encoder/kernels/transform_sse2.h"

#include "codec/h264_encoder/kernels/pixel_kernels.h"
#include "codec/h264_encoder/kernels/scan_count.h"

#include "codec/h264_encoder/kernels/sse2_loads.h"
#include "codec/h264_encoder/kernels/transform_composed.h"

namespace Qv264Enc {

const TransformKernels& PortableTransformKernels() {
  static constexpr TransformKernels kPortable = {
      Qv264DctT4_c,
      Qv264DctFourT4_c,
      Qv264Quant4x4_c,
      Qv264QuantFour4x4_c,
      Qv264QuantFour4x4Max_c,
      Qv264GetNoneZeroCount_c,
      Qv264Scan4x4DcAc_c,
      Qv264Scan4x4Ac_c,
      Qv264IDctT4Rec_c,
      QvsQv264IdctFourT4Rec_c,
      Qv264Quant8x8_c,
      Qv264HadamardT4Dc_c,
      Qv264Quant4x4Dc_c,
      QvsHadamardQuant2x2_c,
      Qv264QuantFour4x4AcMax_c,
      Qv264DctQuantI16x16Ac_c,
      Qv264DctQuantChroma_c,
      Qv264DctQuant4x4_c,
      Qv264IDctDcFourT4Rec_c,
  };
  return kPortable;
}

#if defined(__SSE2__)

namespace {

using sse2::Load4;
using sse2::Load8;
using sse2::Store4;

// Eight differences of a row as 16-bit lanes (four when `kWide` is
// false).
template <bool kWide>
inline __m128i RowDiff(const uint8_t* s, const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  if constexpr (kWide) {
    return _mm_sub_epi16(_mm_unpacklo_epi8(Load8(s), zero),
                         _mm_unpacklo_epi8(Load8(p), zero));
  } else {
    return _mm_sub_epi16(_mm_unpacklo_epi8(Load4(s), zero),
                         _mm_unpacklo_epi8(Load4(p), zero));
  }
}

// The forward core transform across four registers, lane by lane.
inline void Forward4(__m128i* r0, __m128i* r1, __m128i* r2, __m128i* r3) {
  const __m128i s03 = _mm_add_epi16(*r0, *r3);
  const __m128i d03 = _mm_sub_epi16(*r0, *r3);
  const __m128i s12 = _mm_add_epi16(*r1, *r2);
  const __m128i d12 = _mm_sub_epi16(*r1, *r2);
  *r0 = _mm_add_epi16(s03, s12);
  *r1 = _mm_add_epi16(_mm_add_epi16(d03, d03), d12);
  *r2 = _mm_sub_epi16(s03, s12);
  *r3 = _mm_sub_epi16(d03, _mm_add_epi16(d12, d12));
}

// Transposes the 4x4 block of 16-bit lanes in each half of four registers.
inline void Transpose4x4Halves(__m128i* r0,
                               __m128i* r1,
                               __m128i* r2,
                               __m128i* r3) {
  const __m128i t0 = _mm_unpacklo_epi16(*r0, *r1);
  const __m128i t1 = _mm_unpacklo_epi16(*r2, *r3);
  const __m128i t2 = _mm_unpackhi_epi16(*r0, *r1);
  const __m128i t3 = _mm_unpackhi_epi16(*r2, *r3);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t1);
  const __m128i u1 = _mm_unpackhi_epi32(t0, t1);
  const __m128i u2 = _mm_unpacklo_epi32(t2, t3);
  const __m128i u3 = _mm_unpackhi_epi32(t2, t3);
  *r0 = _mm_unpacklo_epi64(u0, u2);
  *r1 = _mm_unpackhi_epi64(u0, u2);
  *r2 = _mm_unpacklo_epi64(u1, u3);
  *r3 = _mm_unpackhi_epi64(u1, u3);
}

// Rows r0..r3 of differences (two blocks side by side when `kWide`) to
// the coefficients of each block, rows of four: r_k holds row k of the
// left block in lanes 0-3 and of the right one in lanes 4-7.
inline void ForwardBlocks(__m128i* r0, __m128i* r1, __m128i* r2, __m128i* r3) {
  Forward4(r0, r1, r2, r3);  // vertical frequencies
  Transpose4x4Halves(r0, r1, r2, r3);
  Forward4(r0, r1, r2, r3);  // horizontal frequencies
  Transpose4x4Halves(r0, r1, r2, r3);
}

// Stores row k of the left block at out[4k], of the right one at
// out[16 + 4k].
inline void StoreBlockRows(int16_t* out,
                           __m128i r0,
                           __m128i r1,
                           __m128i r2,
                           __m128i r3) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi64(r0, r1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                   _mm_unpacklo_epi64(r2, r3));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                   _mm_unpackhi_epi64(r0, r1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24),
                   _mm_unpackhi_epi64(r2, r3));
}

// Four rows of differences from `s` and `p` (eight wide when `kWide`).
template <bool kWide>
inline void LoadDiffRows(const uint8_t* s,
                         int32_t ss,
                         const uint8_t* p,
                         int32_t ps,
                         __m128i* r) {
  for (int y = 0; y < 4; ++y)
    r[y] = RowDiff<kWide>(s + y * ss, p + y * ps);
}

void DctT4(int16_t* coefficients,
           const uint8_t* source,
           int32_t ss,
           const uint8_t* prediction,
           int32_t ps) {
  __m128i r[4];
  LoadDiffRows<false>(source, ss, prediction, ps, r);
  ForwardBlocks(&r[0], &r[1], &r[2], &r[3]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients),
                   _mm_unpacklo_epi64(r[0], r[1]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients + 8),
                   _mm_unpacklo_epi64(r[2], r[3]));
}

// Blocks 0 and 1 from the top four rows, 2 and 3 from the next four.
void DctFourT4(int16_t* coefficients,
               const uint8_t* source,
               int32_t ss,
               const uint8_t* prediction,
               int32_t ps) {
  for (int half = 0; half < 2; ++half) {
    __m128i r[4];
    LoadDiffRows<true>(source + 4 * half * ss, ss, prediction + 4 * half * ps,
                       ps, r);
    ForwardBlocks(&r[0], &r[1], &r[2], &r[3]);
    StoreBlockRows(coefficients + 32 * half, r[0], r[1], r[2], r[3]);
  }
}

// Eight coefficients of two rows against their ff and mf rows.
inline __m128i QuantEight(__m128i x, __m128i ff, __m128i mf) {
  const __m128i sign = _mm_srai_epi16(x, 15);
  // |x| as unsigned 16 bits (32768 for -32768); |x| + ff stays below 2^16.
  const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
  const __m128i level = _mm_mulhi_epu16(_mm_add_epi16(magnitude, ff), mf);
  return _mm_sub_epi16(_mm_xor_si128(level, sign), sign);
}

void Quant4x4(int16_t* coefficients, const int16_t* ff, const int16_t* mf) {
  const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ff));
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf));
  for (int i = 0; i < 16; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(coefficients + i);
    _mm_storeu_si128(p, QuantEight(_mm_loadu_si128(p), f, m));
  }
}

void QuantFour4x4(int16_t* coefficients, const int16_t* ff, const int16_t* mf) {
  const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ff));
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf));
  for (int i = 0; i < 64; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(coefficients + i);
    _mm_storeu_si128(p, QuantEight(_mm_loadu_si128(p), f, m));
  }
}

// The 8x8 quantisation in 16-bit lanes as QuantEight, which is exact for
// ff from 0 and mf up to 32767 (the tables' values, mf falling with the
// QP); any other factor sends the block to the portable kernel.
void Quant8x8(int16_t* coefficients, const int16_t* ff, const int32_t* mf) {
  __m128i wide = _mm_setzero_si128(), negative = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 4) {
    wide = _mm_or_si128(
        wide, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + i)));
  }
  for (int i = 0; i < 64; i += 8) {
    negative = _mm_or_si128(
        negative, _mm_loadu_si128(reinterpret_cast<const __m128i*>(ff + i)));
  }
  const bool in_range = _mm_movemask_epi8(_mm_cmpeq_epi32(
                            _mm_and_si128(wide, _mm_set1_epi32(~0x7fff)),
                            _mm_setzero_si128())) == 0xffff &&
                        (_mm_movemask_epi8(negative) & 0xaaaa) == 0;
  if (!in_range) {
    Qv264Quant8x8_c(coefficients, ff, mf);
    return;
  }
  for (int i = 0; i < 64; i += 8) {
    const __m128i m = _mm_packs_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + i)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + i + 4)));
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ff + i));
    __m128i* p = reinterpret_cast<__m128i*>(coefficients + i);
    _mm_storeu_si128(p, QuantEight(_mm_loadu_si128(p), f, m));
  }
}

// Four blocks quantised and the largest level of each. With `kKeepDc`
// each block's DC lane is masked out of the quantisation and put back
// unchanged, in registers (the AC form): a DC cleared in memory before the
// full-width loads would stall them.
template <bool kKeepDc>
void QuantFourBlocksMax(int16_t* coefficients,
                        const int16_t* ff,
                        const int16_t* mf,
                        int16_t* max) {
  const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ff));
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf));
  const __m128i dc = _mm_setr_epi16(kKeepDc ? -1 : 0, 0, 0, 0, 0, 0, 0, 0);
  __m128i v[4];
  for (int b = 0; b < 4; ++b) {
    __m128i* p = reinterpret_cast<__m128i*>(coefficients + 16 * b);
    const __m128i first = _mm_loadu_si128(p);
    const __m128i lo = QuantEight(_mm_andnot_si128(dc, first), f, m);
    const __m128i hi = QuantEight(_mm_loadu_si128(p + 1), f, m);
    _mm_storeu_si128(
        p, _mm_or_si128(_mm_andnot_si128(dc, lo), _mm_and_si128(dc, first)));
    _mm_storeu_si128(p + 1, hi);
    // Levels stay below 2^15, so their absolute values compare signed.
    const __m128i sign_lo = _mm_srai_epi16(lo, 15);
    const __m128i sign_hi = _mm_srai_epi16(hi, 15);
    v[b] = _mm_max_epi16(_mm_sub_epi16(_mm_xor_si128(lo, sign_lo), sign_lo),
                         _mm_sub_epi16(_mm_xor_si128(hi, sign_hi), sign_hi));
  }
  sse2::StoreFourBlockMaxima(v, max);
}

constexpr auto QuantFour4x4Max = QuantFourBlocksMax<false>;
constexpr auto QuantFour4x4AcMax = QuantFourBlocksMax<true>;

int32_t NonZeroCount4x4(const int16_t* levels) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_cmpeq_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels)), zero);
  const __m128i b = _mm_cmpeq_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8)), zero);
  // A byte of 1 per zero coefficient, summed by PSADBW (no population
  // count instruction in SSE2: the builtin would be a library call).
  const __m128i ones = _mm_sub_epi8(zero, _mm_packs_epi16(a, b));
  const __m128i sums = _mm_sad_epu8(ones, zero);
  const int zeros =
      _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
  return 16 - zeros;
}

// The frame zig-zag order of a 4x4 block in two registers: raster 0, 1,
// 4, 8, 5, 2, 3, 6 and 9, 12, 13, 10, 7, 11, 14, 15.
inline void ZigZag(const int16_t* coefficients, __m128i* lo, __m128i* hi) {
  const __m128i r0 =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients));
  const __m128i r1 =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8));
  // Each row with its middle two pairs swapped: 0 1 4 5 2 3 6 7.
  const __m128i y = _mm_shuffle_epi32(r0, _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i z = _mm_shuffle_epi32(r1, _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i first3 = _mm_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0);
  const __m128i last4 = _mm_setr_epi16(0, 0, 0, 0, -1, -1, -1, -1);
  // 0 1 4 _ | 5 2 3 6, then 8 into the gap.
  *lo = _mm_or_si128(_mm_and_si128(y, first3),
                     _mm_and_si128(_mm_slli_si128(y, 2), last4));
  *lo = _mm_insert_epi16(*lo, _mm_extract_epi16(r1, 0), 3);
  // 9 12 13 10 | _ 11 14 15, then 7 into the gap.
  const __m128i first4 = _mm_setr_epi16(-1, -1, -1, -1, 0, 0, 0, 0);
  const __m128i last3 = _mm_setr_epi16(0, 0, 0, 0, 0, -1, -1, -1);
  *hi = _mm_or_si128(_mm_and_si128(_mm_srli_si128(z, 2), first4),
                     _mm_and_si128(z, last3));
  *hi = _mm_insert_epi16(*hi, _mm_extract_epi16(r0, 7), 4);
}

void Scan4x4DcAc(int16_t* levels, const int16_t* coefficients) {
  __m128i lo, hi;
  ZigZag(coefficients, &lo, &hi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(levels), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + 8), hi);
}

// Scan positions 1..15, then a zero.
void Scan4x4Ac(int16_t* levels, const int16_t* coefficients) {
  __m128i lo, hi;
  ZigZag(coefficients, &lo, &hi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(levels),
                   _mm_or_si128(_mm_srli_si128(lo, 2), _mm_slli_si128(hi, 14)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + 8),
                   _mm_srli_si128(hi, 2));
}

// The non-zero words of two registers (PSADBW sums the bytes of 1 a
// zero's compare leaves).
inline int32_t NonZeroWords(__m128i lo, __m128i hi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i zeros = _mm_sub_epi8(
      zero,
      _mm_packs_epi16(_mm_cmpeq_epi16(lo, zero), _mm_cmpeq_epi16(hi, zero)));
  const __m128i sums = _mm_sad_epu8(zeros, zero);
  return 16 - _mm_cvtsi128_si32(sums) -
         _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}

int32_t Scan4x4DcAcCount(int16_t* levels, const int16_t* coefficients) {
  __m128i lo, hi;
  ZigZag(coefficients, &lo, &hi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(levels), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + 8), hi);
  return NonZeroWords(lo, hi);
}

int32_t Scan4x4AcCount(int16_t* levels, const int16_t* coefficients) {
  __m128i lo, hi;
  ZigZag(coefficients, &lo, &hi);
  lo = _mm_or_si128(_mm_srli_si128(lo, 2), _mm_slli_si128(hi, 14));
  hi = _mm_srli_si128(hi, 2);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(levels), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + 8), hi);
  return NonZeroWords(lo, hi);
}

constexpr ScanCountKernels kSse2ScanCount = {Scan4x4DcAcCount, Scan4x4AcCount};

// The inverse core transform across four registers of 32-bit lanes.
inline void Inverse4(__m128i* r0, __m128i* r1, __m128i* r2, __m128i* r3) {
  const __m128i e = _mm_add_epi32(*r0, *r2);
  const __m128i f = _mm_sub_epi32(*r0, *r2);
  const __m128i g = _mm_sub_epi32(_mm_srai_epi32(*r1, 1), *r3);
  const __m128i h = _mm_add_epi32(*r1, _mm_srai_epi32(*r3, 1));
  *r0 = _mm_add_epi32(e, h);
  *r1 = _mm_add_epi32(f, g);
  *r2 = _mm_sub_epi32(f, g);
  *r3 = _mm_sub_epi32(e, h);
}

inline void Transpose4x4(__m128i* r0, __m128i* r1, __m128i* r2, __m128i* r3) {
  const __m128i t0 = _mm_unpacklo_epi32(*r0, *r1);
  const __m128i t1 = _mm_unpacklo_epi32(*r2, *r3);
  const __m128i t2 = _mm_unpackhi_epi32(*r0, *r1);
  const __m128i t3 = _mm_unpackhi_epi32(*r2, *r3);
  *r0 = _mm_unpacklo_epi64(t0, t1);
  *r1 = _mm_unpackhi_epi64(t0, t1);
  *r2 = _mm_unpacklo_epi64(t2, t3);
  *r3 = _mm_unpackhi_epi64(t2, t3);
}

// The luma DC quantisation as QuantEight, exact for ff from 0 and mf up
// to 32767 (the tables' factors: |dc| + ff stays below 2^16 unsigned);
// other factors go to the portable kernel.
void Quant4x4Dc(int16_t* dc, int16_t ff, int16_t mf) {
  if (ff < 0 || mf < 0) {
    Qv264Quant4x4Dc_c(dc, ff, mf);
    return;
  }
  const __m128i f = _mm_set1_epi16(ff);
  const __m128i m = _mm_set1_epi16(mf);
  for (int i = 0; i < 16; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(dc + i);
    _mm_storeu_si128(p, QuantEight(_mm_loadu_si128(p), f, m));
  }
}

// One Hadamard butterfly across four registers of 32-bit lanes.
inline void Hadamard4(__m128i* p) {
  const __m128i s01 = _mm_add_epi32(p[0], p[1]);
  const __m128i d01 = _mm_sub_epi32(p[0], p[1]);
  const __m128i s23 = _mm_add_epi32(p[2], p[3]);
  const __m128i d23 = _mm_sub_epi32(p[2], p[3]);
  p[0] = _mm_add_epi32(s01, s23);
  p[1] = _mm_sub_epi32(s01, s23);
  p[2] = _mm_sub_epi32(d01, d23);
  p[3] = _mm_add_epi32(d01, d23);
}

inline void Transpose4x4Epi32(__m128i* p) {
  const __m128i t0 = _mm_unpacklo_epi32(p[0], p[1]);
  const __m128i t1 = _mm_unpacklo_epi32(p[2], p[3]);
  const __m128i t2 = _mm_unpackhi_epi32(p[0], p[1]);
  const __m128i t3 = _mm_unpackhi_epi32(p[2], p[3]);
  p[0] = _mm_unpacklo_epi64(t0, t1);
  p[1] = _mm_unpackhi_epi64(t0, t1);
  p[2] = _mm_unpacklo_epi64(t2, t3);
  p[3] = _mm_unpackhi_epi64(t2, t3);
}

// The luma DC Hadamard in 32-bit lanes (its sums pass 16 bits before the
// halving). The DCs are gathered a column to a register, so the first
// butterfly transforms the rows and the second, after one transpose, the
// columns; both passes are exact, so their order is free. PACKSSDW is the
// portable kernel's saturation.
void HadamardT4Dc(int16_t* dc, int16_t* coefficients) {
  auto at = [coefficients](int raster) -> int32_t {
    return coefficients[16 * g_kuiRasterToCoeffBlock[raster]];
  };
  __m128i v[4];
  for (int j = 0; j < 4; ++j)
    v[j] = _mm_setr_epi32(at(j), at(4 + j), at(8 + j), at(12 + j));
  Hadamard4(v);
  Transpose4x4Epi32(v);
  Hadamard4(v);
  const __m128i one = _mm_set1_epi32(1);
  for (int k = 0; k < 4; ++k)
    v[k] = _mm_srai_epi32(_mm_add_epi32(v[k], one), 1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dc), _mm_packs_epi32(v[0], v[1]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dc + 8),
                   _mm_packs_epi32(v[2], v[3]));
}

// The chroma DC transform and quantisation: the four sums in 32-bit lanes
// (they pass 16 bits), (|f| + ff) * mf >> 16 as two unsigned 32x32-bit
// multiplies (even and odd lanes), exact with ff and mf from 0 (the
// tables'; others take the portable kernel) wherever the portable
// kernel's 32-bit product is defined.
int32_t HadamardQuant2x2(int16_t* coefficients,
                         int16_t ff,
                         int16_t mf,
                         int16_t* dct,
                         int16_t* levels) {
  if (ff < 0 || mf < 0)
    return QvsHadamardQuant2x2_c(coefficients, ff, mf, dct, levels);
  const int32_t c0 = coefficients[0], c1 = coefficients[16],
                c2 = coefficients[32], c3 = coefficients[48];
  const __m128i f = _mm_setr_epi32(c0 + c1 + c2 + c3, c0 - c1 + c2 - c3,
                                   c0 + c1 - c2 - c3, c0 - c1 - c2 + c3);
  for (int i = 0; i < 4; ++i)
    coefficients[16 * i] = 0;
  const __m128i sign = _mm_srai_epi32(f, 31);
  const __m128i a = _mm_add_epi32(_mm_sub_epi32(_mm_xor_si128(f, sign), sign),
                                  _mm_set1_epi32(ff));
  const __m128i m = _mm_set1_epi32(mf);
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(a, m), 16);
  const __m128i odd =
      _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), m), 16);
  const __m128i magnitude =
      _mm_or_si128(_mm_and_si128(even, _mm_set_epi32(0, -1, 0, -1)),
                   _mm_slli_epi64(odd, 32));
  const __m128i level = _mm_sub_epi32(_mm_xor_si128(magnitude, sign), sign);
  const __m128i words = _mm_packs_epi32(f, level);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dct), words);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(levels),
                   _mm_srli_si128(words, 8));
  // Four lanes: the count of the non-zero ones without a population count.
  static constexpr int8_t kZeros[16] = {0, 1, 1, 2, 1, 2, 2, 3,
                                        1, 2, 2, 3, 2, 3, 3, 4};
  const int zeros = _mm_movemask_ps(
      _mm_castsi128_ps(_mm_cmpeq_epi32(level, _mm_setzero_si128())));
  return 4 - kZeros[zeros];
}

inline __m128i Widen(const int16_t* p) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}

// One reconstructed row: prediction + (v + 32) >> 6, clipped to 0..255.
inline void StoreRow(uint8_t* out, const uint8_t* prediction, __m128i v) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i residual =
      _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(32)), 6);
  const __m128i pred =
      _mm_unpacklo_epi16(_mm_unpacklo_epi8(Load4(prediction), zero), zero);
  const __m128i sum = _mm_add_epi32(pred, residual);
  const __m128i words = _mm_packs_epi32(sum, sum);
  Store4(out, _mm_packus_epi16(words, words));
}

void IDctT4Rec(uint8_t* out,
               int32_t os,
               const uint8_t* prediction,
               int32_t ps,
               const int16_t* coefficients) {
  // Coefficient rows; transposed, each register holds one column so that
  // the first pass runs along the rows as the portable kernel's does.
  __m128i r0 = Widen(coefficients);
  __m128i r1 = Widen(coefficients + 4);
  __m128i r2 = Widen(coefficients + 8);
  __m128i r3 = Widen(coefficients + 12);
  Transpose4x4(&r0, &r1, &r2, &r3);
  Inverse4(&r0, &r1, &r2, &r3);
  Transpose4x4(&r0, &r1, &r2, &r3);
  Inverse4(&r0, &r1, &r2, &r3);
  StoreRow(out, prediction, r0);
  StoreRow(out + os, prediction + ps, r1);
  StoreRow(out + 2 * os, prediction + 2 * ps, r2);
  StoreRow(out + 3 * os, prediction + 3 * ps, r3);
}

void IdctFourT4Rec(uint8_t* out,
                   int32_t os,
                   const uint8_t* prediction,
                   int32_t ps,
                   const int16_t* coefficients) {
  for (int b = 0; b < 4; ++b) {
    const int x = 4 * (b & 1), y = 4 * (b >> 1);
    IDctT4Rec(out + y * os + x, os, prediction + y * ps + x, ps,
              coefficients + 16 * b);
  }
}

// The two SSE2 kernels in one call, a piece of the luma and chroma ones
// below (the AVX2 set fuses them).
void DctQuantFour4x4AcMax(int16_t* coefficients,
                          const uint8_t* source,
                          int32_t ss,
                          const uint8_t* prediction,
                          int32_t ps,
                          const int16_t* ff,
                          const int16_t* mf,
                          int16_t* max) {
  composed::DctQuantFour4x4AcMax<DctFourT4, QuantFour4x4AcMax>(
      coefficients, source, ss, prediction, ps, ff, mf, max);
}

int32_t DctQuantI16x16Ac(int16_t* coefficients,
                         const uint8_t* source,
                         int32_t ss,
                         const uint8_t* prediction,
                         int32_t ps,
                         const int16_t* ff,
                         const int16_t* mf,
                         int16_t* max,
                         int16_t* dc) {
  return composed::DctQuantI16x16Ac<DctQuantFour4x4AcMax, HadamardT4Dc,
                                    Quant4x4Dc>(
      coefficients, source, ss, prediction, ps, ff, mf, max, dc);
}

int32_t DctQuantChroma(int16_t* coefficients,
                       const uint8_t* source,
                       int32_t ss,
                       const uint8_t* prediction,
                       int32_t ps,
                       const int16_t* ff,
                       const int16_t* mf,
                       int16_t* max,
                       int16_t* dc_levels) {
  return composed::DctQuantChroma<DctQuantFour4x4AcMax, HadamardQuant2x2>(
      coefficients, source, ss, prediction, ps, ff, mf, max, dc_levels);
}

int32_t DctQuant4x4(int16_t* coefficients,
                    const uint8_t* source,
                    int32_t ss,
                    const uint8_t* prediction,
                    int32_t ps,
                    const int16_t* ff,
                    const int16_t* mf) {
  return composed::DctQuant4x4<DctT4, Quant4x4>(coefficients, source, ss,
                                                prediction, ps, ff, mf);
}

// Each block's offset (dc + 32) >> 6 in 32-bit lanes (dc + 32 passes 16
// bits), added to the prediction in 16-bit lanes, where the sum cannot
// overflow; PACKUSWB clips as the portable kernel does.
void IdctDcFourT4Rec(uint8_t* out,
                     int32_t os,
                     const uint8_t* prediction,
                     int32_t ps,
                     const int16_t* coefficients) {
  const __m128i dc = _mm_setr_epi32(coefficients[0], coefficients[16],
                                    coefficients[32], coefficients[48]);
  const __m128i offsets =
      _mm_srai_epi32(_mm_add_epi32(dc, _mm_set1_epi32(32)), 6);
  const __m128i words = _mm_packs_epi32(offsets, offsets);
  const __m128i pairs = _mm_unpacklo_epi16(words, words);
  const __m128i top = _mm_unpacklo_epi32(pairs, pairs);     // blocks 0, 1
  const __m128i bottom = _mm_unpackhi_epi32(pairs, pairs);  // blocks 2, 3
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < 8; ++y) {
    const __m128i p = _mm_unpacklo_epi8(Load8(prediction + y * ps), zero);
    const __m128i sum = _mm_add_epi16(p, y < 4 ? top : bottom);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * os),
                     _mm_packus_epi16(sum, sum));
  }
}

constexpr TransformKernels kSse2 = {
    DctT4,           DctFourT4,        Quant4x4,          QuantFour4x4,
    QuantFour4x4Max, NonZeroCount4x4,  Scan4x4DcAc,       Scan4x4Ac,
    IDctT4Rec,       IdctFourT4Rec,    Quant8x8,          HadamardT4Dc,
    Quant4x4Dc,      HadamardQuant2x2, QuantFour4x4AcMax, DctQuantI16x16Ac,
    DctQuantChroma,  DctQuant4x4,      IdctDcFourT4Rec,
};

}  // namespace

const TransformKernels* Sse2TransformKernels() {
  return &kSse2;
}

const ScanCountKernels* Sse2ScanCountKernels() {
  return &kSse2ScanCount;
}

#else

const TransformKernels* Sse2TransformKernels() {
  return nullptr;
}

const ScanCountKernels* Sse2ScanCountKernels() {
  return nullptr;
}

#endif

}  // namespace Qv264Enc
