#include "sdk/vexa/cpp/zy_audio_effect_manager_impl.h"

#include <utility>

#include "base/logging.h"
#include "sdk/common/manager/audio_effect_manager.h"

namespace mavel {

ZyAudioEffectManagerImpl::ZyAudioEffectManagerImpl(
    std::weak_ptr<manager::AudioEffectManager> manager)
    : manager_(std::move(manager)) {}

ZyAudioEffectManagerImpl::~ZyAudioEffectManagerImpl() = default;

void ZyAudioEffectManagerImpl::startPlayMusic(AudioMusicParam musicParam) {
  if (!musicParam.path) {
    LOG(ERROR) << "[API] startPlayMusic id:" << musicParam.id
               << " refused: no path";
    return;
  }
  std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock();
  if (!manager)
    return;
  manager::internal::AudioMusicParam param;
  param.id = musicParam.id;
  param.path = musicParam.path;
  param.loop_count = musicParam.loopCount;
  param.publish = musicParam.publish;
  param.start_time_ms = musicParam.startTimeMS;
  param.end_time_ms = musicParam.endTimeMS;
  manager->StartPlayMusic(param);
}

void ZyAudioEffectManagerImpl::stopPlayMusic(int32_t id) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->StopPlayMusic(id);
}

}  // namespace mavel
