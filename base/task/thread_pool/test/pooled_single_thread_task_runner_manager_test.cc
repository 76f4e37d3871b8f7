#include "base/task/thread_pool/pooled_single_thread_task_runner_manager.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/delayed_task_manager.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/task/thread_pool/worker_thread_observer.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread_task_runner_handle.h"
#include "gtest/gtest.h"
#include "testing/test_simple_task_runner.h"

namespace mav_base {
namespace internal {
namespace pooled_single_thread_task_runner_manager_test {
namespace {

constexpr TimeDelta kLongWait = TimeDelta::FromSeconds(10);
constexpr TimeDelta kShortWait = TimeDelta::FromMilliseconds(50);

// What a task saw of the thread it ran on.
struct ThreadSeen {
  std::string name;
  PlatformThreadId id = kInvalidThreadId;
  ThreadPriority priority = ThreadPriority::NORMAL;
};

class CountingObserver : public WorkerThreadObserver {
 public:
  void OnWorkerThreadMainEntry() override { ++entries_; }
  void OnWorkerThreadMainExit() override {
    // A slow exit keeps a thread that nobody waits for on its way out.
    if (!exit_delay_.is_zero())
      PlatformThread::Sleep(exit_delay_);
    ++exits_;
    exited_.Signal();
  }

  // Set before the workers start.
  TimeDelta exit_delay_;
  std::atomic<int> entries_{0};
  std::atomic<int> exits_{0};
  WaitableEvent exited_{WaitableEvent::ResetPolicy::AUTOMATIC};
};

class PooledSingleThreadTaskRunnerManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    delayed_task_manager_.Start(service_runner_);
    manager_ = std::make_unique<PooledSingleThreadTaskRunnerManager>(
        tracker_.GetTrackedRef(), &delayed_task_manager_);
  }

  void TearDown() override {
    if (manager_) {
      manager_->JoinForTesting();
      manager_.reset();
    }
  }

  // Runs a task on `runner` and returns what it saw.
  static ThreadSeen RunAndSee(SingleThreadTaskRunner* runner) {
    ThreadSeen seen;
    WaitableEvent ran;
    EXPECT_TRUE(runner->PostTask(
        FROM_HERE, BindOnce(
                       [](ThreadSeen* seen, WaitableEvent* ran) {
                         seen->name = PlatformThread::GetName();
                         seen->id = PlatformThread::CurrentId();
                         seen->priority =
                             PlatformThread::GetCurrentThreadPriority();
                         ran->Signal();
                       },
                       &seen, &ran)));
    EXPECT_TRUE(ran.TimedWait(kLongWait));
    return seen;
  }

  TaskTracker tracker_{"Test"};
  const scoped_refptr<TestSimpleTaskRunner> service_runner_ =
      MakeRefCounted<TestSimpleTaskRunner>();
  DelayedTaskManager delayed_task_manager_;
  CountingObserver observer_;
  std::unique_ptr<PooledSingleThreadTaskRunnerManager> manager_;
};

// Shared runners of one kind and shutdown column share a thread; ids count
// across every worker made, shared or dedicated.
TEST_F(PooledSingleThreadTaskRunnerManagerTest, ThreadsByKindModeAndColumn) {
  manager_->Start(&observer_);
  struct Case {
    TaskTraits traits;
    SingleThreadTaskRunnerThreadMode mode;
    const char* expected_name;
    ThreadPriority expected_priority;
  };
  using Mode = SingleThreadTaskRunnerThreadMode;
  const Case kCases[] = {
      {{ThreadPool()},
       Mode::SHARED,
       "ThreadPoolSingleThreadSharedForeground0",
       ThreadPriority::NORMAL},
      {{ThreadPool(), TaskPriority::BEST_EFFORT, MayBlock()},
       Mode::DEDICATED,
       "ThreadPoolSingleThreadBackgroundBlocking1",
       ThreadPriority::BACKGROUND},
      // Same kind and column as the first: its thread.
      {{ThreadPool(), TaskShutdownBehavior::BLOCK_SHUTDOWN},
       Mode::SHARED,
       "ThreadPoolSingleThreadSharedForeground0",
       ThreadPriority::NORMAL},
      // Continue-on-shutdown: a thread of its own.
      {{ThreadPool(), TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN},
       Mode::SHARED,
       "ThreadPoolSingleThreadSharedForeground2",
       ThreadPriority::NORMAL},
      {{ThreadPool(), WithBaseSyncPrimitives()},
       Mode::SHARED,
       "ThreadPoolSingleThreadSharedForegroundBlocking3",
       ThreadPriority::NORMAL},
      // A best-effort task that must use a foreground thread.
      {{ThreadPool(), TaskPriority::BEST_EFFORT,
        ThreadPolicy::MUST_USE_FOREGROUND},
       Mode::DEDICATED,
       "ThreadPoolSingleThreadForeground4",
       ThreadPriority::NORMAL},
      {{ThreadPool(), TaskPriority::BEST_EFFORT},
       Mode::SHARED,
       "ThreadPoolSingleThreadSharedBackground5",
       ThreadPriority::BACKGROUND},
  };
  std::vector<scoped_refptr<SingleThreadTaskRunner>> runners;
  std::vector<ThreadSeen> seen;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected_name);
    runners.push_back(manager_->CreateSingleThreadTaskRunner(c.traits, c.mode));
    seen.push_back(RunAndSee(runners.back().get()));
    EXPECT_EQ(seen.back().name, c.expected_name);
    EXPECT_EQ(seen.back().priority, c.expected_priority);
  }
  EXPECT_EQ(seen[2].id, seen[0].id);
  EXPECT_NE(seen[3].id, seen[0].id);
  EXPECT_EQ(observer_.entries_, 6);
}

TEST_F(PooledSingleThreadTaskRunnerManagerTest, DedicatedThreadEndsWithRunner) {
  manager_->Start(&observer_);
  scoped_refptr<SingleThreadTaskRunner> runner =
      manager_->CreateSingleThreadTaskRunner(
          {ThreadPool()}, SingleThreadTaskRunnerThreadMode::DEDICATED);
  RunAndSee(runner.get());
  EXPECT_EQ(observer_.exits_, 0);

  runner = nullptr;
  EXPECT_TRUE(observer_.exited_.TimedWait(kLongWait));
  EXPECT_EQ(observer_.exits_, 1);
}

// A dedicated thread whose runner went just before the join still ends
// within it: once JoinForTesting returns, no thread of the manager uses the
// observer, which its owner may then destroy. Two runners, so that the
// second release finds the first thread still on its way out.
TEST_F(PooledSingleThreadTaskRunnerManagerTest,
       JoinEndsDedicatedThreadsOfReleasedRunners) {
  observer_.exit_delay_ = kShortWait;
  manager_->Start(&observer_);
  for (int i = 0; i < 2; ++i) {
    scoped_refptr<SingleThreadTaskRunner> runner =
        manager_->CreateSingleThreadTaskRunner(
            {ThreadPool()}, SingleThreadTaskRunnerThreadMode::DEDICATED);
    RunAndSee(runner.get());
  }
  manager_->JoinForTesting();
  EXPECT_EQ(observer_.entries_, 2);
  EXPECT_EQ(observer_.exits_, 2);
  manager_.reset();
}

TEST_F(PooledSingleThreadTaskRunnerManagerTest, RunnerKnowsItsOwnThread) {
  scoped_refptr<SingleThreadTaskRunner> runner =
      manager_->CreateSingleThreadTaskRunner(
          {ThreadPool()}, SingleThreadTaskRunnerThreadMode::SHARED);
  // Made before Start: no thread yet.
  EXPECT_FALSE(runner->RunsTasksInCurrentSequence());
  WaitableEvent ran;
  bool runs_here = false;
  bool is_current_handle = false;
  EXPECT_TRUE(runner->PostTask(
      FROM_HERE,
      BindOnce(
          [](SingleThreadTaskRunner* runner, bool* runs_here,
             bool* is_current_handle, WaitableEvent* ran) {
            *runs_here = runner->RunsTasksInCurrentSequence();
            *is_current_handle = ThreadTaskRunnerHandle::Get().get() == runner;
            ran->Signal();
          },
          Unretained(runner.get()), &runs_here, &is_current_handle, &ran)));
  EXPECT_FALSE(ran.TimedWait(kShortWait));

  manager_->Start();
  ASSERT_TRUE(ran.TimedWait(kLongWait));
  EXPECT_TRUE(runs_here);
  EXPECT_TRUE(is_current_handle);
  EXPECT_FALSE(runner->RunsTasksInCurrentSequence());
}

TEST_F(PooledSingleThreadTaskRunnerManagerTest, DelayedTaskRunsOnTheRunner) {
  manager_->Start();
  scoped_refptr<SingleThreadTaskRunner> runner =
      manager_->CreateSingleThreadTaskRunner(
          {ThreadPool()}, SingleThreadTaskRunnerThreadMode::SHARED);
  WaitableEvent ran;
  bool runs_here = false;
  EXPECT_TRUE(runner->PostDelayedTask(
      FROM_HERE,
      BindOnce(
          [](SingleThreadTaskRunner* runner, bool* runs_here,
             WaitableEvent* ran) {
            *runs_here = runner->RunsTasksInCurrentSequence();
            ran->Signal();
          },
          Unretained(runner.get()), &runs_here, &ran),
      TimeDelta::FromMilliseconds(1)));
  EXPECT_EQ(delayed_task_manager_.NumPendingTasksForTesting(), 1u);

  // The service thread's wake-up, run here once the task is due.
  PlatformThread::Sleep(TimeDelta::FromMilliseconds(5));
  service_runner_->RunPendingTasks();
  ASSERT_TRUE(ran.TimedWait(kLongWait));
  EXPECT_TRUE(runs_here);
}

TEST_F(PooledSingleThreadTaskRunnerManagerTest, PolicyChangeWakesHeldWorker) {
  manager_->Start();
  tracker_.SetCanRunPolicy(CanRunPolicy::kForegroundOnly);
  scoped_refptr<SingleThreadTaskRunner> best_effort =
      manager_->CreateSingleThreadTaskRunner(
          {ThreadPool(), TaskPriority::BEST_EFFORT},
          SingleThreadTaskRunnerThreadMode::DEDICATED);
  scoped_refptr<SingleThreadTaskRunner> foreground =
      manager_->CreateSingleThreadTaskRunner(
          {ThreadPool()}, SingleThreadTaskRunnerThreadMode::DEDICATED);
  WaitableEvent best_effort_ran;
  EXPECT_TRUE(best_effort->PostTask(
      FROM_HERE,
      BindOnce(&WaitableEvent::Signal, Unretained(&best_effort_ran))));
  RunAndSee(foreground.get());
  EXPECT_FALSE(best_effort_ran.TimedWait(kShortWait));

  tracker_.SetCanRunPolicy(CanRunPolicy::kAll);
  manager_->DidUpdateCanRunPolicy();
  EXPECT_TRUE(best_effort_ran.TimedWait(kLongWait));
}

TEST_F(PooledSingleThreadTaskRunnerManagerTest,
       RunnerRefusesOnceManagerIsGone) {
  manager_->Start();
  scoped_refptr<SingleThreadTaskRunner> runner =
      manager_->CreateSingleThreadTaskRunner(
          {ThreadPool()}, SingleThreadTaskRunnerThreadMode::DEDICATED);
  RunAndSee(runner.get());
  manager_->JoinForTesting();
  manager_.reset();

  bool destroyed = false;
  struct Witness {
    explicit Witness(bool* destroyed) : destroyed(destroyed) {}
    ~Witness() { *destroyed = true; }
    bool* destroyed;
  };
  EXPECT_FALSE(runner->PostTask(
      FROM_HERE, BindOnce([](std::unique_ptr<Witness>) {},
                          std::make_unique<Witness>(&destroyed))));
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(runner->RunsTasksInCurrentSequence());
}

}  // namespace
}  // namespace pooled_single_thread_task_runner_manager_test
}  // namespace internal
}  // namespace mav_base
