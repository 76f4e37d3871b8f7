// ZyLogCallbackWrapper: hands the engine's log lines to the live API's
// app receivers: a first-generation base delegate and, while its switch is
// on, a second-generation premier observer. The engine keeps one log
// callback, so the wrapper whose setter ran last receives every line.
//
// One for the base class and one for the premier, each living until exit.
// Setters may be called on any thread; the values are atomic and each
// setter re-installs the engine callback. The delegate is a non-retaining
// reference (the app clears it before releasing it); the observer is
// retained by the installed callback while the switch is on. Lines are
// forwarded on the thread that writes them.
#ifndef SDK_LIVE_APPLE_ZY_LOG_CALLBACK_WRAPPER_H_
#define SDK_LIVE_APPLE_ZY_LOG_CALLBACK_WRAPPER_H_

#import <Foundation/Foundation.h>

#include <atomic>

#include "base/synchronization/lock.h"
#import "sdk/live/apple/v2_zy_live_premier_observer.h"
#import "sdk/live/apple/zy_live_base_delegate.h"

namespace mavel {
namespace live {

// The delegate's level of an engine log level: 0 to 0, 1 to 2, 2 to 3,
// 3 to 4, 4 to 5, 5 and above to 6.
int ToV1LogLevel(int engine_level);

class ZyLogCallbackWrapper {
 public:
  ZyLogCallbackWrapper();
  ZyLogCallbackWrapper(const ZyLogCallbackWrapper&) = delete;
  ZyLogCallbackWrapper& operator=(const ZyLogCallbackWrapper&) = delete;
  ~ZyLogCallbackWrapper();

  void SetV1LogDelegate(id<ZyLiveBaseDelegate> delegate);
  void SetV2LogObserver(id<V2ZyLivePremierObserver> observer);
  void EnableV2Log(bool enable);

 private:
  void SetLogCallbackToSDK();

  std::atomic<void*> delegate_{nullptr};
  std::atomic<void*> observer_{nullptr};
  std::atomic<bool> v2_log_enabled_{false};
  // Keeps the read of the values and the install of one setter together.
  mav_base::Lock install_lock_;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_APPLE_ZY_LOG_CALLBACK_WRAPPER_H_
