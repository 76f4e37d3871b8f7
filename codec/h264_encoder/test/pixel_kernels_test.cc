/*
 * Checks the portable pixel kernels of the encoder against small reference models written in plain
 * integer arithmetic. The first half covers the residual path: levels are scaled, inverse
 * transformed and added to a prediction by both the reference and the kernels, and the samples
 * must agree bit for bit. The second half does the same for intra prediction, motion compensation
 * and deblocking, then checks border padding, block costs and the function table. Inputs come
 * mostly from a seeded generator in the shared fixture, with ranges chosen so that intermediate
 * values fit the 16-bit storage of the kernels.
 */
#include "codec/h264_encoder/kernels/pixel_kernels.h"

#include <stdlib.h>

#include <algorithm>
#include <random>
#include <vector>

#include "codec/h264_encoder/func_pointer_list.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// A small decoder-side reference written from clauses 8.3 to 8.7.

int Clip1(int v) {
  return std::clamp(v, 0, 255);
}

// The row is qp % 6. The columns hold the factor for positions with both indices even, both odd,
// and mixed, in that order, which LevelScale4 relies on.
constexpr int kNorm4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                              {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
// Six position classes per row of qp % 6, in the order in which LevelScale8 tests them.
constexpr int kNorm8[6][6] = {
    {20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
    {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
    {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43},
};

// LevelScale4x4 with flat weights (8.5.9).
int LevelScale4(int m, int i, int j) {
  // For m = 0, position (0, 2) gives 10, (1, 3) gives 16 and (0, 1) gives 13.
  const int n = (i % 2 == 0 && j % 2 == 0)   ? kNorm4[m][0]
                : (i % 2 == 1 && j % 2 == 1) ? kNorm4[m][1]
                                             : kNorm4[m][2];
  return 16 * n;
}

int LevelScale8(int m, int i, int j) {
  // The classes do not overlap. For m = 0: (0, 0) gives 20, (1, 1) 18, (2, 2) 32, (0, 1) 19, (0,
  // 2) 25 and (1, 2) falls through to 24.
  int v;
  if (i % 4 == 0 && j % 4 == 0)
    v = kNorm8[m][0];
  else if (i % 2 == 1 && j % 2 == 1)
    v = kNorm8[m][1];
  else if (i % 4 == 2 && j % 4 == 2)
    v = kNorm8[m][2];
  else if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0))
    v = kNorm8[m][3];
  else if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0))
    v = kNorm8[m][4];
  else
    v = kNorm8[m][5];
  return 16 * v;
}

// 8.5.12: scaling (AC and DC alike here) and the 4x4 inverse transform.
void RefRec4x4(const int* c, int qp, const uint8_t* pred, uint8_t* out) {
  // d holds the scaled coefficients, f the result of the row pass and g that of the column pass.
  // The input c is left untouched, so the caller can hand the same levels to the kernel.
  int d[4][4], f[4][4], g[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const int x = c[i * 4 + j] * LevelScale4(qp % 6, i, j);
      // The scale doubles every 6 QP steps. With level 1 at position 0, QP 0 gives (160 + 8) >> 4
      // = 10 and QP 24 gives 160 << 0 = 160. The factor 16 in LevelScale4 makes the right shift
      // exact here, since it never exceeds 4.
      d[i][j] = qp >= 24 ? x << (qp / 6 - 4)
                         : (x + (1 << (3 - qp / 6))) >> (4 - qp / 6);
    }
  // Rows go first, then columns. The >> 1 on the odd terms drops a bit, so swapping the passes
  // could change the result and break the bit-exact comparison.
  for (int i = 0; i < 4; ++i) {
    const int e = d[i][0] + d[i][2], ff = d[i][0] - d[i][2];
    const int gg = (d[i][1] >> 1) - d[i][3], h = d[i][1] + (d[i][3] >> 1);
    f[i][0] = e + h;
    f[i][1] = ff + gg;
    f[i][2] = ff - gg;
    f[i][3] = e - h;
  }
  for (int j = 0; j < 4; ++j) {
    const int e = f[0][j] + f[2][j], ff = f[0][j] - f[2][j];
    const int gg = (f[1][j] >> 1) - f[3][j], h = f[1][j] + (f[3][j] >> 1);
    g[0][j] = e + h;
    g[1][j] = ff + gg;
    g[2][j] = ff - gg;
    g[3][j] = e - h;
  }
  // The transform carries a gain of 64, removed with rounding: a lone DC of 32 adds (32 + 32) >> 6
  // = 1 to each sample, while 31 adds 0. Clipping comes last, after the prediction is added.
  for (int i = 0; i < 16; ++i)
    out[i] =
        static_cast<uint8_t>(Clip1(pred[i] + ((g[i / 4][i % 4] + 32) >> 6)));
}

// 8.5.13.
void RefRec8x8(const int* c, int qp, const uint8_t* pred, uint8_t* out) {
  int d[8][8];
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      const int x = c[i * 8 + j] * LevelScale8(qp % 6, i, j);
      // Unlike the 4x4 case the right shift can reach 6, so rounding matters: at QP 0 a level 1 at
      // position (0, 1) scales to 19 * 16 = 304, and (304 + 32) >> 6 = 5.
      d[i][j] = qp >= 36 ? x << (qp / 6 - 6)
                         : (x + (1 << (5 - qp / 6))) >> (6 - qp / 6);
    }
  // One 8-point pass over the elements v[0], v[s] to v[7 * s]. The outputs are gathered in r
  // before any is written back, because each depends on several inputs and the pass works in
  // place.
  auto one = [](int* v, int s) {
    const int a0 = v[0] + v[4 * s], a4 = v[0] - v[4 * s];
    const int a2 = (v[2 * s] >> 1) - v[6 * s], a6 = v[2 * s] + (v[6 * s] >> 1);
    const int a1 = -v[3 * s] + v[5 * s] - v[7 * s] - (v[7 * s] >> 1);
    const int a3 = v[s] + v[7 * s] - v[3 * s] - (v[3 * s] >> 1);
    const int a5 = -v[s] + v[7 * s] + v[5 * s] + (v[5 * s] >> 1);
    const int a7 = v[3 * s] + v[5 * s] + v[s] + (v[s] >> 1);
    const int b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
    const int b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2);
    const int b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
    const int r[8] = {b0 + b7, b2 + b5, b4 + b3, b6 + b1,
                      b6 - b1, b4 - b3, b2 - b5, b0 - b7};
    for (int k = 0; k < 8; ++k)
      v[k * s] = r[k];
  };
  // Stride 1 walks along a row and stride 8 down a column of d; the rows must be finished before
  // the columns start.
  for (int i = 0; i < 8; ++i)
    one(&d[i][0], 1);
  for (int j = 0; j < 8; ++j)
    one(&d[0][j], 8);
  for (int i = 0; i < 64; ++i)
    out[i] =
        static_cast<uint8_t>(Clip1(pred[i] + ((d[i / 8][i % 8] + 32) >> 6)));
}

// 8.5.10: the Intra 16x16 DC transform and scaling.
void RefLumaDc(const int* c, int qp, int* dc) {
  // This matrix is symmetric, so it serves unchanged on both sides of the product h * c * h below.
  static const int h[4][4] = {
      {1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  // Both arrays must start at zero because the loops accumulate into them.
  int t[4][4] = {}, f[4][4] = {};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k)
        t[i][j] += h[i][k] * c[k * 4 + j];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k)
        f[i][j] += t[i][k] * h[k][j];
  // Each of the sixteen values becomes the DC of its own 4x4 block, so they share the factor of
  // position (0, 0).
  const int ls = LevelScale4(qp % 6, 0, 0);
  for (int i = 0; i < 16; ++i) {
    const int x = f[i / 4][i % 4] * ls;
    // Below QP 12 the shift is 5 or 6 and rounding can take effect: at QP 0 a transformed value of
    // 1 gives (160 + 32) >> 6 = 3. From QP 12 to 35 the division by the shift is exact.
    dc[i] = qp >= 36 ? x << (qp / 6 - 6)
                     : (x + (1 << (5 - qp / 6))) >> (6 - qp / 6);
  }
}

// Supplies the random input for the tests. Both bounds of Rand are inclusive.
class KernelTest : public ::testing::Test {
 protected:
  int Rand(int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng_);
  }
  // The fixed seed makes failures repeatable. GoogleTest builds a new fixture for each test, so a
  // test sees the same sequence whichever other tests run; adding a Rand call shifts the values
  // drawn after it in that test.
  std::mt19937 rng_{20270101};
};

TEST_F(KernelTest, InverseTransformsMatchTheStandardAtEveryQp) {
  for (int qp = 0; qp < 52; ++qp) {
    for (int round = 0; round < 20; ++round) {
      int levels[64];
      uint8_t pred[64], expected[64], got[64];
      int16_t coefficients[64];
      // Keeps each scaled coefficient within int16_t. The largest 4x4 case is QP 51: 4 * 16 * 23
      // << 4 = 23552. A range of 40 there would overflow.
      const int range = qp < 24 ? 40 : 4;
      for (int i = 0; i < 16; ++i) {
        levels[i] = Rand(-range, range);
        pred[i] = static_cast<uint8_t>(Rand(0, 255));
        coefficients[i] = static_cast<int16_t>(levels[i]);
      }
      RefRec4x4(levels, qp, pred, expected);
      // Dequantisation overwrites the levels in place, so the reference works from the separate
      // int copy. This table is indexed by the full QP, whereas the 8x8 one takes qp % 6 and
      // receives the QP as an argument for the shift.
      QvsDequant4x4_c(coefficients, g_kuiDequantCoeff[qp]);
      Qv264IDctT4Rec_c(got, 4, pred, 4, coefficients);
      ASSERT_EQ(std::vector<uint8_t>(expected, expected + 16),
                std::vector<uint8_t>(got, got + 16))
          << "4x4 qp " << qp;

      // Redraws the first 16 entries as well, since the 4x4 step has already changed them.
      for (int i = 0; i < 64; ++i) {
        levels[i] = Rand(-range, range);
        pred[i] = static_cast<uint8_t>(Rand(0, 255));
        coefficients[i] = static_cast<int16_t>(levels[i]);
      }
      RefRec8x8(levels, qp, pred, expected);
      QvsDequant8x8_c(coefficients, g_kuiDequantCoeff8x8[qp % 6], qp);
      Qv264IDctT8Rec_c(got, 8, pred, 8, coefficients);
      ASSERT_EQ(std::vector<uint8_t>(expected, expected + 64),
                std::vector<uint8_t>(got, got + 64))
          << "8x8 qp " << qp;
    }
  }
}

TEST_F(KernelTest, Dequant8x8RoundsBelowQp36AndShiftsFromIt) {
  struct Case {
    int qp;
    int level;
    int expected;  // position 0, LevelScale8x8 = 16 * 20 at qp % 6 = 5: 576
  } const kCases[] = {
      // qp 35: (1 * 576 + 1) >> 1 = 288; qp 36: 1 * 320 << 0 = 320.
      {35, 1, 288},
      {36, 1, 320},
      {35, -3, (-3 * 576 + 1) >> 1},
  };
  // Position 0 is the only nonzero input. The negative case expects -1727 >> 1 = -864, which needs
  // an arithmetic shift rounding toward minus infinity.
  for (const auto& c : kCases) {
    int16_t coefficients[64] = {static_cast<int16_t>(c.level)};
    QvsDequant8x8_c(coefficients, g_kuiDequantCoeff8x8[c.qp % 6], c.qp);
    EXPECT_EQ(c.expected, coefficients[0]) << "qp " << c.qp;
  }
}

TEST_F(KernelTest, LumaDcPathMatchesTheStandardAtEveryQp) {
  for (int qp = 0; qp < 52; ++qp) {
    for (int round = 0; round < 20; ++round) {
      int levels[16], expected[16];
      int16_t dc[16];
      // Small enough that every DC fits 16 bits.
      const int range = qp < 24 ? 20 : qp < 36 ? 4 : 1;
      for (int i = 0; i < 16; ++i) {
        levels[i] = Rand(-range, range);
        dc[i] = static_cast<int16_t>(levels[i]);
      }
      RefLumaDc(levels, qp, expected);
      // The split follows the rounding in RefLumaDc. From QP 12 a single integer multiplier
      // reproduces the scaling, so transform and scaling share one kernel; below it the transform
      // runs first and a separate step scales its output with the QP.
      if (qp >= 12) {
        QvsDequantIHadamard4x4_c(dc, g_kuiDequantCoeff[qp][0] >> 2);
      } else {
        QvsIHadamard4x4Dc(dc);
        QvsDequantLumaDc4x4(dc, qp);
      }
      for (int i = 0; i < 16; ++i)
        ASSERT_EQ(expected[i], dc[i]) << "qp " << qp << " at " << i;
    }
  }
}

TEST_F(KernelTest, QuantisationExamples) {
  struct Case {
    int residual;
    int expected_level;
  } const kCases[] = {{1, 0}, {3, 1}, {-3, -1}};
  // QP 0 intra: FF 1 and MF 26214 at position 0.
  EXPECT_EQ(26214, g_kiQuantMF[0][0]);
  EXPECT_EQ(1, g_kiQuantIntraFF[0][0]);
  // The expected levels agree with (|x| + FF) * MF >> 16 and the sign put back: 2 * 26214 = 52428
  // gives 0, and 4 * 26214 = 104856 gives 1.
  for (const auto& c : kCases) {
    int16_t coefficients[16] = {static_cast<int16_t>(c.residual)};
    Qv264Quant4x4_c(coefficients, g_kiQuantIntraFF[0], g_kiQuantMF[0]);
    EXPECT_EQ(c.expected_level, coefficients[0]) << c.residual;
  }
  // Chroma QP 0 skip test: FF 0, MF 13107, threshold 5.
  for (int dc : {5, 6}) {
    int16_t plane[64] = {};
    // With the other three DCs zero, each 2x2 Hadamard output is a sum or difference of dc and
    // zeros.
    plane[0] = static_cast<int16_t>(dc);  // the transformed DCs are all dc
    EXPECT_EQ(dc == 6 ? 1 : 0,
              QvsHadamardQuant2x2Skip_c(plane, 0, g_kiQuantMF[0][0] >> 1))
        << dc;
  }
}

// The luma and chroma drivers quantise the AC with each DC in place and
// clear the DCs after their Hadamard: the same levels as clearing first
// only while every factor pair quantises a zero to zero.
TEST_F(KernelTest, EveryQuantisationFactorKeepsZeroAtZero) {
  for (int qp = 0; qp < 52; ++qp) {
    for (const auto* ff : {g_kiQuantIntraFF, g_kiQuantInterFF}) {
      // The four DCs become -150, -50, 50 and 150 with zero AC around them. Being nonzero, they
      // would expose a kernel that quantises position 0 or counts it in max.
      int16_t block[64] = {};
      for (int b = 0; b < 4; ++b)
        block[16 * b] = static_cast<int16_t>(100 * b - 150);
      int16_t max[4];
      Qv264QuantFour4x4AcMax_c(block, ff[qp], g_kiQuantMF[qp], max);
      for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(100 * b - 150, block[16 * b]) << "qp " << qp;
        EXPECT_EQ(0, max[b]) << "qp " << qp << " block " << b;
        for (int i = 1; i < 16; ++i)
          ASSERT_EQ(0, block[16 * b + i]) << "qp " << qp << " at " << i;
      }
    }
  }
}

// The DC-only kernel takes its sixteen values in raster order of the 4x4 blocks: entry 5 belongs
// to the block at x = 4, y = 4. Each expected block comes from the general 4x4 kernel with zero
// AC.
TEST_F(KernelTest, DcOnly16x16EqualsSixteenDcOnly4x4Blocks) {
  uint8_t pred[256], expected[256], got[256];
  int16_t dc[16];
  for (int i = 0; i < 256; ++i)
    pred[i] = static_cast<uint8_t>(Rand(0, 255));
  // The range is wide enough to reach both clipping ends: 3000 adds (3000 + 32) >> 6 = 47 to a
  // block, and -3000 adds -47.
  for (int i = 0; i < 16; ++i)
    dc[i] = static_cast<int16_t>(Rand(-3000, 3000));
  for (int b = 0; b < 16; ++b) {
    int16_t block[16] = {dc[b]};
    const int x = 4 * (b % 4), y = 4 * (b / 4);
    Qv264IDctT4Rec_c(expected + y * 16 + x, 16, pred + y * 16 + x, 16, block);
  }
  Qv264IDctRecI16x16Dc_c(got, 16, pred, 16, dc);
  EXPECT_EQ(std::vector<uint8_t>(expected, expected + 256),
            std::vector<uint8_t>(got, got + 256));
}

TEST_F(KernelTest, ForwardAndInverseTransformsRoundTrip) {
  // Without quantisation the decoder's inverse recovers the residual from
  // the forward transform scaled by the quantiser's 1 / MF at QP 0.
  uint8_t src[64], pred[64], rec[64];
  for (int i = 0; i < 64; ++i) {
    src[i] = static_cast<uint8_t>(Rand(0, 255));
    pred[i] = static_cast<uint8_t>(Rand(0, 255));
  }
  int16_t c[64];
  // Forward transform, quantisation, dequantisation and inverse transform must run in this order,
  // each overwriting c. The quantiser is part of the chain because it removes the uneven gains of
  // the forward transform.
  Qv264DctT4_c(c, src, 8, pred, 8);
  Qv264Quant4x4_c(c, g_kiQuantIntraFF[0], g_kiQuantMF[0]);
  QvsDequant4x4_c(c, g_kuiDequantCoeff[0]);
  Qv264IDctT4Rec_c(rec, 8, pred, 8, c);
  // Only the 4x4 block in the top left corner was coded. The tolerance of 1 allows for the
  // rounding of the quantiser, which is still lossy at QP 0.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_NEAR(src[y * 8 + x], rec[y * 8 + x], 1);
  Qv264DctT8_c(c, src, 8, pred, 8);
  Qv264Quant8x8_c(c, g_kiQuantIntraFF8x8[0], g_kiQuantMF8x8[0]);
  QvsDequant8x8_c(c, g_kuiDequantCoeff8x8[0], 0);
  Qv264IDctT8Rec_c(rec, 8, pred, 8, c);
  for (int i = 0; i < 64; ++i)
    EXPECT_NEAR(src[i], rec[i], 1) << i;
}

// Intra prediction reference (8.3.1.2, 8.3.3, 8.3.4) on a neighbour array
// P(x, y) for x or y = -1.
struct Neighbours {
  // The 17 entries hold the corner and 2 * N samples for N = 8; a 4x4 block uses the first 9.
  int top[17];   // top[0] = P(-1,-1), top[1 + x] = P(x, -1)
  int left[16];  // P(-1, y)
  // For y >= 0 the x argument is ignored, so it must be -1. P(-1, -1) takes the first branch and
  // yields the corner, which lets the diagonal modes run through it without a special case.
  int P(int x, int y) const { return y < 0 ? top[x + 1] : left[y]; }
};

// The 4x4 (8.3.1.2) and 8x8 (8.3.2.2) modes on an N x N block.
void RefPredN(int N,
              int mode,
              const Neighbours& n,
              bool left,
              bool top,
              uint8_t* out) {
  // The flags left and top affect only the DC mode. For the other modes the caller must have
  // filled the neighbours they read, including substituted top right samples.
  auto p = [&](int x, int y) { return n.P(x, y); };
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      int v = 0;
      switch (mode) {
        case 0:
          v = p(x, -1);
          break;
        case 1:
          v = p(-1, y);
          break;
        // With N = 4, a top row of 10 and a left column of 50, s is 240 and the result (240 + 4) /
        // 8 = 30. With one side missing the other is averaged alone, and with neither the mid
        // value 128 is used.
        case 2: {
          int s = 0;
          for (int i = 0; i < N; ++i)
            s += (top ? p(i, -1) : 0) + (left ? p(-1, i) : 0);
          v = left && top     ? (s + N) / (2 * N)
              : (left || top) ? (s + N / 2) / N
                              : 128;
          break;
        }
        // The bottom right sample would need the neighbour at 2 * N, one past the row, so the last
        // one is counted three times: for N = 4 it is p(6) + 3 * p(7).
        case 3:
          v = (x == N - 1 && y == N - 1)
                  ? (p(2 * N - 2, -1) + 3 * p(2 * N - 1, -1) + 2) >> 2
                  : (p(x + y, -1) + 2 * p(x + y + 1, -1) + p(x + y + 2, -1) +
                     2) >>
                        2;
          break;
        // The sign of x - y picks the top row, the left column or, on the main diagonal, the
        // corner with one neighbour from each side.
        case 4:
          v = x > y ? (p(x - y - 2, -1) + 2 * p(x - y - 1, -1) + p(x - y, -1) +
                       2) >>
                          2
              : x < y ? (p(-1, y - x - 2) + 2 * p(-1, y - x - 1) +
                         p(-1, y - x) + 2) >>
                            2
                      : (p(0, -1) + 2 * p(-1, -1) + p(-1, 0) + 2) >> 2;
          break;
        case 5: {
          // z selects the source: even from 0 up averages two top samples, odd above 0 filters
          // three, -1 is centred on the corner, and lower values run down the left column. For x =
          // 0, y = 3, z is -3 and the left samples 2, 1 and 0 are used.
          const int z = 2 * x - y;
          if (z >= 0 && z % 2 == 0)
            v = (p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 1) >> 1;
          else if (z > 0)
            v = (p(x - (y >> 1) - 2, -1) + 2 * p(x - (y >> 1) - 1, -1) +
                 p(x - (y >> 1), -1) + 2) >>
                2;
          else if (z == -1)
            v = (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
          else
            v = (p(-1, y - 2 * x - 1) + 2 * p(-1, y - 2 * x - 2) +
                 p(-1, y - 2 * x - 3) + 2) >>
                2;
          break;
        }
        case 6: {
          // Mode 5 with x and y exchanged, so the left column takes the part of the top row and
          // the reverse.
          const int z = 2 * y - x;
          if (z >= 0 && z % 2 == 0)
            v = (p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 1) >> 1;
          else if (z > 0)
            v = (p(-1, y - (x >> 1) - 2) + 2 * p(-1, y - (x >> 1) - 1) +
                 p(-1, y - (x >> 1)) + 2) >>
                2;
          else if (z == -1)
            v = (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
          else
            v = (p(x - 2 * y - 1, -1) + 2 * p(x - 2 * y - 2, -1) +
                 p(x - 2 * y - 3, -1) + 2) >>
                2;
          break;
        }
        // Even rows average two samples and odd rows filter three; the start moves right by one
        // after each pair of rows. For N = 4 the furthest sample read is p(6, -1), which lies in
        // the top right.
        case 7:
          v = y % 2 == 0
                  ? (p(x + (y >> 1), -1) + p(x + (y >> 1) + 1, -1) + 1) >> 1
                  : (p(x + (y >> 1), -1) + 2 * p(x + (y >> 1) + 1, -1) +
                     p(x + (y >> 1) + 2, -1) + 2) >>
                        2;
          break;
        case 8: {
          // z measures how far the prediction has run down the left column. For N = 4, z = 5
          // weights the last sample by three and anything above it repeats that sample, as no
          // samples below the block are used.
          const int z = x + 2 * y;
          if (z > 2 * N - 3)
            v = p(-1, N - 1);
          else if (z == 2 * N - 3)
            v = (p(-1, N - 2) + 3 * p(-1, N - 1) + 2) >> 2;
          else if (z % 2 == 0)
            v = (p(-1, y + (x >> 1)) + p(-1, y + (x >> 1) + 1) + 1) >> 1;
          else
            v = (p(-1, y + (x >> 1)) + 2 * p(-1, y + (x >> 1) + 1) +
                 p(-1, y + (x >> 1) + 2) + 2) >>
                2;
          break;
        }
      }
      out[y * N + x] = static_cast<uint8_t>(v);
    }
}

TEST_F(KernelTest, Intra4x4PredictorsMatchTheStandard) {
  struct Case {
    int entry;  // index into the 4x4 predictors
    int mode;   // the standard's mode
    bool left, top, top_right;
  } const kCases[] = {
      {0, 0, true, true, true},   {1, 1, true, true, true},
      {2, 2, true, true, true},   {3, 3, true, true, true},
      {4, 4, true, true, true},   {5, 5, true, true, true},
      {6, 6, true, true, true},   {7, 7, true, true, true},
      {8, 8, true, true, true},   {9, 2, true, false, false},
      {10, 2, false, true, true}, {11, 2, false, false, false},
      {12, 3, true, true, false}, {13, 7, true, true, false},
  };
  // Entries 9 to 11 are the DC variants with missing sides, and 12 and 13 are modes 3 and 7
  // without the top right samples.
  for (const auto& c : kCases) {
    for (int round = 0; round < 50; ++round) {
      uint8_t picture[8 * 16];
      // The whole picture is random, including neighbours declared unavailable, so a predictor
      // that reads one of those gives a mismatch.
      for (auto& s : picture)
        s = static_cast<uint8_t>(Rand(0, 255));
      const int stride = 16;
      const uint8_t* block = picture + 2 * stride + 4;
      Neighbours n{};
      n.top[0] = block[-stride - 1];
      // Without the top right block its four samples are replaced by the last one above the block,
      // x = 3. The kernel gets no flag for this; the table entry itself implies it.
      for (int x = 0; x < 8; ++x)
        n.top[1 + x] =
            (x < 4 || c.top_right) ? block[-stride + x] : block[-stride + 3];
      for (int y = 0; y < 4; ++y)
        n.left[y] = block[y * stride - 1];
      uint8_t expected[16], got[16];
      RefPredN(4, c.mode, n, c.left, c.top, expected);
      g_kpfI4x4Pred[c.entry](got, block, stride);
      ASSERT_EQ(std::vector<uint8_t>(expected, expected + 16),
                std::vector<uint8_t>(got, got + 16))
          << "entry " << c.entry;
    }
  }
}

// Reference sample filtering of clause 8.3.2.2.1.
Neighbours RefFilter8x8(const uint8_t* block,
                        int stride,
                        bool left,
                        bool top,
                        bool top_left,
                        bool top_right) {
  // Works on unfiltered picture samples throughout. Filtering from already filtered values would
  // give a different edge.
  auto P = [&](int x, int y) {
    return static_cast<int>(block[y * stride + x]);
  };
  // A missing top right is replaced by sample 7 before filtering, so the filter at x = 7 and
  // beyond already sees the substitute.
  int t[16];
  for (int x = 0; x < 16; ++x)
    t[x] = (x < 8 || top_right) ? P(x, -1) : P(7, -1);
  // Entries for unavailable sides stay zero, so the caller must not select a mode that needs them.
  Neighbours f{};
  if (top) {
    // At either end of the row the missing outer neighbour is replaced by the end sample itself,
    // which gives the weights 3 and 1. The left column below follows the same pattern.
    f.top[1] = top_left ? (P(-1, -1) + 2 * t[0] + t[1] + 2) >> 2
                        : (3 * t[0] + t[1] + 2) >> 2;
    for (int x = 1; x < 15; ++x)
      f.top[1 + x] = (t[x - 1] + 2 * t[x] + t[x + 1] + 2) >> 2;
    f.top[16] = (t[14] + 3 * t[15] + 2) >> 2;
  }
  // The corner is smoothed with whichever of its two neighbours exist, and kept as it is when
  // neither does.
  if (top_left) {
    if (!top && left)
      f.top[0] = (3 * P(-1, -1) + P(-1, 0) + 2) >> 2;
    else if (top && !left)
      f.top[0] = (3 * P(-1, -1) + t[0] + 2) >> 2;
    else if (top && left)
      f.top[0] = (t[0] + 2 * P(-1, -1) + P(-1, 0) + 2) >> 2;
    else
      f.top[0] = P(-1, -1);
  }
  if (left) {
    f.left[0] = top_left ? (P(-1, -1) + 2 * P(-1, 0) + P(-1, 1) + 2) >> 2
                         : (3 * P(-1, 0) + P(-1, 1) + 2) >> 2;
    for (int y = 1; y < 7; ++y)
      f.left[y] = (P(-1, y - 1) + 2 * P(-1, y) + P(-1, y + 1) + 2) >> 2;
    f.left[7] = (P(-1, 6) + 3 * P(-1, 7) + 2) >> 2;
  }
  return f;
}

TEST_F(KernelTest, Intra8x8PredictorsMatchTheStandardForEveryAvailability) {
  // Table entry, the standard's mode, and the neighbours the mode needs.
  struct Mode {
    int entry, mode;
    bool left, top;
  } const kModes[] = {
      {0, 0, false, true}, {1, 1, true, false},  {2, 2, true, true},
      {3, 3, false, true}, {4, 4, true, true},   {5, 5, true, true},
      {6, 6, true, true},  {7, 7, false, true},  {8, 8, true, false},
      {9, 2, true, false}, {10, 2, false, true}, {11, 2, false, false},
  };
  for (const auto& m : kModes) {
    // Bit 0 is left, bit 1 top, bit 2 top left and bit 3 top right. The same mask goes to the
    // kernel filter, so this order has to match what the filter expects. Bits a mode does not need
    // still vary, because they can change how the edge is smoothed.
    for (int bits = 0; bits < 16; ++bits) {
      const bool left = bits & 1, top = bits & 2, top_left = bits & 4,
                 top_right = bits & 8;
      if ((m.left && !left) || (m.top && !top))
        continue;
      // The three modes that run through the corner cannot be used without it.
      if ((m.mode == 4 || m.mode == 5 || m.mode == 6) && !top_left)
        continue;
      if (top_right && !top)
        continue;
      uint8_t picture[12 * 24];
      for (auto& s : picture)
        s = static_cast<uint8_t>(Rand(0, 255));
      const int stride = 24;
      const uint8_t* block = picture + stride + 1;
      uint8_t edge[33];
      QvsPredict8x8Filter_c(block, edge, bits, stride);
      const Neighbours f =
          RefFilter8x8(block, stride, left, top, top_left, top_right);
      uint8_t expected[64], got[64];
      // The DC variants are told apart by the entry and not by availability: entry 9 averages the
      // left side even when the top is available too.
      RefPredN(8, m.mode, f, m.entry == 9 || (m.entry == 2 && left),
               m.entry == 10 || (m.entry == 2 && top), expected);
      // The predictor reads the filtered edge instead of the picture, so the stride argument is
      // passed as 0.
      g_kpfI8x8Pred[m.entry](got, edge, 0);
      ASSERT_EQ(std::vector<uint8_t>(expected, expected + 64),
                std::vector<uint8_t>(got, got + 64))
          << "entry " << m.entry << " availability " << bits;
    }
  }
}

TEST_F(KernelTest, Intra16x16AndChromaPlaneMatchTheStandard) {
  for (int round = 0; round < 50; ++round) {
    uint8_t picture[18 * 24];
    for (auto& s : picture)
      s = static_cast<uint8_t>(Rand(0, 255));
    const int stride = 24;
    const uint8_t* block = picture + stride + 1;
    auto p = [&](int x, int y) { return block[y * stride + x]; };
    int h = 0, v = 0;
    // At i = 7 the subtracted sample is p(-1, -1) in both sums, so the corner takes part in each
    // gradient.
    for (int i = 0; i < 8; ++i) {
      h += (i + 1) * (p(8 + i, -1) - p(6 - i, -1));
      v += (i + 1) * (p(-1, 8 + i) - p(-1, 6 - i));
    }
    const int a = 16 * (p(-1, 15) + p(15, -1));
    // A top row rising by 1 per sample gives h = 2 * 204 = 408 and b = (2040 + 32) >> 6 = 32,
    // which the final >> 5 turns into one step per sample.
    const int b = (5 * h + 32) >> 6, c = (5 * v + 32) >> 6;
    uint8_t got[256];
    g_kpfI16x16Pred[3](got, block, stride);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(Clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5),
                  got[y * 16 + x]);
    h = v = 0;
    for (int i = 0; i < 4; ++i) {
      h += (i + 1) * (p(4 + i, -1) - p(2 - i, -1));
      v += (i + 1) * (p(-1, 4 + i) - p(-1, 2 - i));
    }
    const int ca = 16 * (p(-1, 7) + p(7, -1));
    // The factor 34 fits the shorter sum: the same ramp gives h = 60, and 34 * 60 = 2040 leads to
    // a slope of 32 again.
    const int cb = (34 * h + 32) >> 6, cc = (34 * v + 32) >> 6;
    g_kpfChromaPred[3](got, block, stride);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(Clip1((ca + cb * (x - 3) + cc * (y - 3) + 16) >> 5),
                  got[y * 8 + x]);
  }
}

TEST_F(KernelTest, ChromaDcUsesEachSubBlocksNeighbours) {
  // Top row 10s, left column 50s: clause 8.3.4.1 to 8.3.4.3.
  uint8_t picture[10 * 10];
  std::fill(picture, picture + 100, 0);
  const int stride = 10;
  uint8_t* block = picture + stride + 1;
  for (int x = 0; x < 8; ++x)
    block[-stride + x] = 10;
  for (int y = 0; y < 8; ++y)
    block[y * stride - 1] = 50;
  struct Case {
    int entry;
    int tl, tr, bl, br;
  } const kCases[] = {
      {0, 30, 10, 50, 30},  // both
      {4, 50, 50, 50, 50},  // left only
      {5, 10, 10, 10, 10},  // top only
      {6, 128, 128, 128, 128},
  };
  for (const auto& c : kCases) {
    uint8_t got[64];
    g_kpfChromaPred[c.entry](got, block, stride);
    // Offsets 0, 4, 32 and 36 are the first samples of the four 4x4 quadrants in the 8-wide
    // output.
    EXPECT_EQ(c.tl, got[0]) << c.entry;
    EXPECT_EQ(c.tr, got[4]) << c.entry;
    EXPECT_EQ(c.bl, got[32]) << c.entry;
    EXPECT_EQ(c.br, got[36]) << c.entry;
  }
}

// 8.4.2.2.1 on whole half-sample planes.
uint8_t RefLuma(const uint8_t* p, int s, int fx, int fy) {
  // The weights add up to 32, hence the >> 5 after one pass and >> 10 after two. On a flat area of
  // 100 one pass gives 3200, and (3200 + 16) >> 5 = 100.
  auto tap = [](int a, int b, int c, int d, int e, int f) {
    return a - 5 * b + 20 * c + 20 * d - 5 * e + f;
  };
  auto G = [&](int x, int y) { return static_cast<int>(p[y * s + x]); };
  auto b1 = [&](int x, int y) {
    return tap(G(x - 2, y), G(x - 1, y), G(x, y), G(x + 1, y), G(x + 2, y),
               G(x + 3, y));
  };
  auto h1 = [&](int x, int y) {
    return tap(G(x, y - 2), G(x, y - 1), G(x, y), G(x, y + 1), G(x, y + 2),
               G(x, y + 3));
  };
  auto b = [&](int x, int y) { return Clip1((b1(x, y) + 16) >> 5); };
  auto h = [&](int x, int y) { return Clip1((h1(x, y) + 16) >> 5); };
  // j from the horizontal half samples filtered vertically (either order
  // gives the same j).
  const int j1 =
      tap(b1(0, -2), b1(0, -1), b1(0, 0), b1(0, 1), b1(0, 2), b1(0, 3));
  const int j = Clip1((j1 + 512) >> 10);
  // The half samples one row down and one column to the right, needed by quarter positions nearer
  // to those neighbours.
  const int s_ = b(0, 1), m = h(1, 0);
  const int g = G(0, 0), bb = b(0, 0), hh = h(0, 0);
  // Quarter positions average two nearby whole or half samples, rounding up. For fx = 3, fy = 1
  // the pair is bb and m.
  const int table[4][4] = {
      // [fx][fy]
      {g, (g + hh + 1) >> 1, hh, (G(0, 1) + hh + 1) >> 1},
      {(g + bb + 1) >> 1, (bb + hh + 1) >> 1, (hh + j + 1) >> 1,
       (hh + s_ + 1) >> 1},
      {bb, (bb + j + 1) >> 1, j, (j + s_ + 1) >> 1},
      {(G(1, 0) + bb + 1) >> 1, (bb + m + 1) >> 1, (j + m + 1) >> 1,
       (m + s_ + 1) >> 1},
  };
  return static_cast<uint8_t>(table[fx][fy]);
}

TEST_F(KernelTest, MotionCompensationMatchesTheStandard) {
  uint8_t patch[24 * 24];
  for (auto& s : patch)
    s = static_cast<uint8_t>(Rand(0, 255));
  const int stride = 24;
  // The six-tap filter reads 2 samples before and 3 after each position. From offset 3 a 16-sample
  // block touches rows and columns 1 to 21, which fit the 24 x 24 patch.
  const uint8_t* ref = patch + 3 * stride + 3;
  for (int fy = 0; fy < 4; ++fy)
    for (int fx = 0; fx < 4; ++fx) {
      uint8_t got[16 * 16];
      Qv264McLuma_c(ref, stride, got, 16, static_cast<int16_t>(fx),
                    static_cast<int16_t>(fy), 16, 16);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          ASSERT_EQ(RefLuma(ref + y * stride + x, stride, fx, fy),
                    got[y * 16 + x])
              << fx << "," << fy << " at " << x << "," << y;
    }
  for (int dy = 0; dy < 8; ++dy)
    for (int dx = 0; dx < 8; ++dx) {
      uint8_t got[64];
      Qv264McChroma_c(ref, stride, got, 8, static_cast<int16_t>(dx),
                      static_cast<int16_t>(dy), 8, 8);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const uint8_t* q = ref + y * stride + x;
          // The four weights add up to 64, hence the + 32 and >> 6. For dx = 2, dy = 4 they are
          // 24, 8, 24 and 8.
          const int v =
              ((8 - dx) * (8 - dy) * q[0] + dx * (8 - dy) * q[1] +
               (8 - dx) * dy * q[stride] + dx * dy * q[stride + 1] + 32) >>
              6;
          ASSERT_EQ(v, got[y * 8 + x]);
        }
    }
}

// 8.7.2.3 and 8.7.2.4 on one line p3..q3.
void RefFilterLine(int* s, bool chroma, int bs, int alpha, int beta, int tc0) {
  int& p0 = s[3];
  int& p1 = s[2];
  int& p2 = s[1];
  int& q0 = s[4];
  int& q1 = s[5];
  int& q2 = s[6];
  // The references write into s, so the original values are saved first; later formulas must not
  // see samples that were already filtered.
  const int P0 = p0, P1 = p1, P2 = p2, P3 = s[0], Q0 = q0, Q1 = q1, Q2 = q2,
            Q3 = s[7];
  // The line is left alone unless the step across the edge is below alpha and the steps on both
  // sides are below beta, which keeps real image edges.
  if (!(abs(P0 - Q0) < alpha && abs(P1 - P0) < beta && abs(Q1 - Q0) < beta))
    return;
  const int ap = abs(P2 - P0), aq = abs(Q2 - Q0);
  if (bs < 4) {
    // With flat sides of 100 and 108, tc0 = 1 and both sides smooth, tc is 3. The raw step is (32
    // - 8 + 4) >> 3 = 3, so p0 becomes 103 and q0 105.
    const int tc = chroma ? tc0 + 1 : tc0 + (ap < beta) + (aq < beta);
    const int d = std::clamp((((Q0 - P0) << 2) + (P1 - Q1) + 4) >> 3, -tc, tc);
    p0 = Clip1(P0 + d);
    q0 = Clip1(Q0 - d);
    if (!chroma && ap < beta)
      p1 = P1 +
           std::clamp((P2 + ((P0 + Q0 + 1) >> 1) - (P1 << 1)) >> 1, -tc0, tc0);
    if (!chroma && aq < beta)
      q1 = Q1 +
           std::clamp((Q2 + ((P0 + Q0 + 1) >> 1) - (Q1 << 1)) >> 1, -tc0, tc0);
    return;
  }
  // Each side chooses its strong filter separately, so one side can change three samples while the
  // other changes one. Chroma takes the short form and changes only p0 and q0.
  if (!chroma && ap < beta && abs(P0 - Q0) < ((alpha >> 2) + 2)) {
    p0 = (P2 + 2 * P1 + 2 * P0 + 2 * Q0 + Q1 + 4) >> 3;
    p1 = (P2 + P1 + P0 + Q0 + 2) >> 2;
    p2 = (2 * P3 + 3 * P2 + P1 + P0 + Q0 + 4) >> 3;
  } else {
    p0 = (2 * P1 + P0 + Q1 + 2) >> 2;
  }
  if (!chroma && aq < beta && abs(P0 - Q0) < ((alpha >> 2) + 2)) {
    q0 = (P1 + 2 * P0 + 2 * Q0 + 2 * Q1 + Q2 + 4) >> 3;
    q1 = (P0 + Q0 + Q1 + Q2 + 2) >> 2;
    q2 = (2 * Q3 + 3 * Q2 + Q1 + Q0 + P0 + 4) >> 3;
  } else {
    q0 = (2 * Q1 + Q0 + P1 + 2) >> 2;
  }
}

TEST_F(KernelTest, EdgeFiltersMatchTheStandard) {
  for (int round = 0; round < 300; ++round) {
    // The low three bits of the round select plane type, direction and strength, so each run of 8
    // rounds covers the eight combinations.
    const bool chroma = round % 2;
    const bool vertical = (round / 2) % 2;  // across a horizontal edge
    const int bs = (round / 4) % 2 ? 4 : Rand(1, 3);
    const int alpha = Rand(4, 60), beta = Rand(2, 18);
    int8_t tc0[4];
    for (auto& t : tc0)
      t = static_cast<int8_t>(Rand(-1, 12));
    // 16 lines of 8 samples around the edge, smooth enough to filter.
    const int lines = chroma ? 8 : 16;
    int samples[16][8];
    for (int l = 0; l < lines; ++l) {
      const int base = Rand(20, 230);
      for (int k = 0; k < 8; ++k)
        samples[l][k] =
            std::clamp(base + Rand(-6, 6) + (k >= 4 ? 5 : 0), 0, 255);
    }
    uint8_t plane[2][16 * 16];
    const int stride = 16;
    for (int pl = 0; pl < 2; ++pl)
      for (int l = 0; l < lines; ++l)
        for (int k = 0; k < 8; ++k) {
          const int x = vertical ? l : k, y = vertical ? k : l;
          plane[pl][y * stride + x] = static_cast<uint8_t>(samples[l][k]);
        }
    uint8_t* q0[2];
    // The kernels expect a pointer to q0, the fifth sample across the edge, and reach back for the
    // p samples.
    for (int pl = 0; pl < 2; ++pl)
      q0[pl] = vertical ? plane[pl] + 4 * stride : plane[pl] + 4;
    if (!chroma) {
      if (bs < 4)
        (vertical ? Qv264DeblockLumaLt4V_c : Qv264DeblockLumaLt4H_c)(
            q0[0], stride, alpha, beta, tc0);
      else
        (vertical ? Qv264DeblockLumaEq4V_c : Qv264DeblockLumaEq4H_c)(
            q0[0], stride, alpha, beta);
    } else if (bs < 4) {
      (vertical ? Qv264DeblockChromaLt4V_c : Qv264DeblockChromaLt4H_c)(
          q0[0], q0[1], stride, alpha, beta, tc0);
    } else {
      (vertical ? Qv264DeblockChromaEq4V_c : Qv264DeblockChromaEq4H_c)(
          q0[0], q0[1], stride, alpha, beta);
    }
    for (int l = 0; l < lines; ++l) {
      int expected[8];
      std::copy(samples[l], samples[l] + 8, expected);
      // Each tc0 entry covers 4 luma lines or 2 chroma lines. The bs 4 kernels take no tc0, so its
      // value does not matter there.
      const int tc = tc0[chroma ? l / 2 : l / 4];
      if (bs == 4 || tc >= 0)
        RefFilterLine(expected, chroma, bs, alpha, beta, tc);
      // Both chroma planes started with the same samples, so one reference line serves for the
      // two. Comparing eight samples also checks that p3 and q3 stay unchanged.
      for (int pl = 0; pl < (chroma ? 2 : 1); ++pl)
        for (int k = 0; k < 8; ++k) {
          const int x = vertical ? l : k, y = vertical ? k : l;
          ASSERT_EQ(expected[k], plane[pl][y * stride + x])
              << "round " << round << " line " << l << " sample " << k;
        }
    }
  }
}

TEST_F(KernelTest, BorderExpansionPadsNarrowPlanesFully) {
  struct Case {
    int width, height;
  } const kCases[] = {{16, 16}, {24, 8}, {48, 32}};
  for (const auto& c : kCases) {
    // Luma has 32 samples of padding on each side and chroma 16; the plane pointers below point at
    // the first picture sample inside it.
    const int stride = c.width + 2 * 32;
    std::vector<uint8_t> luma(stride * (c.height + 64));
    uint8_t* y = luma.data() + 32 * stride + 32;
    for (int r = 0; r < c.height; ++r)
      for (int x = 0; x < c.width; ++x)
        y[r * stride + x] = static_cast<uint8_t>(r * 7 + x);
    const int cstride = c.width / 2 + 32;
    std::vector<uint8_t> u(cstride * (c.height / 2 + 32)),
        v(cstride * (c.height / 2 + 32));
    uint8_t* planes[3] = {y, u.data() + 16 * cstride + 16,
                          v.data() + 16 * cstride + 16};
    const int strides[3] = {stride, cstride, cstride};
    const PExpandPictureFunc chroma[2] = {ExpandPictureChroma_c,
                                          ExpandPictureChroma_c};
    Qv264ExpandReferencingPicture(planes, c.width, c.height, strides,
                                  ExpandPictureLuma_c, chroma);
    EXPECT_EQ(y[0], luma[0]);  // corner
    // The outermost samples are compared with the nearest picture sample: the top right corner
    // here, then the bottom left corner and the right end of row 3.
    EXPECT_EQ(y[c.width - 1], y[-32 * stride + c.width + 31]);
    EXPECT_EQ(y[(c.height - 1) * stride], y[(c.height + 31) * stride - 32]);
    EXPECT_EQ(y[stride * 3 + c.width - 1], y[stride * 3 + c.width + 31]);
  }
}

TEST_F(KernelTest, SampleCostsFollowTheirDefinitions) {
  uint8_t a[16 * 16], b[16 * 16];
  for (int i = 0; i < 256; ++i) {
    a[i] = static_cast<uint8_t>(Rand(0, 255));
    b[i] = static_cast<uint8_t>(Rand(0, 255));
  }
  int sad = 0;
  for (int i = 0; i < 256; ++i)
    sad += abs(a[i] - b[i]);
  EXPECT_EQ(sad, Qv264SampleSad16x16_c(a, 16, b, 16));
  // A flat difference of 1 has a 4x4 Hadamard of 16 at DC only: SATD 8
  // per 4x4; an 8x8 Hadamard of 64 at DC: SA8D 16.
  uint8_t flat_a[64], flat_b[64];
  std::fill(flat_a, flat_a + 64, 101);
  std::fill(flat_b, flat_b + 64, 100);
  EXPECT_EQ(8, Qv264SampleSatd4x4_c(flat_a, 8, flat_b, 8));
  // The 8x8 SATD is the sum of four 4x4 blocks, 4 * 8 = 32, whereas SA8D uses one 8x8 transform
  // and so gives a different value for the same input.
  EXPECT_EQ(32, Qv264SampleSatd8x8_c(flat_a, 8, flat_b, 8));
  EXPECT_EQ(16, Qv264SampleSa8d8x8_c(flat_a, 8, flat_b, 8));
}

TEST_F(KernelTest, TableHasEveryPortableKernelWithoutFeatures) {
  // Zeroing the table matters: an entry that no init function fills then compares equal to
  // nullptr.
  TagQvsFuncPointerList table = {};
#if defined(__x86_64__)
  EXPECT_TRUE(Qv264CPUFeatureDetect(nullptr) & kQvsCpuSse2);
  // Turning off SSE2 has to clear the whole feature mask, not just its own bit. The setting
  // persists between calls, so it is reset to 0 before the test goes on.
  Qv264DisableCpuFeaturesForTesting(kQvsCpuSse2);
  EXPECT_EQ(0u, Qv264CPUFeatureDetect(nullptr));
  Qv264DisableCpuFeaturesForTesting(0);
#endif
  QvsInitZeroMemFuncs(&table);
  Qv264InitExpandPictureFunc(&table, 0);
  QvsInitIntraPredFuncs(&table, 0);
  QvsInitSampleSadFunc(&table, 0);
  InitMcFunc(&table.sMcFunc, 0);
  QvsInitEncodingFuncs(&table, 0);
  QvsInitReconstructionFuncs(&table, 0);
  DeblockingInit(&table.sDeblockingFunc, 0);
  QvsBlockFuncInit(&table.pfNonZeroCountToFlags, 0);
  // With feature flags of 0 these entries stay null, so code that uses them must check first. The
  // entries after them must point to the portable kernels.
  EXPECT_EQ(nullptr, table.pfI4x4PredSatd);
  EXPECT_EQ(nullptr, table.pfI8x8CombinedCostB);
  EXPECT_EQ(nullptr, table.pfLowresIntraCost);
  EXPECT_EQ(nullptr, table.pfI8x8Pred[12]);
  EXPECT_EQ(Qv264SampleSatd16x16_c, table.pfSatd[BLOCK_16x16]);
  EXPECT_EQ(Qv264Copy16x16_c, table.pfCopy16x16Unaligned);
  EXPECT_EQ(Qv264IDctRecI16x16Dc_c, table.pfIdctI16x16DcRec);
}

}  // namespace
}  // namespace Qv264Enc
