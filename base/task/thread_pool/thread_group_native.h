// ThreadGroupNative: a thread group without threads of its own. Each unit
// of work it submits to the system's thread pool runs one task of one task
// source on whatever thread the system picks, then re-queues the source.
// Concurrency is left to the system: the group submits one unit per source
// that could use a worker. The platform subclass says how work is
// submitted and waited for.
//
// Owned by the pool; every method may be called from any thread. The lock
// guards the pending count, the started and joined flags and the queue;
// work is submitted only after it is released.
#ifndef BASE_TASK_THREAD_POOL_THREAD_GROUP_NATIVE_H_
#define BASE_TASK_THREAD_POOL_THREAD_GROUP_NATIVE_H_

#include <stddef.h>

#include "base/task/thread_pool/thread_group.h"

namespace mav_base {
namespace internal {

class ThreadGroupNative : public ThreadGroup {
 public:
  ThreadGroupNative(const ThreadGroupNative&) = delete;
  ThreadGroupNative& operator=(const ThreadGroupNative&) = delete;
  ~ThreadGroupNative() override;

  // Work queued before is submitted now.
  void Start(WorkerEnvironment worker_environment = WorkerEnvironment::NONE);

  // ThreadGroup:
  // Waits for the submitted work; nothing is submitted afterwards.
  void JoinForTesting() override;
  size_t GetMaxConcurrentNonBlockedTasksDeprecated() const override;

 protected:
  ThreadGroupNative(TrackedRef<TaskTracker> task_tracker,
                    TrackedRef<Delegate> delegate,
                    ThreadGroup* predecessor_thread_group);

  // One unit of work: runs one task of the next source, on a system thread.
  void RunNextTaskSourceImpl();

  // Waits until every submitted unit has run.
  virtual void JoinImpl() = 0;
  virtual void StartImpl() = 0;
  // Submits one unit that calls RunNextTaskSourceImpl.
  virtual void SubmitWork() = 0;

 private:
  class ScopedWorkersExecutor;

  // ThreadGroup:
  void EnsureEnoughWorkersLockRequired(
      BaseScopedWorkersExecutor* executor) override;
  void RunWithWorkersExecutor(void* action,
                              WorkersExecutorFunction run) override;

  // The source a unit runs a task of, or empty.
  RegisteredTaskSource GetWork();

  // Lock held.
  void UpdateMinAllowedPriorityLockRequired();

  // Guarded by `lock_`.
  bool started_ = false;
  bool join_started_ = false;
  // Units submitted and not begun yet.
  size_t num_pending_threadpool_work_ = 0;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_THREAD_GROUP_NATIVE_H_
