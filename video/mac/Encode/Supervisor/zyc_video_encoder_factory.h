// ZyCVideoEncoderFactory: makes the encoder stage the supervisor picked.
// The software encoders it makes run on the engine's H.264 encoder unless
// another maker was installed (a tool or test choosing the encoder's
// settings). Any thread; the maker is guarded by a lock.
#ifndef VIDEO_MAC_ENCODE_SUPERVISOR_ZYC_VIDEO_ENCODER_FACTORY_H_
#define VIDEO_MAC_ENCODE_SUPERVISOR_ZYC_VIDEO_ENCODER_FACTORY_H_

#include <memory>

#include "video/mac/Encode/zyc_software_video_encoder.h"
#include "video/mac/Encode/zyc_video_encode_config.h"
#include "video/mac/Encode/zyc_video_encoder_interface.h"

namespace mavel {

class ZyCVideoEncoderFactory {
 public:
  // A hardware encoder (H.264 or HEVC) or a software one (always H.264).
  static std::shared_ptr<ZyIVideoEncoderInterface> createEncoderUsingHardware(
      bool hardware,
      bool enablesHevc,
      std::shared_ptr<ZyCDispatchQueue> queue,
      std::shared_ptr<ZyCVideoEncodeConfig> config);

  // Empty restores the engine's encoder.
  static void setSoftwareEncoderMaker(
      ZyCSoftwareVideoEncoder::EncoderMaker maker);
};

}  // namespace mavel

#endif  // VIDEO_MAC_ENCODE_SUPERVISOR_ZYC_VIDEO_ENCODER_FACTORY_H_
