/*
 * Takes tasks from any thread and lines them up for the manager's thread. An immediate post claims
 * a slot in the incoming queue under the lock and fills it afterwards; the manager's thread swaps
 * that whole queue into the immediate work queue when the latter is empty. Delayed tasks wait in a
 * heap used on the manager's thread, which posts from other threads reach inside an immediate
 * task, and move to the delayed work queue when due. State is split to match: any_thread_ needs
 * the lock, main_thread_only_ the manager's thread. Enqueue orders drawn from the manager rank
 * tasks against fences.
 */
#include "base/task/sequence_manager/task_queue_impl.h"

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/task/common/scoped_defer_task_posting.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/time_domain.h"
#include "base/task/sequence_manager/work_queue.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

// A null `outer` makes a poster that refuses everything: immediate posts find outer_ null under
// the lock, and delayed posts get no token, because the queue's constructor starts the operations
// only when there is a manager.
TaskQueueImpl::GuardedTaskPoster::GuardedTaskPoster(TaskQueueImpl* outer,
                                                    const char* queue_name)
    : outer_(outer), queue_name_(queue_name) {}

TaskQueueImpl::GuardedTaskPoster::~GuardedTaskPoster() = default;

bool TaskQueueImpl::GuardedTaskPoster::PostTask(PostedTask task) {
  // A post reached from inside this one (a destructor of a dropped task,
  // for instance) is made after it, never under the queue's lock.
  ScopedDeferTaskPosting disallow_task_posting;
  if (task.delay.is_zero())
    return PostImmediateTaskImpl(std::move(task));
  // A held token keeps the queue in place: StopAcceptingTasks() waits for outstanding tokens
  // before it detaches outer_, which is read here without the lock. Immediate posts check outer_
  // under the lock instead.
  auto token = operations_controller_.TryBeginOperation();
  if (!token)
    return false;
  outer_->PostTask(std::move(task));
  return true;
}

// Returns false only when the queue has been detached. Of its three steps just the middle one
// holds the lock: build the task, claim a slot and number it, then publish it and wake the manager
// if asked to. PushOntoDelayedIncomingQueue() comes in here directly to hand over delayed tasks.
bool TaskQueueImpl::GuardedTaskPoster::PostImmediateTaskImpl(PostedTask task) {
  CHECK(task.callback);
  // Built before the lock, which every posting thread waits on; numbered
  // and given its slot under it; written into the slot after it.
  Task pending_task(std::move(task), TimeTicks(), EnqueueOrder(),
                    EnqueueOrder());
  // What the manager's WillQueueTask does, done here so that it stays out
  // of the lock: the annotation only reads the posting thread's state.
  task_annotator_.WillQueueTask("SequenceManager PostTask", &pending_task,
                                queue_name_);
  TaskDeque::Claim slot;
  SequenceManagerImpl* sequence_manager_to_wake = nullptr;
  Optional<mav_base::internal::OperationsController::OperationToken>
      wake_up_operation;
  {
    TaskDeque::ScopedClaimLock lock(
        lock_, TaskDeque::ScopedClaimLock::Holder::kPoster);
    // Gone: the task is destroyed unrun, after the lock.
    if (!outer_)
      return false;
    if (outer_->QueueImmediateTaskLocked(&pending_task, &slot)) {
      // Waking happens after the lock; the operation keeps the manager
      // from going away meanwhile.
      wake_up_operation.emplace(operations_controller_.TryBeginOperation());
      if (*wake_up_operation)
        sequence_manager_to_wake = outer_->sequence_manager_;
    }
  }
  // The manager's thread waits for this before it reads the task, and
  // unregistration waits for it before the slot goes; neither holds the
  // lock meanwhile.
  TaskDeque::Publish(slot, std::move(pending_task));
  // Comes after Publish(), so that the manager's thread is not woken just to wait for a slot that
  // is still being written.
  if (sequence_manager_to_wake)
    sequence_manager_to_wake->ScheduleWork();
  return true;
}

// A runner holds the poster and not the queue, so callers may keep it after the queue has gone;
// its posts then return false.
TaskQueueImpl::TaskRunner::TaskRunner(
    scoped_refptr<GuardedTaskPoster> task_poster,
    scoped_refptr<AssociatedThreadId> associated_thread,
    TaskType task_type)
    : task_poster_(std::move(task_poster)),
      associated_thread_(std::move(associated_thread)),
      task_type_(task_type) {}

TaskQueueImpl::TaskRunner::~TaskRunner() = default;

bool TaskQueueImpl::TaskRunner::PostDelayedTask(const Location& location,
                                                OnceClosure callback,
                                                TimeDelta delay) {
  return task_poster_->PostTask(PostedTask(this, std::move(callback), location,
                                           delay, Nestable::kNestable,
                                           task_type_));
}

bool TaskQueueImpl::TaskRunner::PostNonNestableDelayedTask(
    const Location& location,
    OnceClosure callback,
    TimeDelta delay) {
  return task_poster_->PostTask(PostedTask(this, std::move(callback), location,
                                           delay, Nestable::kNonNestable,
                                           task_type_));
}

// Compares threads, not queues: it is true on the manager's thread whichever queue's task is
// running there.
bool TaskQueueImpl::TaskRunner::RunsTasksInCurrentSequence() const {
  return associated_thread_->IsBoundToCurrentThread();
}

TaskQueueImpl::DelayedIncomingQueue::DelayedIncomingQueue() = default;
TaskQueueImpl::DelayedIncomingQueue::~DelayedIncomingQueue() = default;

// PendingTask's order puts the task due first at the top of a max-heap.
void TaskQueueImpl::DelayedIncomingQueue::push(Task task) {
  if (task.is_high_res)
    ++pending_high_res_tasks_;
  queue_.push_back(std::move(task));
  std::push_heap(queue_.begin(), queue_.end());
}

void TaskQueueImpl::DelayedIncomingQueue::pop() {
  CHECK(!empty());
  if (queue_.front().is_high_res)
    --pending_high_res_tasks_;
  std::pop_heap(queue_.begin(), queue_.end());
  queue_.pop_back();
}

// Unlike pop(), hands the task over: pop_heap() moves the top to the back of queue_, where it can
// be moved out. The high-resolution count is settled first, while the task is still at the front.
Task TaskQueueImpl::DelayedIncomingQueue::take_top() {
  CHECK(!empty());
  if (queue_.front().is_high_res)
    --pending_high_res_tasks_;
  std::pop_heap(queue_.begin(), queue_.end());
  Task task = std::move(queue_.back());
  queue_.pop_back();
  return task;
}

void TaskQueueImpl::DelayedIncomingQueue::swap(DelayedIncomingQueue* other) {
  std::swap(queue_, other->queue_);
  std::swap(pending_high_res_tasks_, other->pending_high_res_tasks_);
}

// Removes cancelled tasks in one pass without keeping heap order, then rebuilds the heap once.
// With A, X, C, D and X cancelled, D moves into slot 1, the size drops to 3, and slot 1 is looked
// at again because i has not advanced.
void TaskQueueImpl::DelayedIncomingQueue::SweepCancelledTasks() {
  bool removed = false;
  for (size_t i = 0; i < queue_.size();) {
    if (!queue_[i].IsCanceled()) {
      ++i;
      continue;
    }
    if (queue_[i].is_high_res)
      --pending_high_res_tasks_;
    // The last element takes the slot and is checked next.
    if (i != queue_.size() - 1)
      queue_[i] = std::move(queue_.back());
    queue_.pop_back();
    removed = true;
  }
  if (removed)
    std::make_heap(queue_.begin(), queue_.end());
}

TaskQueueImpl::AnyThread::AnyThread(TimeDomain* time_domain)
    : time_domain(time_domain) {}

TaskQueueImpl::AnyThread::~AnyThread() = default;

TaskQueueImpl::MainThreadOnly::MainThreadOnly(TaskQueueImpl* task_queue,
                                              TimeDomain* time_domain)
    : time_domain(time_domain),
      delayed_work_queue(
          std::make_unique<WorkQueue>(task_queue,
                                      "delayed",
                                      WorkQueue::QueueType::kDelayed)),
      immediate_work_queue(
          std::make_unique<WorkQueue>(task_queue,
                                      "immediate",
                                      WorkQueue::QueueType::kImmediate)) {}

TaskQueueImpl::MainThreadOnly::~MainThreadOnly() = default;

TaskQueueImpl::TaskQueueImpl(SequenceManagerImpl* sequence_manager,
                             TimeDomain* time_domain,
                             const TaskQueue::Spec& spec)
    : name_(spec.name),
      sequence_manager_(sequence_manager),
      associated_thread_(sequence_manager
                             ? sequence_manager->associated_thread()
                             : AssociatedThreadId::CreateBound()),
      // A queue without a manager never accepts posts.
      task_poster_(
          MakeRefCounted<GuardedTaskPoster>(sequence_manager ? this : nullptr,
                                            spec.name)),
      any_thread_(time_domain),
      main_thread_only_(this, time_domain),
      empty_queues_to_reload_handle_(
          sequence_manager
              ? sequence_manager->GetFlagToRequestReloadForEmptyQueue(this)
              : AtomicFlagSet::AtomicFlag()),
      should_monitor_quiescence_(spec.should_monitor_quiescence),
      should_notify_observers_(spec.should_notify_observers),
      delayed_fence_allowed_(spec.delayed_fence_allowed) {
  {
    AutoLock lock(any_thread_lock());
    UpdateCrossThreadQueueStateLocked();
  }
  if (sequence_manager_)
    task_poster_->StartAcceptingOperations();
}

TaskQueueImpl::~TaskQueueImpl() {
#if DCHECK_IS_ON()
  AutoLock lock(any_thread_lock());
  // A registered queue must be unregistered before it goes.
  DCHECK(any_thread_.unregistered || !sequence_manager_);
#endif
}

scoped_refptr<SingleThreadTaskRunner> TaskQueueImpl::CreateTaskRunner(
    TaskType task_type) const {
  // One runner per task type, kept for the queue's lifetime: its tasks
  // refer to it without counting.
  AutoLock lock(any_thread_lock());
  for (const scoped_refptr<TaskRunner>& task_runner :
       any_thread_.task_runners) {
    if (task_runner->task_type() == task_type)
      return task_runner;
  }
  any_thread_.task_runners.push_back(
      MakeRefCounted<TaskRunner>(task_poster_, associated_thread_, task_type));
  return any_thread_.task_runners.back();
}

bool TaskQueueImpl::IsUnregistered() const {
  AutoLock lock(any_thread_lock());
  return any_thread_.unregistered;
}

void TaskQueueImpl::PostTask(PostedTask task) {
  DCHECK(!task.delay.is_zero());
  const CurrentThread current_thread =
      associated_thread_->IsBoundToCurrentThread()
          ? CurrentThread::kMainThread
          : CurrentThread::kNotMainThread;
  PostDelayedTaskImpl(std::move(task), current_thread);
}

// Claims the slot and fills in what depends on posting order, but leaves it to the caller to
// publish the task. Returns true when the caller has to wake the manager once the lock is
// released.
bool TaskQueueImpl::QueueImmediateTaskLocked(Task* pending_task,
                                             TaskDeque::Claim* slot) {
  if (any_thread_.task_queue_observer) {
    any_thread_.task_queue_observer->OnPostTask(pending_task->posted_from,
                                                TimeDelta());
  }

  // Immediate tasks carry their posting time only where it is used.
  const bool add_queue_time_to_tasks =
      sequence_manager_->GetAddQueueTimeToTasks();
  // A queue that allows delayed fences needs the posting time too:
  // ActivateDelayedFenceForIncomingTasks() compares delayed_run_time with the fence's time. For an
  // immediate task this field is when it was posted, not a time to wait for.
  if (add_queue_time_to_tasks || delayed_fence_allowed_) {
    LazyNow lazy_now = any_thread_.time_domain->CreateLazyNow();
    if (add_queue_time_to_tasks)
      pending_task->queue_time = lazy_now.Now();
    pending_task->delayed_run_time = lazy_now.Now();
  }

  const bool was_immediate_incoming_queue_empty =
      any_thread_.immediate_incoming_queue.empty();
  *slot = any_thread_.immediate_incoming_queue.ClaimBack();

  // Drawn under the lock, so that the incoming queue stays in sequence
  // order.
  const EnqueueOrder sequence_number =
      sequence_manager_->GetNextSequenceNumber();
  pending_task->sequence_num =
      static_cast<int>(static_cast<uint64_t>(sequence_number));
  // An immediate task gets its enqueue order when it is posted, a delayed one only when it is
  // moved to its work queue, so the two kinds are ranked by when they became ready.
  pending_task->set_enqueue_order(sequence_number);
  // Kept beside the queue so that fence checks can use the front task's order without reading a
  // slot that may not be published yet.
  if (was_immediate_incoming_queue_empty)
    any_thread_.immediate_incoming_front_enqueue_order = sequence_number;

  // The first task into an emptied queue asks the manager to reload it;
  // later ones ride on that request.
  if (was_immediate_incoming_queue_empty &&
      any_thread_.immediate_work_queue_empty) {
    empty_queues_to_reload_handle_.SetActive(true);
    return any_thread_.post_immediate_task_should_schedule_work;
  }
  // Take two posts into an idle queue: the first finds both queues empty, raises the flag and may
  // ask for a wake-up; the second finds the incoming queue filled and ends here, so a burst asks
  // for at most one.
  return false;
}

// The run time is fixed on the posting thread as now plus the delay, so time spent on the way to
// the manager's thread does not push it back: a post at 100 with a delay of 20 is due at 120 even
// if it is handed over at 115.
void TaskQueueImpl::PostDelayedTaskImpl(PostedTask task,
                                        CurrentThread current_thread) {
  CHECK(task.callback);
  const EnqueueOrder sequence_number =
      sequence_manager_->GetNextSequenceNumber();

  if (current_thread == CurrentThread::kMainThread) {
    const TimeTicks now = main_thread_only_.time_domain->Now();
    const TimeTicks delayed_run_time = now + task.delay;
    if (main_thread_only_.task_queue_observer)
      main_thread_only_.task_queue_observer->OnPostTask(task.location,
                                                        task.delay);
    if (sequence_manager_->GetAddQueueTimeToTasks())
      task.queue_time = now;
    PushOntoDelayedIncomingQueueFromMainThread(
        Task(std::move(task), delayed_run_time, sequence_number, EnqueueOrder(),
             WakeUpResolution::kLow),
        now, /*notify_task_annotator=*/true);
    return;
  }

  TimeTicks now;
  {
    AutoLock lock(any_thread_lock());
    now = any_thread_.time_domain->Now();
    if (any_thread_.task_queue_observer)
      any_thread_.task_queue_observer->OnPostTask(task.location, task.delay);
  }
  const TimeTicks delayed_run_time = now + task.delay;
  if (sequence_manager_->GetAddQueueTimeToTasks())
    task.queue_time = now;
  PushOntoDelayedIncomingQueue(Task(std::move(task), delayed_run_time,
                                    sequence_number, EnqueueOrder(),
                                    WakeUpResolution::kLow));
}

void TaskQueueImpl::PushOntoDelayedIncomingQueueFromMainThread(
    Task pending_task,
    TimeTicks now,
    bool notify_task_annotator) {
  // The flag is false when the task came from another thread, where PushOntoDelayedIncomingQueue()
  // has announced it already.
  if (notify_task_annotator)
    sequence_manager_->WillQueueTask(&pending_task, name_);
  main_thread_only_.delayed_incoming_queue.push(std::move(pending_task));
  LazyNow lazy_now(now);
  UpdateDelayedWakeUp(&lazy_now);
}

void TaskQueueImpl::PushOntoDelayedIncomingQueue(Task pending_task) {
  sequence_manager_->WillQueueTask(&pending_task, name_);
  // Handed over as a non-nestable immediate task. It is bound without a
  // reference: it lives in this queue and dies with it.
  const TaskType task_type = pending_task.task_type;
  // Both fields are copied out before pending_task is moved into the callback, since the arguments
  // of the call below are evaluated in no fixed order.
  SequencedTaskRunner* const task_runner = pending_task.task_runner;
  task_poster_->PostImmediateTaskImpl(
      PostedTask(task_runner,
                 BindOnce(&TaskQueueImpl::ScheduleDelayedWorkTask,
                          Unretained(this), std::move(pending_task)),
                 FROM_HERE, TimeDelta(), Nestable::kNonNestable, task_type));
}

void TaskQueueImpl::ScheduleDelayedWorkTask(Task pending_task) {
  const TimeTicks now = main_thread_only_.time_domain->Now();
  if (pending_task.delayed_run_time <= now) {
    // Already due: it goes to the delayed work queue at once.
    pending_task.delayed_run_time = now;
    // With its run time raised to now, the task sorts behind those already overdue: due at 110 but
    // handled at 115, it counts as 115 and follows a waiting task due at 112. It still passes the
    // check against the same now below.
    main_thread_only_.delayed_incoming_queue.push(std::move(pending_task));
    LazyNow lazy_now(now);
    MoveReadyDelayedTasksToWorkQueue(&lazy_now);
  } else {
    PushOntoDelayedIncomingQueueFromMainThread(std::move(pending_task), now,
                                               /*notify_task_annotator=*/false);
  }
}

TaskQueue::QueuePriority TaskQueueImpl::GetQueuePriority() const {
  return static_cast<TaskQueue::QueuePriority>(
      main_thread_only_.immediate_work_queue->work_queue_set_index());
}

bool TaskQueueImpl::IsEmpty() const {
  if (!main_thread_only_.delayed_work_queue->Empty() ||
      !main_thread_only_.delayed_incoming_queue.empty() ||
      !main_thread_only_.immediate_work_queue->Empty()) {
    return false;
  }
  AutoLock lock(any_thread_lock());
  return any_thread_.immediate_incoming_queue.empty();
}

size_t TaskQueueImpl::GetNumberOfPendingTasks() const {
  size_t task_count = 0;
  task_count += main_thread_only_.delayed_work_queue->Size();
  task_count += main_thread_only_.delayed_incoming_queue.size();
  task_count += main_thread_only_.immediate_work_queue->Size();
  AutoLock lock(any_thread_lock());
  task_count += any_thread_.immediate_incoming_queue.size();
  return task_count;
}

// Unlike HasPendingImmediateWork(), this also counts a delayed task that is due but still in the
// heap. Fences are not looked at, so true does not mean that a task may run now.
bool TaskQueueImpl::HasTaskToRunImmediately() const {
  if (!main_thread_only_.delayed_work_queue->Empty() ||
      !main_thread_only_.immediate_work_queue->Empty()) {
    return true;
  }
  if (!main_thread_only_.delayed_incoming_queue.empty() &&
      main_thread_only_.time_domain) {
    LazyNow lazy_now = main_thread_only_.time_domain->CreateLazyNow();
    if (main_thread_only_.delayed_incoming_queue.top().delayed_run_time <=
        lazy_now.Now()) {
      return true;
    }
  }
  AutoLock lock(any_thread_lock());
  return !any_thread_.immediate_incoming_queue.empty();
}

bool TaskQueueImpl::HasPendingImmediateWork() {
  AutoLock lock(any_thread_lock());
  return HasPendingImmediateWorkLocked();
}

bool TaskQueueImpl::HasPendingImmediateWorkLocked() {
  if (!main_thread_only_.delayed_work_queue->Empty() ||
      !main_thread_only_.immediate_work_queue->Empty()) {
    return true;
  }
  return !any_thread_.immediate_incoming_queue.empty();
}

// A fence alone is not enough: one runnable task in either work queue or at the front of the
// incoming queue makes this false.
bool TaskQueueImpl::BlockedByFence() const {
  if (!main_thread_only_.current_fence)
    return false;
  if (!main_thread_only_.immediate_work_queue->BlockedByFence() ||
      !main_thread_only_.delayed_work_queue->BlockedByFence()) {
    return false;
  }
  AutoLock lock(any_thread_lock());
  if (any_thread_.immediate_incoming_queue.empty())
    return true;
  // Orders rise within the incoming queue, so its front speaks for the rest. With the fence at 10,
  // a front of 12 is blocked with everything behind it, while a front of 9 may still run.
  return any_thread_.immediate_incoming_front_enqueue_order >
         main_thread_only_.current_fence;
}

// For kNow the fence draws its number from the same sequence as the tasks: if it gets 10,
// immediate tasks already numbered up to 9 still run and a later 11 waits. Moving an existing
// fence forward can free tasks, which is why the previous one is remembered and the manager may
// have to be woken.
void TaskQueueImpl::InsertFence(TaskQueue::InsertFencePosition position) {
  // A fence placed now replaces a pending delayed one.
  main_thread_only_.delayed_fence = nullopt;

  const EnqueueOrder previous_fence = main_thread_only_.current_fence;
  const EnqueueOrder current_fence =
      position == TaskQueue::InsertFencePosition::kNow
          ? sequence_manager_->GetNextSequenceNumber()
          : EnqueueOrder::blocking_fence();
  main_thread_only_.current_fence = current_fence;

  bool front_task_unblocked =
      main_thread_only_.immediate_work_queue->InsertFence(current_fence);
  front_task_unblocked |=
      main_thread_only_.delayed_work_queue->InsertFence(current_fence);

  {
    AutoLock lock(any_thread_lock());
    // Tasks still in the incoming queue are in neither work queue, so they are checked here. Going
    // from fence 5 to fence 20 frees an incoming front numbered 12; without a previous fence
    // nothing there was blocked.
    if (!front_task_unblocked && previous_fence &&
        previous_fence < current_fence &&
        !any_thread_.immediate_incoming_queue.empty()) {
      const EnqueueOrder incoming_front =
          any_thread_.immediate_incoming_front_enqueue_order;
      if (incoming_front > previous_fence && incoming_front < current_fence)
        front_task_unblocked = true;
    }
    UpdateCrossThreadQueueStateLocked();
  }

  if (IsQueueEnabled() && front_task_unblocked) {
    sequence_manager_->GetNextSequenceNumber();
    sequence_manager_->ScheduleWork();
  }
}

void TaskQueueImpl::ActivateDelayedFenceIfNeeded(TimeTicks now) {
  if (!main_thread_only_.delayed_fence)
    return;
  if (*main_thread_only_.delayed_fence > now)
    return;
  InsertFence(TaskQueue::InsertFencePosition::kNow);
  main_thread_only_.delayed_fence = nullopt;
}

// Drains the heap from the top until it meets a live task that is not due. Tasks leave in run-time
// order and draw their enqueue orders as they go, which ranks them behind immediate tasks posted
// earlier.
void TaskQueueImpl::MoveReadyDelayedTasksToWorkQueue(LazyNow* lazy_now) {
  {
    WorkQueue::TaskPusher delayed_work_queue_pusher =
        main_thread_only_.delayed_work_queue->CreateTaskPusher();
    DelayedIncomingQueue& delayed_incoming_queue =
        main_thread_only_.delayed_incoming_queue;
    while (!delayed_incoming_queue.empty()) {
      const Task& top = delayed_incoming_queue.top();
      // Cancelled tasks go whether or not they are due.
      if (top.IsCanceled()) {
        delayed_incoming_queue.pop();
        continue;
      }
      if (top.delayed_run_time > lazy_now->Now())
        break;
      // Has to come before the task draws its enqueue order. With a delayed fence at 100, a task
      // due at 90 leaves it pending; one due at 100 activates it, the fence takes, say, 7 and the
      // task 8, so the task is held back.
      ActivateDelayedFenceIfNeeded(top.delayed_run_time);
      Task ready_task = delayed_incoming_queue.take_top();
      ready_task.set_enqueue_order(sequence_manager_->GetNextSequenceNumber());
      delayed_work_queue_pusher.Push(std::move(ready_task));
    }
  }
  UpdateDelayedWakeUp(lazy_now);
}

void TaskQueueImpl::ReloadEmptyImmediateWorkQueue() {
  DCHECK(main_thread_only_.immediate_work_queue->Empty());
  main_thread_only_.immediate_work_queue->TakeImmediateIncomingQueueTasks();
  if (main_thread_only_.task_queue_observer && IsQueueEnabled())
    main_thread_only_.task_queue_observer->OnQueueNextWakeUpChanged(
        TimeTicks());
}

void TaskQueueImpl::TakeImmediateIncomingQueueTasks(TaskDeque* queue) {
  DCHECK(queue->empty());
  {
    TaskDeque::ScopedClaimLock lock(any_thread_lock(),
                                    TaskDeque::ScopedClaimLock::Holder::kOwner);
    // Whatever `queue` held becomes the new incoming queue, which is why it must be empty. The
    // tasks keep their slots across the swap, so posts still writing them are not disturbed.
    queue->swap(any_thread_.immediate_incoming_queue);
    // The work queue's emptied rings: nothing is claimed in them yet.
    any_thread_.immediate_incoming_queue.MaybeShrinkQueue();
    UpdateCrossThreadQueueStateLocked();
  }
  // Posts that claimed their slots before the swap may still be writing
  // them: each task is waited for when it is first read, outside the lock,
  // by which time the tasks before it have run and its post has most likely
  // finished.
  if (main_thread_only_.delayed_fence)
    ActivateDelayedFenceForIncomingTasks(*queue);
}

// Turns the delayed fence into a real one at the first task posted at or after its time, using
// that task's own order. With a fence time of 100 and tasks posted at 90, 105 and 110 as numbers
// 7, 8 and 9, the fence becomes 8. If all were posted earlier, the delayed fence stays pending.
void TaskQueueImpl::ActivateDelayedFenceForIncomingTasks(TaskDeque& tasks) {
  // Reads every task, so it may wait for their posts.
  for (const Task& task : tasks) {
    if (task.delayed_run_time < *main_thread_only_.delayed_fence)
      continue;
    main_thread_only_.delayed_fence = nullopt;
    DCHECK(!main_thread_only_.current_fence);
    main_thread_only_.current_fence = task.enqueue_order();
    main_thread_only_.immediate_work_queue->InsertFenceSilently(
        main_thread_only_.current_fence);
    main_thread_only_.delayed_work_queue->InsertFenceSilently(
        main_thread_only_.current_fence);
    AutoLock lock(any_thread_lock());
    UpdateCrossThreadQueueStateLocked();
    return;
  }
}

void TaskQueueImpl::ReclaimMemory(TimeTicks now) {
  if (main_thread_only_.delayed_incoming_queue.empty())
    return;
  main_thread_only_.delayed_incoming_queue.SweepCancelledTasks();

  main_thread_only_.delayed_work_queue->MaybeShrinkQueue();
  main_thread_only_.immediate_work_queue->MaybeShrinkQueue();
  {
    AutoLock lock(any_thread_lock());
    any_thread_.immediate_incoming_queue.MaybeShrinkQueue();
  }

  // The sweep may have removed the task the wake-up was set for, so the next one is chosen, or the
  // wake-up is dropped if the heap is now empty.
  LazyNow lazy_now(now);
  UpdateDelayedWakeUp(&lazy_now);
}

// Returns a deferred task to the front of the work queue it came from, so that it runs ahead of
// the tasks still waiting there.
void TaskQueueImpl::RequeueDeferredNonNestableTask(
    DeferredNonNestableTask task) {
  DCHECK(task.task.nestable == Nestable::kNonNestable);
  // A queue shut down while the nested loop ran has no work queues left;
  // its deferred tasks die with it.
  if (!main_thread_only_.immediate_work_queue ||
      !main_thread_only_.delayed_work_queue) {
    return;
  }

  if (task.work_queue_type == WorkQueueType::kDelayed) {
    main_thread_only_.delayed_work_queue->PushNonNestableTaskToFront(
        std::move(task.task));
    return;
  }

  if (main_thread_only_.immediate_work_queue->Empty()) {
    // Posting threads must not raise the reload flag for a work queue that
    // is about to be non-empty.
    AutoLock lock(any_thread_lock());
    empty_queues_to_reload_handle_.SetActive(false);
    any_thread_.immediate_work_queue_empty = false;
    main_thread_only_.immediate_work_queue->PushNonNestableTaskToFront(
        std::move(task.task));
  } else {
    main_thread_only_.immediate_work_queue->PushNonNestableTaskToFront(
        std::move(task.task));
  }
}

void TaskQueueImpl::NotifyObserversWillProcessTask(const Task& task) {
  for (TaskObserver& observer : main_thread_only_.task_observers)
    observer.WillProcessTask(task);
}

void TaskQueueImpl::NotifyObserversDidProcessTask(const Task& task) {
  for (TaskObserver& observer : main_thread_only_.task_observers)
    observer.DidProcessTask(task);
}

void TaskQueueImpl::OnTaskStarted(const Task& task,
                                  const TaskQueue::TaskTiming& timing) {
  if (main_thread_only_.on_task_started_handler)
    main_thread_only_.on_task_started_handler.Run(task, timing);
}

// The handler gets a timing it can write to and the caller's clock, so it may record the end of
// the task itself; RecordTaskEnd() ignores a later call.
void TaskQueueImpl::OnTaskCompleted(const Task& task,
                                    TaskQueue::TaskTiming* timing,
                                    LazyNow* lazy_now) {
  if (main_thread_only_.on_task_completed_handler)
    main_thread_only_.on_task_completed_handler.Run(task, timing, lazy_now);
}

// The pointer is kept twice: the manager's thread reads its own copy without the lock, posting
// threads read the other under it. Whether a post wakes the manager depends on there being an
// observer, so that state is recomputed before the lock is released.
void TaskQueueImpl::SetObserver(TaskQueue::Observer* observer) {
  main_thread_only_.task_queue_observer = observer;
  AutoLock lock(any_thread_lock());
  any_thread_.task_queue_observer = observer;
  UpdateCrossThreadQueueStateLocked();
}

void TaskQueueImpl::SetOnTaskStartedHandler(OnTaskStartedHandler handler) {
  main_thread_only_.on_task_started_handler = std::move(handler);
}

void TaskQueueImpl::SetOnTaskCompletedHandler(OnTaskCompletedHandler handler) {
  main_thread_only_.on_task_completed_handler = std::move(handler);
}

void TaskQueueImpl::AddTaskObserver(TaskObserver* task_observer) {
  if (main_thread_only_.task_observers.HasObserver(task_observer))
    return;
  main_thread_only_.task_observers.AddObserver(task_observer);
  ++main_thread_only_.task_observer_count;
}

void TaskQueueImpl::RemoveTaskObserver(TaskObserver* task_observer) {
  if (!main_thread_only_.task_observers.HasObserver(task_observer))
    return;
  main_thread_only_.task_observers.RemoveObserver(task_observer);
  --main_thread_only_.task_observer_count;
}

void TaskQueueImpl::StopAcceptingTasks() {
  // Delayed posts and wake-ups in flight finish first; later ones fail.
  task_poster_->ShutdownAndWaitForZeroOperations();
  // Taken only after the wait: a delayed post from another thread takes this lock while its
  // operation is open, so waiting under the lock could block both sides for good.
  AutoLock lock(any_thread_lock());
  // Immediate posts fail from here on.
  task_poster_->DetachLocked();
}

// The order matters: stop the posts, cut off the shared state under the lock, leave the time
// domain, and only then destroy the tasks.
void TaskQueueImpl::UnregisterTaskQueue() {
  StopAcceptingTasks();

  // Destroyed outside the lock, since task destructors may post: the
  // delayed work queue, the immediate one, then (leaving scope in reverse
  // order) the delayed tasks and the immediate tasks.
  TaskDeque immediate_incoming_queue;
  {
    AutoLock lock(any_thread_lock());
    any_thread_.unregistered = true;
    any_thread_.time_domain = nullptr;
    any_thread_.task_queue_observer = nullptr;
    immediate_incoming_queue.swap(any_thread_.immediate_incoming_queue);
  }
  // Posts that claimed a slot before may still be writing it.
  immediate_incoming_queue.WaitForPublished();

  if (main_thread_only_.time_domain)
    main_thread_only_.time_domain->UnregisterQueue(this);

  main_thread_only_.on_task_completed_handler = OnTaskCompletedHandler();
  main_thread_only_.time_domain = nullptr;
  main_thread_only_.task_queue_observer = nullptr;
  empty_queues_to_reload_handle_.ReleaseAtomicFlag();

  DelayedIncomingQueue delayed_incoming_queue;
  delayed_incoming_queue.swap(&main_thread_only_.delayed_incoming_queue);
  // Moving the work queues out leaves null members behind before their tasks are destroyed, and
  // null is what RequeueDeferredNonNestableTask() and UpdateCrossThreadQueueStateLocked() test
  // for.
  std::unique_ptr<WorkQueue> delayed_work_queue =
      std::move(main_thread_only_.delayed_work_queue);
  std::unique_ptr<WorkQueue> immediate_work_queue =
      std::move(main_thread_only_.immediate_work_queue);
  delayed_work_queue.reset();
  immediate_work_queue.reset();
}

WeakPtr<SequenceManagerImpl> TaskQueueImpl::GetSequenceManagerWeakPtr() {
  return sequence_manager_->GetWeakPtr();
}

// Picks the delayed task due first as the next wake-up, or none when the heap is empty or the
// queue is disabled. A cancelled task at the top still counts until it is removed.
void TaskQueueImpl::UpdateDelayedWakeUp(LazyNow* lazy_now) {
  Optional<DelayedWakeUp> wake_up;
  if (!main_thread_only_.delayed_incoming_queue.empty() && IsQueueEnabled()) {
    const Task& top = main_thread_only_.delayed_incoming_queue.top();
    wake_up = DelayedWakeUp{top.delayed_run_time, top.sequence_num};
  }
  UpdateDelayedWakeUpImpl(lazy_now, wake_up);
}

void TaskQueueImpl::UpdateDelayedWakeUpImpl(LazyNow* lazy_now,
                                            Optional<DelayedWakeUp> wake_up) {
  // An unchanged wake-up ends here, so this can be called after any change to the heap without
  // troubling the observer or the time domain.
  if (main_thread_only_.scheduled_wake_up == wake_up)
    return;
  main_thread_only_.scheduled_wake_up = wake_up;

  // With immediate work waiting, a later wake-up is no news to the observer. The check takes the
  // lock, so this method must be entered without it.
  if (wake_up && main_thread_only_.task_queue_observer &&
      !HasPendingImmediateWork()) {
    main_thread_only_.task_queue_observer->OnQueueNextWakeUpChanged(
        wake_up->time);
  }

  if (!main_thread_only_.time_domain)
    return;
  const WakeUpResolution resolution =
      main_thread_only_.delayed_incoming_queue
              .has_pending_high_resolution_tasks()
          ? WakeUpResolution::kHigh
          : WakeUpResolution::kLow;
  main_thread_only_.time_domain->SetNextWakeUpForQueue(this, wake_up,
                                                       resolution, lazy_now);
}

// Recomputes the two flags that posting threads read in QueueImmediateTaskLocked(). It reads
// main_thread_only_ and writes any_thread_, so it needs both the manager's thread and the lock,
// and it has to run again after a change to the fence, the observer or the immediate work queue.
void TaskQueueImpl::UpdateCrossThreadQueueStateLocked() {
  any_thread_.immediate_work_queue_empty =
      !main_thread_only_.immediate_work_queue ||
      main_thread_only_.immediate_work_queue->Empty();

  if (main_thread_only_.task_queue_observer) {
    // The observer is told of every new task, fences or not.
    any_thread_.post_immediate_task_should_schedule_work = IsQueueEnabled();
  } else {
    // A task posted while a fence stands is numbered after it and so is blocked; waking the
    // manager for it would be wasted.
    any_thread_.post_immediate_task_should_schedule_work =
        IsQueueEnabled() && !main_thread_only_.current_fence;
  }
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
