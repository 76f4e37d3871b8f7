// Stand-in for the CoreGraphics bitmap images and bitmap contexts the
// video classes use: 8-bit, 4-component device-RGB images (the channel
// order given by the bitmap info) and a context that draws them through
// its transform with bilinear sampling.
//
// Images are immutable and shared (std::shared_ptr): any thread. A context
// is used by one thread at a time.
#ifndef SHIMS_UIKIT_CG_IMAGE_H_
#define SHIMS_UIKIT_CG_IMAGE_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "shims/uikit/cg_geometry.h"

namespace zy_shim {

using CGBitmapInfo = uint32_t;
enum CGImageAlphaInfo : uint32_t {
  kCGImageAlphaNone = 0,
  kCGImageAlphaPremultipliedLast = 1,
  kCGImageAlphaPremultipliedFirst = 2,
  kCGImageAlphaLast = 3,
  kCGImageAlphaFirst = 4,
  kCGImageAlphaNoneSkipLast = 5,
  kCGImageAlphaNoneSkipFirst = 6,
};
inline constexpr CGBitmapInfo kCGBitmapAlphaInfoMask = 0x1F;
inline constexpr CGBitmapInfo kCGBitmapByteOrderMask = 0x7000;
inline constexpr CGBitmapInfo kCGBitmapByteOrderDefault = 0;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 2 << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Big = 4 << 12;

// Only device RGB is modelled; the value stands for it.
struct CGColorSpace {};
using CGColorSpaceRef = const CGColorSpace*;
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();

class CGImage;
using CGImageRef = std::shared_ptr<const CGImage>;

class CGImage {
 public:
  CGImage(size_t width,
          size_t height,
          size_t bytes_per_row,
          CGBitmapInfo info,
          std::vector<uint8_t> bytes);
  size_t width() const { return width_; }
  size_t height() const { return height_; }
  size_t bytes_per_row() const { return bytes_per_row_; }
  CGBitmapInfo bitmap_info() const { return info_; }
  const uint8_t* bytes() const { return bytes_.data(); }

 private:
  size_t width_;
  size_t height_;
  size_t bytes_per_row_;
  CGBitmapInfo info_;
  std::vector<uint8_t> bytes_;
};

// An image over a copy of `data` (rows of `bytes_per_row`, 4 bytes a pixel
// ordered by `info`); null for sizes of 0, short rows or no data. Stands in
// for CGImageCreate over a data provider.
CGImageRef CGImageCreate(size_t width,
                         size_t height,
                         size_t bits_per_component,
                         size_t bits_per_pixel,
                         size_t bytes_per_row,
                         CGColorSpaceRef space,
                         CGBitmapInfo info,
                         const void* data);
size_t CGImageGetWidth(const CGImageRef& image);
size_t CGImageGetHeight(const CGImageRef& image);
size_t CGImageGetBitsPerComponent(const CGImageRef& image);
size_t CGImageGetBitsPerPixel(const CGImageRef& image);
size_t CGImageGetBytesPerRow(const CGImageRef& image);
CGBitmapInfo CGImageGetBitmapInfo(const CGImageRef& image);
CGImageAlphaInfo CGImageGetAlphaInfo(const CGImageRef& image);
CGColorSpaceRef CGImageGetColorSpace(const CGImageRef& image);

// Linux only: pixel (x, y) (row 0 at the top) as R, G, B, A whatever the
// image's order; alpha 255 where the image has none. Out of range: zeros.
void CGImageShimReadRGBA(const CGImageRef& image,
                         size_t x,
                         size_t y,
                         uint8_t rgba[4]);

// A bitmap context over `data` (or its own zeroed memory when null), with
// the origin at the bottom-left and y growing upwards.
struct CGContext;
using CGContextRef = CGContext*;
CGContextRef CGBitmapContextCreate(void* data,
                                   size_t width,
                                   size_t height,
                                   size_t bits_per_component,
                                   size_t bytes_per_row,
                                   CGColorSpaceRef space,
                                   CGBitmapInfo info);
void CGContextRelease(CGContextRef context);
void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty);
void CGContextRotateCTM(CGContextRef context, CGFloat radians);
void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy);
// Draws `image` filling `rect` (user space) through the current transform,
// sampled bilinearly; pixels outside the drawn area are left alone.
void CGContextDrawImage(CGContextRef context,
                        CGRect rect,
                        const CGImageRef& image);
// An image holding a copy of the context's pixels.
CGImageRef CGBitmapContextCreateImage(CGContextRef context);

}  // namespace zy_shim

#endif  // SHIMS_UIKIT_CG_IMAGE_H_
