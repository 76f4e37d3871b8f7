// The main-thread adapters of the Objective-C face (Objective-C++ only):
// two one-shot result adapters that carry an operation's success and fail
// blocks, and the event adapter that fans the workstation's events out to
// the delegates of a KoraWorkstation.
//
// The workstation calls them on its own threads. They convert the core's
// values there, in an autorelease pool, and run the app's blocks and
// delegate methods on the main thread: at once when already on it, else
// posted to the main queue. A posted delivery holds one reference of every
// object it carries (delegate, converted values) until it has run; the
// app's blocks are copied into the adapters and released with them.
#ifndef PLATFORM_OBJC_APPLE_CALLBACK_IMPL_H_
#define PLATFORM_OBJC_APPLE_CALLBACK_IMPL_H_

#import <Foundation/Foundation.h>

#include <Block.h>

#include <functional>

#include "base/synchronization/lock.h"
#include "kora/core/i_kora_workstation.h"
#import "platform/objc/kora_delegate.h"
#import "platform/objc/zy_value_classes.h"

namespace kora {

using AppleSuccessBlock = void (^)(void);
using AppleLoginSuccessBlock = void (^)(ZyLoginInfo*);
using AppleFailBlock = void (^)(int code, NSString* message);

// One reference of an Objective-C object, for C++ closures: copies retain,
// destruction releases. Adopt() takes over a reference the caller owns.
class AppleObjectRef {
 public:
  AppleObjectRef() = default;
  explicit AppleObjectRef(id object) : object_([object retain]) {}
  static AppleObjectRef Adopt(id object) {
    AppleObjectRef ref;
    ref.object_ = object;
    return ref;
  }
  AppleObjectRef(const AppleObjectRef& other)
      : object_([other.object_ retain]) {}
  AppleObjectRef& operator=(const AppleObjectRef& other) {
    id old = object_;
    object_ = [other.object_ retain];
    [old release];
    return *this;
  }
  ~AppleObjectRef() { [object_ release]; }
  id get() const { return object_; }

 private:
  id object_ = nil;
};

// A block copied off the stack (Block_copy), released with the last copy.
template <typename Block>
class AppleBlockRef {
 public:
  explicit AppleBlockRef(Block block) {
    if (block)
      block_ = (Block)Block_copy(block);
  }
  AppleBlockRef(const AppleBlockRef& other) {
    if (other.block_)
      block_ = (Block)Block_copy(other.block_);
  }
  AppleBlockRef& operator=(const AppleBlockRef&) = delete;
  ~AppleBlockRef() {
    if (block_)
      Block_release(block_);
  }
  Block get() const { return block_; }

 private:
  Block block_ = nil;
};

// Runs `work` on the main thread in an autorelease pool: at once when the
// caller is the main thread, else posted to the main queue.
void AppleInnerDispatchAsync(std::function<void()> work);

// The result of an operation without a value. Made with new, deletes
// itself once it has delivered its one result.
class AppleCommonCallbackImpl : public IZyCallback {
 public:
  AppleCommonCallbackImpl(AppleSuccessBlock success, AppleFailBlock fail);
  ~AppleCommonCallbackImpl() override;

  void OnSuccess() override;
  void OnError(KoraError code, const char* message) override;

  static void InnerDispatchAsync(std::function<void()> work) {
    AppleInnerDispatchAsync(std::move(work));
  }

 private:
  std::function<void()> success_;
  std::function<void(KoraError, NSString*)> fail_;
};

// The result of a log-in. Made with new, deletes itself once it has
// delivered its one result.
class AppleLoginValueCallbackImpl : public IZyValueCallback<KoraLoginInfo> {
 public:
  AppleLoginValueCallbackImpl(AppleLoginSuccessBlock success,
                              AppleFailBlock fail);
  ~AppleLoginValueCallbackImpl() override;

  void OnSuccess(const KoraLoginInfo& info) override;
  void OnError(KoraError code, const char* message) override;

  static void InnerDispatchAsync(std::function<void()> work) {
    AppleInnerDispatchAsync(std::move(work));
  }

 private:
  std::function<void(ZyLoginInfo*)> success_;
  std::function<void(KoraError, NSString*)> fail_;
};

// The lock of every change of a KoraWorkstation's delegate array and of the
// copies the fan-outs walk, so that delegates may come and go during one.
mav_base::Lock& AppleDelegatesLock();

// Fans each event out to the delegates of one KoraWorkstation, one posted
// delivery per delegate that answers the event's selector. Holds its own
// reference of the delegate array, whose changes take
// AppleDelegatesLock(); each event walks a copy taken under it. Made by
// addKoraListener:, deleted by destroySharedIntance after the core is gone.
class AppleKoraCallbackImpl : public IKoraCallback {
 public:
  explicit AppleKoraCallbackImpl(NSMutableArray* delegates);
  ~AppleKoraCallbackImpl() override;

  void onError(KoraError code, const char* message, void* extra) override;
  void onWarning(KoraCWarning code, const char* message, void* extra) override;
  void onNewSession(KoraSessionInfo info) override;
  void onEnded(EndedReason reason,
               const char* reasonMessage,
               const char* sessionId) override;
  void onAccepted(const char* sessionId) override;
  void onAudioVolume(KoraVolumeInfo* volume) override;
  void onNetworkQuality(KoraQualityInfo local,
                        KoraQualityInfo* remote,
                        uint32_t count) override;
  void onStatistics(const KoraStatistics& statistics) override;
  void onConnectionLost(KoraServerType type) override;
  void onTryToReconnect(KoraServerType type) override;
  void onConnectionRecovery(KoraServerType type) override;
  void onRemoteUserJoin(const char* userId) override;
  void onRemoteUserLeave(const char* userId, int32_t reason) override;

  static void InnerDispatchAsync(std::function<void()> work) {
    AppleInnerDispatchAsync(std::move(work));
  }

 private:
  // Posts `deliver` once for each delegate that answers `selector`.
  void FanOut(SEL selector, const std::function<void(id)>& deliver);

  NSMutableArray* const delegates_;
};

}  // namespace kora

#endif  // PLATFORM_OBJC_APPLE_CALLBACK_IMPL_H_
