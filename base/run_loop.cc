/*
 * Keeps a stack of active loops in the thread's delegate and turns Quit() into a call on that
 * delegate. Run() pushes the loop, blocks in the delegate's Run() and pops the loop when that
 * returns. The delegate is found through a thread-local slot, so it must be registered on the
 * thread before a RunLoop is constructed there. The quit flags and the stack have no lock: a quit
 * from another thread is reposted to the loop's own thread, which then sets the flag.
 */
#include "base/run_loop.h"

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/threading/thread_local.h"
#include "base/threading/thread_task_runner_handle.h"

namespace mav_base {

namespace {

// Allocated once and never destroyed, so a delegate destroyed during exit can still clear its
// slot.
ThreadLocalPointer<RunLoop::Delegate>& CurrentDelegate() {
  static auto* slot = new ThreadLocalPointer<RunLoop::Delegate>();
  return *slot;
}

}  // namespace

RunLoop::Delegate::Delegate() = default;

RunLoop::Delegate::~Delegate() {
  DCHECK(active_run_loops_.empty());
  if (bound_) {
    // A registered delegate must be destroyed on the thread it was registered on, because the slot
    // cleared here is the calling thread's.
    DCHECK_EQ(this, CurrentDelegate().Get());
    CurrentDelegate().Set(nullptr);
  }
}

bool RunLoop::Delegate::ShouldQuitWhenIdle() {
  if (active_run_loops_.empty())
    return false;
  // Only the innermost loop's flag counts: an outer loop's request waits until the loops nested in
  // it have ended.
  return active_run_loops_.back()->quit_when_idle_received_;
}

// static
void RunLoop::RegisterDelegateForCurrentThread(Delegate* delegate) {
  CHECK(!delegate->bound_);
  CHECK(!CurrentDelegate().Get())
      << "Error: Multiple RunLoop::Delegates registered on the same thread.";
  delegate->bound_ = true;
  CurrentDelegate().Set(delegate);
}

RunLoop::RunLoop(Type type)
    : delegate_(CurrentDelegate().Get()),
      type_(type),
      origin_task_runner_(ThreadTaskRunnerHandle::Get()) {
  CHECK(delegate_) << "A RunLoop::Delegate must be bound to this thread prior "
                      "to using RunLoop.";
}

RunLoop::~RunLoop() {
  DCHECK(!running_);
}

void RunLoop::Run() {
  // BeforeRun() has pushed this loop, so a stack size of 1 below means the outermost loop.
  if (!BeforeRun())
    return;
  // A nested loop of the default type leaves the outer loop's tasks queued.
  const bool application_tasks_allowed =
      delegate_->active_run_loops_.size() == 1u ||
      type_ == Type::kNestableTasksAllowed;
  delegate_->Run(application_tasks_allowed, TimeDelta::Max());
  AfterRun();
}

void RunLoop::Quit() {
  if (!origin_task_runner_->RunsTasksInCurrentSequence()) {
    // Bound weakly: the loop may have returned and gone by the time the task
    // runs.
    origin_task_runner_->PostTask(
        FROM_HERE, BindOnce(&RunLoop::Quit, weak_factory_.GetWeakPtr()));
    return;
  }
  // Never reset: a loop that was quit does not run again.
  quit_called_ = true;
  // With B nested in A, A.Quit() during B only sets A's flag, as B is on top; B's AfterRun() then
  // finds the flag and quits A.
  if (running_ && delegate_->active_run_loops_.back() == this)
    delegate_->Quit();
}

void RunLoop::QuitWhenIdle() {
  if (!origin_task_runner_->RunsTasksInCurrentSequence()) {
    origin_task_runner_->PostTask(
        FROM_HERE,
        BindOnce(&RunLoop::QuitWhenIdle, weak_factory_.GetWeakPtr()));
    return;
  }
  quit_when_idle_received_ = true;
}

// static
bool RunLoop::IsRunningOnCurrentThread() {
  Delegate* delegate = CurrentDelegate().Get();
  return delegate && !delegate->active_run_loops_.empty();
}

// static
bool RunLoop::IsNestedOnCurrentThread() {
  Delegate* delegate = CurrentDelegate().Get();
  return delegate && delegate->active_run_loops_.size() > 1u;
}

// static
void RunLoop::AddNestingObserverOnCurrentThread(NestingObserver* observer) {
  Delegate* delegate = CurrentDelegate().Get();
  CHECK(delegate);
  delegate->nesting_observers_.AddObserver(observer);
}

// static
void RunLoop::RemoveNestingObserverOnCurrentThread(NestingObserver* observer) {
  Delegate* delegate = CurrentDelegate().Get();
  CHECK(delegate);
  delegate->nesting_observers_.RemoveObserver(observer);
}

bool RunLoop::BeforeRun() {
  // A loop quit before it ran does not run.
  if (quit_called_)
    return false;

  Delegate::RunLoopStack& active_run_loops = delegate_->active_run_loops_;
  active_run_loops.push_back(this);
  if (active_run_loops.size() > 1u) {
    // Comes after the push, so IsNestedOnCurrentThread() is already true for the observers.
    for (NestingObserver& observer : delegate_->nesting_observers_)
      observer.OnBeginNestedRunLoop();
    if (type_ == Type::kNestableTasksAllowed)
      delegate_->EnsureWorkScheduled();
  }
  running_ = true;
  return true;
}

void RunLoop::AfterRun() {
  running_ = false;
  Delegate::RunLoopStack& active_run_loops = delegate_->active_run_loops_;
  DCHECK_EQ(active_run_loops.back(), this);
  active_run_loops.pop_back();
  if (active_run_loops.empty())
    return;
  for (NestingObserver& observer : delegate_->nesting_observers_)
    observer.OnExitNestedRunLoop();
  // An outer loop quit while this one ran ends as soon as this one ends.
  if (active_run_loops.back()->quit_called_)
    delegate_->Quit();
}

}  // namespace mav_base
