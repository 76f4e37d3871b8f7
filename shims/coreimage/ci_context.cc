#include "shims/coreimage/ci_context.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "shims/accelerate/vimage_conversion.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CI_SHIM_X86 1
#endif

namespace zy_shim {
namespace {

constexpr int64_t kOne = 1 << 16;

bool IsNv12(OSType t) {
  return t == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
         t == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
}

bool IsSupported(OSType t) {
  return IsNv12(t) || t == kCVPixelFormatType_32BGRA;
}

// Destination plane sample (continuous, top-down) to source plane sample:
// sx = a x + c y + tx, sy = b x + d y + ty.
struct PlaneMap {
  double a, b, c, d, tx, ty;
};

struct Plane {
  uint8_t* data;
  size_t width;  // samples
  size_t height;
  size_t stride;
};

Plane PlaneOf(CVPixelBufferRef b, size_t p) {
  return {static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(b, p)),
          CVPixelBufferGetWidthOfPlane(b, p),
          CVPixelBufferGetHeightOfPlane(b, p),
          CVPixelBufferGetBytesPerRowOfPlane(b, p)};
}

// One destination column of an axis-aligned render. The right-hand tap is
// always x0 + N: the blended row repeats its last sample once past its end,
// which is what the clamp to the edge reads.
struct ColumnTap {
  uint32_t x0;      // sample offset into the blended row
  uint16_t ax, bx;  // weights of x0 + N and of x0, out of 256
};
static_assert(sizeof(ColumnTap) == 8);

#if defined(CI_SHIM_X86)

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// The column blend of a one-channel row, eight columns at a time: one
// 32-bit gather at x0 reads both taps. Returns the columns done.
__attribute__((target("avx2"))) size_t BlendColumnsAvx2(const uint16_t* blended,
                                                        const ColumnTap* taps,
                                                        size_t count,
                                                        uint8_t* out) {
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  const __m256i round = _mm256_set1_epi32(32768);
  // Splitting eight taps into offsets and weights leaves the columns in
  // the order 0, 1, 4, 5, 2, 3, 6, 7; the same permutation puts them back.
  const __m256i reorder = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  const __m256i bytes = _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4);
  size_t x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256 a = _mm256_loadu_ps(reinterpret_cast<const float*>(taps + x));
    const __m256 b =
        _mm256_loadu_ps(reinterpret_cast<const float*>(taps + x + 4));
    const __m256i x0 = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88));
    const __m256i w = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xDD));
    const __m256i pair =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(blended), x0, 2);
    const __m256i left = _mm256_and_si256(pair, low16);
    const __m256i right = _mm256_srli_epi32(pair, 16);
    const __m256i ax = _mm256_and_si256(w, low16);
    const __m256i bx = _mm256_srli_epi32(w, 16);
    __m256i v = _mm256_add_epi32(_mm256_mullo_epi32(left, bx),
                                 _mm256_mullo_epi32(right, ax));
    v = _mm256_srli_epi32(_mm256_add_epi32(v, round), 16);
    v = _mm256_permutevar8x32_epi32(v, reorder);
    const __m256i w16 = _mm256_packus_epi32(v, v);
    const __m256i b8 = _mm256_packus_epi16(w16, w16);
    _mm_storel_epi64(
        reinterpret_cast<__m128i*>(out + x),
        _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(b8, bytes)));
  }
  return x;
}

#endif  // CI_SHIM_X86

// The axis-aligned case of RenderPlane (scale, mirror, shift; no turn):
// each column's taps and weight are the same on every row, so they are
// worked out once. Each output row first blends its two source rows over
// the columns the taps reach (a plain loop the compiler vectorises), then
// blends pairs of those sums across. Every weight product is an integer
// and nothing is rounded between the passes, so the results are those of
// the general loop exactly.
template <int N>
void RenderPlaneAxisAligned(const Plane& src,
                            double extent_w,
                            double extent_h,
                            const Plane& dst,
                            const PlaneMap& m,
                            const uint8_t (&fill)[N]) {
  const int64_t umax = llround(extent_w * kOne) - kOne / 2;
  const int64_t vmax = llround(extent_h * kOne) - kOne / 2;
  const int64_t ulast = static_cast<int64_t>(src.width - 1) * kOne;
  const int64_t vlast = static_cast<int64_t>(src.height - 1) * kOne;
  // The destination columns the image reaches: u moves monotonically with
  // x, so they are one run [first, last).
  std::vector<ColumnTap> taps(dst.width);
  size_t first = dst.width, last = 0;
  size_t lo = src.width * N, hi = 0;  // the blended row's samples in use
  const int64_t du = llround(m.a * kOne);
  int64_t u = llround((m.a * 0.5 + m.tx - 0.5) * kOne);
  for (size_t x = 0; x < dst.width; ++x, u += du) {
    if (u < -kOne / 2 || u >= umax)
      continue;
    const int64_t cu = std::clamp<int64_t>(u, 0, ulast);
    const uint32_t x0 = static_cast<uint32_t>(cu >> 16);
    const uint16_t ax = static_cast<uint16_t>((cu >> 8) & 255);
    taps[x] = {x0 * N, ax, static_cast<uint16_t>(256 - ax)};
    first = std::min(first, x);
    last = x + 1;
    lo = std::min<size_t>(lo, x0 * N);
    hi = std::max<size_t>(hi, std::min<size_t>(x0 + 2, src.width) * N);
  }
  // One more sample for the vector rows' 32-bit reads at the last tap.
  std::vector<uint16_t> blended((src.width + 2) * N);
#if defined(CI_SHIM_X86)
  const bool vector = HasAvx2();
#endif
  const size_t edge = (src.width - 1) * N;
  const auto fill_run = [&fill](uint8_t* out, size_t from, size_t to) {
    for (size_t x = from; x < to; ++x)
      for (int k = 0; k < N; ++k)
        out[x * N + k] = fill[k];
  };
  for (size_t y = 0; y < dst.height; ++y) {
    const double cy = static_cast<double>(y) + 0.5;
    const int64_t v = llround((m.d * cy + m.ty - 0.5) * kOne);
    uint8_t* out = dst.data + y * dst.stride;
    if (v < -kOne / 2 || v >= vmax || first >= last) {
      fill_run(out, 0, dst.width);
      continue;
    }
    const int64_t cv = std::clamp<int64_t>(v, 0, vlast);
    const size_t y0 = static_cast<size_t>(cv >> 16);
    const uint16_t ay = static_cast<uint16_t>((cv >> 8) & 255);
    const uint16_t by = static_cast<uint16_t>(256 - ay);
    const uint8_t* r0 = src.data + y0 * src.stride;
    const uint8_t* r1 =
        src.data + std::min(y0 + 1, src.height - 1) * src.stride;
    // At most 255 x 256: fits 16 bits.
    uint16_t* b = blended.data();
    for (size_t i = lo; i < hi; ++i)
      b[i] = static_cast<uint16_t>(r0[i] * by + r1[i] * ay);
    for (int k = 0; k < N; ++k)
      b[edge + N + k] = b[edge + k];
    fill_run(out, 0, first);
    const ColumnTap* t = taps.data();
    size_t x = first;
#if defined(CI_SHIM_X86)
    if constexpr (N == 1) {
      if (vector)
        x += BlendColumnsAvx2(b, t + first, last - first, out + first);
    }
#endif
    for (; x < last; ++x) {
      const uint16_t* s0 = b + t[x].x0;
      const uint32_t ax = t[x].ax, bx = t[x].bx;
      for (int k = 0; k < N; ++k) {
        out[x * N + k] = static_cast<uint8_t>(
            (uint32_t{s0[k]} * bx + uint32_t{s0[N + k]} * ax + 32768) >> 16);
      }
    }
    fill_run(out, last, dst.width);
  }
}

// Bilinear resampling of an N-channel plane through `m`. `extent_w/h` is
// the source's continuous extent in this plane's samples; outside it the
// destination gets `fill`.
template <int N>
void RenderPlane(const Plane& src,
                 double extent_w,
                 double extent_h,
                 const Plane& dst,
                 const PlaneMap& m,
                 const uint8_t (&fill)[N]) {
  if (m.b == 0 && m.c == 0) {
    RenderPlaneAxisAligned<N>(src, extent_w, extent_h, dst, m, fill);
    return;
  }
  const int64_t umin = -kOne / 2;
  const int64_t umax = llround(extent_w * kOne) - kOne / 2;
  const int64_t vmin = -kOne / 2;
  const int64_t vmax = llround(extent_h * kOne) - kOne / 2;
  const int64_t ulast = static_cast<int64_t>(src.width - 1) * kOne;
  const int64_t vlast = static_cast<int64_t>(src.height - 1) * kOne;
  const int64_t du = llround(m.a * kOne);
  const int64_t dv = llround(m.b * kOne);
  for (size_t y = 0; y < dst.height; ++y) {
    const double cy = static_cast<double>(y) + 0.5;
    int64_t u = llround((m.a * 0.5 + m.c * cy + m.tx - 0.5) * kOne);
    int64_t v = llround((m.b * 0.5 + m.d * cy + m.ty - 0.5) * kOne);
    uint8_t* out = dst.data + y * dst.stride;
    for (size_t x = 0; x < dst.width; ++x, u += du, v += dv, out += N) {
      if (u < umin || u >= umax || v < vmin || v >= vmax) {
        for (int k = 0; k < N; ++k)
          out[k] = fill[k];
        continue;
      }
      const int64_t cu = std::clamp<int64_t>(u, 0, ulast);
      const int64_t cv = std::clamp<int64_t>(v, 0, vlast);
      const size_t x0 = static_cast<size_t>(cu >> 16);
      const size_t y0 = static_cast<size_t>(cv >> 16);
      const uint32_t ax = static_cast<uint32_t>(cu >> 8) & 255;
      const uint32_t ay = static_cast<uint32_t>(cv >> 8) & 255;
      const size_t x1 = std::min(x0 + 1, src.width - 1);
      const size_t y1 = std::min(y0 + 1, src.height - 1);
      const uint8_t* r0 = src.data + y0 * src.stride;
      const uint8_t* r1 = src.data + y1 * src.stride;
      const uint32_t w00 = (256 - ax) * (256 - ay);
      const uint32_t w01 = ax * (256 - ay);
      const uint32_t w10 = (256 - ax) * ay;
      const uint32_t w11 = ax * ay;
      for (int k = 0; k < N; ++k) {
        out[k] = static_cast<uint8_t>(
            (r0[x0 * N + k] * w00 + r0[x1 * N + k] * w01 +
             r1[x0 * N + k] * w10 + r1[x1 * N + k] * w11 + 32768) >>
            16);
      }
    }
  }
}

// Renders `src` into `dst` of the same layout.
void RenderSameLayout(CVPixelBufferRef src,
                      CVPixelBufferRef dst,
                      const CGAffineTransform& t) {
  const double sw = static_cast<double>(CVPixelBufferGetWidth(src));
  const double sh = static_cast<double>(CVPixelBufferGetHeight(src));
  const double dh = static_cast<double>(CVPixelBufferGetHeight(dst));
  const CGAffineTransform i = CGAffineTransformInvert(t);
  // Flip both planes to top-down rows around the inverse transform.
  const PlaneMap luma = {
      i.a, -i.b, -i.c, i.d, i.c * dh + i.tx, sh - i.d * dh - i.ty};
  CVPixelBufferLockBaseAddress(src, kCVPixelBufferLock_ReadOnly);
  CVPixelBufferLockBaseAddress(dst, 0);
  const OSType type = CVPixelBufferGetPixelFormatType(dst);
  if (type == kCVPixelFormatType_32BGRA) {
    static const uint8_t kClear[4] = {0, 0, 0, 0};
    RenderPlane<4>(PlaneOf(src, 0), sw, sh, PlaneOf(dst, 0), luma, kClear);
  } else {
    const uint8_t black[1] = {uint8_t(
        type == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ? 16 : 0)};
    RenderPlane<1>(PlaneOf(src, 0), sw, sh, PlaneOf(dst, 0), luma, black);
    // Chroma sample c sits at luma 2c: the same linear part, half the shift.
    const PlaneMap chroma = {luma.a, luma.b,      luma.c,
                             luma.d, luma.tx / 2, luma.ty / 2};
    static const uint8_t kGrey[2] = {128, 128};
    RenderPlane<2>(PlaneOf(src, 1), sw / 2, sh / 2, PlaneOf(dst, 1), chroma,
                   kGrey);
  }
  CVPixelBufferUnlockBaseAddress(dst, 0);
  CVPixelBufferUnlockBaseAddress(src, kCVPixelBufferLock_ReadOnly);
}

vImage_YpCbCrPixelRange RangeOf(OSType t) {
  if (t == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange)
    return {16, 128, 235, 240, 255, 255, 0, 0};
  return {0, 128, 255, 255, 255, 255, 0, 0};
}

constexpr uint8_t kBgraPermute[4] = {3, 2, 1, 0};

// Same-size colour conversion between BGRA and NV12 of the buffers' ranges.
void ConvertLayout(CVPixelBufferRef src, CVPixelBufferRef dst) {
  const OSType from = CVPixelBufferGetPixelFormatType(src);
  const OSType to = CVPixelBufferGetPixelFormatType(dst);
  CVPixelBufferLockBaseAddress(src, kCVPixelBufferLock_ReadOnly);
  CVPixelBufferLockBaseAddress(dst, 0);
  auto vb = [](CVPixelBufferRef b, size_t p) {
    Plane pl = PlaneOf(b, p);
    return vImage_Buffer{pl.data, pl.height, pl.width, pl.stride};
  };
  if (IsNv12(from)) {
    const vImage_YpCbCrPixelRange range = RangeOf(from);
    vImage_YpCbCrToARGB info;
    vImageConvert_YpCbCrToARGB_GenerateConversion(
        kvImage_YpCbCrToARGBMatrix_ITU_R_601_4, &range, &info,
        kvImage420Yp8_CbCr8, kvImageARGB8888, kvImageNoFlags);
    const vImage_Buffer y = vb(src, 0), c = vb(src, 1), out = vb(dst, 0);
    vImageConvert_420Yp8_CbCr8ToARGB8888(&y, &c, &out, &info, kBgraPermute, 255,
                                         kvImageNoFlags);
  } else {
    const vImage_YpCbCrPixelRange range = RangeOf(to);
    vImage_ARGBToYpCbCr info;
    vImageConvert_ARGBToYpCbCr_GenerateConversion(
        kvImage_ARGBToYpCbCrMatrix_ITU_R_601_4, &range, &info, kvImageARGB8888,
        kvImage420Yp8_CbCr8, kvImageNoFlags);
    const vImage_Buffer in = vb(src, 0), y = vb(dst, 0), c = vb(dst, 1);
    vImageConvert_ARGB8888To420Yp8_CbCr8(&in, &y, &c, &info, kBgraPermute,
                                         kvImageNoFlags);
  }
  CVPixelBufferUnlockBaseAddress(dst, 0);
  CVPixelBufferUnlockBaseAddress(src, kCVPixelBufferLock_ReadOnly);
}

}  // namespace

CIImage::CIImage(CVPixelBufferRef buffer, CGAffineTransform transform)
    : buffer_(CVPixelBufferRetain(buffer)), transform_(transform) {}

CIImage::~CIImage() {
  CVPixelBufferRelease(buffer_);
}

std::shared_ptr<CIImage> CIImage::imageWithCVPixelBuffer(
    CVPixelBufferRef buffer) {
  if (!buffer || !IsSupported(CVPixelBufferGetPixelFormatType(buffer)))
    return nullptr;
  return std::make_shared<CIImage>(buffer, CGAffineTransformIdentity);
}

std::shared_ptr<CIImage> CIImage::imageByApplyingTransform(
    CGAffineTransform t) const {
  return std::make_shared<CIImage>(buffer_,
                                   CGAffineTransformConcat(transform_, t));
}

CGRect CIImage::extent() const {
  return CGRectApplyAffineTransform(
      CGRectMake(0, 0, static_cast<double>(CVPixelBufferGetWidth(buffer_)),
                 static_cast<double>(CVPixelBufferGetHeight(buffer_))),
      transform_);
}

std::shared_ptr<CIContext> CIContext::context() {
  return std::make_shared<CIContext>();
}

void CIContext::render(const CIImage& image,
                       CVPixelBufferRef destination) const {
  CVPixelBufferRef src = image.pixelBuffer();
  if (!destination || !src)
    return;
  const OSType from = CVPixelBufferGetPixelFormatType(src);
  const OSType to = CVPixelBufferGetPixelFormatType(destination);
  if (!IsSupported(to))
    return;
  if (IsNv12(from) == IsNv12(to)) {
    RenderSameLayout(src, destination, image.transform());
    return;
  }
  // Across layouts: resample in the source's layout, then convert.
  CVPixelBufferRef between =
      WorkingBuffer(from, CVPixelBufferGetWidth(destination),
                    CVPixelBufferGetHeight(destination));
  if (!between)
    return;
  RenderSameLayout(src, between, image.transform());
  ConvertLayout(between, destination);
  CVPixelBufferRelease(between);
}

CIContext::~CIContext() {
  for (Pool& p : pools_)
    CVPixelBufferPoolRelease(p.pool);
}

CVPixelBufferRef CIContext::WorkingBuffer(OSType type,
                                          size_t width,
                                          size_t height) const {
  constexpr size_t kMaxPools = 4;
  CVPixelBufferPoolRef pool = nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const Pool& p : pools_) {
      if (p.type == type && p.width == width && p.height == height)
        pool = CVPixelBufferPoolRetain(p.pool);
    }
    if (!pool) {
      CVPixelBufferAttributes attrs;
      attrs.width = static_cast<double>(width);
      attrs.height = static_cast<double>(height);
      attrs.pixel_format_type = type;
      if (CVPixelBufferPoolCreate(nullptr, nullptr, &attrs, &pool) !=
          kCVReturnSuccess)
        return nullptr;
      if (pools_.size() == kMaxPools) {
        CVPixelBufferPoolRelease(pools_.front().pool);
        pools_.erase(pools_.begin());
      }
      pools_.push_back({type, width, height, CVPixelBufferPoolRetain(pool)});
    }
  }
  CVPixelBufferRef out = nullptr;
  CVPixelBufferPoolCreatePixelBuffer(nullptr, pool, &out);
  CVPixelBufferPoolRelease(pool);
  return out;
}

CGImageRef CIContext::createCGImage(const CIImage& image, CGRect rect) const {
  const size_t w = static_cast<size_t>(lround(rect.size.width));
  const size_t h = static_cast<size_t>(lround(rect.size.height));
  if (w == 0 || h == 0)
    return nullptr;
  CVPixelBufferRef out = nullptr;
  if (CVPixelBufferCreate(nullptr, w, h, kCVPixelFormatType_32BGRA, nullptr,
                          &out) != kCVReturnSuccess)
    return nullptr;
  render(*image.imageByApplyingTransform(
             CGAffineTransformMakeTranslation(-rect.origin.x, -rect.origin.y)),
         out);
  CVPixelBufferLockBaseAddress(out, kCVPixelBufferLock_ReadOnly);
  CGImageRef result = CGImageCreate(
      w, h, 8, 32, CVPixelBufferGetBytesPerRow(out),
      CGColorSpaceCreateDeviceRGB(),
      kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
      CVPixelBufferGetBaseAddress(out));
  CVPixelBufferUnlockBaseAddress(out, kCVPixelBufferLock_ReadOnly);
  CVPixelBufferRelease(out);
  return result;
}

}  // namespace zy_shim
