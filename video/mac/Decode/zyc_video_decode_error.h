// ZyCVideoDecodeError: the errors of the play side's decoders, all of the
// domain "com.mavel.error.decode" with no further text; the consumer's
// facade maps their codes to the client's warnings and errors. Any thread.
#ifndef VIDEO_MAC_DECODE_ZYC_VIDEO_DECODE_ERROR_H_
#define VIDEO_MAC_DECODE_ZYC_VIDEO_DECODE_ERROR_H_

#include "video/mac/Utils/Frame/zyc_video_frame_result.h"

namespace mavel {

extern const char ZyCVideoDecodeErrorDomain[];

enum ZyEVideoDecodeErrorCode : long {
  ZyEVideoDecodeErrorHevcUnsupported = 5001,
  ZyEVideoDecodeErrorDecoderCreateFailed = 5002,
  ZyEVideoDecodeErrorHwDecoderCreateFailed = 5003,
  ZyEVideoDecodeErrorSwDecoderCreateFailed = 5004,
  ZyEVideoDecodeErrorDecodeFailed = 5005,
  ZyEVideoDecodeErrorNeedsIFrame = 5006,
  ZyEVideoDecodeErrorParameterSetIncomplete = 5007,
  ZyEVideoDecodeErrorIncompleteCustomDecoder = 5008,
  ZyEVideoDecodeErrorCacheReachMax = 5009,
  ZyEVideoDecodeErrorHwDecoderStuck = 5010,
};

class ZyCVideoDecodeError {
 public:
  static ZyCErrorRef hevcUnsupported();
  static ZyCErrorRef decoderCreateFailed();
  static ZyCErrorRef hwDecoderCreateFailed();
  static ZyCErrorRef swDecoderCreateFailed();
  static ZyCErrorRef decodeFailed();
  static ZyCErrorRef needsIFrame();
  static ZyCErrorRef parameterSetIncomplete();
  static ZyCErrorRef incompleteCustomDecoder();
  static ZyCErrorRef cacheReachMax();
  static ZyCErrorRef hwDecoderStuck();
  // A platform decoder's status as the code.
  static ZyCErrorRef errorWithOSStatus(long status);
  static ZyCErrorRef errorWithCode(long code);

  // Whether `error` is of this domain with `code`.
  static bool isError(const ZyCErrorRef& error, long code);
};

}  // namespace mavel

#endif  // VIDEO_MAC_DECODE_ZYC_VIDEO_DECODE_ERROR_H_
