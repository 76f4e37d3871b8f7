// AudioQualityParams: the capture quality the room's audio quality logic
// gives the engine and the local audio stream (send format, encoder
// settings carried along, the device's volume type and the DSP quality);
// AudioCaptureType: which capture feeds the engine. Plain values.
#ifndef AUDIO_AUDIO_QUALITY_PARAMS_H_
#define AUDIO_AUDIO_QUALITY_PARAMS_H_

#include <stdint.h>

namespace mavel {
namespace audio {

struct AudioQualityParams {
  int32_t sample_rate = 48000;
  int32_t channels = 1;
  int32_t bitrate = 51200;
  // The encoder's mode and bit-rate mode, carried to the local stream's
  // encoder; the engine does not read them.
  int32_t encode_mode = 0;
  int32_t bitrate_mode = 0;
  // An AudioDeviceSystemVolumeType for the device.
  int32_t system_volume_type = 0;
  // An AudioQuality for the DSP configuration.
  int32_t audio_quality = 2;

  bool operator==(const AudioQualityParams&) const = default;
};

enum AudioCaptureType : int32_t {
  kAudioCaptureTypeNone = 0,
  // The microphone through the device.
  kAudioCaptureTypeMicrophone = 1,
  // Frames the app sends through custom capture.
  kAudioCaptureTypeCustom = 2,
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_AUDIO_QUALITY_PARAMS_H_
