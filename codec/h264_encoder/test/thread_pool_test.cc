#include "codec/h264_encoder/common/qvs_thread_pool.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "codec/h264_encoder/common/qvs_list.h"
#include "codec/h264_encoder/test/thread_count.h"
#include "gtest/gtest.h"
#include "testing/child_run.h"

namespace Qv264Common {
namespace {

// A sanitizer starts a helper thread of its own with the first thread a
// process makes; one is made before any test counts the process's threads.
[[maybe_unused]] const bool g_first_thread_made = [] {
  std::thread([] {}).join();
  return true;
}();

TEST(CQvsListTest, GrowsPastItsFirstArrayAndKeepsOrder) {
  CQvsList<int> list;
  std::vector<int> values(130);
  for (int i = 0; i < 130; ++i) {
    values[i] = i;
    ASSERT_TRUE(list.push_back(&values[i])) << i;
  }
  EXPECT_EQ(list.size(), 130);
  EXPECT_EQ(list.getNode(0), &values[0]);
  EXPECT_EQ(list.getNode(129), &values[129]);
  EXPECT_EQ(list.getNode(130), nullptr);
  EXPECT_TRUE(list.erase(&values[60]));
  EXPECT_FALSE(list.findNode(&values[60]));
  EXPECT_EQ(list.getNode(60), &values[61]);
  for (int i = 0; i < 60; ++i)
    EXPECT_EQ(list.pop_front(), &values[i]);
  // Freed nodes are taken again before the array grows.
  EXPECT_TRUE(list.push_back(&values[60]));
  EXPECT_EQ(list.getNode(list.size() - 1), &values[60]);
  EXPECT_EQ(list.pop_front(), &values[61]);
  EXPECT_FALSE(list.push_back(nullptr));
}

TEST(CQvsListTest, NonDuplicatedListRefusesAnElementItHolds) {
  CQvsNonDuplicatedList<int> list;
  int a = 1, b = 2;
  EXPECT_TRUE(list.push_back(&a));
  EXPECT_FALSE(list.push_back(&a));
  EXPECT_TRUE(list.push_back(&b));
  EXPECT_EQ(list.size(), 2);
  EXPECT_EQ(list.pop_front(), &a);
  EXPECT_TRUE(list.push_back(&a));
}

class CountingSink : public IQvsTaskSink {
 public:
  int OnTaskExecuted() override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++executed_;
    changed_.notify_all();
    return 0;
  }
  int OnTaskCancelled() override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++cancelled_;
    changed_.notify_all();
    return 0;
  }
  void WaitForExecuted(int count) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return executed_ >= count; });
  }
  int executed() {
    std::lock_guard<std::mutex> hold(mutex_);
    return executed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int executed_ = 0;
  int cancelled_ = 0;
};

// Records its index when it runs; waits for the gate to open first.
class GatedTask : public IQvsTask {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::vector<int> order;
  };
  GatedTask(IQvsTaskSink* sink, Shared* shared, int index)
      : IQvsTask(sink), shared_(shared), index_(index) {}
  int Execute() override {
    std::unique_lock<std::mutex> hold(shared_->mutex);
    shared_->opened.wait(hold, [&] { return shared_->open; });
    shared_->order.push_back(index_);
    return 0;
  }

 private:
  Shared* shared_;
  int index_;
};

class ThreadPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CQvsThreadPool::ReferenceCountForTesting(), 0);
    baseline_ = ThreadCountOfProcess();
  }
  void TearDown() override {
    Qv264FailThreadCreateAfterForTesting(-1);
    CQvsThreadPool::SetThreadNum(CQvsThreadPool::kDefaultThreadNum);
    EXPECT_EQ(CQvsThreadPool::ReferenceCountForTesting(), 0);
    EXPECT_EQ(ThreadCountOfProcess(), baseline_);
  }
  int baseline_ = 0;
};

// Notes the thread it ran on.
class LaneTask : public IQvsTask {
 public:
  LaneTask(IQvsTaskSink* sink, int32_t lane) : IQvsTask(sink) {
    SetLane(lane);
  }
  int Execute() override {
    ran_on = std::this_thread::get_id();
    return 0;
  }
  std::thread::id ran_on;
};

// A task goes to the idle worker that ran its lane's last task, whatever
// task that was (a band of the analysis, then the slice of those rows);
// lanes past the pool's slots share them. Each task is queued with every
// worker idle, the last one used at the back of the idle list: at once
// (the workers still look for their next task) and after they slept.
TEST_F(ThreadPoolTest, ATaskGoesToTheIdleWorkerOfItsLane) {
  ASSERT_EQ(CQvsThreadPool::SetThreadNum(4), 0);
  CQvsThreadPool* pool = CQvsThreadPool::AddReference();
  ASSERT_NE(pool, nullptr);
  CountingSink sink;
  int queued = 0;
  std::vector<std::unique_ptr<LaneTask>> tasks;
  auto run = [&](int32_t lane) {
    tasks.push_back(std::make_unique<LaneTask>(&sink, lane));
    EXPECT_EQ(pool->QueueTask(tasks.back().get()), 0);
    sink.WaitForExecuted(++queued);
    return tasks.back()->ran_on;
  };
  const std::thread::id one = run(1), two = run(2), three = run(3);
  EXPECT_NE(one, two);
  EXPECT_NE(two, three);
  EXPECT_NE(one, three);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(run(2), two);
    EXPECT_EQ(run(1), one);
    EXPECT_EQ(run(3), three);
    EXPECT_EQ(run(1 + IQvsTask::kLanes), one);
    std::this_thread::sleep_for(std::chrono::nanoseconds(
        CQvsTaskThread::kSpinNs * (round + 2)));
  }
  pool->RemoveInstance();
}

TEST_F(ThreadPoolTest, TasksBeyondTheIdleThreadsWaitAndRunInOrder) {
  ASSERT_EQ(CQvsThreadPool::SetThreadNum(1), 0);
  CQvsThreadPool* pool = CQvsThreadPool::AddReference();
  ASSERT_NE(pool, nullptr);
  CountingSink sink;
  GatedTask::Shared shared;
  std::vector<std::unique_ptr<GatedTask>> tasks;
  for (int i = 0; i < 5; ++i)
    tasks.push_back(std::make_unique<GatedTask>(&sink, &shared, i));
  for (auto& task : tasks)
    ASSERT_EQ(pool->QueueTask(task.get()), 0);
  EXPECT_EQ(pool->GetWaitedTaskNum(), 4);
  {
    std::lock_guard<std::mutex> hold(shared.mutex);
    shared.open = true;
  }
  shared.opened.notify_all();
  sink.WaitForExecuted(5);
  EXPECT_EQ(shared.order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(pool->GetWaitedTaskNum(), 0);
  pool->RemoveInstance();
}

TEST_F(ThreadPoolTest, IsSharedAndItsSizeIsFixedWhileInUse) {
  EXPECT_EQ(CQvsThreadPool::SetThreadNum(0), 0);
  EXPECT_EQ(CQvsThreadPool::GetThreadNum(), 1);
  EXPECT_EQ(CQvsThreadPool::SetThreadNum(3), 0);
  CQvsThreadPool* first = CQvsThreadPool::AddReference();
  ASSERT_NE(first, nullptr);
  // Three workers and the pool's own thread.
  EXPECT_EQ(ThreadCountOfProcess(), baseline_ + 4);
  EXPECT_EQ(CQvsThreadPool::SetThreadNum(2), -1);
  CQvsThreadPool* second = CQvsThreadPool::AddReference();
  EXPECT_EQ(second, first);
  EXPECT_EQ(CQvsThreadPool::ReferenceCountForTesting(), 2);
  EXPECT_EQ(first->GetIdleThreadNum(), 3);
  second->RemoveInstance();
  EXPECT_EQ(ThreadCountOfProcess(), baseline_ + 4);
  first->RemoveInstance();
  // The last reference joined every worker.
  EXPECT_EQ(ThreadCountOfProcess(), baseline_);
  EXPECT_EQ(CQvsThreadPool::SetThreadNum(2), 0);
}

TEST_F(ThreadPoolTest, AThreadThatCannotStartFailsThePoolAndLeavesNoThread) {
  for (int fail_after : {0, 2}) {
    Qv264FailThreadCreateAfterForTesting(fail_after);
    EXPECT_EQ(CQvsThreadPool::AddReference(), nullptr) << fail_after;
    EXPECT_EQ(CQvsThreadPool::ReferenceCountForTesting(), 0);
    EXPECT_EQ(ThreadCountOfProcess(), baseline_) << fail_after;
  }
  Qv264FailThreadCreateAfterForTesting(-1);
  CQvsThreadPool* pool = CQvsThreadPool::AddReference();
  ASSERT_NE(pool, nullptr);
  pool->RemoveInstance();
}

// A run of the encoder's process as an ordinary user (dropped to one when
// the test runs as root).
MAV_TEST_CHILD(ThreadPoolWithoutPrivileges) {
  if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
    return 2;
  CQvsThreadPool* pool = CQvsThreadPool::AddReference();
  if (!pool)
    return 1;
  pool->RemoveInstance();
  return 0;
}

TEST_F(ThreadPoolTest, StartsForAProcessWithoutPrivileges) {
  // The workers must not ask for a scheduling the user may not have.
  const pid_t child = mav_testing::SpawnChildRun("ThreadPoolWithoutPrivileges");
  ASSERT_GT(child, 0);
  EXPECT_EQ(0, mav_testing::WaitForChildRun(child));
}

}  // namespace
}  // namespace Qv264Common
