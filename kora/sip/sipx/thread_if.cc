/*
 * Wraps one std::thread around a virtual loop body and a stop flag under a mutex. shutdown() sets
 * the flag and wakes waiters; it neither ends the thread by force nor waits for it, which is left
 * to join().
 */
#include "kora/sip/sipx/thread_if.h"

#include <chrono>

#include "base/logging.h"

namespace kora {
namespace sipx {

ThreadIf::ThreadIf() = default;

ThreadIf::~ThreadIf() {
  // A subclass must have joined: its loop would outlive its members.
  CHECK(!thread_.joinable()) << "ThreadIf destroyed while its thread runs";
}

void ThreadIf::run() {
  CHECK(!thread_.joinable());
  thread_ = std::thread([this] { thread(); });
}

void ThreadIf::shutdown() {
  std::lock_guard<std::mutex> hold(mutex_);
  shutdown_ = true;
  shutdown_cv_.notify_all();
}

bool ThreadIf::isShutdown() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return shutdown_;
}

bool ThreadIf::waitForShutdown(int ms) const {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate absorbs spurious wakeups and makes the call return at once when the flag is
  // already set.
  return shutdown_cv_.wait_for(hold, std::chrono::milliseconds(ms),
                               [this] { return shutdown_; });
}

void ThreadIf::join() {
  if (thread_.joinable())
    thread_.join();
}

}  // namespace sipx
}  // namespace kora
