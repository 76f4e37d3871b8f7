// KoraDeviceManager: the agent's volumes and audio route for Objective-C,
// over the workstation core's device manager (not owned). Reached through
// -[KoraWorkstation getDeviceManager]; one an app makes itself takes the
// core's device manager in init. After cleanup, or once the core it came
// from has been destroyed by +[KoraWorkstation destroySharedIntance], its
// setters do nothing and its getters return 0. Any thread.
#ifndef PLATFORM_OBJC_KORA_DEVICE_MANAGER_H_
#define PLATFORM_OBJC_KORA_DEVICE_MANAGER_H_

#import <Foundation/Foundation.h>

#include <stdint.h>

namespace kora {
class IKoraDeviceManager;
}  // namespace kora

@interface KoraDeviceManager : NSObject {
 @private
  kora::IKoraDeviceManager* cppDeviceManager;
  // The generation of the core cppDeviceManager belongs to.
  uint64_t coreGeneration;
}

- (instancetype)init;
- (void)cleanup;
- (void)setAudioCaptureVolume:(NSInteger)volume;
- (NSInteger)getAudioCaptureVolume;
- (void)setAudioPlayoutVolume:(NSInteger)volume;
- (NSInteger)getAudioPlayoutVolume;
- (void)setAudioRoute:(NSInteger)route;

@end

namespace kora {

// The generation of the workstation core that the face holds:
// +[KoraWorkstation destroySharedIntance] advances it when it gives the
// core back, so that device managers of the old core go quiet.
uint64_t AppleCoreGeneration();
void AdvanceAppleCoreGeneration();

}  // namespace kora

#endif  // PLATFORM_OBJC_KORA_DEVICE_MANAGER_H_
