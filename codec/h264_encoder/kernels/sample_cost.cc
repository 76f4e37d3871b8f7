/*
 * Scalar pixel-difference costs for blocks from 4x4 to 16x16, plus an AC energy measure over one
 * luma and two chroma blocks. The exported fixed-size functions supply a width and height to a
 * shared loop: Sad for plain absolute differences, SatdBlocks for Hadamard-transformed ones. The
 * four-neighbour forms run Sad against the reference shifted by one row or one column. Nothing is
 * kept between calls. The portable kernel table is filled with the cost functions, so the vector
 * forms have to reproduce their rounding.
 */
#include <stdlib.h>

#include "codec/h264_encoder/kernels/pixel_kernels.h"

namespace Qv264Enc {

namespace {

// Strides count bytes and may differ between the two blocks. The largest size used here, 16x16,
// totals at most 256 * 255 = 65280, far inside 32 bits.
int32_t Sad(const uint8_t* a,
            int32_t sa,
            const uint8_t* b,
            int32_t sb,
            int w,
            int h) {
  int32_t sum = 0;
  // The uint8_t operands are promoted to int before the subtraction, so 10 - 20 gives -10 and abs
  // returns 10 rather than a wrapped 246.
  for (int y = 0; y < h; ++y, a += sa, b += sb)
    for (int x = 0; x < w; ++x)
      sum += abs(a[x] - b[x]);
  return sum;
}

// Transforms the differences along rows, then columns, and returns half the sum of the sixteen
// magnitudes. The transform is not normalised: a difference of 1 at all sixteen pixels gives one
// coefficient of 16 and fifteen zeros, so the result is (16 + 1) >> 1 = 8.
int32_t Satd4x4(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int32_t d[16];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      d[y * 4 + x] = a[y * sa + x] - b[y * sb + x];
  // Row pass, in place: the sums and differences are taken first because the writes overwrite
  // their inputs. A row 1, 2, 3, 4 gives s01 = 3, d01 = -1, s23 = 7, d23 = -1 and becomes 10, -4,
  // 0, -2.
  for (int y = 0; y < 4; ++y) {
    int32_t* r = d + y * 4;
    const int32_t s01 = r[0] + r[1], d01 = r[0] - r[1];
    const int32_t s23 = r[2] + r[3], d23 = r[2] - r[3];
    r[0] = s01 + s23;
    r[1] = s01 - s23;
    r[2] = d01 - d23;
    r[3] = d01 + d23;
  }
  int32_t sum = 0;
  // Column pass over the row results. The coefficients go straight into the sum, so their order
  // does not matter and nothing is written back.
  for (int x = 0; x < 4; ++x) {
    const int32_t s01 = d[x] + d[4 + x], d01 = d[x] - d[4 + x];
    const int32_t s23 = d[8 + x] + d[12 + x], d23 = d[8 + x] - d[12 + x];
    sum += abs(s01 + s23) + abs(s01 - s23) + abs(d01 - d23) + abs(d01 + d23);
  }
  return (sum + 1) >> 1;
}

// Tiles the area with 4x4 blocks and adds their already halved costs. Width and height must be
// multiples of 4, or the last tile would read beyond the area.
int32_t SatdBlocks(const uint8_t* a,
                   int32_t sa,
                   const uint8_t* b,
                   int32_t sb,
                   int w,
                   int h) {
  int32_t sum = 0;
  for (int y = 0; y < h; y += 4)
    for (int x = 0; x < w; x += 4)
      sum += Satd4x4(a + y * sa + x, sa, b + y * sb + x, sb);
  return sum;
}

// In-place 8-point Hadamard over v[0], v[step], ... v[7 * step]: step 1 walks a row of an 8x8
// array and step 8 a column. Working in t lets both directions share the same butterflies.
void Hadamard8(int32_t* v, int step) {
  int32_t t[8];
  for (int i = 0; i < 8; ++i)
    t[i] = v[i * step];
  // Three stages pair elements 1, 2 and 4 apart: (0,1), (2,3) and so on, then (0,2), (1,3), (4,6),
  // (5,7), then (0,4) to (3,7). Magnitudes can grow eightfold, as there is no scaling.
  for (int len = 1; len < 8; len <<= 1) {
    for (int i = 0; i < 8; i += len << 1) {
      for (int j = i; j < i + len; ++j) {
        const int32_t p = t[j], q = t[j + len];
        t[j] = p + q;
        t[j + len] = p - q;
      }
    }
  }
  for (int i = 0; i < 8; ++i)
    v[i * step] = t[i];
}

}  // namespace

int32_t Qv264SampleSad16x16_c(const uint8_t* a,
                              int32_t sa,
                              const uint8_t* b,
                              int32_t sb) {
  return Sad(a, sa, b, sb, 16, 16);
}

int32_t Qv264SampleSad16x8_c(const uint8_t* a,
                             int32_t sa,
                             const uint8_t* b,
                             int32_t sb) {
  return Sad(a, sa, b, sb, 16, 8);
}

int32_t Qv264SampleSad8x16_c(const uint8_t* a,
                             int32_t sa,
                             const uint8_t* b,
                             int32_t sb) {
  return Sad(a, sa, b, sb, 8, 16);
}

int32_t Qv264SampleSad8x8_c(const uint8_t* a,
                            int32_t sa,
                            const uint8_t* b,
                            int32_t sb) {
  return Sad(a, sa, b, sb, 8, 8);
}

int32_t Qv264SampleSad4x4_c(const uint8_t* a,
                            int32_t sa,
                            const uint8_t* b,
                            int32_t sb) {
  return Sad(a, sa, b, sb, 4, 4);
}

// Sizes are named width first: 8 columns by 4 rows here, the reverse in the 4x8 form.
int32_t Qv264SampleSad8x4_c(const uint8_t* a,
                            int32_t sa,
                            const uint8_t* b,
                            int32_t sb) {
  return Sad(a, sa, b, sb, 8, 4);
}

int32_t Qv264SampleSad4x8_c(const uint8_t* a,
                            int32_t sa,
                            const uint8_t* b,
                            int32_t sb) {
  return Sad(a, sa, b, sb, 4, 8);
}

int32_t Qv264SampleSatd16x16_c(const uint8_t* a,
                               int32_t sa,
                               const uint8_t* b,
                               int32_t sb) {
  return SatdBlocks(a, sa, b, sb, 16, 16);
}

int32_t Qv264SampleSatd16x8_c(const uint8_t* a,
                              int32_t sa,
                              const uint8_t* b,
                              int32_t sb) {
  return SatdBlocks(a, sa, b, sb, 16, 8);
}

int32_t Qv264SampleSatd8x16_c(const uint8_t* a,
                              int32_t sa,
                              const uint8_t* b,
                              int32_t sb) {
  return SatdBlocks(a, sa, b, sb, 8, 16);
}

// Four separate 4x4 transforms, not one 8x8, so the scale differs from Qv264SampleSa8d8x8_c: a
// uniform difference of 1 costs 4 * 8 = 32 here and (64 + 2) >> 2 = 16 there.
int32_t Qv264SampleSatd8x8_c(const uint8_t* a,
                             int32_t sa,
                             const uint8_t* b,
                             int32_t sb) {
  return SatdBlocks(a, sa, b, sb, 8, 8);
}

int32_t Qv264SampleSatd4x4_c(const uint8_t* a,
                             int32_t sa,
                             const uint8_t* b,
                             int32_t sb) {
  return SatdBlocks(a, sa, b, sb, 4, 4);
}

int32_t Qv264SampleSatd8x4_c(const uint8_t* a,
                             int32_t sa,
                             const uint8_t* b,
                             int32_t sb) {
  return SatdBlocks(a, sa, b, sb, 8, 4);
}

int32_t Qv264SampleSatd4x8_c(const uint8_t* a,
                             int32_t sa,
                             const uint8_t* b,
                             int32_t sb) {
  return SatdBlocks(a, sa, b, sb, 4, 8);
}

// Writes four costs in the fixed order above, below, left, right; the unshifted position is not
// measured. The reference must be readable one row above and below the block and one column to
// either side, and sads must have room for four values.
void Qv264SampleSadFour16x16_c(const uint8_t* block,
                               int32_t stride,
                               const uint8_t* ref,
                               int32_t ref_stride,
                               int32_t* sads) {
  sads[0] = Sad(block, stride, ref - ref_stride, ref_stride, 16, 16);
  sads[1] = Sad(block, stride, ref + ref_stride, ref_stride, 16, 16);
  sads[2] = Sad(block, stride, ref - 1, ref_stride, 16, 16);
  sads[3] = Sad(block, stride, ref + 1, ref_stride, 16, 16);
}

void Qv264SampleSadFour16x8_c(const uint8_t* block,
                              int32_t stride,
                              const uint8_t* ref,
                              int32_t ref_stride,
                              int32_t* sads) {
  sads[0] = Sad(block, stride, ref - ref_stride, ref_stride, 16, 8);
  sads[1] = Sad(block, stride, ref + ref_stride, ref_stride, 16, 8);
  sads[2] = Sad(block, stride, ref - 1, ref_stride, 16, 8);
  sads[3] = Sad(block, stride, ref + 1, ref_stride, 16, 8);
}

void Qv264SampleSadFour8x16_c(const uint8_t* block,
                              int32_t stride,
                              const uint8_t* ref,
                              int32_t ref_stride,
                              int32_t* sads) {
  sads[0] = Sad(block, stride, ref - ref_stride, ref_stride, 8, 16);
  sads[1] = Sad(block, stride, ref + ref_stride, ref_stride, 8, 16);
  sads[2] = Sad(block, stride, ref - 1, ref_stride, 8, 16);
  sads[3] = Sad(block, stride, ref + 1, ref_stride, 8, 16);
}

void Qv264SampleSadFour8x8_c(const uint8_t* block,
                             int32_t stride,
                             const uint8_t* ref,
                             int32_t ref_stride,
                             int32_t* sads) {
  sads[0] = Sad(block, stride, ref - ref_stride, ref_stride, 8, 8);
  sads[1] = Sad(block, stride, ref + ref_stride, ref_stride, 8, 8);
  sads[2] = Sad(block, stride, ref - 1, ref_stride, 8, 8);
  sads[3] = Sad(block, stride, ref + 1, ref_stride, 8, 8);
}

void Qv264SampleSadFour4x4_c(const uint8_t* block,
                             int32_t stride,
                             const uint8_t* ref,
                             int32_t ref_stride,
                             int32_t* sads) {
  sads[0] = Sad(block, stride, ref - ref_stride, ref_stride, 4, 4);
  sads[1] = Sad(block, stride, ref + ref_stride, ref_stride, 4, 4);
  sads[2] = Sad(block, stride, ref - 1, ref_stride, 4, 4);
  sads[3] = Sad(block, stride, ref + 1, ref_stride, 4, 4);
}

void Qv264SampleSadFour8x4_c(const uint8_t* block,
                             int32_t stride,
                             const uint8_t* ref,
                             int32_t ref_stride,
                             int32_t* sads) {
  sads[0] = Sad(block, stride, ref - ref_stride, ref_stride, 8, 4);
  sads[1] = Sad(block, stride, ref + ref_stride, ref_stride, 8, 4);
  sads[2] = Sad(block, stride, ref - 1, ref_stride, 8, 4);
  sads[3] = Sad(block, stride, ref + 1, ref_stride, 8, 4);
}

void Qv264SampleSadFour4x8_c(const uint8_t* block,
                             int32_t stride,
                             const uint8_t* ref,
                             int32_t ref_stride,
                             int32_t* sads) {
  sads[0] = Sad(block, stride, ref - ref_stride, ref_stride, 4, 8);
  sads[1] = Sad(block, stride, ref + ref_stride, ref_stride, 4, 8);
  sads[2] = Sad(block, stride, ref - 1, ref_stride, 4, 8);
  sads[3] = Sad(block, stride, ref + 1, ref_stride, 4, 8);
}

// One 8x8 Hadamard over the differences: the rows first, then the columns of that result. A
// coefficient reaches at most 64 * 255 = 16320.
int32_t Qv264SampleSa8d8x8_c(const uint8_t* a,
                             int32_t sa,
                             const uint8_t* b,
                             int32_t sb) {
  int32_t d[64];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      d[y * 8 + x] = a[y * sa + x] - b[y * sb + x];
  for (int y = 0; y < 8; ++y)
    Hadamard8(d + y * 8, 1);
  for (int x = 0; x < 8; ++x)
    Hadamard8(d + x, 8);
  int32_t sum = 0;
  for (int i = 0; i < 64; ++i)
    sum += abs(d[i]);
  // Rounds once, on the sum of all 64 magnitudes, not per row or per 4x4 part.
  return (sum + 2) >> 2;
}

namespace {

// Sum of squares less the squared sum divided by the pixel count, so shift must be log2(size *
// size). An 8x8 block with 32 pixels of 10 and 32 of 20 has sum 960 and squares 16000, giving
// 16000 - (921600 >> 6) = 1600.
int32_t AcEnergy(const uint8_t* p, int32_t stride, int size, int shift) {
  int32_t sum = 0, squares = 0;
  for (int y = 0; y < size; ++y, p += stride)
    for (int x = 0; x < size; ++x) {
      sum += p[x];
      squares += p[x] * p[x];
    }
  return squares - ((sum * sum) >> shift);
}

}  // namespace

// Each plane is measured about its own mean: 16x16 luma with shift 8 (256 pixels), 8x8 chroma with
// shift 6 (64 pixels). Both chroma planes share one stride.
int32_t QvsACEnergyMB_c(const uint8_t* y,
                        int32_t y_stride,
                        const uint8_t* u,
                        const uint8_t* v,
                        int32_t uv_stride) {
  return AcEnergy(y, y_stride, 16, 8) + AcEnergy(u, uv_stride, 8, 6) +
         AcEnergy(v, uv_stride, 8, 6);
}

}  // namespace Qv264Enc
