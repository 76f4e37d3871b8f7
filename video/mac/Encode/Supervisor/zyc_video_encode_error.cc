#include "video/mac/Encode/Supervisor/zyc_video_encode_error.h"

#include <memory>

namespace mavel {

ZyCErrorRef ZyCVideoEncodeError::errorWithCode(long code) {
  auto error = std::make_shared<zy_shim::NSError>();
  error->domain = kDomain;
  error->code = code;
  return error;
}

ZyCErrorRef ZyCVideoEncodeError::hevcUnsupported() {
  return errorWithCode(kHevcUnsupported);
}

ZyCErrorRef ZyCVideoEncodeError::hwEncoderCreateFailed() {
  return errorWithCode(kHwEncoderCreateFailed);
}

ZyCErrorRef ZyCVideoEncodeError::swEncoderCreateFailed() {
  return errorWithCode(kSwEncoderCreateFailed);
}

ZyCErrorRef ZyCVideoEncodeError::encodeFailed() {
  return errorWithCode(kEncodeFailed);
}

ZyCErrorRef ZyCVideoEncodeError::hwEncoderStucked() {
  return errorWithCode(kHwEncoderStucked);
}

ZyCErrorRef ZyCVideoEncodeError::errorWithOSStatus(int32_t status) {
  return errorWithCode(status);
}

}  // namespace mavel
