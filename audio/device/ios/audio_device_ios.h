// AudioDeviceIOS: the engine's audio device on iOS. It runs one audio I/O
// (the audio unit wrapper unless the app gave its own factory) that
// captures and plays 16-bit PCM at 48 kHz, in VOIP (voice-processing) or
// media mode, rebuffers through the FineAudioBuffer into the engine's 20 ms
// blocks, configures the platform audio session through its session
// manager, steers the output route, restarts a unit that died or that an
// interruption or a route change left behind, and reports starts, stops,
// failures, restarts and route and volume changes to its state observers
// (a few failures also as abnormal events on the notification centre).
//
// Owned by the engine. Every change of device state runs on the work thread
// "AudioDeviceIOSWorkThread", which exists between Initialize and
// Terminate: the posted operations queue a step there and return, and do
// nothing (with a warning) outside that window; the session events arrive
// there through the manager's delegate adapter, the watchdog ticks there.
// The I/O's callbacks run on the platform's audio thread; the flags they
// read are atomic. The direct ear-monitoring operations do nothing while no
// ear monitoring exists (outside Initialize..Terminate).
#ifndef AUDIO_DEVICE_IOS_AUDIO_DEVICE_IOS_H_
#define AUDIO_DEVICE_IOS_AUDIO_DEVICE_IOS_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>

#include "audio/device/apple/audio_io_factory.h"
#include "audio/device/apple/audio_io_interface.h"
#include "audio/device/apple/audio_unit_wrapper.h"
#include "audio/device/audio_base_msg.h"
#include "audio/device/audio_device_base.h"
#include "audio/device/ear_monitoring.h"
#include "audio/device/fine_audio_buffer.h"
#include "audio/device/ios/audio_session_observer.h"
#include "audio/device/ios/audio_unit_watch_dog.h"
#include "audio/device/ios/preferred_play_route.h"
#include "audio/device/ios/system_loopback_recorder.h"
#include "audio/device/ios/voip_mode_manager.h"
#include "audio/device/ios/zyc_audio_session_config.h"
#include "audio/device/ios/zyc_audio_session_manager.h"
#include "audio/device/ios/zyc_audio_session_manager_delegate_adapter.h"
#include "base/functional/callback.h"
#include "base/mavel_base/base/throtter.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "mavel_base/core/server_config.h"

namespace mavel {
namespace audio {

class AudioDeviceIOS : public AudioDeviceBase,
                       public AudioSessionObserver,
                       public AudioIOInterface::RecorderClient,
                       public AudioIOInterface::PlayerClient,
                       public AudioIOInterface::EventClient,
                       public AudioUnitPropertyClient,
                       public AudioUnitWatchDog::Client {
 public:
  // `preprocessor` (not owned) receives the capture and feeds the playout.
  explicit AudioDeviceIOS(AudioPreprocessor* preprocessor);
  AudioDeviceIOS(const AudioDeviceIOS&) = delete;
  AudioDeviceIOS& operator=(const AudioDeviceIOS&) = delete;
  ~AudioDeviceIOS() override;

  // AudioDevice:
  void SetChorusEnable(bool enable) override;
  void SetLowLatencyModeEnabled(bool enable) override;
  void Restart() override;
  int GetPlayerBufferLengthMs() override;
  void SetSystemVolumeType(AudioDeviceSystemVolumeType type) override;
  void SetPlayRoute(AudioRouteType route) override;
  void SetEarMonitoringEnabled(bool enable) override;
  void SetEarMonitoringVolume(int volume) override;
  void SetEarMonitoringReverbType(AudioReverbType type) override;
  void SetEarMonitoringPitch(float pitch) override;
  void AddLoopbackObserver(SystemLoopbackObserver* observer) override;
  void RemoveLoopbackObserver(SystemLoopbackObserver* observer) override;
  void SetStereoCaptureDirection(bool reversed) override;
  void SetBluetoothA2DPEnabled(bool enable) override;
  void SetIOFactory(const IOFactory& factory) override;
  void Initialize() override;
  void Terminate() override;
  void StartPlayout() override;
  void StopPlayout() override;
  void StartRecording() override;
  void StopRecording() override;
  void SetAudioQualityParams(const AudioQualityDeviceParams& params) override;
  void SetServerConfig(const ServerAudioConfig& config) override;
  void SetHasRemoteStream(bool has) override;
  void Reset() override;

  // AudioDspConfigManager::DeviceStatusProvider:
  AudioDeviceStatus GetCurrentStatus() override;
  bool CheckAndResetDspState() override;

  // AudioSessionObserver (work thread):
  void OnAudioSessionInterruptionBegin(InterruptionReason reason) override;
  void OnAudioSessionInterruptionEnd(bool should_resume) override;
  void OnAudioSessionRouteChange(
      const AudioSessionRouteChangeDetail& detail) override;
  void onAudioSessionMediaServerTerminated() override;
  void onAudioSessionMediaServerReset() override;
  void OnAudioSessionOutputVolumeChanged(int volume) override;
  void OnAudioSessionOtherAppPlayoutStateChanged(bool is_playing) override;
  void OnDeviceOrientationDidChange() override;

  // AudioUnitWatchDog::Client (work thread):
  void OnAudioUnitIsAbnormal() override;
  bool OnGetShouldRecording() override;
  bool OnGetShouldPlaying() override;

  // AudioIOInterface clients (audio thread):
  void OnRecorderDataAvailable(int sample_rate,
                               int channels,
                               const void* data,
                               unsigned bytes) override;
  void OnMorePlayoutDataNeeded(int sample_rate,
                               int channels,
                               unsigned bytes,
                               void* out) override;
  void OnAudioIOWarning(ZyMavelWarning code,
                        const std::string& text,
                        const SystemError& error,
                        const std::string& detail) override;
  void OnFirstRecordingFrame(int sample_rate, int channels) override;
  void OnFirstPlayoutFrame(int sample_rate, int channels) override;
  // AudioUnitPropertyClient:
  void OnStreamFormatChanged(unsigned scope, unsigned element) override;

  // Whether capture and playout are wanted (any thread).
  bool recording() const { return recording_.load(); }
  bool playing() const { return playing_.load(); }
  bool initialized() const;
  // Returns once the steps posted so far have run (nothing when not
  // initialized).
  void FlushWorkThreadForTesting();
  // Null when not initialized.
  SystemLoopbackRecorder* loopback_recorder_for_testing();
  // Runs `task` on the work thread and returns once it ran; false when not
  // initialized.
  bool RunOnWorkThreadForTesting(mav_base::OnceClosure task);
  // Null when not initialized; use on the work thread.
  ZyCAudioSessionManager* session_manager_for_testing() {
    return session_manager_.get();
  }
  EarMonitoring* ear_monitoring_for_testing();
  bool interrupted_for_testing() const { return interrupted_.load(); }
  // Whether the running unit is the voice-processing one.
  bool unit_voip_for_testing() const { return unit_voip_.load(); }
  int io_buffer_factor_for_testing() const { return io_buffer_factor_; }
  AudioRouteType preferred_route_for_testing() const {
    return route_.GetPreferredRoute();
  }
  bool watchdog_running_for_testing() const { return watchdog_.IsRunning(); }

 private:
  // Posts `task` to the work thread; false (with a warning naming
  // `operation`) when the device is not initialized.
  bool PostToWorkThread(const char* operation, mav_base::OnceClosure task);

  // Work thread.
  void DoStartPlayout();
  void DoStopPlayout();
  void DoStartRecording();
  void DoStopRecording();
  void CapturePermissionGranted(bool granted);
  void DoReset();
  void DoSetAudioQualityParams(AudioQualityDeviceParams params);
  void DoSetLowLatencyModeEnabled(bool enable);
  void DoRestart();
  void DoSetPlayRoute(AudioRouteType route);
  void DoSetBluetoothA2DPEnabled(bool enable);
  void DoSetServerConfig(ServerAudioConfig config);
  void DoSetStereoCaptureDirection(bool reversed);
  void DoTaskIfDeviceNeedStart();
  void DoTaskIfDeviceNeedStop();
  SystemError RestartLimitInternal();
  SystemError RestartInternal();
  void SwitchVolumeTypeInternal(VolumeTypeChangeReason reason);
  bool SwitchToSpeakerOrReceiverIfNeeded();
  SystemError UpdateAudioSessionCategory(bool need_record, bool with_options);
  AudioSessionFactors GetAudioSessionFactors(bool need_record) const;
  void SetInputGain();
  bool IsAudioUnitWorking() const;
  void NotifyAbnormalEventToCenter(ZyAbnormalEvent event,
                                   const std::string& text);
  // Session events.
  void OnAudioSessionRouteOutputChange(
      const AudioSessionRouteChangeDetail& detail);
  void OnAudioSessionRouteInputChange(
      const AudioSessionRouteChangeDetail& detail);
  void HandleDeviceChanged(AudioRouteType previous, AudioRouteType expect);
  void HandleCategoryChanged(const AudioSessionRouteChangeDetail& detail);
  void DoNotifyAudioIOWarning(ZyMavelWarning code,
                              std::string text,
                              SystemError error);
  void NotifyCaptureStarted(int64_t cost_ms);
  void NotifyPlayoutStarted(int64_t cost_ms);
  SystemError ConfigAudioSession(bool need_record);
  SystemError StartAudioUnit(bool need_record);
  void ResetAudioUnit();
  void DestroyIO();
  bool IsAudioUnitRecording() const;
  void UpdateFineAudioBufferParams(bool voip);
  AudioEventMsg MakeEventMsg(const std::string& text,
                             const SystemError& error,
                             const std::string& extra) const;

  FineAudioBuffer fine_buffer_;

  // Guards the work thread's runner, which posting threads read.
  mutable mav_base::Lock runner_lock_;
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner_;
  std::unique_ptr<mav_base::Thread> thread_;
  // The system loopback capture, while initialized; guarded by
  // runner_lock_ for the callers that add and remove its observers.
  std::unique_ptr<SystemLoopbackRecorder> loopback_recorder_;

  // Shared with the audio thread.
  std::atomic<bool> recording_{false};
  std::atomic<bool> playing_{false};
  std::atomic<bool> chorus_{false};
  std::atomic<bool> first_record_seen_{false};
  std::atomic<bool> first_playout_seen_{false};
  std::atomic<bool> dsp_reset_pending_{false};
  std::atomic<int64_t> record_start_ms_{0};
  std::atomic<int64_t> playout_start_ms_{0};
  std::atomic<int32_t> io_buffer_ms_{0};
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> unit_voip_{false};
  // Read by GetCurrentStatus on caller threads.
  std::atomic<bool> low_latency_{false};

  // Made by Initialize, destroyed by Terminate after the I/O (so the audio
  // thread never sees it go); the direct operations reach it under
  // runner_lock_.
  std::unique_ptr<EarMonitoring> ear_monitoring_;

  // Work thread (and Initialize/Terminate while it is stopped).
  PreferredPlayRoute route_;
  VOIPModeManager voip_mode_;
  AudioQualityDeviceParams quality_{48000, 1};
  IOFactory io_factory_;
  ServerAudioConfig server_config_;
  int io_buffer_factor_ = 1;
  bool a2dp_enabled_ = false;
  Throtter restart_gate_{2000};
  AudioUnitWatchDog watchdog_{this};
  std::shared_ptr<ZyCAudioSessionManager> session_manager_;
  std::shared_ptr<ZyCAudioSessionManagerDelegateAdapter> adapter_;
  AudioIOInterface* io_ = nullptr;
  AudioIOFactory::DestroyFunction io_destroy_ = nullptr;
  bool initialized_ = false;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_IOS_AUDIO_DEVICE_IOS_H_
