// AudioEffectManager: the room's music and voice effects, reached by the
// room API faces through the pipeline's GetAudioEffectManager(). Owned by
// the pipeline (shared); made on the pipeline's creating thread.
//
// Public operations may come from any thread: each writes its "aem_api"
// line there and posts its work to the pipeline's runner, where it runs only
// while the manager and the pipeline (the proxy) live. All state is touched
// on that runner; music and preload observers are called through the
// platform dispatcher.
#ifndef SDK_COMMON_MANAGER_AUDIO_EFFECT_MANAGER_H_
#define SDK_COMMON_MANAGER_AUDIO_EFFECT_MANAGER_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/bgm/audio_bgm_manager_interface.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "sdk/common/manager/audio_effect_manager_types.h"
#include "sdk/common/manager/manager_proxy_interface.h"

namespace mavel {
class OnlineLogger;
class PlatformDispatcher;
namespace audio {
class AudioEffectsInterface;
class AudioEngine;
}  // namespace audio

namespace manager {

class AudioEffectManager
    : public audio::AudioBgmNotifyCallback,
      public std::enable_shared_from_this<AudioEffectManager> {
 public:
  // Hears of the first music starting and of the last one stopping, on the
  // manager's runner.
  class BgmStateObserver {
   public:
    virtual ~BgmStateObserver() = default;
    virtual void OnFirstBgmStarted() = 0;
    virtual void OnAllBgmStopped() = 0;
  };

  // A preload reports at most this many finished precise preloads at once.
  static constexpr int kMaxFinishedPreloads = 2;
  // A new precise preload while the finished ones are at the limit.
  static constexpr int kErrorPreloadOverMax = -4003;
  // A preload of a music that is playing.
  static constexpr int kErrorPreloadPlaying = -4004;

  AudioEffectManager(scoped_refptr<OnlineLogger> logger,
                     scoped_refptr<PlatformDispatcher> dispatcher,
                     std::weak_ptr<ManagerProxyInterface> proxy,
                     scoped_refptr<mav_base::SequencedTaskRunner> runner);
  // With the engine that gives the music manager, the voice effects and the
  // device (the process's engine in the form above).
  AudioEffectManager(scoped_refptr<OnlineLogger> logger,
                     scoped_refptr<PlatformDispatcher> dispatcher,
                     std::weak_ptr<ManagerProxyInterface> proxy,
                     scoped_refptr<mav_base::SequencedTaskRunner> runner,
                     audio::AudioEngine* engine);
  AudioEffectManager(const AudioEffectManager&) = delete;
  AudioEffectManager& operator=(const AudioEffectManager&) = delete;
  ~AudioEffectManager() override;

  // The pipeline hands itself over once it is shared; before that, posted
  // work is dropped. Call before any other thread has the manager.
  void SetManagerProxy(std::weak_ptr<ManagerProxyInterface> proxy);

  // Music.
  void SetMusicObserver(int64_t music_id,
                        scoped_refptr<internal::MusicPlayObserver> observer);
  void SetPreloadObserver(
      scoped_refptr<internal::MusicPreloadObserver> observer);
  void PreloadMusic(const internal::AudioMusicParam& param);
  void StartPlayMusic(const internal::AudioMusicParam& param);
  void StopPlayMusic(int64_t id);
  void StopAllPlayMusic();
  void PausePlayMusic(int64_t id);
  void ResumePlayMusic(int64_t id);
  void SetMusicPublishVolume(int64_t id, int volume);
  void SetMusicPlayoutVolume(int64_t id, int volume);
  void SetAllMusicVolume(int volume);
  void SetMusicPitch(int64_t id, float pitch);
  void SetMusicSpeedRate(int64_t id, float speed_rate);
  void SetMusicScratchSpeedRate(int64_t id, float rate);
  void SeekMusicToPosInTime(int64_t id, int64_t position_ms);
  void SetMusicActiveSoundChannel(int64_t id,
                                  audio::AudioBgmActiveSoundChannel channel);
  // At once on the caller's thread.
  int64_t GetMusicCurrentPosInMS(int64_t id) const;
  int64_t GetMusicDurationInMS(const std::string& path) const;

  // Voice effects and ear monitoring.
  void EnableAudioEarMonitoring(bool enable);
  void SetAudioEarMonitoringVolume(int volume);
  void SetVoiceReverbType(internal::VoiceReverbType type);
  void SetVoiceChangerType(internal::VoiceChangerType type);
  void SetVoiceCaptureVolume(int volume);
  void SetVoicePitch(double pitch);

  // For the host, on the runner.
  // Music events arrive on the runner from now on.
  void AddAudioBgmManagerNotify();
  void AddBgmStateObserver(BgmStateObserver* observer);
  void RemoveBgmStateObserver(BgmStateObserver* observer);
  // Stops what the room started (at leave).
  void Clean();
  // Ends the manager's work (at teardown).
  void Destroy();
  // The music manager; null while there is none.
  audio::AudioBgmManagerInterface* GetBgmManager() const;

  std::string ToString() const;

  // audio::AudioBgmNotifyCallback:
  void OnPlayStart(int64_t id, int code, const std::string& msg) override;
  void OnPlayProgress(int64_t id,
                      int64_t position_ms,
                      int64_t duration_ms) override;
  void OnPlayLoop(int64_t id, int remaining) override;
  void OnPlayEnd(int64_t id, int code, const std::string& msg) override;
  void onBlockStatsWhenPlayEnd(int64_t id, const std::string& stats) override;
  void OnPreloadProgress(int64_t id, int percent) override;
  void OnPreloadError(int64_t id, int code, const std::string& msg) override;

 private:
  // Writes the "aem_api" line and posts `step` under the posting rule.
  void PostApi(const std::string& name,
               const std::string& fields,
               bool module_api,
               mav_base::OnceCallback<void(AudioEffectManager*)> step,
               bool with_fields = true);
  // Posts `step` under the posting rule, without a line.
  void PostStep(mav_base::OnceCallback<void(AudioEffectManager*)> step);
  void LogBase(const std::string& text) const;
  void LogApiLine(int level, const std::string& name, const std::string& text);

  void DoPreloadMusic(const internal::AudioMusicParam& param);
  void DoStartPlayMusic(internal::AudioMusicParam param);
  void DoStopPlayMusic(int64_t id, bool stop_player);
  void DoStopAllPlayMusic();
  void DoPlayStart(int64_t id, int code, const std::string& reason);
  void DoPlayProgress(int64_t id, int64_t current_ms, int64_t total_ms);
  void DoPlayEnd(int64_t id, int code, const std::string& reason);
  void DoPreloadProgress(int64_t id, int progress);
  void DoPreloadError(int64_t id, int code, const std::string& reason);
  void NotifyMusicStart();
  void NotifyMusicStop();
  void NotifyPreloadProgress(int64_t id, int progress);
  void NotifyPreloadError(int64_t id, int code);
  bool IsPlaying(int64_t id) const;
  bool IsReusablePlayer(int64_t id) const;
  scoped_refptr<internal::MusicPlayObserver> PlayingObserver(int64_t id) const;

  audio::AudioEngine* const engine_;
  std::unique_ptr<audio::AudioBgmManagerInterface> bgm_manager_;
  const scoped_refptr<OnlineLogger> online_logger_;
  const scoped_refptr<PlatformDispatcher> dispatcher_;
  audio::AudioEffectsInterface* const audio_effects_;
  const scoped_refptr<mav_base::SequencedTaskRunner> task_runner_;
  std::vector<int64_t> playing_ids_;
  std::unordered_map<int64_t, scoped_refptr<internal::MusicPlayObserver>>
      music_observers_;
  std::vector<BgmStateObserver*> bgm_state_observers_;
  std::unordered_map<int64_t, internal::MusicPreloadParams> preloads_;
  scoped_refptr<internal::MusicPreloadObserver> preload_observer_;
  std::weak_ptr<ManagerProxyInterface> manager_proxy_;
};

}  // namespace manager
}  // namespace mavel

#endif  // SDK_COMMON_MANAGER_AUDIO_EFFECT_MANAGER_H_
