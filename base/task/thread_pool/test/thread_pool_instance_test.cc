#include "base/task/thread_pool/thread_pool_instance.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "base/functional/bind.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/waitable_event.h"
#include "base/system/sys_info.h"
#include "base/task/post_task.h"
#include "base/task/thread_pool/worker_thread_observer.h"
#include "gtest/gtest.h"
#include "shims/dispatch/process_exit.h"
#include "testing/child_run.h"

namespace mav_base {
namespace thread_pool_instance_test {
namespace {

constexpr TimeDelta kLongWait = TimeDelta::FromSeconds(10);

class CountingObserver : public WorkerThreadObserver {
 public:
  void OnWorkerThreadMainEntry() override { ++entries_; }
  void OnWorkerThreadMainExit() override { ++exits_; }

  std::atomic<int> entries_{0};
  std::atomic<int> exits_{0};
};

// Whether `runner` runs a task it is given.
bool RunsATask(TaskRunner* runner) {
  WaitableEvent ran;
  if (!runner->PostTask(FROM_HERE,
                        BindOnce(&WaitableEvent::Signal, Unretained(&ran)))) {
    return false;
  }
  return ran.TimedWait(kLongWait);
}

class ThreadPoolInstanceTest : public testing::Test {
 protected:
  void TearDown() override { ThreadPoolInstance::Set(nullptr); }
};

// Destroying a pool whose workers still run would wait for them forever or
// free what they use: Set joins it first.
TEST_F(ThreadPoolInstanceTest, SetOverAPoolThatIsNotJoinedJoinsItFirst) {
  CountingObserver observer;
  ThreadPoolInstance::Create("Test");
  ThreadPoolInstance::Get()->Start(ThreadPoolInstance::InitParams(4),
                                   &observer);
  scoped_refptr<SingleThreadTaskRunner> single_thread =
      CreateSingleThreadTaskRunner({ThreadPool()});
  EXPECT_TRUE(RunsATask(single_thread.get()));
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(PostTask(FROM_HERE, {ThreadPool(), TaskPriority::BEST_EFFORT},
                         BindOnce([] {})));
  }

  ThreadPoolInstance::Set(nullptr);
  EXPECT_EQ(ThreadPoolInstance::Get(), nullptr);
  EXPECT_GT(observer.entries_, 0);
  EXPECT_EQ(observer.exits_, observer.entries_);
  // Nothing takes pool traits any more.
  EXPECT_FALSE(PostTask(FROM_HERE, {ThreadPool()}, BindOnce([] {})));
  EXPECT_FALSE(single_thread->PostTask(FROM_HERE, BindOnce([] {})));
}

// The new pool is made before the old one goes; the old one's end must not
// make the new one's runners refuse work.
TEST_F(ThreadPoolInstanceTest, ReplacedPoolLeavesTheNewPoolsRunnersWorking) {
  ThreadPoolInstance::CreateAndStartWithDefaultParams("First");
  ThreadPoolInstance::CreateAndStartWithDefaultParams("Second");

  scoped_refptr<SequencedTaskRunner> sequenced =
      CreateSequencedTaskRunner({ThreadPool()});
  scoped_refptr<SingleThreadTaskRunner> single_thread =
      CreateSingleThreadTaskRunner({ThreadPool()});
  EXPECT_TRUE(RunsATask(sequenced.get()));
  EXPECT_TRUE(RunsATask(single_thread.get()));
}

TEST_F(ThreadPoolInstanceTest, DefaultParamsFollowTheProcessorCount) {
  const int n = SysInfo::NumberOfProcessors();
  const int expected_foreground = n < 5 ? 3 : n - 1;
  EXPECT_EQ(ThreadPoolInstance::InitParams::GetDefaultForegroundThreadCount(),
            expected_foreground);
  const ThreadPoolInstance::InitParams params(expected_foreground);
  EXPECT_EQ(params.worker_reclaim_delay, TimeDelta::FromSeconds(30));

  ThreadPoolInstance::CreateAndStartWithDefaultParams("mavel");
  ThreadPoolInstance* pool = ThreadPoolInstance::Get();
  ASSERT_NE(pool, nullptr);
  // The background group: min(foreground count, 2) workers.
  EXPECT_EQ(pool->GetMaxConcurrentNonBlockedTasksWithTraitsDeprecated(
                {ThreadPool(), TaskPriority::BEST_EFFORT}),
            2);
  EXPECT_EQ(
      pool->GetMaxConcurrentNonBlockedTasksWithTraitsDeprecated({ThreadPool()}),
      expected_foreground);
}

// Once the process has begun to exit no idle worker is reclaimed: both
// background workers ran at once (the foreground tasks run on the dispatch
// pool, whose test is its own), then the exit handler installed first (so run
// last) sees none of them leave over five reclaim times.
CountingObserver* g_exit_observer = nullptr;
MAV_TEST_CHILD(ThreadPoolChildExitsWithIdleWorkers) {
  atexit([] {
    const int exits = g_exit_observer->exits_;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const bool kept = zy_shim::ProcessIsExiting() &&
                      g_exit_observer->entries_ >= 2 &&
                      g_exit_observer->exits_ == exits;
    _exit(kept ? 0 : 1);
  });
  g_exit_observer = new CountingObserver;
  ThreadPoolInstance::Create("Exit");
  ThreadPoolInstance::Get()->Start(
      ThreadPoolInstance::InitParams(4, TimeDelta::FromMilliseconds(30)),
      g_exit_observer);
  constexpr int kTogether = 2;
  std::atomic<int> arrived{0};
  WaitableEvent all_arrived, done[kTogether];
  for (int i = 0; i < kTogether; ++i) {
    PostTask(FROM_HERE, {ThreadPool(), TaskPriority::BEST_EFFORT},
             BindOnce([&, i] {
               if (++arrived == kTogether)
                 all_arrived.Signal();
               all_arrived.TimedWait(kLongWait);
               done[i].Signal();
             }));
  }
  for (WaitableEvent& d : done) {
    if (!d.TimedWait(kLongWait))
      return 2;
  }
  exit(0);
}

TEST(ThreadPoolExitTest, NoWorkerIsReclaimedOnceTheProcessExits) {
  const pid_t child =
      mav_testing::SpawnChildRun("ThreadPoolChildExitsWithIdleWorkers");
  ASSERT_GT(child, 0);
  EXPECT_EQ(0, mav_testing::WaitForChildRun(child));
}

}  // namespace
}  // namespace thread_pool_instance_test
}  // namespace mav_base
