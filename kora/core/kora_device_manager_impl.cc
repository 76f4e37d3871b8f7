/*
 * Volume calls go straight to the room cloud, while the route goes through the device manager that
 * the cloud returned at construction.
 */
#include "kora/core/kora_device_manager_impl.h"

#include <string>

#include "kora/telemetry/kora_report.h"

namespace kora {

// `cloud` must not be null, as it is used at once. The device manager is read from the argument
// because mVexaCloud is declared later and is not yet set at that point.
KoraDeviceManagerImpl::KoraDeviceManagerImpl(mavel::IVexaCloud* cloud)
    : mDeviceManager(cloud->getDeviceManager()), mVexaCloud(cloud) {}

KoraDeviceManagerImpl::~KoraDeviceManagerImpl() = default;

void KoraDeviceManagerImpl::setAudioCaptureVolume(int32_t volume) {
  KORA_REPORT(kInfo,
              "==> setAudioCaptureVolume volume=" + std::to_string(volume));
  mVexaCloud->setAudioCaptureVolume(volume);
}

int32_t KoraDeviceManagerImpl::getAudioCaptureVolume() {
  KORA_REPORT(kInfo, "==> getAudioCaptureVolume ");
  return mVexaCloud->getAudioCaptureVolume();
}

void KoraDeviceManagerImpl::setAudioPlayoutVolume(int32_t volume) {
  KORA_REPORT(kInfo,
              "==> setAudioPlayoutVolume volume=" + std::to_string(volume));
  mVexaCloud->setAudioPlayoutVolume(volume);
}

int32_t KoraDeviceManagerImpl::getAudioPlayoutVolume() {
  KORA_REPORT(kInfo, "==> getAudioPlayoutVolume ");
  return mVexaCloud->getAudioPlayoutVolume();
}

int32_t KoraDeviceManagerImpl::setAudioRoute(KoraAudioRoute route) {
  KORA_REPORT(kInfo, "==> setAudioRoute route=" + std::to_string(route));
  // Without a device manager the result is -1 and the request goes no further.
  return mDeviceManager ? mDeviceManager->setAudioRoute(route) : -1;
}

}  // namespace kora
