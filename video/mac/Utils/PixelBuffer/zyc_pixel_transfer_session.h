// ZyCPixelTransferSession: the GPU session that turns BGRA buffers into the
// YUV layouts, reached only through this protocol. The factory gives none
// when no session can be made; callers then convert on the CPU. Sessions
// are used from several queues; each call is independent.
#ifndef VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_PIXEL_TRANSFER_SESSION_H_
#define VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_PIXEL_TRANSFER_SESSION_H_

#include <memory>

#include "shims/corevideo/cv_pixel_buffer.h"

namespace mavel {

class ZyCPixelTransferSession {
 public:
  virtual ~ZyCPixelTransferSession() = default;
  // Converts `source` into `destination`, scaled to the destination's size;
  // false when the session could not.
  virtual bool transferPixelBuffer(zy_shim::CVPixelBufferRef source,
                                   zy_shim::CVPixelBufferRef destination) = 0;
};

class ZyCPixelTransferSessionFactory {
 public:
  // A new session, or null when it cannot be made.
  static std::shared_ptr<ZyCPixelTransferSession> createSession();
  // The process-wide session, or null when there is none.
  static std::shared_ptr<ZyCPixelTransferSession> sharedSession();
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_PIXEL_TRANSFER_SESSION_H_
