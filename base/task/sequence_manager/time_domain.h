// TimeDomain: the clock and wake-up keeper of a group of task queues. Each
// queue reports its earliest delayed task here; the domain keeps one entry
// per queue in a heap, moves due tasks into work queues when the manager
// selects work, and tells the manager when the next delayed work is due.
// Registered with and used by one sequence manager, on its thread (Now() is
// also read by posting threads).
#ifndef BASE_TASK_SEQUENCE_MANAGER_TIME_DOMAIN_H_
#define BASE_TASK_SEQUENCE_MANAGER_TIME_DOMAIN_H_

#include "base/containers/heap_handle.h"
#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/intrusive_heap.h"
#include "base/task/sequence_manager/lazy_now.h"
#include "base/task/sequence_manager/tasks.h"
#include "base/time/time.h"

namespace mav_base {
namespace sequence_manager {

namespace internal {
class SequenceManagerImpl;
class TaskQueueImpl;
}  // namespace internal

class TimeDomain {
 public:
  TimeDomain(const TimeDomain&) = delete;
  TimeDomain& operator=(const TimeDomain&) = delete;
  virtual ~TimeDomain();

  // A lazy reading of this domain's clock.
  virtual LazyNow CreateLazyNow() const = 0;
  // May be called on any thread.
  virtual TimeTicks Now() const = 0;
  // How long until the next delayed task is due; empty when none waits.
  virtual Optional<TimeDelta> DelayTillNextTask(LazyNow* lazy_now) = 0;
  // Lets a virtual clock jump to the next task when the thread is idle;
  // true when it did.
  virtual bool MaybeFastForwardToNextTask(bool quit_when_idle_requested) = 0;

  // The earliest wake-up time, or empty.
  Optional<TimeTicks> NextScheduledRunTime() const;
  bool HasPendingHighResolutionTasks() const {
    return pending_high_res_wake_up_count_ != 0;
  }
  size_t NumberOfScheduledWakeUps() const {
    return delayed_wake_up_queue_.size();
  }

  // Called by a queue whenever its next wake-up changes; an empty wake-up
  // removes the queue's entry.
  void SetNextWakeUpForQueue(internal::TaskQueueImpl* queue,
                             Optional<internal::DelayedWakeUp> wake_up,
                             WakeUpResolution resolution,
                             LazyNow* lazy_now);
  void UnregisterQueue(internal::TaskQueueImpl* queue);
  // Inline for the usual case of a selection: no delayed task at all.
  void MoveReadyDelayedTasksToWorkQueues(LazyNow* lazy_now) {
    if (!delayed_wake_up_queue_.empty())
      MoveReadyDelayedTasksToWorkQueuesImpl(lazy_now);
  }

  virtual const char* GetName() const = 0;

 protected:
  TimeDomain();

 private:
  void MoveReadyDelayedTasksToWorkQueuesImpl(LazyNow* lazy_now);

 protected:
  internal::SequenceManagerImpl* sequence_manager() const {
    return sequence_manager_;
  }

  // Tells the manager when the next delayed work is due; a maximum time
  // means none.
  virtual void SetNextDelayedDoWork(LazyNow* lazy_now, TimeTicks run_time);
  virtual void RequestDoWork();

  virtual void OnRegisterWithSequenceManager(
      internal::SequenceManagerImpl* sequence_manager);

 private:
  friend class internal::SequenceManagerImpl;

  struct ScheduledDelayedWakeUp {
    internal::DelayedWakeUp wake_up;
    WakeUpResolution resolution;
    internal::TaskQueueImpl* queue;

    bool operator<=(const ScheduledDelayedWakeUp& other) const;
    void SetHeapHandle(HeapHandle handle);
    void ClearHeapHandle();
  };

  // The heap's order: by time, then sequence number, then resolution.
  struct WakeUpOrder {
    bool operator()(const ScheduledDelayedWakeUp& a,
                    const ScheduledDelayedWakeUp& b) const {
      return a <= b;
    }
  };

  internal::SequenceManagerImpl* sequence_manager_ = nullptr;
  IntrusiveHeap<ScheduledDelayedWakeUp, WakeUpOrder> delayed_wake_up_queue_;
  int pending_high_res_wake_up_count_ = 0;
  scoped_refptr<internal::AssociatedThreadId> associated_thread_;
};

}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_TIME_DOMAIN_H_
