// TestMessagePump: a message pump for tests, on a mutex and a condition
// variable. It calls DoSomeWork until there is nothing immediate, then
// DoIdleWork, then sleeps until ScheduleWork() or the next delayed time.
// With a clock to advance, delayed work does not count as idle and is not
// slept for: the pump moves that clock to the delayed time and carries on,
// so delayed tasks run at once, in time order, and a quit-when-idle loop
// ends only when no task is left. It counts the wake-up requests it gets.
// Made and run on one thread; ScheduleWork() and the counters may be used
// from any thread.
#ifndef TESTING_TEST_MESSAGE_PUMP_H_
#define TESTING_TEST_MESSAGE_PUMP_H_

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/message_loop/message_pump.h"
#include "base/time/time.h"

namespace mav_base {

class SimpleTestTickClock;

class TestMessagePump : public MessagePump {
 public:
  // `clock_to_advance` (not owned) is the clock the delegate reads, or null
  // to sleep in real time.
  explicit TestMessagePump(SimpleTestTickClock* clock_to_advance = nullptr);
  TestMessagePump(const TestMessagePump&) = delete;
  TestMessagePump& operator=(const TestMessagePump&) = delete;
  ~TestMessagePump() override;

  // MessagePump:
  void Run(Delegate* delegate) override;
  void Quit() override;
  void ScheduleWork() override;
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;

  int schedule_work_count() const { return schedule_work_count_.load(); }
  int schedule_delayed_work_count() const {
    return schedule_delayed_work_count_.load();
  }
  // The time of the last ScheduleDelayedWork call, or null.
  TimeTicks last_delayed_work_time() const;
  // How often Run() went to sleep (or, with a clock, jumped ahead).
  int sleep_count() const { return sleep_count_.load(); }

 private:
  // Sleeps until ScheduleWork() or until `remaining_delay` has passed.
  void WaitForWork(const Delegate::NextWorkInfo& next_work_info);

  SimpleTestTickClock* const clock_to_advance_;
  // Set by Quit() on the pump's thread for the innermost Run().
  bool quit_ = false;

  mutable std::mutex lock_;
  std::condition_variable work_arrived_;
  bool work_scheduled_ = false;
  TimeTicks last_delayed_work_time_;

  std::atomic<int> schedule_work_count_{0};
  std::atomic<int> schedule_delayed_work_count_{0};
  std::atomic<int> sleep_count_{0};
};

}  // namespace mav_base

#endif  // TESTING_TEST_MESSAGE_PUMP_H_
