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

bool ZyDeviceManagerImpl::isFrontCamera() {
  std::shared_ptr<manager::DeviceManager> manager = manager_.lock();
  return manager && manager->IsFrontCamera();
}

int ZyDeviceManagerImpl::switchCamera(bool frontCamera) {
  std::shared_ptr<manager::DeviceManager> manager = manager_.lock();
  return manager ? manager->SwitchCamera(frontCamera) : -1;
}

float ZyDeviceManagerImpl::getCameraZoomMaxRatio() {
  std::shared_ptr<manager::DeviceManager> manager = manager_.lock();
  return manager ? manager->GetCameraZoomMaxRatio() : -1.0f;
}

int ZyDeviceManagerImpl::setCameraZoomRatio(float zoomRatio) {
  std::shared_ptr<manager::DeviceManager> manager = manager_.lock();
  return manager ? manager->SetCameraZoomRatio(zoomRatio) : -1;
}

bool ZyDeviceManagerImpl::isAutoFocusEnabled() {
  std::shared_ptr<manager::DeviceManager> manager = manager_.lock();
  return manager && manager->IsAutoFocusEnabled();
}

int ZyDeviceManagerImpl::enableCameraAutoFocus(bool enabled) {
  std::shared_ptr<manager::DeviceManager> manager = manager_.lock();
  return manager ? manager->EnableCameraAutoFocus(enabled) : -1;
}

int ZyDeviceManagerImpl::setCameraFocusPosition(float x, float y) {
  std::shared_ptr<manager::DeviceManager> manager = manager_.lock();
  return manager ? manager->SetCameraFocusPosition(x, y) : -1;
}

int ZyDeviceManagerImpl::enableCameraTorch(bool enabled) {
  std::shared_ptr<manager::DeviceManager> manager = manager_.lock();
  return manager ? manager->EnableCameraTorch(enabled) : -1;
}

int ZyDeviceManagerImpl::setSystemVolumeType(int32_t type) {
  std::shared_ptr<manager::DeviceManager> manager = manager_.lock();
  if (!manager)
    return -1;
  manager::internal::SystemVolumeType internal =
      manager::internal::kSystemVolumeTypeAuto;
  if (type == kZySystemVolumeTypeMedia)
    internal = manager::internal::kSystemVolumeTypeMedia;
  else if (type == kZySystemVolumeTypeVOIP)
    internal = manager::internal::kSystemVolumeTypeVoip;
  return manager->SetSystemVolumeType(internal);
}

}  // namespace mavel
