#import "platform/objc/kora_workstation.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/synchronization/condition_variable.h"
#include "base/synchronization/lock.h"
#include "base/threading/platform_thread.h"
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

// The face's calls into the core that are running, by thread: a result
// block or delegate call on the main thread may call the face while another
// thread destroys the core, and destroySharedIntance waits for them.
mav_base::Lock& CoreCallsLock() {
  static auto* lock = new mav_base::Lock;
  return *lock;
}
mav_base::ConditionVariable& CoreCallsDone() {
  static auto* done = new mav_base::ConditionVariable(&CoreCallsLock());
  return *done;
}
// Guarded by CoreCallsLock().
std::vector<mav_base::PlatformThreadRef>& CoreCalls() {
  static auto* calls = new std::vector<mav_base::PlatformThreadRef>;
  return *calls;
}

// One call of the face into the core, on the calling thread; the core is
// null once a destroy has begun.
class CoreUse {
 public:
  CoreUse() {
    mav_base::AutoLock hold(CoreCallsLock());
    core_ = _mAppleWorkstation.load(std::memory_order_acquire);
    if (core_)
      CoreCalls().push_back(mav_base::PlatformThread::CurrentRef());
  }
  ~CoreUse() {
    if (!core_)
      return;
    mav_base::AutoLock hold(CoreCallsLock());
    auto& calls = CoreCalls();
    calls.erase(std::find(calls.begin(), calls.end(),
                          mav_base::PlatformThread::CurrentRef()));
    CoreCallsDone().Broadcast();
  }
  CoreUse(const CoreUse&) = delete;
  CoreUse& operator=(const CoreUse&) = delete;

  kora::IKoraWorkstation* get() const { return core_; }

 private:
  kora::IKoraWorkstation* core_ = nullptr;
};

// Takes the core away from the face's later calls and waits for those
// running on other threads (one on the caller's own, which destroys from
// inside it, is not waited for).
kora::IKoraWorkstation* WithdrawCore() {
  mav_base::AutoLock hold(CoreCallsLock());
  kora::IKoraWorkstation* core =
      _mAppleWorkstation.exchange(nullptr, std::memory_order_acq_rel);
  const mav_base::PlatformThreadRef self =
      mav_base::PlatformThread::CurrentRef();
  for (;;) {
    const auto& calls = CoreCalls();
    if (std::all_of(
            calls.begin(), calls.end(),
            [&](const mav_base::PlatformThreadRef& t) { return t == self; }))
      break;
    CoreCallsDone().Wait();
  }
  return core;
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
    if (WithdrawCore()) {
      kora::destroyKoraShareInstance();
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
  const CoreUse use;
  if (kora::IKoraWorkstation* core = use.get())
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
  const CoreUse use;
  kora::IKoraWorkstation* core = use.get();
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
  const CoreUse use;
  kora::IKoraWorkstation* core = use.get();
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
  const CoreUse use;
  kora::IKoraWorkstation* core = use.get();
  if (!core)
    return;
  @autoreleasepool {
    core->checkLogin(new kora::AppleCommonCallbackImpl(succ, fail));
  }
}

- (void)logout:(void (^)(void))succ
          fail:(void (^)(int code, NSString* message))fail {
  const CoreUse use;
  kora::IKoraWorkstation* core = use.get();
  if (!core)
    return;
  @autoreleasepool {
    core->logout(new kora::AppleCommonCallbackImpl(succ, fail));
  }
}

- (void)call:(ZyStartCallParams*)params
        succ:(void (^)(void))succ
        fail:(void (^)(int code, NSString* message))fail {
  const CoreUse use;
  kora::IKoraWorkstation* core = use.get();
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
  const CoreUse use;
  if (kora::IKoraWorkstation* core = use.get())
    core->terminate();
}

- (void)answer:(void (^)(void))succ
          fail:(void (^)(int code, NSString* message))fail {
  const CoreUse use;
  kora::IKoraWorkstation* core = use.get();
  if (!core)
    return;
  @autoreleasepool {
    core->answer(new kora::AppleCommonCallbackImpl(succ, fail));
  }
}

- (void)sendDTMF:(char)digit
            succ:(void (^)(void))succ
            fail:(void (^)(int code, NSString* message))fail {
  const CoreUse use;
  kora::IKoraWorkstation* core = use.get();
  if (!core)
    return;
  @autoreleasepool {
    core->sendDTMF(digit, new kora::AppleCommonCallbackImpl(succ, fail));
  }
}

- (void)mute {
  const CoreUse use;
  if (kora::IKoraWorkstation* core = use.get())
    core->mute();
}

- (void)unmute {
  const CoreUse use;
  if (kora::IKoraWorkstation* core = use.get())
    core->unmute();
}

- (void)enableAudioVolumeEvaluation:(unsigned int)interval
                         enable_vad:(uint8_t)enable_vad {
  const CoreUse use;
  if (kora::IKoraWorkstation* core = use.get())
    core->enableAudioVolumeEvaluation(interval, enable_vad != 0);
}

- (void)startPlayMusic:(NSString*)path loopCount:(NSInteger)loopCount {
  const CoreUse use;
  kora::IKoraWorkstation* core = use.get();
  if (!core)
    return;
  @autoreleasepool {
    core->startPlayMusic([path UTF8String], static_cast<int32_t>(loopCount));
  }
}

- (void)stopPlayMusic {
  const CoreUse use;
  if (kora::IKoraWorkstation* core = use.get())
    core->stopPlayMusic();
}

- (KoraDeviceManager*)getDeviceManager {
  if (!_deviceManager)
    _deviceManager = [[KoraDeviceManager alloc] init];
  return _deviceManager;
}

- (void)callExperimentalAPI:(NSString*)api jsonStr:(NSString*)jsonStr {
  const CoreUse use;
  kora::IKoraWorkstation* core = use.get();
  if (!core)
    return;
  @autoreleasepool {
    core->callExperimentalAPI(TextOrEmpty(api), TextOrEmpty(jsonStr));
  }
}

- (void)setLogLevel:(NSInteger)level {
  const CoreUse use;
  if (kora::IKoraWorkstation* core = use.get())
    core->setLogLevel(
        static_cast<kora::KoraLogLevel>(static_cast<int32_t>(level)));
}

- (void)setConsoleEnabled:(BOOL)enabled {
  const CoreUse use;
  if (kora::IKoraWorkstation* core = use.get())
    core->setConsoleEnabled(enabled);
}

- (void)setLogDirectory:(NSString*)path {
  const CoreUse use;
  kora::IKoraWorkstation* core = use.get();
  if (!core)
    return;
  @autoreleasepool {
    core->setLogDirectory(TextOrEmpty(path));
  }
}

- (void)setEnableTimer:(BOOL)enable {
  const CoreUse use;
  if (kora::IKoraWorkstation* core = use.get())
    core->setEnableTimer(enable);
}

- (void)genTestTokenByUser:(NSString*)secretId
                 secretKey:(NSString*)secretKey
                    userId:(NSString*)userId
                  sdkAppId:(unsigned int)sdkAppId
                      succ:(void (^)(void))succ
                      fail:(void (^)(int code, NSString* message))fail {
  const CoreUse use;
  kora::IKoraWorkstation* core = use.get();
  if (!core)
    return;
  @autoreleasepool {
    auto* result = new kora::AppleCommonCallbackImpl(succ, fail);
    core->genTestTokenByUser([secretId UTF8String], [secretKey UTF8String],
                             [userId UTF8String], sdkAppId, result);
  }
}

@end
