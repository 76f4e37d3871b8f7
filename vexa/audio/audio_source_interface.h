// AudioSourceInterface: what the local audio channel asks of its audio
// source, an outside one or its own default encoder: the encode parameters
// in use, bitrate and frame-length changes, and statistics. Implementations
// say on which threads they may be called.
#ifndef VEXA_AUDIO_AUDIO_SOURCE_INTERFACE_H_
#define VEXA_AUDIO_AUDIO_SOURCE_INTERFACE_H_

#include "mavel_base/core/audio_encode_params.h"
#include "vexa/stats/channel_stats.h"

namespace vexa {

class AudioSourceInterface {
 public:
  virtual mavel::audio::AudioEncodeParams GetEncodeParams() const = 0;
  virtual void SetEncodeBitrate(int bps) = 0;
  virtual void SetFrameLength(int ms) = 0;
  virtual AudioSourceStats GetStats() const = 0;
  virtual ~AudioSourceInterface() = default;
};

}  // namespace vexa

#endif  // VEXA_AUDIO_AUDIO_SOURCE_INTERFACE_H_
