// LazyNow: one clock reading shared by all decisions of a pass. Made from a
// fixed time, or from a clock that is read the first time Now() is asked.
// Lives on the stack of the thread making the pass.
#ifndef BASE_TASK_SEQUENCE_MANAGER_LAZY_NOW_H_
#define BASE_TASK_SEQUENCE_MANAGER_LAZY_NOW_H_

#include "base/time/time.h"

namespace mav_base {

class TickClock;

namespace sequence_manager {

// Inline: every selection pass makes one, most never read it.
class LazyNow {
 public:
  explicit LazyNow(TimeTicks now) : has_now_(true), now_(now) {}
  // `tick_clock` must outlive this object.
  explicit LazyNow(const TickClock* tick_clock) : tick_clock_(tick_clock) {}
  LazyNow(LazyNow&& other);
  LazyNow(const LazyNow&) = delete;
  LazyNow& operator=(const LazyNow&) = delete;
  ~LazyNow() = default;

  TimeTicks Now() {
    if (!has_now_)
      ReadClock();
    return now_;
  }

  // Whether the clock has been read (or the time was given).
  bool has_value() const { return has_now_; }

 private:
  void ReadClock();

  const TickClock* tick_clock_ = nullptr;
  bool has_now_ = false;
  TimeTicks now_;
};

}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_LAZY_NOW_H_
