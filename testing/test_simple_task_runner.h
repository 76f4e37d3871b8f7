// TestSimpleTaskRunner: a SingleThreadTaskRunner for tests that only queues.
// Tasks run when the test calls RunPendingTasks() or RunUntilIdle(), on the
// calling thread, in posting order (delays are recorded, not waited for).
// RunsTasksInCurrentSequence() is true on the thread that created the
// runner. Posting and the queries may be used from any thread; running
// belongs to the creating thread.
//
// ScopedTestSimpleTaskRunner makes a new runner the current thread's
// ThreadTaskRunnerHandle for its lifetime, so that code under test finds it
// through ThreadTaskRunnerHandle::Get() / SequencedTaskRunnerHandle::Get().
#ifndef TESTING_TEST_SIMPLE_TASK_RUNNER_H_
#define TESTING_TEST_SIMPLE_TASK_RUNNER_H_

#include <stddef.h>

#include <deque>

#include "base/memory/scoped_refptr.h"
#include "base/pending_task.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"

namespace mav_base {

class TestSimpleTaskRunner : public SingleThreadTaskRunner {
 public:
  TestSimpleTaskRunner();
  TestSimpleTaskRunner(const TestSimpleTaskRunner&) = delete;
  TestSimpleTaskRunner& operator=(const TestSimpleTaskRunner&) = delete;

  bool PostDelayedTask(const Location& from_here,
                       OnceClosure task,
                       TimeDelta delay) override;
  bool PostNonNestableDelayedTask(const Location& from_here,
                                  OnceClosure task,
                                  TimeDelta delay) override;
  bool RunsTasksInCurrentSequence() const override;

  // Moves the queued tasks out; the caller destroys (or runs) them.
  std::deque<PendingTask> TakePendingTasks();
  size_t NumPendingTasks() const;
  bool HasPendingTask() const;
  // Destroys the queued tasks unrun, outside the lock.
  void ClearPendingTasks();

  // Runs the tasks queued now; tasks they post wait for the next call.
  void RunPendingTasks();
  // Runs until the queue stays empty.
  void RunUntilIdle();

 protected:
  ~TestSimpleTaskRunner() override;

 private:
  bool Enqueue(const Location& from_here,
               OnceClosure task,
               TimeDelta delay,
               Nestable nestable);

  const PlatformThreadId thread_id_;
  mutable Lock lock_;
  std::deque<PendingTask> pending_tasks_;
};

class ScopedTestSimpleTaskRunner {
 public:
  ScopedTestSimpleTaskRunner();
  ~ScopedTestSimpleTaskRunner();
  ScopedTestSimpleTaskRunner(const ScopedTestSimpleTaskRunner&) = delete;
  ScopedTestSimpleTaskRunner& operator=(const ScopedTestSimpleTaskRunner&) =
      delete;

  const scoped_refptr<TestSimpleTaskRunner>& task_runner() const {
    return task_runner_;
  }

 private:
  scoped_refptr<TestSimpleTaskRunner> task_runner_;
  ThreadTaskRunnerHandle handle_;
};

}  // namespace mav_base

#endif  // TESTING_TEST_SIMPLE_TASK_RUNNER_H_
