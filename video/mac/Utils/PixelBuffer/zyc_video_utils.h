// ZyCVideoUtils: class operations of the platform video classes on pixel
// buffers: making buffers and pools, format codes, and copying or
// converting one buffer into another (CPU here; BGRA to YUV goes to the
// shared transfer session while the app is active and it has one).
//
// Stateless apart from the process-wide conversion set-ups, made once and
// then only read, so any thread may call; one buffer is used by one owner.
#ifndef VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_VIDEO_UTILS_H_
#define VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_VIDEO_UTILS_H_

#include <memory>

#include "shims/coreimage/ci_context.h"
#include "shims/coremedia/cm_sample_buffer.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/uikit/ui_image.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"

namespace mavel {

struct ZyCSize {
  double width = 0;
  double height = 0;
  bool operator==(const ZyCSize&) const = default;
};

class ZyCVideoUtils {
 public:
  using CVPixelBufferRef = zy_shim::CVPixelBufferRef;
  using CVPixelBufferPoolRef = zy_shim::CVPixelBufferPoolRef;

  static zy_shim::OSType osTypeOfVideoFormat(int format);
  static ZyEVideoFormat formatOfPixelBuffer(CVPixelBufferRef buffer);
  static bool isNv12(int format);
  static bool isI420(int format);
  // Both NV12, both I420 or both BGRA (ranges count as the same format).
  static bool isFormat(int format, int sameTo);
  static ZyCSize sizeOfPixelBuffer(CVPixelBufferRef buffer);

  // Owned by the caller; null on failure. Sizes are truncated.
  static CVPixelBufferRef createPixelBufferWithFormat(int format,
                                                      ZyCSize bufferSize);
  // `attribules` (may be null) are merged under the pool's own size,
  // format and IOSurface backing.
  static CVPixelBufferPoolRef createPixelBufferPoolWithFormat(
      int format,
      ZyCSize bufferSize,
      const zy_shim::CVPixelBufferAttributes* attribules = nullptr);
  static CVPixelBufferRef createPixelBufferFromPool(CVPixelBufferPoolRef pool);

  // Copies or converts between equal-sized buffers; unsupported pairs
  // (I420 to BGRA, unknown formats, different sizes) change nothing.
  static void copyPixelBuffer(CVPixelBufferRef source,
                              CVPixelBufferRef destination);
  // Only between different buffers of identical pixel format types.
  static void copyPixelBufferToSamePixelBuffer(CVPixelBufferRef source,
                                               CVPixelBufferRef destination);
  // NV12 to BGRA uses full-range coefficients whatever the source range;
  // BGRA to YUV writes video range whatever the destination range.
  static void copyNv12BufferToBgraBuffer(CVPixelBufferRef source,
                                         CVPixelBufferRef destination);
  static void copyNv12BufferToI420Buffer(CVPixelBufferRef source,
                                         CVPixelBufferRef destination);
  static void copyI420BufferToNv12Buffer(CVPixelBufferRef source,
                                         CVPixelBufferRef destination);
  static void copyBgraBufferToNv12Buffer(CVPixelBufferRef source,
                                         CVPixelBufferRef destination);
  static void copyBgraBufferToI420Buffer(CVPixelBufferRef source,
                                         CVPixelBufferRef destination);

  // The shared image-processing context, made on first use.
  static const std::shared_ptr<zy_shim::CIContext>& context();
  // An image of the whole buffer (I420 is copied into a '420f' buffer
  // first); null for no buffer.
  static std::shared_ptr<zy_shim::UIImage> imageFromPixelBuffer(
      CVPixelBufferRef buffer);
  // A new BGRA buffer (owned by the caller) holding the image; null on
  // failure ("Operation failed" in the console log).
  static CVPixelBufferRef pixelBufferFromImage(
      const std::shared_ptr<zy_shim::UIImage>& image);
  // The buffer retained, or for I420 a new '420f' copy; owned by the caller.
  static CVPixelBufferRef retainImageSupportedBuffer(CVPixelBufferRef buffer);
  // A new one-sample buffer over the pixel buffer (duration 1/timescale,
  // the given presentation time, no decoding time); owned by the caller.
  static zy_shim::CMSampleBufferRef createSampleBufferFromPixelBuffer(
      CVPixelBufferRef buffer,
      zy_shim::CMTime time);

  // Whether the app is in the foreground (GPU work allowed).
  static bool isAppActive();
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_VIDEO_UTILS_H_
