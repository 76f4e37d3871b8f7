// PlatformDispatcherApple: the PlatformDispatcher on dispatch queues. It
// holds a strong reference to the target queue (the main queue at first),
// guarded by a recursive mutex. Any thread may call it.
//
// PlatformDispatcherAppleParamHolder: the one pending callback of a
// submitted block, shared by the block's copies so that it runs once.
#ifndef MAVEL_BASE_CORE_PLATFORM_DISPATCHER_APPLE_H_
#define MAVEL_BASE_CORE_PLATFORM_DISPATCHER_APPLE_H_

#include <mutex>

#include "mavel_base/core/platform_dispatcher.h"

namespace mavel {

class PlatformDispatcherAppleParamHolder {
 public:
  explicit PlatformDispatcherAppleParamHolder(
      mav_base::OnceCallback<void()> callback);
  PlatformDispatcherAppleParamHolder(
      const PlatformDispatcherAppleParamHolder&) = delete;
  PlatformDispatcherAppleParamHolder& operator=(
      const PlatformDispatcherAppleParamHolder&) = delete;
  ~PlatformDispatcherAppleParamHolder();

  // Runs the callback the first time; later calls do nothing.
  void Run();

 private:
  mav_base::OnceCallback<void()> callback_;
};

class PlatformDispatcherApple : public PlatformDispatcher {
 public:
  PlatformDispatcherApple();

  void AttachThread(zy_shim::dispatch_queue_t queue) override;
  void DispatchAsync(const mav_base::Location& location,
                     mav_base::OnceCallback<void()> callback) override;
  void Quit() override;
  void QuitAndWaitDone() override;

 private:
  ~PlatformDispatcherApple() override;

  std::recursive_mutex mutex_;
  // Retained; null after Quit. Guarded by `mutex_`.
  zy_shim::dispatch_queue_t queue_ = nullptr;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_PLATFORM_DISPATCHER_APPLE_H_
