/*
 * Portable scalar kernels for the residual path of an H.264 encoder, working on 8-bit samples and
 * 16-bit coefficients. The forward side subtracts prediction from source, transforms the
 * difference and stores each 4x4 block as 16 consecutive coefficients, four blocks to an 8x8
 * quadrant. Quantisers then overwrite those coefficients in place, while the first coefficient of
 * each block can be gathered for a second Hadamard stage with its own factors. The reconstruction
 * side runs the other way: dequantise, inverse transform, add the prediction and clip to a byte.
 * No state is kept between calls, so the caller fixes the order of steps, and buffers updated in
 * place must be read before the next step replaces them.
 */
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "codec/h264_encoder/kernels/pixel_kernels.h"
#include "codec/h264_encoder/kernels/transform_composed.h"

namespace Qv264Enc {

namespace {

inline uint8_t Clip255(int32_t v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

inline int16_t Sat16(int32_t v) {
  return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// Works on the magnitude and puts the sign back afterwards, so x and -x give opposite levels. With
// ff 10 and mf 1000, x = -100 gives 110 * 1000 >> 16 = 1, then -1; shifting the negative product
// directly would give -2. The product is 32-bit and the result is narrowed without clamping, so
// (|x| + ff) * mf has to stay below 2^31.
inline int16_t QuantOne(int32_t x, int32_t ff, int32_t mf) {
  const int32_t level = ((abs(x) + ff) * mf) >> 16;
  return static_cast<int16_t>(x < 0 ? -level : level);
}

// Forward core transform of one row or column.
template <typename T>
void Forward4(T* v, int step) {
  // All four inputs are folded into sums and differences before the first write, which is what
  // allows the in-place update. The input 1, 2, 3, 4 gives s03 = 5, d03 = -3, s12 = 5, d12 = -1
  // and so the output 10, -7, 0, -1.
  const int32_t s03 = v[0] + v[3 * step], d03 = v[0] - v[3 * step];
  const int32_t s12 = v[step] + v[2 * step], d12 = v[step] - v[2 * step];
  v[0] = static_cast<T>(s03 + s12);
  v[step] = static_cast<T>(2 * d03 + d12);
  v[2 * step] = static_cast<T>(s03 - s12);
  v[3 * step] = static_cast<T>(d03 - 2 * d12);
}

// The halvings round towards minus infinity, so rows first and columns first can give different
// samples. Callers run rows and then columns, and a vector version has to keep that order to match
// bit for bit.
void Inverse4(int32_t* v, int step) {
  const int32_t e = v[0] + v[2 * step], f = v[0] - v[2 * step];
  const int32_t g = (v[step] >> 1) - v[3 * step];
  const int32_t h = v[step] + (v[3 * step] >> 1);
  v[0] = e + h;
  v[step] = f + g;
  v[2 * step] = f - g;
  v[3 * step] = e - h;
}

void Forward8(int32_t* v, int step) {
  // The inputs are copied out because the outputs are written to v in a different order from the
  // one they are computed in.
  int32_t x[8];
  for (int i = 0; i < 8; ++i)
    x[i] = v[i * step];
  const int32_t s07 = x[0] + x[7], s16 = x[1] + x[6], s25 = x[2] + x[5],
                s34 = x[3] + x[4];
  const int32_t d07 = x[0] - x[7], d16 = x[1] - x[6], d25 = x[2] - x[5],
                d34 = x[3] - x[4];
  // Even outputs are built from the mirrored sums and odd outputs from the mirrored differences. A
  // constant row of 10 has zero differences, so only output 0 is non-zero: a0 = a1 = 40 gives 80.
  const int32_t a0 = s07 + s34, a1 = s16 + s25, a2 = s07 - s34, a3 = s16 - s25;
  const int32_t a4 = d16 + d25 + d07 + (d07 >> 1);
  const int32_t a5 = d07 - d34 - d25 - (d25 >> 1);
  const int32_t a6 = d07 + d34 - d16 - (d16 >> 1);
  const int32_t a7 = d16 - d25 + d34 + (d34 >> 1);
  v[0] = a0 + a1;
  v[4 * step] = a0 - a1;
  v[2 * step] = a2 + (a3 >> 1);
  v[6 * step] = (a2 >> 1) - a3;
  v[1 * step] = a4 + (a7 >> 2);
  v[7 * step] = (a4 >> 2) - a7;
  v[3 * step] = a5 + (a6 >> 2);
  v[5 * step] = a6 - (a5 >> 2);
}

void Inverse8(int32_t* v, int step) {
  int32_t d[8];
  for (int i = 0; i < 8; ++i)
    d[i] = v[i * step];
  const int32_t a0 = d[0] + d[4], a4 = d[0] - d[4];
  const int32_t a2 = (d[2] >> 1) - d[6], a6 = d[2] + (d[6] >> 1);
  // The b values with even numbers carry the even inputs and those with odd numbers the odd
  // inputs. Each output in the first half adds such a pair and its mirror in the second half
  // subtracts it, as with b0 + b7 at 0 and b0 - b7 at 7.
  const int32_t b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
  const int32_t a1 = -d[3] + d[5] - d[7] - (d[7] >> 1);
  const int32_t a3 = d[1] + d[7] - d[3] - (d[3] >> 1);
  const int32_t a5 = -d[1] + d[7] + d[5] + (d[5] >> 1);
  const int32_t a7 = d[3] + d[5] + d[1] + (d[1] >> 1);
  const int32_t b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2);
  const int32_t b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
  v[0] = b0 + b7;
  v[step] = b2 + b5;
  v[2 * step] = b4 + b3;
  v[3 * step] = b6 + b1;
  v[4 * step] = b6 - b1;
  v[5 * step] = b4 - b3;
  v[6 * step] = b2 - b5;
  v[7 * step] = b0 - b7;
}

// 4x4 Hadamard of rows then columns, in place.
void Hadamard4(int32_t* v) {
  for (int pass = 0; pass < 2; ++pass) {
    // The first pass steps by 1 inside each row and the second by 4 down each column; stride moves
    // to the next row or column.
    const int step = pass == 0 ? 1 : 4;
    const int stride = pass == 0 ? 4 : 1;
    for (int i = 0; i < 4; ++i) {
      int32_t* p = v + i * stride;
      const int32_t s01 = p[0] + p[step], d01 = p[0] - p[step];
      const int32_t s23 = p[2 * step] + p[3 * step],
                    d23 = p[2 * step] - p[3 * step];
      // The sign patterns of the outputs are ++++, ++--, +--+ and +-+-. That matrix is symmetric,
      // so running both passes twice returns 16 times the input, and the same routine serves the
      // forward and the inverse DC transform.
      p[0] = s01 + s23;
      p[step] = s01 - s23;
      p[2 * step] = d01 - d23;
      p[3 * step] = d01 + d23;
    }
  }
}

// Strides are in bytes and may exceed w; the bytes between rows are left alone. Source and
// destination rows must not overlap, as memcpy requires.
void Copy(uint8_t* d, int32_t ds, const uint8_t* s, int32_t ss, int w, int h) {
  for (int y = 0; y < h; ++y, d += ds, s += ss)
    memcpy(d, s, w);
}

}  // namespace

void Qv264DctT4_c(int16_t* coefficients,
                  const uint8_t* source,
                  int32_t source_stride,
                  const uint8_t* prediction,
                  int32_t prediction_stride) {
  // Differences lie in -255..255 and each pass scales by at most 6, so no coefficient exceeds 255
  // * 36 = 9180 in magnitude and the final narrowing to 16 bits loses nothing.
  int32_t d[16];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      d[y * 4 + x] =
          source[y * source_stride + x] - prediction[y * prediction_stride + x];
  for (int y = 0; y < 4; ++y)
    Forward4(d + y * 4, 1);
  for (int x = 0; x < 4; ++x)
    Forward4(d + x, 4);
  for (int i = 0; i < 16; ++i)
    coefficients[i] = static_cast<int16_t>(d[i]);
}

void Qv264DctFourT4_c(int16_t* coefficients,
                      const uint8_t* source,
                      int32_t source_stride,
                      const uint8_t* prediction,
                      int32_t prediction_stride) {
  for (int b = 0; b < 4; ++b) {
    // Blocks go left to right, then down: b = 3 gives x = 4, y = 4 and coefficients from index 48.
    const int x = 4 * (b & 1), y = 4 * (b >> 1);
    Qv264DctT4_c(coefficients + 16 * b, source + y * source_stride + x,
                 source_stride, prediction + y * prediction_stride + x,
                 prediction_stride);
  }
}

void Qv264DctT8_c(int16_t* coefficients,
                  const uint8_t* source,
                  int32_t source_stride,
                  const uint8_t* prediction,
                  int32_t prediction_stride) {
  int32_t d[64];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      d[y * 8 + x] =
          source[y * source_stride + x] - prediction[y * prediction_stride + x];
  for (int y = 0; y < 8; ++y) {
    Forward8(d + y * 8, 1);
    // Row results are narrowed to 16 bits before the column pass. For 8-bit samples they reach at
    // most 8 * 255 = 2040 in magnitude, so the values are unchanged.
    for (int x = 0; x < 8; ++x)
      d[y * 8 + x] = static_cast<int16_t>(d[y * 8 + x]);
  }
  for (int x = 0; x < 8; ++x)
    Forward8(d + x, 8);
  for (int i = 0; i < 64; ++i)
    coefficients[i] = static_cast<int16_t>(d[i]);
}

void Qv264HadamardT4Dc_c(int16_t* dc, int16_t* coefficients) {
  int32_t v[16];
  // The DCs sit at every sixteenth coefficient in block coding order; the table puts them into
  // raster order, so that v is laid out like the picture. The coefficients are only read here.
  for (int r = 0; r < 16; ++r)
    v[r] = coefficients[16 * g_kuiRasterToCoeffBlock[r]];
  Hadamard4(v);
  // Halves with rounding, ties going upwards: 5 becomes 3 and -5 becomes -2.
  for (int i = 0; i < 16; ++i)
    dc[i] = Sat16((v[i] + 1) >> 1);
}

// Scores a block by where its non-zero levels lie, not by how large they are. Each one adds a cost
// that falls as the run of zeros before it grows. With non-zero levels at 0 and 5 only, the run of
// 4 costs 1 and the run of 0 costs 3, giving 4. Zeros after the last non-zero level are free, and
// an empty block costs 0.
int32_t Qv264CalculateSingleCtr4x4_c(const int16_t* levels) {
  static constexpr int8_t kRunCost[16] = {3, 2, 2, 1, 1, 1, 0, 0,
                                          0, 0, 0, 0, 0, 0, 0, 0};
  int32_t cost = 0;
  int last = 15;
  while (last >= 0 && levels[last] == 0)
    --last;
  while (last >= 0) {
    // Previous ends at -1 when no lower non-zero level exists, so the zeros at the start of the
    // block count as a run too. The longest run is 15, the last index of the table.
    int previous = last - 1;
    while (previous >= 0 && levels[previous] == 0)
      --previous;
    cost += kRunCost[last - previous - 1];
    last = previous;
  }
  return cost;
}

// Levels and coefficients must be separate buffers, since the reordering would otherwise read
// entries it had already replaced.
void Qv264Scan4x4DcAc_c(int16_t* levels, const int16_t* coefficients) {
  for (int i = 0; i < 16; ++i)
    levels[i] = coefficients[g_kuiZigzag4x4[i]];
}

void Qv264Scan4x4Ac_c(int16_t* levels, const int16_t* coefficients) {
  for (int i = 1; i < 16; ++i)
    levels[i - 1] = coefficients[g_kuiZigzag4x4[i]];
  // The AC levels move down one place and fill only 15 entries; clearing the last keeps code that
  // reads all 16 from seeing stale data.
  levels[15] = 0;
}

void QvsScan8x8DcAc_c(int16_t* levels, const int16_t* coefficients) {
  for (int i = 0; i < 64; ++i)
    levels[i] = coefficients[g_kuiZigzag8x8[i]];
}

void Qv264Quant4x4_c(int16_t* coefficients,
                     const int16_t* ff,
                     const int16_t* mf) {
  for (int i = 0; i < 16; ++i) {
    // The factor tables hold eight entries, four for even rows and four for odd rows. Coefficient
    // 13 is in row 3, column 1, so it uses entry 5.
    const int e = 4 * ((i >> 2) & 1) + (i & 3);
    coefficients[i] = QuantOne(coefficients[i], ff[e], mf[e]);
  }
}

void Qv264QuantFour4x4_c(int16_t* coefficients,
                         const int16_t* ff,
                         const int16_t* mf) {
  for (int b = 0; b < 4; ++b)
    Qv264Quant4x4_c(coefficients + 16 * b, ff, mf);
}

void Qv264Quant8x8_c(int16_t* coefficients,
                     const int16_t* ff,
                     const int32_t* mf) {
  for (int i = 0; i < 64; ++i) {
    const int32_t x = coefficients[i];
    // These factors are 32-bit, so the product is formed in 64 bits, and the level is saturated
    // instead of wrapped.
    const int64_t level = (static_cast<int64_t>(abs(x) + ff[i]) * mf[i]) >> 16;
    coefficients[i] = Sat16(static_cast<int32_t>(x < 0 ? -level : level));
  }
}

// One pair of factors covers all sixteen DCs. The AVX2 luma kernel also calls this when either of
// its derived DC factors is negative as a 16-bit value.
void Qv264Quant4x4Dc_c(int16_t* dc, int16_t ff, int16_t mf) {
  for (int i = 0; i < 16; ++i)
    dc[i] = QuantOne(dc[i], ff, mf);
}

void Qv264QuantFour4x4Max_c(int16_t* coefficients,
                            const int16_t* ff,
                            const int16_t* mf,
                            int16_t* max) {
  for (int b = 0; b < 4; ++b) {
    int16_t* block = coefficients + 16 * b;
    Qv264Quant4x4_c(block, ff, mf);
    // The maximum is taken after quantisation, so a result of 0 means that the whole block
    // quantised to zero.
    int32_t m = 0;
    for (int i = 0; i < 16; ++i)
      m = std::max(m, abs(block[i]));
    max[b] = static_cast<int16_t>(m);
  }
}

void Qv264QuantFour4x4AcMax_c(int16_t* coefficients,
                              const int16_t* ff,
                              const int16_t* mf,
                              int16_t* max) {
  // The DCs are set aside and zeroed so that they neither get quantised nor count towards the
  // maxima. This relies on ff[0] * mf[0] being below 65536, so that a zero stays zero. They are
  // put back afterwards, still unquantised.
  int16_t dc[4];
  for (int b = 0; b < 4; ++b) {
    dc[b] = coefficients[16 * b];
    coefficients[16 * b] = 0;
  }
  Qv264QuantFour4x4Max_c(coefficients, ff, mf, max);
  for (int b = 0; b < 4; ++b)
    coefficients[16 * b] = dc[b];
}

void Qv264DctQuantFour4x4AcMax_c(int16_t* coefficients,
                                 const uint8_t* source,
                                 int32_t source_stride,
                                 const uint8_t* prediction,
                                 int32_t prediction_stride,
                                 const int16_t* ff,
                                 const int16_t* mf,
                                 int16_t* max) {
  // The step kernels are template arguments, so this combined form is bound to the portable
  // versions at compile time.
  composed::DctQuantFour4x4AcMax<Qv264DctFourT4_c, Qv264QuantFour4x4AcMax_c>(
      coefficients, source, source_stride, prediction, prediction_stride, ff,
      mf, max);
}

int32_t Qv264DctQuantI16x16Ac_c(int16_t* coefficients,
                                const uint8_t* source,
                                int32_t source_stride,
                                const uint8_t* prediction,
                                int32_t prediction_stride,
                                const int16_t* ff,
                                const int16_t* mf,
                                int16_t* max,
                                int16_t* dc) {
  return composed::DctQuantI16x16Ac<Qv264DctQuantFour4x4AcMax_c,
                                    Qv264HadamardT4Dc_c, Qv264Quant4x4Dc_c>(
      coefficients, source, source_stride, prediction, prediction_stride, ff,
      mf, max, dc);
}

namespace {

void Hadamard2x2(const int16_t* coefficients, int32_t* f) {
  // The four DCs are widened first because their sum can need 18 bits.
  const int32_t c0 = coefficients[0], c1 = coefficients[16],
                c2 = coefficients[32], c3 = coefficients[48];
  f[0] = c0 + c1 + c2 + c3;
  f[1] = c0 - c1 + c2 - c3;
  f[2] = c0 + c1 - c2 - c3;
  f[3] = c0 - c1 - c2 + c3;
}

}  // namespace

int32_t QvsHadamardQuant2x2_c(int16_t* coefficients,
                              int16_t ff,
                              int16_t mf,
                              int16_t* dct,
                              int16_t* levels) {
  int32_t f[4];
  Hadamard2x2(coefficients, f);
  int32_t count = 0;
  for (int i = 0; i < 4; ++i) {
    // Clearing the DCs is possible here because f already holds everything derived from them. The
    // levels are quantised from f itself, not from the saturated copy in dct.
    coefficients[16 * i] = 0;
    dct[i] = Sat16(f[i]);
    levels[i] = QuantOne(f[i], ff, mf);
    count += levels[i] != 0;
  }
  return count;
}

int32_t Qv264DctQuantChroma_c(int16_t* coefficients,
                              const uint8_t* source,
                              int32_t source_stride,
                              const uint8_t* prediction,
                              int32_t prediction_stride,
                              const int16_t* ff,
                              const int16_t* mf,
                              int16_t* max,
                              int16_t* dc_levels) {
  return composed::DctQuantChroma<Qv264DctQuantFour4x4AcMax_c,
                                  QvsHadamardQuant2x2_c>(
      coefficients, source, source_stride, prediction, prediction_stride, ff,
      mf, max, dc_levels);
}

int32_t Qv264DctQuant4x4_c(int16_t* coefficients,
                           const uint8_t* source,
                           int32_t source_stride,
                           const uint8_t* prediction,
                           int32_t prediction_stride,
                           const int16_t* ff,
                           const int16_t* mf) {
  return composed::DctQuant4x4<Qv264DctT4_c, Qv264Quant4x4_c>(
      coefficients, source, source_stride, prediction, prediction_stride, ff,
      mf);
}

int32_t QvsHadamardQuant2x2Skip_c(const int16_t* coefficients,
                                  int16_t ff,
                                  int16_t mf) {
  int32_t f[4];
  Hadamard2x2(coefficients, f);
  // Answers whether any DC would quantise to a non-zero level without computing the levels. A
  // level is non-zero when (|f| + ff) * mf reaches 65536. With mf 1000 and ff 10 the threshold is
  // 65 - 10 = 55: 56 gives 66000 and passes, 55 gives 65000 and does not. mf must be positive.
  const int32_t threshold = 65535 / mf - ff;
  for (int i = 0; i < 4; ++i)
    if (abs(f[i]) > threshold)
      return 1;
  return 0;
}

int32_t Qv264GetNoneZeroCount_c(const int16_t* levels) {
  int32_t count = 0;
  for (int i = 0; i < 16; ++i)
    count += levels[i] != 0;
  return count;
}

int32_t Qv264GetNoneZeroCount8x8_c(const int16_t* levels) {
  int32_t count = 0;
  for (int i = 0; i < 64; ++i)
    count += levels[i] != 0;
  return count;
}

// Uses the same eight-entry row folding as the quantiser. The product fits in 32 bits, but the
// result is narrowed to 16 bits without saturation.
void QvsDequant4x4_c(int16_t* coefficients, const uint16_t* scale) {
  for (int i = 0; i < 16; ++i)
    coefficients[i] = static_cast<int16_t>(coefficients[i] *
                                           scale[4 * ((i >> 2) & 1) + (i & 3)]);
}

void QvsDequantFour4x4_c(int16_t* coefficients, const uint16_t* scale) {
  for (int b = 0; b < 4; ++b)
    QvsDequant4x4_c(coefficients + 16 * b, scale);
}

void QvsDequant8x8_c(int16_t* coefficients, const uint16_t* scale, int32_t qp) {
  const int32_t per = qp / 6;
  for (int i = 0; i < 64; ++i) {
    const int32_t x = coefficients[i] * scale[i];
    // The scale carries a factor of 64, which is removed with rounding below qp 36 and outweighed
    // from there on. At qp 24, per is 4 and x = 10 gives (10 + 2) >> 2 = 3; at qp 42 x is doubled.
    // Multiplying by a power of two avoids left-shifting a negative value.
    coefficients[i] = static_cast<int16_t>(
        qp >= 36 ? x * (1 << (per - 6)) : (x + (1 << (5 - per))) >> (6 - per));
  }
}

void QvsIHadamard4x4Dc(int16_t* dc) {
  int32_t v[16];
  for (int i = 0; i < 16; ++i)
    v[i] = dc[i];
  Hadamard4(v);
  for (int i = 0; i < 16; ++i)
    dc[i] = static_cast<int16_t>(v[i]);
}

void QvsDequantIHadamard4x4_c(int16_t* dc, uint16_t scale) {
  int32_t v[16];
  for (int i = 0; i < 16; ++i)
    v[i] = dc[i];
  Hadamard4(v);
  // Scaling comes after the transform, with no rounding shift, so the scale passed in must already
  // include any power of two for the qp.
  for (int i = 0; i < 16; ++i)
    dc[i] = static_cast<int16_t>(v[i] * scale);
}

// Takes qp from 0 to 11 only, because per must be 0 or 1 for the shift counts to be valid. At qp 3
// this is (x + 2) >> 2 and at qp 7 it is (x + 1) >> 1, where x is the scaled DC.
void QvsDequantLumaDc4x4(int16_t* dc, int32_t qp) {
  const int32_t per = qp / 6;
  const int32_t scale = g_kuiDequantCoeff[qp % 6][0];
  for (int i = 0; i < 16; ++i)
    dc[i] =
        static_cast<int16_t>((dc[i] * scale + (1 << (1 - per))) >> (2 - per));
}

void QvsDequantIHadamard2x2Dc(int16_t* dc, uint16_t scale) {
  const int32_t c0 = dc[0], c1 = dc[1], c2 = dc[2], c3 = dc[3];
  const int32_t f[4] = {c0 + c1 + c2 + c3, c0 - c1 + c2 - c3, c0 + c1 - c2 - c3,
                        c0 - c1 - c2 + c3};
  // Halving after the multiplication keeps the low bit: f = 3 with scale 5 gives 7, whereas
  // halving f first would give 5.
  for (int i = 0; i < 4; ++i)
    dc[i] = static_cast<int16_t>((f[i] * scale) >> 1);
}

void Qv264IDctT4Rec_c(uint8_t* out,
                      int32_t out_stride,
                      const uint8_t* prediction,
                      int32_t prediction_stride,
                      const int16_t* coefficients) {
  int32_t v[16];
  for (int i = 0; i < 16; ++i)
    v[i] = coefficients[i];
  for (int y = 0; y < 4; ++y)
    Inverse4(v + y * 4, 1);
  for (int x = 0; x < 4; ++x)
    Inverse4(v + x, 4);
  // The residual is rounded to the nearest 64th part before the prediction is added, so a lone DC
  // of 31 changes nothing and one of 32 adds 1 to every sample. Each output depends only on the
  // prediction at its own position.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      out[y * out_stride + x] = Clip255(prediction[y * prediction_stride + x] +
                                        ((v[y * 4 + x] + 32) >> 6));
}

void QvsQv264IdctFourT4Rec_c(uint8_t* out,
                             int32_t out_stride,
                             const uint8_t* prediction,
                             int32_t prediction_stride,
                             const int16_t* coefficients) {
  for (int b = 0; b < 4; ++b) {
    const int x = 4 * (b & 1), y = 4 * (b >> 1);
    Qv264IDctT4Rec_c(out + y * out_stride + x, out_stride,
                     prediction + y * prediction_stride + x, prediction_stride,
                     coefficients + 16 * b);
  }
}

void Qv264IDctT8Rec_c(uint8_t* out,
                      int32_t out_stride,
                      const uint8_t* prediction,
                      int32_t prediction_stride,
                      const int16_t* coefficients) {
  int32_t v[64];
  for (int i = 0; i < 64; ++i)
    v[i] = coefficients[i];
  // Adds the rounding term for the final shift by 6 once instead of 64 times. The first input
  // reaches every output of Inverse8 unshifted, so both passes spread this 32 to all the samples.
  v[0] += 32;
  for (int y = 0; y < 8; ++y)
    Inverse8(v + y * 8, 1);
  for (int x = 0; x < 8; ++x)
    Inverse8(v + x, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      out[y * out_stride + x] =
          Clip255(prediction[y * prediction_stride + x] + (v[y * 8 + x] >> 6));
}

// Shortcut for blocks with no AC: a lone DC gives the same value at all 16 positions of the 4x4
// inverse, so no transform is run. dc is in raster order; the sample at x = 9, y = 5 uses entry 1
// * 4 + 2 = 6.
void Qv264IDctRecI16x16Dc_c(uint8_t* out,
                            int32_t out_stride,
                            const uint8_t* prediction,
                            int32_t prediction_stride,
                            const int16_t* dc) {
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      out[y * out_stride + x] =
          Clip255(prediction[y * prediction_stride + x] +
                  ((dc[(y >> 2) * 4 + (x >> 2)] + 32) >> 6));
}

// The same shortcut for an 8x8 area, reading the DCs in place at 0, 16, 32 and 48. Any AC
// coefficients present are ignored, so callers must know that they are zero.
void Qv264IDctDcFourT4Rec_c(uint8_t* out,
                            int32_t out_stride,
                            const uint8_t* prediction,
                            int32_t prediction_stride,
                            const int16_t* coefficients) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      out[y * out_stride + x] =
          Clip255(prediction[y * prediction_stride + x] +
                  ((coefficients[16 * (2 * (y >> 2) + (x >> 2))] + 32) >> 6));
}

// Reduces 24 counts to 0 or 1 in place; the actual counts are lost.
void Qv264NonZeroCount_c(int8_t* counts) {
  for (int i = 0; i < 24; ++i)
    counts[i] = counts[i] != 0;
}

void Qv264Copy16x16_c(uint8_t* d, int32_t ds, const uint8_t* s, int32_t ss) {
  Copy(d, ds, s, ss, 16, 16);
}
// Width comes before height in these names: this copies eight rows of sixteen bytes.
void Qv264Copy16x8_c(uint8_t* d, int32_t ds, const uint8_t* s, int32_t ss) {
  Copy(d, ds, s, ss, 16, 8);
}
void Qv264Copy8x16_c(uint8_t* d, int32_t ds, const uint8_t* s, int32_t ss) {
  Copy(d, ds, s, ss, 8, 16);
}
void Qv264Copy8x8_c(uint8_t* d, int32_t ds, const uint8_t* s, int32_t ss) {
  Copy(d, ds, s, ss, 8, 8);
}
void Qv264Copy4x4_c(uint8_t* d, int32_t ds, const uint8_t* s, int32_t ss) {
  Copy(d, ds, s, ss, 4, 4);
}
void Qv264Copy8x4_c(uint8_t* d, int32_t ds, const uint8_t* s, int32_t ss) {
  Copy(d, ds, s, ss, 8, 4);
}
void Qv264Copy4x8_c(uint8_t* d, int32_t ds, const uint8_t* s, int32_t ss) {
  Copy(d, ds, s, ss, 4, 8);
}

// The size is in bytes, not elements: clearing 16 coefficients takes 32.
void QvsSetMemZero_c(void* destination, int32_t bytes) {
  memset(destination, 0, bytes);
}

}  // namespace Qv264Enc
