// ZyCVideoCaptureError: the errors capturers put in their frame results,
// all of the domain "com.mavel.error.capture". Two errors are the same when
// domain and code are equal; the producer tells them apart that way.
// Stateless; any thread.
#ifndef VIDEO_MAC_CAPTURE_ZYC_VIDEO_CAPTURE_ERROR_H_
#define VIDEO_MAC_CAPTURE_ZYC_VIDEO_CAPTURE_ERROR_H_

#include "video/mac/Utils/Frame/zyc_video_frame_result.h"

namespace mavel {

class ZyCVideoCaptureError {
 public:
  static constexpr char kDomain[] = "com.mavel.error.capture";
  static constexpr long kNoDevice = 4001;
  static constexpr long kUnauthorized = 4002;
  static constexpr long kCaptureFrameFailed = 4003;
  static constexpr long kScreenCaptureStartFailed = 4004;

  // A new error each call, with no user information.
  static ZyCErrorRef noDevice();
  static ZyCErrorRef unauthorized();
  static ZyCErrorRef captureFrameFailed();
  static ZyCErrorRef screenCaptureStartFailed();
  // The same code as screenCaptureStartFailed: the two compare equal.
  static ZyCErrorRef screenInterrupted();
  static ZyCErrorRef errorWithCode(long code);

  // Domain and code equal; two empty errors are equal too.
  static bool isEqual(const ZyCErrorRef& a, const ZyCErrorRef& b);
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_ZYC_VIDEO_CAPTURE_ERROR_H_
