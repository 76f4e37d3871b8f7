// ZyCPixelBufferTransform: scales, mirrors and turns one pixel buffer into
// another of any size (BGRA, NV12 or I420 on either side), the source
// fitted into (fill mode 1) or covering (any other mode) the destination,
// centred. I420 goes through intermediate buffers the transform keeps
// between calls, so a steady stream of one size makes no new buffers.
//
// Owned by one stage and used from its queue; not locked.
#ifndef VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_PIXEL_BUFFER_TRANSFORM_H_
#define VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_PIXEL_BUFFER_TRANSFORM_H_

#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/uikit/cg_geometry.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {

class ZyCPixelBufferTransform {
 public:
  using CVPixelBufferRef = zy_shim::CVPixelBufferRef;

  ZyCPixelBufferTransform() = default;
  ZyCPixelBufferTransform(const ZyCPixelBufferTransform&) = delete;
  ZyCPixelBufferTransform& operator=(const ZyCPixelBufferTransform&) = delete;
  ~ZyCPixelBufferTransform();

  // `rotation` is the quarter turns 0-3; nothing happens when either size
  // is 0 or an intermediate buffer cannot be made.
  void resizePixelBuffer(CVPixelBufferRef source,
                         CVPixelBufferRef destination,
                         bool withMirror,
                         int withRoation,
                         int withFillMode);

  // The image-plane transform (origin bottom-left, y up) that takes a
  // source of `source` size into a destination of `destination` size.
  static zy_shim::CGAffineTransform transformFor(ZyCSize source,
                                                 ZyCSize destination,
                                                 bool mirror,
                                                 int rotation,
                                                 int fillMode);

  // `oldBuffer` when it has this size and format code; otherwise it is
  // released and a new buffer is returned (or null).
  static CVPixelBufferRef recreateIntermediateBufferIfNeeded(
      ZyCSize size,
      int withFormat,
      CVPixelBufferRef withOldBuffer);

 private:
  CVPixelBufferRef intermediateSrcBuffer_ = nullptr;
  CVPixelBufferRef intermediateDstBuffer_ = nullptr;
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_PIXEL_BUFFER_TRANSFORM_H_
