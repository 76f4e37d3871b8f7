#include "base/task/thread_pool/task_tracker.h"

#include <optional>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/task/scoped_set_task_priority_for_current_thread.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/task_executor.h"
#include "base/threading/sequence_local_storage_map.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/threading/thread_task_runner_handle.h"

namespace mav_base {
namespace internal {

namespace {

constexpr char kQueueFunctionName[] = "ThreadPool_PostTask";
constexpr char kRunFunctionNameContinueOnShutdown[] =
    "ThreadPool_RunTask_ContinueOnShutdown";
constexpr char kRunFunctionNameSkipOnShutdown[] =
    "ThreadPool_RunTask_SkipOnShutdown";
constexpr char kRunFunctionNameBlockShutdown[] =
    "ThreadPool_RunTask_BlockShutdown";

// The current-thread executor of a sequenced or single-thread pool task: a
// task that posts with the current-thread destination posts back into its
// own sequence. Lives on the stack of the worker for one task.
class EphemeralTaskExecutor : public TaskExecutor {
 public:
  // `single_thread_task_runner` may be null (a sequenced source).
  EphemeralTaskExecutor(
      scoped_refptr<SequencedTaskRunner> sequenced_task_runner,
      SingleThreadTaskRunner* single_thread_task_runner,
      const TaskTraits& sequence_traits)
      : sequenced_task_runner_(std::move(sequenced_task_runner)),
        single_thread_task_runner_(single_thread_task_runner),
        sequence_traits_(sequence_traits) {
    SetTaskExecutorForCurrentThread(this);
  }
  EphemeralTaskExecutor(const EphemeralTaskExecutor&) = delete;
  EphemeralTaskExecutor& operator=(const EphemeralTaskExecutor&) = delete;
  ~EphemeralTaskExecutor() override {
    SetTaskExecutorForCurrentThread(nullptr);
  }

  // TaskExecutor:
  bool PostDelayedTask(const Location& from_here,
                       const TaskTraits& traits,
                       OnceClosure task,
                       TimeDelta delay) override {
    return sequenced_task_runner_->PostDelayedTask(from_here, std::move(task),
                                                   delay);
  }
  scoped_refptr<TaskRunner> CreateTaskRunner(
      const TaskTraits& traits) override {
    return sequenced_task_runner_;
  }
  scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(
      const TaskTraits& traits) override {
    return sequenced_task_runner_;
  }
  scoped_refptr<SingleThreadTaskRunner> CreateSingleThreadTaskRunner(
      const TaskTraits& traits,
      SingleThreadTaskRunnerThreadMode thread_mode) override {
    return single_thread_task_runner_;
  }
  scoped_refptr<SequencedTaskRunner> GetContinuationTaskRunner() override {
    return sequenced_task_runner_;
  }

 private:
  const scoped_refptr<SequencedTaskRunner> sequenced_task_runner_;
  SingleThreadTaskRunner* const single_thread_task_runner_;
  const TaskTraits sequence_traits_;
};

void RunBoth(OnceClosure first, OnceClosure second) {
  std::move(first).Run();
  std::move(second).Run();
}

}  // namespace

bool TaskTracker::State::StartShutdown() {
  const int32_t new_value =
      bits_.fetch_add(kShutdownHasStartedMask) + kShutdownHasStartedMask;
  return new_value == kShutdownHasStartedMask;
}

bool TaskTracker::State::IncrementNumItemsBlockingShutdown() {
  const int32_t previous = bits_.fetch_add(kNumItemsBlockingShutdownIncrement);
  return (previous & kShutdownHasStartedMask) != 0;
}

bool TaskTracker::State::DecrementNumItemsBlockingShutdown() {
  const int32_t previous = bits_.fetch_sub(kNumItemsBlockingShutdownIncrement);
  DCHECK_GE(previous, kNumItemsBlockingShutdownIncrement);
  return previous ==
         (kShutdownHasStartedMask | kNumItemsBlockingShutdownIncrement);
}

bool TaskTracker::State::HasShutdownStarted() const {
  return (bits_.load() & kShutdownHasStartedMask) != 0;
}

bool TaskTracker::State::AreItemsBlockingShutdown() const {
  return (bits_.load() & ~kShutdownHasStartedMask) != 0;
}

TaskTracker::TaskTracker(StringPiece name)
    : name_(name.as_string()),
      flush_cv_(flush_lock_.CreateConditionVariable()),
      tracked_ref_factory_(this) {}

TaskTracker::~TaskTracker() = default;

void TaskTracker::StartShutdown() {
  CheckedAutoLock auto_lock(shutdown_lock_);
  // Starting twice would count one more item that nothing ever removes.
  if (shutdown_event_)
    return;
  shutdown_event_ = std::make_unique<WaitableEvent>(
      WaitableEvent::ResetPolicy::MANUAL,
      WaitableEvent::InitialState::NOT_SIGNALED);
  const bool nothing_blocks_shutdown = state_.StartShutdown();
  if (nothing_blocks_shutdown)
    shutdown_event_->Signal();
}

void TaskTracker::CompleteShutdown() {
  WaitableEvent* shutdown_event;
  {
    CheckedAutoLock auto_lock(shutdown_lock_);
    if (!shutdown_event_) {
      LOG(ERROR) << "TaskTracker \"" << name_
                 << "\": CompleteShutdown called before StartShutdown";
      return;
    }
    // Never replaced once made, and destroyed only with the tracker.
    shutdown_event = shutdown_event_.get();
  }
  shutdown_event->Wait();

  {
    CheckedAutoLock auto_lock(flush_lock_);
    flush_cv_->Broadcast();
  }
  CallFlushCallbackForTesting();
}

void TaskTracker::FlushForTesting() {
  CheckedAutoLock auto_lock(flush_lock_);
  while (num_incomplete_task_sources_.load() != 0 && !IsShutdownComplete())
    flush_cv_->Wait();
}

void TaskTracker::FlushAsyncForTesting(OnceClosure flush_callback) {
  DCHECK(flush_callback);
  {
    CheckedAutoLock auto_lock(flush_lock_);
    if (flush_callback_for_testing_) {
      flush_callback_for_testing_ =
          BindOnce(&RunBoth, std::move(flush_callback_for_testing_),
                   std::move(flush_callback));
    } else {
      flush_callback_for_testing_ = std::move(flush_callback);
    }
  }
  if (num_incomplete_task_sources_.load() == 0 || IsShutdownComplete())
    CallFlushCallbackForTesting();
}

void TaskTracker::SetCanRunPolicy(CanRunPolicy can_run_policy) {
  can_run_policy_.store(static_cast<int32_t>(can_run_policy));
}

bool TaskTracker::WillPostTask(Task* task,
                               TaskShutdownBehavior shutdown_behavior) {
  DCHECK(task);
  DCHECK(task->task);
  if (state_.HasShutdownStarted()) {
    // Only block-shutdown work is still taken, and not for later: the
    // delayed task manager forwards nothing once shutdown has started.
    if (shutdown_behavior != TaskShutdownBehavior::BLOCK_SHUTDOWN)
      return false;
    if (!task->delayed_run_time.is_null())
      return false;
    // Once shutdown is complete no one waits for it any more, and no worker
    // would run it.
    if (IsShutdownComplete())
      return false;
  }
  task_annotator_.WillQueueTask(kQueueFunctionName, task, "");
  return true;
}

bool TaskTracker::WillPostTaskNow(const Task& task,
                                  TaskPriority priority) const {
  if (!task.delayed_run_time.is_null() && state_.HasShutdownStarted())
    return false;
  return true;
}

RegisteredTaskSource TaskTracker::RegisterTaskSource(
    scoped_refptr<TaskSource> task_source) {
  DCHECK(task_source);
  if (!BeforeQueueTaskSource(task_source->shutdown_behavior()))
    return nullptr;
  num_incomplete_task_sources_.fetch_add(1);
  return RegisteredTaskSource(std::move(task_source), this);
}

bool TaskTracker::CanRunPriority(TaskPriority priority) const {
  switch (static_cast<CanRunPolicy>(can_run_policy_.load())) {
    case CanRunPolicy::kAll:
      return true;
    case CanRunPolicy::kForegroundOnly:
      return priority != TaskPriority::BEST_EFFORT;
    case CanRunPolicy::kNone:
      return false;
  }
  return false;
}

RegisteredTaskSource TaskTracker::RunAndPopNextTask(
    RegisteredTaskSource task_source) {
  DCHECK(task_source);
  const TaskShutdownBehavior shutdown_behavior =
      task_source->shutdown_behavior();
  const bool should_run_tasks = BeforeRunTask(shutdown_behavior);

  Task task;
  TaskTraits traits;
  {
    TaskSource::Transaction transaction(task_source->BeginTransaction());
    task = should_run_tasks ? task_source.TakeTask(&transaction)
                            : task_source.Clear(&transaction);
    traits = transaction.traits();
  }

  if (task.task)
    RunTask(std::move(task), task_source.get(), traits);
  if (should_run_tasks)
    AfterRunTask(shutdown_behavior);

  const bool task_source_must_be_queued = task_source.DidProcessTask();
  if (task_source_must_be_queued)
    return task_source;
  return nullptr;
}

bool TaskTracker::HasShutdownStarted() const {
  return state_.HasShutdownStarted();
}

bool TaskTracker::IsShutdownComplete() const {
  CheckedAutoLock auto_lock(shutdown_lock_);
  return shutdown_event_ && shutdown_event_->IsSignaled();
}

int32_t TaskTracker::GetNumTasksRun() const {
  return num_tasks_run_.load();
}

void TaskTracker::RecordHeartbeatLatencyAndTasksRunWhileQueuingHistograms(
    TaskPriority task_priority,
    TimeTicks heartbeat_queue_time,
    int num_tasks_run_when_posted) const {}

void TaskTracker::RunTask(Task task,
                          TaskSource* task_source,
                          const TaskTraits& traits) {
  DCHECK(task_source);
  const ExecutionEnvironment environment =
      task_source->GetExecutionEnvironment();

  {
    const ScopedSetSequenceTokenForCurrentThread
        scoped_set_sequence_token_for_current_thread(environment.token);
    const ScopedSetTaskPriorityForCurrentThread
        scoped_set_task_priority_for_current_thread(traits.priority());

    // A source without storage of its own gets a map for this task only.
    std::optional<SequenceLocalStorageMap> local_storage_map;
    if (!environment.sequence_local_storage)
      local_storage_map.emplace();
    const ScopedSetSequenceLocalStorageMapForCurrentThread
        scoped_set_sequence_local_storage_map_for_current_thread(
            environment.sequence_local_storage
                ? environment.sequence_local_storage
                : &local_storage_map.value());

    std::optional<SequencedTaskRunnerHandle> sequenced_task_runner_handle;
    std::optional<ThreadTaskRunnerHandle> single_thread_task_runner_handle;
    std::optional<EphemeralTaskExecutor> ephemeral_task_executor;
    switch (task_source->execution_mode()) {
      case TaskSourceExecutionMode::kParallel:
        break;
      case TaskSourceExecutionMode::kSequenced:
        if (task_source->task_runner()) {
          scoped_refptr<SequencedTaskRunner> sequenced_task_runner(
              static_cast<SequencedTaskRunner*>(task_source->task_runner()));
          sequenced_task_runner_handle.emplace(sequenced_task_runner);
          ephemeral_task_executor.emplace(std::move(sequenced_task_runner),
                                          nullptr, traits);
        }
        break;
      case TaskSourceExecutionMode::kSingleThread:
        if (task_source->task_runner()) {
          scoped_refptr<SingleThreadTaskRunner> single_thread_task_runner(
              static_cast<SingleThreadTaskRunner*>(task_source->task_runner()));
          single_thread_task_runner_handle.emplace(single_thread_task_runner);
          ephemeral_task_executor.emplace(single_thread_task_runner,
                                          single_thread_task_runner.get(),
                                          traits);
        }
        break;
    }

    RunTaskWithShutdownBehavior(traits.shutdown_behavior(), &task);

    // The bound arguments go while the task's environment is still set.
    task.task = OnceClosure();
  }
}

bool TaskTracker::HasIncompleteTaskSourcesForTesting() const {
  return num_incomplete_task_sources_.load() != 0;
}

scoped_refptr<TaskSource> TaskTracker::UnregisterTaskSource(
    scoped_refptr<TaskSource> task_source) {
  DCHECK(task_source);
  if (task_source->shutdown_behavior() ==
      TaskShutdownBehavior::BLOCK_SHUTDOWN) {
    DecrementNumItemsBlockingShutdown();
  }
  DecrementNumIncompleteTaskSources();
  return task_source;
}

bool TaskTracker::BeforeQueueTaskSource(
    TaskShutdownBehavior shutdown_behavior) {
  if (shutdown_behavior == TaskShutdownBehavior::BLOCK_SHUTDOWN) {
    // Counted from the moment it is queued: shutdown waits for it.
    const bool shutdown_started = state_.IncrementNumItemsBlockingShutdown();
    if (shutdown_started && IsShutdownComplete()) {
      // Too late to be waited for.
      DecrementNumItemsBlockingShutdown();
      return false;
    }
    return true;
  }
  return !state_.HasShutdownStarted();
}

bool TaskTracker::BeforeRunTask(TaskShutdownBehavior shutdown_behavior) {
  switch (shutdown_behavior) {
    case TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN:
      return !state_.HasShutdownStarted();
    case TaskShutdownBehavior::SKIP_ON_SHUTDOWN: {
      // Blocks shutdown while it runs, once it has started.
      const bool shutdown_started = state_.IncrementNumItemsBlockingShutdown();
      if (shutdown_started) {
        DecrementNumItemsBlockingShutdown();
        return false;
      }
      return true;
    }
    case TaskShutdownBehavior::BLOCK_SHUTDOWN:
      // Counted when its source was queued.
      return true;
  }
  return false;
}

void TaskTracker::AfterRunTask(TaskShutdownBehavior shutdown_behavior) {
  num_tasks_run_.fetch_add(1);
  if (shutdown_behavior == TaskShutdownBehavior::SKIP_ON_SHUTDOWN)
    DecrementNumItemsBlockingShutdown();
}

void TaskTracker::DecrementNumItemsBlockingShutdown() {
  if (!state_.DecrementNumItemsBlockingShutdown())
    return;
  CheckedAutoLock auto_lock(shutdown_lock_);
  DCHECK(shutdown_event_);
  // An item may have joined between the decrement and the lock; its own
  // end signals then.
  if (!state_.AreItemsBlockingShutdown())
    shutdown_event_->Signal();
}

void TaskTracker::DecrementNumIncompleteTaskSources() {
  const int32_t previous = num_incomplete_task_sources_.fetch_sub(1);
  DCHECK_GE(previous, 1);
  if (previous == 1) {
    {
      CheckedAutoLock auto_lock(flush_lock_);
      flush_cv_->Broadcast();
    }
    CallFlushCallbackForTesting();
  }
}

void TaskTracker::CallFlushCallbackForTesting() {
  OnceClosure flush_callback;
  {
    CheckedAutoLock auto_lock(flush_lock_);
    flush_callback = std::move(flush_callback_for_testing_);
  }
  if (flush_callback)
    std::move(flush_callback).Run();
}

void TaskTracker::RunTaskWithShutdownBehavior(
    TaskShutdownBehavior shutdown_behavior,
    Task* task) {
  switch (shutdown_behavior) {
    case TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN:
      task_annotator_.RunTask(kRunFunctionNameContinueOnShutdown, task);
      return;
    case TaskShutdownBehavior::SKIP_ON_SHUTDOWN:
      task_annotator_.RunTask(kRunFunctionNameSkipOnShutdown, task);
      return;
    case TaskShutdownBehavior::BLOCK_SHUTDOWN:
      task_annotator_.RunTask(kRunFunctionNameBlockShutdown, task);
      return;
  }
}

}  // namespace internal
}  // namespace mav_base
