#include "sdk/vexa/cpp/zy_device_manager_impl.h"

#include <utility>

#include "sdk/common/manager/device_manager.h"

namespace mavel {

ZyDeviceManagerImpl::ZyDeviceManagerImpl(
    std::weak_ptr<manager::DeviceManager> manager)
    : manager_(std::move(manager)) {}

ZyDeviceManagerImpl::~ZyDeviceManagerImpl() = default;

int32_t ZyDeviceManagerImpl::setAudioRoute(int32_t route) {
  std::shared_ptr<manager::DeviceManager> manager = manager_.lock();
  if (!manager)
    return -1;
  return manager->SetAudioRoute(
      route == kZyAudioRouteEarpiece
          ? manager::internal::kAudioRouteEarpiece
          : manager::internal::kAudioRouteSpeakerphone);
}

}  // namespace mavel
