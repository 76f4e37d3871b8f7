#include "sdk/common/manager/device_manager.h"

#include "mavel_base/core/platform_dispatcher.h"
#include "mavel_base/log/online_logger.h"

namespace mavel {
namespace manager {

DeviceManager::DeviceManager(
    audio::AudioDevice* device,
    scoped_refptr<OnlineLogger> logger,
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    std::weak_ptr<ManagerProxyInterface> proxy,
    std::weak_ptr<Client> client,
    scoped_refptr<PlatformDispatcher> dispatcher,
    audio::AudioQualityManager* quality_manager) {}

DeviceManager::~DeviceManager() = default;

void DeviceManager::CreateAudioDeviceValidator() {}

}  // namespace manager
}  // namespace mavel
