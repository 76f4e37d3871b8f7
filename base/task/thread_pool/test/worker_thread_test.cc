/*
 * Drives real worker threads through a scripted delegate and checks what they run, when they
 * sleep, at which priority, and how they end. A test queues sources on the delegate, starts the
 * worker, waits for its first sleep and then wakes it. The delegate signals each sleep, which
 * gives the tests their points of synchronization. Results written on the worker thread are read
 * without a lock, so the tests join the worker before they look at them.
 */
#include "base/task/thread_pool/worker_thread.h"

#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/threading/platform_thread.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace internal {
namespace worker_thread_test {
namespace {

// An upper bound for waits that should succeed; a passing test goes on as soon as the event is
// signaled.
constexpr TimeDelta kLongWait = TimeDelta::FromSeconds(10);

// A registered source holding `closures`, posted as the pool posts.
RegisteredTaskSource MakeTaskSource(
    TaskTracker* tracker,
    std::vector<OnceClosure> closures,
    TaskShutdownBehavior behavior = TaskShutdownBehavior::SKIP_ON_SHUTDOWN) {
  auto sequence =
      MakeRefCounted<Sequence>(TaskTraits(ThreadPool(), behavior), nullptr,
                               TaskSourceExecutionMode::kParallel);
  // Registered before any task is posted, with the same `behavior` the tasks are posted with. The
  // caller owns the registration, which lasts as long as the returned object or whatever it is
  // moved into.
  RegisteredTaskSource task_source = tracker->RegisterTaskSource(sequence);
  // Stays open until the function returns. It is declared after `sequence`, so it closes while
  // that reference still keeps the source alive.
  Sequence::Transaction transaction = sequence->BeginTransaction();
  for (OnceClosure& closure : closures) {
    Task task(FROM_HERE, std::move(closure), TimeDelta());
    EXPECT_TRUE(tracker->WillPostTask(&task, behavior));
    transaction.PushTask(std::move(task));
  }
  return task_source;
}

// Hands out the sources it is given, re-queues what comes back, and records
// whether each sleep after the first found a pending wake-up (looking
// consumes it). Every sleep signals `sleeping_`; tests wake the worker only
// after its first one.
class TestWorkerDelegate : public WorkerThread::Delegate {
 public:
  WorkerThread::ThreadLabel GetThreadLabel() const override {
    return WorkerThread::ThreadLabel::DEDICATED;
  }
  void OnMainEntry(const WorkerThread* worker) override { entered_.Signal(); }
  RegisteredTaskSource GetWork(WorkerThread* worker) override {
    AutoLock auto_lock(lock_);
    if (work_.empty()) {
      // Counts how often the worker came looking and found nothing, which lets a test prove that
      // it asked again before it slept.
      ++num_empty_get_work_;
      return nullptr;
    }
    RegisteredTaskSource task_source = std::move(work_.front());
    work_.pop_front();
    // As a group does when it hands a source out.
    task_source.WillRunTask();
    return task_source;
  }
  void DidProcessTask(RegisteredTaskSource task_source) override {
    AutoLock auto_lock(lock_);
    // A null source has nothing to queue. Skipping it lets `work_` run empty, and the worker then
    // gets to sleep.
    if (task_source)
      work_.push_back(std::move(task_source));
  }
  TimeDelta GetSleepTimeout() override { return TimeDelta::Max(); }
  void WaitForWork(WaitableEvent* wake_up_event) override {
    {
      // The event is sampled before `sleeping_` is signaled. A test sends its wake-up only after
      // that signal, so its own wake-up is never recorded as one that was already pending. The
      // first sleep adds no entry: two sleeps leave one.
      AutoLock auto_lock(lock_);
      if (num_waits_++ > 0)
        wake_up_pending_at_sleep_.push_back(wake_up_event->IsSignaled());
    }
    sleeping_.Signal();
    // The test may call WakeUp() before this wait begins; the event stays signaled until then, so
    // the wake-up is not lost.
    WorkerThread::Delegate::WaitForWork(wake_up_event);
  }
  void OnMainExit(WorkerThread* worker) override { exited_.Signal(); }

  // Only queues; the caller has to wake the worker afterwards if it is asleep.
  void AddWork(RegisteredTaskSource task_source) {
    AutoLock auto_lock(lock_);
    work_.push_back(std::move(task_source));
  }

  Lock lock_;
  std::deque<RegisteredTaskSource> work_;
  int num_waits_ = 0;
  int num_empty_get_work_ = 0;
  std::vector<bool> wake_up_pending_at_sleep_;
  WaitableEvent entered_;
  // Resets itself when a wait succeeds, so a second TimedWait() needs a second sleep and cannot be
  // satisfied by the first.
  WaitableEvent sleeping_{WaitableEvent::ResetPolicy::AUTOMATIC};
  WaitableEvent exited_;
};

// Makes workers and keeps a way to reach their delegate. The worker owns the delegate, so
// `delegate_` is valid only while the worker lives, and it points to that of the latest
// MakeWorker() call.
class WorkerThreadTest : public testing::Test {
 protected:
  scoped_refptr<WorkerThread> MakeWorker(
      ThreadPriority priority_hint = ThreadPriority::NORMAL) {
    auto delegate = std::make_unique<TestWorkerDelegate>();
    delegate_ = delegate.get();
    return MakeRefCounted<WorkerThread>(priority_hint, std::move(delegate),
                                        tracker_.GetTrackedRef());
  }

  // Outlives the workers, which hold tracked references to it: they are locals of the test bodies
  // and go before the fixture's members.
  TaskTracker tracker_{"Test"};
  TestWorkerDelegate* delegate_ = nullptr;
};

TEST_F(WorkerThreadTest, RunsEachTaskOfItsSourcesThenSleeps) {
  scoped_refptr<WorkerThread> worker = MakeWorker();
  std::vector<int> ran;
  std::vector<PlatformThreadId> threads;
  // Runs on the worker thread and writes to locals of the test without a lock; JoinForTesting()
  // comes before the first read.
  auto record = [&](int i) {
    ran.push_back(i);
    threads.push_back(PlatformThread::CurrentId());
  };
  std::vector<OnceClosure> closures;
  for (int i = 0; i < 3; ++i)
    closures.push_back(BindOnce(record, i));
  delegate_->AddWork(MakeTaskSource(&tracker_, std::move(closures)));

  ASSERT_TRUE(worker->Start());
  EXPECT_TRUE(worker->ThreadAliveForTesting());
  // A new worker sleeps first; the second sleep comes once no work is left.
  ASSERT_TRUE(delegate_->sleeping_.TimedWait(kLongWait));
  worker->WakeUp();
  ASSERT_TRUE(delegate_->sleeping_.TimedWait(kLongWait));
  worker->JoinForTesting();
  EXPECT_FALSE(worker->ThreadAliveForTesting());
  EXPECT_TRUE(delegate_->exited_.IsSignaled());

  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(threads.size(), 3u);
  EXPECT_NE(threads[0], PlatformThread::CurrentId());
  EXPECT_EQ(threads[1], threads[0]);
  EXPECT_EQ(threads[2], threads[0]);
  // The source came back after the first and second task and was handed out again. Only the
  // request after the third found nothing, hence 1 and not 3.
  EXPECT_EQ(delegate_->num_empty_get_work_, 1);
}

TEST_F(WorkerThreadTest, WakeUpDuringATaskIsDiscardedAfterIt) {
  scoped_refptr<WorkerThread> worker = MakeWorker();
  std::vector<OnceClosure> closures;
  // Unretained() takes no reference, so the task does not keep the worker alive; `worker` does,
  // until after the join.
  closures.push_back(
      BindOnce([](WorkerThread* w) { w->WakeUp(); }, Unretained(worker.get())));
  delegate_->AddWork(MakeTaskSource(&tracker_, std::move(closures)));

  ASSERT_TRUE(worker->Start());
  ASSERT_TRUE(delegate_->sleeping_.TimedWait(kLongWait));
  worker->WakeUp();
  ASSERT_TRUE(delegate_->sleeping_.TimedWait(kLongWait));
  worker->JoinForTesting();

  // The worker asked for work again and found none; the wake-up the task
  // sent did not keep it from sleeping.
  EXPECT_EQ(delegate_->num_empty_get_work_, 1);
  // One entry for the second sleep, and it is false: the event was no longer signaled although the
  // task had signaled it.
  EXPECT_EQ(delegate_->wake_up_pending_at_sleep_, std::vector<bool>{false});
}

TEST_F(WorkerThreadTest, StartAfterCleanupOrJoinMakesNoThread) {
  struct Case {
    const char* name;
    void (*stop)(WorkerThread* worker);
  };
  const Case kCases[] = {
      {"cleanup", [](WorkerThread* w) { w->Cleanup(); }},
      {"join", [](WorkerThread* w) { w->JoinForTesting(); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    scoped_refptr<WorkerThread> worker = MakeWorker();
    c.stop(worker.get());
    // Start() still reports success: a worker that was stopped beforehand is not a failure, it
    // just gets no thread, and so OnMainEntry() never runs.
    EXPECT_TRUE(worker->Start());
    EXPECT_FALSE(worker->ThreadAliveForTesting());
    EXPECT_FALSE(delegate_->entered_.IsSignaled());
  }
}

bool RefuseThread(size_t,
                  PlatformThread::Delegate*,
                  PlatformThreadHandle* handle,
                  ThreadPriority) {
  *handle = PlatformThreadHandle();
  return false;
}

// A refused thread leaves no thread and no self reference (which would
// leak the worker: the leak checker of the sanitizer build reports it).
TEST_F(WorkerThreadTest, RefusedThreadFailsStart) {
  WorkerThread::SetCreateThreadFunctionForTesting(&RefuseThread);
  scoped_refptr<WorkerThread> worker = MakeWorker();
  const bool started = worker->Start();
  // The hook is static and would reach the workers of later tests, so it is cleared before
  // anything is checked.
  WorkerThread::SetCreateThreadFunctionForTesting(nullptr);
  EXPECT_FALSE(started);
  EXPECT_FALSE(worker->ThreadAliveForTesting());
  EXPECT_TRUE(worker->HasOneRef());
}

TEST_F(WorkerThreadTest, DesiredPriorityIsNormalOnceShutdownStarted) {
  struct Case {
    ThreadPriority hint;
    bool shutdown_started;
    ThreadPriority expected;
  };
  const Case kCases[] = {
      {ThreadPriority::BACKGROUND, false, ThreadPriority::BACKGROUND},
      {ThreadPriority::NORMAL, false, ThreadPriority::NORMAL},
      {ThreadPriority::BACKGROUND, true, ThreadPriority::NORMAL},
  };
  for (const Case& c : kCases) {
    // A tracker for each case, so that a shutdown started in one does not carry over to another.
    // It is declared before the worker, which holds a tracked reference to it and has to go first.
    TaskTracker tracker("Test");
    if (c.shutdown_started)
      tracker.StartShutdown();
    auto worker = MakeRefCounted<WorkerThread>(
        c.hint, std::make_unique<TestWorkerDelegate>(),
        tracker.GetTrackedRef());
    EXPECT_EQ(worker->GetDesiredThreadPriority(), c.expected);
  }
}

// The running thread follows: a background worker runs its tasks at
// background priority until shutdown starts, then at normal priority.
TEST_F(WorkerThreadTest, BackgroundThreadRunsAtNormalPriorityDuringShutdown) {
  scoped_refptr<WorkerThread> worker = MakeWorker(ThreadPriority::BACKGROUND);
  std::vector<ThreadPriority> priorities;
  auto record = [&]() {
    priorities.push_back(PlatformThread::GetCurrentThreadPriority());
  };
  std::vector<OnceClosure> before;
  before.push_back(BindOnce(record));
  delegate_->AddWork(MakeTaskSource(&tracker_, std::move(before)));
  // Queued (and so blocking shutdown) before shutdown starts.
  std::vector<OnceClosure> during;
  during.push_back(BindOnce(record));
  // Kept back rather than given to the delegate, so the first wake-up cannot run it before
  // shutdown starts.
  RegisteredTaskSource block_shutdown_source = MakeTaskSource(
      &tracker_, std::move(during), TaskShutdownBehavior::BLOCK_SHUTDOWN);

  ASSERT_TRUE(worker->Start());
  ASSERT_TRUE(delegate_->sleeping_.TimedWait(kLongWait));
  worker->WakeUp();
  // The second sleep shows that the first task is done, so its priority was recorded before
  // shutdown starts.
  ASSERT_TRUE(delegate_->sleeping_.TimedWait(kLongWait));

  tracker_.StartShutdown();
  delegate_->AddWork(std::move(block_shutdown_source));
  // Has to precede CompleteShutdown(), which waits for the blocking source: with the worker asleep
  // nobody would run it.
  worker->WakeUp();
  tracker_.CompleteShutdown();
  worker->JoinForTesting();

  EXPECT_EQ(priorities, (std::vector<ThreadPriority>{ThreadPriority::BACKGROUND,
                                                     ThreadPriority::NORMAL}));
}

TEST_F(WorkerThreadTest, LeavesItsLoopOnceShutdownIsComplete) {
  scoped_refptr<WorkerThread> worker = MakeWorker();
  ASSERT_TRUE(worker->Start());
  ASSERT_TRUE(delegate_->sleeping_.TimedWait(kLongWait));
  tracker_.StartShutdown();
  tracker_.CompleteShutdown();
  worker->WakeUp();
  // Checked before the join, so it is the completed shutdown that ended the loop and not
  // JoinForTesting().
  EXPECT_TRUE(delegate_->exited_.TimedWait(kLongWait));
  worker->JoinForTesting();
}

}  // namespace
}  // namespace worker_thread_test
}  // namespace internal
}  // namespace mav_base
