// ZyCVideoUtils: class operations of the platform video classes on pixel
// buffers: making buffers and pools, format codes, and copying or
// converting one buffer into another (CPU here; BGRA to YUV goes to the
// shared transfer session while the app is active and it has one).
//
// Stateless apart from the process-wide conversion set-ups, made once and
// then only read, so any thread may call; one buffer is used by one owner.
#ifndef VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_VIDEO_UTILS_H_
#define VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_VIDEO_UTILS_H_

#include "shims/corevideo/cv_pixel_buffer.h"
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

  // Whether the app is in the foreground (GPU work allowed).
  static bool isAppActive();
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_VIDEO_UTILS_H_
