#include "video/mac/Capture/zyc_video_capture_error.h"

#include <memory>

namespace mavel {

ZyCErrorRef ZyCVideoCaptureError::errorWithCode(long code) {
  auto error = std::make_shared<zy_shim::NSError>();
  error->domain = kDomain;
  error->code = code;
  return error;
}

ZyCErrorRef ZyCVideoCaptureError::noDevice() {
  return errorWithCode(kNoDevice);
}

ZyCErrorRef ZyCVideoCaptureError::unauthorized() {
  return errorWithCode(kUnauthorized);
}

ZyCErrorRef ZyCVideoCaptureError::captureFrameFailed() {
  return errorWithCode(kCaptureFrameFailed);
}

ZyCErrorRef ZyCVideoCaptureError::screenCaptureStartFailed() {
  return errorWithCode(kScreenCaptureStartFailed);
}

ZyCErrorRef ZyCVideoCaptureError::screenInterrupted() {
  return errorWithCode(kScreenCaptureStartFailed);
}

bool ZyCVideoCaptureError::isEqual(const ZyCErrorRef& a, const ZyCErrorRef& b) {
  if (!a || !b)
    return !a && !b;
  return a->domain == b->domain && a->code == b->code;
}

}  // namespace mavel
