// PooledSequencedTaskRunner: a pool runner whose tasks run one at a time,
// in posting order, through its one sequence; its priority may be changed
// later, which can move its queued work to another thread group.
//
// Shared by scoped_refptr; every method may be called from any thread.
#ifndef BASE_TASK_THREAD_POOL_POOLED_SEQUENCED_TASK_RUNNER_H_
#define BASE_TASK_THREAD_POOL_POOLED_SEQUENCED_TASK_RUNNER_H_

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/task_traits.h"
#include "base/time/time.h"

namespace mav_base {

// A sequenced runner whose priority may be changed after it was made.
class UpdateableSequencedTaskRunner : public SequencedTaskRunner {
 public:
  virtual void UpdatePriority(TaskPriority priority) = 0;

 protected:
  ~UpdateableSequencedTaskRunner() override = default;
};

namespace internal {

class PooledTaskRunnerDelegate;
class Sequence;

class PooledSequencedTaskRunner : public UpdateableSequencedTaskRunner {
 public:
  // `pooled_task_runner_delegate` (not owned) is the pool.
  PooledSequencedTaskRunner(
      const TaskTraits& traits,
      PooledTaskRunnerDelegate* pooled_task_runner_delegate);
  PooledSequencedTaskRunner(const PooledSequencedTaskRunner&) = delete;
  PooledSequencedTaskRunner& operator=(const PooledSequencedTaskRunner&) =
      delete;

  // UpdateableSequencedTaskRunner:
  bool PostDelayedTask(const Location& from_here,
                       OnceClosure closure,
                       TimeDelta delay) override;
  // Pool tasks never run in nested loops: the same as PostDelayedTask.
  bool PostNonNestableDelayedTask(const Location& from_here,
                                  OnceClosure closure,
                                  TimeDelta delay) override;
  // True only inside a task of this runner.
  bool RunsTasksInCurrentSequence() const override;
  void UpdatePriority(TaskPriority priority) override;

 private:
  ~PooledSequencedTaskRunner() override;

  PooledTaskRunnerDelegate* const pooled_task_runner_delegate_;
  const scoped_refptr<Sequence> sequence_;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_POOLED_SEQUENCED_TASK_RUNNER_H_
