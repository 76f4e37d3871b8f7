// ZyAudioEffectManagerImpl: the room cloud's music playback over the room
// pipeline's audio effect manager, held weakly: once the pipeline has let
// the manager go, every call is a no-op. Owned by the room cloud; any
// thread (the manager carries the work onto its own runner).
#ifndef SDK_VEXA_CPP_ZY_AUDIO_EFFECT_MANAGER_IMPL_H_
#define SDK_VEXA_CPP_ZY_AUDIO_EFFECT_MANAGER_IMPL_H_

#include <stdint.h>

#include <memory>

#include "sdk/vexa/cpp/i_vexa_cloud.h"

namespace mavel {
namespace manager {
class AudioEffectManager;
}  // namespace manager

class ZyAudioEffectManagerImpl : public ZyAudioEffectManager {
 public:
  explicit ZyAudioEffectManagerImpl(
      std::weak_ptr<manager::AudioEffectManager> manager);
  ~ZyAudioEffectManagerImpl() override;

  // A music without a path is refused with an error line.
  void startPlayMusic(AudioMusicParam musicParam) override;
  void stopPlayMusic(int32_t id) override;
  void pausePlayMusic(int32_t id) override;
  void resumePlayMusic(int32_t id) override;
  void setMusicPlayoutVolume(int32_t id, int32_t volume) override;
  void setMusicPublishVolume(int32_t id, int32_t volume) override;
  void seekMusicToPosInTime(int32_t id, int32_t pts) override;
  int32_t getMusicDurationInMS(const char* path) override;

 private:
  const std::weak_ptr<manager::AudioEffectManager> manager_;
};

}  // namespace mavel

#endif  // SDK_VEXA_CPP_ZY_AUDIO_EFFECT_MANAGER_IMPL_H_
