// AudioDeviceStatus: the audio device's state as its device-status provider
// reports it to the DSP configuration manager. A plain value, all zero when
// made; the device fills the fields it knows.
#ifndef AUDIO_DSP_PROCESSING_AUDIO_DEVICE_STATUS_H_
#define AUDIO_DSP_PROCESSING_AUDIO_DEVICE_STATUS_H_

#include <stdint.h>

#include "common_audio/base/audio_types.h"

namespace mavel {
namespace audio {

struct AudioDeviceStatus {
  bool playing = false;
  bool recording = false;
  // No device of this engine fills these; they stay zero.
  int32_t reserved_block[2] = {0, 0};
  bool soft_3a = false;
  bool has_remote_play_source = false;
  bool reserved_flag = false;
  bool low_latency = false;
  AudioRouteType current_route = kAudioRouteUnknown;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DSP_PROCESSING_AUDIO_DEVICE_STATUS_H_
