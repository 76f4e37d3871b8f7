#include "base/task/thread_pool/thread_pool_impl.h"

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/message_loop/message_pump.h"
#include "base/task/thread_pool/environment_config.h"
#include "base/task/thread_pool/pooled_parallel_task_runner.h"
#include "base/task/thread_pool/pooled_sequenced_task_runner.h"
#include "base/task/thread_pool/push_task_into_sequence.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/service_thread.h"
#include "base/task/thread_pool/task.h"
#include "base/task/thread_pool/task_tracker_posix.h"
#include "base/task/thread_pool/thread_group_impl.h"
#include "base/task/thread_pool/thread_group_native_mac.h"
#include "base/threading/thread.h"
#include "base/time/default_tick_clock.h"

namespace mav_base {
namespace internal {

namespace {

// The most best-effort tasks that run at once.
constexpr int kMaxBestEffortTasks = 2;

// The dispatch-queue group serves the foreground.
constexpr bool kUseNativeThreadPool = true;

}  // namespace

ThreadPoolImpl::ThreadPoolImpl(StringPiece name)
    : task_tracker_(std::make_unique<TaskTrackerPosix>(name)),
      delayed_task_manager_(DefaultTickClock::GetInstance()),
      single_thread_task_runner_manager_(task_tracker_->GetTrackedRef(),
                                         &delayed_task_manager_),
      tracked_ref_factory_(this) {
  service_thread_ = std::make_unique<ServiceThread>(
      task_tracker_.get(),
      BindRepeating(&ThreadPoolImpl::ReportHeartbeatMetrics, Unretained(this)));

  foreground_thread_group_ = std::make_unique<ThreadGroupImpl>(
      "Foreground", ThreadPriority::NORMAL, task_tracker_->GetTrackedRef(),
      tracked_ref_factory_.GetTrackedRef());
  foreground_thread_group_ptr_.store(foreground_thread_group_.get());

  if (CanUseBackgroundPriorityForWorkerThread()) {
    background_thread_group_ = std::make_unique<ThreadGroupImpl>(
        "Background", ThreadPriority::BACKGROUND,
        task_tracker_->GetTrackedRef(), tracked_ref_factory_.GetTrackedRef(),
        foreground_thread_group_.get());
  }
}

ThreadPoolImpl::~ThreadPoolImpl() {
  // Threads still running would use what is freed below.
  JoinForTesting();

  // The groups hold tracked references to the pool; they go first.
  foreground_thread_group_ptr_.store(nullptr);
  foreground_thread_group_.reset();
  replaced_foreground_thread_group_.reset();
  background_thread_group_.reset();
}

void ThreadPoolImpl::Start(const InitParams& init_params,
                           WorkerThreadObserver* worker_thread_observer) {
  DCHECK(!started_);

  // At least one: a background group without workers would take
  // best-effort tasks and never run them.
  const size_t max_best_effort_tasks = static_cast<size_t>(std::max(
      1, std::min(kMaxBestEffortTasks, init_params.foreground_thread_count)));

  if (kUseNativeThreadPool) {
    std::unique_ptr<ThreadGroup> native_group =
        std::make_unique<ThreadGroupNativeMac>(
            task_tracker_->GetTrackedRef(),
            tracked_ref_factory_.GetTrackedRef(),
            foreground_thread_group_.get());
    foreground_thread_group_
        ->InvalidateAndHandoffAllTaskSourcesToOtherThreadGroup(
            native_group.get());
    replaced_foreground_thread_group_ = std::move(foreground_thread_group_);
    foreground_thread_group_ = std::move(native_group);
    foreground_thread_group_ptr_.store(foreground_thread_group_.get());
  }

  Thread::Options service_thread_options;
  service_thread_options.message_pump_type = MessagePumpType::IO;
  service_thread_options.timer_slack = TIMER_SLACK_MAXIMUM;
  CHECK(service_thread_->StartWithOptions(service_thread_options));

  UpdateCanRunPolicy();

  scoped_refptr<SingleThreadTaskRunner> service_thread_task_runner =
      service_thread_->task_runner();
  delayed_task_manager_.Start(service_thread_task_runner);
  single_thread_task_runner_manager_.Start(worker_thread_observer);

  if (kUseNativeThreadPool) {
    static_cast<ThreadGroupNative*>(foreground_thread_group_.get())
        ->Start(ThreadGroup::WorkerEnvironment::NONE);
  } else {
    static_cast<ThreadGroupImpl*>(foreground_thread_group_.get())
        ->Start(static_cast<size_t>(init_params.foreground_thread_count),
                max_best_effort_tasks, init_params.worker_reclaim_delay,
                service_thread_task_runner, worker_thread_observer,
                ThreadGroup::WorkerEnvironment::NONE);
  }

  if (background_thread_group_) {
    background_thread_group_->Start(
        max_best_effort_tasks, max_best_effort_tasks,
        init_params.worker_reclaim_delay, service_thread_task_runner,
        worker_thread_observer, ThreadGroup::WorkerEnvironment::NONE);
  }

  started_ = true;
}

void ThreadPoolImpl::Shutdown() {
  // No delayed task is forwarded from now on.
  service_thread_->Stop();
  task_tracker_->StartShutdown();
  // Fences do not hold back what shutdown waits for.
  UpdateCanRunPolicy();
  task_tracker_->CompleteShutdown();
}

void ThreadPoolImpl::FlushForTesting() {
  task_tracker_->FlushForTesting();
}

void ThreadPoolImpl::FlushAsyncForTesting(OnceClosure flush_callback) {
  task_tracker_->FlushAsyncForTesting(std::move(flush_callback));
}

void ThreadPoolImpl::JoinForTesting() {
  if (joined_for_testing_)
    return;
  joined_for_testing_ = true;

  service_thread_->Stop();
  single_thread_task_runner_manager_.JoinForTesting();
  foreground_thread_group_->JoinForTesting();
  if (replaced_foreground_thread_group_)
    replaced_foreground_thread_group_->JoinForTesting();
  if (background_thread_group_)
    background_thread_group_->JoinForTesting();
}

int ThreadPoolImpl::GetMaxConcurrentNonBlockedTasksWithTraitsDeprecated(
    const TaskTraits& traits) const {
  return static_cast<int>(GetThreadGroupForTraitsImpl(traits)
                              ->GetMaxConcurrentNonBlockedTasksDeprecated());
}

void ThreadPoolImpl::BeginFence() {
  ++num_fences_;
  UpdateCanRunPolicy();
}

void ThreadPoolImpl::EndFence() {
  DCHECK_GT(num_fences_, 0);
  --num_fences_;
  UpdateCanRunPolicy();
}

void ThreadPoolImpl::BeginBestEffortFence() {
  ++num_best_effort_fences_;
  UpdateCanRunPolicy();
}

void ThreadPoolImpl::EndBestEffortFence() {
  DCHECK_GT(num_best_effort_fences_, 0);
  --num_best_effort_fences_;
  UpdateCanRunPolicy();
}

bool ThreadPoolImpl::PostDelayedTask(const Location& from_here,
                                     const TaskTraits& traits,
                                     OnceClosure task,
                                     TimeDelta delay) {
  // A task of its own: no runner, so no continuation either.
  return PostTaskWithSequence(
      Task(from_here, std::move(task), delay),
      MakeRefCounted<Sequence>(traits, nullptr,
                               TaskSourceExecutionMode::kParallel));
}

scoped_refptr<TaskRunner> ThreadPoolImpl::CreateTaskRunner(
    const TaskTraits& traits) {
  return MakeRefCounted<PooledParallelTaskRunner>(traits, this);
}

scoped_refptr<SequencedTaskRunner> ThreadPoolImpl::CreateSequencedTaskRunner(
    const TaskTraits& traits) {
  return MakeRefCounted<PooledSequencedTaskRunner>(traits, this);
}

scoped_refptr<SingleThreadTaskRunner>
ThreadPoolImpl::CreateSingleThreadTaskRunner(
    const TaskTraits& traits,
    SingleThreadTaskRunnerThreadMode thread_mode) {
  return single_thread_task_runner_manager_.CreateSingleThreadTaskRunner(
      traits, thread_mode);
}

scoped_refptr<SequencedTaskRunner> ThreadPoolImpl::GetContinuationTaskRunner() {
  return nullptr;
}

bool ThreadPoolImpl::ShouldYield(const TaskSource* task_source) const {
  const TaskPriority priority = task_source->priority_racy();
  ThreadGroup* const thread_group =
      GetThreadGroupForTraitsImpl({priority, task_source->thread_policy()});
  // The task runs in the wrong group after a priority change.
  if (!thread_group->IsBoundToCurrentThread())
    return true;
  return thread_group->ShouldYield(priority);
}

bool ThreadPoolImpl::PostTaskWithSequence(Task task,
                                          scoped_refptr<Sequence> sequence) {
  CHECK(task.task);
  DCHECK(sequence);

  if (!task_tracker_->WillPostTask(&task, sequence->shutdown_behavior()))
    return false;

  if (task.delayed_run_time.is_null())
    return PostTaskWithSequenceNow(std::move(task), std::move(sequence));

  // Keeps the runner alive while the task waits (null for direct posts).
  // The service thread stops before shutdown starts, so a forwarded task
  // is never refused.
  scoped_refptr<TaskRunner> task_runner(sequence->task_runner());
  delayed_task_manager_.AddDelayedTask(
      std::move(task),
      BindOnce(
          [](scoped_refptr<Sequence> sequence, ThreadPoolImpl* thread_pool,
             Task task) {
            thread_pool->PostTaskWithSequenceNow(std::move(task),
                                                 std::move(sequence));
          },
          std::move(sequence), Unretained(this)),
      std::move(task_runner));
  return true;
}

bool ThreadPoolImpl::EnqueueJobTaskSource(
    scoped_refptr<TaskSource> task_source) {
  RegisteredTaskSource registered_task_source =
      task_tracker_->RegisterTaskSource(task_source);
  if (!registered_task_source)
    return false;
  TaskSource::Transaction transaction = task_source->BeginTransaction();
  const TaskTraits traits = transaction.traits();
  GetThreadGroupForTraitsImpl(traits)->PushTaskSourceAndWakeUpWorkers(
      TransactionWithRegisteredTaskSource(std::move(registered_task_source),
                                          std::move(transaction)));
  return true;
}

void ThreadPoolImpl::RemoveJobTaskSource(
    scoped_refptr<TaskSource> task_source) {
  // Ends after the source's lock is released.
  RegisteredTaskSource removed;
  TaskSource::Transaction transaction = task_source->BeginTransaction();
  removed = GetThreadGroupForTraitsImpl(transaction.traits())
                ->RemoveTaskSource(*task_source);
}

bool ThreadPoolImpl::IsRunningPoolWithTraits(const TaskTraits& traits) const {
  return GetThreadGroupForTraitsImpl(traits)->IsBoundToCurrentThread();
}

void ThreadPoolImpl::UpdatePriority(scoped_refptr<TaskSource> task_source,
                                    TaskPriority priority) {
  TaskSource::Transaction transaction = task_source->BeginTransaction();
  if (transaction.traits().priority() == priority)
    return;

  ThreadGroup* const current_thread_group =
      GetThreadGroupForTraitsImpl(transaction.traits());
  transaction.UpdatePriority(priority);
  ThreadGroup* const new_thread_group =
      GetThreadGroupForTraitsImpl(transaction.traits());

  if (new_thread_group == current_thread_group) {
    // The source may be queued here; a running one is re-keyed when its
    // worker queues it again.
    current_thread_group->UpdateSortKey(std::move(transaction));
    return;
  }

  // A queued source moves now; a running one goes to the new group after
  // its task.
  RegisteredTaskSource registered_task_source =
      current_thread_group->RemoveTaskSource(*task_source);
  if (registered_task_source) {
    new_thread_group->PushTaskSourceAndWakeUpWorkers(
        TransactionWithRegisteredTaskSource(std::move(registered_task_source),
                                            std::move(transaction)));
  }
}

ThreadGroup* ThreadPoolImpl::GetThreadGroupForTraits(const TaskTraits& traits) {
  return GetThreadGroupForTraitsImpl(traits);
}

ThreadGroup* ThreadPoolImpl::GetThreadGroupForTraitsImpl(
    const TaskTraits& traits) const {
  if (background_thread_group_ &&
      traits.priority() == TaskPriority::BEST_EFFORT &&
      traits.thread_policy() == ThreadPolicy::PREFER_BACKGROUND) {
    return background_thread_group_.get();
  }
  return foreground_thread_group_ptr_.load(std::memory_order_acquire);
}

void ThreadPoolImpl::UpdateCanRunPolicy() {
  CanRunPolicy can_run_policy;
  if ((num_fences_ == 0 && num_best_effort_fences_ == 0) ||
      task_tracker_->HasShutdownStarted()) {
    can_run_policy = CanRunPolicy::kAll;
  } else if (num_fences_ != 0) {
    can_run_policy = CanRunPolicy::kNone;
  } else {
    can_run_policy = CanRunPolicy::kForegroundOnly;
  }

  task_tracker_->SetCanRunPolicy(can_run_policy);
  foreground_thread_group_->DidUpdateCanRunPolicy();
  if (background_thread_group_)
    background_thread_group_->DidUpdateCanRunPolicy();
  single_thread_task_runner_manager_.DidUpdateCanRunPolicy();
}

bool ThreadPoolImpl::PostTaskWithSequenceNow(Task task,
                                             scoped_refptr<Sequence> sequence) {
  return PushTaskIntoSequence(
      task_tracker_.get(), std::move(sequence), std::move(task),
      [this](TransactionWithRegisteredTaskSource transaction_with_source) {
        const TaskTraits traits = transaction_with_source.transaction.traits();
        GetThreadGroupForTraitsImpl(traits)->PushTaskSourceAndWakeUpWorkers(
            std::move(transaction_with_source));
      });
}

void ThreadPoolImpl::ReportHeartbeatMetrics() const {
  foreground_thread_group_ptr_.load()->ReportHeartbeatMetrics();
  if (background_thread_group_)
    background_thread_group_->ReportHeartbeatMetrics();
}

}  // namespace internal
}  // namespace mav_base
