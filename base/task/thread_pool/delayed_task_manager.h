// DelayedTaskManager: holds the pool's delayed tasks until they are due and
// then hands each to the callback it came with (which pushes it into its
// sequence). Due order is the delayed run time, then the task's sequence
// number (creation order). Wake-ups run on the service thread; only the
// earliest entry ever has one pending, so adding a later task posts none.
//
// Owned by the pool; it must outlive its pending wake-ups (the pool stops
// the service thread first). AddDelayedTask may be called from any thread;
// the queue lock guards the heap and is never held while posting or
// running callbacks.
#ifndef BASE_TASK_THREAD_POOL_DELAYED_TASK_MANAGER_H_
#define BASE_TASK_THREAD_POOL_DELAYED_TASK_MANAGER_H_

#include <stddef.h>

#include "base/containers/heap_handle.h"
#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequence_manager/intrusive_heap.h"
#include "base/task/task_runner.h"
#include "base/task/thread_pool/checked_lock.h"
#include "base/task/thread_pool/task.h"
#include "base/time/default_tick_clock.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"

namespace mav_base {
namespace internal {

class DelayedTaskManager {
 public:
  // Gets the task back when it is due.
  using PostTaskNowCallback = OnceCallback<void(Task task)>;

  // `tick_clock` (not owned) must outlive the manager.
  explicit DelayedTaskManager(
      const TickClock* tick_clock = DefaultTickClock::GetInstance());
  DelayedTaskManager(const DelayedTaskManager&) = delete;
  DelayedTaskManager& operator=(const DelayedTaskManager&) = delete;
  // Its tasks are destroyed unrun.
  ~DelayedTaskManager();

  // Wake-ups go to `service_thread_task_runner` from now on; tasks added
  // before are scheduled now.
  void Start(scoped_refptr<TaskRunner> service_thread_task_runner);

  // Keeps `task` (its closure must be set) until its delayed run time, then
  // runs `post_task_now_callback` with it on the service thread.
  // `task_runner` is kept alive as long as the task waits (may be null).
  void AddDelayedTask(Task task,
                      PostTaskNowCallback post_task_now_callback,
                      scoped_refptr<TaskRunner> task_runner);

  // Forwards every due task and schedules the next wake-up. Runs on the
  // service thread.
  void ProcessRipeTasks();

  size_t NumPendingTasksForTesting() const;

 private:
  struct DelayedTask {
    DelayedTask();
    DelayedTask(Task task,
                PostTaskNowCallback callback,
                scoped_refptr<TaskRunner> task_runner);
    DelayedTask(DelayedTask&& other);
    DelayedTask& operator=(DelayedTask&& other);
    DelayedTask(const DelayedTask&) = delete;
    DelayedTask& operator=(const DelayedTask&) = delete;
    ~DelayedTask();

    // The heap keeps no place in the entry.
    void SetHeapHandle(const HeapHandle& handle) {}
    void ClearHeapHandle() {}

    Task task;
    PostTaskNowCallback callback;
    scoped_refptr<TaskRunner> task_runner;
    // A wake-up was posted for this entry while it was the top; it may be
    // set on the top only, which the heap hands out as const.
    mutable bool scheduled = false;
  };

  // The earlier due entry belongs above.
  struct Compare {
    bool operator()(const DelayedTask& a, const DelayedTask& b) const;
  };

  // The time of the next wake-up to post, or TimeTicks::Max() when none is
  // needed. Marks the top as scheduled.
  TimeTicks GetTimeToScheduleProcessRipeTasksLockRequired();
  void ScheduleProcessRipeTasksOnServiceThread(TimeTicks next_run_time);

  const RepeatingClosure process_ripe_tasks_closure_;
  const TickClock* const tick_clock_;

  mutable CheckedLock queue_lock_;
  // Guarded by `queue_lock_`. Null until Start.
  scoped_refptr<TaskRunner> service_thread_task_runner_;
  IntrusiveHeap<DelayedTask, Compare> delayed_task_queue_;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_DELAYED_TASK_MANAGER_H_
