// ZyCVideoEncodeError: the errors the encoders report, of the domain
// "com.mavel.error.encode" (or a platform status code wrapped as is), with
// no user information. Stateless; any thread.
#ifndef VIDEO_MAC_ENCODE_SUPERVISOR_ZYC_VIDEO_ENCODE_ERROR_H_
#define VIDEO_MAC_ENCODE_SUPERVISOR_ZYC_VIDEO_ENCODE_ERROR_H_

#include <stdint.h>

#include "video/mac/Utils/Frame/zyc_video_frame_result.h"

namespace mavel {

class ZyCVideoEncodeError {
 public:
  static constexpr char kDomain[] = "com.mavel.error.encode";
  static constexpr long kHevcUnsupported = 6001;
  static constexpr long kHwEncoderCreateFailed = 6002;
  static constexpr long kSwEncoderCreateFailed = 6003;
  static constexpr long kEncodeFailed = 6004;
  static constexpr long kHwEncoderStucked = 6005;

  // A new error each call.
  static ZyCErrorRef hevcUnsupported();
  static ZyCErrorRef hwEncoderCreateFailed();
  static ZyCErrorRef swEncoderCreateFailed();
  static ZyCErrorRef encodeFailed();
  static ZyCErrorRef hwEncoderStucked();
  static ZyCErrorRef errorWithOSStatus(int32_t status);
  static ZyCErrorRef errorWithCode(long code);
};

}  // namespace mavel

#endif  // VIDEO_MAC_ENCODE_SUPERVISOR_ZYC_VIDEO_ENCODE_ERROR_H_
