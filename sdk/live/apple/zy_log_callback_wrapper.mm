#import "sdk/live/apple/zy_log_callback_wrapper.h"

#include <memory>
#include <string>

#include "base/functional/bind.h"
#include "mavel_base/log/log_setting.h"

namespace mavel {
namespace live {

namespace {

// A retained object, released when the last copy of the bound callback
// goes.
class RetainedObserver {
 public:
  explicit RetainedObserver(id object) : object_([object retain]) {}
  ~RetainedObserver() { [object_ release]; }
  RetainedObserver(const RetainedObserver&) = delete;
  RetainedObserver& operator=(const RetainedObserver&) = delete;
  id get() const { return object_; }

 private:
  id object_;
};

void ForwardLine(void* delegate_ref,
                 std::shared_ptr<RetainedObserver> observer,
                 const std::string& line,
                 LogSetting::LogLevel level) {
  @autoreleasepool {
    id delegate = static_cast<id>(delegate_ref);
    if (delegate &&
        [delegate respondsToSelector:@selector(onLog:LogLevel:WhichModule:)]) {
      [delegate onLog:[NSString stringWithUTF8String:line.c_str()]
             LogLevel:ToV1LogLevel(level)
          WhichModule:@"ZyMavelSDK"];
    }
    id target = observer ? observer->get() : nil;
    if (target && [target respondsToSelector:@selector(onLog:log:)])
      [target onLog:2 log:[NSString stringWithUTF8String:line.c_str()]];
  }
}

}  // namespace

int ToV1LogLevel(int engine_level) {
  if (engine_level <= 0)
    return 0;
  if (engine_level >= 5)
    return 6;
  return engine_level + 1;
}

ZyLogCallbackWrapper::ZyLogCallbackWrapper() = default;
ZyLogCallbackWrapper::~ZyLogCallbackWrapper() = default;

void ZyLogCallbackWrapper::SetV1LogDelegate(id<ZyLiveBaseDelegate> delegate) {
  delegate_.store(static_cast<void*>(delegate));
  SetLogCallbackToSDK();
}

void ZyLogCallbackWrapper::SetV2LogObserver(
    id<V2ZyLivePremierObserver> observer) {
  observer_.store(static_cast<void*>(observer));
  SetLogCallbackToSDK();
}

void ZyLogCallbackWrapper::EnableV2Log(bool enable) {
  v2_log_enabled_.store(enable);
  SetLogCallbackToSDK();
}

void ZyLogCallbackWrapper::SetLogCallbackToSDK() {
  mav_base::AutoLock hold(install_lock_);
  std::shared_ptr<RetainedObserver> observer;
  id current = static_cast<id>(observer_.load());
  if (v2_log_enabled_.load() && current)
    observer = std::make_shared<RetainedObserver>(current);
  LogSetting::SetLogCallback(
      mav_base::BindRepeating(&ForwardLine, delegate_.load(), observer));
}

}  // namespace live
}  // namespace mavel
