#include "video/mac/Utils/Operation/zyc_coalescing_operation_creator.h"

#include <memory>
#include <mutex>
#include <utility>

#include "base/time/default_tick_clock.h"

namespace mavel {
namespace {

// The operation may be run from several threads (a report stage after a
// stream snapshot gets frames on the snapshot's queue and on the caller's).
struct State {
  std::mutex lock;
  const mav_base::TickClock* clock;
  int64_t calls = 0;
  mav_base::TimeTicks last_run;
  // Index of the interval in force; -1 before the first run.
  int64_t step = -1;
};

std::shared_ptr<State> NewState(const mav_base::TickClock* clock) {
  auto state = std::make_shared<State>();
  state->clock = clock ? clock : mav_base::DefaultTickClock::GetInstance();
  state->last_run = state->clock->NowTicks();
  return state;
}

}  // namespace

ZyCCoalescingOperation
ZyCCoalescingOperationCreator::createCoalescingOperationWithIntervals(
    std::vector<double> intervals,
    const mav_base::TickClock* clock) {
  if (intervals.empty())
    return nullptr;
  std::shared_ptr<State> state = NewState(clock);
  return
      [state, intervals = std::move(intervals)](const ZyCCoalescingTick& tick) {
        int64_t calls = 0;
        double seconds = 0;
        {
          std::lock_guard<std::mutex> hold(state->lock);
          calls = ++state->calls;
          const mav_base::TimeTicks now = state->clock->NowTicks();
          seconds = (now - state->last_run).InSecondsF();
          if (state->step >= 0 &&
              !(seconds > intervals[static_cast<size_t>(state->step)]))
            return;
          state->last_run = now;
          if (state->step + 1 < static_cast<int64_t>(intervals.size()))
            ++state->step;
        }
        if (tick)
          tick(calls, seconds);
      };
}

ZyCCoalescingOperation
ZyCCoalescingOperationCreator::createCoalescingOperationWithTickCount(
    int64_t n,
    const mav_base::TickClock* clock) {
  if (n < 1)
    n = 1;
  std::shared_ptr<State> state = NewState(clock);
  return [state, n](const ZyCCoalescingTick& tick) {
    int64_t calls = 0;
    double seconds = 0;
    {
      std::lock_guard<std::mutex> hold(state->lock);
      calls = ++state->calls;
      const mav_base::TimeTicks now = state->clock->NowTicks();
      seconds = (now - state->last_run).InSecondsF();
      if ((calls - 1) % n != 0)
        return;
      state->last_run = now;
    }
    if (tick)
      tick(calls, seconds);
  };
}

}  // namespace mavel
