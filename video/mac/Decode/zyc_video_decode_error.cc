#include "video/mac/Decode/zyc_video_decode_error.h"

#include <memory>

namespace mavel {

const char ZyCVideoDecodeErrorDomain[] = "com.mavel.error.decode";

ZyCErrorRef ZyCVideoDecodeError::errorWithCode(long code) {
  auto error = std::make_shared<zy_shim::NSError>();
  error->domain = ZyCVideoDecodeErrorDomain;
  error->code = code;
  return error;
}

ZyCErrorRef ZyCVideoDecodeError::errorWithOSStatus(long status) {
  return errorWithCode(status);
}

ZyCErrorRef ZyCVideoDecodeError::hevcUnsupported() {
  return errorWithCode(ZyEVideoDecodeErrorHevcUnsupported);
}
ZyCErrorRef ZyCVideoDecodeError::decoderCreateFailed() {
  return errorWithCode(ZyEVideoDecodeErrorDecoderCreateFailed);
}
ZyCErrorRef ZyCVideoDecodeError::hwDecoderCreateFailed() {
  return errorWithCode(ZyEVideoDecodeErrorHwDecoderCreateFailed);
}
ZyCErrorRef ZyCVideoDecodeError::swDecoderCreateFailed() {
  return errorWithCode(ZyEVideoDecodeErrorSwDecoderCreateFailed);
}
ZyCErrorRef ZyCVideoDecodeError::decodeFailed() {
  return errorWithCode(ZyEVideoDecodeErrorDecodeFailed);
}
ZyCErrorRef ZyCVideoDecodeError::needsIFrame() {
  return errorWithCode(ZyEVideoDecodeErrorNeedsIFrame);
}
ZyCErrorRef ZyCVideoDecodeError::parameterSetIncomplete() {
  return errorWithCode(ZyEVideoDecodeErrorParameterSetIncomplete);
}
ZyCErrorRef ZyCVideoDecodeError::incompleteCustomDecoder() {
  return errorWithCode(ZyEVideoDecodeErrorIncompleteCustomDecoder);
}
ZyCErrorRef ZyCVideoDecodeError::cacheReachMax() {
  return errorWithCode(ZyEVideoDecodeErrorCacheReachMax);
}
ZyCErrorRef ZyCVideoDecodeError::hwDecoderStuck() {
  return errorWithCode(ZyEVideoDecodeErrorHwDecoderStuck);
}

bool ZyCVideoDecodeError::isError(const ZyCErrorRef& error, long code) {
  return error && error->domain == ZyCVideoDecodeErrorDomain &&
         error->code == code;
}

}  // namespace mavel
