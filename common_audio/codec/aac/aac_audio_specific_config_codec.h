// AACAudioSpecificConfigCodec: the parsed AAC AudioSpecificConfig (object
// type, sampling frequency, channel configuration) that starts an AAC
// stream. A plain value; one owner at a time.
#ifndef COMMON_AUDIO_CODEC_AAC_AAC_AUDIO_SPECIFIC_CONFIG_CODEC_H_
#define COMMON_AUDIO_CODEC_AAC_AAC_AUDIO_SPECIFIC_CONFIG_CODEC_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace mavel {
namespace audio {

struct AACAudioSpecificConfigCodec {
  // False for fewer than 2 bytes, which leave the fields as they were. An
  // explicit frequency (index 15) is not read: the sample rate becomes 0.
  // A channel configuration of 14 or 15 leaves the channels as they were.
  bool Decode(const uint8_t* data, size_t length);
  // Channels and sample rate 0, profile 1.
  void Reset();
  // "object_type=T profile=P sample_rate=R channels=C".
  std::string ToDebugString() const;

  int32_t channels = 0;
  int32_t sample_rate = 0;
  // 1 AAC-LC, 2 HE-AAC (object type 5), 3 HE-AAC v2 (object type 29).
  int32_t profile = 1;
  // The object type of the last successful Decode.
  int32_t object_type = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_CODEC_AAC_AAC_AUDIO_SPECIFIC_CONFIG_CODEC_H_
