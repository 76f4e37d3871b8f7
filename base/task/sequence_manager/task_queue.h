// TaskQueue: the handle owners hold to one named task queue of a sequence
// manager. It owns the queue's implementation until the queue is shut down
// (then the manager takes it), and gives out the queue's task runner, which
// any thread may post to. The handle is reference counted across threads,
// but shutting it down and releasing its last reference happen on the
// manager's thread.
#ifndef BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_H_
#define BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_H_

#include <stdint.h>

#include <memory>

#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequence_manager/lazy_now.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"

namespace mav_base {
namespace sequence_manager {

class TimeDomain;

namespace internal {
class AssociatedThreadId;
class SequenceManagerImpl;
class TaskQueueImpl;
}  // namespace internal

class TaskQueue : public RefCountedThreadSafe<TaskQueue> {
 public:
  // Told, on the posting thread, of every post, and on the manager's thread
  // when the queue's next wake-up changes. Optional, one per queue.
  class Observer {
   public:
    virtual ~Observer() = default;

    // `delay` is zero for immediate tasks.
    virtual void OnPostTask(Location from_here, TimeDelta delay) = 0;
    // A null `next_wake_up` means that the queue has immediate work.
    virtual void OnQueueNextWakeUpChanged(TimeTicks next_wake_up) = 0;
  };

  // 0 is the most urgent. Every queue is served at kNormalPriority.
  enum QueuePriority : uint8_t {
    kControlPriority = 0,
    kHighestPriority = 1,
    kVeryHighPriority = 2,
    kHighPriority = 3,
    kNormalPriority = 4,
    kLowPriority = 5,
    kBestEffortPriority = 6,
    kQueuePriorityCount = 7,
    kFirstQueuePriority = kControlPriority,
  };

  enum class InsertFencePosition {
    // Tasks posted from now on are blocked.
    kNow = 0,
    // Every task is blocked.
    kBeginningOfTime = 1,
  };

  // The creation parameters of a queue.
  struct Spec {
    // `name` is kept by pointer and must outlive the queue.
    explicit Spec(const char* name) : name(name) {}

    Spec SetShouldMonitorQuiescence(bool should_monitor) {
      should_monitor_quiescence = should_monitor;
      return *this;
    }
    Spec SetShouldNotifyObservers(bool run_observers) {
      should_notify_observers = run_observers;
      return *this;
    }
    Spec SetTimeDomain(TimeDomain* domain) {
      time_domain = domain;
      return *this;
    }
    Spec SetDelayedFencesAllowed(bool allow_delayed_fences) {
      delayed_fence_allowed = allow_delayed_fences;
      return *this;
    }

    const char* name;
    bool should_monitor_quiescence = false;
    // Null: the manager's real-time domain.
    TimeDomain* time_domain = nullptr;
    bool should_notify_observers = true;
    bool delayed_fence_allowed = false;
  };

  // When one task ran and for how long; made by the manager for each task
  // whose timing is recorded. Used on the manager's thread.
  class TaskTiming {
   public:
    enum class State { NotStarted = 0, Running = 1, Finished = 2 };

    TaskTiming(bool has_wall_time, bool has_thread_time)
        : has_wall_time_(has_wall_time), has_thread_time_(has_thread_time) {}

    void RecordTaskStart(LazyNow* now);
    void RecordTaskEnd(LazyNow* now);

    State state() const { return state_; }
    bool has_wall_time() const { return has_wall_time_; }
    bool has_thread_time() const { return has_thread_time_; }
    TimeTicks start_time() const { return start_time_; }
    TimeTicks end_time() const { return end_time_; }
    TimeDelta wall_duration() const { return end_time_ - start_time_; }
    ThreadTicks start_thread_time() const { return start_thread_time_; }
    ThreadTicks end_thread_time() const { return end_thread_time_; }

   private:
    State state_ = State::NotStarted;
    bool has_wall_time_;
    bool has_thread_time_;
    TimeTicks start_time_;
    TimeTicks end_time_;
    ThreadTicks start_thread_time_;
    ThreadTicks end_thread_time_;
  };

  TaskQueue(std::unique_ptr<internal::TaskQueueImpl> impl, const Spec& spec);
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Unregisters the queue at once: posts fail from now on and the tasks it
  // holds are destroyed unrun.
  virtual void ShutdownTaskQueue();

  // Posts fail from now on, but the tasks the queue holds still run: for an
  // owner that works them off before it shuts the queue down. On the
  // manager's thread.
  void StopAcceptingTasks();

  // The queue's name, or the empty text once it has no implementation.
  virtual const char* GetName() const;

  // The runner of task type 0; a runner that refuses everything when the
  // queue was made without an implementation.
  const scoped_refptr<SingleThreadTaskRunner>& task_runner() const {
    return default_task_runner_;
  }

  // Hands the implementation over; the handle is empty afterwards.
  std::unique_ptr<internal::TaskQueueImpl> TakeTaskQueueImpl();

 protected:
  friend class RefCountedThreadSafe<TaskQueue>;
  // Shuts the queue down gracefully: it keeps running its tasks until it is
  // empty.
  virtual ~TaskQueue();

 private:
  void ShutdownTaskQueueGracefully();

  mutable Lock impl_lock_;
  std::unique_ptr<internal::TaskQueueImpl> impl_;
  const WeakPtr<internal::SequenceManagerImpl> sequence_manager_;
  const scoped_refptr<internal::AssociatedThreadId> associated_thread_;
  const scoped_refptr<SingleThreadTaskRunner> default_task_runner_;
  const char* const name_;
};

}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_H_
