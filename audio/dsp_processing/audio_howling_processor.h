// AudioHowlingProcessor: the howling (acoustic feedback) stage of the
// capture chain. Owned by the audio engine; detection runs on the audio
// input thread, the switches come from the engine's callers. This engine
// does not detect or suppress howling: detection always reports none, and
// the switches only log that they are not supported.
#ifndef AUDIO_DSP_PROCESSING_AUDIO_HOWLING_PROCESSOR_H_
#define AUDIO_DSP_PROCESSING_AUDIO_HOWLING_PROCESSOR_H_

#include <stdint.h>

#include "base/optional.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/server_config.h"

namespace mavel {
namespace audio {

class AudioHowlingProcessor {
 public:
  AudioHowlingProcessor();
  AudioHowlingProcessor(const AudioHowlingProcessor&) = delete;
  AudioHowlingProcessor& operator=(const AudioHowlingProcessor&) = delete;
  ~AudioHowlingProcessor();

  void SetServerConfig(const ServerAudioConfig& config);
  void HowlingPredetect(const AudioFrame* frame);
  // The frame's howling value, or none; here always 0 (no howling).
  mav_base::Optional<int32_t> HowlingDetect(const AudioFrame* frame);
  void EnableHowlingDetect(bool enabled);
  void EnableHowlingSuppression(bool enabled);
  void Reset();
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DSP_PROCESSING_AUDIO_HOWLING_PROCESSOR_H_
