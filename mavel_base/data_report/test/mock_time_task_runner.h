// Test helper: a SingleThreadTaskRunner on virtual time. Tasks run in the
// order of their due time (posting order among equals) when the test moves
// the clock with FastForwardBy or runs what is due with RunUntilIdle; the
// clock is a SimpleTestTickClock that the code under test may read. Posting
// works from any thread; running belongs to the creating thread.
#ifndef MAVEL_BASE_DATA_REPORT_TEST_MOCK_TIME_TASK_RUNNER_H_
#define MAVEL_BASE_DATA_REPORT_TEST_MOCK_TIME_TASK_RUNNER_H_

#include <stdint.h>

#include <map>
#include <utility>

#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/platform_thread.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace test {

class MockTimeTaskRunner : public mav_base::SingleThreadTaskRunner {
 public:
  MockTimeTaskRunner() : thread_id_(mav_base::PlatformThread::CurrentId()) {}

  bool PostDelayedTask(const mav_base::Location& from_here,
                       mav_base::OnceClosure task,
                       mav_base::TimeDelta delay) override {
    mav_base::AutoLock hold(lock_);
    tasks_.emplace(std::make_pair(clock_.NowTicks() + delay, next_++),
                   std::move(task));
    return true;
  }
  bool PostNonNestableDelayedTask(const mav_base::Location& from_here,
                                  mav_base::OnceClosure task,
                                  mav_base::TimeDelta delay) override {
    return PostDelayedTask(from_here, std::move(task), delay);
  }
  bool RunsTasksInCurrentSequence() const override {
    return mav_base::PlatformThread::CurrentId() == thread_id_;
  }

  // Runs every task due by now + `delta`, moving the clock to each task's
  // time, then to the end.
  void FastForwardBy(mav_base::TimeDelta delta) {
    const mav_base::TimeTicks end = clock_.NowTicks() + delta;
    while (RunOneDueBy(end)) {
    }
    clock_.AdvanceTo(end);
  }
  void RunUntilIdle() { FastForwardBy(mav_base::TimeDelta()); }

  const mav_base::SimpleTestTickClock* clock() const { return &clock_; }
  mav_base::TimeTicks NowTicks() const { return clock_.NowTicks(); }

 private:
  ~MockTimeTaskRunner() override = default;

  bool RunOneDueBy(mav_base::TimeTicks end) {
    mav_base::OnceClosure task;
    {
      mav_base::AutoLock hold(lock_);
      if (tasks_.empty() || tasks_.begin()->first.first > end)
        return false;
      clock_.AdvanceTo(tasks_.begin()->first.first);
      task = std::move(tasks_.begin()->second);
      tasks_.erase(tasks_.begin());
    }
    std::move(task).Run();
    return true;
  }

  const mav_base::PlatformThreadId thread_id_;
  mav_base::SimpleTestTickClock clock_;
  mav_base::Lock lock_;
  std::map<std::pair<mav_base::TimeTicks, uint64_t>, mav_base::OnceClosure>
      tasks_;
  uint64_t next_ = 0;
};

}  // namespace test
}  // namespace mavel

#endif  // MAVEL_BASE_DATA_REPORT_TEST_MOCK_TIME_TASK_RUNNER_H_
