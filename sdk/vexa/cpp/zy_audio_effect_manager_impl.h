// ZyAudioEffectManagerImpl: the room cloud's voice effects and music
// playback over the room pipeline's audio effect manager, held weakly: once
// the pipeline has let the manager go, every call is a no-op and the
// getters answer 0. Owned by the room cloud; any thread (the manager
// carries the work onto its own runner).
//
// Music reports reach the app's observers through two adapters that the
// manager holds; they keep plain pointers to the app's observers and
// outlive this facade when the manager still holds them.
#ifndef SDK_VEXA_CPP_ZY_AUDIO_EFFECT_MANAGER_IMPL_H_
#define SDK_VEXA_CPP_ZY_AUDIO_EFFECT_MANAGER_IMPL_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <unordered_map>

#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "sdk/common/manager/audio_effect_manager_types.h"
#include "sdk/vexa/cpp/i_vexa_cloud.h"

namespace mavel {
namespace manager {
class AudioEffectManager;
}  // namespace manager

class ZyAudioEffectManagerImpl : public ZyAudioEffectManager {
 public:
  // One for all music ids; the observer is looked up under the lock and
  // called after it.
  class MusicPlayObserverAdapter : public manager::internal::MusicPlayObserver {
   public:
    MusicPlayObserverAdapter();
    // A null observer is ignored.
    void AddObserver(int64_t id, IZyMusicPlayObserver* observer);
    void RemoveObserver(int64_t id);

    void onStart(int64_t id, int code) override;
    void onPlayProgress(int64_t id,
                        int64_t current_ms,
                        int64_t total_ms) override;
    void onComplete(int64_t id, int code) override;

   private:
    ~MusicPlayObserverAdapter() override;
    IZyMusicPlayObserver* Find(int64_t id);

    mav_base::Lock lock_;
    // Guarded by lock_.
    std::unordered_map<int64_t, IZyMusicPlayObserver*> observers_;
  };

  class MusicPreloadObserverAdapter
      : public manager::internal::MusicPreloadObserver {
   public:
    MusicPreloadObserverAdapter();
    void SetObserver(IZyMusicPreloadObserver* observer);

    void onLoadProgress(int64_t id, int progress) override;
    void onLoadError(int64_t id, int code) override;

   private:
    ~MusicPreloadObserverAdapter() override;

    std::atomic<IZyMusicPreloadObserver*> observer_{nullptr};
  };

  explicit ZyAudioEffectManagerImpl(
      std::weak_ptr<manager::AudioEffectManager> manager);
  ~ZyAudioEffectManagerImpl() override;

  void setVoiceReverbType(ZyVoiceReverbType type) override;
  void setVoiceChangerType(ZyVoiceChangerType type) override;
  void setVoiceCaptureVolume(int volume) override;
  void setVoicePitch(double pitch) override;
  void setMusicObserver(int id, IZyMusicPlayObserver* observer) override;
  // A music without a path is refused with an error line.
  void startPlayMusic(AudioMusicParam musicParam) override;
  void stopPlayMusic(int32_t id) override;
  void pausePlayMusic(int32_t id) override;
  void resumePlayMusic(int32_t id) override;
  void setAllMusicVolume(int volume) override;
  void setMusicPublishVolume(int32_t id, int32_t volume) override;
  void setMusicPlayoutVolume(int32_t id, int32_t volume) override;
  void setMusicPitch(int id, float pitch) override;
  void setMusicSpeedRate(int id, float speedRate) override;
  int64_t getMusicCurrentPosInMS(int id) override;
  int64_t getMusicDurationInMS(const char* path) override;
  void seekMusicToPosInTime(int32_t id, int32_t pts) override;
  void setMusicScratchSpeedRate(int id, float scratchSpeedRate) override;
  void setPreloadObserver(IZyMusicPreloadObserver* observer) override;
  void preloadMusic(AudioMusicParam preloadParam) override;

 private:
  static manager::internal::AudioMusicParam GetInternalMusicParam(
      const AudioMusicParam& param,
      bool for_preload);

  const std::weak_ptr<manager::AudioEffectManager> manager_;
  const scoped_refptr<MusicPlayObserverAdapter> play_adapter_;
  const scoped_refptr<MusicPreloadObserverAdapter> preload_adapter_;
};

}  // namespace mavel

#endif  // SDK_VEXA_CPP_ZY_AUDIO_EFFECT_MANAGER_IMPL_H_
