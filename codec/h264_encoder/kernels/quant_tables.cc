/*
 * Builds at compile time the quantisation, dequantisation and zig-zag tables that the pixel
 * kernels read. The seed arrays hold one value per position class, and Class4 and Class8 turn a
 * coefficient position into that class. MakeRows expands the seeds into full rows for QPs 0 to 51,
 * scaling by qp / 6 where the seed covers only qp % 6. MakeTables gathers the rows and scan orders
 * into one constant object, and the exported names are references into it, so no start-up code has
 * to run before they are read.
 */
#include "codec/h264_encoder/kernels/pixel_kernels.h"

#include <stddef.h>

#include <array>

namespace Qv264Enc {

namespace {

// Per QP: intra a, b, c; inter a, b, c; 8x8 intra classes 0..5.
constexpr int16_t kFF[52][13] = {
    {1, 2, 1, 0, 1, 1, 2, 2, 1, 2, 1, 1},
    {1, 2, 1, 0, 1, 1, 2, 2, 1, 2, 1, 2},
    {1, 3, 2, 1, 1, 1, 2, 2, 1, 2, 2, 2},
    {1, 3, 2, 1, 2, 1, 2, 3, 1, 2, 2, 2},
    {1, 3, 2, 1, 2, 1, 3, 3, 2, 3, 2, 2},
    {1, 4, 2, 1, 2, 1, 3, 3, 2, 3, 2, 2},
    {2, 4, 3, 1, 2, 1, 3, 4, 2, 4, 3, 3},
    {2, 5, 3, 1, 2, 2, 4, 4, 2, 4, 3, 3},
    {2, 5, 3, 1, 3, 2, 4, 5, 3, 4, 3, 4},
    {2, 6, 4, 1, 3, 2, 5, 5, 3, 5, 4, 4},
    {3, 6, 4, 1, 3, 2, 5, 6, 3, 6, 4, 4},
    {3, 7, 5, 2, 4, 2, 6, 7, 4, 6, 5, 5},
    {3, 8, 5, 2, 4, 3, 7, 8, 4, 7, 5, 6},
    {4, 9, 6, 2, 5, 3, 7, 8, 4, 8, 6, 6},
    {4, 10, 7, 2, 5, 3, 9, 10, 5, 9, 7, 7},
    {5, 12, 7, 2, 6, 4, 9, 10, 6, 10, 7, 8},
    {5, 13, 8, 3, 7, 4, 11, 12, 7, 11, 8, 9},
    {6, 15, 9, 3, 8, 5, 12, 13, 7, 13, 9, 10},
    {7, 16, 11, 3, 9, 6, 13, 15, 8, 14, 10, 11},
    {7, 18, 11, 4, 10, 6, 14, 16, 9, 16, 11, 12},
    {9, 20, 13, 4, 11, 7, 17, 19, 11, 18, 14, 14},
    {9, 24, 15, 5, 12, 8, 18, 21, 12, 19, 14, 15},
    {11, 26, 16, 6, 13, 9, 21, 23, 13, 22, 16, 18},
    {12, 30, 19, 6, 16, 10, 24, 27, 15, 25, 19, 20},
    {13, 33, 21, 7, 17, 11, 26, 30, 16, 28, 20, 22},
    {14, 37, 23, 8, 19, 12, 29, 32, 18, 31, 23, 24},
    {17, 41, 26, 9, 21, 14, 34, 38, 22, 36, 27, 29},
    {18, 47, 30, 10, 25, 15, 37, 42, 23, 39, 29, 31},
    {21, 51, 33, 11, 27, 17, 42, 47, 26, 44, 33, 35},
    {24, 59, 38, 12, 31, 20, 47, 53, 30, 50, 38, 40},
    {26, 66, 43, 14, 34, 22, 52, 60, 33, 56, 41, 44},
    {29, 74, 46, 15, 39, 24, 58, 64, 36, 62, 46, 48},
    {34, 82, 52, 18, 43, 27, 68, 77, 43, 71, 54, 57},
    {37, 94, 59, 19, 49, 31, 73, 84, 46, 77, 57, 61},
    {42, 102, 66, 22, 54, 34, 84, 93, 52, 89, 66, 70},
    {47, 119, 75, 25, 62, 40, 94, 107, 59, 101, 75, 80},
    {52, 131, 85, 27, 69, 45, 105, 120, 66, 113, 82, 89},
    {58, 147, 92, 30, 77, 48, 116, 127, 72, 124, 92, 96},
    {68, 164, 105, 36, 86, 55, 136, 154, 86, 142, 108, 115},
    {73, 189, 118, 38, 99, 62, 147, 167, 92, 154, 115, 122},
    {84, 205, 131, 44, 107, 69, 168, 187, 104, 178, 131, 141},
    {94, 239, 151, 49, 125, 79, 189, 215, 119, 201, 151, 159},
    {105, 262, 171, 55, 137, 89, 211, 242, 131, 226, 164, 178},
    {116, 295, 184, 61, 154, 96, 231, 253, 143, 250, 184, 192},
    {136, 326, 211, 71, 171, 110, 272, 307, 172, 283, 217, 229},
    {147, 377, 236, 77, 198, 124, 295, 336, 184, 307, 229, 244},
    {168, 414, 262, 88, 217, 137, 336, 377, 209, 358, 262, 283},
    {189, 478, 303, 99, 250, 159, 377, 430, 239, 406, 303, 316},
    {211, 524, 341, 110, 275, 179, 422, 478, 262, 448, 326, 358},
    {231, 597, 364, 121, 313, 191, 458, 512, 287, 500, 364, 384},
    {272, 652, 422, 143, 341, 221, 551, 614, 347, 566, 430, 458},
    {295, 768, 467, 154, 402, 245, 581, 672, 371, 614, 458, 489},
};

// Row is qp % 6, column the class from Class4. These values apply unshifted to QPs 6 to 11; kMF
// doubles them below that and halves them for every further 6 QPs.
constexpr int32_t kMFBase[6][3] = {
    {13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
    {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559},
};
// Columns follow the class numbers of Class8, so the two must change together. Unlike the 4x4
// seeds, these apply unshifted to QPs 0 to 5.
constexpr int32_t kMF8Base[6][6] = {
    {13107, 11428, 20972, 12222, 16777, 15481},
    {11916, 10826, 19174, 11058, 14980, 14290},
    {10082, 8943, 15978, 9675, 12710, 11985},
    {9362, 8228, 14913, 8931, 11984, 11259},
    {8192, 7346, 13159, 7740, 10486, 9777},
    {7282, 6428, 11570, 6830, 9118, 8640},
};
// The standard's normAdjust4x4 (a, b, c) and normAdjust8x8 per qp % 6.
constexpr int32_t kNorm4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                  {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
constexpr int32_t kNorm8[6][6] = {
    {20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
    {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
    {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43},
};

// Position class of a 4x4 row-of-8 entry: 0 a, 1 b, 2 c.
constexpr int Class4(int entry) {
  // Entries 0..7 cover two rows of a 4x4 block, giving a c a c and then c b c b; rows 2 and 3 of
  // the block reuse them. Entry 5 is row 1, column 1, hence class b.
  const int row = entry / 4, column = entry % 4;
  if (row == 0)
    return (column % 2 == 0) ? 0 : 2;
  return (column % 2 == 1) ? 1 : 2;
}

// Class of a raster index 0..63, repeating every 4 rows and columns. The conditions exclude one
// another, so their order does not affect the result. What reaches the end has one odd coordinate
// and the other 2 modulo 4: index 10 is row 1, column 2, hence class 5.
constexpr int Class8(int i) {
  const int r = i / 8, c = i % 8;
  if (r % 4 == 0 && c % 4 == 0)
    return 0;
  if (r % 2 == 1 && c % 2 == 1)
    return 1;
  if (r % 4 == 2 && c % 4 == 2)
    return 2;
  if ((r % 4 == 0 && c % 2 == 1) || (r % 2 == 1 && c % 4 == 0))
    return 3;
  if ((r % 4 == 0 && c % 4 == 2) || (r % 4 == 2 && c % 4 == 0))
    return 4;
  return 5;
}

// round(value * 2^shift), halves up.
constexpr int32_t Scaled(int32_t value, int shift) {
  if (shift >= 0)
    return value << shift;
  // Adding half the divisor first rounds to nearest: 13107 with shift -1 gives 13108 >> 1 = 6554.
  // The branch above keeps shift 0 away from here, where the rounding term would shift by -1.
  return (value + (1 << (-shift - 1))) >> -shift;
}

// Calls f(qp, i) for each entry and narrows the result to T, so f must return values that fit; the
// cast would hide an overflow.
template <typename T, int N, typename F>
constexpr std::array<std::array<T, N>, 52> MakeRows(F f) {
  std::array<std::array<T, N>, 52> rows{};
  for (int qp = 0; qp < 52; ++qp)
    for (int i = 0; i < N; ++i)
      rows[qp][i] = static_cast<T>(f(qp, i));
  return rows;
}

// The largest entry is 13107 * 2 = 26214 at QP 0, which still fits int16_t; one more doubling
// would not.
constexpr auto kMF = MakeRows<int16_t, 8>([](int qp, int i) {
  return Scaled(kMFBase[qp % 6][Class4(i)], 1 - qp / 6);
});
constexpr auto kIntraFF =
    MakeRows<int16_t, 8>([](int qp, int i) { return kFF[qp][Class4(i)]; });
// The offset 3 skips the intra a, b, c columns of kFF; the 8x8 rows below start at column 6 for
// the same reason.
constexpr auto kInterFF =
    MakeRows<int16_t, 8>([](int qp, int i) { return kFF[qp][3 + Class4(i)]; });
constexpr auto kIntraFF8 =
    MakeRows<int16_t, 64>([](int qp, int i) { return kFF[qp][6 + Class8(i)]; });
constexpr auto kMF8 = MakeRows<int32_t, 64>([](int qp, int i) {
  return Scaled(kMF8Base[qp % 6][Class8(i)], -(qp / 6));
});
// The scale doubles every 6 QPs with no rounding: QP 51 has remainder 3 and shift 8, so class b
// gives 23 << 8 = 5888.
constexpr auto kDequant = MakeRows<uint16_t, 8>(
    [](int qp, int i) { return kNorm4[qp % 6][Class4(i)] << (qp / 6); });

// Both parameters share T and N, so copying between tables of different width or element type does
// not compile.
template <typename T, size_t N>
constexpr void CopyRows(T (&out)[52][N],
                        const std::array<std::array<T, N>, 52>& in) {
  for (int qp = 0; qp < 52; ++qp)
    for (size_t i = 0; i < N; ++i)
      out[qp][i] = in[qp][i];
}

// Walks the anti-diagonals from the top-left, turning at the block edges. For N = 4 the order
// starts 0, 1, 4, 8, 5, 2, 3.
template <int N>
constexpr std::array<uint8_t, N * N> Zigzag() {
  std::array<uint8_t, N * N> order{};
  int x = 0, y = 0;
  for (int i = 0; i < N * N; ++i) {
    order[i] = static_cast<uint8_t>(y * N + x);
    if ((x + y) % 2 == 0) {  // moving up and right
      if (x == N - 1)
        ++y;
      else if (y == 0)
        ++x;
      else
        --y, ++x;
    } else {
      // The bottom edge must be tested before the left one: in the bottom-left corner both hold,
      // and stepping down would leave the block.
      if (y == N - 1)
        ++x;
      else if (x == 0)
        ++y;
      else
        ++y, --x;
    }
  }
  return order;
}

// Plain arrays rather than std::array, because the exported references are declared as references
// to built-in arrays.
struct Tables {
  int16_t mf[52][8];
  int16_t intra_ff[52][8];
  int16_t inter_ff[52][8];
  int16_t intra_ff8[52][64];
  int32_t mf8[52][64];
  uint16_t dequant[52][8];
  uint16_t dequant8[6][64];
  uint8_t zigzag4[16];
  uint8_t zigzag8[64];
};

constexpr Tables MakeTables() {
  Tables t{};
  CopyRows(t.mf, kMF);
  CopyRows(t.intra_ff, kIntraFF);
  CopyRows(t.inter_ff, kInterFF);
  CopyRows(t.intra_ff8, kIntraFF8);
  CopyRows(t.mf8, kMF8);
  CopyRows(t.dequant, kDequant);
  // Only the six remainders of qp are stored, without the qp / 6 doubling that the 4x4 rows
  // include; QvsDequant8x8_c takes the QP as a separate argument. Class 0 at remainder 0 gives 16
  // * 20 = 320.
  for (int m = 0; m < 6; ++m)
    for (int i = 0; i < 64; ++i)
      t.dequant8[m][i] = static_cast<uint16_t>(16 * kNorm8[m][Class8(i)]);
  const auto z4 = Zigzag<4>();
  const auto z8 = Zigzag<8>();
  for (int i = 0; i < 16; ++i)
    t.zigzag4[i] = z4[i];
  for (int i = 0; i < 64; ++i)
    t.zigzag8[i] = z8[i];
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

const int16_t (&g_kiQuantMF)[52][8] = kTables.mf;
const int16_t (&g_kiQuantIntraFF)[52][8] = kTables.intra_ff;
const int16_t (&g_kiQuantInterFF)[52][8] = kTables.inter_ff;
const int16_t (&g_kiQuantIntraFF8x8)[52][64] = kTables.intra_ff8;
const int32_t (&g_kiQuantMF8x8)[52][64] = kTables.mf8;
const uint16_t (&g_kuiDequantCoeff)[52][8] = kTables.dequant;
const uint16_t (&g_kuiDequantCoeff8x8)[6][64] = kTables.dequant8;
const uint8_t (&g_kuiZigzag4x4)[16] = kTables.zigzag4;
const uint8_t (&g_kuiZigzag8x8)[64] = kTables.zigzag8;

// Identity up to 29, then flatter: 30 maps to 29 and 51 to 39. The index must already be limited
// to 0..51. The extern declaration in the header gives this const array external linkage.
const uint8_t g_kuiChromaQpTable[52] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
    18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 29, 30, 31, 32, 32, 33,
    34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};

// Keeps the four blocks of each 8x8 quadrant together: raster block 2, the third of the top row,
// becomes block 4. The mapping is its own inverse, so it also converts back.
const uint8_t g_kuiRasterToCoeffBlock[16] = {0, 1, 4,  5,  2,  3,  6,  7,
                                             8, 9, 12, 13, 10, 11, 14, 15};

}  // namespace Qv264Enc
