// AudioIOInterface: the replaceable audio I/O under the iOS audio device.
// The device makes one through AudioIOFactory::CreateIO with three clients
// and a parameter set, starts it, and destroys it when the capture
// direction or the processing mode changes. Start, Stop and destruction run
// on the device's work thread; the clients are called on the platform's
// real-time audio thread.
#ifndef AUDIO_DEVICE_APPLE_AUDIO_IO_INTERFACE_H_
#define AUDIO_DEVICE_APPLE_AUDIO_IO_INTERFACE_H_

#include <stdint.h>

#include <string>

#include "common_audio/base/audio_types.h"

namespace mavel {
namespace audio {

class AudioIOInterface {
 public:
  struct Params {
    int32_t sample_rate = 48000;
    int32_t channels = 1;
    int32_t format = kFormatPcm;
    // kUnitTypeVoiceProcessing selects the voice-processing unit; any
    // other value the remote I/O unit (the device uses 1).
    int32_t unit_type = 1;

    static constexpr int32_t kFormatPcm = 99;
    static constexpr int32_t kUnitTypeVoiceProcessing = 2;
  };

  struct IOStates {
    bool started = false;
    bool capture_enabled = false;
    bool playout_enabled = false;
  };

  class RecorderClient {
   public:
    // 16-bit interleaved PCM just captured.
    virtual void OnRecorderDataAvailable(int sample_rate,
                                         int channels,
                                         const void* data,
                                         unsigned bytes) = 0;
    virtual ~RecorderClient() = default;
  };

  class PlayerClient {
   public:
    // Fills `bytes` bytes of 16-bit interleaved PCM to play.
    virtual void OnMorePlayoutDataNeeded(int sample_rate,
                                         int channels,
                                         unsigned bytes,
                                         void* out) = 0;
    virtual ~PlayerClient() = default;
  };

  class EventClient {
   public:
    virtual void OnAudioIOWarning(ZyMavelWarning code,
                                  const std::string& text,
                                  const SystemError& error,
                                  const std::string& detail) = 0;
    // For other implementations; the audio unit wrapper does not call them.
    virtual void OnFirstRecordingFrame(int sample_rate, int channels) = 0;
    virtual void OnFirstPlayoutFrame(int sample_rate, int channels) = 0;
    virtual ~EventClient() = default;
  };

  // A null client disables its side. Not owned; they outlive the I/O.
  struct Clients {
    RecorderClient* recorder = nullptr;
    PlayerClient* player = nullptr;
    EventClient* events = nullptr;
  };

  virtual ~AudioIOInterface() = default;

  virtual SystemError Start() = 0;
  virtual SystemError Stop() = 0;
  virtual Params GetParams() const = 0;
  virtual IOStates GetIOStates() const = 0;
  virtual int GetDelayMs() const = 0;
};

// Hears of stream-format changes of the running unit (audio thread).
class AudioUnitPropertyClient {
 public:
  virtual void OnStreamFormatChanged(unsigned scope, unsigned element) = 0;

 protected:
  ~AudioUnitPropertyClient() = default;
};

// A custom I/O: `create` makes the object, `destroy` frees it.
struct IOFactory {
  AudioIOInterface* (*create)(const AudioIOInterface::Clients& clients,
                              const AudioIOInterface::Params& params) = nullptr;
  void (*destroy)(AudioIOInterface* io) = nullptr;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_APPLE_AUDIO_IO_INTERFACE_H_
