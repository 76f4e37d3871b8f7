// PipelineAudioOperations: the room pipeline's audio operations: starting,
// stopping, muting and tuning the local capture; the capture and playout
// volumes through their limiters; remote users' volume and mute; ear
// monitoring; the system volume type; custom capture and rendering; mixing
// of the app's audio frames; the remote speaker selector; 3D spatial audio.
//
// Owned by the pipeline, which it reaches through Host. The operations may
// be called on any thread: each writes its API line on the caller's thread
// and runs its work on the runner, bound to this object's weak pointer, so
// work arriving after it is gone is dropped. The getters read atomics; the
// synchronous data calls (custom capture data, custom rendering frames,
// external frames) go straight to the media objects, which lock themselves.
#ifndef SDK_VEXA_PIPELINE_AUDIO_OPERATIONS_H_
#define SDK_VEXA_PIPELINE_AUDIO_OPERATIONS_H_

#include <stdint.h>

#include <atomic>
#include <string>

#include "audio/device/audio_device.h"
#include "base/mavel_base/base/frequency_limiter.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/tick_clock.h"
#include "mavel_base/log/online_logger.h"
#include "sdk/vexa/internal/vexa_api_types.h"
#include "vexa/engine/engine.h"

namespace mavel {
namespace audio {
class AudioEngine;
class AudioFrame;
class AudioQualityManager;
}  // namespace audio

namespace vexa {

class AudioCustomTrack;
class LocalAudioManager;
class RemoteAudioManager;

class PipelineAudioOperations {
 public:
  // What the operations need of the pipeline. The media objects are null
  // before the pipeline's second half and after its teardown.
  class Host {
   public:
    virtual ~Host() = default;

    virtual LocalAudioManager* GetLocalAudioManager() = 0;
    virtual RemoteAudioManager* GetRemoteAudioManager() = 0;
    virtual AudioCustomTrack* GetCustomTrack() = 0;
    virtual audio::AudioQualityManager* GetAudioQualityManager() = 0;
    virtual audio::AudioEngine* GetAudioEngine() = 0;
    // The room engine (runner).
    virtual ::vexa::Engine* GetEngine() = 0;
    virtual scoped_refptr<OnlineLogger> GetLogger() = 0;
    // The API line, local and online; the one that stays local.
    virtual void LogApi(const std::string& line) = 0;
    virtual void LogApiLocal(const std::string& line) = 0;
    // The API use count (any thread) and a key-path point (runner).
    virtual void AddApiKeyPathPoint(const ::vexa::KeyPathPoint& point) = 0;
    virtual void DoAddKeyPathPoint(const ::vexa::KeyPathPoint& point) = 0;
    // A monitor event of the audio stream (runner).
    virtual void DoAddMonitorEvent(uint32_t id, uint32_t first) = 0;
    // The modules a leave waits for (runner).
    virtual void SetMicRunning(bool running) = 0;
    virtual void SetCustomAudioCaptureRunning(bool running) = 0;
  };

  // `tick_clock` (not owned, null = the system clock) times the volume
  // limiters' windows.
  PipelineAudioOperations(Host* host,
                          scoped_refptr<mav_base::SequencedTaskRunner> runner,
                          const mav_base::TickClock* tick_clock = nullptr);
  PipelineAudioOperations(const PipelineAudioOperations&) = delete;
  PipelineAudioOperations& operator=(const PipelineAudioOperations&) = delete;
  ~PipelineAudioOperations();

  void StartLocalAudio(internal::VexaAudioQuality quality);
  void StartLocalAudio();
  void StopLocalAudio();
  void SetAudioQuality(internal::VexaAudioQuality quality);
  // The value is stored at once (the getter answers it) and reaches the
  // chain through the limiter: the first value of a burst at once, the
  // last one when the window ends.
  void SetAudioCaptureVolume(int volume);
  int GetAudioCaptureVolume() const;
  void MuteLocalAudio(bool mute);
  void SetAudioPlayoutVolume(int volume);
  int GetAudioPlayoutVolume() const;
  void SetRemoteAudioVolume(const std::string& user_id, unsigned volume);
  int GetRemoteAudioVolume(const std::string& user_id) const;
  // Changes the user's stream and the engine's subscription, also for a
  // user not (yet) in the room.
  void MuteRemoteAudio(const std::string& user_id, bool mute);
  void MuteAllRemoteAudio(bool mute);
  void EnableAudioEarMonitoring(bool enable);
  void SetEarMonitoringVolume(int volume);
  void SetSystemVolumeType(audio::AudioDeviceSystemVolumeType type);
  void EnableCustomAudioCapture(bool enable);
  void SendCustomAudioData(const audio::AudioFrame& frame);
  void SetRemoteAudioParallelParams(
      const ::vexa::RemoteAudioSelectorParams& params);
  void Enable3DSpatialAudioEffect(bool enable);
  void UpdateSelf3DSpatialPosition(int* position,
                                   float* axis_forward,
                                   float* axis_right,
                                   float* axis_up);
  void UpdateRemote3DSpatialPosition(const std::string& user_id, int* position);
  void Set3DSpatialReceivingRange(const std::string& user_id, int range);
  void EnableCustomAudioRendering(bool enable);
  void GetCustomAudioRenderingFrame(audio::AudioFrame* frame);
  void EnableMixExternalAudioFrame(bool enable_publish, bool enable_playout);
  int MixExternalAudioFrame(const audio::AudioFrame& frame);
  void SetMixExternalAudioVolume(int publish_volume, int playout_volume);

  // Stops the local capture as a leave does (runner).
  void DoStopLocalAudio();
  // Forgets the limiters' open windows: nothing pending is delivered.
  void CleanVolumeLimiters();

 private:
  void DoStartLocalAudio(bool with_quality, internal::VexaAudioQuality quality);
  // The volumes the limiters let through (runner).
  void DoSetAudioCaptureVolume(int volume);
  void DoSetAudioPlayoutVolume(int volume);
  void DoMuteRemoteAudio(std::string user_id, bool mute);
  void DoSetRemoteAudioParallelParams(::vexa::RemoteAudioSelectorParams params);

  Host* const host_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  // Read from any thread by the getters.
  std::atomic<int> audio_capture_volume_{100};
  std::atomic<int> audio_playout_volume_{100};
  mav_base::WeakPtrFactory<PipelineAudioOperations> weak_factory_{this};
  // Deliveries run on the runner and are dropped once this object is gone.
  FrequencyLimiter<int> capture_volume_limiter_;
  FrequencyLimiter<int> playout_volume_limiter_;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_PIPELINE_AUDIO_OPERATIONS_H_
