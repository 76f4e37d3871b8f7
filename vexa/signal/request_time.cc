/*
 * Reads the wall clock and passes it through one process-wide atomic, which a compare-and-swap
 * loop moves forward on each call.
 */
#include "vexa/signal/request_time.h"

#include <atomic>

#include "base/time/time.h"

namespace vexa {

namespace {

std::atomic<uint64_t> g_last_stamp{0};

}  // namespace

uint64_t GetRequestTime() {
  return internal::GetRequestTimeAt(
      static_cast<uint64_t>(mav_base::Time::Now().ToJavaTime()));
}

namespace internal {

uint64_t GetRequestTimeAt(uint64_t now_ms) {
  uint64_t last = g_last_stamp.load(std::memory_order_relaxed);
  uint64_t stamp;
  do {
    // With last at 1000, readings of 1000 and 990 both give 1001. A failed exchange reloads last,
    // so the stamp is worked out again.
    stamp = now_ms > last ? now_ms : last + 1;
  } while (!g_last_stamp.compare_exchange_weak(last, stamp,
                                               std::memory_order_relaxed));
  return stamp;
}

}  // namespace internal
}  // namespace vexa
