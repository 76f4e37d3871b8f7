/*
 * Hands each callback to the current queue as a block, with one mutex ordering submissions against
 * queue changes. Quitting is attaching a null queue, after which new callbacks are dropped.
 */
#include "mavel_base/core/platform_dispatcher_apple.h"

#include <memory>
#include <utility>

namespace mavel {

PlatformDispatcherAppleParamHolder::PlatformDispatcherAppleParamHolder(
    mav_base::OnceCallback<void()> callback)
    : callback_(std::move(callback)) {}

PlatformDispatcherAppleParamHolder::~PlatformDispatcherAppleParamHolder() =
    default;

void PlatformDispatcherAppleParamHolder::Run() {
  // Running through std::move consumes the callback and leaves it null, which is what makes a
  // second call do nothing.
  if (!callback_.is_null())
    std::move(callback_).Run();
}

PlatformDispatcherApple::PlatformDispatcherApple()
    : queue_(zy_shim::dispatch_get_main_queue()) {
  zy_shim::dispatch_retain(queue_);
}

PlatformDispatcherApple::~PlatformDispatcherApple() {
  if (queue_)
    zy_shim::dispatch_release(queue_);
}

void PlatformDispatcherApple::AttachThread(zy_shim::dispatch_queue_t queue) {
  zy_shim::dispatch_queue_t previous;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Retained before the old queue is released, so attaching the current queue again never drops
    // its last reference.
    if (queue)
      zy_shim::dispatch_retain(queue);
    previous = queue_;
    queue_ = queue;
  }
  if (previous)
    zy_shim::dispatch_release(previous);
}

void PlatformDispatcherApple::DispatchAsync(
    const mav_base::Location& location,
    mav_base::OnceCallback<void()> callback) {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  if (!queue_) {
    lock.unlock();
    return;  // `callback` is destroyed unrun, outside the mutex.
  }
  // The callback can only be moved, but a submitted block must be copyable; its copies share this
  // holder.
  auto holder =
      std::make_shared<PlatformDispatcherAppleParamHolder>(std::move(callback));
  // Submitted under the mutex, so nothing reaches a queue after Quit or
  // AttachThread has replaced it.
  zy_shim::dispatch_async(queue_, [holder] { holder->Run(); });
}

void PlatformDispatcherApple::Quit() {
  AttachThread(nullptr);
}

void PlatformDispatcherApple::QuitAndWaitDone() {
  Quit();
}

}  // namespace mavel
