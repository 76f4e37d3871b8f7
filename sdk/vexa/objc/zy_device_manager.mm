#import "sdk/vexa/objc/zy_device_manager.h"

using mavel::manager::DeviceManager;

struct ZyDeviceManagerState {
  std::weak_ptr<DeviceManager> manager;
};

@implementation ZyDeviceManager

// Blocks are copied with the blocks runtime itself: the runtime's blocks
// are not Objective-C objects here.
- (ZyMicTestBlock)micTestBlock {
  return _micTestBlock;
}

- (void)setMicTestBlock:(ZyMicTestBlock)block {
  ZyMicTestBlock copy = nullptr;
  if (block)
    copy = Block_copy(block);
  ZyMicTestBlock old = nullptr;
  @synchronized(self) {
    old = _micTestBlock;
    _micTestBlock = copy;
  }
  if (old)
    Block_release(old);
}

- (ZySpeakerTestBlock)speakerTestBlock {
  return _speakerTestBlock;
}

- (void)setSpeakerTestBlock:(ZySpeakerTestBlock)block {
  ZySpeakerTestBlock copy = nullptr;
  if (block)
    copy = Block_copy(block);
  ZySpeakerTestBlock old = nullptr;
  @synchronized(self) {
    old = _speakerTestBlock;
    _speakerTestBlock = copy;
  }
  if (old)
    Block_release(old);
}

- (instancetype)init {
  if ((self = [super init]))
    _state = new ZyDeviceManagerState();
  return self;
}

- (void)dealloc {
  delete _state;
  if (_micTestBlock)
    Block_release(_micTestBlock);
  if (_speakerTestBlock)
    Block_release(_speakerTestBlock);
  [super dealloc];
}

- (std::shared_ptr<DeviceManager>)manager {
  return _state->manager.lock();
}

- (void)setInternelDeviceManager:
    (std::weak_ptr<mavel::manager::DeviceManager>)deviceManager {
  _state->manager = std::move(deviceManager);
}

- (BOOL)isFrontCamera {
  auto manager = [self manager];
  return manager && manager->IsFrontCamera() ? YES : NO;
}

- (NSInteger)switchCamera:(BOOL)frontCamera {
  auto manager = [self manager];
  return manager ? manager->SwitchCamera(frontCamera) : 0;
}

- (BOOL)isCameraZoomSupported {
  auto manager = [self manager];
  return manager && manager->IsCameraZoomSupported() ? YES : NO;
}

- (CGFloat)getCameraZoomMaxRatio {
  auto manager = [self manager];
  return manager ? static_cast<CGFloat>(manager->GetCameraZoomMaxRatio()) : 0.0;
}

- (NSInteger)setCameraZoomRatio:(CGFloat)zoomRatio {
  auto manager = [self manager];
  return manager ? manager->SetCameraZoomRatio(static_cast<float>(zoomRatio))
                 : 0;
}

- (BOOL)isAutoFocusEnabled {
  auto manager = [self manager];
  return manager && manager->IsAutoFocusEnabled() ? YES : NO;
}

- (NSInteger)enableCameraAutoFocus:(BOOL)enabled {
  auto manager = [self manager];
  return manager ? manager->EnableCameraAutoFocus(enabled) : 0;
}

- (NSInteger)setCameraFocusPosition:(CGPoint)position {
  auto manager = [self manager];
  return manager
             ? manager->SetCameraFocusPosition(static_cast<float>(position.x),
                                               static_cast<float>(position.y))
             : 0;
}

- (BOOL)isCameraTorchSupported {
  auto manager = [self manager];
  return manager && manager->IsCameraTorchSupported() ? YES : NO;
}

- (NSInteger)enableCameraTorch:(BOOL)enabled {
  auto manager = [self manager];
  return manager ? manager->EnableCameraTorch(enabled) : 0;
}

- (NSInteger)setAudioRoute:(NSInteger)route {
  auto manager = [self manager];
  return manager ? manager->SetAudioRoute(
                       static_cast<mavel::manager::internal::AudioRoute>(
                           static_cast<int32_t>(route)))
                 : 0;
}

- (NSInteger)setSystemVolumeType:(NSInteger)type {
  auto manager = [self manager];
  return manager ? manager->SetSystemVolumeType(
                       static_cast<mavel::manager::internal::SystemVolumeType>(
                           static_cast<int32_t>(type)))
                 : 0;
}

- (void)onTestMicVolume:(unsigned int)volume {
  ZyMicTestBlock block = nullptr;
  @synchronized(self) {
    if (_micTestBlock)
      block = Block_copy(_micTestBlock);
  }
  if (!block)
    return;
  block(static_cast<int>(volume));
  Block_release(block);
}

- (void)onTestSpeakerVolume:(unsigned int)volume {
  ZySpeakerTestBlock block = nullptr;
  @synchronized(self) {
    if (_speakerTestBlock)
      block = Block_copy(_speakerTestBlock);
  }
  if (!block)
    return;
  block(static_cast<int>(volume), NO);
  Block_release(block);
}

@end
