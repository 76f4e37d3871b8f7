// AudioBgmManagerImpl: the music manager. It owns one player per music id,
// the one mixer that joins them (pulled by the engine as a track), the
// short-clip cache the players share and the copyrighted-music processor.
// It has no thread of its own: operations run on the caller's thread, each
// player works on its own sequence, the mixer is pulled on the playout
// thread. Player events come back on the players' sequences and are posted
// to each notify callback on the sequence that filed it.
//
// `players_lock_` guards the player map (and, in SetAllVolume, the waiting
// volumes and the all-music volume); a player reference is taken under it
// and used after it. `publish_lock_` guards the publish observers, which
// are called under it on the playout thread.
#ifndef AUDIO_BGM_AUDIO_BGM_MANAGER_IMPL_H_
#define AUDIO_BGM_AUDIO_BGM_MANAGER_IMPL_H_

#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/bgm/audio_bgm_manager_interface.h"
#include "audio/bgm/audio_bgm_mixer.h"
#include "audio/bgm/audio_bgm_player.h"
#include "audio/bgm/copyrighted_music_processor.h"
#include "audio/bgm/short_pcm_cache.h"
#include "base/memory/scoped_refptr.h"
#include "base/observer_list_threadsafe.h"
#include "base/synchronization/lock.h"

namespace mavel {
namespace audio {

class AudioBgmManagerImpl : public AudioBgmManagerInterface,
                            public AudioBgmNotifyCallback,
                            public AudioBgmMixer::Client {
 public:
  static constexpr int kDefaultAllVolume = 60;
  static constexpr size_t kShortClipCapacity = 10;

  // `client` (may be null) is not owned and outlives the manager. The
  // players run in `environment`; `processor` null makes the production
  // one.
  explicit AudioBgmManagerImpl(
      AudioBgmManagerInterface::Client* client,
      AudioBgmPlayer::Environment environment = {},
      std::unique_ptr<CopyrightedMusicProcessor> processor = nullptr);
  AudioBgmManagerImpl(const AudioBgmManagerImpl&) = delete;
  AudioBgmManagerImpl& operator=(const AudioBgmManagerImpl&) = delete;
  ~AudioBgmManagerImpl() override;

  // AudioBgmManagerInterface:
  void AddNotifyCallback(AudioBgmNotifyCallback* callback) override;
  void RemoveNotifyCallback(AudioBgmNotifyCallback* callback) override;
  void AddPublishObserver(PublishObserver* observer) override;
  void RemovePublishObserver(PublishObserver* observer) override;
  void Preload(int64_t id, const AudioBgmParams& params) override;
  void StartPlay(int64_t id) override;
  void StopPlay(int64_t id) override;
  void Pause(int64_t id) override;
  void Resume(int64_t id) override;
  void Seek(int64_t id, int64_t position_ms) override;
  void SetPublishOn(bool on) override;
  void SetPitch(int64_t id, float pitch) override;
  void SetSpeedRate(int64_t id, float rate) override;
  void SetScratchSpeedRate(int64_t id, float rate) override;
  void SetPlayoutVolume(int64_t id, int volume) override;
  void SetPublishVolume(int64_t id, int volume) override;
  void SetActiveSoundChannel(int64_t id,
                             AudioBgmActiveSoundChannel channel) override;
  void SetAllVolume(int volume) override;
  void SetRoomInfo(const std::string& room_id,
                   const std::string& user_id) override;
  int64_t GetTotalDurationInMs(int64_t id) override;
  int64_t GetCurrentPositionInMs(int64_t id) override;
  int64_t GetDurationByPath(const std::string& path) override;
  void Reset() override;

  // The mixer the engine pulls (for tests and simulations that pull it
  // themselves).
  const scoped_refptr<AudioBgmMixer>& mixer() const { return mixer_; }
  scoped_refptr<AudioBgmPlayer> PlayerForTesting(int64_t id);

  // AudioBgmNotifyCallback (from the players' sequences):
  void OnPlayStart(int64_t id, int code, const std::string& msg) override;
  void OnPlayProgress(int64_t id,
                      int64_t position_ms,
                      int64_t duration_ms) override;
  void OnPlayLoop(int64_t id, int remaining) override;
  void OnPlayEnd(int64_t id, int code, const std::string& msg) override;
  void onBlockStatsWhenPlayEnd(int64_t id, const std::string& stats) override;
  void OnPreloadProgress(int64_t id, int percent) override;
  void OnPreloadError(int64_t id, int code, const std::string& msg) override;

  // AudioBgmMixer::Client (on the playout thread):
  void OnBgmPublishFrame(const AudioFrame* frame) override;

 private:
  struct PlayerPreParams {
    std::optional<int> playout_volume;
    std::optional<int> publish_volume;
  };

  scoped_refptr<AudioBgmPlayer> FindPlayer(int64_t id);
  // FindPlayer, with the warning line when there is none.
  scoped_refptr<AudioBgmPlayer> FindPlayerOrWarn(int64_t id);
  scoped_refptr<AudioBgmPlayer> CreatePlayer(int64_t id);
  void DestroyPlayer(int64_t id);
  // Takes `player` out of the mixer; the engine stops pulling it when it
  // is empty.
  void RemoveFromMixer(const scoped_refptr<AudioBgmPlayer>& player);
  static void BroadcastAbnormalEvent(int code, const std::string& message);

  mav_base::Lock publish_lock_;
  std::vector<PublishObserver*> publish_observers_;  // `publish_lock_`

  const scoped_refptr<mav_base::ObserverListThreadSafe<AudioBgmNotifyCallback>>
      notify_callbacks_;

  mav_base::Lock players_lock_;
  std::map<int64_t, scoped_refptr<AudioBgmPlayer>> players_;  // the lock
  std::map<int64_t, PlayerPreParams> pre_params_;             // the lock

  const scoped_refptr<AudioBgmMixer> mixer_;
  std::atomic<bool> publish_on_{true};
  int all_volume_ = kDefaultAllVolume;  // `players_lock_`
  AudioBgmManagerInterface::Client* const client_;
  const AudioBgmPlayer::Environment environment_;
  scoped_refptr<ShortPcmCache> short_cache_;
  std::unique_ptr<CopyrightedMusicProcessor> processor_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_AUDIO_BGM_MANAGER_IMPL_H_
