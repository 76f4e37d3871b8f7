// AudioDeviceValidatorInterface: checks of the playout and capture devices
// by playing a file and listening back. Inert in this system: Create gives
// the dummy, whose checks all answer -1. Owned by whoever asked for it.
#ifndef COMMON_AUDIO_ABNORMAL_DETECT_AUDIO_DEVICE_VALIDATOR_INTERFACE_H_
#define COMMON_AUDIO_ABNORMAL_DETECT_AUDIO_DEVICE_VALIDATOR_INTERFACE_H_

#include <memory>
#include <string>

namespace mavel {
namespace audio {

class AudioDeviceValidatorInterface {
 public:
  // Would hear the results of the checks; never called by the dummy.
  class Client {
   public:
    virtual ~Client() = default;
  };

  static std::unique_ptr<AudioDeviceValidatorInterface> Create(Client* client);

  virtual ~AudioDeviceValidatorInterface() = default;

  virtual int StartPlayoutValidation(const std::string& path, int param) = 0;
  virtual int StopPlayoutValidation() = 0;
  virtual int StartCaptureValidation(int param, bool flag) = 0;
  virtual int StopCaptureValidation() = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_ABNORMAL_DETECT_AUDIO_DEVICE_VALIDATOR_INTERFACE_H_
