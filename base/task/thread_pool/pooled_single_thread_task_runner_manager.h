// PooledSingleThreadTaskRunnerManager: makes the pool's single-thread task
// runners. Each runner is bound to one worker thread outside every thread
// group: one of its own (dedicated), or one shared by all runners of the
// same kind of worker and shutdown column (shared). Threads are named
// "ThreadPoolSingleThread[Shared]<kind><id>".
//
// Owned by the pool. Every method may be called from any thread: the lock
// guards the worker list, the shared slots and the flags; workers are
// started, woken and told to exit after it is released. Runners still held
// once their manager is gone refuse every post.
#ifndef BASE_TASK_THREAD_POOL_POOLED_SINGLE_THREAD_TASK_RUNNER_MANAGER_H_
#define BASE_TASK_THREAD_POOL_POOLED_SINGLE_THREAD_TASK_RUNNER_MANAGER_H_

#include <atomic>
#include <string>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/task_executor.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/checked_lock.h"
#include "base/task/thread_pool/environment_config.h"
#include "base/task/thread_pool/tracked_ref.h"

namespace mav_base {

class WorkerThreadObserver;

namespace internal {

class DelayedTaskManager;
class TaskTracker;
class WorkerThread;

class PooledSingleThreadTaskRunnerManager final {
 public:
  // `delayed_task_manager` (not owned) must outlive the manager.
  PooledSingleThreadTaskRunnerManager(TrackedRef<TaskTracker> task_tracker,
                                      DelayedTaskManager* delayed_task_manager);
  PooledSingleThreadTaskRunnerManager(
      const PooledSingleThreadTaskRunnerManager&) = delete;
  PooledSingleThreadTaskRunnerManager& operator=(
      const PooledSingleThreadTaskRunnerManager&) = delete;
  ~PooledSingleThreadTaskRunnerManager();

  // Starts the workers made so far; later ones start when they are made.
  // `worker_thread_observer` (may be null) must outlive the workers.
  void Start(WorkerThreadObserver* worker_thread_observer = nullptr);

  // Wakes the workers whose next task may now run.
  void DidUpdateCanRunPolicy();

  scoped_refptr<SingleThreadTaskRunner> CreateSingleThreadTaskRunner(
      const TaskTraits& traits,
      SingleThreadTaskRunnerThreadMode thread_mode);

  // Joins every worker, also the dedicated ones whose runner went before
  // and that may still be on their way out, then lets the shared ones go.
  // Their queued tasks are destroyed unrun when the workers are.
  void JoinForTesting();

 private:
  class PooledSingleThreadTaskRunner;
  class WorkerThreadDelegate;

  // The shared-slot column: continue-on-shutdown traits get workers of
  // their own, which shutdown does not wait for.
  enum ContinueOnShutdown {
    IS_CONTINUE_ON_SHUTDOWN = 0,
    IS_NOT_CONTINUE_ON_SHUTDOWN = 1,
    CONTINUE_ON_SHUTDOWN_COUNT = 2,
  };

  static ContinueOnShutdown TraitsToContinueOnShutdown(
      const TaskTraits& traits);

  // Lock held.
  WorkerThread* CreateAndRegisterWorkerThreadLockRequired(
      const std::string& name,
      SingleThreadTaskRunnerThreadMode thread_mode,
      ThreadPriority priority_hint);

  // Tells `worker` to exit and moves it to `exiting_workers_`; nothing when
  // it is not known.
  void UnregisterWorkerThread(WorkerThread* worker);
  void ReleaseSharedWorkerThreads();

  // Cleared by the destructor; each runner shares it, so that a runner
  // outliving its manager refuses work.
  const scoped_refptr<RefCountedData<std::atomic<bool>>> alive_;

  const TrackedRef<TaskTracker> task_tracker_;
  DelayedTaskManager* const delayed_task_manager_;

  // Set by Start.
  WorkerThreadObserver* worker_thread_observer_ = nullptr;

  CheckedLock lock_;
  // Guarded by `lock_`, in creation order.
  std::vector<scoped_refptr<WorkerThread>> workers_;
  // Guarded by `lock_`. Workers told to exit before the join: their threads
  // may still be running their exit (the observer's included), so the join
  // waits for them too. Each is dropped once its thread has let go of it.
  std::vector<scoped_refptr<WorkerThread>> exiting_workers_;
  int next_worker_id_ = 0;
  // Null until first used.
  WorkerThread* shared_worker_threads_[ENVIRONMENT_COUNT]
                                      [CONTINUE_ON_SHUTDOWN_COUNT] = {};
  bool started_ = false;
  bool joined_for_testing_ = false;
  // Shared workers let go by JoinForTesting, kept for the runners that
  // still point at them.
  std::vector<scoped_refptr<WorkerThread>> released_workers_for_testing_;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_POOLED_SINGLE_THREAD_TASK_RUNNER_MANAGER_H_
