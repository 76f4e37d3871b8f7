/*
 * Holds 32-bit bitmaps and draws one into another through an affine transform. Image creation
 * copies the caller's bytes, while a context writes straight into the caller's buffer or into its
 * own. Drawing walks the destination pixels, maps each centre back through the inverse transform
 * and samples the source there, so a rotated or enlarged image leaves no holes. Reads and writes
 * both take their channel positions from the bitmap info, so source and destination may differ in
 * byte order. A snapshot of a context goes through the same image creation and is therefore
 * independent of later drawing.
 */
#include "shims/uikit/cg_image.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace zy_shim {
namespace {

// Byte offsets of R, G, B and A within a pixel, for a bitmap info.
struct Order {
  int r, g, b, a;
  bool has_alpha;
};

// Works out where each channel lies in memory. Alpha-first with 32-bit little endian starts as {1,
// 2, 3, 0} and becomes {2, 1, 0, 3}, that is B, G, R, A.
Order OrderOf(CGBitmapInfo info) {
  const uint32_t alpha = info & kCGBitmapAlphaInfoMask;
  const bool little =
      (info & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little;
  const bool first = alpha == kCGImageAlphaPremultipliedFirst ||
                     alpha == kCGImageAlphaFirst ||
                     alpha == kCGImageAlphaNoneSkipFirst;
  // Relies on the enum values 1 to 4 being the four kinds with alpha; None and the two skip kinds
  // fall outside. A skipped byte still has a position in the pixel.
  const bool has_alpha =
      alpha >= kCGImageAlphaPremultipliedLast && alpha <= kCGImageAlphaFirst;
  // Big-endian (or default) order as named: A R G B or R G B A; little
  // endian reverses the four bytes.
  Order o = first ? Order{1, 2, 3, 0, has_alpha} : Order{0, 1, 2, 3, has_alpha};
  if (little)
    o = {3 - o.r, 3 - o.g, 3 - o.b, 3 - o.a, has_alpha};
  return o;
}

const CGColorSpace kDeviceRgb;

}  // namespace

// `data` is the pointer used for all pixel access. It points either to the caller's buffer, which
// must outlive the context's use of it, or into `own`, which must then not be resized.
struct CGContext {
  uint8_t* data;
  std::vector<uint8_t> own;
  size_t width;
  size_t height;
  size_t bytes_per_row;
  CGBitmapInfo info;
  CGAffineTransform ctm;
};

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() {
  return &kDeviceRgb;
}

CGImage::CGImage(size_t width,
                 size_t height,
                 size_t bytes_per_row,
                 CGBitmapInfo info,
                 std::vector<uint8_t> bytes)
    : width_(width),
      height_(height),
      bytes_per_row_(bytes_per_row),
      info_(info),
      bytes_(std::move(bytes)) {}

CGImageRef CGImageCreate(size_t width,
                         size_t height,
                         size_t bits_per_component,
                         size_t bits_per_pixel,
                         size_t bytes_per_row,
                         CGColorSpaceRef,
                         CGBitmapInfo info,
                         const void* data) {
  // Besides empty sizes and short rows, this turns away every format but 8 bits a component and 32
  // a pixel, which the fixed 4-byte steps elsewhere depend on.
  if (!data || width == 0 || height == 0 || bits_per_component != 8 ||
      bits_per_pixel != 32 || bytes_per_row < width * 4)
    return nullptr;
  const auto* p = static_cast<const uint8_t*>(data);
  // Copies whole rows, padding included, so `data` must hold the full `bytes_per_row` for the last
  // row too.
  std::vector<uint8_t> bytes(p, p + bytes_per_row * height);
  return std::make_shared<const CGImage>(width, height, bytes_per_row, info,
                                         std::move(bytes));
}

size_t CGImageGetWidth(const CGImageRef& image) {
  return image ? image->width() : 0;
}
size_t CGImageGetHeight(const CGImageRef& image) {
  return image ? image->height() : 0;
}
size_t CGImageGetBitsPerComponent(const CGImageRef& image) {
  return image ? 8 : 0;
}
size_t CGImageGetBitsPerPixel(const CGImageRef& image) {
  return image ? 32 : 0;
}
size_t CGImageGetBytesPerRow(const CGImageRef& image) {
  return image ? image->bytes_per_row() : 0;
}
CGBitmapInfo CGImageGetBitmapInfo(const CGImageRef& image) {
  return image ? image->bitmap_info() : 0;
}
// A null image has bitmap info 0 and so reports kCGImageAlphaNone.
CGImageAlphaInfo CGImageGetAlphaInfo(const CGImageRef& image) {
  return static_cast<CGImageAlphaInfo>(CGImageGetBitmapInfo(image) &
                                       kCGBitmapAlphaInfoMask);
}
CGColorSpaceRef CGImageGetColorSpace(const CGImageRef& image) {
  return image ? &kDeviceRgb : nullptr;
}

void CGImageShimReadRGBA(const CGImageRef& image,
                         size_t x,
                         size_t y,
                         uint8_t rgba[4]) {
  // The coordinates are unsigned, so the upper bounds are the only ones to check.
  if (!image || x >= image->width() || y >= image->height()) {
    memset(rgba, 0, 4);
    return;
  }
  const Order o = OrderOf(image->bitmap_info());
  const uint8_t* p = image->bytes() + y * image->bytes_per_row() + x * 4;
  rgba[0] = p[o.r];
  rgba[1] = p[o.g];
  rgba[2] = p[o.b];
  rgba[3] = o.has_alpha ? p[o.a] : 255;
}

CGContextRef CGBitmapContextCreate(void* data,
                                   size_t width,
                                   size_t height,
                                   size_t bits_per_component,
                                   size_t bytes_per_row,
                                   CGColorSpaceRef,
                                   CGBitmapInfo info) {
  if (width == 0 || height == 0 || bits_per_component != 8)
    return nullptr;
  // Zero asks for tightly packed rows; a width of 10 gives 40 bytes.
  if (bytes_per_row == 0)
    bytes_per_row = width * 4;
  if (bytes_per_row < width * 4)
    return nullptr;
  auto* c = new CGContext{
      static_cast<uint8_t*>(data), {}, width, height, bytes_per_row, info,
      CGAffineTransformIdentity};
  // Only the context's own memory is zeroed. A caller's buffer keeps its contents, which show
  // wherever nothing is drawn.
  if (!c->data) {
    c->own.assign(bytes_per_row * height, 0);
    c->data = c->own.data();
  }
  return c;
}

void CGContextRelease(CGContextRef context) {
  // Frees the context's own pixels with it, but never a buffer the caller passed in.
  delete context;
}

void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty) {
  // The new step goes in front of the existing transform, so successive calls nest: translating
  // and then rotating turns the image about the translated origin.
  context->ctm = CGAffineTransformTranslate(context->ctm, tx, ty);
}

void CGContextRotateCTM(CGContextRef context, CGFloat radians) {
  context->ctm = CGAffineTransformRotate(context->ctm, radians);
}

void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy) {
  context->ctm = CGAffineTransformScale(context->ctm, sx, sy);
}

void CGContextDrawImage(CGContextRef context,
                        CGRect rect,
                        const CGImageRef& image) {
  if (!context || !image || rect.size.width <= 0 || rect.size.height <= 0)
    return;
  // Inverted once for the whole draw, since the transform does not change between pixels.
  const CGAffineTransform inv = CGAffineTransformInvert(context->ctm);
  const Order out = OrderOf(context->info);
  const double iw = static_cast<double>(image->width());
  const double ih = static_cast<double>(image->height());
  for (size_t row = 0; row < context->height; ++row) {
    uint8_t* line = context->data + row * context->bytes_per_row;
    // Row 0 is the top of memory but user space grows upwards, so rows are flipped here. With a
    // height of 4, row 0 has its centre at 3.5 and row 3 at 0.5.
    const double dy = static_cast<double>(context->height - row) - 0.5;
    for (size_t col = 0; col < context->width; ++col) {
      const CGPoint u = CGPointApplyAffineTransform(
          {static_cast<double>(col) + 0.5, dy}, inv);
      // Image space: x to the right, y down from the image's top edge.
      const double fx = (u.x - rect.origin.x) / rect.size.width * iw;
      const double fy =
          (rect.origin.y + rect.size.height - u.y) / rect.size.height * ih;
      // The upper bounds are exclusive: a centre exactly on the image's right or bottom edge is
      // not drawn.
      if (fx < 0 || fy < 0 || fx >= iw || fy >= ih)
        continue;
      // Source pixel centres lie at half positions, hence the 0.5. A 2-pixel-wide image drawn 4
      // wide from x = 0 maps column 1 (centre 1.5) to fx = 0.75 and sx = 0.25, so it takes 75% of
      // pixel 0 and 25% of pixel 1. Clamping makes the outer half pixel repeat the edge colour.
      const double sx = std::clamp(fx - 0.5, 0.0, iw - 1);
      const double sy = std::clamp(fy - 0.5, 0.0, ih - 1);
      const size_t x0 = static_cast<size_t>(sx);
      const size_t y0 = static_cast<size_t>(sy);
      // On the last column or row both neighbours are the same pixel, which keeps one-pixel images
      // in range.
      const size_t x1 = std::min(x0 + 1, image->width() - 1);
      const size_t y1 = std::min(y0 + 1, image->height() - 1);
      const double ax = sx - x0;
      const double ay = sy - y0;
      uint8_t p00[4], p01[4], p10[4], p11[4];
      // Reading as R, G, B, A puts the four samples in one order before they are mixed, whatever
      // the source layout.
      CGImageShimReadRGBA(image, x0, y0, p00);
      CGImageShimReadRGBA(image, x1, y0, p01);
      CGImageShimReadRGBA(image, x0, y1, p10);
      CGImageShimReadRGBA(image, x1, y1, p11);
      uint8_t rgba[4];
      for (int k = 0; k < 4; ++k) {
        const double top = p00[k] + (p01[k] - p00[k]) * ax;
        const double bottom = p10[k] + (p11[k] - p10[k]) * ax;
        // A weighted mean of bytes stays within 0 to 255, so the cast cannot overflow; rounding
        // turns 127.5 into 128.
        rgba[k] = static_cast<uint8_t>(lround(top + (bottom - top) * ay));
      }
      uint8_t* px = line + col * 4;
      // The pixel is replaced, not blended: a transparent source pixel overwrites what was there.
      px[out.r] = rgba[0];
      px[out.g] = rgba[1];
      px[out.b] = rgba[2];
      px[out.a] = out.has_alpha ? rgba[3] : 255;
    }
  }
}

CGImageRef CGBitmapContextCreateImage(CGContextRef context) {
  if (!context)
    return nullptr;
  // The context's stride and bitmap info carry over, so the copied bytes keep their meaning.
  return CGImageCreate(context->width, context->height, 8, 32,
                       context->bytes_per_row, &kDeviceRgb, context->info,
                       context->data);
}

}  // namespace zy_shim
