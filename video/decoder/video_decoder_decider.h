// VideoDecoderDecider: the process-wide decoder facts of the engine's older
// software decode path: whether HEVC can be decoded in software (an app
// factory is set) and the device's decoder abilities. Any thread: the flag
// is atomic, the ability record guarded by a lock.
#ifndef VIDEO_DECODER_VIDEO_DECODER_DECIDER_H_
#define VIDEO_DECODER_VIDEO_DECODER_DECIDER_H_

#include <memory>

#include "video/mac/Decode/video_consumer.h"

namespace mavel {
namespace video {

class VideoDecoderDecider {
 public:
  // The device's decoders as measured; none until measured.
  struct DeviceDecoderAbility {
    DecodeAbility ability;
  };

  static void SetHEVCSoftwareDecoderSupported(bool supported);
  static bool IsHEVCSoftwareDecoderSupported();
  static std::shared_ptr<const DeviceDecoderAbility> GetDeviceDecoderAbility();
};

// The process-wide custom decoder factory of that path; empty at start.
class VideoDecoderFactory2 {
 public:
  static void SetCustomDecoderFactory(std::shared_ptr<DecoderFactory> factory);
  static std::shared_ptr<DecoderFactory> GetCustomDecoderFactory();
};

// The older path's entry for the app's factory.
class VideoDecoderControllerV2 {
 public:
  static void SetExternalDecoderFactory(
      std::shared_ptr<DecoderFactory> factory);
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_DECODER_VIDEO_DECODER_DECIDER_H_
