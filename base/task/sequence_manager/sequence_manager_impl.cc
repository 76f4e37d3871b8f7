/*
 * Selects, hands out and accounts for the tasks of one thread. SelectNextTaskImpl pulls in tasks
 * posted from other threads and delayed tasks that are due, lets the selector pick a work queue
 * and moves its front task onto task_execution_stack. The controller runs that task and then calls
 * DidRunTask, which notifies observers, pops the stack and, outside nested loops, destroys queues
 * that were shut down. When nothing can run, DelayTillNextTask gives the sleep time and
 * OnSystemIdle may sweep memory. Nearly all state sits in main_thread_only_, and the raw queue
 * pointers held there and on the stack dictate when a queue may be destroyed.
 */
#include "base/task/sequence_manager/sequence_manager_impl.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/task/sequence_manager/real_time_domain.h"
#include "base/task/sequence_manager/thread_controller_with_message_pump_impl.h"
#include "base/task/sequence_manager/time_domain.h"
#include "base/task/sequence_manager/work_queue.h"
#include "base/threading/thread_local.h"
#include "base/time/default_tick_clock.h"
#include "base/time/tick_clock.h"

namespace mav_base {
namespace sequence_manager {

namespace {

internal::SequenceManagerImpl* const kNoManager = nullptr;

// The slot is allocated on first use and never freed, so no destructor runs for it at process exit
// and late callers still find it.
ThreadLocalPointer<internal::SequenceManagerImpl>& CurrentSequenceManager() {
  static auto* slot = new ThreadLocalPointer<internal::SequenceManagerImpl>();
  return *slot;
}

}  // namespace

SequenceManager::MetricRecordingSettings::MetricRecordingSettings(
    double task_sampling_rate_for_recording_cpu_time)
    : task_sampling_rate_for_recording_cpu_time(0) {}

SequenceManager::Settings::Settings()
    : clock(DefaultTickClock::GetInstance()) {}
SequenceManager::Settings::Settings(const Settings& other) = default;
SequenceManager::Settings& SequenceManager::Settings::operator=(
    const Settings& other) = default;
SequenceManager::Settings::~Settings() = default;

SequenceManager::Settings::Builder::Builder() = default;
SequenceManager::Settings::Builder::~Builder() = default;

SequenceManager::Settings::Builder&
SequenceManager::Settings::Builder::SetMessagePumpType(
    MessagePumpType message_loop_type) {
  settings_.message_loop_type = message_loop_type;
  return *this;
}

// The clock must not be null: the manager's constructor reads it at once to set the first reclaim
// time.
SequenceManager::Settings::Builder&
SequenceManager::Settings::Builder::SetTickClock(const TickClock* clock) {
  settings_.clock = clock;
  return *this;
}

// Returns a copy, so the builder keeps its values and can be changed and built from again.
SequenceManager::Settings SequenceManager::Settings::Builder::Build() {
  return settings_;
}

std::unique_ptr<SequenceManager> CreateUnboundSequenceManager(
    SequenceManager::Settings settings) {
  return internal::SequenceManagerImpl::CreateUnbound(std::move(settings));
}

namespace internal {

// Keeps queues less urgent than its priority from running while it lives.
class SequenceManagerImpl::NativeWorkHandleImpl final
    : public NativeWorkHandle {
 public:
  // Each handle adds its own entry to the multiset, so several handles of equal priority can be
  // alive together. The manager is held weakly because a handle may outlive it.
  NativeWorkHandleImpl(SequenceManagerImpl* sequence_manager,
                       TaskQueue::QueuePriority priority)
      : sequence_manager_(sequence_manager->GetWeakPtr()), priority_(priority) {
    sequence_manager->main_thread_only_.pending_native_work.insert(priority);
  }

  ~NativeWorkHandleImpl() final {
    if (!sequence_manager_)
      return;
    // Read before the entry is removed, so that the comparison below can tell whether this handle
    // was the one holding queues back.
    const TaskQueue::QueuePriority previous_priority =
        sequence_manager_->GetEffectiveNativeWorkPriority();
    auto& pending_native_work =
        sequence_manager_->main_thread_only_.pending_native_work;
    // Erasing by iterator removes one entry. Erasing by value would drop every handle of the same
    // priority: with two handles at 2, destroying one must leave the other 2 in place.
    pending_native_work.erase(pending_native_work.find(priority_));
    // A wake-up is needed only if the most urgent entry changed. With entries 2 and 4, dropping 2
    // raises the limit to 4 and may free queues at 3 and 4; dropping 4 leaves the limit at 2 and
    // frees nothing.
    if (previous_priority !=
        sequence_manager_->GetEffectiveNativeWorkPriority()) {
      sequence_manager_->ScheduleWork();
    }
  }

 private:
  WeakPtr<SequenceManagerImpl> sequence_manager_;
  const TaskQueue::QueuePriority priority_;
};

// Inline: built for every task.
[[gnu::always_inline]] inline SequenceManagerImpl::ExecutingTask::ExecutingTask(
    Task&& task,
    TaskQueueImpl* task_queue,
    TaskQueue::TaskTiming task_timing)
    : pending_task(std::move(task)),
      task_queue(task_queue),
      task_queue_name(task_queue->GetName()),
      task_timing(task_timing),
      priority(task_queue->GetQueuePriority()),
      task_type(pending_task.task_type) {}

SequenceManagerImpl::MainThreadOnly::MainThreadOnly(
    const scoped_refptr<AssociatedThreadId>& associated_thread,
    const SequenceManager::Settings& settings)
    : random_generator(5489u),
      uniform_distribution(0.0, 1.0),
      selector(associated_thread,
               settings.anti_starvation_logic_for_priorities_disabled),
      real_time_domain(std::make_unique<RealTimeDomain>()) {}

SequenceManagerImpl::MainThreadOnly::~MainThreadOnly() = default;

// Relies on the members' declaration order: associated_thread_ is read from the controller before
// controller_ takes it over, and settings_ is filled before the members that read it. The by-value
// settings are empty-handed after the move, so later initializers use settings_, not the
// parameter.
SequenceManagerImpl::SequenceManagerImpl(
    std::unique_ptr<ThreadController> controller,
    SequenceManager::Settings settings)
    : associated_thread_(controller->GetAssociatedThread()),
      controller_(std::move(controller)),
      settings_(std::move(settings)),
      metric_recording_settings_(settings_.randomised_sampling_enabled ? 0.01
                                                                       : 0.0),
      add_queue_time_to_tasks_(settings_.add_queue_time_to_tasks),
      empty_queues_to_reload_(associated_thread_),
      memory_corruption_sentinel_(kMemoryCorruptionSentinelValue),
      main_thread_only_(associated_thread_, settings_) {
  main_thread_only_.selector.SetTaskQueueSelectorObserver(this);
  // The first sweep falls due one interval after construction: with the clock at 100 s and the
  // interval of 30 s, from 130 s on.
  main_thread_only_.next_time_to_reclaim_memory =
      settings_.clock->NowTicks() + kReclaimMemoryInterval;
  // Must follow the construction of main_thread_only_, which owns the domain; time_domains holds
  // just the raw pointer.
  RegisterTimeDomain(main_thread_only_.real_time_domain.get());
  controller_->SetSequencedTaskSource(this);
}

SequenceManagerImpl::~SequenceManagerImpl() {
  // A copy: destroying a queue's tasks may shut other queues down.
  const std::vector<TaskQueueImpl*> active_queues(
      main_thread_only_.active_queues.begin(),
      main_thread_only_.active_queues.end());
  for (TaskQueueImpl* queue : active_queues) {
    // An earlier pass of this loop may have unregistered this queue through
    // UnregisterTaskQueueImpl. Its object still exists in queues_to_delete, but it has left the
    // selector and must not be removed twice.
    if (!main_thread_only_.active_queues.count(queue))
      continue;
    main_thread_only_.selector.RemoveQueue(queue);
    queue->UnregisterTaskQueue();
  }
  controller_->RestoreDefaultTaskRunner();
  main_thread_only_.active_queues.clear();
  // Queues closing gracefully stay in active_queues, so the loop above has unregistered them
  // before they are destroyed here.
  main_thread_only_.queues_to_gracefully_shutdown.clear();
  main_thread_only_.selector.SetTaskQueueSelectorObserver(nullptr);
  // The nesting observer is added at binding, so a manager destroyed unbound has none to remove.
  if (main_thread_only_.bound)
    controller_->RemoveNestingObserver(this);
  // Runs before the thread's slot is cleared, so observers can still reach this manager through
  // GetCurrent. Its queues are already unregistered by then.
  for (DestructionObserver& observer : main_thread_only_.destruction_observers)
    observer.WillDestroyCurrentMessageLoop();
  // The check against this keeps a manager from clearing a slot that holds a different one.
  if (GetMessagePump() && CurrentSequenceManager().Get() == this)
    CurrentSequenceManager().Set(kNoManager);
}

// static
std::unique_ptr<SequenceManagerImpl> SequenceManagerImpl::CreateUnbound(
    SequenceManager::Settings settings) {
  // The controller is built from the settings first, because the next statement moves them away.
  std::unique_ptr<ThreadController> controller =
      ThreadControllerWithMessagePumpImpl::CreateUnbound(settings);
  return CreateUnboundWithController(std::move(controller),
                                     std::move(settings));
}

// static
std::unique_ptr<SequenceManagerImpl>
SequenceManagerImpl::CreateUnboundWithController(
    std::unique_ptr<ThreadController> controller,
    SequenceManager::Settings settings) {
  return std::unique_ptr<SequenceManagerImpl>(
      new SequenceManagerImpl(std::move(controller), std::move(settings)));
}

// static
SequenceManagerImpl* SequenceManagerImpl::GetCurrent() {
  return CurrentSequenceManager().Get();
}

// Binds the thread id without handing over a pump. If the controller has no pump of its own, the
// manager does not become the thread's current one.
void SequenceManagerImpl::BindToCurrentThread() {
  associated_thread_->BindToCurrentThread();
  CompleteInitializationOnBoundThread();
}

void SequenceManagerImpl::BindToMessagePump(
    std::unique_ptr<MessagePump> message_pump) {
  controller_->BindToCurrentThread(std::move(message_pump));
  CompleteInitializationOnBoundThread();
}

// Shared end of both ways of binding. It has to run after the controller or thread id is bound,
// since it asks for the pump to decide whether this manager goes into the thread's slot.
void SequenceManagerImpl::CompleteInitializationOnBoundThread() {
  controller_->AddNestingObserver(this);
  main_thread_only_.bound = true;
  if (GetMessagePump())
    CurrentSequenceManager().Set(this);
}

// The back of the stack is the innermost task, so inside a nested loop this gives the nested
// task's runner and not the outer one's. Null when no task is running.
scoped_refptr<SequencedTaskRunner>
SequenceManagerImpl::GetTaskRunnerForCurrentTask() {
  if (main_thread_only_.task_execution_stack.empty())
    return nullptr;
  return scoped_refptr<SequencedTaskRunner>(
      main_thread_only_.task_execution_stack.back().pending_task.task_runner);
}

void SequenceManagerImpl::SetObserver(Observer* observer) {
  main_thread_only_.observer = observer;
}

// Adding an observer twice is ignored, and so is removing an unknown one. Both keep
// task_time_observer_count equal to the list's size, which the timing policy and the notify
// methods use in place of the list.
void SequenceManagerImpl::AddTaskTimeObserver(
    TaskTimeObserver* task_time_observer) {
  if (main_thread_only_.task_time_observers.HasObserver(task_time_observer))
    return;
  main_thread_only_.task_time_observers.AddObserver(task_time_observer);
  ++main_thread_only_.task_time_observer_count;
}

void SequenceManagerImpl::RemoveTaskTimeObserver(
    TaskTimeObserver* task_time_observer) {
  if (!main_thread_only_.task_time_observers.HasObserver(task_time_observer))
    return;
  main_thread_only_.task_time_observers.RemoveObserver(task_time_observer);
  --main_thread_only_.task_time_observer_count;
}

// The domain is not owned. It must be unregistered before it is destroyed, or the next walk over
// time_domains would use a dangling pointer.
void SequenceManagerImpl::RegisterTimeDomain(TimeDomain* time_domain) {
  main_thread_only_.time_domains.insert(time_domain);
  time_domain->OnRegisterWithSequenceManager(this);
}

void SequenceManagerImpl::UnregisterTimeDomain(TimeDomain* time_domain) {
  main_thread_only_.time_domains.erase(time_domain);
}

TimeDomain* SequenceManagerImpl::GetRealTimeDomain() const {
  return main_thread_only_.real_time_domain.get();
}

const TickClock* SequenceManagerImpl::GetTickClock() const {
  return controller_->GetClock();
}

TimeTicks SequenceManagerImpl::NowTicks() const {
  return controller_->GetClock()->NowTicks();
}

void SequenceManagerImpl::SetDefaultTaskRunner(
    scoped_refptr<SingleThreadTaskRunner> task_runner) {
  controller_->SetDefaultTaskRunner(std::move(task_runner));
}

void SequenceManagerImpl::ReclaimMemory() {
  // One clock reading per time domain serves the whole sweep.
  std::map<TimeDomain*, TimeTicks> time_domain_now;
  // Queues that share a domain are swept against the same instant: the first one stores the
  // reading in the map and the others reuse it.
  auto reclaim = [&time_domain_now](TaskQueueImpl* queue) {
    TimeDomain* time_domain = queue->GetTimeDomain();
    if (!time_domain)
      return;
    auto it = time_domain_now.find(time_domain);
    if (it == time_domain_now.end())
      it = time_domain_now.emplace(time_domain, time_domain->Now()).first;
    queue->ReclaimMemory(it->second);
    queue->delayed_work_queue()->RemoveAllCanceledTasksFromFront();
    queue->immediate_work_queue()->RemoveAllCanceledTasksFromFront();
  };
  for (TaskQueueImpl* queue : main_thread_only_.active_queues)
    reclaim(queue);
  for (auto& pair : main_thread_only_.queues_to_gracefully_shutdown)
    reclaim(pair.first);
}

// Returns true if no task of a monitored queue was selected since the previous call, and starts a
// new observation period. Two calls in a row with no selection between them therefore give true
// the second time.
bool SequenceManagerImpl::GetAndClearSystemIsQuiescentBit() {
  const bool task_was_run =
      main_thread_only_.task_was_run_on_quiescence_monitored_queue;
  main_thread_only_.task_was_run_on_quiescence_monitored_queue = false;
  return !task_was_run;
}

void SequenceManagerImpl::SetWorkBatchSize(int work_batch_size) {
  controller_->SetWorkBatchSize(work_batch_size);
}

void SequenceManagerImpl::SetTimerSlack(TimerSlack timer_slack) {
  controller_->SetTimerSlack(timer_slack);
}

const SequenceManager::MetricRecordingSettings&
SequenceManagerImpl::GetMetricRecordingSettings() const {
  return metric_recording_settings_;
}

scoped_refptr<TaskQueue> SequenceManagerImpl::CreateTaskQueue(
    const TaskQueue::Spec& spec) {
  return MakeRefCounted<TaskQueue>(CreateTaskQueueImpl(spec), spec);
}

// The caller owns the result; the manager keeps raw pointers in active_queues and the selector.
// Ownership has to come back through UnregisterTaskQueueImpl or ShutdownTaskQueueGracefully so
// that these pointers are dropped before the queue is destroyed.
std::unique_ptr<TaskQueueImpl> SequenceManagerImpl::CreateTaskQueueImpl(
    const TaskQueue::Spec& spec) {
  TimeDomain* time_domain = spec.time_domain
                                ? spec.time_domain
                                : main_thread_only_.real_time_domain.get();
  auto task_queue = std::make_unique<TaskQueueImpl>(this, time_domain, spec);
  main_thread_only_.active_queues.insert(task_queue.get());
  main_thread_only_.selector.AddQueue(task_queue.get());
  return task_queue;
}

// The reload comes first so that tasks just posted from other threads count, and canceled tasks
// are dropped so that they do not. A delayed task not yet moved to a work queue does not make the
// manager busy.
bool SequenceManagerImpl::IsIdleForTesting() {
  empty_queues_to_reload_.RunActiveCallbacks();
  RemoveAllCanceledTasksFromFrontOfWorkQueues();
  return !main_thread_only_.selector.GetHighestPendingPriority();
}

// Includes queues that are closing gracefully, as these stay in active_queues until they are
// empty.
size_t SequenceManagerImpl::GetPendingTaskCountForTesting() const {
  size_t total = 0;
  for (const TaskQueueImpl* queue : main_thread_only_.active_queues)
    total += queue->GetNumberOfPendingTasks();
  return total;
}

std::unique_ptr<NativeWorkHandle> SequenceManagerImpl::OnNativeWorkPending(
    TaskQueue::QueuePriority priority) {
  return std::make_unique<NativeWorkHandleImpl>(this, priority);
}

void SequenceManagerImpl::AddTaskObserver(TaskObserver* task_observer) {
  if (main_thread_only_.task_observers.HasObserver(task_observer))
    return;
  main_thread_only_.task_observers.AddObserver(task_observer);
  ++main_thread_only_.task_observer_count;
}

void SequenceManagerImpl::RemoveTaskObserver(TaskObserver* task_observer) {
  if (!main_thread_only_.task_observers.HasObserver(task_observer))
    return;
  main_thread_only_.task_observers.RemoveObserver(task_observer);
  --main_thread_only_.task_observer_count;
}

// Defined before their callers, so that the per-task paths get them inline.
[[gnu::always_inline]] inline void SequenceManagerImpl::NotifyWillProcessTask(
    ExecutingTask* executing_task,
    LazyNow* time_before_task) {
  TaskQueueImpl* const task_queue = executing_task->task_queue;
  // Set ahead of the observer check below, so queues that do not notify observers still count
  // against quiescence.
  if (task_queue->should_monitor_quiescence())
    main_thread_only_.task_was_run_on_quiescence_monitored_queue = true;

  TaskQueue::TaskTiming& timing = executing_task->task_timing;
  // Wall time is recorded exactly when the timing policy says so.
  const bool record_timing = timing.has_wall_time();
  // The start is taken before observers run, so their work falls inside the measured time. The
  // LazyNow comes from SelectNextTaskImpl; if moving delayed tasks already read the clock, that
  // reading becomes the start time.
  if (record_timing)
    timing.RecordTaskStart(time_before_task);

  if (!task_queue->should_notify_observers())
    return;

  if (main_thread_only_.task_observer_count) {
    for (TaskObserver& observer : main_thread_only_.task_observers)
      observer.WillProcessTask(executing_task->pending_task);
  }
  task_queue->NotifyWillProcessTask(executing_task->pending_task);

  if (record_timing) {
    // Time observers hear about outermost tasks only, because a nested task's time is already part
    // of the task that contains it. Task observers above are told at every depth.
    if (main_thread_only_.nesting_depth == 0 &&
        main_thread_only_.task_time_observer_count) {
      for (TaskTimeObserver& observer : main_thread_only_.task_time_observers)
        observer.WillProcessTask(timing.start_time());
    }
    task_queue->OnTaskStarted(executing_task->pending_task, timing);
  }
}

[[gnu::always_inline]] inline void SequenceManagerImpl::NotifyDidProcessTask(
    ExecutingTask* executing_task,
    LazyNow* time_after_task) {
  TaskQueueImpl* const task_queue = executing_task->task_queue;
  if (!task_queue->should_notify_observers())
    return;

  TaskQueue::TaskTiming& timing = executing_task->task_timing;
  if (timing.has_wall_time()) {
    // The queue's handler and RecordTaskEnd share one LazyNow, so a clock reading made by the
    // first is reused by the second.
    task_queue->OnTaskCompleted(executing_task->pending_task, &timing,
                                time_after_task);
    // Must precede the time observers, which are given end_time.
    timing.RecordTaskEnd(time_after_task);
    if (main_thread_only_.nesting_depth == 0 &&
        main_thread_only_.task_time_observer_count) {
      for (TaskTimeObserver& observer : main_thread_only_.task_time_observers)
        observer.DidProcessTask(timing.start_time(), timing.end_time());
    }
  }

  if (main_thread_only_.task_observer_count) {
    for (TaskObserver& observer : main_thread_only_.task_observers)
      observer.DidProcessTask(executing_task->pending_task);
  }
  task_queue->NotifyDidProcessTask(executing_task->pending_task);
}

[[gnu::always_inline]] inline SequenceManagerImpl::TimeRecordingPolicy
SequenceManagerImpl::ShouldRecordTaskTiming(const TaskQueueImpl* task_queue) {
  // A queue that requires timing gets it at every nesting depth. Otherwise timing is worth its
  // clock readings only for an outermost task that some time observer will hear about.
  if (task_queue->RequiresTaskTiming())
    return TimeRecordingPolicy::DoRecord;
  if (main_thread_only_.nesting_depth == 0 &&
      main_thread_only_.task_time_observer_count) {
    return TimeRecordingPolicy::DoRecord;
  }
  return TimeRecordingPolicy::DoNotRecord;
}

// The choice is made once, before the task runs, and travels in the TaskTiming.
// NotifyDidProcessTask asks has_wall_time instead of the policy, so a task without a recorded
// start reports no end, even if a time observer was added while it ran.
[[gnu::always_inline]] inline TaskQueue::TaskTiming
SequenceManagerImpl::InitializeTaskTiming(TaskQueueImpl* task_queue) {
  const bool records_wall_time =
      ShouldRecordTaskTiming(task_queue) == TimeRecordingPolicy::DoRecord;
  const bool records_thread_time =
      records_wall_time && ShouldRecordCPUTimeForTask();
  return TaskQueue::TaskTiming(records_wall_time, records_thread_time);
}

// A smaller value is more urgent and the multiset is sorted, so begin() is the most urgent native
// work. It is never end(): the floor entry is put in at construction, and each handle removes just
// the one entry it added.
[[gnu::always_inline]] inline TaskQueue::QueuePriority
SequenceManagerImpl::GetEffectiveNativeWorkPriority() const {
  return *main_thread_only_.pending_native_work.begin();
}

PendingTask* SequenceManagerImpl::SelectNextTask() {
  return SelectNextTaskImpl();
}

// Returns a pointer into task_execution_stack, valid until the matching DidRunTask. Null means
// that nothing may run now, either because no work queue has a task or because native work is more
// urgent.
PendingTask* SequenceManagerImpl::SelectNextTaskImpl() {
  // Stops the process before any queue is touched if the sentinel next to main_thread_only_ has
  // been overwritten.
  CHECK(Validate());

  // Queues that received their first tasks from other threads.
  empty_queues_to_reload_.RunActiveCallbacks();

  // Shared by the delayed-task move, the reclaim check and the task's start time, so one selection
  // reads this clock at most once.
  LazyNow lazy_now(controller_->GetClock());
  MoveReadyDelayedTasksToWorkQueues(&lazy_now);

  // No clock reading of its own: only a pass that already read the clock
  // can find that reclaiming is due.
  if (lazy_now.has_value() &&
      lazy_now.Now() >= main_thread_only_.next_time_to_reclaim_memory) {
    main_thread_only_.memory_reclaim_scheduled = true;
  }

  while (true) {
    WorkQueue* work_queue =
        main_thread_only_.selector.SelectWorkQueueToService();
    if (!work_queue)
      return nullptr;

    // Removing tasks changes the front of this queue or empties it, so the selector has to choose
    // again. Past this point the front task exists and was not canceled.
    if (work_queue->RemoveAllCanceledTasksFromFront())
      continue;

    if (main_thread_only_.nesting_depth > 0 &&
        work_queue->GetFrontTask()->nestable == Nestable::kNonNestable) {
      // Kept for when the nested loop ends; the tasks behind it may run.
      main_thread_only_.non_nestable_task_queue.push_back(
          TaskQueueImpl::DeferredNonNestableTask{
              work_queue->TakeTaskFromWorkQueue(), work_queue->task_queue(),
              work_queue->queue_type()});
      continue;
    }

    // A strict comparison: with native work at 3, a queue at 5 has to wait while one at 3 or less
    // runs. The front task stays in its queue. The selector's choice stands for the whole pass, so
    // no other queue is tried.
    if (GetEffectiveNativeWorkPriority() <
        work_queue->task_queue()->GetQueuePriority()) {
      return nullptr;
    }

    TaskQueueImpl* task_queue = work_queue->task_queue();
    TaskQueue::TaskTiming task_timing = InitializeTaskTiming(task_queue);
    // Moved once, from its slot to the stack.
    main_thread_only_.task_execution_stack.emplace_back(
        std::move(*work_queue->FrontTaskToTake()), task_queue, task_timing);
    // The task was moved out of its slot above but the slot is still in the queue; it has to go
    // before observers or the task can look at the queue.
    work_queue->PopTakenTask();
    // The reference stays good while observers run, and during nested tasks too, since adding or
    // removing at the back of a deque leaves the other elements in place.
    ExecutingTask& executing_task =
        main_thread_only_.task_execution_stack.back();
    NotifyWillProcessTask(&executing_task, &lazy_now);
    return &executing_task.pending_task;
  }
}

// Pairs with a SelectNextTask that returned a task and must be called in stack order, since it
// finishes whatever is at the back. The stack is not checked for being empty.
void SequenceManagerImpl::DidRunTask() {
  LazyNow lazy_now(controller_->GetClock());
  ExecutingTask& executing_task = main_thread_only_.task_execution_stack.back();
  // Has to come before the pop, which destroys the task and its timing.
  NotifyDidProcessTask(&executing_task, &lazy_now);
  main_thread_only_.task_execution_stack.pop_back();
  // Most tasks leave nothing to clean up.
  if (main_thread_only_.nesting_depth == 0 &&
      (!main_thread_only_.queues_to_gracefully_shutdown.empty() ||
       !main_thread_only_.queues_to_delete.empty())) {
    // Queues are destroyed at depth 0 only: inside a nested loop, outer stack entries and deferred
    // non-nestable tasks still hold raw pointers to their queues.
    CleanUpQueues();
  }
}

// Zero means that a task can run right away. If native work outranks the best queue, the pending
// tasks are left out and the answer is the delay to the next delayed task, so the thread does not
// spin on work it would refuse to select.
TimeDelta SequenceManagerImpl::DelayTillNextTask(LazyNow* lazy_now) {
  Optional<TaskQueue::QueuePriority> priority =
      main_thread_only_.selector.GetHighestPendingPriority();
  if (!priority) {
    // Tasks may have arrived from other threads since the last selection.
    empty_queues_to_reload_.RunActiveCallbacks();
    priority = main_thread_only_.selector.GetHighestPendingPriority();
    if (!priority)
      return GetDelayTillNextDelayedTask(lazy_now);
  }
  if (GetEffectiveNativeWorkPriority() < *priority)
    return GetDelayTillNextDelayedTask(lazy_now);
  return TimeDelta();
}

TimeDelta SequenceManagerImpl::GetDelayTillNextDelayedTask(
    LazyNow* lazy_now) const {
  // Max stands for no delayed task at all. With domains answering 5 ms, nothing and 2 ms, the
  // result is 2 ms.
  TimeDelta delay_till_next_task = TimeDelta::Max();
  for (TimeDomain* time_domain : main_thread_only_.time_domains) {
    const Optional<TimeDelta> delay = time_domain->DelayTillNextTask(lazy_now);
    if (delay && *delay < delay_till_next_task)
      delay_till_next_task = *delay;
  }
  return delay_till_next_task;
}

bool SequenceManagerImpl::HasPendingHighResolutionTasks() {
  for (TimeDomain* time_domain : main_thread_only_.time_domains) {
    if (time_domain->HasPendingHighResolutionTasks())
      return true;
  }
  return false;
}

// True tells the controller that some domain moved its time forward and there may be tasks to
// select again. The sweep is left for when no domain did, so it does not hold up work.
bool SequenceManagerImpl::OnSystemIdle() {
  bool have_work_to_do = false;
  // Every domain is asked, also after one said yes.
  for (TimeDomain* time_domain : main_thread_only_.time_domains) {
    if (time_domain->MaybeFastForwardToNextTask(
            controller_->ShouldQuitRunLoopWhenIdle())) {
      have_work_to_do = true;
    }
  }
  if (!have_work_to_do)
    MaybeReclaimMemory();
  return have_work_to_do;
}

// The second half of a two-step scheme: SelectNextTaskImpl marks the sweep as due, and the first
// idle moment after that performs it. If it is due at 130 s, marked at 131 s and the thread goes
// idle at 140 s, the next one is due 30 s after this sweep ends, at about 170 s.
void SequenceManagerImpl::MaybeReclaimMemory() {
  if (!main_thread_only_.memory_reclaim_scheduled)
    return;
  ReclaimMemory();
  main_thread_only_.next_time_to_reclaim_memory =
      NowTicks() + kReclaimMemoryInterval;
  main_thread_only_.memory_reclaim_scheduled = false;
}

// A queue behind a fence could not run its task yet, so waking the thread for it would achieve
// nothing.
void SequenceManagerImpl::OnTaskQueueEnabled(TaskQueueImpl* queue) {
  if (queue->HasTaskToRunImmediately() && !queue->BlockedByFence())
    ScheduleWork();
}

void SequenceManagerImpl::OnBeginNestedRunLoop() {
  ++main_thread_only_.nesting_depth;
  if (main_thread_only_.observer)
    main_thread_only_.observer->OnBeginNestedRunLoop();
}

void SequenceManagerImpl::OnExitNestedRunLoop() {
  --main_thread_only_.nesting_depth;
  DCHECK_GE(main_thread_only_.nesting_depth, 0);
  // Leaving an inner loop, say from depth 2 to 1, keeps the tasks deferred, as they may not run in
  // the loop that remains.
  if (main_thread_only_.nesting_depth == 0) {
    // Back to front, each to the front of its work queue, so that they
    // return in their former order.
    auto& deferred = main_thread_only_.non_nestable_task_queue;
    // Tasks deferred as A, B are requeued B first and then A in front of it, giving A, B again.
    // Each entry is moved from before it is popped, as the reference points into the container.
    while (!deferred.empty()) {
      TaskQueueImpl::DeferredNonNestableTask& non_nestable_task =
          deferred.back();
      TaskQueueImpl* task_queue = non_nestable_task.task_queue;
      task_queue->RequeueDeferredNonNestableTask(std::move(non_nestable_task));
      deferred.pop_back();
    }
  }
  // Told last, so the observer finds the deferred tasks back in their queues.
  if (main_thread_only_.observer)
    main_thread_only_.observer->OnExitNestedRunLoop();
}

void SequenceManagerImpl::ScheduleWork() {
  controller_->ScheduleWork();
}

void SequenceManagerImpl::SetNextDelayedDoWork(LazyNow* lazy_now,
                                               TimeTicks run_time) {
  controller_->SetNextDelayedDoWork(lazy_now, run_time);
}

void SequenceManagerImpl::WillQueueTask(Task* pending_task,
                                        const char* task_queue_name) {
  controller_->WillQueueTask(pending_task, task_queue_name);
}

EnqueueOrder SequenceManagerImpl::GetNextSequenceNumber() {
  return enqueue_order_generator_.GenerateNext();
}

bool SequenceManagerImpl::GetAddQueueTimeToTasks() {
  // Relaxed order is enough because the flag stands alone: no other data is published through it.
  return add_queue_time_to_tasks_.load(std::memory_order_relaxed) != 0;
}

AtomicFlagSet::AtomicFlag
SequenceManagerImpl::GetFlagToRequestReloadForEmptyQueue(
    TaskQueueImpl* task_queue) {
  // The callback holds the queue unretained, so the flag must be released before the queue is
  // destroyed, or RunActiveCallbacks could call into freed memory.
  return empty_queues_to_reload_.AddFlag(BindRepeating(
      &TaskQueueImpl::ReloadEmptyImmediateWorkQueue, Unretained(task_queue)));
}

// Takes the queue out of use now but puts off its destruction. The queue may belong to the running
// task, and NotifyDidProcessTask still reads it through the raw pointer on the stack.
// CleanUpQueues destroys it later.
void SequenceManagerImpl::UnregisterTaskQueueImpl(
    std::unique_ptr<TaskQueueImpl> task_queue) {
  main_thread_only_.selector.RemoveQueue(task_queue.get());
  task_queue->UnregisterTaskQueue();
  TaskQueueImpl* const raw_queue = task_queue.get();
  main_thread_only_.active_queues.erase(raw_queue);
  main_thread_only_.queues_to_delete[raw_queue] = std::move(task_queue);
}

// The queue stays in active_queues and the selector, so its remaining tasks still run.
// CleanUpQueues unregisters it once it is empty, checking after tasks that end at depth 0.
void SequenceManagerImpl::ShutdownTaskQueueGracefully(
    std::unique_ptr<TaskQueueImpl> task_queue) {
  TaskQueueImpl* const raw_queue = task_queue.get();
  main_thread_only_.queues_to_gracefully_shutdown[raw_queue] =
      std::move(task_queue);
}

void SequenceManagerImpl::MoveReadyDelayedTasksToWorkQueues(LazyNow* lazy_now) {
  // Usually the real-time domain is the only one: no walk of the set.
  RealTimeDomain* const real_time_domain =
      main_thread_only_.real_time_domain.get();
  if (main_thread_only_.time_domains.size() == 1 &&
      *main_thread_only_.time_domains.begin() == real_time_domain) {
    real_time_domain->MoveReadyDelayedTasksToWorkQueues(lazy_now);
    return;
  }
  for (TimeDomain* time_domain : main_thread_only_.time_domains) {
    if (time_domain == main_thread_only_.real_time_domain.get()) {
      time_domain->MoveReadyDelayedTasksToWorkQueues(lazy_now);
    } else {
      // Other domains may keep a different time from the real one, so each gets a LazyNow of its
      // own; the caller's reading would release their tasks at the wrong moment.
      LazyNow time_domain_lazy_now = time_domain->CreateLazyNow();
      time_domain->MoveReadyDelayedTasksToWorkQueues(&time_domain_lazy_now);
    }
  }
}

scoped_refptr<SingleThreadTaskRunner> SequenceManagerImpl::GetTaskRunner() {
  return controller_->GetDefaultTaskRunner();
}

MessagePump* SequenceManagerImpl::GetMessagePump() const {
  return controller_->GetBoundMessagePump();
}

WeakPtr<SequenceManagerImpl> SequenceManagerImpl::GetWeakPtr() {
  return weak_factory_.GetWeakPtr();
}

void SequenceManagerImpl::AddDestructionObserver(
    DestructionObserver* destruction_observer) {
  main_thread_only_.destruction_observers.AddObserver(destruction_observer);
}

void SequenceManagerImpl::RemoveDestructionObserver(
    DestructionObserver* destruction_observer) {
  main_thread_only_.destruction_observers.RemoveObserver(destruction_observer);
}

bool SequenceManagerImpl::ShouldRecordCPUTimeForTask() {
  const double rate =
      metric_recording_settings_.task_sampling_rate_for_recording_cpu_time;
  return rate > 0.0 && rate > main_thread_only_.uniform_distribution(
                                  main_thread_only_.random_generator);
}

void SequenceManagerImpl::CleanUpQueues() {
  auto& graceful = main_thread_only_.queues_to_gracefully_shutdown;
  // Unregistering may shut down further queues and insert them into this map. Inserting into a
  // std::map leaves iterators valid, so the walk can go on.
  for (auto it = graceful.begin(); it != graceful.end();) {
    if (it->first->IsEmpty()) {
      TaskQueueImpl* const raw_queue = it->first;
      // Leaves a null pointer in the map entry, which is erased below; the queue itself now sits
      // in queues_to_delete and goes in this same call.
      UnregisterTaskQueueImpl(std::move(it->second));
      main_thread_only_.active_queues.erase(raw_queue);
      it = graceful.erase(it);
    } else {
      ++it;
    }
  }
  if (main_thread_only_.queues_to_delete.empty())
    return;
  // Taken out first: destroying a queue must not see the map it is in.
  std::map<TaskQueueImpl*, std::unique_ptr<TaskQueueImpl>> queues_to_delete;
  // The queues die with the local map on return. If destroying their tasks shuts down more queues,
  // those land in the emptied member map and wait for a later cleanup.
  queues_to_delete.swap(main_thread_only_.queues_to_delete);
}

// Works from the front of each work queue and stops at the first live task, so a canceled task
// behind a live one stays until it reaches the front.
void SequenceManagerImpl::RemoveAllCanceledTasksFromFrontOfWorkQueues() {
  for (TaskQueueImpl* queue : main_thread_only_.active_queues) {
    queue->delayed_work_queue()->RemoveAllCanceledTasksFromFront();
    queue->immediate_work_queue()->RemoveAllCanceledTasksFromFront();
  }
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
