/*
 * Forwards posts and priority changes to the pool, with the sequence made in the constructor as
 * the target of both. These calls first check that a pool delegate exists, while the
 * current-sequence test only compares tokens and needs no pool.
 */
#include "base/task/thread_pool/pooled_sequenced_task_runner.h"

#include <utility>

#include "base/sequence_token.h"
#include "base/task/thread_pool/pooled_task_runner_delegate.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task.h"

namespace mav_base {
namespace internal {

PooledSequencedTaskRunner::PooledSequencedTaskRunner(
    const TaskTraits& traits,
    PooledTaskRunnerDelegate* pooled_task_runner_delegate)
    : pooled_task_runner_delegate_(pooled_task_runner_delegate),
      sequence_(MakeRefCounted<Sequence>(traits,
                                         this,
                                         TaskSourceExecutionMode::kSequenced)) {
}

PooledSequencedTaskRunner::~PooledSequencedTaskRunner() = default;

bool PooledSequencedTaskRunner::PostDelayedTask(const Location& from_here,
                                                OnceClosure closure,
                                                TimeDelta delay) {
  // Without a pool the closure is destroyed unrun and the caller gets false.
  if (!PooledTaskRunnerDelegate::Exists())
    return false;
  // The runner keeps its own reference to the sequence, so later posts land in the same one.
  return pooled_task_runner_delegate_->PostTaskWithSequence(
      Task(from_here, std::move(closure), delay), sequence_);
}

bool PooledSequencedTaskRunner::PostNonNestableDelayedTask(
    const Location& from_here,
    OnceClosure closure,
    TimeDelta delay) {
  return PostDelayedTask(from_here, std::move(closure), delay);
}

bool PooledSequencedTaskRunner::RunsTasksInCurrentSequence() const {
  // The token belongs to the sequence, so the answer does not depend on which worker runs the
  // task.
  return sequence_->token() == SequenceToken::GetForCurrentThread();
}

void PooledSequencedTaskRunner::UpdatePriority(TaskPriority priority) {
  if (!PooledTaskRunnerDelegate::Exists())
    return;
  pooled_task_runner_delegate_->UpdatePriority(sequence_, priority);
}

}  // namespace internal
}  // namespace mav_base
