#include "shims/accelerate/vimage_conversion.h"

#include <algorithm>
#include <cmath>

namespace zy_shim {
namespace {

constexpr int kShift = 16;
constexpr int64_t kOne = int64_t{1} << kShift;

const vImage_YpCbCrToARGBMatrix k601ToArgb = {1.0f, 1.402f, -0.7141363f,
                                              -0.3441363f, 1.772f};
const vImage_ARGBToYpCbCrMatrix k601FromArgb = {0.299f,     0.587f,     0.114f,
                                                -0.168736f, -0.331264f, 0.5f,
                                                -0.418688f, -0.081312f};

// Slots of the opaque set-ups.
enum ToArgbSlot {
  kTaYBias,
  kTaCBias,
  kTaYMin,
  kTaYMax,
  kTaCMin,
  kTaCMax,
  kTaY,
  kTaCrR,
  kTaCrG,
  kTaCbG,
  kTaCbB,
  kTaReady
};
enum FromArgbSlot {
  kFaYBias,
  kFaCBias,
  kFaYMin,
  kFaYMax,
  kFaCMin,
  kFaCMax,
  kFaRY,
  kFaGY,
  kFaBY,
  kFaRCb,
  kFaGCb,
  kFaBCb,
  kFaGCr,
  kFaBCr,
  kFaReady
};

int32_t Fixed(double v) {
  return static_cast<int32_t>(std::lround(v * kOne));
}

int Clamp(int64_t v, int lo, int hi) {
  return static_cast<int>(std::clamp<int64_t>(v, lo, hi));
}

// Rounds a / d to the nearest integer, halves away from zero; d > 0.
int64_t RoundDiv(int64_t a, int64_t d) {
  return a >= 0 ? (a + d / 2) / d : -((-a + d / 2) / d);
}

bool ValidRange(const vImage_YpCbCrPixelRange& r) {
  return r.YpRangeMax > r.Yp_bias && r.CbCrRangeMax > r.CbCr_bias &&
         r.YpMin <= r.YpMax && r.CbCrMin <= r.CbCrMax;
}

bool ValidPermute(const uint8_t* map) {
  return map && map[0] < 4 && map[1] < 4 && map[2] < 4 && map[3] < 4;
}

// Checks that the chroma planes cover the luma's subsampled extent.
vImage_Error CheckPlanes(const vImage_Buffer* argb,
                         const vImage_Buffer* y,
                         const vImage_Buffer* const* chroma,
                         int chroma_count,
                         size_t chroma_bytes) {
  if (!argb || !y || !argb->data || !y->data)
    return kvImageNullPointerArgument;
  if (argb->width != y->width || argb->height != y->height ||
      argb->rowBytes < argb->width * 4 || y->rowBytes < y->width)
    return kvImageBufferSizeMismatch;
  const size_t cw = (y->width + 1) / 2;
  const size_t ch = (y->height + 1) / 2;
  for (int i = 0; i < chroma_count; ++i) {
    const vImage_Buffer* c = chroma[i];
    if (!c || !c->data)
      return kvImageNullPointerArgument;
    if (c->width < cw || c->height < ch || c->rowBytes < cw * chroma_bytes)
      return kvImageBufferSizeMismatch;
  }
  return kvImageNoError;
}

vImage_Error ArgbTo420(const vImage_Buffer* src,
                       const vImage_Buffer* dest_y,
                       const vImage_Buffer* dest_cb,
                       const vImage_Buffer* dest_cr,
                       bool interleaved,
                       const vImage_ARGBToYpCbCr* info,
                       const uint8_t permute[4]) {
  if (!info || info->opaque[kFaReady] != 1 || !ValidPermute(permute))
    return kvImageInvalidParameter;
  const vImage_Buffer* chroma[2] = {dest_cb, dest_cr};
  vImage_Error e = CheckPlanes(src, dest_y, chroma, interleaved ? 1 : 2,
                               interleaved ? 2 : 1);
  if (e != kvImageNoError)
    return e;
  const int32_t* k = info->opaque;
  // Byte offsets of R, G and B within a source pixel.
  const int ro = permute[1], go = permute[2], bo = permute[3];
  const size_t w = src->width, h = src->height;
  const auto* in = static_cast<const uint8_t*>(src->data);
  auto* out_y = static_cast<uint8_t*>(dest_y->data);
  const int64_t y_bias = int64_t{k[kFaYBias]} << kShift;
  for (size_t row = 0; row < h; ++row) {
    const uint8_t* p = in + row * src->rowBytes;
    uint8_t* q = out_y + row * dest_y->rowBytes;
    for (size_t x = 0; x < w; ++x, p += 4) {
      const int64_t acc = y_bias + int64_t{k[kFaRY]} * p[ro] +
                          int64_t{k[kFaGY]} * p[go] + int64_t{k[kFaBY]} * p[bo];
      q[x] = static_cast<uint8_t>(
          Clamp((acc + kOne / 2) >> kShift, k[kFaYMin], k[kFaYMax]));
    }
  }
  const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (size_t cy = 0; cy < ch; ++cy) {
    const size_t rows = (cy * 2 + 1 < h) ? 2 : 1;
    uint8_t* cb_row =
        static_cast<uint8_t*>(dest_cb->data) + cy * dest_cb->rowBytes;
    uint8_t* cr_row = interleaved ? cb_row + 1
                                  : static_cast<uint8_t*>(dest_cr->data) +
                                        cy * dest_cr->rowBytes;
    const size_t step = interleaved ? 2 : 1;
    for (size_t cx = 0; cx < cw; ++cx) {
      const size_t cols = (cx * 2 + 1 < w) ? 2 : 1;
      int64_t r = 0, g = 0, b = 0;
      for (size_t dy = 0; dy < rows; ++dy) {
        const uint8_t* p = in + (cy * 2 + dy) * src->rowBytes + cx * 2 * 4;
        for (size_t dx = 0; dx < cols; ++dx, p += 4) {
          r += p[ro];
          g += p[go];
          b += p[bo];
        }
      }
      const int64_t n = static_cast<int64_t>(rows * cols);
      const int64_t cb = int64_t{k[kFaRCb]} * r + int64_t{k[kFaGCb]} * g +
                         int64_t{k[kFaBCb]} * b;
      const int64_t cr = int64_t{k[kFaBCb]} * r + int64_t{k[kFaGCr]} * g +
                         int64_t{k[kFaBCr]} * b;
      cb_row[cx * step] = static_cast<uint8_t>(
          Clamp(k[kFaCBias] + RoundDiv(cb, n * kOne), k[kFaCMin], k[kFaCMax]));
      cr_row[cx * step] = static_cast<uint8_t>(
          Clamp(k[kFaCBias] + RoundDiv(cr, n * kOne), k[kFaCMin], k[kFaCMax]));
    }
  }
  return kvImageNoError;
}

}  // namespace

const vImage_YpCbCrToARGBMatrix* const kvImage_YpCbCrToARGBMatrix_ITU_R_601_4 =
    &k601ToArgb;
const vImage_ARGBToYpCbCrMatrix* const kvImage_ARGBToYpCbCrMatrix_ITU_R_601_4 =
    &k601FromArgb;

vImage_Error vImageConvert_YpCbCrToARGB_GenerateConversion(
    const vImage_YpCbCrToARGBMatrix* matrix,
    const vImage_YpCbCrPixelRange* range,
    vImage_YpCbCrToARGB* out,
    vImageYpCbCrType in_type,
    vImageARGBType out_type,
    vImage_Flags) {
  if (!matrix || !range || !out)
    return kvImageNullPointerArgument;
  if (!ValidRange(*range) || in_type != kvImage420Yp8_CbCr8 ||
      out_type != kvImageARGB8888)
    return kvImageInvalidParameter;
  const double ys = 255.0 / (range->YpRangeMax - range->Yp_bias);
  // Chroma in the matrix spans -0.5 to 0.5.
  const double cs = 255.0 / (2.0 * (range->CbCrRangeMax - range->CbCr_bias));
  int32_t* k = out->opaque;
  k[kTaYBias] = range->Yp_bias;
  k[kTaCBias] = range->CbCr_bias;
  k[kTaYMin] = range->YpMin;
  k[kTaYMax] = range->YpMax;
  k[kTaCMin] = range->CbCrMin;
  k[kTaCMax] = range->CbCrMax;
  k[kTaY] = Fixed(matrix->Yp * ys);
  k[kTaCrR] = Fixed(matrix->Cr_R * cs);
  k[kTaCrG] = Fixed(matrix->Cr_G * cs);
  k[kTaCbG] = Fixed(matrix->Cb_G * cs);
  k[kTaCbB] = Fixed(matrix->Cb_B * cs);
  k[kTaReady] = 1;
  return kvImageNoError;
}

vImage_Error vImageConvert_ARGBToYpCbCr_GenerateConversion(
    const vImage_ARGBToYpCbCrMatrix* matrix,
    const vImage_YpCbCrPixelRange* range,
    vImage_ARGBToYpCbCr* out,
    vImageARGBType in_type,
    vImageYpCbCrType out_type,
    vImage_Flags) {
  if (!matrix || !range || !out)
    return kvImageNullPointerArgument;
  if (!ValidRange(*range) || in_type != kvImageARGB8888 ||
      (out_type != kvImage420Yp8_CbCr8 && out_type != kvImage420Yp8_Cb8_Cr8))
    return kvImageInvalidParameter;
  const double ys = (range->YpRangeMax - range->Yp_bias) / 255.0;
  const double cs = 2.0 * (range->CbCrRangeMax - range->CbCr_bias) / 255.0;
  int32_t* k = out->opaque;
  k[kFaYBias] = range->Yp_bias;
  k[kFaCBias] = range->CbCr_bias;
  k[kFaYMin] = range->YpMin;
  k[kFaYMax] = range->YpMax;
  k[kFaCMin] = range->CbCrMin;
  k[kFaCMax] = range->CbCrMax;
  k[kFaRY] = Fixed(matrix->R_Yp * ys);
  k[kFaGY] = Fixed(matrix->G_Yp * ys);
  k[kFaBY] = Fixed(matrix->B_Yp * ys);
  k[kFaRCb] = Fixed(matrix->R_Cb * cs);
  k[kFaGCb] = Fixed(matrix->G_Cb * cs);
  // One coefficient serves both B in Cb and R in Cr.
  k[kFaBCb] = Fixed(matrix->B_Cb_R_Cr * cs);
  k[kFaGCr] = Fixed(matrix->G_Cr * cs);
  k[kFaBCr] = Fixed(matrix->B_Cr * cs);
  k[kFaReady] = 1;
  return kvImageNoError;
}

vImage_Error vImageConvert_420Yp8_CbCr8ToARGB8888(
    const vImage_Buffer* src_y,
    const vImage_Buffer* src_cbcr,
    const vImage_Buffer* dest,
    const vImage_YpCbCrToARGB* info,
    const uint8_t permute[4],
    Pixel_8 alpha,
    vImage_Flags) {
  if (!info || info->opaque[kTaReady] != 1 || !ValidPermute(permute))
    return kvImageInvalidParameter;
  const vImage_Buffer* chroma[1] = {src_cbcr};
  vImage_Error e = CheckPlanes(dest, src_y, chroma, 1, 2);
  if (e != kvImageNoError)
    return e;
  const int32_t* k = info->opaque;
  const size_t w = src_y->width, h = src_y->height;
  // Lookup tables: the clamped, scaled luma and each chroma term, so the
  // inner loop is adds and one clamp per channel (all within 32 bits).
  int32_t y_term[256], cr_r[256], cr_g[256], cb_g[256], cb_b[256];
  for (int v = 0; v < 256; ++v) {
    const int32_t y = Clamp(v, k[kTaYMin], k[kTaYMax]) - k[kTaYBias];
    const int32_t c = Clamp(v, k[kTaCMin], k[kTaCMax]) - k[kTaCBias];
    y_term[v] = k[kTaY] * y + static_cast<int32_t>(kOne / 2);
    cr_r[v] = k[kTaCrR] * c;
    cr_g[v] = k[kTaCrG] * c;
    cb_g[v] = k[kTaCbG] * c;
    cb_b[v] = k[kTaCbB] * c;
  }
  const auto to8 = [](int32_t v) {
    v >>= kShift;
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  };
  const uint8_t p0 = permute[0], p1 = permute[1], p2 = permute[2],
                p3 = permute[3];
  for (size_t row = 0; row < h; ++row) {
    const uint8_t* yp =
        static_cast<const uint8_t*>(src_y->data) + row * src_y->rowBytes;
    const uint8_t* cp = static_cast<const uint8_t*>(src_cbcr->data) +
                        (row / 2) * src_cbcr->rowBytes;
    uint8_t* out = static_cast<uint8_t*>(dest->data) + row * dest->rowBytes;
    for (size_t x = 0; x < w; ++x, out += 4) {
      const uint8_t cb = cp[(x / 2) * 2];
      const uint8_t cr = cp[(x / 2) * 2 + 1];
      const int32_t yy = y_term[yp[x]];
      uint8_t argb[4];
      argb[0] = alpha;
      argb[1] = to8(yy + cr_r[cr]);
      argb[2] = to8(yy + cr_g[cr] + cb_g[cb]);
      argb[3] = to8(yy + cb_b[cb]);
      out[0] = argb[p0];
      out[1] = argb[p1];
      out[2] = argb[p2];
      out[3] = argb[p3];
    }
  }
  return kvImageNoError;
}

vImage_Error vImageConvert_ARGB8888To420Yp8_CbCr8(
    const vImage_Buffer* src,
    const vImage_Buffer* dest_y,
    const vImage_Buffer* dest_cbcr,
    const vImage_ARGBToYpCbCr* info,
    const uint8_t permute[4],
    vImage_Flags) {
  return ArgbTo420(src, dest_y, dest_cbcr, nullptr, true, info, permute);
}

vImage_Error vImageConvert_ARGB8888To420Yp8_Cb8_Cr8(
    const vImage_Buffer* src,
    const vImage_Buffer* dest_y,
    const vImage_Buffer* dest_cb,
    const vImage_Buffer* dest_cr,
    const vImage_ARGBToYpCbCr* info,
    const uint8_t permute[4],
    vImage_Flags) {
  return ArgbTo420(src, dest_y, dest_cb, dest_cr, false, info, permute);
}

}  // namespace zy_shim
