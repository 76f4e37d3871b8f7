// KoraDeviceManagerImpl: the agent's capture and playout volumes and audio
// route, handed out by the workstation's getDeviceManager. Keeps no state:
// each operation writes its "==> " line and forwards to the room cloud.
// Owned by the workstation; runs on the caller's thread, no lock of its own.
#ifndef KORA_CORE_KORA_DEVICE_MANAGER_IMPL_H_
#define KORA_CORE_KORA_DEVICE_MANAGER_IMPL_H_

#include <stdint.h>

#include "kora/core/i_kora_workstation.h"
#include "sdk/vexa/cpp/i_vexa_cloud.h"

namespace kora {

class KoraDeviceManagerImpl : public IKoraDeviceManager {
 public:
  // `cloud` must outlive the device manager.
  explicit KoraDeviceManagerImpl(mavel::IVexaCloud* cloud);
  KoraDeviceManagerImpl(const KoraDeviceManagerImpl&) = delete;
  KoraDeviceManagerImpl& operator=(const KoraDeviceManagerImpl&) = delete;
  ~KoraDeviceManagerImpl() override;

  void setAudioCaptureVolume(int32_t volume) override;
  int32_t getAudioCaptureVolume() override;
  void setAudioPlayoutVolume(int32_t volume) override;
  int32_t getAudioPlayoutVolume() override;
  int32_t setAudioRoute(KoraAudioRoute route) override;

 private:
  mavel::IZyDeviceManager* const mDeviceManager;  // Owned by the cloud.
  mavel::IVexaCloud* const mVexaCloud;
};

}  // namespace kora

#endif  // KORA_CORE_KORA_DEVICE_MANAGER_IMPL_H_
