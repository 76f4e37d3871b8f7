// AudioMetadata: the layout of a bare PCM buffer (sample rate, channel
// count, sample format) for the stages that take bytes instead of an
// AudioFrame. A plain value.
#ifndef COMMON_AUDIO_BASE_AUDIO_METADATA_H_
#define COMMON_AUDIO_BASE_AUDIO_METADATA_H_

#include <stdint.h>

#include "mavel_base/core/audio_codec_format.h"

namespace mavel {
namespace audio {

struct AudioMetadata {
  int32_t sample_rate = 0;
  int32_t channels = 0;
  // kAudioCodecFormatPCM (99) is interleaved 16-bit PCM.
  int32_t format = kAudioCodecFormatPCM;

  bool operator==(const AudioMetadata&) const = default;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_BASE_AUDIO_METADATA_H_
