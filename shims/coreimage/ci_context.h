// Stand-in for the Core Image calls the pixel-buffer classes make: an image
// over a pixel buffer, moved by affine transforms, rendered by a context
// into a BGRA or NV12 buffer with bilinear sampling, or into an image
// reference. Coordinates have the origin at the bottom-left, y up.
//
// Design note: transforms without a turn (scale, mirror, shift: the
// transform's common case) take a path whose column taps are worked out
// once per render instead of per pixel, and which blends each output row's
// two source rows first (one vectorisable pass over 16-bit sums) and then
// pairs of those sums across (one-channel planes eight columns at a time
// through AVX2 gathers where the CPU has them, asked once), with the same
// results to the byte as the general path; the pixel_buffer_bench
// transform rows (1280x720 to 640x360 beside sws_scale) guard it.
//
// Images are immutable and shared; one context may render from several
// threads at once (each call is independent).
#ifndef SHIMS_COREIMAGE_CI_CONTEXT_H_
#define SHIMS_COREIMAGE_CI_CONTEXT_H_

#include <memory>
#include <mutex>
#include <vector>

#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/uikit/cg_geometry.h"
#include "shims/uikit/cg_image.h"

namespace zy_shim {

class CIImage {
 public:
  // Null for a null buffer or a layout other than BGRA and NV12 ('420v',
  // '420f'). The image retains the buffer.
  static std::shared_ptr<CIImage> imageWithCVPixelBuffer(
      CVPixelBufferRef buffer);
  ~CIImage();
  CIImage(const CIImage&) = delete;
  CIImage& operator=(const CIImage&) = delete;

  // The same pixels moved by `t` (after the transform already applied).
  std::shared_ptr<CIImage> imageByApplyingTransform(CGAffineTransform t) const;
  // The buffer's rectangle through the transform (bounding box).
  CGRect extent() const;

  CVPixelBufferRef pixelBuffer() const { return buffer_; }
  const CGAffineTransform& transform() const { return transform_; }

  CIImage(CVPixelBufferRef buffer, CGAffineTransform transform);

 private:
  CVPixelBufferRef buffer_;
  CGAffineTransform transform_;
};

class CIContext {
 public:
  static std::shared_ptr<CIContext> context();

  // Renders the image into `destination` (BGRA, '420v' or '420f'), its
  // pixel (0, 0) at the image plane's origin. Where the image does not
  // reach, BGRA is transparent black and NV12 black. YUV and BGRA meet
  // through ITU-R BT.601 with each buffer's own range. Other layouts: no
  // change.
  void render(const CIImage& image, CVPixelBufferRef destination) const;
  // An image (B, G, R, A in memory) of `rect` of the image plane; null for
  // an empty rect.
  CGImageRef createCGImage(const CIImage& image, CGRect rect) const;

  CIContext() = default;
  CIContext(const CIContext&) = delete;
  CIContext& operator=(const CIContext&) = delete;
  ~CIContext();

 private:
  // A working buffer for a render across layouts, from a pool kept per
  // layout and size (a few), so a steady stream allocates nothing.
  CVPixelBufferRef WorkingBuffer(OSType type,
                                 size_t width,
                                 size_t height) const;

  struct Pool {
    OSType type;
    size_t width;
    size_t height;
    CVPixelBufferPoolRef pool;
  };
  mutable std::mutex mutex_;
  mutable std::vector<Pool> pools_;  // guarded by mutex_; newest last
};

}  // namespace zy_shim

#endif  // SHIMS_COREIMAGE_CI_CONTEXT_H_
