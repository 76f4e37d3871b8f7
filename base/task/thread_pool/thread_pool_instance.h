// ThreadPoolInstance: the process-wide worker pool as its owner sees it:
// start, shutdown, fences and the test-only flush and join. One instance
// per process, made by Create (at engine start, "mavel") and reached
// through Get; posting goes through post_task.h or the pool's runners.
//
// Get may be called from any thread. Set, Create, Start, Shutdown, the
// fences and the test operations belong to the pool's owner, on one thread.
#ifndef BASE_TASK_THREAD_POOL_THREAD_POOL_INSTANCE_H_
#define BASE_TASK_THREAD_POOL_THREAD_POOL_INSTANCE_H_

#include <stdint.h>

#include <memory>

#include "base/functional/callback.h"
#include "base/strings/string_piece.h"
#include "base/task/task_traits.h"
#include "base/time/time.h"

namespace mav_base {

class WorkerThreadObserver;

class ThreadPoolInstance {
 public:
  struct InitParams {
    explicit InitParams(int32_t foreground_thread_count_in);
    InitParams(int32_t foreground_thread_count_in,
               TimeDelta worker_reclaim_delay_in);

    // With n processors: 3 when n < 5, else n - 1.
    static int32_t GetDefaultForegroundThreadCount();

    // Bounds the best-effort workers too (at most 2 of them).
    int32_t foreground_thread_count;
    // How long a worker may stay idle before its thread goes.
    TimeDelta worker_reclaim_delay = TimeDelta::FromSeconds(30);
  };

  ThreadPoolInstance(const ThreadPoolInstance&) = delete;
  ThreadPoolInstance& operator=(const ThreadPoolInstance&) = delete;
  virtual ~ThreadPoolInstance();

  // Starts the threads; tasks posted before run from now on.
  // `worker_thread_observer` (may be null) must outlive the pool.
  virtual void Start(
      const InitParams& init_params,
      WorkerThreadObserver* worker_thread_observer = nullptr) = 0;

  // From now on only block-shutdown work is accepted and run; returns once
  // every block-shutdown task and every skip-on-shutdown task that had
  // started is done.
  virtual void Shutdown() = 0;

  // Waits until no task is queued, running or delayed (or shutdown is
  // complete).
  virtual void FlushForTesting() = 0;
  // Runs `flush_callback` once that holds, possibly on another thread.
  virtual void FlushAsyncForTesting(OnceClosure flush_callback) = 0;

  // Ends every thread of the pool. Only a joined pool may be destroyed;
  // a second call does nothing.
  virtual void JoinForTesting() = 0;

  virtual int GetMaxConcurrentNonBlockedTasksWithTraitsDeprecated(
      const TaskTraits& traits) const = 0;

  // While a fence is up nothing starts to run; while a best-effort fence is
  // up, BEST_EFFORT tasks do not. Fences nest.
  virtual void BeginFence() = 0;
  virtual void EndFence() = 0;
  virtual void BeginBestEffortFence() = 0;
  virtual void EndBestEffortFence() = 0;

  void StartWithDefaultParams();

  // Makes the pool named `name` the process's instance.
  static void Create(StringPiece name);
  static void CreateAndStartWithDefaultParams(StringPiece name);

  // Replaces the instance. The previous one, if any, is joined (unless it
  // was already) and destroyed: destroying a pool whose threads still run
  // would never return or would free what they use.
  static void Set(std::unique_ptr<ThreadPoolInstance> thread_pool);
  // Null before Create.
  static ThreadPoolInstance* Get();

 protected:
  ThreadPoolInstance();
};

}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_THREAD_POOL_INSTANCE_H_
