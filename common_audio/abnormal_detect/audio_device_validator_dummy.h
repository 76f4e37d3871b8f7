// AudioDeviceValidatorDummy: the validator of this system, which validates
// nothing: every call answers -1. Any thread.
#ifndef COMMON_AUDIO_ABNORMAL_DETECT_AUDIO_DEVICE_VALIDATOR_DUMMY_H_
#define COMMON_AUDIO_ABNORMAL_DETECT_AUDIO_DEVICE_VALIDATOR_DUMMY_H_

#include <string>

#include "common_audio/abnormal_detect/audio_device_validator_interface.h"

namespace mavel {
namespace audio {

class AudioDeviceValidatorDummy : public AudioDeviceValidatorInterface {
 public:
  AudioDeviceValidatorDummy() = default;
  ~AudioDeviceValidatorDummy() override = default;

  // AudioDeviceValidatorInterface:
  int StartPlayoutValidation(const std::string& path, int param) override;
  int StopPlayoutValidation() override;
  int StartCaptureValidation(int param, bool flag) override;
  int StopCaptureValidation() override;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_ABNORMAL_DETECT_AUDIO_DEVICE_VALIDATOR_DUMMY_H_
