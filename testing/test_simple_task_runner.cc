#include "testing/test_simple_task_runner.h"

#include <utility>

#include "base/functional/callback.h"
#include "base/logging.h"

namespace mav_base {

TestSimpleTaskRunner::TestSimpleTaskRunner()
    : thread_id_(PlatformThread::CurrentId()) {}

TestSimpleTaskRunner::~TestSimpleTaskRunner() = default;

bool TestSimpleTaskRunner::PostDelayedTask(const Location& from_here,
                                           OnceClosure task,
                                           TimeDelta delay) {
  return Enqueue(from_here, std::move(task), delay, Nestable::kNestable);
}

bool TestSimpleTaskRunner::PostNonNestableDelayedTask(const Location& from_here,
                                                      OnceClosure task,
                                                      TimeDelta delay) {
  return Enqueue(from_here, std::move(task), delay, Nestable::kNonNestable);
}

bool TestSimpleTaskRunner::RunsTasksInCurrentSequence() const {
  return PlatformThread::CurrentId() == thread_id_;
}

bool TestSimpleTaskRunner::Enqueue(const Location& from_here,
                                   OnceClosure task,
                                   TimeDelta delay,
                                   Nestable nestable) {
  AutoLock auto_lock(lock_);
  // The delay is kept as a run time after the null time, for inspection.
  pending_tasks_.emplace_back(from_here, std::move(task), TimeTicks() + delay,
                              nestable);
  return true;
}

std::deque<PendingTask> TestSimpleTaskRunner::TakePendingTasks() {
  AutoLock auto_lock(lock_);
  return std::exchange(pending_tasks_, std::deque<PendingTask>());
}

size_t TestSimpleTaskRunner::NumPendingTasks() const {
  AutoLock auto_lock(lock_);
  return pending_tasks_.size();
}

bool TestSimpleTaskRunner::HasPendingTask() const {
  return NumPendingTasks() > 0;
}

void TestSimpleTaskRunner::ClearPendingTasks() {
  // Destroyed outside the lock: a task's bound arguments may post here.
  std::deque<PendingTask> tasks = TakePendingTasks();
}

void TestSimpleTaskRunner::RunPendingTasks() {
  DCHECK(RunsTasksInCurrentSequence());
  std::deque<PendingTask> tasks = TakePendingTasks();
  for (PendingTask& pending_task : tasks)
    std::move(pending_task.task).Run();
}

void TestSimpleTaskRunner::RunUntilIdle() {
  while (HasPendingTask())
    RunPendingTasks();
}

ScopedTestSimpleTaskRunner::ScopedTestSimpleTaskRunner()
    : task_runner_(MakeRefCounted<TestSimpleTaskRunner>()),
      handle_(task_runner_) {}

ScopedTestSimpleTaskRunner::~ScopedTestSimpleTaskRunner() = default;

}  // namespace mav_base
