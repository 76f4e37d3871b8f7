// PooledParallelTaskRunner: a pool runner whose tasks may run at the same
// time: each post makes a sequence of its own. The runner remembers the
// sequences that still have tasks; a sequence forgets itself (through
// UnregisterSequence) when it drops its reference on the runner.
//
// Shared by scoped_refptr; every method may be called from any thread. The
// lock guards the set of sequences; it is taken after a sequence's lock,
// never before one.
#ifndef BASE_TASK_THREAD_POOL_POOLED_PARALLEL_TASK_RUNNER_H_
#define BASE_TASK_THREAD_POOL_POOLED_PARALLEL_TASK_RUNNER_H_

#include <stddef.h>

#include <vector>

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/task/task_runner.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/checked_lock.h"
#include "base/time/time.h"

namespace mav_base {
namespace internal {

class PooledTaskRunnerDelegate;
class Sequence;

class PooledParallelTaskRunner : public TaskRunner {
 public:
  // `pooled_task_runner_delegate` (not owned) is the pool.
  PooledParallelTaskRunner(
      const TaskTraits& traits,
      PooledTaskRunnerDelegate* pooled_task_runner_delegate);
  PooledParallelTaskRunner(const PooledParallelTaskRunner&) = delete;
  PooledParallelTaskRunner& operator=(const PooledParallelTaskRunner&) = delete;

  // TaskRunner:
  bool PostDelayedTask(const Location& from_here,
                       OnceClosure closure,
                       TimeDelta delay) override;
  // True on any thread of the group the traits go to.
  bool RunsTasksInCurrentSequence() const override;

  // Forgets `sequence`; nothing when it is not known.
  void UnregisterSequence(Sequence* sequence);

  size_t GetNumSequencesForTesting() const;

 private:
  ~PooledParallelTaskRunner() override;

  const TaskTraits traits_;
  PooledTaskRunnerDelegate* const pooled_task_runner_delegate_;

  mutable CheckedLock lock_;
  // Sorted; guarded by `lock_`. Not owned: each sequence removes itself
  // before it lets go of the runner.
  std::vector<Sequence*> sequences_;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_POOLED_PARALLEL_TASK_RUNNER_H_
