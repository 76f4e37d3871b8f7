#include "base/task/thread_pool/worker_thread.h"

#include <atomic>
#include <utility>

#include "base/logging.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/task/thread_pool/worker_thread_observer.h"
#include "base/time/time_override.h"

namespace mav_base {
namespace internal {

namespace {

std::atomic<WorkerThread::CreateThreadFunction> g_create_thread_function{
    &PlatformThread::CreateWithPriority};

}  // namespace

void WorkerThread::Delegate::WaitForWork(WaitableEvent* wake_up_event) {
  DCHECK(wake_up_event);
  const TimeDelta sleep_time = GetSleepTimeout();
  if (sleep_time.is_max())
    wake_up_event->Wait();
  else
    wake_up_event->TimedWait(sleep_time);
}

WorkerThread::WorkerThread(ThreadPriority priority_hint,
                           std::unique_ptr<Delegate> delegate,
                           TrackedRef<TaskTracker> task_tracker,
                           const CheckedLock* predecessor_lock)
    : thread_lock_(predecessor_lock),
      delegate_(std::move(delegate)),
      task_tracker_(std::move(task_tracker)),
      priority_hint_(priority_hint),
      current_thread_priority_(GetDesiredThreadPriority()) {
  DCHECK(delegate_);
  DCHECK(task_tracker_);
}

WorkerThread::~WorkerThread() {
  CheckedAutoLock auto_lock(thread_lock_);
  // Reached with a live handle only when the last reference goes without a
  // join: the thread ends on its own.
  if (!thread_handle_.is_null())
    PlatformThread::Detach(thread_handle_);
}

bool WorkerThread::Start(WorkerThreadObserver* worker_thread_observer) {
  CheckedAutoLock auto_lock(thread_lock_);
  DCHECK(thread_handle_.is_null());

  if (should_exit_.IsSet() || join_called_for_testing_.IsSet())
    return true;

  worker_thread_observer_ = worker_thread_observer;
  self_ = this;
  const CreateThreadFunction create_thread = g_create_thread_function.load();
  create_thread(0, this, &thread_handle_, current_thread_priority_);
  if (thread_handle_.is_null()) {
    self_ = nullptr;
    return false;
  }
  return true;
}

void WorkerThread::WakeUp() {
  wake_up_event_.Signal();
}

void WorkerThread::Cleanup() {
  should_exit_.Set();
  wake_up_event_.Signal();
}

void WorkerThread::JoinForTesting() {
  join_called_for_testing_.Set();
  wake_up_event_.Signal();

  PlatformThreadHandle thread_handle;
  {
    CheckedAutoLock auto_lock(thread_lock_);
    if (thread_handle_.is_null())
      return;
    thread_handle = thread_handle_;
    // No detach at destruction once joined.
    thread_handle_ = PlatformThreadHandle();
  }
  PlatformThread::Join(thread_handle);
}

void WorkerThread::BeginUnusedPeriod() {
  CheckedAutoLock auto_lock(thread_lock_);
  DCHECK(last_used_time_.is_null());
  last_used_time_ = subtle::TimeTicksNowIgnoringOverride();
}

void WorkerThread::EndUnusedPeriod() {
  CheckedAutoLock auto_lock(thread_lock_);
  DCHECK(!last_used_time_.is_null());
  last_used_time_ = TimeTicks();
}

TimeTicks WorkerThread::GetLastUsedTime() const {
  CheckedAutoLock auto_lock(thread_lock_);
  return last_used_time_;
}

ThreadPriority WorkerThread::GetDesiredThreadPriority() const {
  // A background worker that runs late work during shutdown must not hold
  // shutdown back.
  if (task_tracker_->HasShutdownStarted())
    return ThreadPriority::NORMAL;
  return priority_hint_;
}

bool WorkerThread::ThreadAliveForTesting() const {
  CheckedAutoLock auto_lock(thread_lock_);
  return !thread_handle_.is_null();
}

// static
void WorkerThread::SetCreateThreadFunctionForTesting(
    CreateThreadFunction function) {
  g_create_thread_function.store(
      function ? function : &PlatformThread::CreateWithPriority);
}

void WorkerThread::ThreadMain() {
  RunWorker();
}

bool WorkerThread::ShouldExit() const {
  return should_exit_.IsSet() || join_called_for_testing_.IsSet() ||
         task_tracker_->IsShutdownComplete();
}

void WorkerThread::UpdateThreadPriority(
    ThreadPriority desired_thread_priority) {
  if (desired_thread_priority == current_thread_priority_)
    return;
  PlatformThread::SetCurrentThreadPriority(desired_thread_priority);
  current_thread_priority_ = desired_thread_priority;
}

void WorkerThread::RunWorker() {
  if (worker_thread_observer_)
    worker_thread_observer_->OnWorkerThreadMainEntry();

  delegate_->OnMainEntry(this);

  // A new worker sleeps until it is woken.
  delegate_->WaitForWork(&wake_up_event_);

  while (!ShouldExit()) {
    UpdateThreadPriority(GetDesiredThreadPriority());

    RegisteredTaskSource task_source = delegate_->GetWork(this);
    if (!task_source) {
      if (ShouldExit())
        break;
      delegate_->WaitForWork(&wake_up_event_);
      continue;
    }

    task_source = task_tracker_->RunAndPopNextTask(std::move(task_source));
    delegate_->DidProcessTask(std::move(task_source));

    // A wake-up that came while the task ran is spent: the worker asks for
    // work again before it can sleep.
    wake_up_event_.Reset();
  }

  delegate_->OnMainExit(this);

  if (worker_thread_observer_)
    worker_thread_observer_->OnWorkerThreadMainExit();

  // May destroy this object.
  self_ = nullptr;
}

}  // namespace internal
}  // namespace mav_base
