// AudioDevice: the one abstract audio device the engine drives (start and
// stop of each side, routes, ear monitoring, loopback capture, quality),
// and StateObserver, the receiver of its events. The engine owns the
// device; observers are notified on the sequence they registered from.
// AudioDeviceBase (audio_device_base.h) supplies the defaults; the platform
// device the rest.
#ifndef AUDIO_DEVICE_AUDIO_DEVICE_H_
#define AUDIO_DEVICE_AUDIO_DEVICE_H_

#include <stdint.h>

#include "audio/dsp_processing/audio_effect_types.h"
#include "common_audio/base/audio_metadata.h"
#include "common_audio/base/audio_types.h"
#include "common_audio/base/audio_value_texts.h"
#include "mavel_base/core/server_config.h"

namespace mavel {
namespace audio {

// Defined with the platform's audio I/O and the loopback recorder.
struct IOFactory;
class SystemLoopbackObserver;

// The capture format the engine asks of the device.
struct AudioQualityDeviceParams {
  int32_t sample_rate = 0;
  int32_t channels = 0;

  bool operator==(const AudioQualityDeviceParams&) const = default;
};

class AudioDevice {
 public:
  class StateObserver {
   public:
    virtual void OnAudioError(ZyMavelError error, const AudioEventMsg& msg) = 0;
    virtual void OnAudioWarning(ZyMavelWarning warning,
                                const AudioEventMsg& msg) = 0;
    virtual void OnAudioCaptureStarted(const AudioEventMsg& msg) = 0;
    virtual void OnAudioCaptureStopped(const AudioEventMsg& msg) = 0;
    virtual void OnAudioPlayoutStarted(const AudioEventMsg& msg) = 0;
    virtual void OnAudioPlayoutStopped(const AudioEventMsg& msg) = 0;
    virtual void OnAudioCaptureParamsChanged(const AudioMetadata& params) = 0;
    virtual void OnAudioPlayoutParamsChanged(const AudioMetadata& params) = 0;
    virtual void OnAudioDeviceChanged(const AudioEventMsg& msg,
                                      AudioRouteType from,
                                      AudioRouteType to) = 0;
    virtual void OnAudioDeviceVolumeChanged(const AudioEventMsg& msg,
                                            int volume) = 0;
    virtual void OnAudioSystemVolumeTypeChanged(const AudioEventMsg& msg,
                                                bool voip) = 0;
    virtual void OnAudioInterrupted(const AudioEventMsg& msg) = 0;
    virtual void OnAudioResumedFromInterruption(const AudioEventMsg& msg) = 0;
    virtual void OnAudioRestarted(const AudioEventMsg& msg, bool success) = 0;
    virtual void OnOtherAudioAppPlayStateChanged(const AudioEventMsg& msg) = 0;

   protected:
    // Observers are not owned or deleted through this face.
    ~StateObserver() = default;
  };

  virtual ~AudioDevice() = default;

  // Only from a thread with a sequenced task runner; elsewhere nothing is
  // added. The observer must be removed before it goes.
  virtual void AddObserver(StateObserver* observer) = 0;
  virtual void RemoveObserver(StateObserver* observer) = 0;
  virtual void SetChorusEnable(bool enable) = 0;
  virtual void SetLowLatencyModeEnabled(bool enable) = 0;
  virtual void Restart() = 0;
  virtual int GetPlayerBufferLengthMs() = 0;
  virtual int GetRecorderBufferLengthMs() = 0;
  virtual int GetPlayThreadCostMs() = 0;
  virtual void SetSystemVolumeType(AudioDeviceSystemVolumeType type) = 0;
  virtual void SetPlayRoute(AudioRouteType route) = 0;
  virtual void SetEarMonitoringEnabled(bool enable) = 0;
  virtual void SetEarMonitoringVolume(int volume) = 0;
  virtual void SetEarMonitoringReverbType(AudioReverbType type) = 0;
  virtual void SetEarMonitoringPitch(float pitch) = 0;
  virtual void AddLoopbackObserver(SystemLoopbackObserver* observer) = 0;
  virtual void RemoveLoopbackObserver(SystemLoopbackObserver* observer) = 0;
  virtual void SetStereoCaptureDirection(bool reversed) = 0;
  virtual void SetBluetoothA2DPEnabled(bool enable) = 0;
  virtual void SetIOFactory(const IOFactory& factory) = 0;
  virtual void Initialize() = 0;
  virtual void Terminate() = 0;
  virtual void StartPlayout() = 0;
  virtual void StopPlayout() = 0;
  virtual void StartRecording() = 0;
  virtual void StopRecording() = 0;
  virtual void SetAudioQualityParams(
      const AudioQualityDeviceParams& params) = 0;
  virtual void SetServerConfig(const ServerAudioConfig& config) = 0;
  virtual void SetHasRemoteStream(bool has) = 0;
  virtual void Reset() = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_AUDIO_DEVICE_H_
