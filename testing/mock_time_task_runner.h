// MockTimeTaskRunner: a SingleThreadTaskRunner on virtual time, for tests
// and the probe tool's simulations. Tasks run in the order of their due time
// (posting order among equals) when the caller moves the clock with
// FastForwardBy or runs what is due with RunUntilIdle; before each task the
// clock moves to its due time. The clock is a SimpleTestTickClock that the
// code under test reads (give clock() to timers and pacers as their
// TickClock). Posting works from any thread; running belongs to the
// creating thread.
#ifndef TESTING_MOCK_TIME_TASK_RUNNER_H_
#define TESTING_MOCK_TIME_TASK_RUNNER_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <utility>

#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/platform_thread.h"
#include "testing/simple_test_tick_clock.h"

namespace mav_base {

class MockTimeTaskRunner : public SingleThreadTaskRunner {
 public:
  MockTimeTaskRunner();
  MockTimeTaskRunner(const MockTimeTaskRunner&) = delete;
  MockTimeTaskRunner& operator=(const MockTimeTaskRunner&) = delete;

  bool PostDelayedTask(const Location& from_here,
                       OnceClosure task,
                       TimeDelta delay) override;
  bool PostNonNestableDelayedTask(const Location& from_here,
                                  OnceClosure task,
                                  TimeDelta delay) override;
  bool RunsTasksInCurrentSequence() const override;

  // Runs every task due by now + `delta` (tasks they post included, when
  // due in time), moving the clock to each task's time, then to the end.
  void FastForwardBy(TimeDelta delta);
  // Moves to `ticks` the same way; nothing when it is not later than now.
  void FastForwardTo(TimeTicks ticks);
  // Runs what is due now.
  void RunUntilIdle() { FastForwardBy(TimeDelta()); }

  size_t NumPendingTasks() const;
  // Destroys the queued tasks unrun. A timer's wake-up holds its runner, so
  // a test ends with this (after destroying the timers' owners) to break
  // the cycle.
  void ClearPendingTasks();

  const SimpleTestTickClock* clock() const { return &clock_; }
  TimeTicks NowTicks() const { return clock_.NowTicks(); }

 private:
  ~MockTimeTaskRunner() override;

  bool RunOneDueBy(TimeTicks end);

  const PlatformThreadId thread_id_;
  SimpleTestTickClock clock_;
  mutable Lock lock_;
  std::map<std::pair<TimeTicks, uint64_t>, OnceClosure> tasks_;
  uint64_t next_ = 0;
};

}  // namespace mav_base

#endif  // TESTING_MOCK_TIME_TASK_RUNNER_H_
