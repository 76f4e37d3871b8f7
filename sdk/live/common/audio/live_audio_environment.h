// LiveAudioEnvironment: what a live audio buffer and its decoder
// controller take from outside, gathered so that tools and tests can run
// them on virtual time, a fixed configuration, their own decoders and a
// pretend playout device. Null members mean the process's own: the
// monotonic clock, the remote configuration, the default decoder factory
// and the audio engine's device. Nothing here is owned; all of it must
// outlive the buffer.
#ifndef SDK_LIVE_COMMON_AUDIO_LIVE_AUDIO_ENVIRONMENT_H_
#define SDK_LIVE_COMMON_AUDIO_LIVE_AUDIO_ENVIRONMENT_H_

#include <optional>

namespace mav_base {
class TickClock;
}

namespace mavel {
class IIriselConfigService;
namespace audio {
class AudioDecoderFactory;
}

namespace live {

// The two figures the buffers read of the playout device. Called on the
// playout thread with the buffer lock held.
class PlayoutDeviceInfo {
 public:
  virtual ~PlayoutDeviceInfo() = default;
  // Nothing while there is no device.
  virtual std::optional<int> GetPlayerBufferLengthMs() = 0;
  virtual std::optional<int> GetPlayThreadCostMs() = 0;
};

struct LiveAudioEnvironment {
  const mav_base::TickClock* clock = nullptr;
  IIriselConfigService* config = nullptr;
  audio::AudioDecoderFactory* decoder_factory = nullptr;
  PlayoutDeviceInfo* device = nullptr;

  // Every null member replaced by the process's own.
  LiveAudioEnvironment Resolved() const;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_AUDIO_LIVE_AUDIO_ENVIRONMENT_H_
