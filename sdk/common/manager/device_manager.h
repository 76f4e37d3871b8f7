// DeviceManager: the room's camera and audio device settings, reached by
// the room API faces through the pipeline's GetDeviceManager(). Owned by
// the pipeline (shared) and made on the pipeline's creating thread; it
// tells its client (the pipeline) of device events from its own queue.
#ifndef SDK_COMMON_MANAGER_DEVICE_MANAGER_H_
#define SDK_COMMON_MANAGER_DEVICE_MANAGER_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "sdk/common/manager/manager_proxy_interface.h"

namespace mavel {
class OnlineLogger;
class PlatformDispatcher;
namespace audio {
class AudioDevice;
class AudioQualityManager;
}  // namespace audio

namespace manager {

class DeviceManager {
 public:
  class Client {
   public:
    virtual void OnFirstVideoFrame(const std::string& user_id,
                                   uint32_t width,
                                   uint32_t height) = 0;
    virtual void OnError(int code, const std::string& message) = 0;
    virtual void OnWarning(int code, const std::string& message) = 0;

   protected:
    virtual ~Client() = default;
  };

  // `quality_manager` may be null.
  DeviceManager(audio::AudioDevice* device,
                scoped_refptr<OnlineLogger> logger,
                scoped_refptr<mav_base::SequencedTaskRunner> runner,
                std::weak_ptr<ManagerProxyInterface> proxy,
                std::weak_ptr<Client> client,
                scoped_refptr<PlatformDispatcher> dispatcher,
                audio::AudioQualityManager* quality_manager);
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;
  ~DeviceManager();

  // Starts checking the audio device for the room.
  void CreateAudioDeviceValidator();
};

}  // namespace manager
}  // namespace mavel

#endif  // SDK_COMMON_MANAGER_DEVICE_MANAGER_H_
