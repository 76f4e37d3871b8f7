#include "sdk/vexa/cpp/zy_audio_effect_manager_impl.h"

#include <string>
#include <utility>

#include "base/logging.h"
#include "sdk/common/manager/audio_effect_manager.h"

namespace mavel {

// The play adapter.

ZyAudioEffectManagerImpl::MusicPlayObserverAdapter::MusicPlayObserverAdapter() =
    default;
ZyAudioEffectManagerImpl::MusicPlayObserverAdapter::
    ~MusicPlayObserverAdapter() = default;

void ZyAudioEffectManagerImpl::MusicPlayObserverAdapter::AddObserver(
    int64_t id,
    IZyMusicPlayObserver* observer) {
  if (!observer)
    return;
  mav_base::AutoLock hold(lock_);
  observers_[id] = observer;
}

void ZyAudioEffectManagerImpl::MusicPlayObserverAdapter::RemoveObserver(
    int64_t id) {
  mav_base::AutoLock hold(lock_);
  observers_.erase(id);
}

IZyMusicPlayObserver* ZyAudioEffectManagerImpl::MusicPlayObserverAdapter::Find(
    int64_t id) {
  mav_base::AutoLock hold(lock_);
  auto it = observers_.find(id);
  return it == observers_.end() ? nullptr : it->second;
}

void ZyAudioEffectManagerImpl::MusicPlayObserverAdapter::onStart(int64_t id,
                                                                 int code) {
  if (IZyMusicPlayObserver* observer = Find(id))
    observer->onStart(static_cast<int32_t>(id), code);
}

void ZyAudioEffectManagerImpl::MusicPlayObserverAdapter::onPlayProgress(
    int64_t id,
    int64_t current_ms,
    int64_t total_ms) {
  if (IZyMusicPlayObserver* observer = Find(id))
    observer->onPlayProgress(static_cast<int32_t>(id), current_ms, total_ms);
}

void ZyAudioEffectManagerImpl::MusicPlayObserverAdapter::onComplete(int64_t id,
                                                                    int code) {
  if (IZyMusicPlayObserver* observer = Find(id))
    observer->onComplete(static_cast<int32_t>(id), code);
}

// The preload adapter.

ZyAudioEffectManagerImpl::MusicPreloadObserverAdapter::
    MusicPreloadObserverAdapter() = default;
ZyAudioEffectManagerImpl::MusicPreloadObserverAdapter::
    ~MusicPreloadObserverAdapter() = default;

void ZyAudioEffectManagerImpl::MusicPreloadObserverAdapter::SetObserver(
    IZyMusicPreloadObserver* observer) {
  observer_.store(observer);
}

void ZyAudioEffectManagerImpl::MusicPreloadObserverAdapter::onLoadProgress(
    int64_t id,
    int progress) {
  if (IZyMusicPreloadObserver* observer = observer_.load())
    observer->onLoadProgress(static_cast<int32_t>(id), progress);
}

void ZyAudioEffectManagerImpl::MusicPreloadObserverAdapter::onLoadError(
    int64_t id,
    int code) {
  if (IZyMusicPreloadObserver* observer = observer_.load())
    observer->onLoadError(static_cast<int32_t>(id), code);
}

// The facade.

ZyAudioEffectManagerImpl::ZyAudioEffectManagerImpl(
    std::weak_ptr<manager::AudioEffectManager> manager)
    : manager_(std::move(manager)),
      play_adapter_(mav_base::MakeRefCounted<MusicPlayObserverAdapter>()),
      preload_adapter_(
          mav_base::MakeRefCounted<MusicPreloadObserverAdapter>()) {}

ZyAudioEffectManagerImpl::~ZyAudioEffectManagerImpl() = default;

manager::internal::AudioMusicParam
ZyAudioEffectManagerImpl::GetInternalMusicParam(const AudioMusicParam& param,
                                                bool for_preload) {
  manager::internal::AudioMusicParam out;
  out.id = param.id;
  out.path = param.path ? param.path : "";
  out.loop_count = param.loopCount;
  out.publish = param.publish;
  out.cache_clean_mode = for_preload
                             ? manager::internal::kAudioMusicCacheNonClean
                             : manager::internal::kAudioMusicCacheCleanByLRU;
  out.start_time_ms = param.startTimeMS;
  out.end_time_ms = param.endTimeMS;
  out.enable_seek_precisely = for_preload;
  return out;
}

void ZyAudioEffectManagerImpl::setVoiceReverbType(ZyVoiceReverbType type) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->SetVoiceReverbType(
        static_cast<manager::internal::VoiceReverbType>(type));
}

void ZyAudioEffectManagerImpl::setVoiceChangerType(ZyVoiceChangerType type) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->SetVoiceChangerType(
        static_cast<manager::internal::VoiceChangerType>(type));
}

void ZyAudioEffectManagerImpl::setVoiceCaptureVolume(int volume) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->SetVoiceCaptureVolume(volume);
}

void ZyAudioEffectManagerImpl::setVoicePitch(double pitch) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->SetVoicePitch(pitch);
}

void ZyAudioEffectManagerImpl::setMusicObserver(
    int id,
    IZyMusicPlayObserver* observer) {
  std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock();
  if (!manager)
    return;
  if (observer)
    play_adapter_->AddObserver(id, observer);
  else
    play_adapter_->RemoveObserver(id);
  manager->SetMusicObserver(id, play_adapter_);
}

void ZyAudioEffectManagerImpl::startPlayMusic(AudioMusicParam musicParam) {
  // A null path is taken as empty: the manager reports the failed start to
  // the id's observer.
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->StartPlayMusic(GetInternalMusicParam(musicParam, false));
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

void ZyAudioEffectManagerImpl::setAllMusicVolume(int volume) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->SetAllMusicVolume(volume);
}

void ZyAudioEffectManagerImpl::setMusicPublishVolume(int32_t id,
                                                     int32_t volume) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->SetMusicPublishVolume(id, volume);
}

void ZyAudioEffectManagerImpl::setMusicPlayoutVolume(int32_t id,
                                                     int32_t volume) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->SetMusicPlayoutVolume(id, volume);
}

void ZyAudioEffectManagerImpl::setMusicPitch(int id, float pitch) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->SetMusicPitch(id, pitch);
}

void ZyAudioEffectManagerImpl::setMusicSpeedRate(int id, float speedRate) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->SetMusicSpeedRate(id, speedRate);
}

int64_t ZyAudioEffectManagerImpl::getMusicCurrentPosInMS(int id) {
  std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock();
  return manager ? manager->GetMusicCurrentPosInMS(id) : 0;
}

int64_t ZyAudioEffectManagerImpl::getMusicDurationInMS(const char* path) {
  if (!path || !*path) {
    LOG(ERROR) << "Get music duration failed, path is nullptr or empty";
    return 0;
  }
  std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock();
  return manager ? manager->GetMusicDurationInMS(path) : 0;
}

void ZyAudioEffectManagerImpl::seekMusicToPosInTime(int32_t id, int32_t pts) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->SeekMusicToPosInTime(id, pts);
}

void ZyAudioEffectManagerImpl::setMusicScratchSpeedRate(
    int id,
    float scratchSpeedRate) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->SetMusicScratchSpeedRate(id, scratchSpeedRate);
}

void ZyAudioEffectManagerImpl::setPreloadObserver(
    IZyMusicPreloadObserver* observer) {
  std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock();
  if (!manager)
    return;
  preload_adapter_->SetObserver(observer);
  manager->SetPreloadObserver(
      observer ? scoped_refptr<manager::internal::MusicPreloadObserver>(
                     preload_adapter_)
               : nullptr);
}

void ZyAudioEffectManagerImpl::preloadMusic(AudioMusicParam preloadParam) {
  if (std::shared_ptr<manager::AudioEffectManager> manager = manager_.lock())
    manager->PreloadMusic(GetInternalMusicParam(preloadParam, true));
}

}  // namespace mavel
