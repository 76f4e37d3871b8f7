// ZyCCoalescingOperationCreator: makes small rate limiters for periodic
// logging and checks. An operation is called with a tick callback on every
// event (a frame, a check) and runs the callback only on some calls: by
// elapsed time (a schedule of intervals) or by count (every n-th call).
// The callback gets the calls so far and the seconds since the previous run.
//
// Each operation owns its state, shared by its copies, without a lock: one
// thread at a time uses an operation (a report stage's frame thread, a
// checker on its queue). The clock is injected; it must outlive the
// operation.
#ifndef VIDEO_MAC_UTILS_OPERATION_ZYC_COALESCING_OPERATION_CREATOR_H_
#define VIDEO_MAC_UTILS_OPERATION_ZYC_COALESCING_OPERATION_CREATOR_H_

#include <stdint.h>

#include <functional>
#include <vector>

#include "base/time/tick_clock.h"

namespace mavel {

// (calls so far, seconds since the previous run)
using ZyCCoalescingTick = std::function<void(int64_t, double)>;
using ZyCCoalescingOperation = std::function<void(const ZyCCoalescingTick&)>;

class ZyCCoalescingOperationCreator {
 public:
  // Runs at once on the first call, then on the first call strictly more
  // than intervals[0] seconds after it, then intervals[1] after that, ...,
  // the last interval repeating. An empty operation for an empty list.
  static ZyCCoalescingOperation createCoalescingOperationWithIntervals(
      std::vector<double> intervals,
      const mav_base::TickClock* clock = nullptr);
  // Runs on calls 1, n + 1, 2n + 1, ...; n below 1 counts as 1.
  static ZyCCoalescingOperation createCoalescingOperationWithTickCount(
      int64_t n,
      const mav_base::TickClock* clock = nullptr);
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_OPERATION_ZYC_COALESCING_OPERATION_CREATOR_H_
