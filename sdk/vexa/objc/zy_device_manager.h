// ZyDeviceManager: the Objective-C face of the camera, the audio route and
// the system volume type. It forwards to the pipeline's DeviceManager,
// which it holds weakly: while the manager is gone each method returns 0,
// NO or 0.0 without calling anything. Routes and volume types reach the
// manager unchecked.
//
// It is also the callback adapter's device-test delegate: the test blocks
// are read while synchronized on the object and called after.
// Any thread.
#ifndef SDK_VEXA_OBJC_ZY_DEVICE_MANAGER_H_
#define SDK_VEXA_OBJC_ZY_DEVICE_MANAGER_H_

#import <Foundation/Foundation.h>

#include <memory>

#include "sdk/common/manager/device_manager.h"
#import "sdk/vexa/objc/vexa_cloud_def.h"
#import "sdk/vexa/objc/vexa_cloud_delegate.h"

typedef void (^ZyMicTestBlock)(int volume);
typedef void (^ZySpeakerTestBlock)(int volume, BOOL isLastFrame);

struct ZyDeviceManagerState;

@interface ZyDeviceManager : NSObject <ZyDeviceTestDelegate> {
 @private
  ZyDeviceManagerState* _state;
  ZyMicTestBlock _micTestBlock;
  ZySpeakerTestBlock _speakerTestBlock;
}
@property(nonatomic, copy) ZyMicTestBlock micTestBlock;
@property(nonatomic, copy) ZySpeakerTestBlock speakerTestBlock;

- (void)setInternelDeviceManager:
    (std::weak_ptr<mavel::manager::DeviceManager>)deviceManager;
- (BOOL)isFrontCamera;
- (NSInteger)switchCamera:(BOOL)frontCamera;
- (BOOL)isCameraZoomSupported;
- (CGFloat)getCameraZoomMaxRatio;
- (NSInteger)setCameraZoomRatio:(CGFloat)zoomRatio;
- (BOOL)isAutoFocusEnabled;
- (NSInteger)enableCameraAutoFocus:(BOOL)enabled;
- (NSInteger)setCameraFocusPosition:(CGPoint)position;
- (BOOL)isCameraTorchSupported;
- (NSInteger)enableCameraTorch:(BOOL)enabled;
// 0 speakerphone, 1 earpiece; other values reach the manager as they are.
- (NSInteger)setAudioRoute:(NSInteger)route;
// 0 automatic, 1 media, 2 VoIP; other values reach the manager as they are.
- (NSInteger)setSystemVolumeType:(NSInteger)type;
@end

#endif  // SDK_VEXA_OBJC_ZY_DEVICE_MANAGER_H_
