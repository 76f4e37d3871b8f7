/*
 * Gives single-thread runners their worker: a shared one picked by traits, or a dedicated one that
 * is released with its runner. A post passes the task tracker, waits in the delayed task manager
 * if it has a delay, and is then pushed into the runner's sequence, which is queued on the
 * worker's delegate. The worker takes sequences from that queue and returns those with work left.
 * The manager's lock guards the worker lists and the shared slots; threads are started, woken and
 * joined outside it. Runners can outlive the manager, so they share a flag that tells them when it
 * is destroyed.
 */
#include "base/task/thread_pool/pooled_single_thread_task_runner_manager.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "base/synchronization/atomic_flag.h"
#include "base/task/thread_pool/delayed_task_manager.h"
#include "base/task/thread_pool/priority_queue.h"
#include "base/task/thread_pool/push_task_into_sequence.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task.h"
#include "base/task/thread_pool/task_source.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/task/thread_pool/worker_thread.h"
#include "base/threading/platform_thread.h"

namespace mav_base {
namespace internal {

// The delegate of one single-thread worker: a priority queue of the
// sequences of the runners on that worker. Its lock guards the queue and
// the awake flag; lock order: a sequence's lock, then this one.
class PooledSingleThreadTaskRunnerManager::WorkerThreadDelegate
    : public WorkerThread::Delegate {
 public:
  WorkerThreadDelegate(const std::string& thread_name,
                       WorkerThread::ThreadLabel thread_label,
                       TrackedRef<TaskTracker> task_tracker)
      : task_tracker_(std::move(task_tracker)),
        thread_name_(thread_name),
        thread_label_(thread_label) {}
  WorkerThreadDelegate(const WorkerThreadDelegate&) = delete;
  WorkerThreadDelegate& operator=(const WorkerThreadDelegate&) = delete;
  ~WorkerThreadDelegate() override = default;

  // Second half of construction: the worker is built with its delegate, so this back pointer can
  // be filled only afterwards. It must be set before the first post, because PostTaskNow wakes the
  // worker through it.
  void set_worker(WorkerThread* worker) {
    DCHECK(!worker_);
    worker_ = worker;
  }

  // WorkerThread::Delegate:
  WorkerThread::ThreadLabel GetThreadLabel() const override {
    return thread_label_;
  }

  void OnMainEntry(const WorkerThread* /* worker */) override {
    // Stored before the flag is set. Other threads test the flag first in
    // RunsTasksInCurrentSequence, so they do not read the reference while it is being written.
    thread_ref_ = PlatformThread::CurrentRef();
    thread_ref_set_.Set();
    PlatformThread::SetName(thread_name_);
  }

  RegisteredTaskSource GetWork(WorkerThread* worker) override {
    CheckedAutoLock auto_lock(lock_);
    if (!CanRunNextTaskSourceLockRequired()) {
      // Cleared under the same lock as the failed check, so a push that comes right after it sees
      // a sleeping worker and asks for a wake-up. This also happens when work is queued but its
      // priority may not run now; MaybeWakeUpForCanRunPolicy picks that case up later.
      worker_awake_ = false;
      return nullptr;
    }
    // The source is out of the queue while its task runs; DidProcessTask puts it back if there is
    // more to do.
    RegisteredTaskSource task_source = priority_queue_.PopTaskSource();
    const TaskSource::RunStatus run_status = task_source.WillRunTask();
    // One worker serves this queue, one source at a time, so a source popped here is not expected
    // to refuse the run.
    DCHECK(run_status != TaskSource::RunStatus::kDisallowed);
    return task_source;
  }

  void DidProcessTask(RegisteredTaskSource task_source) override {
    // A null source means there is nothing to put back.
    if (!task_source)
      return;
    // The worker is awake and asks for work again by itself.
    EnqueueTaskSource(TransactionWithRegisteredTaskSource::FromTaskSource(
        std::move(task_source)));
  }

  // No time limit: an idle worker sleeps until it is woken.
  TimeDelta GetSleepTimeout() override { return TimeDelta::Max(); }

  // Pushes `task` into `sequence`, queueing the sequence on this worker
  // when it was idle. False when the pool refuses the task.
  bool PostTaskNow(scoped_refptr<Sequence> sequence, Task task) {
    return PushTaskIntoSequence(
        task_tracker_.get(), std::move(sequence), std::move(task),
        [this](TransactionWithRegisteredTaskSource transaction_with_source) {
          // EnqueueTaskSource has released the delegate's lock by the time it returns, so the
          // wake-up is made without it.
          if (EnqueueTaskSource(std::move(transaction_with_source)))
            worker_->WakeUp();
        });
  }

  bool RunsTasksInCurrentSequence() const {
    // Until the worker's thread has entered its main function the answer is false for every
    // caller.
    return thread_ref_set_.IsSet() &&
           thread_ref_ == PlatformThread::CurrentRef();
  }

  // True when the caller must wake the worker (after the locks).
  bool EnqueueTaskSource(
      TransactionWithRegisteredTaskSource transaction_with_task_source) {
    CheckedAutoLock auto_lock(lock_);
    // Pushed before the check below, so that the new source counts when the top of the queue is
    // judged.
    priority_queue_.Push(std::move(transaction_with_task_source));
    // One wake-up is enough for each sleep. Of three pushes to a sleeping worker whose work may
    // run, the first returns true and the next two false; the worker finds all three through
    // GetWork.
    if (worker_awake_ || !CanRunNextTaskSourceLockRequired())
      return false;
    worker_awake_ = true;
    return true;
  }

  // True when the caller must wake the worker.
  bool MaybeWakeUpForCanRunPolicy() {
    // The same test as in EnqueueTaskSource, with nothing added: it restarts a worker that fell
    // asleep over work its priority held back.
    CheckedAutoLock auto_lock(lock_);
    if (worker_awake_ || !CanRunNextTaskSourceLockRequired())
      return false;
    worker_awake_ = true;
    return true;
  }

  void EnableFlushPriorityQueueTaskSourcesOnDestroyForTesting() {
    CheckedAutoLock auto_lock(lock_);
    priority_queue_.EnableFlushTaskSourcesOnDestroyForTesting();
  }

 private:
  bool CanRunNextTaskSourceLockRequired() const {
    // The empty check comes first because there is no sort key to peek at in an empty queue. Only
    // the top is judged: while its priority may not run, the sources behind it wait too.
    return !priority_queue_.IsEmpty() &&
           task_tracker_->CanRunPriority(
               priority_queue_.PeekSortKey().priority());
  }

  mutable CheckedLock lock_;
  // Woken and not yet found its queue empty. Guarded by `lock_`.
  bool worker_awake_ = false;

  const TrackedRef<TaskTracker> task_tracker_;
  const std::string thread_name_;
  const WorkerThread::ThreadLabel thread_label_;
  // The worker that owns this delegate.
  WorkerThread* worker_ = nullptr;

  // Guarded by `lock_`.
  PriorityQueue priority_queue_;

  // Written once on the worker's thread before `thread_ref_set_` is set.
  AtomicFlag thread_ref_set_;
  PlatformThreadRef thread_ref_;
};

// A runner whose tasks all run on one worker's thread. Shared by
// scoped_refptr; every method may be called from any thread.
class PooledSingleThreadTaskRunnerManager::PooledSingleThreadTaskRunner
    : public SingleThreadTaskRunner {
 public:
  PooledSingleThreadTaskRunner(PooledSingleThreadTaskRunnerManager* outer,
                               const TaskTraits& traits,
                               WorkerThread* worker,
                               SingleThreadTaskRunnerThreadMode thread_mode)
      : outer_(outer),
        manager_alive_(outer->alive_),
        worker_(worker),
        thread_mode_(thread_mode),
        sequence_(
            MakeRefCounted<Sequence>(traits,
                                     this,
                                     TaskSourceExecutionMode::kSingleThread)) {
    DCHECK(outer_);
    DCHECK(worker_);
  }
  PooledSingleThreadTaskRunner(const PooledSingleThreadTaskRunner&) = delete;
  PooledSingleThreadTaskRunner& operator=(const PooledSingleThreadTaskRunner&) =
      delete;

  // SingleThreadTaskRunner:
  bool PostDelayedTask(const Location& from_here,
                       OnceClosure closure,
                       TimeDelta delay) override {
    // The manager and the worker are reached through raw pointers, which may be used only while
    // the manager lives. Once it is destroyed, posts return false and the closure is dropped.
    if (!manager_alive_->data.load())
      return false;

    Task task(from_here, std::move(closure), delay);
    // The tracker is asked once, before any queueing, for immediate and delayed tasks alike. A
    // refused task is destroyed here without reaching the sequence.
    if (!outer_->task_tracker_->WillPostTask(&task,
                                             sequence_->shutdown_behavior())) {
      return false;
    }

    // A null run time marks a task without delay, which is queued right away. The others come back
    // through the same PostTaskNow when they are due.
    if (task.delayed_run_time.is_null())
      return GetDelegate()->PostTaskNow(sequence_, std::move(task));

    // The runner (kept alive meanwhile) keeps its worker and delegate.
    outer_->delayed_task_manager_->AddDelayedTask(
        std::move(task),
        BindOnce(
            [](scoped_refptr<Sequence> sequence,
               WorkerThreadDelegate* worker_delegate, Task task) {
              worker_delegate->PostTaskNow(std::move(sequence),
                                           std::move(task));
            },
            sequence_, Unretained(GetDelegate())),
        this);
    // For a delayed task, true means that it was accepted for waiting. The result of the later
    // PostTaskNow is not reported to anyone.
    return true;
  }

  bool PostNonNestableDelayedTask(const Location& from_here,
                                  OnceClosure closure,
                                  TimeDelta delay) override {
    // Pool tasks never run in nested loops.
    return PostDelayedTask(from_here, std::move(closure), delay);
  }

  bool RunsTasksInCurrentSequence() const override {
    // After the manager's end the worker pointer may dangle, so the answer is false without
    // touching it.
    if (!manager_alive_->data.load())
      return false;
    return GetDelegate()->RunsTasksInCurrentSequence();
  }

 private:
  ~PooledSingleThreadTaskRunner() override {
    // A dedicated worker lives exactly as long as its runner.
    if (manager_alive_->data.load() &&
        thread_mode_ == SingleThreadTaskRunnerThreadMode::DEDICATED) {
      // Runners on a shared worker skip this, because others may still post to it; shared workers
      // are let go in ReleaseSharedWorkerThreads.
      outer_->UnregisterWorkerThread(worker_);
    }
  }

  WorkerThreadDelegate* GetDelegate() const {
    // The cast holds because this manager makes its workers in one place,
    // CreateAndRegisterWorkerThreadLockRequired, and gives each a WorkerThreadDelegate.
    return static_cast<WorkerThreadDelegate*>(worker_->delegate());
  }

  PooledSingleThreadTaskRunnerManager* const outer_;
  // Whether `outer_` (and so `worker_`) still exists. Of this runner's own
  // manager: another pool's manager may be alive meanwhile.
  const scoped_refptr<RefCountedData<std::atomic<bool>>> manager_alive_;
  // Not owned: the manager keeps it as long as the manager lives, or for a
  // dedicated worker, as long as this runner.
  WorkerThread* const worker_;
  const SingleThreadTaskRunnerThreadMode thread_mode_;
  // One sequence for the whole life of the runner keeps its tasks in order, even on a worker
  // shared with other runners.
  const scoped_refptr<Sequence> sequence_;
};

PooledSingleThreadTaskRunnerManager::PooledSingleThreadTaskRunnerManager(
    TrackedRef<TaskTracker> task_tracker,
    DelayedTaskManager* delayed_task_manager)
    : alive_(MakeRefCounted<RefCountedData<std::atomic<bool>>>(std::in_place,
                                                               true)),
      task_tracker_(std::move(task_tracker)),
      delayed_task_manager_(delayed_task_manager) {
  DCHECK(task_tracker_);
  DCHECK(delayed_task_manager_);
}

PooledSingleThreadTaskRunnerManager::~PooledSingleThreadTaskRunnerManager() {
  // Runners still held share this flag and see false from here on, before the manager's members
  // are destroyed.
  alive_->data.store(false);
}

void PooledSingleThreadTaskRunnerManager::Start(
    WorkerThreadObserver* worker_thread_observer) {
  decltype(workers_) workers_to_start;
  {
    CheckedAutoLock auto_lock(lock_);
    DCHECK(!started_);
    worker_thread_observer_ = worker_thread_observer;
    started_ = true;
    // The copy lets the threads start without the lock and keeps each worker alive if its runner
    // is dropped meanwhile. Workers registered before the flag turned true are started here, later
    // ones by CreateSingleThreadTaskRunner, which reads the flag under the same lock; so no worker
    // is started by both.
    workers_to_start = workers_;
  }
  for (const scoped_refptr<WorkerThread>& worker : workers_to_start) {
    if (!worker->Start(worker_thread_observer_)) {
      LOG(ERROR) << "ThreadPoolSingleThread worker thread could not be "
                    "created; its runners' tasks wait";
    }
  }
}

void PooledSingleThreadTaskRunnerManager::DidUpdateCanRunPolicy() {
  decltype(workers_) workers_to_update;
  {
    CheckedAutoLock auto_lock(lock_);
    // Before Start the workers have no threads to wake.
    if (!started_)
      return;
    workers_to_update = workers_;
  }
  for (const scoped_refptr<WorkerThread>& worker : workers_to_update) {
    auto* delegate = static_cast<WorkerThreadDelegate*>(worker->delegate());
    // The delegate decides under its own lock; the wake-up follows with neither that lock nor the
    // manager's held.
    if (delegate->MaybeWakeUpForCanRunPolicy())
      worker->WakeUp();
  }
}

scoped_refptr<SingleThreadTaskRunner>
PooledSingleThreadTaskRunnerManager::CreateSingleThreadTaskRunner(
    const TaskTraits& traits,
    SingleThreadTaskRunnerThreadMode thread_mode) {
  const EnvironmentType environment_type = GetEnvironmentIndexForTraits(traits);
  const bool shared = thread_mode == SingleThreadTaskRunnerThreadMode::SHARED;
  const ThreadPriority priority_hint =
      CanUseBackgroundPriorityForWorkerThread()
          ? kEnvironmentParams[environment_type].priority_hint
          : ThreadPriority::NORMAL;

  WorkerThread* dedicated_worker = nullptr;
  WorkerThread* worker = nullptr;
  bool new_worker = false;
  bool started = false;
  {
    CheckedAutoLock auto_lock(lock_);
    // Refers to a table entry for shared runners and to the local null pointer for dedicated ones.
    // Filling it below thus records a shared worker for later callers, while a dedicated request
    // finds null each time and gets a new worker.
    WorkerThread*& slot =
        shared ? shared_worker_threads_[environment_type]
                                       [TraitsToContinueOnShutdown(traits)]
               : dedicated_worker;
    if (!slot) {
      const std::string kind = std::string(shared ? "Shared" : "") +
                               kEnvironmentParams[environment_type].name_suffix;
      // Uses the id before it is raised: a shared foreground worker made at id 3 is named
      // ThreadPoolSingleThreadSharedForeground3, and a dedicated one
      // ThreadPoolSingleThreadForeground3.
      const std::string name = StringPrintf("ThreadPoolSingleThread%s%d",
                                            kind.c_str(), next_worker_id_);
      slot = CreateAndRegisterWorkerThreadLockRequired(name, thread_mode,
                                                       priority_hint);
      new_worker = true;
    }
    worker = slot;
    started = started_;
  }

  // Only the call that made the worker starts it; a call that found the slot filled uses the
  // worker as it is.
  if (new_worker && started) {
    if (!worker->Start(worker_thread_observer_)) {
      LOG(ERROR) << "ThreadPoolSingleThread worker thread could not be "
                    "created; its runners' tasks wait";
    }
  }

  return MakeRefCounted<PooledSingleThreadTaskRunner>(this, traits, worker,
                                                      thread_mode);
}

void PooledSingleThreadTaskRunnerManager::JoinForTesting() {
  decltype(workers_) local_workers;
  decltype(exiting_workers_) local_exiting_workers;
  {
    CheckedAutoLock auto_lock(lock_);
    // With the list empty, UnregisterWorkerThread returns early while the joins run, so a
    // dedicated runner dropped meanwhile neither changes the list nor cleans up a worker that is
    // being joined.
    local_workers = std::move(workers_);
    // A moved-from vector has unspecified contents; clearing makes it surely empty, which that
    // early return and the check further down rely on.
    workers_.clear();
    local_exiting_workers = std::move(exiting_workers_);
    exiting_workers_.clear();
  }

  for (const scoped_refptr<WorkerThread>& worker : local_workers) {
    static_cast<WorkerThreadDelegate*>(worker->delegate())
        ->EnableFlushPriorityQueueTaskSourcesOnDestroyForTesting();
    worker->JoinForTesting();
  }
  // Their runners are gone: once joined, nothing points at them.
  for (const scoped_refptr<WorkerThread>& worker : local_exiting_workers)
    worker->JoinForTesting();

  {
    CheckedAutoLock auto_lock(lock_);
    DCHECK(workers_.empty())
        << "no worker may be made while the manager is joined";
    // Put back so that ReleaseSharedWorkerThreads finds the shared workers and runners still held
    // keep a valid worker pointer. The flag set with it sends later unregistered workers to the
    // list that lasts as long as the manager.
    workers_ = std::move(local_workers);
    joined_for_testing_ = true;
  }

  ReleaseSharedWorkerThreads();
}

// static
PooledSingleThreadTaskRunnerManager::ContinueOnShutdown
PooledSingleThreadTaskRunnerManager::TraitsToContinueOnShutdown(
    const TaskTraits& traits) {
  // Second index of the shared slots. Shutdown does not wait for CONTINUE_ON_SHUTDOWN tasks, so
  // they get workers of their own and cannot occupy a thread that other tasks need in order to
  // finish.
  if (traits.shutdown_behavior() == TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN)
    return IS_CONTINUE_ON_SHUTDOWN;
  return IS_NOT_CONTINUE_ON_SHUTDOWN;
}

WorkerThread*
PooledSingleThreadTaskRunnerManager::CreateAndRegisterWorkerThreadLockRequired(
    const std::string& name,
    SingleThreadTaskRunnerThreadMode thread_mode,
    ThreadPriority priority_hint) {
  // Raised for each registration, shared or dedicated, so the next name gets another number.
  ++next_worker_id_;
  const WorkerThread::ThreadLabel thread_label =
      thread_mode == SingleThreadTaskRunnerThreadMode::DEDICATED
          ? WorkerThread::ThreadLabel::DEDICATED
          : WorkerThread::ThreadLabel::SHARED;
  auto delegate =
      std::make_unique<WorkerThreadDelegate>(name, thread_label, task_tracker_);
  // Kept because ownership of the delegate moves into the worker on the next statement, while its
  // back pointer is still to be set.
  WorkerThreadDelegate* const raw_delegate = delegate.get();
  auto worker = MakeRefCounted<WorkerThread>(priority_hint, std::move(delegate),
                                             task_tracker_);
  raw_delegate->set_worker(worker.get());
  // This reference keeps the worker alive; the returned pointer and the shared slots do not own
  // it.
  workers_.push_back(worker);
  return worker.get();
}

void PooledSingleThreadTaskRunnerManager::UnregisterWorkerThread(
    WorkerThread* worker) {
  // Holds the worker across the end of the lock scope, so that Cleanup can be called on it without
  // the lock.
  scoped_refptr<WorkerThread> worker_to_exit;
  // Destroyed once the lock is released.
  std::vector<scoped_refptr<WorkerThread>> ended_workers;
  {
    CheckedAutoLock auto_lock(lock_);
    // Joined (the list is moved out meanwhile) or never registered.
    if (workers_.empty())
      return;
    auto it = std::find_if(workers_.begin(), workers_.end(),
                           [worker](const scoped_refptr<WorkerThread>& w) {
                             return w.get() == worker;
                           });
    if (it == workers_.end())
      return;
    // The reference moves out of the list, which leaves a null entry that the erase removes at
    // once.
    worker_to_exit = std::move(*it);
    workers_.erase(it);
    if (joined_for_testing_) {
      // Runners still held point at it until the manager goes.
      released_workers_for_testing_.push_back(worker_to_exit);
    } else {
      // A thread holds its worker until it has ended (or never had one):
      // a worker only this list holds has nothing left to join.
      auto ended = std::stable_partition(
          exiting_workers_.begin(), exiting_workers_.end(),
          [](const scoped_refptr<WorkerThread>& w) { return !w->HasOneRef(); });
      // Workers still referenced elsewhere stay in front, in order. With A and C held by their
      // threads and B only by this list, A, B, C becomes A, C and then B; B moves out, and the
      // worker now leaving is added after C.
      std::move(ended, exiting_workers_.end(),
                std::back_inserter(ended_workers));
      exiting_workers_.erase(ended, exiting_workers_.end());
      // Kept so that JoinForTesting can still join a worker whose runner no longer exists.
      exiting_workers_.push_back(worker_to_exit);
    }
  }
  worker_to_exit->Cleanup();
}

void PooledSingleThreadTaskRunnerManager::ReleaseSharedWorkerThreads() {
  // The slots are copied and cleared under the lock and unregistered after it, because
  // UnregisterWorkerThread takes the same lock.
  WorkerThread* local_shared_worker_threads[ENVIRONMENT_COUNT]
                                           [CONTINUE_ON_SHUTDOWN_COUNT];
  {
    CheckedAutoLock auto_lock(lock_);
    for (size_t i = 0; i < ENVIRONMENT_COUNT; ++i) {
      for (size_t j = 0; j < CONTINUE_ON_SHUTDOWN_COUNT; ++j) {
        local_shared_worker_threads[i][j] = shared_worker_threads_[i][j];
        // An empty slot makes the next shared request create a new worker instead of using one
        // that is being released.
        shared_worker_threads_[i][j] = nullptr;
      }
    }
  }
  for (size_t i = 0; i < ENVIRONMENT_COUNT; ++i) {
    for (size_t j = 0; j < CONTINUE_ON_SHUTDOWN_COUNT; ++j) {
      // Slots for which no shared runner was requested are null and are skipped.
      if (local_shared_worker_threads[i][j])
        UnregisterWorkerThread(local_shared_worker_threads[i][j]);
    }
  }
}

}  // namespace internal
}  // namespace mav_base
