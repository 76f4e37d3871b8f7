#include "testing/test_message_pump.h"

#include <chrono>

#include "base/logging.h"
#include "testing/simple_test_tick_clock.h"

namespace mav_base {

TestMessagePump::TestMessagePump(SimpleTestTickClock* clock_to_advance)
    : clock_to_advance_(clock_to_advance) {}

TestMessagePump::~TestMessagePump() = default;

void TestMessagePump::Run(Delegate* delegate) {
  const bool saved_quit = quit_;
  quit_ = false;
  while (true) {
    const Delegate::NextWorkInfo next_work_info = delegate->DoSomeWork();
    if (quit_)
      break;
    if (next_work_info.is_immediate())
      continue;
    if (clock_to_advance_ && !next_work_info.delayed_run_time.is_max()) {
      // Virtual time: the thread is not idle while delayed work waits.
      ++sleep_count_;
      clock_to_advance_->AdvanceTo(next_work_info.delayed_run_time);
      continue;
    }

    const bool did_idle_work = delegate->DoIdleWork();
    if (quit_)
      break;
    if (did_idle_work)
      continue;

    WaitForWork(next_work_info);
  }
  quit_ = saved_quit;
}

void TestMessagePump::WaitForWork(
    const Delegate::NextWorkInfo& next_work_info) {
  ++sleep_count_;
  std::unique_lock<std::mutex> lock(lock_);
  if (work_scheduled_) {
    work_scheduled_ = false;
    return;
  }
  const TimeTicks delayed_run_time = next_work_info.delayed_run_time;
  if (delayed_run_time.is_max()) {
    work_arrived_.wait(lock, [this] { return work_scheduled_; });
  } else {
    const TimeDelta remaining = next_work_info.remaining_delay();
    if (remaining.InMicroseconds() > 0) {
      work_arrived_.wait_for(
          lock, std::chrono::microseconds(remaining.InMicroseconds()),
          [this] { return work_scheduled_; });
    }
  }
  work_scheduled_ = false;
}

void TestMessagePump::Quit() {
  quit_ = true;
}

void TestMessagePump::ScheduleWork() {
  ++schedule_work_count_;
  {
    std::lock_guard<std::mutex> lock(lock_);
    work_scheduled_ = true;
  }
  work_arrived_.notify_one();
}

void TestMessagePump::ScheduleDelayedWork(const TimeTicks& delayed_work_time) {
  // Only called on the pump's thread while it is not waiting: the next
  // DoSomeWork() answer carries the same time.
  ++schedule_delayed_work_count_;
  std::lock_guard<std::mutex> lock(lock_);
  last_delayed_work_time_ = delayed_work_time;
}

TimeTicks TestMessagePump::last_delayed_work_time() const {
  std::lock_guard<std::mutex> lock(lock_);
  return last_delayed_work_time_;
}

}  // namespace mav_base
