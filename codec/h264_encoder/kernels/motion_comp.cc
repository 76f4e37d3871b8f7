/*
 * Builds motion-compensated predictions in plain C++ and pads picture planes by repeating their
 * border samples. Luma takes half samples from a six-tap filter and quarter samples from the
 * average of two neighbouring values; chroma weights four samples by eighths. The block functions
 * work sample by sample from a reference pointer that already includes the whole-sample motion.
 * The filters read beyond the block, so the samples around it must be readable, which the padding
 * provides near picture borders.
 */
#include <string.h>

#include <algorithm>

#include "codec/h264_encoder/kernels/pixel_kernels.h"

namespace Qv264Enc {

namespace {

// The filter's negative taps can overshoot: a rounded half sample ranges from -80 to 335 before
// this clip.
inline uint8_t Clip255(int32_t v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// The half position lies between p[0] and p[step]; two samples before p and three after it are
// read. The weights add up to 32, so a flat area of 100 gives 3,200, and (3,200 + 16) >> 5 = 100.
inline int32_t Tap6(const uint8_t* p, int32_t step) {
  return p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] -
         5 * p[2 * step] + p[3 * step];
}

inline uint8_t HalfH(const uint8_t* p) {
  return Clip255((Tap6(p, 1) + 16) >> 5);
}
inline uint8_t HalfV(const uint8_t* p, int32_t stride) {
  return Clip255((Tap6(p, stride) + 16) >> 5);
}
// Centre half sample: vertical sums kept unrounded, then filtered across.
inline uint8_t HalfC(const uint8_t* p, int32_t stride) {
  // Columns -2 to 3 around `p`. Two passes scale by 32 * 32 = 1,024, so a single rounding by 512
  // and a shift by 10 finish the job; rounding the first pass too would change results.
  int32_t v[6];
  for (int i = 0; i < 6; ++i)
    v[i] = Tap6(p + i - 2, stride);
  return Clip255(
      (v[0] - 5 * v[1] + 20 * v[2] + 20 * v[3] - 5 * v[4] + v[5] + 512) >> 10);
}
inline uint8_t Avg(int32_t a, int32_t b) {
  return static_cast<uint8_t>((a + b + 1) >> 1);
}

// One luma sample at quarter fraction (fx, fy), clause 8.4.2.2.1.
uint8_t LumaSample(const uint8_t* p, int32_t s, int fx, int fy) {
  const int32_t G = p[0];
  // A fraction of 3 leans on the next column (p + 1) or the next row (p + s). For fx = 3, fy = 1
  // the index is 7: the horizontal half of this row averaged with the vertical half of the column
  // to the right.
  switch (fy * 4 + fx) {
    case 0:
      return static_cast<uint8_t>(G);
    case 1:  // a
      return Avg(G, HalfH(p));
    case 2:  // b
      return HalfH(p);
    case 3:  // c
      return Avg(p[1], HalfH(p));
    case 4:  // d
      return Avg(G, HalfV(p, s));
    case 5:  // e
      return Avg(HalfH(p), HalfV(p, s));
    case 6:  // f
      return Avg(HalfH(p), HalfC(p, s));
    case 7:  // g
      return Avg(HalfH(p), HalfV(p + 1, s));
    case 8:  // h
      return HalfV(p, s);
    case 9:  // i
      return Avg(HalfV(p, s), HalfC(p, s));
    case 10:  // j
      return HalfC(p, s);
    case 11:  // k
      return Avg(HalfC(p, s), HalfV(p + 1, s));
    case 12:  // n
      return Avg(p[s], HalfV(p, s));
    case 13:  // p
      return Avg(HalfV(p, s), HalfH(p + s));
    case 14:  // q
      return Avg(HalfC(p, s), HalfH(p + s));
    default:  // r
      return Avg(HalfV(p + 1, s), HalfH(p + s));
  }
}

void CopyBlock(const uint8_t* s,
               int32_t ss,
               uint8_t* d,
               int32_t ds,
               int w,
               int h) {
  for (int y = 0; y < h; ++y, s += ss, d += ds)
    memcpy(d, s, w);
}

}  // namespace

void Qv264McLuma_c(const uint8_t* ref,
                   int32_t ref_stride,
                   uint8_t* dst,
                   int32_t dst_stride,
                   int16_t mv_x,
                   int16_t mv_y,
                   int32_t width,
                   int32_t height) {
  // Only the fraction is used here. A negative vector keeps a positive fraction: -1 & 3 = 3, which
  // goes with a whole-sample part of -1, so `ref` must have been moved by the vector rounded down.
  const int fx = mv_x & 3, fy = mv_y & 3;
  if (fx == 0 && fy == 0) {
    CopyBlock(ref, ref_stride, dst, dst_stride, width, height);
    return;
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      dst[y * dst_stride + x] =
          LumaSample(ref + y * ref_stride + x, ref_stride, fx, fy);
}

void Qv264McChroma_c(const uint8_t* ref,
                     int32_t ref_stride,
                     uint8_t* dst,
                     int32_t dst_stride,
                     int16_t mv_x,
                     int16_t mv_y,
                     int32_t width,
                     int32_t height) {
  // Chroma fractions are eighths, and the four weights add up to 64. For dx = 2 and dy = 4 they
  // are 24, 8, 24 and 8.
  const int32_t dx = mv_x & 7, dy = mv_y & 7;
  if (dx == 0 && dy == 0) {
    CopyBlock(ref, ref_stride, dst, dst_stride, width, height);
    return;
  }
  const int32_t wa = (8 - dx) * (8 - dy), wb = dx * (8 - dy),
                wc = (8 - dx) * dy, wd = dx * dy;
  // One column to the right and one row below the block are read even where their weights are
  // zero.
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = ref + y * ref_stride;
    for (int x = 0; x < width; ++x)
      dst[y * dst_stride + x] = static_cast<uint8_t>(
          (wa * p[x] + wb * p[x + 1] + wc * p[x + ref_stride] +
           wd * p[x + ref_stride + 1] + 32) >>
          6);
  }
}

// Horizontal half samples: each output lies between src[x] and src[x + 1].
void Qv264McHorVer20_c(const uint8_t* src,
                       int32_t src_stride,
                       uint8_t* dst,
                       int32_t dst_stride,
                       int32_t width,
                       int32_t height) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      dst[y * dst_stride + x] = HalfH(src + y * src_stride + x);
}

// Vertical half samples, between a row and the one below it.
void Qv264McHorVer02_c(const uint8_t* src,
                       int32_t src_stride,
                       uint8_t* dst,
                       int32_t dst_stride,
                       int32_t width,
                       int32_t height) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      dst[y * dst_stride + x] = HalfV(src + y * src_stride + x, src_stride);
}

// Centre half samples, filtered in both directions; rows and columns from -2 to 3 past the block's
// ends are read.
void Qv264McHorVer22_c(const uint8_t* src,
                       int32_t src_stride,
                       uint8_t* dst,
                       int32_t dst_stride,
                       int32_t width,
                       int32_t height) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      dst[y * dst_stride + x] = HalfC(src + y * src_stride + x, src_stride);
}

// Ties round up: 3 and 4 give 4.
void Qv264PixelAvg_c(uint8_t* dst,
                     int32_t dst_stride,
                     const uint8_t* a,
                     int32_t a_stride,
                     const uint8_t* b,
                     int32_t b_stride,
                     int32_t width,
                     int32_t height) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      dst[y * dst_stride + x] = Avg(a[y * a_stride + x], b[y * b_stride + x]);
}

// `width` counts samples per output plane, so 2 * width bytes of each interleaved row are read.
void Qv264McPlaneCopyDeinterleave_c(uint8_t* u,
                                    int32_t u_stride,
                                    uint8_t* v,
                                    int32_t v_stride,
                                    const uint8_t* uv,
                                    int32_t uv_stride,
                                    int32_t width,
                                    int32_t height) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      u[y * u_stride + x] = uv[y * uv_stride + 2 * x];
      v[y * v_stride + x] = uv[y * uv_stride + 2 * x + 1];
    }
}

namespace {

// The sides come first, because the rows copied above and below then carry their padded ends with
// them and so fill the corners. The buffer must have `pad` writable samples on each side of every
// row and `pad` rows above and below.
void Expand(uint8_t* plane,
            int32_t stride,
            int32_t width,
            int32_t height,
            int32_t pad) {
  for (int y = 0; y < height; ++y) {
    uint8_t* row = plane + y * stride;
    memset(row - pad, row[0], pad);
    memset(row + width, row[width - 1], pad);
  }
  // Both pointers start at the left padding, not at the first picture sample, to match the copied
  // length of width + 2 * pad.
  uint8_t* first = plane - pad;
  uint8_t* last = plane + (height - 1) * stride - pad;
  for (int y = 1; y <= pad; ++y) {
    memcpy(first - y * stride, first, width + 2 * pad);
    memcpy(last + y * stride, last, width + 2 * pad);
  }
}

}  // namespace

void ExpandPictureLuma_c(uint8_t* plane,
                         int32_t stride,
                         int32_t width,
                         int32_t height) {
  Expand(plane, stride, width, height, kPaddingLuma);
}

void ExpandPictureChroma_c(uint8_t* plane,
                           int32_t stride,
                           int32_t width,
                           int32_t height) {
  Expand(plane, stride, width, height, kPaddingChroma);
}

}  // namespace Qv264Enc
