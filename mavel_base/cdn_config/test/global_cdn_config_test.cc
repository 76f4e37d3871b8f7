#include "mavel_base/cdn_config/global_cdn_config.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/threading/platform_thread.h"
#include "testing/test_simple_task_runner.h"

namespace mavel {
namespace {

// Runs posted tasks in order on a thread of its own, until Stop(), which
// runs what is still queued and joins the thread.
class ThreadSequence : public mav_base::SequencedTaskRunner {
 public:
  ThreadSequence() : thread_([this] { Loop(); }) {}

  bool PostDelayedTask(const mav_base::Location& from_here,
                       mav_base::OnceClosure task,
                       mav_base::TimeDelta delay) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_)
      return false;
    tasks_.push_back(std::move(task));
    cv_.notify_one();
    return true;
  }
  bool PostNonNestableDelayedTask(const mav_base::Location& from_here,
                                  mav_base::OnceClosure task,
                                  mav_base::TimeDelta delay) override {
    return PostDelayedTask(from_here, std::move(task), delay);
  }
  bool RunsTasksInCurrentSequence() const override {
    return std::this_thread::get_id() == thread_.get_id();
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      cv_.notify_one();
    }
    thread_.join();
  }

 private:
  ~ThreadSequence() override = default;

  void Loop() {
    for (;;) {
      mav_base::OnceClosure task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty())
          return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      std::move(task).Run();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<mav_base::OnceClosure> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

class GlobalCdnConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { impl()->ResetForTesting(); }
  void TearDown() override { impl()->ResetForTesting(); }

  static GlobalCdnConfigImpl* impl() {
    return GlobalCdnConfigImpl::GetInstance();
  }

  // Initialize will get `runner` (each call a new one, as the pool makes).
  void UseRunners(
      std::vector<scoped_refptr<mav_base::SequencedTaskRunner>> runners) {
    auto queue = std::make_shared<
        std::deque<scoped_refptr<mav_base::SequencedTaskRunner>>>(
        runners.begin(), runners.end());
    impl()->SetTaskRunnerFactory(mav_base::BindRepeating(
        [](std::shared_ptr<
            std::deque<scoped_refptr<mav_base::SequencedTaskRunner>>> q) {
          scoped_refptr<mav_base::SequencedTaskRunner> r;
          if (!q->empty()) {
            r = q->front();
            q->pop_front();
          }
          return r;
        },
        queue));
  }
};

TEST_F(GlobalCdnConfigTest, SetKobUrlBeforeInitializeDoesNothing) {
  auto runner = mav_base::MakeRefCounted<mav_base::TestSimpleTaskRunner>();
  UseRunners({runner});
  GlobalCdnConfig::SetKobUrl("http://127.0.0.1:8080/early.json");
  EXPECT_FALSE(runner->HasPendingTask());
  EXPECT_EQ("", impl()->GetAddressForTesting());

  GlobalCdnConfig::Initialize("http://127.0.0.1:8080/config.json", "KEY TEXT");
  EXPECT_EQ("http://127.0.0.1:8080/config.json",
            impl()->GetAddressForTesting());
  EXPECT_EQ("KEY TEXT", impl()->GetKeyTextForTesting());
  EXPECT_FALSE(runner->HasPendingTask());
}

TEST_F(GlobalCdnConfigTest, SetKobUrlStoresOnTheUpdateSequenceInOrder) {
  auto runner = mav_base::MakeRefCounted<mav_base::TestSimpleTaskRunner>();
  UseRunners({runner});
  GlobalCdnConfig::Initialize("http://127.0.0.1/a", "k");

  GlobalCdnConfig::SetKobUrl("http://127.0.0.1/b");
  GlobalCdnConfig::SetKobUrl("http://127.0.0.1/c");
  // Nothing changes until the sequence runs the updates.
  EXPECT_EQ(2u, runner->NumPendingTasks());
  EXPECT_EQ("http://127.0.0.1/a", impl()->GetAddressForTesting());
  runner->RunPendingTasks();
  EXPECT_EQ("http://127.0.0.1/c", impl()->GetAddressForTesting());
  EXPECT_EQ("k", impl()->GetKeyTextForTesting());
}

TEST_F(GlobalCdnConfigTest, InitializeReplacesTheSequence) {
  auto first = mav_base::MakeRefCounted<mav_base::TestSimpleTaskRunner>();
  auto second = mav_base::MakeRefCounted<mav_base::TestSimpleTaskRunner>();
  UseRunners({first, second});
  GlobalCdnConfig::Initialize("http://127.0.0.1/one", "k1");
  GlobalCdnConfig::Initialize("http://127.0.0.1/two", "k2");
  GlobalCdnConfig::SetKobUrl("http://127.0.0.1/three");
  EXPECT_FALSE(first->HasPendingTask());
  EXPECT_EQ(1u, second->NumPendingTasks());
  second->RunPendingTasks();
  EXPECT_EQ("http://127.0.0.1/three", impl()->GetAddressForTesting());
  EXPECT_EQ("k2", impl()->GetKeyTextForTesting());
}

TEST_F(GlobalCdnConfigTest, WithoutARunnerSourceUpdatesAreDropped) {
  GlobalCdnConfig::Initialize("http://127.0.0.1/only", "k");
  EXPECT_FALSE(impl()->HasTaskRunnerForTesting());
  GlobalCdnConfig::SetKobUrl("http://127.0.0.1/ignored");
  EXPECT_EQ("http://127.0.0.1/only", impl()->GetAddressForTesting());
}

// Initialize on this thread while updates land on the sequence's thread:
// both write under the lock (the TSan build checks it).
TEST_F(GlobalCdnConfigTest, InitializeAndUpdatesDoNotRace) {
  auto sequence = mav_base::MakeRefCounted<ThreadSequence>();
  impl()->SetTaskRunnerFactory(mav_base::BindRepeating(
      [](scoped_refptr<mav_base::SequencedTaskRunner> runner) {
        return runner;
      },
      scoped_refptr<mav_base::SequencedTaskRunner>(sequence)));
  for (int round = 0; round < 100; ++round) {
    GlobalCdnConfig::Initialize("http://127.0.0.1/init", "k");
    for (int i = 0; i < 5; ++i)
      GlobalCdnConfig::SetKobUrl("http://127.0.0.1/u" + std::to_string(i));
  }
  EXPECT_EQ(0u, impl()->GetAddressForTesting().find("http://127.0.0.1/"));
  GlobalCdnConfig::SetKobUrl("http://127.0.0.1/last");
  sequence->Stop();
  EXPECT_EQ("http://127.0.0.1/last", impl()->GetAddressForTesting());
  EXPECT_EQ("k", impl()->GetKeyTextForTesting());
}

}  // namespace
}  // namespace mavel
