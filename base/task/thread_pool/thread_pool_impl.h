// ThreadPoolImpl: the process-wide worker pool. It is the executor behind
// posting by traits that name the thread pool, the factory of the pool's
// task runners, and the owner of the task tracker, the service thread, the
// delayed task manager, the single-thread runner manager and two thread
// groups: a foreground group on a concurrent dispatch queue (every task
// that is not BEST_EFFORT, and BEST_EFFORT tasks that must use foreground
// threads) and a background group of at most 2 threads of its own
// ("Mav_ThreadPoolBackgroundWorker") for the other BEST_EFFORT tasks.
//
// Made once per process (ThreadPoolInstance::Create) and kept; it may be
// destroyed only after JoinForTesting, which the destructor does itself
// when needed. Posting and runner creation are thread-safe; Start,
// Shutdown, the fences and the test operations belong to the owner, on one
// thread. Posting takes a sequence's lock, then the target group's.
#ifndef BASE_TASK_THREAD_POOL_THREAD_POOL_IMPL_H_
#define BASE_TASK_THREAD_POOL_THREAD_POOL_IMPL_H_

#include <atomic>
#include <memory>

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/strings/string_piece.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/task_executor.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/delayed_task_manager.h"
#include "base/task/thread_pool/pooled_single_thread_task_runner_manager.h"
#include "base/task/thread_pool/pooled_task_runner_delegate.h"
#include "base/task/thread_pool/thread_group.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/task/thread_pool/tracked_ref.h"
#include "base/time/time.h"

namespace mav_base {
namespace internal {

class ServiceThread;
class TaskTrackerPosix;
class ThreadGroupImpl;

class ThreadPoolImpl : public ThreadPoolInstance,
                       public TaskExecutor,
                       public ThreadGroup::Delegate,
                       public PooledTaskRunnerDelegate {
 public:
  // `name` names the task tracker ("mavel" at engine start).
  explicit ThreadPoolImpl(StringPiece name);
  ThreadPoolImpl(const ThreadPoolImpl&) = delete;
  ThreadPoolImpl& operator=(const ThreadPoolImpl&) = delete;
  ~ThreadPoolImpl() override;

  // ThreadPoolInstance:
  void Start(const InitParams& init_params,
             WorkerThreadObserver* worker_thread_observer) override;
  void Shutdown() override;
  void FlushForTesting() override;
  void FlushAsyncForTesting(OnceClosure flush_callback) override;
  void JoinForTesting() override;
  int GetMaxConcurrentNonBlockedTasksWithTraitsDeprecated(
      const TaskTraits& traits) const override;
  void BeginFence() override;
  void EndFence() override;
  void BeginBestEffortFence() override;
  void EndBestEffortFence() override;

  // TaskExecutor:
  bool PostDelayedTask(const Location& from_here,
                       const TaskTraits& traits,
                       OnceClosure task,
                       TimeDelta delay) override;
  scoped_refptr<TaskRunner> CreateTaskRunner(const TaskTraits& traits) override;
  scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(
      const TaskTraits& traits) override;
  scoped_refptr<SingleThreadTaskRunner> CreateSingleThreadTaskRunner(
      const TaskTraits& traits,
      SingleThreadTaskRunnerThreadMode thread_mode) override;
  // Null: a task posted straight to the pool has no runner to continue on.
  scoped_refptr<SequencedTaskRunner> GetContinuationTaskRunner() override;

  // PooledTaskRunnerDelegate:
  bool ShouldYield(const TaskSource* task_source) const override;
  bool PostTaskWithSequence(Task task,
                            scoped_refptr<Sequence> sequence) override;
  bool EnqueueJobTaskSource(scoped_refptr<TaskSource> task_source) override;
  void RemoveJobTaskSource(scoped_refptr<TaskSource> task_source) override;
  bool IsRunningPoolWithTraits(const TaskTraits& traits) const override;
  void UpdatePriority(scoped_refptr<TaskSource> task_source,
                      TaskPriority priority) override;

  // The background group, for tests; null when background workers cannot
  // be used.
  ThreadGroupImpl* background_thread_group_for_testing() const {
    return background_thread_group_.get();
  }

 private:
  // ThreadGroup::Delegate:
  ThreadGroup* GetThreadGroupForTraits(const TaskTraits& traits) override;

  ThreadGroup* GetThreadGroupForTraitsImpl(const TaskTraits& traits) const;

  // Stores the can-run policy the fences and shutdown call for and tells
  // the groups.
  void UpdateCanRunPolicy();

  // Pushes `task` into `sequence` and queues the sequence when it was idle.
  bool PostTaskWithSequenceNow(Task task, scoped_refptr<Sequence> sequence);

  void ReportHeartbeatMetrics() const;

  const std::unique_ptr<TaskTrackerPosix> task_tracker_;
  std::unique_ptr<ServiceThread> service_thread_;
  DelayedTaskManager delayed_task_manager_;
  PooledSingleThreadTaskRunnerManager single_thread_task_runner_manager_;

  // Replaced at Start by the dispatch-queue group; read by posting threads,
  // hence atomic.
  std::unique_ptr<ThreadGroup> foreground_thread_group_;
  std::atomic<ThreadGroup*> foreground_thread_group_ptr_{nullptr};
  // The group built before Start, kept until destruction: a post that read
  // the old pointer while Start replaced it is forwarded by it.
  std::unique_ptr<ThreadGroup> replaced_foreground_thread_group_;
  std::unique_ptr<ThreadGroupImpl> background_thread_group_;

  bool started_ = false;
  int num_fences_ = 0;
  int num_best_effort_fences_ = 0;
  bool joined_for_testing_ = false;

  // Last, so that it is destroyed first: destruction waits until the
  // groups have let go of the pool.
  TrackedRefFactory<ThreadGroup::Delegate> tracked_ref_factory_;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_THREAD_POOL_IMPL_H_
