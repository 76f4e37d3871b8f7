#import "platform/objc/kora_device_manager.h"

#include <atomic>

#include "kora/core/i_kora_workstation.h"
#include "kora/core/kora_workstation_impl.h"

namespace kora {

namespace {
std::atomic<uint64_t> g_core_generation{0};
}  // namespace

uint64_t AppleCoreGeneration() {
  return g_core_generation.load(std::memory_order_acquire);
}

void AdvanceAppleCoreGeneration() {
  g_core_generation.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace kora

@implementation KoraDeviceManager

- (instancetype)init {
  self = [super init];
  if (self && !cppDeviceManager) {
    coreGeneration = kora::AppleCoreGeneration();
    kora::IKoraWorkstation* workstation = kora::getKoraShareInstance();
    cppDeviceManager = workstation ? workstation->getDeviceManager() : nullptr;
  }
  return self;
}

- (void)cleanup {
  cppDeviceManager = nullptr;
}

// The core's device manager while it is still the one of the live core.
- (kora::IKoraDeviceManager*)live {
  if (coreGeneration != kora::AppleCoreGeneration())
    return nullptr;
  return cppDeviceManager;
}

- (void)setAudioCaptureVolume:(NSInteger)volume {
  if (kora::IKoraDeviceManager* manager = [self live])
    manager->setAudioCaptureVolume(static_cast<int32_t>(volume));
}

- (NSInteger)getAudioCaptureVolume {
  kora::IKoraDeviceManager* manager = [self live];
  return manager ? manager->getAudioCaptureVolume() : 0;
}

- (void)setAudioPlayoutVolume:(NSInteger)volume {
  if (kora::IKoraDeviceManager* manager = [self live])
    manager->setAudioPlayoutVolume(static_cast<int32_t>(volume));
}

- (NSInteger)getAudioPlayoutVolume {
  kora::IKoraDeviceManager* manager = [self live];
  return manager ? manager->getAudioPlayoutVolume() : 0;
}

- (void)setAudioRoute:(NSInteger)route {
  if (kora::IKoraDeviceManager* manager = [self live])
    manager->setAudioRoute(
        static_cast<kora::KoraAudioRoute>(static_cast<int32_t>(route)));
}

@end
