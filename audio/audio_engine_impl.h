// AudioEngineImpl: the one implementation of AudioEngine. It owns the
// capture and playout chains (the preprocessor), the device, the mixer of
// the played tracks, custom capture and rendering, the statistics
// collectors and the processing stages, and counts who keeps it from
// resetting (each local audio stream, each played track).
//
// Locking: `parts_lock_` is held for writing while Initialize and
// Terminate make or destroy the parts and for reading by every operation
// that uses one, so that none meets a destroyed part; outside the window
// those operations do nothing and log a warning. Inside it, the track lock
// guards the track list and the custom-rendering switch, the capture lock
// the capture type and the preprocessor observers; the mixer is called
// before the track lock is taken so its lock never nests inside it. The
// two counts are atomic.
#ifndef AUDIO_AUDIO_ENGINE_IMPL_H_
#define AUDIO_AUDIO_ENGINE_IMPL_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/audio_quality_params.h"
#include "audio/bgm/audio_bgm_manager_interface.h"
#include "audio/local_audio_stream.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/read_write_lock.h"

namespace mavel {
namespace audio {

class AudioAbnormalStatsCollector;
class AudioCustomIO;
class AudioDeviceBase;
class AudioEffectsManager;
class AudioHowlingProcessor;
class AudioMixerImpl;
class AudioPreprocessorImpl;
class StatsCollector;

class AudioEngineImpl : public AudioEngine,
                        public AudioBgmManagerInterface::Client,
                        public LocalAudioStream::Engine {
 public:
  // The process's engine is GetInstance(); tests make their own.
  AudioEngineImpl();
  AudioEngineImpl(const AudioEngineImpl&) = delete;
  AudioEngineImpl& operator=(const AudioEngineImpl&) = delete;
  ~AudioEngineImpl() override;

  // AudioEngine:
  void Initialize() override;
  void Terminate() override;
  AudioDevice* GetDevice() override;
  AudioDevice* TryGetDevice() override;
  AudioCallbackInterface* GetAudioCallbackInterface() override;
  AudioEffectsInterface* GetAudioEffectsInterface() override;
  AudioSpatialEffectorInterface* GetAudioSpatialEffectorInterface() override;
  AudioDspConfigManager* Get3aControlInterface() override;
  Audio3aProcessorManager* Get3aProcessorManager() override;
  void AddTrack(const scoped_refptr<AudioTrack>& track) override;
  void RemoveTrack(const scoped_refptr<AudioTrack>& track) override;
  std::unique_ptr<AudioBgmManagerInterface> CreateBgmManager() override;
  std::unique_ptr<LocalAudioStreamInterface> CreateLocalStream(
      AudioBgmManagerInterface* bgm_manager) override;
  AudioStats GetStats() override;
  void SendCustomAudioData(AudioFrame* frame) override;
  void SetCustomAudioRenderingEnabled(uint64_t render_id,
                                      bool enabled) override;
  void GetCustomAudioRenderingFrame(uint64_t render_id,
                                    AudioFrame* frame) override;
  void SetChorusEnable(bool enabled) override;
  void SetPlayoutVolume(uint32_t volume) override;
  uint32_t GetPlayoutVolume() override;
  void SetServerConfig(const ServerAudioConfig& config) override;
  void EnableHowlingDetect(bool enabled) override;
  void EnableHowlingSuppression(bool enabled) override;

  // AudioBgmManagerInterface::Client:
  void OnBgmStartPlayout(const scoped_refptr<AudioTrack>& track) override;
  void OnBgmStopPlayout(const scoped_refptr<AudioTrack>& track) override;

  // LocalAudioStream::Engine (the local audio streams):
  void ForbidReset() override;
  void Reset() override;
  bool AddPreprocessorObserver(
      const scoped_refptr<AudioPreprocessor::Observer>& observer,
      AudioCaptureType capture_type,
      const AudioQualityParams& params) override;
  AudioCaptureType RemovePreprocessorObserver(
      const scoped_refptr<AudioPreprocessor::Observer>& observer) override;
  void SetAudioQualityParams(const AudioQualityParams& params) override;

  int initialize_count() const { return initialize_count_.load(); }
  int reset_forbid_count() const { return reset_forbid_count_.load(); }
  AudioCaptureType capture_type();
  size_t track_count();
  // Whether custom rendering is on (false outside the window).
  bool IsCustomAudioRenderingEnabled();

 private:
  // Under `parts_lock_` (read) while initialized.
  bool SetCaptureTypeLocked(AudioCaptureType type);
  void ApplyQualityParamsLocked(const AudioQualityParams& params);
  void UpdateRemoteStreamFlagLocked();
  void EnablePlayoutLocked();
  void ForceResetLocked();
  // Logs the warning of an operation refused outside the window.
  static void WarnNotInitialized(const char* operation);

  mav_base::Lock init_lock_;
  std::atomic<int32_t> initialize_count_{0};
  std::atomic<int32_t> reset_forbid_count_{0};

  // Written under `parts_lock_` (write); `initialized_` says whether the
  // window is open.
  mav_base::subtle::ReadWriteLock parts_lock_;
  bool initialized_ = false;
  std::unique_ptr<AudioPreprocessorImpl> preprocessor_;
  std::unique_ptr<AudioDspConfigManager> dsp_config_;
  std::unique_ptr<Audio3aProcessorManager> processor_manager_;
  std::unique_ptr<AudioMixerImpl> mixer_;
  std::unique_ptr<AudioCustomIO> custom_io_;
  std::unique_ptr<AudioEffectsManager> effects_manager_;
  std::unique_ptr<AudioSpatialEffectorInterface> spatial_effector_;
  std::unique_ptr<AudioDeviceBase> device_;
  std::unique_ptr<StatsCollector> stats_collector_;
  std::unique_ptr<AudioAbnormalStatsCollector> abnormal_stats_collector_;
  std::unique_ptr<AudioHowlingProcessor> howling_processor_;

  mav_base::Lock track_lock_;
  std::vector<scoped_refptr<AudioTrack>> tracks_;  // guarded by track_lock_

  mav_base::Lock capture_lock_;
  // Guarded by capture_lock_.
  std::vector<scoped_refptr<AudioPreprocessor::Observer>> observers_;
  AudioCaptureType capture_type_ = kAudioCaptureTypeNone;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_AUDIO_ENGINE_IMPL_H_
