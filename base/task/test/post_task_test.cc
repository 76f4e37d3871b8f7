#include "base/task/post_task.h"

#include <memory>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/location.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/simple_task_executor.h"
#include "base/task/task_executor.h"
#include "base/task/task_traits.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "base/threading/thread_task_runner_handle.h"
#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"
#include "testing/test_message_pump.h"

namespace mav_base {
namespace {

using sequence_manager::SequenceManager;
using sequence_manager::TaskQueue;
using sequence_manager::internal::SequenceManagerImpl;

// Counts its destruction, so a test can see a refused task go unrun.
struct DropCounter {
  explicit DropCounter(int* drops) : drops(drops) {}
  ~DropCounter() { ++*drops; }
  int* drops;
};

// An executor that keeps what it is given and refuses nothing.
class RecordingExecutor : public TaskExecutor {
 public:
  bool PostDelayedTask(const Location& from_here,
                       const TaskTraits& traits,
                       OnceClosure task,
                       TimeDelta delay) override {
    posted_traits.push_back(traits);
    return true;
  }
  scoped_refptr<TaskRunner> CreateTaskRunner(const TaskTraits&) override {
    return nullptr;
  }
  scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(
      const TaskTraits& traits) override {
    runner_traits.push_back(traits);
    return nullptr;
  }
  scoped_refptr<SingleThreadTaskRunner> CreateSingleThreadTaskRunner(
      const TaskTraits&,
      SingleThreadTaskRunnerThreadMode) override {
    return nullptr;
  }
  scoped_refptr<SequencedTaskRunner> GetContinuationTaskRunner() override {
    return nullptr;
  }

  std::vector<TaskTraits> posted_traits;
  std::vector<TaskTraits> runner_traits;
};

// A sequence manager on the test's thread with its executor installed, as a
// thread of the runtime has.
class PostTaskTest : public testing::Test {
 protected:
  void SetUp() override {
    manager_ = SequenceManagerImpl::CreateUnbound(
        SequenceManager::Settings::Builder().SetTickClock(&clock_).Build());
    manager_->BindToMessagePump(std::make_unique<TestMessagePump>(&clock_));
    queue_ = manager_->CreateTaskQueue(TaskQueue::Spec("default_tq"));
    manager_->SetDefaultTaskRunner(queue_->task_runner());
    executor_ = std::make_unique<SimpleTaskExecutor>(manager_.get(),
                                                     queue_->task_runner());
  }

  void TearDown() override {
    executor_.reset();
    queue_ = nullptr;
    manager_.reset();
  }

  void RunUntilIdle() {
    RunLoop run_loop;
    run_loop.QuitWhenIdle();
    run_loop.Run();
  }

  SimpleTestTickClock clock_;
  std::unique_ptr<SequenceManagerImpl> manager_;
  scoped_refptr<TaskQueue> queue_;
  std::unique_ptr<SimpleTaskExecutor> executor_;
};

TEST_F(PostTaskTest, CurrentThreadTraitsReachTheDefaultQueue) {
  const TimeTicks start = clock_.NowTicks();
  std::vector<std::pair<int, TimeDelta>> ran;
  auto record = [&](int id) {
    ran.emplace_back(id, clock_.NowTicks() - start);
  };
  EXPECT_TRUE(PostDelayedTask(FROM_HERE, {CurrentThread()}, BindOnce(record, 1),
                              TimeDelta::FromMilliseconds(5)));
  EXPECT_TRUE(PostTask(FROM_HERE,
                       {CurrentThread(), TaskPriority::BEST_EFFORT, MayBlock()},
                       BindOnce(record, 2)));
  EXPECT_EQ(manager_->GetPendingTaskCountForTesting(), 2u);
  EXPECT_EQ(CreateSequencedTaskRunner({CurrentThread()}),
            queue_->task_runner());
  RunUntilIdle();
  const std::vector<std::pair<int, TimeDelta>> expected = {
      {2, TimeDelta()}, {1, TimeDelta::FromMilliseconds(5)}};
  EXPECT_EQ(ran, expected);
}

// Priority filling happens on posts only; runner creation sees the traits
// as given.
TEST_F(PostTaskTest, ImplicitPriorityTakesTheThreadsPriority) {
  RecordingExecutor recorder;
  TaskExecutor* previous = GetTaskExecutorForCurrentThread();
  SetTaskExecutorForCurrentThread(&recorder);
  struct Case {
    TaskTraits traits;
    TaskPriority expected;
    bool expected_explicit;
  };
  const Case kCases[] = {
      // Not a pool task: the default, USER_BLOCKING.
      {{CurrentThread()}, TaskPriority::USER_BLOCKING, false},
      {{CurrentThread(), TaskPriority::BEST_EFFORT},
       TaskPriority::BEST_EFFORT,
       true},
      {{CurrentThread(), TaskPriority::USER_VISIBLE},
       TaskPriority::USER_VISIBLE,
       true},
  };
  for (const Case& c : kCases) {
    recorder.posted_traits.clear();
    EXPECT_TRUE(PostTask(FROM_HERE, c.traits, DoNothing()));
    ASSERT_EQ(recorder.posted_traits.size(), 1u);
    EXPECT_EQ(recorder.posted_traits[0].priority(), c.expected);
    EXPECT_EQ(recorder.posted_traits[0].priority_set_explicitly(),
              c.expected_explicit);
    EXPECT_TRUE(recorder.posted_traits[0].use_current_thread());
  }
  const TaskTraits given = {CurrentThread(), MayBlock()};
  CreateSequencedTaskRunner(given);
  ASSERT_EQ(recorder.runner_traits.size(), 1u);
  EXPECT_EQ(recorder.runner_traits[0], given);
  SetTaskExecutorForCurrentThread(previous);
}

// Everything that does not name the current thread, or a registered
// executor, goes to the pool; none is started, so nothing takes it.
TEST_F(PostTaskTest, PoolTraitsFindNoExecutorUntilAPoolStarts) {
  struct Case {
    const char* name;
    TaskTraits traits;
  };
  const Case kCases[] = {
      {"pool", {ThreadPool()}},
      {"pool, best effort", {ThreadPool(), TaskPriority::BEST_EFFORT}},
      {"no destination", {MayBlock()}},
      {"unregistered extension",
       {TaskTraitsExtensionStorage(2, {}), TaskPriority::USER_VISIBLE}},
      {"extension and pool", {TaskTraitsExtensionStorage(1, {}), ThreadPool()}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int drops = 0;
    EXPECT_FALSE(PostTask(FROM_HERE, c.traits,
                          BindOnce([](DropCounter*) { ADD_FAILURE(); },
                                   Owned(new DropCounter(&drops)))));
    // Destroyed unrun before the call returned.
    EXPECT_EQ(drops, 1);
    EXPECT_FALSE(PostDelayedTask(FROM_HERE, c.traits, DoNothing(),
                                 TimeDelta::FromSeconds(1)));
    EXPECT_EQ(CreateSequencedTaskRunner(c.traits), nullptr);
  }
  // The current thread's executor is not a fallback for them.
  EXPECT_EQ(manager_->GetPendingTaskCountForTesting(), 0u);
  RunUntilIdle();
}

TEST_F(PostTaskTest, ExecutorSlotIsPerThread) {
  EXPECT_EQ(GetTaskExecutorForCurrentThread(), executor_.get());
  TaskExecutor* seen_elsewhere = executor_.get();
  bool pool_post = true;
  std::thread other([&] {
    seen_elsewhere = GetTaskExecutorForCurrentThread();
    pool_post = PostTask(FROM_HERE, {ThreadPool()}, DoNothing());
  });
  other.join();
  EXPECT_EQ(seen_elsewhere, nullptr);
  EXPECT_FALSE(pool_post);
  EXPECT_EQ(GetTaskExecutorForCurrentThread(), executor_.get());
}

// A thread of the runtime installs its executor: CurrentThread() traits
// posted from its tasks come back to it.
class PostTaskOnThreadTest : public testing::TestWithParam<MessagePumpType> {};

TEST_P(PostTaskOnThreadTest, CurrentThreadTraitsPostBackToTheThread) {
  Thread thread("PostTaskOnThreadTest");
  ASSERT_TRUE(thread.StartWithOptions(Thread::Options(GetParam(), 0)));
  const PlatformThreadId thread_id = thread.GetThreadId();
  struct Seen {
    bool posted = false;
    bool same_runner = false;
    PlatformThreadId ran_on = 0;
    WaitableEvent done;
  } seen;
  thread.task_runner()->PostTask(
      FROM_HERE, BindOnce(
                     [](Seen* seen) {
                       seen->same_runner =
                           CreateSequencedTaskRunner({CurrentThread()}) ==
                           ThreadTaskRunnerHandle::Get();
                       seen->posted = PostDelayedTask(
                           FROM_HERE, {CurrentThread(), MayBlock()},
                           BindOnce(
                               [](Seen* seen) {
                                 seen->ran_on = PlatformThread::CurrentId();
                                 seen->done.Signal();
                               },
                               Unretained(seen)),
                           TimeDelta::FromMilliseconds(1));
                     },
                     Unretained(&seen)));
  seen.done.Wait();
  thread.Stop();
  EXPECT_TRUE(seen.posted);
  EXPECT_TRUE(seen.same_runner);
  EXPECT_EQ(seen.ran_on, thread_id);
}

INSTANTIATE_TEST_SUITE_P(PumpTypes,
                         PostTaskOnThreadTest,
                         testing::Values(MessagePumpType::DEFAULT,
                                         MessagePumpType::IO));

TEST(PostTaskDeathTest, CurrentThreadTraitsWithoutAnExecutorAreFatal) {
  ASSERT_EQ(GetTaskExecutorForCurrentThread(), nullptr);
  EXPECT_DEATH(PostTask(FROM_HERE, {CurrentThread()}, DoNothing()),
               "No task executor on this thread");
}

}  // namespace
}  // namespace mav_base
