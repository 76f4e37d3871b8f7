/*
 * Draws one pixel buffer into another with scaling, mirroring and quarter turns, through a Core
 * Image context. I420 is not drawn directly: such a source is first copied to NV12, and such a
 * destination is drawn as BGRA and then converted. The two intermediate buffers are kept in the
 * object for the next call, so calls on one object must not overlap.
 */
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_transform.h"

#include <algorithm>

#include "shims/coreimage/ci_context.h"

namespace mavel {

using namespace zy_shim;

ZyCPixelBufferTransform::~ZyCPixelBufferTransform() {
  if (intermediateSrcBuffer_)
    CVPixelBufferRelease(intermediateSrcBuffer_);
  if (intermediateDstBuffer_)
    CVPixelBufferRelease(intermediateDstBuffer_);
}

CGAffineTransform ZyCPixelBufferTransform::transformFor(ZyCSize source,
                                                        ZyCSize destination,
                                                        bool mirror,
                                                        int rotation,
                                                        int fillMode) {
  const double sw = source.width, sh = source.height;
  CGAffineTransform t = CGAffineTransformIdentity;
  if (mirror)
    t = CGAffineTransform{-1, 0, 0, 1, sw, 0};
  // Scaling comes before the turn, so for a quarter turn it aims at the destination with its sides
  // swapped. A 640x360 source for a 360x640 destination is fitted to 640x360, scale 1, and then
  // turned.
  const bool turned = rotation == 1 || rotation == 3;
  const double tw = turned ? destination.height : destination.width;
  const double th = turned ? destination.width : destination.height;
  const double sx = tw / sw;
  const double sy = th / sh;
  // Mode 1 fits the whole picture; any other fills the destination and crops. For 640x360 into
  // 360x360 the scales are 0.5625 and 1: fitting gives 360x202.5 moved down the y axis by 78.75,
  // filling gives 640x360 with x shifted by -140.
  const double s = fillMode == 1 ? std::min(sx, sy) : std::max(sx, sy);
  t = CGAffineTransformConcat(
      t, CGAffineTransform{s, 0, 0, s, -(s * sw - tw) / 2, -(s * sh - th) / 2});
  switch (rotation) {
    case 1:  // (x, y) -> (y, tw - x)
      t = CGAffineTransformConcat(t, CGAffineTransform{0, -1, 1, 0, 0, tw});
      break;
    case 2:  // (x, y) -> (tw - x, th - y)
      t = CGAffineTransformConcat(t, CGAffineTransform{-1, 0, 0, -1, tw, th});
      break;
    case 3:  // (x, y) -> (th - y, x)
      t = CGAffineTransformConcat(t, CGAffineTransform{0, 1, -1, 0, th, 0});
      break;
    default:
      break;
  }
  return t;
}

// Takes over the old buffer: it is either returned or released, so the caller must store the
// result in place of it. A null result leaves nothing held, and the next call tries again.
CVPixelBufferRef ZyCPixelBufferTransform::recreateIntermediateBufferIfNeeded(
    ZyCSize size,
    int withFormat,
    CVPixelBufferRef withOldBuffer) {
  if (withOldBuffer &&
      ZyCVideoUtils::sizeOfPixelBuffer(withOldBuffer) ==
          ZyCSize{static_cast<double>(static_cast<size_t>(size.width)),
                  static_cast<double>(static_cast<size_t>(size.height))} &&
      ZyCVideoUtils::formatOfPixelBuffer(withOldBuffer) == withFormat)
    return withOldBuffer;
  if (withOldBuffer)
    CVPixelBufferRelease(withOldBuffer);
  return ZyCVideoUtils::createPixelBufferWithFormat(withFormat, size);
}

void ZyCPixelBufferTransform::resizePixelBuffer(CVPixelBufferRef source,
                                                CVPixelBufferRef destination,
                                                bool withMirror,
                                                int withRoation,
                                                int withFillMode) {
  const ZyCSize src_size = ZyCVideoUtils::sizeOfPixelBuffer(source);
  const ZyCSize dst_size = ZyCVideoUtils::sizeOfPixelBuffer(destination);
  // An empty source would make transformFor divide by zero.
  if (src_size.width == 0 || src_size.height == 0 || dst_size.width == 0 ||
      dst_size.height == 0)
    return;
  const ZyEVideoFormat from = ZyCVideoUtils::formatOfPixelBuffer(source);
  if (ZyCVideoUtils::isI420(from)) {
    // The range is kept, so the copy to NV12 only rearranges samples.
    const int nv12 = from == ZyEVideoFormatI420VideoRange
                         ? ZyEVideoFormatNV12VideoRange
                         : ZyEVideoFormatNV12FullRange;
    intermediateSrcBuffer_ = recreateIntermediateBufferIfNeeded(
        src_size, nv12, intermediateSrcBuffer_);
    if (!intermediateSrcBuffer_)
      return;
    ZyCVideoUtils::copyPixelBuffer(source, intermediateSrcBuffer_);
    // Only the local pointer changes; the object still owns the intermediate buffer, and the
    // caller its source.
    source = intermediateSrcBuffer_;
  }
  std::shared_ptr<CIImage> image = CIImage::imageWithCVPixelBuffer(source);
  if (!image)
    return;
  image = image->imageByApplyingTransform(
      transformFor(src_size, dst_size, withMirror, withRoation, withFillMode));
  const ZyEVideoFormat to = ZyCVideoUtils::formatOfPixelBuffer(destination);
  if (ZyCVideoUtils::isI420(to)) {
    // Sized like the destination, so the transform serves both paths and the last copy only has to
    // convert the format.
    intermediateDstBuffer_ = recreateIntermediateBufferIfNeeded(
        dst_size, ZyEVideoFormatBGRA, intermediateDstBuffer_);
    if (!intermediateDstBuffer_)
      return;
    ZyCVideoUtils::context()->render(*image, intermediateDstBuffer_);
    ZyCVideoUtils::copyPixelBuffer(intermediateDstBuffer_, destination);
    return;
  }
  ZyCVideoUtils::context()->render(*image, destination);
}

}  // namespace mavel
