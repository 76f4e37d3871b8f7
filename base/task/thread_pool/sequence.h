// Sequence: the pool's only kind of task source, a FIFO of tasks that run
// one at a time, each on whichever worker takes the sequence. A sequenced or
// single-thread runner owns one for good; a parallel runner makes one per
// posted task. While it has tasks, the sequence holds a strong reference on
// the runner that created it.
//
// Reference counted and shared between the posting threads, the priority
// queue and the worker; its queue, traits and runner reference change only
// under its lock (a Transaction, or the lock the call takes itself).
#ifndef BASE_TASK_THREAD_POOL_SEQUENCE_H_
#define BASE_TASK_THREAD_POOL_SEQUENCE_H_

#include <stddef.h>

#include <atomic>

#include "base/containers/circular_deque.h"
#include "base/memory/scoped_refptr.h"
#include "base/sequence_token.h"
#include "base/task/task_runner.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/sequence_sort_key.h"
#include "base/task/thread_pool/task.h"
#include "base/task/thread_pool/task_source.h"
#include "base/threading/sequence_local_storage_map.h"

namespace mav_base {
namespace internal {

class Sequence : public TaskSource {
 public:
  // A transaction that may also push tasks.
  class Transaction : public TaskSource::Transaction {
   public:
    Transaction(Transaction&& other);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    // Whether the sequence must be queued in a thread group once the next
    // task is pushed: it is empty and no worker has it.
    bool WillPushTask() const;

    // Appends `task` (its closure must be set), stamped with the time of
    // the push. A block-shutdown task is wrapped in a critical closure.
    void PushTask(Task task);

    Sequence* sequence() const { return static_cast<Sequence*>(task_source()); }

   private:
    friend class Sequence;

    explicit Transaction(Sequence* sequence);
  };

  // `task_runner` is the runner that posts to the sequence (may be null).
  Sequence(const TaskTraits& traits,
           TaskRunner* task_runner,
           TaskSourceExecutionMode execution_mode);
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  // Takes the sequence's lock.
  [[nodiscard]] Transaction BeginTransaction();

  // TaskSource:
  ExecutionEnvironment GetExecutionEnvironment() override;
  size_t GetRemainingConcurrency() const override;

  const SequenceToken& token() const { return token_; }

 private:
  ~Sequence() override;

  // TaskSource:
  RunStatus WillRunTask() override;
  Task TakeTask(TaskSource::Transaction* transaction) override;
  bool DidProcessTask(TaskSource::Transaction* transaction) override;
  Task Clear(TaskSource::Transaction* transaction) override;
  SequenceSortKey GetSortKey() const override;

  // Drops the runner reference taken by the first push; a parallel runner
  // forgets the sequence first. Lock held.
  void ReleaseTaskRunner();

  const SequenceToken token_ = SequenceToken::Create();

  // Guarded by the lock.
  circular_deque<Task> queue_;

  // Set by WillRunTask under the owner's lock, cleared by DidProcessTask
  // under the sequence's lock.
  std::atomic<bool> has_worker_{false};

  // Held from the first push into an idle, empty sequence until it is
  // empty again with no worker. Guarded by the lock.
  scoped_refptr<TaskRunner> task_runner_ref_;

  // Used only by the worker that runs the sequence.
  SequenceLocalStorageMap sequence_local_storage_;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_SEQUENCE_H_
