// Audio3aConfig: the settings the DSP configuration manager hands to the 3A
// processor with every recorded frame. A plain value; nothing in this
// engine changes it from its defaults.
#ifndef AUDIO_DSP_PROCESSING_AUDIO_3A_CONFIG_H_
#define AUDIO_DSP_PROCESSING_AUDIO_3A_CONFIG_H_

#include <stdint.h>

#include "common_audio/base/audio_value_texts.h"

namespace mavel {
namespace audio {

struct Audio3aConfig {
  // The engine reads only these two: a mode of kAiModelMode asks the
  // built-in processor to prepare its model files.
  static constexpr int32_t kAiModelMode = 120;
  int32_t aec_mode = 0;
  int32_t ans_mode = 0;
  int32_t agc_mode = 0;
  int64_t ai_expire_time_ms = 0;
  bool vad_enabled = false;
  bool aec_beginning_muted = false;
  int32_t audio_quality = kAudioQualityDefault;
  bool soft_3a_enabled = true;
  int32_t player_buffer_length_ms = 0;
  int32_t recorder_buffer_length_ms = 0;
  bool high_pass_filter_enabled = true;
  int32_t data_feeding_strategy = 1;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DSP_PROCESSING_AUDIO_3A_CONFIG_H_
