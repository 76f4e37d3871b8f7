#import "platform/objc/kora_workstation.h"

#include <atomic>
#include <vector>

#include "kora/core/i_kora_workstation.h"
#include "kora/core/kora_workstation_impl.h"
#import "platform/objc/apple_callback_impl.h"
#include "shims/dispatch/dispatch.h"

namespace {

constexpr const char kSdkVersion[] = "2.12.0527";

// The face's process-wide state. The core pointer is read by every method
// and changed only under the class object's lock.
std::atomic<kora::IKoraWorkstation*> _mAppleWorkstation{nullptr};
KoraWorkstation* mSharedInstance = nil;
kora::AppleKoraCallbackImpl* _mAppleCallbackImpl = nullptr;
zy_shim::dispatch_once_t onceToken = 0;

// Singletons forgotten by destroySharedIntance: an app may still hold one,
// so they stay allocated (and reachable).
std::vector<KoraWorkstation*>& ForgottenInstances() {
  static auto* instances = new std::vector<KoraWorkstation*>;
  return *instances;
}

// Adapters that a later init took the place of; still registered with the
// core, so deleted only once the core is gone.
std::vector<kora::AppleKoraCallbackImpl*>& RetiredAdapters() {
  static auto* adapters = new std::vector<kora::AppleKoraCallbackImpl*>;
  return *adapters;
}

kora::IKoraWorkstation* Core() {
  return _mAppleWorkstation.load(std::memory_order_acquire);
}

// The UTF-8 form of a text, "" for nil.
const char* TextOrEmpty(NSString* text) {
  return text ? [text UTF8String] : "";
}

}  // namespace

@implementation KoraWorkstation

+ (KoraWorkstation*)sharedInstance {
  @synchronized([KoraWorkstation class]) {
    if (!Core())
      _mAppleWorkstation.store(kora::getKoraShareInstance(),
                               std::memory_order_release);
    Class receiver = self;
    zy_shim::dispatch_once(
        &onceToken, [receiver] { mSharedInstance = [[receiver alloc] init]; });
    return mSharedInstance;
  }
}

+ (void)destroySharedIntance {
  @synchronized([KoraWorkstation class]) {
    if (!mSharedInstance)
      return;
    @autoreleasepool {
      [mSharedInstance cleanup];
    }
    ForgottenInstances().push_back(mSharedInstance);
    mSharedInstance = nil;
    if (Core()) {
      kora::destroyKoraShareInstance();
      _mAppleWorkstation.store(nullptr, std::memory_order_release);
      kora::AdvanceAppleCoreGeneration();
    }
    delete _mAppleCallbackImpl;
    _mAppleCallbackImpl = nullptr;
    for (kora::AppleKoraCallbackImpl* adapter : RetiredAdapters())
      delete adapter;
    RetiredAdapters().clear();
    onceToken = 0;
  }
}

+ (NSString*)getSDKVersion {
  if (kora::IKoraWorkstation* core = Core())
    core->getSDKVersion();
  return [NSString stringWithUTF8String:kSdkVersion];
}

- (instancetype)init {
  self = [super init];
  if (self && _mAppleCallbackImpl) {
    // The first addKoraListener: of this object registers its own adapter.
    RetiredAdapters().push_back(_mAppleCallbackImpl);
    _mAppleCallbackImpl = nullptr;
  }
  return self;
}

// An app's own object may go while its adapter still reports: the adapter
// holds the delegate array itself, so the object's references go with it.
- (void)dealloc {
  [_delegates release];
  [_deviceManager release];
  [super dealloc];
}

- (void)cleanup {
  NSArray* dropped = nil;
  NSMutableArray* array = nil;
  {
    mav_base::AutoLock hold(kora::AppleDelegatesLock());
    array = _delegates;
    _delegates = nil;
    dropped = [array copy];
    [array removeAllObjects];
  }
  // The delegates are released outside the lock: a delegate's dealloc may
  // come back to this object.
  [dropped release];
  [array release];
  [_deviceManager cleanup];
  [_deviceManager release];
  _deviceManager = nil;
}

- (void)addKoraListener:(id<KoraDelegate>)delegate {
  kora::IKoraWorkstation* core = Core();
  // A nil delegate would make the array raise.
  if (!core || !delegate)
    return;
  kora::AppleKoraCallbackImpl* made = nullptr;
  {
    mav_base::AutoLock hold(kora::AppleDelegatesLock());
    if (_mAppleCallbackImpl) {
      [_delegates addObject:delegate];
      return;
    }
    if (!_delegates)
      _delegates = [[NSMutableArray alloc] init];
    else
      [_delegates removeAllObjects];
    [_delegates addObject:delegate];
    made = new kora::AppleKoraCallbackImpl(_delegates);
    _mAppleCallbackImpl = made;
  }
  core->addCallback(made);
}

- (void)removeKoraListener:(id<KoraDelegate>)delegate {
  if (!delegate)
    return;
  [delegate retain];
  {
    mav_base::AutoLock hold(kora::AppleDelegatesLock());
    [_delegates removeObject:delegate];
  }
  [delegate release];
}

- (void)login:(ZyLoginParams*)params
         succ:(void (^)(ZyLoginInfo* info))succ
         fail:(void (^)(int code, NSString* message))fail {
  kora::IKoraWorkstation* core = Core();
  if (!core)
    return;
  @autoreleasepool {
    auto* result = new kora::AppleLoginValueCallbackImpl(succ, fail);
    kora::KoraLoginParams login;
    login.sdkAppId = params.sdkAppId;
    login.userId = [params.userId UTF8String];
    login.password = [params.password UTF8String];
    login.token = [params.token UTF8String];
    login.type = static_cast<int32_t>(params.type);
    core->login(login, result);
  }
}

- (void)checkLogin:(void (^)(void))succ
              fail:(void (^)(int code, NSString* message))fail {
  kora::IKoraWorkstation* core = Core();
  if (!core)
    return;
  @autoreleasepool {
    core->checkLogin(new kora::AppleCommonCallbackImpl(succ, fail));
  }
}

- (void)logout:(void (^)(void))succ
          fail:(void (^)(int code, NSString* message))fail {
  kora::IKoraWorkstation* core = Core();
  if (!core)
    return;
  @autoreleasepool {
    core->logout(new kora::AppleCommonCallbackImpl(succ, fail));
  }
}

- (void)call:(ZyStartCallParams*)params
        succ:(void (^)(void))succ
        fail:(void (^)(int code, NSString* message))fail {
  kora::IKoraWorkstation* core = Core();
  if (!core || !params)
    return;
  @autoreleasepool {
    auto* result = new kora::AppleCommonCallbackImpl(succ, fail);
    kora::KoraStartCallParams call;
    call.type = static_cast<int32_t>(params.type);
    call.to = [params.to UTF8String];
    call.uui = [params.uui UTF8String];
    call.remark = [params.remark UTF8String];
    call.skillGroupId = [params.skillGroupId UTF8String];
    call.phoneEncodeType = [params.phoneEncodeType UTF8String];
    call.callerPhoneNumber = [params.callerPhoneNumber UTF8String];
    NSArray* groups = params.servingNumberGroupIds;
    if (groups && [groups count] > 0)
      call.servingNumberGroupIds =
          [[groups componentsJoinedByString:@"|"] UTF8String];
    core->call(call, result);
  }
}

- (void)terminate {
  if (kora::IKoraWorkstation* core = Core())
    core->terminate();
}

- (void)answer:(void (^)(void))succ
          fail:(void (^)(int code, NSString* message))fail {
  kora::IKoraWorkstation* core = Core();
  if (!core)
    return;
  @autoreleasepool {
    core->answer(new kora::AppleCommonCallbackImpl(succ, fail));
  }
}

- (void)sendDTMF:(char)digit
            succ:(void (^)(void))succ
            fail:(void (^)(int code, NSString* message))fail {
  kora::IKoraWorkstation* core = Core();
  if (!core)
    return;
  @autoreleasepool {
    core->sendDTMF(digit, new kora::AppleCommonCallbackImpl(succ, fail));
  }
}

- (void)mute {
  if (kora::IKoraWorkstation* core = Core())
    core->mute();
}

- (void)unmute {
  if (kora::IKoraWorkstation* core = Core())
    core->unmute();
}

- (void)enableAudioVolumeEvaluation:(unsigned int)interval
                         enable_vad:(uint8_t)enable_vad {
  if (kora::IKoraWorkstation* core = Core())
    core->enableAudioVolumeEvaluation(interval, enable_vad != 0);
}

- (void)startPlayMusic:(NSString*)path loopCount:(NSInteger)loopCount {
  kora::IKoraWorkstation* core = Core();
  if (!core)
    return;
  @autoreleasepool {
    core->startPlayMusic([path UTF8String], static_cast<int32_t>(loopCount));
  }
}

- (void)stopPlayMusic {
  if (kora::IKoraWorkstation* core = Core())
    core->stopPlayMusic();
}

- (KoraDeviceManager*)getDeviceManager {
  if (!_deviceManager)
    _deviceManager = [[KoraDeviceManager alloc] init];
  return _deviceManager;
}

- (void)callExperimentalAPI:(NSString*)api jsonStr:(NSString*)jsonStr {
  kora::IKoraWorkstation* core = Core();
  if (!core)
    return;
  @autoreleasepool {
    core->callExperimentalAPI(TextOrEmpty(api), TextOrEmpty(jsonStr));
  }
}

- (void)setLogLevel:(NSInteger)level {
  if (kora::IKoraWorkstation* core = Core())
    core->setLogLevel(
        static_cast<kora::KoraLogLevel>(static_cast<int32_t>(level)));
}

- (void)setConsoleEnabled:(BOOL)enabled {
  if (kora::IKoraWorkstation* core = Core())
    core->setConsoleEnabled(enabled);
}

- (void)setLogDirectory:(NSString*)path {
  kora::IKoraWorkstation* core = Core();
  if (!core)
    return;
  @autoreleasepool {
    core->setLogDirectory(TextOrEmpty(path));
  }
}

- (void)setEnableTimer:(BOOL)enable {
  if (kora::IKoraWorkstation* core = Core())
    core->setEnableTimer(enable);
}

- (void)genTestTokenByUser:(NSString*)secretId
                 secretKey:(NSString*)secretKey
                    userId:(NSString*)userId
                  sdkAppId:(unsigned int)sdkAppId
                      succ:(void (^)(void))succ
                      fail:(void (^)(int code, NSString* message))fail {
  kora::IKoraWorkstation* core = Core();
  if (!core)
    return;
  @autoreleasepool {
    auto* result = new kora::AppleCommonCallbackImpl(succ, fail);
    core->genTestTokenByUser([secretId UTF8String], [secretKey UTF8String],
                             [userId UTF8String], sdkAppId, result);
  }
}

@end
