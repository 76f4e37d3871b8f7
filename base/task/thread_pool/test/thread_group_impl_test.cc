#include "base/task/thread_pool/thread_group_impl.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/task/thread_pool/test/thread_pool_test_util.h"
#include "base/task/thread_pool/tracked_ref.h"
#include "base/task/thread_pool/worker_thread.h"
#include "base/threading/platform_thread.h"
#include "base/threading/scoped_blocking_call.h"
#include "base/time/time.h"
#include "gtest/gtest.h"
#include "testing/test_simple_task_runner.h"

namespace mav_base {
namespace internal {
namespace thread_group_impl_test {
namespace {

constexpr TimeDelta kLongWait = TimeDelta::FromSeconds(10);
// Long enough for work that should not start to show that it does not.
constexpr TimeDelta kShortWait = TimeDelta::FromMilliseconds(50);

using test::WaitFor;

// Tasks that hold their worker until released, counting how many run at
// once.
class BlockingTasks {
 public:
  OnceClosure Make() {
    return BindOnce(
        [](BlockingTasks* self) {
          const int now_running = ++self->running_;
          int max = self->max_running_.load();
          while (now_running > max &&
                 !self->max_running_.compare_exchange_weak(max, now_running)) {
          }
          self->release_.Wait();
          --self->running_;
          ++self->done_;
        },
        Unretained(this));
  }
  void Release() { release_.Signal(); }

  std::atomic<int> running_{0};
  std::atomic<int> max_running_{0};
  std::atomic<int> done_{0};

 private:
  WaitableEvent release_;
};

// How many of the next thread creations RefuseSomeThreads refuses.
std::atomic<int> g_threads_to_refuse{0};

bool RefuseSomeThreads(size_t stack_size,
                       PlatformThread::Delegate* delegate,
                       PlatformThreadHandle* handle,
                       ThreadPriority priority) {
  if (g_threads_to_refuse.fetch_sub(1) > 0) {
    *handle = PlatformThreadHandle();
    return false;
  }
  return PlatformThread::CreateWithPriority(stack_size, delegate, handle,
                                            priority);
}

// Groups under test, with the test as their delegate: BEST_EFFORT traits go
// to `other_group_` when there is one.
class ThreadGroupImplTest : public testing::Test, public ThreadGroup::Delegate {
 protected:
  void SetUp() override { group_ = MakeGroup("Test"); }

  void TearDown() override {
    for (auto* group : {group_.get(), other_group_.get()}) {
      if (group)
        group->JoinForTesting();
    }
    group_.reset();
    other_group_.reset();
  }

  ThreadGroup* GetThreadGroupForTraits(const TaskTraits& traits) override {
    if (other_group_ && traits.priority() == TaskPriority::BEST_EFFORT)
      return other_group_.get();
    return group_.get();
  }

  std::unique_ptr<ThreadGroupImpl> MakeGroup(const char* label) {
    return std::make_unique<ThreadGroupImpl>(label, ThreadPriority::NORMAL,
                                             tracker_.GetTrackedRef(),
                                             delegate_factory_.GetTrackedRef());
  }

  void StartGroup(ThreadGroupImpl* group,
                  size_t max_tasks,
                  size_t max_best_effort_tasks,
                  TimeDelta reclaim_time = TimeDelta::Max(),
                  std::optional<TimeDelta> may_block_threshold = {}) {
    group->Start(max_tasks, max_best_effort_tasks, reclaim_time,
                 service_runner_, nullptr, ThreadGroup::WorkerEnvironment::NONE,
                 may_block_threshold);
  }

  // Posts `closures` as one sequence into `group`, as the pool does.
  scoped_refptr<Sequence> Post(ThreadGroup* group,
                               const TaskTraits& traits,
                               std::vector<OnceClosure> closures) {
    auto sequence = MakeRefCounted<Sequence>(
        traits, nullptr, TaskSourceExecutionMode::kParallel);
    RegisteredTaskSource task_source = tracker_.RegisterTaskSource(sequence);
    Sequence::Transaction transaction = sequence->BeginTransaction();
    for (OnceClosure& closure : closures) {
      Task task(FROM_HERE, std::move(closure), TimeDelta());
      EXPECT_TRUE(tracker_.WillPostTask(&task, traits.shutdown_behavior()));
      transaction.PushTask(std::move(task));
    }
    group->PushTaskSourceAndWakeUpWorkers(TransactionWithRegisteredTaskSource(
        std::move(task_source), std::move(transaction)));
    return sequence;
  }
  scoped_refptr<Sequence> Post(const TaskTraits& traits, OnceClosure closure) {
    std::vector<OnceClosure> closures;
    closures.push_back(std::move(closure));
    return Post(group_.get(), traits, std::move(closures));
  }

  TaskTracker tracker_{"Test"};
  const scoped_refptr<TestSimpleTaskRunner> service_runner_ =
      MakeRefCounted<TestSimpleTaskRunner>();
  TrackedRefFactory<ThreadGroup::Delegate> delegate_factory_{this};
  std::unique_ptr<ThreadGroupImpl> group_;
  std::unique_ptr<ThreadGroupImpl> other_group_;
};

TEST_F(ThreadGroupImplTest, PostBeforeStartWaitsForStartOnANamedWorker) {
  WaitableEvent ran;
  std::string thread_name;
  bool bound = false;
  bool has_blocking_observer = false;
  Post({ThreadPool()},
       BindOnce(
           [](ThreadGroup* group, std::string* name, bool* bound,
              bool* observer, WaitableEvent* ran) {
             *name = PlatformThread::GetName();
             *bound = group->IsBoundToCurrentThread();
             *observer = GetBlockingObserverForCurrentThread() != nullptr;
             ran->Signal();
           },
           Unretained(group_.get()), &thread_name, &bound,
           &has_blocking_observer, &ran));
  EXPECT_EQ(group_->NumberOfWorkersForTesting(), 0u);
  EXPECT_FALSE(ran.IsSignaled());

  StartGroup(group_.get(), 2, 2);
  ASSERT_TRUE(ran.TimedWait(kLongWait));
  EXPECT_EQ(thread_name, "Mav_ThreadPoolTestWorker");
  EXPECT_TRUE(bound);
  EXPECT_TRUE(has_blocking_observer);
  EXPECT_FALSE(group_->IsBoundToCurrentThread());
}

TEST_F(ThreadGroupImplTest, NeverMoreWorkersThanMaxTasks) {
  StartGroup(group_.get(), 2, 2);
  BlockingTasks tasks;
  for (int i = 0; i < 3; ++i)
    Post({ThreadPool()}, tasks.Make());

  ASSERT_TRUE(WaitFor([&] { return tasks.running_ == 2; }));
  PlatformThread::Sleep(kShortWait);
  EXPECT_EQ(tasks.running_, 2);
  EXPECT_EQ(group_->NumberOfWorkersForTesting(), 2u);
  // No blocking scope was reported: the limit stays.
  EXPECT_EQ(group_->GetMaxTasksForTesting(), 2u);

  tasks.Release();
  ASSERT_TRUE(WaitFor([&] { return tasks.done_ == 3; }));
  EXPECT_EQ(tasks.max_running_, 2);
  EXPECT_LE(group_->NumberOfWorkersForTesting(), 2u);
  EXPECT_EQ(group_->GetMaxTasksForTesting(), 2u);
}

TEST_F(ThreadGroupImplTest, BestEffortSourcesUseAtMostTheirWorkers) {
  StartGroup(group_.get(), 3, 1);
  BlockingTasks best_effort;
  for (int i = 0; i < 2; ++i)
    Post({ThreadPool(), TaskPriority::BEST_EFFORT}, best_effort.Make());
  ASSERT_TRUE(WaitFor([&] { return best_effort.running_ == 1; }));

  // Other work still finds a worker.
  WaitableEvent foreground_ran;
  Post({ThreadPool(), TaskPriority::USER_VISIBLE},
       BindOnce(&WaitableEvent::Signal, Unretained(&foreground_ran)));
  EXPECT_TRUE(foreground_ran.TimedWait(kLongWait));
  PlatformThread::Sleep(kShortWait);
  EXPECT_EQ(best_effort.running_, 1);

  best_effort.Release();
  ASSERT_TRUE(WaitFor([&] { return best_effort.done_ == 2; }));
  EXPECT_EQ(best_effort.max_running_, 1);
}

TEST_F(ThreadGroupImplTest, IdleWorkerBelowTheTopIsReclaimed) {
  const TimeDelta kReclaimTime = TimeDelta::FromMilliseconds(50);
  StartGroup(group_.get(), 2, 2, kReclaimTime);
  BlockingTasks tasks;
  for (int i = 0; i < 2; ++i)
    Post({ThreadPool()}, tasks.Make());
  ASSERT_TRUE(WaitFor([&] { return tasks.running_ == 2; }));
  tasks.Release();
  group_->WaitForWorkersIdleForTesting(2);

  // The worker below the top ages out at its next wake-up; the top never.
  group_->WaitForWorkersCleanedUpForTesting(1);
  EXPECT_EQ(group_->NumberOfWorkersForTesting(), 1u);
  PlatformThread::Sleep(kReclaimTime * 3);
  EXPECT_EQ(group_->NumberOfWorkersCleanedUpForTesting(), 1u);
  EXPECT_EQ(group_->NumberOfWorkersForTesting(), 1u);

  WaitableEvent ran;
  Post({ThreadPool()}, BindOnce(&WaitableEvent::Signal, Unretained(&ran)));
  EXPECT_TRUE(ran.TimedWait(kLongWait));
}

TEST_F(ThreadGroupImplTest, CanRunPolicyHoldsWorkUntilTheGroupIsTold) {
  StartGroup(group_.get(), 2, 2);
  tracker_.SetCanRunPolicy(CanRunPolicy::kNone);
  WaitableEvent ran;
  Post({ThreadPool()}, BindOnce(&WaitableEvent::Signal, Unretained(&ran)));
  EXPECT_FALSE(ran.TimedWait(kShortWait));

  tracker_.SetCanRunPolicy(CanRunPolicy::kAll);
  group_->DidUpdateCanRunPolicy();
  EXPECT_TRUE(ran.TimedWait(kLongWait));
}

// A scope reported by a task moves the limits while it lasts: will-block at
// once, may-block when the service thread's adjustment finds it old enough.
TEST_F(ThreadGroupImplTest, BlockingScopesRaiseTheLimitsWhileTheyLast) {
  struct Case {
    TaskPriority priority;
    BlockingType type;
    size_t max_tasks_while_blocked;
    size_t max_best_effort_tasks_while_blocked;
  };
  const Case kCases[] = {
      {TaskPriority::USER_BLOCKING, BlockingType::WILL_BLOCK, 2, 1},
      {TaskPriority::BEST_EFFORT, BlockingType::WILL_BLOCK, 2, 2},
      {TaskPriority::USER_VISIBLE, BlockingType::MAY_BLOCK, 2, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.priority));
    std::unique_ptr<ThreadGroupImpl> group = MakeGroup("Blocking");
    // No threshold: an adjustment raises the limit for any may-block scope.
    StartGroup(group.get(), 1, 1, TimeDelta::Max(), TimeDelta());
    WaitableEvent in_scope;
    WaitableEvent end_scope;
    WaitableEvent done;
    std::vector<OnceClosure> closures;
    closures.push_back(BindOnce(
        [](BlockingType type, WaitableEvent* in_scope, WaitableEvent* end_scope,
           WaitableEvent* done) {
          BlockingObserver* observer = GetBlockingObserverForCurrentThread();
          observer->BlockingStarted(type);
          in_scope->Signal();
          end_scope->Wait();
          observer->BlockingEnded();
          done->Signal();
        },
        c.type, &in_scope, &end_scope, &done));
    Post(group.get(), {ThreadPool(), c.priority}, std::move(closures));

    ASSERT_TRUE(in_scope.TimedWait(kLongWait));
    if (c.type == BlockingType::MAY_BLOCK) {
      EXPECT_EQ(group->GetMaxTasksForTesting(), 1u);
      ASSERT_TRUE(WaitFor([&] { return service_runner_->HasPendingTask(); }));
      service_runner_->RunPendingTasks();
    }
    EXPECT_EQ(group->GetMaxTasksForTesting(), c.max_tasks_while_blocked);
    EXPECT_EQ(group->GetMaxBestEffortTasksForTesting(),
              c.max_best_effort_tasks_while_blocked);

    end_scope.Signal();
    ASSERT_TRUE(done.TimedWait(kLongWait));
    EXPECT_EQ(group->GetMaxTasksForTesting(), 1u);
    EXPECT_EQ(group->GetMaxBestEffortTasksForTesting(), 1u);
    group->JoinForTesting();
  }
}

TEST_F(ThreadGroupImplTest, SourceMovesToTheGroupItsTraitsCallForAfterATask) {
  other_group_ = MakeGroup("Other");
  StartGroup(group_.get(), 2, 2);
  StartGroup(other_group_.get(), 2, 2);

  std::vector<std::string> ran_in;
  WaitableEvent done;
  Sequence* sequence = nullptr;
  std::vector<OnceClosure> closures;
  closures.push_back(BindOnce(
      [](Sequence** sequence, std::vector<std::string>* ran_in) {
        ran_in->push_back(PlatformThread::GetName());
        (*sequence)->BeginTransaction().UpdatePriority(
            TaskPriority::BEST_EFFORT);
      },
      &sequence, &ran_in));
  closures.push_back(BindOnce(
      [](std::vector<std::string>* ran_in, WaitableEvent* done) {
        ran_in->push_back(PlatformThread::GetName());
        done->Signal();
      },
      &ran_in, &done));

  // Held back until the pointer the first task uses is set.
  tracker_.SetCanRunPolicy(CanRunPolicy::kNone);
  scoped_refptr<Sequence> posted =
      Post(group_.get(), {ThreadPool(), TaskPriority::USER_VISIBLE},
           std::move(closures));
  sequence = posted.get();
  tracker_.SetCanRunPolicy(CanRunPolicy::kAll);
  group_->DidUpdateCanRunPolicy();

  ASSERT_TRUE(done.TimedWait(kLongWait));
  EXPECT_EQ(ran_in, (std::vector<std::string>{"Mav_ThreadPoolTestWorker",
                                              "Mav_ThreadPoolOtherWorker"}));
}

// What a group built before the pool started held, and what reaches it
// afterwards (a post that picked it just before it was replaced), runs in
// the group that replaced it.
TEST_F(ThreadGroupImplTest, ReplacedGroupHandsOverQueuedAndLateSources) {
  other_group_ = MakeGroup("Other");
  WaitableEvent queued_ran;
  Post({ThreadPool()},
       BindOnce(&WaitableEvent::Signal, Unretained(&queued_ran)));
  group_->InvalidateAndHandoffAllTaskSourcesToOtherThreadGroup(
      other_group_.get());

  std::string late_ran_in;
  WaitableEvent late_ran;
  Post({ThreadPool()}, BindOnce(
                           [](std::string* where, WaitableEvent* ran) {
                             *where = PlatformThread::GetName();
                             ran->Signal();
                           },
                           &late_ran_in, &late_ran));
  EXPECT_EQ(group_->NumberOfWorkersForTesting(), 0u);

  StartGroup(other_group_.get(), 2, 2);
  EXPECT_TRUE(queued_ran.TimedWait(kLongWait));
  ASSERT_TRUE(late_ran.TimedWait(kLongWait));
  EXPECT_EQ(late_ran_in, "Mav_ThreadPoolOtherWorker");
}

// The system refusing a thread must not leave a worker that counts as the
// group's but never runs: the group drops it and makes another later.
TEST_F(ThreadGroupImplTest, RefusedWorkerThreadIsDroppedAndReplaced) {
  g_threads_to_refuse = 1;
  WorkerThread::SetCreateThreadFunctionForTesting(&RefuseSomeThreads);
  // Start makes one idle worker ahead of work; its thread is refused.
  StartGroup(group_.get(), 1, 1);
  EXPECT_EQ(group_->NumberOfWorkersForTesting(), 0u);

  WaitableEvent ran;
  Post({ThreadPool()}, BindOnce(&WaitableEvent::Signal, Unretained(&ran)));
  const bool task_ran = ran.TimedWait(kLongWait);
  WorkerThread::SetCreateThreadFunctionForTesting(nullptr);
  EXPECT_TRUE(task_ran);
  EXPECT_EQ(group_->NumberOfWorkersForTesting(), 1u);
}

}  // namespace
}  // namespace thread_group_impl_test
}  // namespace internal
}  // namespace mav_base
