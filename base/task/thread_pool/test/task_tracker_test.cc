/*
 * Tests the tracker that admits posted tasks, counts registered sources, runs their tasks and
 * decides when shutdown may complete. Two helpers play the pool's parts: PostThroughTracker()
 * takes the poster's path and RunNextTask() the worker's. A table of the three shutdown behaviours
 * drives several of the shutdown tests, with a fresh tracker for each row. Extra threads appear
 * where a call may block or where per-thread state is examined. The remaining tests cover the run
 * policy, flushing and the environment that a task sees.
 */
#include "base/task/thread_pool/task_tracker.h"

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/memory/scoped_refptr.h"
#include "base/sequence_token.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/post_task.h"
#include "base/task/scoped_set_task_priority_for_current_thread.h"
#include "base/task/task_executor.h"
#include "base/task/thread_pool/sequence.h"
#include "base/threading/sequence_local_storage_map.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/threading/thread_task_runner_handle.h"
#include "gtest/gtest.h"
#include "testing/test_simple_task_runner.h"

namespace mav_base {
namespace internal {
namespace task_tracker_test {
namespace {

// Long enough for a wait that must succeed; short enough for one that must
// not.
constexpr TimeDelta kLongWait = TimeDelta::FromSeconds(10);
// A check that expects a timeout spends this whole span. On a slow machine such a check can pass
// too easily but does not fail wrongly.
constexpr TimeDelta kShortWait = TimeDelta::FromMilliseconds(30);

class Flag {
 public:
  explicit Flag(bool* flag) : flag_(flag) {}
  ~Flag() { *flag_ = true; }

 private:
  bool* const flag_;
};

// A closure that sets `ran` when run and `destroyed` when its bound
// argument goes.
OnceClosure MakeWitnessedClosure(bool* ran, bool* destroyed) {
  // The two flags together tell the outcomes apart: both true after a run, `destroyed` alone when
  // the task was dropped. Both bools must outlive the closure.
  return BindOnce([](bool* ran, std::unique_ptr<Flag>) { *ran = true; }, ran,
                  std::make_unique<Flag>(destroyed));
}

// Posts as the pool does: the tracker admits the task, the new sequence is
// registered, then the task is pushed. Empty when refused.
RegisteredTaskSource PostThroughTracker(TaskTracker* tracker,
                                        TaskShutdownBehavior behavior,
                                        OnceClosure closure,
                                        TimeDelta delay = TimeDelta()) {
  Task task(FROM_HERE, std::move(closure), delay);
  // On refusal the local task goes out of scope with its closure, which is how callers see
  // `destroyed` set without a run.
  if (!tracker->WillPostTask(&task, behavior))
    return nullptr;
  auto sequence =
      MakeRefCounted<Sequence>(TaskTraits(ThreadPool(), behavior), nullptr,
                               TaskSourceExecutionMode::kParallel);
  // Stays open across registration and push, so no one else can get at the new sequence between
  // the two steps.
  Sequence::Transaction transaction(sequence->BeginTransaction());
  EXPECT_TRUE(transaction.WillPushTask());
  // Comes before the push: a source that the tracker refuses must not receive the task.
  RegisteredTaskSource registered = tracker->RegisterTaskSource(sequence);
  if (!registered)
    return nullptr;
  transaction.PushTask(std::move(task));
  return registered;
}

// What a worker does with a source it took from a queue.
RegisteredTaskSource RunNextTask(TaskTracker* tracker,
                                 RegisteredTaskSource source) {
  // The worker has to claim the source before it may take a task from it.
  EXPECT_NE(TaskSource::RunStatus::kDisallowed, source.WillRunTask());
  // Comes back non-empty while the source has more tasks, and then has to be run or queued again.
  return tracker->RunAndPopNextTask(std::move(source));
}

struct ShutdownCase {
  TaskShutdownBehavior behavior;
  const char* name;
  // A task of this kind that is running delays CompleteShutdown.
  bool running_task_blocks_shutdown;
  // A task of this kind queued before shutdown still runs after it began.
  bool queued_task_runs_during_shutdown;
  // An immediate task of this kind is accepted during shutdown.
  bool accepted_during_shutdown;
};

// The flags add up from row to row: none, one, then three. Skip is the middle kind, whose running
// task is waited for while a queued one is dropped.
constexpr ShutdownCase kShutdownCases[] = {
    {TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN, "continue", false, false,
     false},
    {TaskShutdownBehavior::SKIP_ON_SHUTDOWN, "skip", true, false, false},
    {TaskShutdownBehavior::BLOCK_SHUTDOWN, "block", true, true, true},
};

TEST(TaskTrackerTest, RunningTaskDelaysShutdownByBehavior) {
  for (const ShutdownCase& c : kShutdownCases) {
    SCOPED_TRACE(c.name);
    TaskTracker tracker("Test");
    WaitableEvent task_started;
    WaitableEvent release_task;
    RegisteredTaskSource source = PostThroughTracker(
        &tracker, c.behavior,
        BindOnce(
            [](WaitableEvent* started, WaitableEvent* release) {
              started->Signal();
              release->Wait();
            },
            &task_started, &release_task));
    ASSERT_TRUE(source);
    std::thread worker([&tracker, &source] {
      EXPECT_FALSE(RunNextTask(&tracker, std::move(source)));
    });
    // Shutdown must meet a task that is already running. Started earlier, it could find the task
    // still queued, and the skip case would then drop it instead of waiting.
    task_started.Wait();

    tracker.StartShutdown();
    EXPECT_TRUE(tracker.HasShutdownStarted());
    // With a continue task, shutdown is complete right here although the task has not returned.
    EXPECT_EQ(!c.running_task_blocks_shutdown, tracker.IsShutdownComplete());

    WaitableEvent shutdown_completed;
    // CompleteShutdown() blocks in two of the three cases, so it gets its own thread and the test
    // watches it through the event.
    std::thread shutdown_thread([&tracker, &shutdown_completed] {
      tracker.CompleteShutdown();
      shutdown_completed.Signal();
    });
    if (c.running_task_blocks_shutdown) {
      EXPECT_FALSE(shutdown_completed.TimedWait(kShortWait));
    } else {
      // Returns while the task is still running.
      EXPECT_TRUE(shutdown_completed.TimedWait(kLongWait));
    }
    // Has to come before the joins, since the worker is stuck in the task until this signal.
    release_task.Signal();
    worker.join();
    // In the continue case this is a second wait on the same event, which relies on it staying
    // signalled after the first.
    EXPECT_TRUE(shutdown_completed.TimedWait(kLongWait));
    shutdown_thread.join();
    EXPECT_TRUE(tracker.IsShutdownComplete());
    // The continue task counts as run too, even though shutdown completed before it ended.
    EXPECT_EQ(1, tracker.GetNumTasksRun());
  }
}

TEST(TaskTrackerTest, TaskQueuedBeforeShutdownRunsOrIsDestroyedUnrun) {
  for (const ShutdownCase& c : kShutdownCases) {
    SCOPED_TRACE(c.name);
    TaskTracker tracker("Test");
    bool ran[2] = {false, false};
    bool destroyed[2] = {false, false};
    RegisteredTaskSource source = PostThroughTracker(
        &tracker, c.behavior, MakeWitnessedClosure(&ran[0], &destroyed[0]));
    ASSERT_TRUE(source);
    {
      // A second task in the same sequence.
      Task task(FROM_HERE, MakeWitnessedClosure(&ran[1], &destroyed[1]),
                TimeDelta());
      // This task needs admission but no second registration, since its sequence is registered
      // already.
      ASSERT_TRUE(tracker.WillPostTask(&task, c.behavior));
      static_cast<Sequence*>(source.get())
          ->BeginTransaction()
          .PushTask(std::move(task));
    }

    tracker.StartShutdown();
    // Only a queued block-shutdown source holds shutdown back.
    EXPECT_EQ(!c.queued_task_runs_during_shutdown,
              tracker.IsShutdownComplete());

    std::thread worker([&tracker, &source] {
      // Each pass takes one task out, whether or not it may run, so two passes empty the sequence
      // and `source` comes back null.
      while (source)
        source = RunNextTask(&tracker, std::move(source));
    });
    worker.join();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(c.queued_task_runs_during_shutdown, ran[i]) << i;
      // True in each row: a task that may not run is destroyed when popped, so its bound arguments
      // are not leaked.
      EXPECT_TRUE(destroyed[i]) << i;
    }
    EXPECT_EQ(c.queued_task_runs_during_shutdown ? 2 : 0,
              tracker.GetNumTasksRun());
    // Asserted first, because CompleteShutdown() would block the test if something still held
    // shutdown back.
    ASSERT_TRUE(tracker.IsShutdownComplete());
    tracker.CompleteShutdown();
    EXPECT_FALSE(tracker.HasIncompleteTaskSourcesForTesting());
  }
}

TEST(TaskTrackerTest, PostsDuringShutdownAcceptOnlyImmediateBlockShutdown) {
  for (const ShutdownCase& c : kShutdownCases) {
    SCOPED_TRACE(c.name);
    TaskTracker tracker("Test");
    // Holds shutdown open.
    RegisteredTaskSource blocker = PostThroughTracker(
        &tracker, TaskShutdownBehavior::BLOCK_SHUTDOWN, DoNothing());
    ASSERT_TRUE(blocker);
    Task delayed_before(FROM_HERE, DoNothing(), TimeDelta::FromSeconds(1));
    // A delayed task passes two gates: WillPostTask() when it is posted and WillPostTaskNow() when
    // its delay is over. This one clears the first before shutdown, so later the second has to
    // stop it.
    ASSERT_TRUE(tracker.WillPostTask(&delayed_before, c.behavior));
    EXPECT_TRUE(
        tracker.WillPostTaskNow(delayed_before, TaskPriority::USER_BLOCKING));

    // The blocker keeps the tracker between started and complete, the stretch in which
    // block-shutdown posts are still accepted.
    tracker.StartShutdown();
    ASSERT_FALSE(tracker.IsShutdownComplete());

    bool ran = false;
    bool destroyed = false;
    RegisteredTaskSource source = PostThroughTracker(
        &tracker, c.behavior, MakeWitnessedClosure(&ran, &destroyed));
    EXPECT_EQ(c.accepted_during_shutdown, static_cast<bool>(source));
    // Delayed tasks are refused whatever their behaviour; one that waited
    // through the start of shutdown is not pushed either.
    EXPECT_FALSE(PostThroughTracker(&tracker, c.behavior, DoNothing(),
                                    TimeDelta::FromMilliseconds(1)));
    EXPECT_FALSE(
        tracker.WillPostTaskNow(delayed_before, TaskPriority::USER_BLOCKING));
    // The second gate turns away delayed tasks during shutdown; one without a delay passes it,
    // whatever behaviour the row is about.
    Task immediate(FROM_HERE, DoNothing(), TimeDelta());
    EXPECT_TRUE(
        tracker.WillPostTaskNow(immediate, TaskPriority::USER_BLOCKING));

    if (source) {
      EXPECT_FALSE(RunNextTask(&tracker, std::move(source)));
      EXPECT_TRUE(ran);
    }
    // True in each row: the refused closure went inside the helper, the accepted one after its
    // run.
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(tracker.IsShutdownComplete());
    // Running the blocker's one task ends its registration, and with it the last thing holding
    // shutdown open.
    EXPECT_FALSE(RunNextTask(&tracker, std::move(blocker)));
    ASSERT_TRUE(tracker.IsShutdownComplete());
    tracker.CompleteShutdown();
  }
}

TEST(TaskTrackerTest, BlockShutdownWorkIsRefusedOnceShutdownIsComplete) {
  TaskTracker tracker("Test");
  tracker.StartShutdown();
  // Nothing blocked it, so it is complete at once.
  ASSERT_TRUE(tracker.IsShutdownComplete());
  bool destroyed = false;
  bool ran = false;
  EXPECT_FALSE(PostThroughTracker(&tracker,
                                  TaskShutdownBehavior::BLOCK_SHUTDOWN,
                                  MakeWitnessedClosure(&ran, &destroyed)));
  EXPECT_TRUE(destroyed);
  // The helper above already failed at WillPostTask(), so registration is tried on its own here to
  // show that it refuses as well.
  auto sequence = MakeRefCounted<Sequence>(
      TaskTraits(ThreadPool(), TaskShutdownBehavior::BLOCK_SHUTDOWN), nullptr,
      TaskSourceExecutionMode::kParallel);
  EXPECT_FALSE(tracker.RegisterTaskSource(sequence));
  // A refused registration must not leave the count of incomplete sources raised, or a later flush
  // would wait for a source that was not accepted.
  EXPECT_FALSE(tracker.HasIncompleteTaskSourcesForTesting());
  ASSERT_TRUE(tracker.IsShutdownComplete());
  tracker.CompleteShutdown();
}

TEST(TaskTrackerTest, SecondStartShutdownChangesNothing) {
  for (bool with_blocking_task : {false, true}) {
    SCOPED_TRACE(with_blocking_task ? "with a blocking task" : "idle");
    TaskTracker tracker("Test");
    RegisteredTaskSource blocker;
    if (with_blocking_task) {
      blocker = PostThroughTracker(
          &tracker, TaskShutdownBehavior::BLOCK_SHUTDOWN, DoNothing());
    }
    tracker.StartShutdown();
    // In the idle case this second call meets a shutdown that is already complete; with the
    // blocker it meets one still open.
    tracker.StartShutdown();
    if (blocker) {
      EXPECT_FALSE(tracker.IsShutdownComplete());
      EXPECT_FALSE(RunNextTask(&tracker, std::move(blocker)));
    }
    // A second start counting as one more blocking item would keep this
    // false for ever.
    ASSERT_TRUE(tracker.IsShutdownComplete());
    tracker.CompleteShutdown();
  }
}

TEST(TaskTrackerTest, CompleteShutdownBeforeStartReturnsAtOnce) {
  TaskTracker tracker("Test");
  // Runs on the test's own thread, so waiting for a shutdown that nobody started would hang the
  // test here.
  tracker.CompleteShutdown();
  EXPECT_FALSE(tracker.HasShutdownStarted());
  // Returning early does not count as completing: both states stay false, and posting goes on as
  // before.
  EXPECT_FALSE(tracker.IsShutdownComplete());

  // The tracker still works normally afterwards.
  bool ran = false;
  bool destroyed = false;
  RegisteredTaskSource source =
      PostThroughTracker(&tracker, TaskShutdownBehavior::SKIP_ON_SHUTDOWN,
                         MakeWitnessedClosure(&ran, &destroyed));
  ASSERT_TRUE(source);
  EXPECT_FALSE(RunNextTask(&tracker, std::move(source)));
  EXPECT_TRUE(ran);
  tracker.StartShutdown();
  tracker.CompleteShutdown();
  EXPECT_TRUE(tracker.IsShutdownComplete());
}

TEST(TaskTrackerTest, CanRunPolicyHoldsBackPriorities) {
  struct Case {
    CanRunPolicy policy;
    bool best_effort;
    bool user_visible;
    bool user_blocking;
  };
  const Case kCases[] = {
      {CanRunPolicy::kAll, true, true, true},
      {CanRunPolicy::kForegroundOnly, false, true, true},
      {CanRunPolicy::kNone, false, false, false},
  };
  // One tracker serves the three rows, so each policy also has to replace the one before it.
  TaskTracker tracker("Test");
  // Before a policy is set, even best-effort work may run.
  EXPECT_TRUE(tracker.CanRunPriority(TaskPriority::BEST_EFFORT));
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.policy));
    tracker.SetCanRunPolicy(c.policy);
    EXPECT_EQ(c.best_effort, tracker.CanRunPriority(TaskPriority::BEST_EFFORT));
    EXPECT_EQ(c.user_visible,
              tracker.CanRunPriority(TaskPriority::USER_VISIBLE));
    EXPECT_EQ(c.user_blocking,
              tracker.CanRunPriority(TaskPriority::USER_BLOCKING));
  }
}

TEST(TaskTrackerTest, FlushWaitsForEveryRegisteredSource) {
  TaskTracker tracker("Test");
  // With no source registered this returns at once; otherwise the test would hang.
  tracker.FlushForTesting();

  RegisteredTaskSource first = PostThroughTracker(
      &tracker, TaskShutdownBehavior::SKIP_ON_SHUTDOWN, DoNothing());
  RegisteredTaskSource second = PostThroughTracker(
      &tracker, TaskShutdownBehavior::BLOCK_SHUTDOWN, DoNothing());
  WaitableEvent flushed;
  // The flush blocks while sources remain, so it runs on a second thread and reports through the
  // event.
  std::thread flusher([&tracker, &flushed] {
    tracker.FlushForTesting();
    flushed.Signal();
  });
  EXPECT_FALSE(flushed.TimedWait(kShortWait));
  EXPECT_FALSE(RunNextTask(&tracker, std::move(first)));
  // One of the two sources is gone, and the flush must still wait for the other.
  EXPECT_FALSE(flushed.TimedWait(kShortWait));
  // Dropping a registration unrun ends it as well.
  second = nullptr;
  EXPECT_TRUE(flushed.TimedWait(kLongWait));
  flusher.join();
}

TEST(TaskTrackerTest, AsyncFlushRunsEveryCallbackWhenTheLastSourceGoes) {
  TaskTracker tracker("Test");
  int calls = 0;
  // Nothing is incomplete yet, so the callback runs before the call returns.
  tracker.FlushAsyncForTesting(BindOnce([](int* calls) { ++*calls; }, &calls));
  EXPECT_EQ(1, calls);

  RegisteredTaskSource source = PostThroughTracker(
      &tracker, TaskShutdownBehavior::SKIP_ON_SHUTDOWN, DoNothing());
  // The amounts 1, 10 and 100 make the sum show what ran: 111 means that each callback ran exactly
  // once.
  tracker.FlushAsyncForTesting(
      BindOnce([](int* calls) { *calls += 10; }, &calls));
  tracker.FlushAsyncForTesting(
      BindOnce([](int* calls) { *calls += 100; }, &calls));
  EXPECT_EQ(1, calls);
  std::thread worker([&tracker, &source] {
    EXPECT_FALSE(RunNextTask(&tracker, std::move(source)));
  });
  // `calls` is a plain int that the callbacks may change on the worker thread, so it is read after
  // the join.
  worker.join();
  EXPECT_EQ(111, calls);
}

TEST(TaskTrackerTest, FlushesReturnOnceShutdownIsComplete) {
  TaskTracker tracker("Test");
  // A continue-on-shutdown source does not hold shutdown back, so it may
  // outlive it.
  RegisteredTaskSource source = PostThroughTracker(
      &tracker, TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN, DoNothing());
  bool flushed = false;
  // The source is registered and not run, so the callback has to be kept for later.
  tracker.FlushAsyncForTesting(
      BindOnce([](bool* flushed) { *flushed = true; }, &flushed));
  EXPECT_FALSE(flushed);
  tracker.StartShutdown();
  tracker.CompleteShutdown();
  // The end of shutdown releases the waiting callback although the source is still registered,
  // since nothing may come to run that source any more.
  EXPECT_TRUE(flushed);
  // A blocking flush must return as well; waiting for the leftover source would hang the test.
  tracker.FlushForTesting();
  EXPECT_TRUE(tracker.HasIncompleteTaskSourcesForTesting());
}

TEST(TaskTrackerTest, RunTaskInstallsTheSourcesEnvironment) {
  struct Case {
    TaskSourceExecutionMode mode;
    bool sequenced_handle;
    bool thread_handle;
  };
  const Case kCases[] = {
      {TaskSourceExecutionMode::kParallel, false, false},
      {TaskSourceExecutionMode::kSequenced, true, false},
      {TaskSourceExecutionMode::kSingleThread, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    TaskTracker tracker("Test");
    // This runner merely collects what is posted to it, so a task posted back can be counted
    // afterwards.
    auto runner = MakeRefCounted<TestSimpleTaskRunner>();
    // A parallel sequence is made by the pool itself, without a runner.
    auto sequence = MakeRefCounted<Sequence>(
        TaskTraits(ThreadPool(), TaskPriority::BEST_EFFORT),
        c.mode == TaskSourceExecutionMode::kParallel ? nullptr : runner.get(),
        c.mode);

    // The defaults are values the checks would reject where a task should have set something: the
    // priority starts at USER_BLOCKING because the sequence is best-effort.
    struct Seen {
      bool token_is_sequences = false;
      TaskPriority priority = TaskPriority::USER_BLOCKING;
      bool storage = false;
      bool sequenced_handle = false;
      bool thread_handle = false;
      bool executor = false;
      bool posted_back = false;
      bool token_set_at_argument_destruction = false;
    } seen;

    class EnvironmentProbe {
     public:
      EnvironmentProbe(Seen* seen, SequenceToken token)
          : seen_(seen), token_(token) {}
      // Runs when the closure's bound argument is destroyed. Such destructors can depend on the
      // sequence as much as the task body does, so the token must still be installed at that
      // point.
      ~EnvironmentProbe() {
        seen_->token_set_at_argument_destruction =
            SequenceToken::GetForCurrentThread() == token_;
      }

     private:
      Seen* const seen_;
      const SequenceToken token_;
    };

    Task task(
        FROM_HERE,
        BindOnce(
            [](Seen* seen, SequenceToken token,
               std::unique_ptr<EnvironmentProbe>) {
              // The task records what it sees, and the test thread compares it after the join.
              seen->token_is_sequences =
                  SequenceToken::GetForCurrentThread() == token;
              seen->priority = GetTaskPriorityForCurrentThread();
              seen->storage = SequenceLocalStorageMap::IsSetForCurrentThread();
              seen->sequenced_handle = SequencedTaskRunnerHandle::IsSet();
              seen->thread_handle = ThreadTaskRunnerHandle::IsSet();
              seen->executor = GetTaskExecutorForCurrentThread() != nullptr;
              // A parallel task has no executor for its thread and so nowhere to post back to;
              // `posted_back` then stays false.
              if (seen->executor) {
                seen->posted_back = mav_base::PostTask(
                    FROM_HERE, {CurrentThread()}, DoNothing());
              }
            },
            &seen, sequence->token(),
            std::make_unique<EnvironmentProbe>(&seen, sequence->token())),
        TimeDelta());
    ASSERT_TRUE(
        tracker.WillPostTask(&task, TaskShutdownBehavior::SKIP_ON_SHUTDOWN));
    RegisteredTaskSource source;
    {
      // The helper's steps are repeated by hand because the sequence needs a given mode and
      // runner, and the task has to know its token.
      Sequence::Transaction transaction(sequence->BeginTransaction());
      source = tracker.RegisterTaskSource(sequence);
      transaction.PushTask(std::move(task));
    }

    bool cleared_after = false;
    // A fresh thread carries no state of its own, so whatever is still set after the run was left
    // behind by the tracker.
    std::thread worker([&tracker, &source, &cleared_after] {
      EXPECT_FALSE(RunNextTask(&tracker, std::move(source)));
      // Evaluated on the worker because these settings belong to the thread. USER_BLOCKING is what
      // a thread reports when no task priority is set.
      cleared_after =
          !SequenceToken::GetForCurrentThread().IsValid() &&
          GetTaskPriorityForCurrentThread() == TaskPriority::USER_BLOCKING &&
          !SequenceLocalStorageMap::IsSetForCurrentThread() &&
          !SequencedTaskRunnerHandle::IsSet() &&
          !ThreadTaskRunnerHandle::IsSet() &&
          GetTaskExecutorForCurrentThread() == nullptr;
    });
    worker.join();

    EXPECT_TRUE(seen.token_is_sequences);
    EXPECT_EQ(TaskPriority::BEST_EFFORT, seen.priority);
    EXPECT_TRUE(seen.storage);
    // The sequenced handle is set for both modes that have a runner, the thread handle for the
    // single-thread mode alone.
    EXPECT_EQ(c.sequenced_handle, seen.sequenced_handle);
    EXPECT_EQ(c.thread_handle, seen.thread_handle);
    EXPECT_EQ(c.sequenced_handle, seen.executor);
    // A current-thread post goes back into the task's own runner.
    EXPECT_EQ(c.sequenced_handle, seen.posted_back);
    // One post is pending in the modes with a runner; in the parallel case the sequence did not
    // get the runner, so it stays empty.
    EXPECT_EQ(c.sequenced_handle ? 1u : 0u, runner->NumPendingTasks());
    EXPECT_TRUE(seen.token_set_at_argument_destruction);
    EXPECT_TRUE(cleared_after);
    EXPECT_EQ(1, tracker.GetNumTasksRun());
  }
}

}  // namespace
}  // namespace task_tracker_test
}  // namespace internal
}  // namespace mav_base
