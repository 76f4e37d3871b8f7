/*
 * Drives a real pool through its public posting functions and checks where tasks run, in what
 * order, how many at once, and what fences and shutdown do to them. The fixture creates the pool
 * unstarted, so a test chooses when to start it and may post before that. Tasks report back
 * through events, atomics and plain locals of the test body, bound as raw pointers; a test
 * therefore waits on an event, polls, flushes or shuts down before it reads results. Small closure
 * builders supply the common tasks: one that blocks, one that records its thread or queue, and one
 * that reveals when its bound state is freed.
 */
#include "base/task/thread_pool/thread_pool_impl.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/memory/scoped_refptr.h"
#include "base/sanitizer_flags.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/system/sys_info.h"
#include "base/task/post_task.h"
#include "base/task/scoped_set_task_priority_for_current_thread.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/pooled_parallel_task_runner.h"
#include "base/task/thread_pool/pooled_sequenced_task_runner.h"
#include "base/task/thread_pool/test/thread_pool_test_util.h"
#include "base/task/thread_pool/thread_group_native_mac.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/task/thread_pool/worker_thread_observer.h"
#include "base/threading/platform_thread.h"
#include "gtest/gtest.h"
#include "shims/dispatch/dispatch.h"
#include "shims/uikit/ui_application_background_task.h"

namespace mav_base {
namespace internal {
namespace thread_pool_impl_test {
namespace {

// Thread sanitizer slows each task a lot, so the high-volume tests below cut their counts when
// this is set.
constexpr bool kUnderTsan = MAV_TSAN_IS_ON();

// An upper limit for things that must happen. A passing wait ends as soon as the event is
// signaled, so the length costs time when a test fails.
constexpr TimeDelta kLongWait = TimeDelta::FromSeconds(10);
// Long enough for work that should not start to show that it does not.
constexpr TimeDelta kShortWait = TimeDelta::FromMilliseconds(50);

constexpr char kBackgroundWorkerName[] = "Mav_ThreadPoolBackgroundWorker";

using test::WaitFor;

// Where a pool task ran: the worker's thread name, or the dispatch queue.
std::string WhereAmI() {
  // The label is asked for first because a non-empty one marks a task run by a dispatch queue. An
  // empty label means a thread the pool made itself, which is told apart by its name.
  const std::string queue = zy_shim::dispatch_queue_get_label(nullptr);
  return queue.empty() ? std::string(PlatformThread::GetName()) : queue;
}

// A task that signals `started`, then waits for `release`.
OnceClosure BlockingTask(WaitableEvent* started, WaitableEvent* release) {
  // Both events are bound as raw pointers, so they have to outlive the task, including its return
  // from the wait.
  return BindOnce(
      [](WaitableEvent* started, WaitableEvent* release) {
        started->Signal();
        release->Wait();
      },
      started, release);
}

// A task that stores WhereAmI() in `where`, then signals `ran`.
OnceClosure RecordWhere(std::string* where, WaitableEvent* ran) {
  return BindOnce(
      [](std::string* where, WaitableEvent* ran) {
        *where = WhereAmI();
        // Signaled after the string is written, so a test that has waited on the event can read
        // the string without a lock.
        ran->Signal();
      },
      where, ran);
}

// Sets a flag when destroyed: whether a task's bound state was freed.
class Witness {
 public:
  explicit Witness(WaitableEvent* destroyed) : destroyed_(destroyed) {}
  Witness(const Witness&) = delete;
  Witness& operator=(const Witness&) = delete;
  // Runs once per witness since copying is deleted, so a signal means that the one owner has let
  // go of it.
  ~Witness() { destroyed_->Signal(); }

 private:
  WaitableEvent* const destroyed_;
};

OnceClosure WitnessedTask(std::atomic<bool>* ran, WaitableEvent* destroyed) {
  // The closure owns the witness, so the event fires whether the task runs or is dropped. A
  // dropped task shows as destroyed signaled with ran still false.
  return BindOnce(
      [](std::atomic<bool>* ran, std::unique_ptr<Witness>) { *ran = true; },
      ran, std::make_unique<Witness>(destroyed));
}

class CountingObserver : public WorkerThreadObserver {
 public:
  void OnWorkerThreadMainEntry() override {}
  void OnWorkerThreadMainExit() override {
    // Counted before the signal, so a test woken by exited_ already sees this exit in exits_.
    ++exits_;
    exited_.Signal();
  }

  std::atomic<int> exits_{0};
  // Resets itself when a wait succeeds, so a second wait asks for a further exit. Two exits with
  // no wait between them leave one signal, which is why exits_ is kept as well.
  WaitableEvent exited_{WaitableEvent::ResetPolicy::AUTOMATIC};
};

// Each test has a pool of its own, made the process's instance; TearDown
// joins it through Set.
class ThreadPoolImplTest : public testing::Test {
 public:
  void SetUp() override { ThreadPoolInstance::Create("Test"); }
  void TearDown() override { ThreadPoolInstance::Set(nullptr); }

  static ThreadPoolImpl* pool() {
    // An unchecked downcast: it holds as long as the current instance is the one SetUp created.
    return static_cast<ThreadPoolImpl*>(ThreadPoolInstance::Get());
  }
  // Static and public so that PostDelayedAndRun, a free function, can start the pool halfway
  // through its work.
  static void StartPool(WorkerThreadObserver* observer = nullptr) {
    pool()->Start(ThreadPoolInstance::InitParams(4), observer);
  }

 protected:
  // A member and not a local of a test body, since TearDown joins the workers after those locals
  // are gone but before the fixture's members are destroyed.
  CountingObserver observer_;
};

TEST_F(ThreadPoolImplTest, ManyPostsFromEightThreadsAllRunBeforeFlushReturns) {
  StartPool();
  constexpr int kProducers = 8;
  // Both totals divide evenly by eight: 125000 tasks per producer, or 6250 under the sanitizer.
  // The final count can therefore be compared exactly.
  const int kTasksPerProducer =
      kUnderTsan ? 50000 / kProducers : 1000000 / kProducers;
  std::atomic<int> ran{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < kTasksPerProducer; ++i) {
        if (!PostTask(FROM_HERE, {ThreadPool()},
                      BindOnce([](std::atomic<int>* ran) { ++*ran; }, &ran))) {
          ++refused;
        }
      }
    });
  }
  // The producers have to finish before the flush, or tasks posted after it returned could be
  // missed by the count and touch locals that are gone.
  for (std::thread& producer : producers)
    producer.join();
  pool()->FlushForTesting();
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(ran, kProducers * kTasksPerProducer);
}

TEST_F(ThreadPoolImplTest, TraitsChooseTheGroup) {
  StartPool();
  struct Case {
    TaskTraits traits;
    const char* expected_where;
  };
  // Best-effort work goes to the background workers with or without MayBlock, unless the policy
  // demands the foreground. Higher priorities, and traits with no priority posted from this
  // thread, go to the dispatch queue.
  const Case kCases[] = {
      {{ThreadPool(), TaskPriority::BEST_EFFORT}, kBackgroundWorkerName},
      {{ThreadPool(), TaskPriority::BEST_EFFORT, MayBlock()},
       kBackgroundWorkerName},
      {{ThreadPool(), TaskPriority::BEST_EFFORT,
        ThreadPolicy::MUST_USE_FOREGROUND},
       ThreadGroupNativeMac::kQueueLabel},
      {{ThreadPool(), TaskPriority::USER_VISIBLE},
       ThreadGroupNativeMac::kQueueLabel},
      {{ThreadPool()}, ThreadGroupNativeMac::kQueueLabel},
      // An extension nothing registered: the pool takes it.
      {{TaskTraitsExtensionStorage(2, {}), TaskPriority::BEST_EFFORT},
       kBackgroundWorkerName},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected_where);
    std::string where;
    WaitableEvent ran;
    EXPECT_TRUE(PostTask(FROM_HERE, c.traits, RecordWhere(&where, &ran)));
    ASSERT_TRUE(ran.TimedWait(kLongWait));
    EXPECT_EQ(where, c.expected_where);
  }
}

// The pool is started with 4 threads, yet best-effort work is held to two at a time. The limit is
// checked three ways: distinct thread ids, the peak of tasks running together, and the number the
// pool reports.
TEST_F(ThreadPoolImplTest, BestEffortTasksUseAtMostTwoBackgroundWorkers) {
  StartPool();
  const int kTasks = kUnderTsan ? 50 : 200;
  Lock lock;
  std::set<PlatformThreadId> threads;
  std::set<std::string> names;
  std::atomic<int> running{0};
  std::atomic<int> max_running{0};
  for (int i = 0; i < kTasks; ++i) {
    EXPECT_TRUE(
        PostTask(FROM_HERE, {ThreadPool(), TaskPriority::BEST_EFFORT},
                 BindOnce(
                     [](Lock* lock, std::set<PlatformThreadId>* threads,
                        std::set<std::string>* names, std::atomic<int>* running,
                        std::atomic<int>* max_running) {
                       const int now = ++*running;
                       int max = max_running->load();
                       // Raises the peak without a lock. A failed exchange reloads max with the
                       // current value: with now at 2 and max read as 1, another task may store 2
                       // first, and then 2 > 2 ends the loop.
                       while (now > max &&
                              !max_running->compare_exchange_weak(max, now)) {
                       }
                       {
                         AutoLock auto_lock(*lock);
                         threads->insert(PlatformThread::CurrentId());
                         names->insert(PlatformThread::GetName());
                       }
                       // Keeps the task running long enough for others to overlap it, so that a
                       // third worker would show up in the peak.
                       PlatformThread::Sleep(TimeDelta::FromMicroseconds(200));
                       --*running;
                     },
                     &lock, &threads, &names, &running, &max_running)));
  }
  pool()->FlushForTesting();
  // An upper bound and not an equality, because one worker may happen to take all the tasks.
  EXPECT_LE(threads.size(), 2u);
  EXPECT_LE(max_running, 2);
  // A set folds equal names together, so this holds when at least one name was recorded and no
  // task saw a different one.
  EXPECT_EQ(names, std::set<std::string>{kBackgroundWorkerName});
  EXPECT_EQ(pool()->GetMaxConcurrentNonBlockedTasksWithTraitsDeprecated(
                {ThreadPool(), TaskPriority::BEST_EFFORT}),
            2);
}

TEST_F(ThreadPoolImplTest, SequencedRunnerRunsOneTaskAtATimeInPostingOrder) {
  StartPool();
  scoped_refptr<SequencedTaskRunner> runner =
      CreateSequencedTaskRunner({ThreadPool()});
  scoped_refptr<SequencedTaskRunner> other =
      CreateSequencedTaskRunner({ThreadPool()});
  ASSERT_TRUE(runner);
  constexpr int kPosters = 4;
  const int kTasksPerPoster = kUnderTsan ? 200 : 2000;

  // Written by the runner's tasks only, which never overlap.
  std::vector<std::vector<int>> ran(kPosters);
  std::atomic<int> in_flight{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> not_in_sequence{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kTasksPerPoster; ++i) {
        // The runner is bound unretained. The local reference keeps it alive until the flush below
        // has let the tasks finish.
        runner->PostTask(
            FROM_HERE,
            BindOnce(
                [](SequencedTaskRunner* runner,
                   std::vector<std::vector<int>>* ran,
                   std::atomic<int>* in_flight, std::atomic<int>* overlaps,
                   std::atomic<int>* not_in_sequence, int p, int i) {
                  // The count goes up on entry and down on exit, so a task that is alone sees
                  // exactly 1. Seeing 2 means another task of the sequence had not yet left.
                  if (++*in_flight != 1)
                    ++*overlaps;
                  if (!runner->RunsTasksInCurrentSequence())
                    ++*not_in_sequence;
                  (*ran)[p].push_back(i);
                  --*in_flight;
                },
                Unretained(runner.get()), &ran, &in_flight, &overlaps,
                &not_in_sequence, p, i));
      }
    });
  }
  for (std::thread& poster : posters)
    poster.join();

  // Starts as true, the wrong answer, so the check below passes only if the other runner's task
  // really wrote false.
  bool other_sees_runner = true;
  WaitableEvent other_ran;
  other->PostTask(
      FROM_HERE,
      BindOnce(
          [](SequencedTaskRunner* runner, bool* sees, WaitableEvent* ran) {
            *sees = runner->RunsTasksInCurrentSequence();
            ran->Signal();
          },
          Unretained(runner.get()), &other_sees_runner, &other_ran));
  pool()->FlushForTesting();

  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(not_in_sequence, 0);
  EXPECT_TRUE(other_ran.IsSignaled());
  EXPECT_FALSE(other_sees_runner);
  EXPECT_FALSE(runner->RunsTasksInCurrentSequence());
  // Order is promised per posting thread: the four posters interleave freely, so each has its own
  // list. The size is asserted first because an empty or short list would also count as sorted.
  for (int p = 0; p < kPosters; ++p) {
    ASSERT_EQ(ran[p].size(), static_cast<size_t>(kTasksPerPoster));
    EXPECT_TRUE(std::is_sorted(ran[p].begin(), ran[p].end())) << p;
  }
}

TEST_F(ThreadPoolImplTest, ParallelRunnerTasksRunAtTheSameTime) {
  StartPool();
  scoped_refptr<TaskRunner> runner = pool()->CreateTaskRunner({ThreadPool()});
  std::atomic<int> arrived{0};
  std::atomic<int> met{0};
  std::atomic<int> in_group{0};
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(runner->PostTask(
        FROM_HERE, BindOnce(
                       [](TaskRunner* runner, std::atomic<int>* arrived,
                          std::atomic<int>* met, std::atomic<int>* in_group) {
                         if (runner->RunsTasksInCurrentSequence())
                           ++*in_group;
                         // Arrival is announced before waiting. If the order were reversed, both
                         // tasks would wait for a count that neither had raised.
                         ++*arrived;
                         // Each waits for the other: only overlapping tasks
                         // meet.
                         if (WaitFor([&] { return arrived->load() == 2; }))
                           ++*met;
                       },
                       Unretained(runner.get()), &arrived, &met, &in_group)));
  }
  pool()->FlushForTesting();
  // Both must meet. Run one after the other, the first task would give up with arrived at 1 and
  // the second would find 2 at once, leaving met at 1.
  EXPECT_EQ(met, 2);
  EXPECT_EQ(in_group, 2);
  EXPECT_FALSE(runner->RunsTasksInCurrentSequence());
}

// Shutdown waits for block-shutdown work, also work posted while it waits,
// but refuses delayed block-shutdown work then.
TEST_F(ThreadPoolImplTest, ShutdownWaitsForBlockShutdownTasks) {
  StartPool();
  WaitableEvent started;
  WaitableEvent release;
  EXPECT_TRUE(PostTask(FROM_HERE,
                       {ThreadPool(), TaskShutdownBehavior::BLOCK_SHUTDOWN},
                       BlockingTask(&started, &release)));
  ASSERT_TRUE(started.TimedWait(kLongWait));

  std::atomic<bool> shutdown_returned{false};
  // Shutdown blocks until the task above is released, so it needs its own thread while the test
  // goes on posting.
  std::thread shutdown([&] {
    pool()->Shutdown();
    shutdown_returned = true;
  });
  // Shutdown has started once skip-on-shutdown posts are refused.
  ASSERT_TRUE(WaitFor(
      [] { return !PostTask(FROM_HERE, {ThreadPool()}, BindOnce([] {})); }));
  PlatformThread::Sleep(kShortWait);
  EXPECT_FALSE(shutdown_returned);

  // These posts fall between the start of shutdown and the release. The blocked task holds
  // shutdown open in that window; after the release it could complete and refuse the first post
  // too.
  std::atomic<bool> late_ran{false};
  EXPECT_TRUE(PostTask(
      FROM_HERE, {ThreadPool(), TaskShutdownBehavior::BLOCK_SHUTDOWN},
      BindOnce([](std::atomic<bool>* ran) { *ran = true; }, &late_ran)));
  EXPECT_FALSE(PostDelayedTask(
      FROM_HERE, {ThreadPool(), TaskShutdownBehavior::BLOCK_SHUTDOWN},
      BindOnce([] {}), TimeDelta::FromMilliseconds(1)));

  release.Signal();
  // Joining means Shutdown has returned, so late_ran being true afterwards shows that the late
  // task was waited for as well.
  shutdown.join();
  EXPECT_TRUE(shutdown_returned);
  EXPECT_TRUE(late_ran);
}

TEST_F(ThreadPoolImplTest, SkipOnShutdownTaskNotStartedIsDestroyedUnrun) {
  StartPool();
  // Keeps the task from starting before shutdown.
  pool()->BeginFence();
  std::atomic<bool> ran{false};
  WaitableEvent destroyed;
  EXPECT_TRUE(PostTask(FROM_HERE,
                       {ThreadPool(), TaskShutdownBehavior::SKIP_ON_SHUTDOWN},
                       WitnessedTask(&ran, &destroyed)));
  pool()->Shutdown();
  // Waiting for the destruction first makes the next check final: once the closure is gone,
  // nothing can set ran later.
  EXPECT_TRUE(destroyed.TimedWait(kLongWait));
  EXPECT_FALSE(ran);
}

TEST_F(ThreadPoolImplTest, ContinueOnShutdownTaskDoesNotDelayShutdown) {
  StartPool();
  // The task owns its events with the test: it may still be on its way into
  // the wait when this body has ended.
  struct Events {
    WaitableEvent started;
    WaitableEvent release;
  };
  auto events = std::make_shared<Events>();
  EXPECT_TRUE(PostTask(
      FROM_HERE, {ThreadPool(), TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN},
      BindOnce(
          [](std::shared_ptr<Events> e) {
            e->started.Signal();
            e->release.Wait();
          },
          events)));
  // The task must be running before shutdown begins; otherwise it might be dropped unstarted and
  // the test would show nothing about running tasks.
  ASSERT_TRUE(events->started.TimedWait(kLongWait));
  // Returns although the task still runs.
  pool()->Shutdown();
  // The release comes after Shutdown on purpose. If Shutdown waited for this task, the test would
  // hang here, as nothing else signals the event.
  events->release.Signal();
}

TEST_F(ThreadPoolImplTest, PostsAfterShutdownAreRefusedAndDestroyed) {
  StartPool();
  pool()->Shutdown();
  struct Case {
    TaskShutdownBehavior behavior;
    TimeDelta delay;
  };
  // A zero delay makes the post an immediate one. The last row covers the delayed path, which must
  // refuse block-shutdown work too.
  const Case kCases[] = {
      {TaskShutdownBehavior::SKIP_ON_SHUTDOWN, TimeDelta()},
      {TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN, TimeDelta()},
      {TaskShutdownBehavior::BLOCK_SHUTDOWN, TimeDelta()},
      {TaskShutdownBehavior::BLOCK_SHUTDOWN, TimeDelta::FromMilliseconds(1)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.behavior));
    std::atomic<bool> ran{false};
    WaitableEvent destroyed;
    EXPECT_FALSE(PostDelayedTask(FROM_HERE, {ThreadPool(), c.behavior},
                                 WitnessedTask(&ran, &destroyed), c.delay));
    // Checked without waiting: a refused closure has to be freed by the time the post returns, on
    // the caller's side.
    EXPECT_TRUE(destroyed.IsSignaled());
    EXPECT_FALSE(ran);
  }
}

TEST_F(ThreadPoolImplTest, FencesHoldBackWhatTheyCover) {
  StartPool();
  struct Case {
    bool best_effort_fence;
    bool foreground_runs_during_fence;
  };
  // The full fence holds back both tasks. The best-effort fence lets the foreground task through
  // and holds the other.
  const Case kCases[] = {{false, false}, {true, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.best_effort_fence);
    if (c.best_effort_fence)
      pool()->BeginBestEffortFence();
    else
      pool()->BeginFence();
    WaitableEvent foreground_ran;
    WaitableEvent best_effort_ran;
    EXPECT_TRUE(PostTask(
        FROM_HERE, {ThreadPool(), TaskPriority::USER_BLOCKING},
        BindOnce(&WaitableEvent::Signal, Unretained(&foreground_ran))));
    EXPECT_TRUE(PostTask(
        FROM_HERE, {ThreadPool(), TaskPriority::BEST_EFFORT},
        BindOnce(&WaitableEvent::Signal, Unretained(&best_effort_ran))));
    if (c.foreground_runs_during_fence)
      EXPECT_TRUE(foreground_ran.TimedWait(kLongWait));
    else
      EXPECT_FALSE(foreground_ran.TimedWait(kShortWait));
    EXPECT_FALSE(best_effort_ran.TimedWait(kShortWait));

    if (c.best_effort_fence)
      pool()->EndBestEffortFence();
    else
      pool()->EndFence();
    // Both waits also keep the events alive until their tasks have run. In the best-effort row
    // foreground_ran is waited on a second time, which works because an event built with the
    // default policy stays signaled.
    EXPECT_TRUE(foreground_ran.TimedWait(kLongWait));
    EXPECT_TRUE(best_effort_ran.TimedWait(kLongWait));
  }
}

// Posts delayed tasks (delays in ms) to one sequence and returns the order
// they ran in, and how long after `start` (when given) the last one ran.
struct DelayedRun {
  // Holds positions in delays_ms, not the delays themselves, so two tasks with equal delays can be
  // told apart.
  std::vector<int> order;
  TimeDelta last_after_start;
};

DelayedRun PostDelayedAndRun(const std::vector<int>& delays_ms,
                             bool start_after_posting) {
  scoped_refptr<SequencedTaskRunner> runner =
      CreateSequencedTaskRunner({ThreadPool()});
  DelayedRun result;
  std::atomic<int> ran{0};
  TimeTicks last_run;
  // Before the first post: each delay counts from its own post, so a start
  // taken after the loop could come later than the earliest due time.
  TimeTicks start = TimeTicks::Now();
  for (size_t i = 0; i < delays_ms.size(); ++i) {
    EXPECT_TRUE(runner->PostDelayedTask(
        FROM_HERE,
        BindOnce(
            [](DelayedRun* result, TimeTicks* last_run, std::atomic<int>* ran,
               int id) {
              result->order.push_back(id);
              *last_run = TimeTicks::Now();
              // Must stay the last step: the polling thread reads order and last_run without a
              // lock once this count is complete.
              ++*ran;
            },
            &result, &last_run, &ran, static_cast<int>(i)),
        TimeDelta::FromMilliseconds(delays_ms[i])));
  }
  if (start_after_posting) {
    // Everything is due before the pool starts.
    PlatformThread::Sleep(TimeDelta::FromMilliseconds(
        *std::max_element(delays_ms.begin(), delays_ms.end()) + 20));
    // Moves the reference point to the pool's start, so the result then measures how long overdue
    // tasks took to run after it.
    start = TimeTicks::Now();
    ThreadPoolImplTest::StartPool();
  }
  EXPECT_TRUE(WaitFor(
      [&] { return ran.load() == static_cast<int>(delays_ms.size()); }));
  result.last_after_start = last_run - start;
  return result;
}

TEST_F(ThreadPoolImplTest, DelayedTasksRunByDueTimeThenCreationOrder) {
  StartPool();
  const DelayedRun run = PostDelayedAndRun({60, 10, 40, 10, 25}, false);
  // The two 10 ms tasks, 1 and 3, tie and run in posting order, followed by 4 at 25 ms, 2 at 40
  // and 0 at 60.
  EXPECT_EQ(run.order, (std::vector<int>{1, 3, 4, 2, 0}));
  EXPECT_GE(run.last_after_start, TimeDelta::FromMilliseconds(60));
}

TEST_F(ThreadPoolImplTest, DelayedTasksPostedBeforeStartAreDueFromTheirPost) {
  // The helper sleeps 150 + 20 ms before starting the pool, so even task 0 is overdue by then. If
  // its delay were counted again from the start, it could not run sooner than 150 ms after it.
  const DelayedRun run = PostDelayedAndRun({150, 10, 100, 10, 60}, true);
  EXPECT_EQ(run.order, (std::vector<int>{1, 3, 4, 2, 0}));
  // Due from the post, not from Start.
  EXPECT_LT(run.last_after_start, TimeDelta::FromMilliseconds(150));
}

TEST_F(ThreadPoolImplTest, SingleThreadRunnersAreNamedAndDedicatedOnesEnd) {
  // Outlives the pool, whose other workers tell it when they are joined.
  CountingObserver& observer = observer_;
  StartPool(&observer);
  struct Case {
    SingleThreadTaskRunnerThreadMode mode;
    const char* expected_name;
  };
  // The digits ending the names, 0 then 1, go with the order in which the rows ask for their
  // threads, so moving or adding a row can change the names to expect.
  const Case kCases[] = {
      {SingleThreadTaskRunnerThreadMode::SHARED,
       "ThreadPoolSingleThreadSharedForeground0"},
      {SingleThreadTaskRunnerThreadMode::DEDICATED,
       "ThreadPoolSingleThreadForeground1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected_name);
    scoped_refptr<SingleThreadTaskRunner> runner =
        CreateSingleThreadTaskRunner({ThreadPool()}, c.mode);
    ASSERT_TRUE(runner);
    std::string where;
    WaitableEvent ran;
    EXPECT_TRUE(runner->PostTask(FROM_HERE, RecordWhere(&where, &ran)));
    ASSERT_TRUE(ran.TimedWait(kLongWait));
    EXPECT_EQ(where, c.expected_name);
    // Drops the test's reference to the runner. This is what lets a dedicated thread end, while
    // the shared thread stays for later users.
    runner = nullptr;
  }
  // Only the dedicated runner's thread went with its runner.
  EXPECT_TRUE(observer.exited_.TimedWait(kLongWait));
  // The wait above used up the dedicated thread's signal, so a signal arriving now would mean that
  // a second thread had left.
  EXPECT_FALSE(observer.exited_.TimedWait(kShortWait));
  EXPECT_EQ(observer.exits_, 1);
}

// Counts begun and ended background tasks; each id must end exactly once.
class FakeBackgroundTaskProvider
    : public zy_shim::UIApplicationBackgroundTaskProvider {
 public:
  // The expiration handler is ignored, so this provider never reports that time has run out.
  zy_shim::UIBackgroundTaskIdentifier Begin(
      std::function<void()> expiration_handler) override {
    AutoLock auto_lock(lock_);
    ++begun_;
    open_.insert(next_id_);
    // Ids count up from 1 and are not reused, which lets End recognize an id that was ended
    // before.
    return next_id_++;
  }
  void End(zy_shim::UIBackgroundTaskIdentifier identifier) override {
    AutoLock auto_lock(lock_);
    ++ended_;
    // Erase returns 0 for an id that was never handed out or has already been ended, and either
    // one counts as a bad end.
    if (open_.erase(identifier) != 1)
      ++bad_ends_;
  }
  // Takes lock_ itself, so it must not be called with the lock held; the closing checks of the
  // test below hold it and read open_ directly.
  int open() {
    AutoLock auto_lock(lock_);
    return static_cast<int>(open_.size());
  }

  Lock lock_;
  zy_shim::UIBackgroundTaskIdentifier next_id_ = 1;
  std::set<zy_shim::UIBackgroundTaskIdentifier> open_;
  int begun_ = 0;
  int ended_ = 0;
  int bad_ends_ = 0;
};

TEST_F(ThreadPoolImplTest, EachBlockShutdownTaskHoldsOneBackgroundTask) {
  FakeBackgroundTaskProvider provider;
  // Installed before the pool starts, so that no task is posted without it.
  zy_shim::SetUIApplicationBackgroundTaskProvider(&provider);
  StartPool();
  constexpr int kBlockShutdownTasks = 20;
  std::atomic<int> open_while_running{0};
  for (int i = 0; i < kBlockShutdownTasks; ++i) {
    EXPECT_TRUE(PostTask(
        FROM_HERE, {ThreadPool(), TaskShutdownBehavior::BLOCK_SHUTDOWN},
        BindOnce(
            [](FakeBackgroundTaskProvider* provider, std::atomic<int>* open) {
              if (provider->open() > 0)
                ++*open;
            },
            &provider, &open_while_running)));
  }
  // These have the default shutdown behavior and must not open a background task: if they did,
  // begun_ would be 25 and not 20.
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(PostTask(FROM_HERE, {ThreadPool()}, BindOnce([] {})));
  pool()->FlushForTesting();
  // Removed after the flush, when the tasks are done, and before the local provider goes out of
  // scope; TearDown still joins the pool after that.
  zy_shim::SetUIApplicationBackgroundTaskProvider(nullptr);

  EXPECT_EQ(open_while_running, kBlockShutdownTasks);
  AutoLock auto_lock(provider.lock_);
  EXPECT_EQ(provider.begun_, kBlockShutdownTasks);
  EXPECT_EQ(provider.ended_, kBlockShutdownTasks);
  EXPECT_EQ(provider.bad_ends_, 0);
  EXPECT_TRUE(provider.open_.empty());
}

// Traits without a priority take the posting pool task's; elsewhere 2.
TEST_F(ThreadPoolImplTest, ImplicitPriorityIsThePostingTasks) {
  StartPool();
  struct Case {
    // Null: posted from the test's thread.
    std::optional<TaskPriority> poster;
    TaskTraits posted;
    TaskPriority expected;
  };
  const Case kCases[] = {
      {TaskPriority::BEST_EFFORT, {ThreadPool()}, TaskPriority::BEST_EFFORT},
      {TaskPriority::USER_VISIBLE, {ThreadPool()}, TaskPriority::USER_VISIBLE},
      {std::nullopt, {ThreadPool()}, TaskPriority::USER_BLOCKING},
      {TaskPriority::BEST_EFFORT,
       {ThreadPool(), TaskPriority::USER_BLOCKING},
       TaskPriority::USER_BLOCKING},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.expected));
    TaskPriority seen = TaskPriority::HIGHEST;
    std::string where;
    WaitableEvent ran;
    // The same closure is run either inside a pool task or directly on this thread, so the posting
    // context is all that differs between rows with equal traits.
    OnceClosure post = BindOnce(
        [](TaskTraits traits, TaskPriority* seen, std::string* where,
           WaitableEvent* ran) {
          EXPECT_TRUE(PostTask(FROM_HERE, traits,
                               BindOnce(
                                   [](TaskPriority* seen, std::string* where,
                                      WaitableEvent* ran) {
                                     *seen = GetTaskPriorityForCurrentThread();
                                     *where = WhereAmI();
                                     ran->Signal();
                                   },
                                   seen, where, ran)));
        },
        c.posted, &seen, &where, &ran);
    if (c.poster) {
      EXPECT_TRUE(
          PostTask(FROM_HERE, {ThreadPool(), *c.poster}, std::move(post)));
    } else {
      std::move(post).Run();
    }
    ASSERT_TRUE(ran.TimedWait(kLongWait));
    EXPECT_EQ(seen, c.expected);
    // The inherited priority must steer the choice of group as well, not just the value that the
    // task reads back.
    EXPECT_EQ(where, c.expected == TaskPriority::BEST_EFFORT
                         ? std::string(kBackgroundWorkerName)
                         : std::string(ThreadGroupNativeMac::kQueueLabel));
  }
}

TEST_F(ThreadPoolImplTest, SequencedRunnerFromABestEffortTaskKeepsItsTraits) {
  StartPool();
  TaskPriority seen = TaskPriority::BEST_EFFORT;
  WaitableEvent ran;
  EXPECT_TRUE(PostTask(
      FROM_HERE, {ThreadPool(), TaskPriority::BEST_EFFORT},
      BindOnce(
          [](TaskPriority* seen, WaitableEvent* ran) {
            // The runner is a temporary, released right after the post, so the queued task has to
            // run without the poster keeping the runner.
            CreateSequencedTaskRunner({ThreadPool()})
                ->PostTask(FROM_HERE,
                           BindOnce(
                               [](TaskPriority* seen, WaitableEvent* ran) {
                                 *seen = GetTaskPriorityForCurrentThread();
                                 ran->Signal();
                               },
                               seen, ran));
          },
          &seen, &ran)));
  ASSERT_TRUE(ran.TimedWait(kLongWait));
  // Differs from a plain PostTask with the same traits, which would have inherited BEST_EFFORT
  // from the posting task.
  EXPECT_EQ(seen, TaskPriority::USER_BLOCKING);
}

TEST_F(ThreadPoolImplTest, PriorityUpdateMovesAQueuedSequenceBetweenGroups) {
  StartPool();
  auto runner = MakeRefCounted<PooledSequencedTaskRunner>(
      TaskTraits(ThreadPool()), pool());
  struct Case {
    TaskPriority priority;
    const char* expected_where;
  };
  // One runner serves both rows, so their order matters: it begins in the foreground, the first
  // row moves it to the background and the second moves it back.
  const Case kCases[] = {
      {TaskPriority::BEST_EFFORT, kBackgroundWorkerName},
      {TaskPriority::USER_BLOCKING, ThreadGroupNativeMac::kQueueLabel},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected_where);
    // Queued, not running, while the priority changes.
    pool()->BeginFence();
    std::string where;
    WaitableEvent ran;
    EXPECT_TRUE(runner->PostTask(FROM_HERE, RecordWhere(&where, &ran)));
    // Has to come between the post and the end of the fence, so that it acts on a sequence already
    // queued in the group it must leave.
    runner->UpdatePriority(c.priority);
    pool()->EndFence();
    ASSERT_TRUE(ran.TimedWait(kLongWait));
    EXPECT_EQ(where, c.expected_where);
  }
}

// A refused post must not leave its sequence in the runner's set.
TEST_F(ThreadPoolImplTest, ParallelRunnerForgetsSequencesOfRefusedPosts) {
  StartPool();
  auto runner = MakeRefCounted<PooledParallelTaskRunner>(
      TaskTraits(ThreadPool()), pool());
  // The accepted post is the base case: its sequence leaves the set once the task has run, so the
  // count after the refused post starts from zero.
  EXPECT_TRUE(runner->PostTask(FROM_HERE, BindOnce([] {})));
  pool()->FlushForTesting();
  EXPECT_EQ(runner->GetNumSequencesForTesting(), 0u);

  pool()->Shutdown();
  EXPECT_FALSE(runner->PostTask(FROM_HERE, BindOnce([] {})));
  EXPECT_EQ(runner->GetNumSequencesForTesting(), 0u);
}

}  // namespace
}  // namespace thread_pool_impl_test
}  // namespace internal
}  // namespace mav_base
