// TaskQueueImpl: the working part of one task queue. Any thread posts into
// it through its task runners: immediate tasks into a locked incoming deque,
// delayed ones into a heap kept on the manager's thread. The manager's
// thread moves tasks from there into the two work queues that the selector
// picks from, and reports the queue's next wake-up to its time domain.
// Owned by its TaskQueue handle, later by the sequence manager; see each
// member for the thread it may be used on.
#ifndef BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_IMPL_H_
#define BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_IMPL_H_

#include <stddef.h>

#include <memory>
#include <vector>

#include "base/containers/heap_handle.h"
#include "base/functional/callback.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/observer_list.h"
#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "base/task/common/operations_controller.h"
#include "base/task/common/task_annotator.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/atomic_flag_set.h"
#include "base/task/sequence_manager/enqueue_order.h"
#include "base/task/sequence_manager/lazily_deallocated_deque.h"
#include "base/task/sequence_manager/lazy_now.h"
#include "base/task/sequence_manager/task_observer.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequence_manager/tasks.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"

namespace mav_base {
namespace sequence_manager {

class TimeDomain;

namespace internal {

class SequenceManagerImpl;
class WorkQueue;

class TaskQueueImpl {
 public:
  TaskQueueImpl(SequenceManagerImpl* sequence_manager,
                TimeDomain* time_domain,
                const TaskQueue::Spec& spec);
  TaskQueueImpl(const TaskQueueImpl&) = delete;
  TaskQueueImpl& operator=(const TaskQueueImpl&) = delete;
  ~TaskQueueImpl();

  // Which work queue a task came from.
  enum class WorkQueueType { kImmediate = 0, kDelayed = 1 };

  // A non-nestable task taken out of its work queue while a nested run loop
  // runs; it goes back to the front of that work queue when the loop ends.
  struct DeferredNonNestableTask {
    Task task;
    TaskQueueImpl* task_queue;
    WorkQueueType work_queue_type;
  };

  using OnTaskStartedHandler =
      RepeatingCallback<void(const Task&, const TaskQueue::TaskTiming&)>;
  using OnTaskCompletedHandler =
      RepeatingCallback<void(const Task&, TaskQueue::TaskTiming*, LazyNow*)>;

  using TaskDeque = LazilyDeallocatedDeque<Task>;

  // Any thread.
  scoped_refptr<SingleThreadTaskRunner> CreateTaskRunner(
      TaskType task_type) const;
  const char* GetName() const { return name_; }
  bool IsUnregistered() const;
  // Entry of the runners' delayed posts, through the guarded poster.
  void PostTask(PostedTask task);

  // The manager's thread from here on.
  TaskQueue::QueuePriority GetQueuePriority() const;
  TimeDomain* GetTimeDomain() const { return main_thread_only_.time_domain; }
  bool IsQueueEnabled() const { return main_thread_only_.is_enabled; }
  bool IsEmpty() const;
  size_t GetNumberOfPendingTasks() const;
  bool HasTaskToRunImmediately() const;
  bool HasPendingImmediateWork();
  bool BlockedByFence() const;

  void InsertFence(TaskQueue::InsertFencePosition position);

  // Moves the due delayed tasks into the delayed work queue (dropping
  // cancelled ones on the way) and reports the new next wake-up.
  void MoveReadyDelayedTasksToWorkQueue(LazyNow* lazy_now);
  // The reload flag's callback.
  void ReloadEmptyImmediateWorkQueue();
  // Swaps the immediate incoming tasks into `queue`, the emptied immediate
  // work queue's store.
  void TakeImmediateIncomingQueueTasks(TaskDeque* queue);
  // Drops cancelled delayed tasks and lets the stores shrink.
  void ReclaimMemory(TimeTicks now);
  void RequeueDeferredNonNestableTask(DeferredNonNestableTask task);

  // Inline checks: every task asks, and most queues have no observer and
  // no handler.
  void NotifyWillProcessTask(const Task& task) {
    if (main_thread_only_.task_observer_count)
      NotifyObserversWillProcessTask(task);
  }
  void NotifyDidProcessTask(const Task& task) {
    if (main_thread_only_.task_observer_count)
      NotifyObserversDidProcessTask(task);
  }
  void OnTaskStarted(const Task& task, const TaskQueue::TaskTiming& timing);
  void OnTaskCompleted(const Task& task,
                       TaskQueue::TaskTiming* timing,
                       LazyNow* lazy_now);
  bool RequiresTaskTiming() const {
    return !main_thread_only_.on_task_started_handler.is_null() ||
           !main_thread_only_.on_task_completed_handler.is_null();
  }

  void SetObserver(TaskQueue::Observer* observer);
  void SetOnTaskStartedHandler(OnTaskStartedHandler handler);
  void SetOnTaskCompletedHandler(OnTaskCompletedHandler handler);
  void AddTaskObserver(TaskObserver* task_observer);
  void RemoveTaskObserver(TaskObserver* task_observer);

  // Refuses further posts, waiting for those in flight, and keeps the tasks
  // it holds, which the manager still runs.
  void StopAcceptingTasks();
  // Refuses further posts as StopAcceptingTasks() does, detaches the queue
  // from its time domain and destroys every task it holds.
  void UnregisterTaskQueue();

  WeakPtr<SequenceManagerImpl> GetSequenceManagerWeakPtr();
  SequenceManagerImpl* sequence_manager() const { return sequence_manager_; }
  const scoped_refptr<AssociatedThreadId>& associated_thread() const {
    return associated_thread_;
  }

  bool should_monitor_quiescence() const { return should_monitor_quiescence_; }
  bool should_notify_observers() const { return should_notify_observers_; }

  WorkQueue* delayed_work_queue() {
    return main_thread_only_.delayed_work_queue.get();
  }
  const WorkQueue* delayed_work_queue() const {
    return main_thread_only_.delayed_work_queue.get();
  }
  WorkQueue* immediate_work_queue() {
    return main_thread_only_.immediate_work_queue.get();
  }
  const WorkQueue* immediate_work_queue() const {
    return main_thread_only_.immediate_work_queue.get();
  }

  // The queue's place in its time domain's wake-up heap.
  HeapHandle heap_handle() const { return main_thread_only_.heap_handle; }
  void set_heap_handle(HeapHandle heap_handle) {
    main_thread_only_.heap_handle = heap_handle;
  }

  size_t delayed_incoming_queue_size_for_testing() const {
    return main_thread_only_.delayed_incoming_queue.size();
  }
  const Optional<DelayedWakeUp>& scheduled_wake_up_for_testing() const {
    return main_thread_only_.scheduled_wake_up;
  }

 private:
  // The gate of posting, shared by the queue and its runners, so that it
  // outlives the queue. Its lock is the queue's any-thread lock: immediate
  // posts find the queue through it and unregistration detaches the queue
  // under it. The operations controller covers what a post does with the
  // queue or its manager outside that lock (delayed posts, and waking the
  // manager's thread). Any thread.
  // Aligned: every immediate post takes its lock, which should not share a
  // line with whatever the allocator put next to it.
  class alignas(64) GuardedTaskPoster
      : public RefCountedThreadSafe<GuardedTaskPoster> {
   public:
    // `queue_name` outlives the queue (see TaskQueue::Spec).
    GuardedTaskPoster(TaskQueueImpl* outer, const char* queue_name);
    GuardedTaskPoster(const GuardedTaskPoster&) = delete;
    GuardedTaskPoster& operator=(const GuardedTaskPoster&) = delete;

    // False, with the task destroyed, once the queue is unregistered.
    bool PostTask(PostedTask task);
    // The immediate path; also carries delayed tasks posted on other threads
    // over to the manager's thread.
    bool PostImmediateTaskImpl(PostedTask task);

    void StartAcceptingOperations() {
      operations_controller_.StartAcceptingOperations();
    }
    void ShutdownAndWaitForZeroOperations() {
      operations_controller_.ShutdownAndWaitForZeroOperations();
    }
    // Under lock(): later posts fail.
    void DetachLocked() { outer_ = nullptr; }

    Lock& lock() const { return lock_; }

   private:
    friend class RefCountedThreadSafe<GuardedTaskPoster>;
    ~GuardedTaskPoster();

    mutable Lock lock_;
    // Guarded by lock_; read without it under an operation.
    TaskQueueImpl* outer_;
    mav_base::internal::OperationsController operations_controller_;
    const char* const queue_name_;
    // Annotates immediate tasks before the lock; keeps no state of its own.
    TaskAnnotator task_annotator_;
  };

  // The runner of one task type; any thread.
  class TaskRunner final : public SingleThreadTaskRunner {
   public:
    TaskRunner(scoped_refptr<GuardedTaskPoster> task_poster,
               scoped_refptr<AssociatedThreadId> associated_thread,
               TaskType task_type);

    bool PostDelayedTask(const Location& location,
                         OnceClosure callback,
                         TimeDelta delay) final;
    bool PostNonNestableDelayedTask(const Location& location,
                                    OnceClosure callback,
                                    TimeDelta delay) final;
    bool RunsTasksInCurrentSequence() const final;

    TaskType task_type() const { return task_type_; }

   private:
    ~TaskRunner() final;

    const scoped_refptr<GuardedTaskPoster> task_poster_;
    const scoped_refptr<AssociatedThreadId> associated_thread_;
    const TaskType task_type_;
  };

  // The delayed tasks of the manager's thread: a binary heap whose top is
  // the task due first (earliest run time, then smallest sequence number),
  // with a count of its high-resolution tasks.
  class DelayedIncomingQueue {
   public:
    DelayedIncomingQueue();
    DelayedIncomingQueue(const DelayedIncomingQueue&) = delete;
    DelayedIncomingQueue& operator=(const DelayedIncomingQueue&) = delete;
    ~DelayedIncomingQueue();

    void push(Task task);
    void pop();
    Task take_top();
    const Task& top() const { return queue_.front(); }
    bool empty() const { return queue_.empty(); }
    size_t size() const { return queue_.size(); }
    bool has_pending_high_resolution_tasks() const {
      return pending_high_res_tasks_ != 0;
    }
    void swap(DelayedIncomingQueue* other);
    void SweepCancelledTasks();

   private:
    std::vector<Task> queue_;
    int pending_high_res_tasks_ = 0;
  };

  struct AnyThread {
    explicit AnyThread(TimeDomain* time_domain);
    ~AnyThread();

    TimeDomain* time_domain;
    TaskQueue::Observer* task_queue_observer = nullptr;
    TaskDeque immediate_incoming_queue;
    // The first task's, while `immediate_incoming_queue` is not empty: read
    // here, the task itself may still be being written.
    EnqueueOrder immediate_incoming_front_enqueue_order;
    // Cached for posting threads: whether the immediate work queue is empty
    // (then a first post must raise the reload flag) and whether a first
    // post should wake the thread.
    bool immediate_work_queue_empty = true;
    bool post_immediate_task_should_schedule_work = true;
    bool unregistered = false;
    // Every runner made for the queue, one per task type.
    std::vector<scoped_refptr<TaskRunner>> task_runners;
  };

  struct MainThreadOnly {
    MainThreadOnly(TaskQueueImpl* task_queue, TimeDomain* time_domain);
    ~MainThreadOnly();

    TimeDomain* time_domain;
    TaskQueue::Observer* task_queue_observer = nullptr;
    std::unique_ptr<WorkQueue> delayed_work_queue;
    std::unique_ptr<WorkQueue> immediate_work_queue;
    DelayedIncomingQueue delayed_incoming_queue;
    ObserverList<TaskObserver> task_observers;
    // How many `task_observers` holds; every task asks.
    int task_observer_count = 0;
    HeapHandle heap_handle;
    bool is_enabled = true;
    EnqueueOrder current_fence;
    Optional<TimeTicks> delayed_fence;
    OnTaskStartedHandler on_task_started_handler;
    OnTaskCompletedHandler on_task_completed_handler;
    // The wake-up last reported to the time domain.
    Optional<DelayedWakeUp> scheduled_wake_up;
  };

  enum class CurrentThread { kMainThread, kNotMainThread };

  // The part of an immediate post made under the any-thread lock: numbers
  // the task and claims its slot. True when the manager must be woken.
  bool QueueImmediateTaskLocked(Task* pending_task, TaskDeque::Claim* slot);
  void PostDelayedTaskImpl(PostedTask task, CurrentThread current_thread);

  void PushOntoDelayedIncomingQueueFromMainThread(Task pending_task,
                                                  TimeTicks now,
                                                  bool notify_task_annotator);
  // Hands a delayed task posted on another thread over to the manager's
  // thread through an immediate task.
  void PushOntoDelayedIncomingQueue(Task pending_task);
  void ScheduleDelayedWorkTask(Task pending_task);

  void UpdateDelayedWakeUp(LazyNow* lazy_now);
  void UpdateDelayedWakeUpImpl(LazyNow* lazy_now,
                               Optional<DelayedWakeUp> wake_up);
  void ActivateDelayedFenceIfNeeded(TimeTicks now);
  // The delayed fence's effect on the tasks just taken from the incoming
  // queue: a fence before the first task due at or after it.
  void ActivateDelayedFenceForIncomingTasks(TaskDeque& tasks);
  void UpdateCrossThreadQueueStateLocked();
  bool HasPendingImmediateWorkLocked();
  void NotifyObserversWillProcessTask(const Task& task);
  void NotifyObserversDidProcessTask(const Task& task);

  const char* const name_;
  SequenceManagerImpl* const sequence_manager_;
  const scoped_refptr<AssociatedThreadId> associated_thread_;
  const scoped_refptr<GuardedTaskPoster> task_poster_;

  // The poster's lock, which outlives the queue.
  Lock& any_thread_lock() const { return task_poster_->lock(); }

  // Guarded by any_thread_lock(). On a line of its own: every posting
  // thread writes it. Mutable for the runners made by the const
  // CreateTaskRunner().
  alignas(64) mutable AnyThread any_thread_;

  alignas(64) MainThreadOnly main_thread_only_;

  AtomicFlagSet::AtomicFlag empty_queues_to_reload_handle_;

  const bool should_monitor_quiescence_;
  const bool should_notify_observers_;
  const bool delayed_fence_allowed_;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_IMPL_H_
