#include "base/task/thread_pool/pooled_parallel_task_runner.h"

#include <algorithm>
#include <utility>

#include "base/memory/scoped_refptr.h"
#include "base/task/thread_pool/pooled_task_runner_delegate.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task.h"

namespace mav_base {
namespace internal {

PooledParallelTaskRunner::PooledParallelTaskRunner(
    const TaskTraits& traits,
    PooledTaskRunnerDelegate* pooled_task_runner_delegate)
    : traits_(traits),
      pooled_task_runner_delegate_(pooled_task_runner_delegate) {}

PooledParallelTaskRunner::~PooledParallelTaskRunner() = default;

bool PooledParallelTaskRunner::PostDelayedTask(const Location& from_here,
                                               OnceClosure closure,
                                               TimeDelta delay) {
  if (!PooledTaskRunnerDelegate::Exists())
    return false;

  // The sequence is known before it is posted: a worker may run the task
  // and unregister the sequence before PostTaskWithSequence returns.
  auto sequence = MakeRefCounted<Sequence>(traits_, this,
                                           TaskSourceExecutionMode::kParallel);
  Sequence* const raw_sequence = sequence.get();
  {
    CheckedAutoLock auto_lock(lock_);
    sequences_.insert(
        std::lower_bound(sequences_.begin(), sequences_.end(), raw_sequence),
        raw_sequence);
  }

  if (pooled_task_runner_delegate_->PostTaskWithSequence(
          Task(from_here, std::move(closure), delay), std::move(sequence))) {
    return true;
  }
  // A refused task never reached the sequence, which therefore never takes
  // a reference on this runner and would never unregister itself.
  UnregisterSequence(raw_sequence);
  return false;
}

bool PooledParallelTaskRunner::RunsTasksInCurrentSequence() const {
  return PooledTaskRunnerDelegate::Exists() &&
         pooled_task_runner_delegate_->IsRunningPoolWithTraits(traits_);
}

void PooledParallelTaskRunner::UnregisterSequence(Sequence* sequence) {
  CheckedAutoLock auto_lock(lock_);
  auto it = std::lower_bound(sequences_.begin(), sequences_.end(), sequence);
  if (it != sequences_.end() && *it == sequence)
    sequences_.erase(it);
}

size_t PooledParallelTaskRunner::GetNumSequencesForTesting() const {
  CheckedAutoLock auto_lock(lock_);
  return sequences_.size();
}

}  // namespace internal
}  // namespace mav_base
