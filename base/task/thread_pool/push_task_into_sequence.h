// The one way a pool runner hands a task to its sequence: the sequence is
// registered with the tracker when it goes from empty to non-empty, and the
// tracker may refuse either step. Header only; any thread.
#ifndef BASE_TASK_THREAD_POOL_PUSH_TASK_INTO_SEQUENCE_H_
#define BASE_TASK_THREAD_POOL_PUSH_TASK_INTO_SEQUENCE_H_

#include <utility>

#include "base/memory/scoped_refptr.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task.h"
#include "base/task/thread_pool/task_source.h"
#include "base/task/thread_pool/task_tracker.h"

namespace mav_base {
namespace internal {

// Pushes `task` into `sequence`. When the sequence must be queued,
// `enqueue` receives it with its still-open transaction (the sequence's lock
// is held until `enqueue` lets the transaction go). False, with the task
// destroyed unrun, when the tracker refuses.
template <typename Enqueue>
bool PushTaskIntoSequence(TaskTracker* task_tracker,
                          scoped_refptr<Sequence> sequence,
                          Task task,
                          Enqueue&& enqueue) {
  // Declared first so that a dropped registration ends after the
  // sequence's lock is released.
  RegisteredTaskSource task_source;
  Sequence::Transaction transaction = sequence->BeginTransaction();

  if (transaction.WillPushTask()) {
    task_source = task_tracker->RegisterTaskSource(sequence);
    if (!task_source)
      return false;
  }
  if (!task_tracker->WillPostTaskNow(task, transaction.traits().priority()))
    return false;

  transaction.PushTask(std::move(task));
  if (task_source) {
    std::forward<Enqueue>(enqueue)(TransactionWithRegisteredTaskSource(
        std::move(task_source), std::move(transaction)));
  }
  return true;
}

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_PUSH_TASK_INTO_SEQUENCE_H_
