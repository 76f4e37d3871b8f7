/*
 * Keeps the observer list and gives the optional device operations neutral answers, so a platform
 * device overrides just those it supports.
 */
#include "audio/device/audio_device_base.h"

namespace mavel {
namespace audio {

AudioDeviceBase::AudioDeviceBase()
    : observers_(mav_base::MakeRefCounted<
                 mav_base::ObserverListThreadSafe<StateObserver>>()) {}

AudioDeviceBase::~AudioDeviceBase() = default;

void AudioDeviceBase::AddObserver(StateObserver* observer) {
  observers_->AddObserver(observer);
}

void AudioDeviceBase::RemoveObserver(StateObserver* observer) {
  observers_->RemoveObserver(observer);
}

void AudioDeviceBase::SetChorusEnable(bool /*enable*/) {}

void AudioDeviceBase::SetLowLatencyModeEnabled(bool /*enable*/) {}

void AudioDeviceBase::Restart() {}

int AudioDeviceBase::GetPlayerBufferLengthMs() {
  return 30;
}

int AudioDeviceBase::GetRecorderBufferLengthMs() {
  return 0;
}

int AudioDeviceBase::GetPlayThreadCostMs() {
  return 0;
}

void AudioDeviceBase::SetAudioQualityParams(
    const AudioQualityDeviceParams& /*params*/) {}

void AudioDeviceBase::SetServerConfig(const ServerAudioConfig& /*config*/) {}

void AudioDeviceBase::SetHasRemoteStream(bool /*has*/) {}

void AudioDeviceBase::Reset() {}

AudioDeviceStatus AudioDeviceBase::GetCurrentStatus() {
  return AudioDeviceStatus();
}

// False means that no DSP reset is waiting, which is the right answer for a device that never
// raises one.
bool AudioDeviceBase::CheckAndResetDspState() {
  return false;
}

// NotifyObservers does not consult this, so code that wants a warning filtered has to ask here
// before it notifies.
bool AudioDeviceBase::IsNeedReportWarningEvent(
    ZyMavelWarning /*warning*/) const {
  return true;
}

}  // namespace audio
}  // namespace mavel
