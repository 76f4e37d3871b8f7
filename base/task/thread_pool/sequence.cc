#include "base/task/thread_pool/sequence.h"

#include <utility>

#include "base/critical_closure.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/thread_pool/checked_lock.h"
#include "base/task/thread_pool/pooled_parallel_task_runner.h"

namespace mav_base {
namespace internal {

namespace {

void DestroyTasksUnrun(circular_deque<Task> queue) {
  while (!queue.empty())
    queue.pop_front();
}

}  // namespace

Sequence::Transaction::Transaction(Sequence* sequence)
    : TaskSource::Transaction(sequence) {}

Sequence::Transaction::Transaction(Sequence::Transaction&& other) = default;

Sequence::Transaction::~Transaction() = default;

bool Sequence::Transaction::WillPushTask() const {
  const Sequence* const seq = sequence();
  return seq->queue_.empty() && !seq->has_worker_.load();
}

void Sequence::Transaction::PushTask(Task task) {
  CHECK(task.task);
  Sequence* const seq = sequence();
  task.queue_time = TimeTicks::Now();
  if (seq->traits_.shutdown_behavior() ==
      TaskShutdownBehavior::BLOCK_SHUTDOWN) {
    task.task = MakeCriticalClosure(std::move(task.task));
  }
  // The first task of an idle sequence keeps its runner alive until the
  // sequence is empty again.
  if (seq->queue_.empty() && !seq->has_worker_.load() && seq->task_runner())
    seq->task_runner_ref_ = seq->task_runner();
  seq->queue_.push_back(std::move(task));
}

Sequence::Sequence(const TaskTraits& traits,
                   TaskRunner* task_runner,
                   TaskSourceExecutionMode execution_mode)
    : TaskSource(traits, task_runner, execution_mode) {}

Sequence::~Sequence() = default;

Sequence::Transaction Sequence::BeginTransaction() {
  return Transaction(this);
}

ExecutionEnvironment Sequence::GetExecutionEnvironment() {
  return {token_, &sequence_local_storage_};
}

size_t Sequence::GetRemainingConcurrency() const {
  return 1;
}

TaskSource::RunStatus Sequence::WillRunTask() {
  // One worker at a time.
  has_worker_.store(true);
  return RunStatus::kAllowedSaturated;
}

Task Sequence::TakeTask(TaskSource::Transaction* transaction) {
  CheckedAutoLockMaybe auto_lock(transaction ? nullptr : &lock_);
  DCHECK(has_worker_.load());
  if (queue_.empty())
    return Task();
  Task next_task = std::move(queue_.front());
  queue_.pop_front();
  return next_task;
}

bool Sequence::DidProcessTask(TaskSource::Transaction* transaction) {
  CheckedAutoLockMaybe auto_lock(transaction ? nullptr : &lock_);
  has_worker_.store(false);
  if (queue_.empty()) {
    ReleaseTaskRunner();
    return false;
  }
  return true;
}

Task Sequence::Clear(TaskSource::Transaction* transaction) {
  CheckedAutoLockMaybe auto_lock(transaction ? nullptr : &lock_);
  // A worker that holds the sequence releases the runner in DidProcessTask.
  if (!queue_.empty() && !has_worker_.load())
    ReleaseTaskRunner();
  circular_deque<Task> queue;
  queue.swap(queue_);
  // Run or not, the clear task destroys the queued tasks unrun.
  return Task(FROM_HERE, BindOnce(&DestroyTasksUnrun, std::move(queue)),
              TimeDelta());
}

SequenceSortKey Sequence::GetSortKey() const {
  DCHECK(!queue_.empty());
  if (queue_.empty())
    return SequenceSortKey(traits_.priority(), TimeTicks());
  return SequenceSortKey(traits_.priority(), queue_.front().queue_time);
}

void Sequence::ReleaseTaskRunner() {
  if (!task_runner_ref_)
    return;
  if (execution_mode() == TaskSourceExecutionMode::kParallel) {
    static_cast<PooledParallelTaskRunner*>(task_runner())
        ->UnregisterSequence(this);
  }
  // May destroy the runner; the caller still holds a reference on this
  // sequence.
  task_runner_ref_ = nullptr;
}

}  // namespace internal
}  // namespace mav_base
