#include "base/task/sequence_manager/thread_controller_with_message_pump_impl.h"

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/task/sequence_manager/sequenced_task_source.h"
#include "base/threading/work_id_provider.h"
#include "base/time/tick_clock.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

ThreadControllerWithMessagePumpImpl::ThreadControllerWithMessagePumpImpl(
    const SequenceManager::Settings& settings)
    : associated_thread_(AssociatedThreadId::CreateUnbound()),
      work_deduplicator_(associated_thread_),
      task_annotator_(settings.clock),
      time_source_(settings.clock),
      sequence_token_(SequenceToken::Create()) {}

ThreadControllerWithMessagePumpImpl::~ThreadControllerWithMessagePumpImpl() =
    default;

// static
std::unique_ptr<ThreadControllerWithMessagePumpImpl>
ThreadControllerWithMessagePumpImpl::CreateUnbound(
    const SequenceManager::Settings& settings) {
  return std::unique_ptr<ThreadControllerWithMessagePumpImpl>(
      new ThreadControllerWithMessagePumpImpl(settings));
}

void ThreadControllerWithMessagePumpImpl::SetWorkBatchSize(
    int work_batch_size) {
  DCHECK_GE(work_batch_size, 1);
  main_thread_only_.work_batch_size = work_batch_size;
}

void ThreadControllerWithMessagePumpImpl::WillQueueTask(
    PendingTask* pending_task,
    const char* task_queue_name) {
  task_annotator_.WillQueueTask("SequenceManager PostTask", pending_task,
                                task_queue_name);
}

void ThreadControllerWithMessagePumpImpl::ScheduleWork() {
  if (work_deduplicator_.OnWorkRequested() ==
      WorkDeduplicator::kScheduleImmediate) {
    pump_->ScheduleWork();
  }
}

void ThreadControllerWithMessagePumpImpl::EnsureWorkScheduled() {
  ScheduleWork();
}

void ThreadControllerWithMessagePumpImpl::SetNextDelayedDoWork(
    LazyNow* lazy_now,
    TimeTicks run_time) {
  if (main_thread_only_.next_delayed_do_work == run_time)
    return;
  // The uncapped time is kept, so that a later request for the same time is
  // recognised.
  main_thread_only_.next_delayed_do_work = run_time;
  run_time = CapAtOneDay(run_time, lazy_now);
  if (work_deduplicator_.OnDelayedWorkRequested() ==
      WorkDeduplicator::kScheduleImmediate) {
    pump_->ScheduleDelayedWork(run_time);
  }
}

void ThreadControllerWithMessagePumpImpl::SetSequencedTaskSource(
    SequencedTaskSource* task_source) {
  main_thread_only_.task_source = task_source;
}

void ThreadControllerWithMessagePumpImpl::SetTimerSlack(
    TimerSlack timer_slack) {
  if (pump_)
    pump_->SetTimerSlack(timer_slack);
}

void ThreadControllerWithMessagePumpImpl::BindToCurrentThread(
    std::unique_ptr<MessagePump> message_pump) {
  CHECK(message_pump);
  associated_thread_->BindToCurrentThread();
  pump_ = std::move(message_pump);
  work_id_provider_ = WorkIdProvider::GetForCurrentThread();
  RunLoop::RegisterDelegateForCurrentThread(this);
  scoped_set_sequence_local_storage_map_for_current_thread_ = std::make_unique<
      mav_base::internal::ScopedSetSequenceLocalStorageMapForCurrentThread>(
      &sequence_local_storage_map_);
  {
    AutoLock task_runner_lock(task_runner_lock_);
    if (task_runner_)
      InitializeThreadTaskRunnerHandleLocked();
  }
  // Work requested before binding wakes the pump once now.
  if (work_deduplicator_.BindToCurrentThread() ==
      WorkDeduplicator::kScheduleImmediate) {
    pump_->ScheduleWork();
  }
}

void ThreadControllerWithMessagePumpImpl::SetTaskExecutionAllowed(
    bool allowed) {
  if (allowed) {
    // The answer does not matter: the pump is woken either way, so that a
    // nested loop looks for work at once.
    work_deduplicator_.OnWorkRequested();
    pump_->ScheduleWork();
  } else {
    work_deduplicator_.OnWorkStarted();
  }
  main_thread_only_.task_execution_allowed = allowed;
}

bool ThreadControllerWithMessagePumpImpl::IsTaskExecutionAllowed() const {
  return main_thread_only_.task_execution_allowed;
}

MessagePump* ThreadControllerWithMessagePumpImpl::GetBoundMessagePump() const {
  return pump_.get();
}

bool ThreadControllerWithMessagePumpImpl::ShouldQuitRunLoopWhenIdle() {
  if (main_thread_only_.runloop_count == 0)
    return false;
  return ShouldQuitWhenIdle();
}

void ThreadControllerWithMessagePumpImpl::AttachToMessagePump() {
  // No pump of this system can take a delegate without running a loop.
}

bool ThreadControllerWithMessagePumpImpl::RunsTasksInCurrentSequence() {
  return associated_thread_->IsBoundToCurrentThread();
}

const TickClock* ThreadControllerWithMessagePumpImpl::GetClock() {
  return time_source_;
}

void ThreadControllerWithMessagePumpImpl::SetDefaultTaskRunner(
    scoped_refptr<SingleThreadTaskRunner> task_runner) {
  AutoLock task_runner_lock(task_runner_lock_);
  task_runner_ = std::move(task_runner);
  if (associated_thread_->IsBound()) {
    DCHECK(associated_thread_->IsBoundToCurrentThread());
    InitializeThreadTaskRunnerHandleLocked();
  }
}

void ThreadControllerWithMessagePumpImpl::
    InitializeThreadTaskRunnerHandleLocked() {
  // The old handle goes first: a thread has one current runner at a time.
  main_thread_only_.thread_task_runner_handle.reset();
  main_thread_only_.thread_task_runner_handle =
      std::make_unique<ThreadTaskRunnerHandle>(task_runner_);
}

scoped_refptr<SingleThreadTaskRunner>
ThreadControllerWithMessagePumpImpl::GetDefaultTaskRunner() {
  AutoLock task_runner_lock(task_runner_lock_);
  return task_runner_;
}

void ThreadControllerWithMessagePumpImpl::RestoreDefaultTaskRunner() {
  main_thread_only_.thread_task_runner_handle.reset();
}

void ThreadControllerWithMessagePumpImpl::AddNestingObserver(
    RunLoop::NestingObserver* observer) {
  main_thread_only_.nesting_observer = observer;
  // Without a pump no run loop can run on this thread through this
  // controller.
  if (pump_)
    RunLoop::AddNestingObserverOnCurrentThread(this);
}

void ThreadControllerWithMessagePumpImpl::RemoveNestingObserver(
    RunLoop::NestingObserver* observer) {
  DCHECK_EQ(main_thread_only_.nesting_observer, observer);
  main_thread_only_.nesting_observer = nullptr;
  if (pump_)
    RunLoop::RemoveNestingObserverOnCurrentThread(this);
}

const scoped_refptr<AssociatedThreadId>&
ThreadControllerWithMessagePumpImpl::GetAssociatedThread() const {
  return associated_thread_;
}

void ThreadControllerWithMessagePumpImpl::OnBeginNestedRunLoop() {
  if (main_thread_only_.nesting_observer)
    main_thread_only_.nesting_observer->OnBeginNestedRunLoop();
}

void ThreadControllerWithMessagePumpImpl::OnExitNestedRunLoop() {
  if (main_thread_only_.nesting_observer)
    main_thread_only_.nesting_observer->OnExitNestedRunLoop();
}

void ThreadControllerWithMessagePumpImpl::BeforeDoInternalWork() {
  work_id_provider_->IncrementWorkId();
}

MessagePump::Delegate::NextWorkInfo
ThreadControllerWithMessagePumpImpl::DoSomeWork() {
  work_deduplicator_.OnWorkStarted();
  bool ran_task = false;
  LazyNow continuation_lazy_now(time_source_);
  const TimeDelta delay_till_next_task =
      DoWorkImpl(&continuation_lazy_now, &ran_task);

  if (work_deduplicator_.DidCheckForMoreWork(
          delay_till_next_task.is_zero() ? WorkDeduplicator::kIsImmediate
                                         : WorkDeduplicator::kIsDelayed) ==
      WorkDeduplicator::kScheduleImmediate) {
    return NextWorkInfo();
  }

  if (delay_till_next_task.is_max()) {
    main_thread_only_.next_delayed_do_work = TimeTicks::Max();
    return NextWorkInfo{TimeTicks::Max(), TimeTicks()};
  }

  main_thread_only_.next_delayed_do_work =
      continuation_lazy_now.Now() + delay_till_next_task;
  // A run loop with a time-out must wake in time to end.
  if (main_thread_only_.next_delayed_do_work >
      main_thread_only_.quit_runloop_after) {
    main_thread_only_.next_delayed_do_work =
        main_thread_only_.quit_runloop_after;
    if (continuation_lazy_now.Now() >= main_thread_only_.quit_runloop_after)
      return NextWorkInfo{TimeTicks::Max(), TimeTicks()};
  }

  return NextWorkInfo{CapAtOneDay(main_thread_only_.next_delayed_do_work,
                                  &continuation_lazy_now),
                      continuation_lazy_now.Now()};
}

bool ThreadControllerWithMessagePumpImpl::DoWork() {
  work_deduplicator_.OnWorkStarted();
  bool ran_task = false;
  LazyNow continuation_lazy_now(time_source_);
  const TimeDelta delay_till_next_task =
      DoWorkImpl(&continuation_lazy_now, &ran_task);
  const WorkDeduplicator::NextTask next_task =
      (delay_till_next_task.is_zero() || ran_task)
          ? WorkDeduplicator::kIsImmediate
          : WorkDeduplicator::kIsDelayed;
  return work_deduplicator_.DidCheckForMoreWork(next_task) ==
         WorkDeduplicator::kScheduleImmediate;
}

bool ThreadControllerWithMessagePumpImpl::DoDelayedWork(
    TimeTicks* next_run_time) {
  work_deduplicator_.OnDelayedWorkStarted();
  bool ran_task = false;
  LazyNow continuation_lazy_now(time_source_);
  const TimeDelta delay_till_next_task =
      DoWorkImpl(&continuation_lazy_now, &ran_task);

  WorkDeduplicator::NextTask next_task;
  if (delay_till_next_task.is_max()) {
    *next_run_time = TimeTicks();
    next_task = WorkDeduplicator::kIsDelayed;
  } else if (delay_till_next_task.is_zero()) {
    *next_run_time = TimeTicks();
    next_task = WorkDeduplicator::kIsImmediate;
  } else {
    TimeTicks run_time =
        CapAtOneDay(continuation_lazy_now.Now() + delay_till_next_task,
                    &continuation_lazy_now);
    if (run_time > main_thread_only_.quit_runloop_after) {
      run_time =
          continuation_lazy_now.Now() >= main_thread_only_.quit_runloop_after
              ? TimeTicks()
              : main_thread_only_.quit_runloop_after;
    }
    *next_run_time = run_time;
    main_thread_only_.next_delayed_do_work = run_time;
    next_task = WorkDeduplicator::kIsDelayed;
  }

  if (work_deduplicator_.OnDelayedWorkEnded(next_task) ==
      WorkDeduplicator::kScheduleImmediate) {
    pump_->ScheduleWork();
  }
  return ran_task;
}

TimeDelta ThreadControllerWithMessagePumpImpl::DoWorkImpl(
    LazyNow* continuation_lazy_now,
    bool* ran_task) {
  if (!main_thread_only_.task_execution_allowed) {
    if (main_thread_only_.quit_runloop_after.is_max())
      return TimeDelta::Max();
    return main_thread_only_.quit_runloop_after - continuation_lazy_now->Now();
  }

  DCHECK(main_thread_only_.task_source);
  for (int i = 0; i < main_thread_only_.work_batch_size; ++i) {
    PendingTask* task = main_thread_only_.task_source->SelectNextTask();
    if (!task)
      break;

    // A nested loop started by the task allows execution again for itself.
    main_thread_only_.task_execution_allowed = false;
    work_id_provider_->IncrementWorkId();
    {
      ScopedSetSequenceTokenForCurrentThread scoped_sequence_token(
          sequence_token_);
      task_annotator_.RunTask("SequenceManager RunTask", task);
    }
    *ran_task = true;
    main_thread_only_.task_execution_allowed = true;
    main_thread_only_.task_source->DidRunTask();

    if (main_thread_only_.quit_pending)
      return TimeDelta::Max();
  }

  if (main_thread_only_.quit_pending)
    return TimeDelta::Max();

  work_deduplicator_.WillCheckForMoreWork();
  return main_thread_only_.task_source->DelayTillNextTask(
      continuation_lazy_now);
}

bool ThreadControllerWithMessagePumpImpl::DoIdleWork() {
  work_id_provider_->IncrementWorkId();
  if (main_thread_only_.task_source->OnSystemIdle()) {
    pump_->ScheduleWork();
    return false;
  }
  if (!main_thread_only_.quit_runloop_after.is_max() &&
      time_source_->NowTicks() >= main_thread_only_.quit_runloop_after) {
    Quit();
    return false;
  }
  if (ShouldQuitWhenIdle())
    Quit();
  return false;
}

void ThreadControllerWithMessagePumpImpl::Run(bool application_tasks_allowed,
                                              TimeDelta timeout) {
  const TimeTicks quit_runloop_after =
      timeout.is_max() ? TimeTicks::Max() : time_source_->NowTicks() + timeout;
  const TimeTicks saved_quit_runloop_after =
      main_thread_only_.quit_runloop_after;
  main_thread_only_.quit_runloop_after = quit_runloop_after;
  main_thread_only_.quit_pending = false;
  ++main_thread_only_.runloop_count;

  if (application_tasks_allowed && !main_thread_only_.task_execution_allowed) {
    // A nested loop started from inside a task.
    SetTaskExecutionAllowed(true);
    pump_->Run(this);
    SetTaskExecutionAllowed(false);
  } else {
    pump_->Run(this);
  }

  --main_thread_only_.runloop_count;
  main_thread_only_.quit_pending = false;
  main_thread_only_.quit_runloop_after = saved_quit_runloop_after;
}

void ThreadControllerWithMessagePumpImpl::Quit() {
  main_thread_only_.quit_pending = true;
  pump_->Quit();
}

// static
TimeTicks ThreadControllerWithMessagePumpImpl::CapAtOneDay(
    TimeTicks next_run_time,
    LazyNow* lazy_now) {
  return std::min(next_run_time, lazy_now->Now() + kMaxDelayedWakeUp);
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
