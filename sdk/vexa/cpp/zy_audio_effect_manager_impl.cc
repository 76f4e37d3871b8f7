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

void ZyAudioEffectManagerImpl::pausePlayMusic(int32_t id) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->PausePlayMusic(id);
}

void ZyAudioEffectManagerImpl::resumePlayMusic(int32_t id) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->ResumePlayMusic(id);
}

void ZyAudioEffectManagerImpl::setMusicPlayoutVolume(int32_t id,
                                                     int32_t volume) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->SetMusicPlayoutVolume(id, volume);
}

void ZyAudioEffectManagerImpl::setMusicPublishVolume(int32_t id,
                                                     int32_t volume) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->SetMusicPublishVolume(id, volume);
}

void ZyAudioEffectManagerImpl::seekMusicToPosInTime(int32_t id, int32_t pts) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->SeekMusicToPosInTime(id, pts);
}

int32_t ZyAudioEffectManagerImpl::getMusicDurationInMS(const char* path) {
  std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock();
  if (!path || !manager)
    return 0;
  return static_cast<int32_t>(manager->GetMusicDurationInMS(path));
}

}  // namespace mavel
