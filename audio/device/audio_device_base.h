// AudioDeviceBase: the common base of the platform audio devices. It keeps
// the thread-safe list of state observers (each notified by a task posted
// to the sequence it registered from), answers the defaults of the
// operations a platform may leave alone, and is the device's face for the
// DSP configuration manager. The platform device fills in the rest.
//
// Every method may be called from any thread; the observer list has its
// own lock, never held while an observer runs.
#ifndef AUDIO_DEVICE_AUDIO_DEVICE_BASE_H_
#define AUDIO_DEVICE_AUDIO_DEVICE_BASE_H_

#include <memory>
#include <utility>

#include "audio/device/audio_device.h"
#include "audio/dsp_processing/audio_device_status.h"
#include "audio/dsp_processing/audio_dsp_config_manager.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/observer_list_threadsafe.h"

namespace mavel {
namespace audio {

class AudioPreprocessor;

class AudioDeviceBase : public AudioDevice,
                        public AudioDspConfigManager::DeviceStatusProvider {
 public:
  // The platform's device on `preprocessor` (not owned); defined with the
  // platform device.
  static std::unique_ptr<AudioDeviceBase> Create(
      AudioPreprocessor* preprocessor);

  AudioDeviceBase();
  AudioDeviceBase(const AudioDeviceBase&) = delete;
  AudioDeviceBase& operator=(const AudioDeviceBase&) = delete;
  ~AudioDeviceBase() override;

  // AudioDevice:
  void AddObserver(StateObserver* observer) override;
  void RemoveObserver(StateObserver* observer) override;
  void SetChorusEnable(bool enable) override;
  void SetLowLatencyModeEnabled(bool enable) override;
  void Restart() override;
  // 30.
  int GetPlayerBufferLengthMs() override;
  // 0.
  int GetRecorderBufferLengthMs() override;
  // 0.
  int GetPlayThreadCostMs() override;
  void SetAudioQualityParams(const AudioQualityDeviceParams& params) override;
  void SetServerConfig(const ServerAudioConfig& config) override;
  void SetHasRemoteStream(bool has) override;
  void Reset() override;

  // AudioDspConfigManager::DeviceStatusProvider (the buffer lengths are
  // shared with AudioDevice):
  // All zero.
  AudioDeviceStatus GetCurrentStatus() override;
  // False.
  bool CheckAndResetDspState() override;

  // Whether a warning goes to the observers: every one does.
  virtual bool IsNeedReportWarningEvent(ZyMavelWarning warning) const;

 protected:
  // Calls `method` with `args` on every observer, each on its own
  // sequence; the arguments are copied once.
  template <typename Method, typename... Args>
  void NotifyObservers(const mav_base::Location& from_here,
                       Method method,
                       Args&&... args) {
    observers_->Notify(from_here, method, std::forward<Args>(args)...);
  }

 private:
  const scoped_refptr<mav_base::ObserverListThreadSafe<StateObserver>>
      observers_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_AUDIO_DEVICE_BASE_H_
