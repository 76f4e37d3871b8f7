/*
 * Provides the factory behind the validator interface and a validator that does no work: Create
 * ignores its client and gives the caller sole ownership of a new object, whose calls ignore their
 * arguments and return -1.
 */
#include "common_audio/abnormal_detect/audio_device_validator_dummy.h"

#include <memory>

namespace mavel {
namespace audio {

std::unique_ptr<AudioDeviceValidatorInterface>
AudioDeviceValidatorInterface::Create(Client* client) {
  return std::make_unique<AudioDeviceValidatorDummy>();
}

int AudioDeviceValidatorDummy::StartPlayoutValidation(const std::string& path,
                                                      int param) {
  return -1;
}

int AudioDeviceValidatorDummy::StopPlayoutValidation() {
  return -1;
}

int AudioDeviceValidatorDummy::StartCaptureValidation(int param, bool flag) {
  return -1;
}

int AudioDeviceValidatorDummy::StopCaptureValidation() {
  return -1;
}

}  // namespace audio
}  // namespace mavel
