#include "testing/mock_time_task_runner.h"

namespace mav_base {

MockTimeTaskRunner::MockTimeTaskRunner()
    : thread_id_(PlatformThread::CurrentId()) {}

MockTimeTaskRunner::~MockTimeTaskRunner() = default;

bool MockTimeTaskRunner::PostDelayedTask(const Location& from_here,
                                         OnceClosure task,
                                         TimeDelta delay) {
  if (delay < TimeDelta())
    delay = TimeDelta();
  AutoLock hold(lock_);
  tasks_.emplace(std::make_pair(clock_.NowTicks() + delay, next_++),
                 std::move(task));
  return true;
}

bool MockTimeTaskRunner::PostNonNestableDelayedTask(const Location& from_here,
                                                    OnceClosure task,
                                                    TimeDelta delay) {
  return PostDelayedTask(from_here, std::move(task), delay);
}

bool MockTimeTaskRunner::RunsTasksInCurrentSequence() const {
  return PlatformThread::CurrentId() == thread_id_;
}

void MockTimeTaskRunner::FastForwardBy(TimeDelta delta) {
  FastForwardTo(clock_.NowTicks() + delta);
}

void MockTimeTaskRunner::FastForwardTo(TimeTicks end) {
  while (RunOneDueBy(end)) {
  }
  clock_.AdvanceTo(end);
}

size_t MockTimeTaskRunner::NumPendingTasks() const {
  AutoLock hold(lock_);
  return tasks_.size();
}

void MockTimeTaskRunner::ClearPendingTasks() {
  for (;;) {
    std::map<std::pair<TimeTicks, uint64_t>, OnceClosure> tasks;
    {
      AutoLock hold(lock_);
      if (tasks_.empty())
        return;
      tasks.swap(tasks_);
    }
    // Destroyed outside the lock: a dropped task may post again.
  }
}

bool MockTimeTaskRunner::RunOneDueBy(TimeTicks end) {
  OnceClosure task;
  {
    AutoLock hold(lock_);
    if (tasks_.empty() || tasks_.begin()->first.first > end)
      return false;
    clock_.AdvanceTo(tasks_.begin()->first.first);
    task = std::move(tasks_.begin()->second);
    tasks_.erase(tasks_.begin());
  }
  // Run (and destroy) outside the lock: the task may post.
  std::move(task).Run();
  return true;
}

}  // namespace mav_base
