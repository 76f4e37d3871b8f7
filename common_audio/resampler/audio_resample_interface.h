// AudioResampleInterface: the one way the engine changes the sample rate
// and channel count of 16-bit PCM frames. Create(kind): 0 the FFmpeg
// wrapper, 2 the push (windowed-sinc) wrapper, anything else the SILK
// wrapper. Each instance belongs to one caller and its thread.
#ifndef COMMON_AUDIO_RESAMPLER_AUDIO_RESAMPLE_INTERFACE_H_
#define COMMON_AUDIO_RESAMPLER_AUDIO_RESAMPLE_INTERFACE_H_

#include <memory>

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioResampleInterface {
 public:
  static std::unique_ptr<AudioResampleInterface> Create(int kind);

  virtual ~AudioResampleInterface() = default;

  // Stores the formats; a change restarts the running state. The result
  // says whether the converter is ready (callers may ignore it).
  virtual bool Config(int in_sample_rate,
                      int in_channels,
                      int out_sample_rate,
                      int out_channels) = 0;
  // Fills `out` with `in` in the configured output format, with `in`'s
  // timestamp. The input is taken to be in the configured input format.
  virtual void Resample(const AudioFrame* in, AudioFrame* out) = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_RESAMPLER_AUDIO_RESAMPLE_INTERFACE_H_
