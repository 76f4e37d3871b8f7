#include "sdk/vexa/cpp/zy_audio_effect_manager_impl.h"

#include "base/logging.h"

namespace mavel {

ZyAudioEffectManagerImpl::ZyAudioEffectManagerImpl() = default;
ZyAudioEffectManagerImpl::~ZyAudioEffectManagerImpl() = default;

void ZyAudioEffectManagerImpl::startPlayMusic(AudioMusicParam musicParam) {
  if (!musicParam.path) {
    LOG(ERROR) << "[API] startPlayMusic id:" << musicParam.id
               << " refused: no path";
    return;
  }
  LOG(INFO) << "[API] startPlayMusic id:" << musicParam.id
            << " path:" << musicParam.path
            << " loopCount:" << musicParam.loopCount;
  mav_base::AutoLock hold(lock_);
  playing_[musicParam.id] = musicParam.path;
}

void ZyAudioEffectManagerImpl::stopPlayMusic(int32_t id) {
  LOG(INFO) << "[API] stopPlayMusic id:" << id;
  mav_base::AutoLock hold(lock_);
  playing_.erase(id);
}

std::string ZyAudioEffectManagerImpl::PlayingPath(int32_t id) const {
  mav_base::AutoLock hold(lock_);
  auto it = playing_.find(id);
  return it == playing_.end() ? std::string() : it->second;
}

}  // namespace mavel
