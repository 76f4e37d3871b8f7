// WorkerThread: one thread of the worker pool. It asks its delegate for a
// task source, runs one task of it through the task tracker, hands the
// source back, and sleeps on its wake-up event when there is no work. The
// delegate decides which work it gets, how long it sleeps and what happens
// on entry and exit: a thread group's delegate, or a single-thread runner's.
//
// Reference counted: the group (or runner manager) that made it holds it,
// and the worker holds itself while its thread runs, so the object outlives
// its thread. Start, WakeUp, Cleanup and JoinForTesting may be called from
// any thread; the thread lock guards the handle and the last-used time, the
// flags are atomic. The delegate is used on the worker's thread, apart from
// what its own lock guards.
#ifndef BASE_TASK_THREAD_POOL_WORKER_THREAD_H_
#define BASE_TASK_THREAD_POOL_WORKER_THREAD_H_

#include <stddef.h>

#include <memory>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/atomic_flag.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/checked_lock.h"
#include "base/task/thread_pool/task_source.h"
#include "base/task/thread_pool/tracked_ref.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"

namespace mav_base {

class WorkerThreadObserver;

namespace internal {

class TaskTracker;

class WorkerThread : public RefCountedThreadSafe<WorkerThread>,
                     public PlatformThread::Delegate {
 public:
  // Told by number.
  enum class ThreadLabel {
    // A thread group's worker.
    POOLED = 0,
    // A single-thread runner worker shared by runners of one kind.
    SHARED = 1,
    // A single-thread runner worker of one runner.
    DEDICATED = 2,
  };

  // Owned by the worker; called on its thread unless said otherwise.
  class Delegate {
   public:
    virtual ~Delegate() = default;

    virtual ThreadLabel GetThreadLabel() const = 0;
    // First thing on the thread.
    virtual void OnMainEntry(const WorkerThread* worker) = 0;
    // The source to run a task of, or empty when there is none.
    virtual RegisteredTaskSource GetWork(WorkerThread* worker) = 0;
    // The source after its task ran (empty when it needs no re-queueing).
    virtual void DidProcessTask(RegisteredTaskSource task_source) = 0;
    // How long the worker sleeps without work; Max() until woken.
    virtual TimeDelta GetSleepTimeout() = 0;
    // Sleeps until `wake_up_event` is signalled or the sleep timeout ends.
    virtual void WaitForWork(WaitableEvent* wake_up_event);
    // Last thing on the thread.
    virtual void OnMainExit(WorkerThread* worker) {}
  };

  // How a worker makes its thread; PlatformThread::CreateWithPriority unless
  // a test replaces it.
  using CreateThreadFunction = bool (*)(size_t stack_size,
                                        PlatformThread::Delegate* delegate,
                                        PlatformThreadHandle* thread_handle,
                                        ThreadPriority priority);

  // `predecessor_lock` names a lock that may be held when the thread lock
  // is taken (the group's); it may be null.
  WorkerThread(ThreadPriority priority_hint,
               std::unique_ptr<Delegate> delegate,
               TrackedRef<TaskTracker> task_tracker,
               const CheckedLock* predecessor_lock = nullptr);
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Creates the thread. True when it runs, and also when the worker was
  // told to exit or joined before (then no thread is made); false when the
  // system refused the thread. `worker_thread_observer` (may be null) must
  // outlive the worker.
  bool Start(WorkerThreadObserver* worker_thread_observer = nullptr);

  // Wakes the thread if it sleeps; otherwise it finds the work before it
  // sleeps again.
  void WakeUp();

  // Makes the thread leave its loop at its next check; the worker then
  // releases itself. The caller must not use it for work any more.
  void Cleanup();

  // Makes the thread leave its loop and waits for it to end.
  void JoinForTesting();

  // Marks the start and end of a time out of use (on the idle stack below
  // its top). The time read is the real clock's.
  void BeginUnusedPeriod();
  void EndUnusedPeriod();
  // Null while the worker is in use.
  TimeTicks GetLastUsedTime() const;

  Delegate* delegate() const { return delegate_.get(); }

  // Normal once shutdown has started, else the priority hint.
  ThreadPriority GetDesiredThreadPriority() const;

  // Whether a thread was started and has not been joined.
  bool ThreadAliveForTesting() const;

  static void SetCreateThreadFunctionForTesting(CreateThreadFunction function);

 private:
  friend class RefCountedThreadSafe<WorkerThread>;

  ~WorkerThread() override;

  // PlatformThread::Delegate:
  void ThreadMain() override;

  void RunWorker();
  void UpdateThreadPriority(ThreadPriority desired_thread_priority);
  bool ShouldExit() const;

  // Held while the thread runs; set by Start, dropped by the thread.
  scoped_refptr<WorkerThread> self_;

  mutable CheckedLock thread_lock_;
  // Guarded by `thread_lock_`.
  PlatformThreadHandle thread_handle_;
  TimeTicks last_used_time_;

  WaitableEvent wake_up_event_{WaitableEvent::ResetPolicy::AUTOMATIC,
                               WaitableEvent::InitialState::NOT_SIGNALED};

  AtomicFlag should_exit_;

  const std::unique_ptr<Delegate> delegate_;
  const TrackedRef<TaskTracker> task_tracker_;

  // Set by Start before the thread exists; read on the thread.
  WorkerThreadObserver* worker_thread_observer_ = nullptr;

  const ThreadPriority priority_hint_;
  // Used on the worker's thread after Start.
  ThreadPriority current_thread_priority_;

  AtomicFlag join_called_for_testing_;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_WORKER_THREAD_H_
