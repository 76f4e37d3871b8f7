#include "sdk/common/manager/audio_effect_manager.h"

#include "mavel_base/core/platform_dispatcher.h"
#include "mavel_base/log/online_logger.h"

namespace mavel {
namespace manager {

AudioEffectManager::AudioEffectManager(
    scoped_refptr<OnlineLogger> logger,
    scoped_refptr<PlatformDispatcher> dispatcher,
    std::weak_ptr<ManagerProxyInterface> proxy,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {}

AudioEffectManager::~AudioEffectManager() = default;

void AudioEffectManager::AddAudioBgmManagerNotify() {}

void AudioEffectManager::Clean() {}

void AudioEffectManager::Destroy() {}

audio::AudioBgmManagerInterface* AudioEffectManager::GetBgmManager() const {
  return nullptr;
}

}  // namespace manager
}  // namespace mavel
