// AudioEncodeParams: the settings an audio encoder runs with, as the local
// audio side and the encoders pass them around. A plain value.
#ifndef MAVEL_BASE_CORE_AUDIO_ENCODE_PARAMS_H_
#define MAVEL_BASE_CORE_AUDIO_ENCODE_PARAMS_H_

#include <stdint.h>

namespace mavel {
namespace audio {

struct AudioEncodeParams {
  int32_t num_channels = 1;
  int32_t sample_rate = 48000;
  int32_t frame_length_ms = 20;
  int32_t bits_per_channel = 16;
  int32_t bitrate_bps = 51200;
  // 0 default, 1 music, 2 voice.
  int32_t encode_mode = 0;
  // 2 selects variable bitrate.
  int32_t bitrate_mode = 0;
  bool inbandfec_enabled = false;

  // The bitrate mode takes no part: encoders apply it without a restart.
  bool operator==(const AudioEncodeParams& other) const {
    return num_channels == other.num_channels &&
           sample_rate == other.sample_rate &&
           frame_length_ms == other.frame_length_ms &&
           bits_per_channel == other.bits_per_channel &&
           bitrate_bps == other.bitrate_bps &&
           encode_mode == other.encode_mode &&
           inbandfec_enabled == other.inbandfec_enabled;
  }
  bool operator!=(const AudioEncodeParams& other) const {
    return !(*this == other);
  }
};

}  // namespace audio
}  // namespace mavel

#endif  // MAVEL_BASE_CORE_AUDIO_ENCODE_PARAMS_H_
