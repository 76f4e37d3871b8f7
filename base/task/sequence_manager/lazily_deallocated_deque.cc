#include "base/task/sequence_manager/lazily_deallocated_deque.h"

#include <limits.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "shims/cpu/spin_pause.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

namespace {

// A publisher finishes within a microsecond or so unless it was preempted;
// this many looks cover that, and past them a sleep costs little more than
// the time already spent.
constexpr int kSpinLooks = 128;

// The futex calls take the word itself.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

uint32_t* FutexWord(std::atomic<uint32_t>& state) {
  return reinterpret_cast<uint32_t*>(&state);
}

}  // namespace

// static
void SlotPublication::Wait(std::atomic<uint32_t>& state) {
  for (int look = 0; look < kSpinLooks; ++look) {
    if (state.load(std::memory_order_acquire) == kPublished)
      return;
    zy_shim::SpinPause();
  }
  uint32_t seen = kUnpublished;
  // Tells the publisher to wake this thread; it may have published since.
  if (!state.compare_exchange_strong(seen, kAwaited, std::memory_order_acquire,
                                     std::memory_order_acquire) &&
      seen == kPublished) {
    return;
  }
  // Sleeps only while the word still says kAwaited; a wake-up, a signal or
  // a spurious return looks again.
  while (state.load(std::memory_order_acquire) != kPublished) {
    syscall(SYS_futex, FutexWord(state), FUTEX_WAIT_PRIVATE, kAwaited, nullptr,
            nullptr, 0);
  }
}

// static
void SlotPublication::WakeReader(std::atomic<uint32_t>& state) {
  // The reader may have seen the element already and moved on, even freed
  // the ring: a wake-up of a word nobody sleeps on does nothing, and a
  // sleeper on reused memory looks at its own word again.
  syscall(SYS_futex, FutexWord(state), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
