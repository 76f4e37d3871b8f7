// VexaCloud: the room cloud behind getVexaShareInstance, in its first form:
// it keeps the microphone mute, the capture and playout volumes, the audio
// route and the music being played, passes its logging settings to the
// engine's log settings, and enters and leaves rooms without media. Events go
// out on the main dispatch queue; each delivery reads the listener list as it
// is then, so a listener removed before the queue runs is not called.
//
// Any thread may call it; `state_->lock` guards the listener list and the
// kept values. Pending deliveries share the state, so they stay safe after
// the cloud is destroyed (they then call the listeners still registered at
// destruction: none, once every owner has removed its listener).
#ifndef SDK_VEXA_CPP_VEXA_CLOUD_H_
#define SDK_VEXA_CPP_VEXA_CLOUD_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "sdk/vexa/cpp/i_vexa_cloud.h"
#include "sdk/vexa/cpp/zy_audio_effect_manager_impl.h"
#include "sdk/vexa/cpp/zy_device_manager_impl.h"

namespace mavel {

class VexaCloud : public IVexaCloud {
 public:
  static constexpr int32_t kDefaultVolume = 100;

  VexaCloud();
  VexaCloud(const VexaCloud&) = delete;
  VexaCloud& operator=(const VexaCloud&) = delete;
  ~VexaCloud() override;

  // Builds the shared instance in place of VexaCloud while set; an empty
  // function restores the default. For tests and kora-probe.
  static void SetFactoryForTesting(std::function<IVexaCloud*()> factory);

  void addCallback(IVexaCloudCallback* callback) override;
  void removeCallback(IVexaCloudCallback* callback) override;
  void enterRoom(const VexaParams& params, VexaAppScene scene) override;
  void exitRoom() override;
  void startLocalAudio(VexaAudioQuality quality) override;
  void stopLocalAudio() override;
  void stopLocalPreview() override;
  void stopScreenCapture() override;
  void muteLocalAudio(bool mute) override;
  void enableAudioVolumeEvaluation(uint32_t interval, bool enable_vad) override;
  void setAudioCaptureVolume(int32_t volume) override;
  int32_t getAudioCaptureVolume() override;
  void setAudioPlayoutVolume(int32_t volume) override;
  int32_t getAudioPlayoutVolume() override;
  ZyAudioEffectManager* getAudioEffectManager() override;
  ZyDeviceManager* getDeviceManager() override;
  const char* getSDKVersion() override;
  void setLogLevel(int32_t level) override;
  void setConsoleEnabled(bool enabled) override;
  void setLogDirPath(const char* path) override;
  // No command is answered yet: null.
  const char* callExperimentalAPI(const char* jsonStr) override;

  bool IsLocalAudioMutedForTesting() const;

 private:
  struct State {
    mav_base::Lock lock;
    std::vector<IVexaCloudCallback*> listeners;  // Guarded by lock.
  };

  // Posts `event` to the main queue, to be called on each listener then
  // registered.
  void Deliver(std::function<void(IVexaCloudCallback*)> event);

  const std::shared_ptr<State> state_;
  mutable mav_base::Lock lock_;
  // Guarded by lock_.
  bool muted_ = false;
  bool local_audio_ = false;
  int32_t capture_volume_ = kDefaultVolume;
  int32_t playout_volume_ = kDefaultVolume;
  mav_base::TimeTicks enter_started_;
  ZyAudioEffectManagerImpl audio_effect_manager_;
  ZyDeviceManagerImpl device_manager_;
  std::string version_;
};

}  // namespace mavel

#endif  // SDK_VEXA_CPP_VEXA_CLOUD_H_
