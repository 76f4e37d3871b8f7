// AudioEffectManager: the room's music and voice effects, reached by the
// room API faces through the pipeline's GetAudioEffectManager(). Owned by
// the pipeline (shared); made on the pipeline's creating thread, its work
// runs on the pipeline's runner.
#ifndef SDK_COMMON_MANAGER_AUDIO_EFFECT_MANAGER_H_
#define SDK_COMMON_MANAGER_AUDIO_EFFECT_MANAGER_H_

#include <memory>

#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "sdk/common/manager/manager_proxy_interface.h"

namespace mavel {
class OnlineLogger;
class PlatformDispatcher;
namespace audio {
class AudioBgmManagerInterface;
}  // namespace audio

namespace manager {

class AudioEffectManager {
 public:
  AudioEffectManager(scoped_refptr<OnlineLogger> logger,
                     scoped_refptr<PlatformDispatcher> dispatcher,
                     std::weak_ptr<ManagerProxyInterface> proxy,
                     scoped_refptr<mav_base::SequencedTaskRunner> runner);
  AudioEffectManager(const AudioEffectManager&) = delete;
  AudioEffectManager& operator=(const AudioEffectManager&) = delete;
  ~AudioEffectManager();

  // Starts listening to the music manager's playout.
  void AddAudioBgmManagerNotify();
  // Stops what the room started (at leave).
  void Clean();
  // Ends the manager's work (at teardown).
  void Destroy();
  // The music manager; null while there is none.
  audio::AudioBgmManagerInterface* GetBgmManager() const;
};

}  // namespace manager
}  // namespace mavel

#endif  // SDK_COMMON_MANAGER_AUDIO_EFFECT_MANAGER_H_
