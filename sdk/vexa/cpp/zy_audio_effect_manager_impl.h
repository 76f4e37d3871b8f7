// ZyAudioEffectManagerImpl: the room cloud's music playback in its first
// form: it keeps which music ids are playing, without audio. Owned by the
// room cloud; any thread (`lock_` guards the ids).
#ifndef SDK_VEXA_CPP_ZY_AUDIO_EFFECT_MANAGER_IMPL_H_
#define SDK_VEXA_CPP_ZY_AUDIO_EFFECT_MANAGER_IMPL_H_

#include <stdint.h>

#include <map>
#include <string>

#include "base/synchronization/lock.h"
#include "sdk/vexa/cpp/i_vexa_cloud.h"

namespace mavel {

class ZyAudioEffectManagerImpl : public ZyAudioEffectManager {
 public:
  ZyAudioEffectManagerImpl();
  ~ZyAudioEffectManagerImpl() override;

  // A music without a path is refused with an error line.
  void startPlayMusic(AudioMusicParam musicParam) override;
  void stopPlayMusic(int32_t id) override;

  // The path playing under `id`; empty when none.
  std::string PlayingPath(int32_t id) const;

 private:
  mutable mav_base::Lock lock_;
  std::map<int32_t, std::string> playing_;  // Guarded by lock_.
};

}  // namespace mavel

#endif  // SDK_VEXA_CPP_ZY_AUDIO_EFFECT_MANAGER_IMPL_H_
