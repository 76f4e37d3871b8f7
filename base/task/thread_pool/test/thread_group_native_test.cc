#include "base/task/thread_pool/thread_group_native.h"

#include <memory>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/memory/scoped_refptr.h"
#include "base/system/sys_info.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/task/thread_pool/tracked_ref.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace internal {
namespace {

// Counts the units it is asked to submit; the test runs them by hand, on
// its own thread.
class ManualThreadGroupNative : public ThreadGroupNative {
 public:
  ManualThreadGroupNative(TrackedRef<TaskTracker> task_tracker,
                          TrackedRef<Delegate> delegate)
      : ThreadGroupNative(std::move(task_tracker),
                          std::move(delegate),
                          nullptr) {}

  void RunUnit() {
    ASSERT_GT(num_submitted_, num_run_);
    ++num_run_;
    RunNextTaskSourceImpl();
  }

  int num_submitted_ = 0;
  int num_run_ = 0;

 private:
  void JoinImpl() override {}
  void StartImpl() override {}
  void SubmitWork() override { ++num_submitted_; }
};

class ThreadGroupNativeTest : public testing::Test,
                              public ThreadGroup::Delegate {
 protected:
  void TearDown() override {
    group_->JoinForTesting();
    group_.reset();
  }

  ThreadGroup* GetThreadGroupForTraits(const TaskTraits&) override {
    return group_.get();
  }

  // Posts `num_tasks` tasks as one sequence; each appends `id` to ran_.
  scoped_refptr<Sequence> Post(int id, int num_tasks = 1) {
    const TaskTraits traits(ThreadPool(), TaskPriority::USER_VISIBLE);
    auto sequence = MakeRefCounted<Sequence>(
        traits, nullptr, TaskSourceExecutionMode::kParallel);
    RegisteredTaskSource task_source = tracker_.RegisterTaskSource(sequence);
    Sequence::Transaction transaction = sequence->BeginTransaction();
    for (int i = 0; i < num_tasks; ++i) {
      Task task(
          FROM_HERE,
          BindOnce([](std::vector<int>* ran, int id) { ran->push_back(id); },
                   &ran_, id),
          TimeDelta());
      EXPECT_TRUE(tracker_.WillPostTask(&task, traits.shutdown_behavior()));
      transaction.PushTask(std::move(task));
    }
    group_->PushTaskSourceAndWakeUpWorkers(TransactionWithRegisteredTaskSource(
        std::move(task_source), std::move(transaction)));
    return sequence;
  }

  TaskTracker tracker_{"Test"};
  TrackedRefFactory<ThreadGroup::Delegate> delegate_factory_{this};
  std::unique_ptr<ManualThreadGroupNative> group_ =
      std::make_unique<ManualThreadGroupNative>(
          tracker_.GetTrackedRef(),
          delegate_factory_.GetTrackedRef());
  std::vector<int> ran_;
};

TEST_F(ThreadGroupNativeTest, SourcesQueuedBeforeStartAreSubmittedAtStart) {
  for (int id = 0; id < 3; ++id)
    Post(id);
  EXPECT_EQ(group_->num_submitted_, 0);

  group_->Start();
  EXPECT_EQ(group_->num_submitted_, 3);
  for (int i = 0; i < 3; ++i)
    group_->RunUnit();
  EXPECT_EQ(ran_.size(), 3u);
  // Nothing is left, so nothing more is submitted.
  EXPECT_EQ(group_->num_submitted_, 3);
}

TEST_F(ThreadGroupNativeTest, UnitThatFindsNothingLowersThePendingCount) {
  group_->Start();
  scoped_refptr<Sequence> taken_away = Post(1);
  EXPECT_EQ(group_->num_submitted_, 1);
  EXPECT_TRUE(group_->RemoveTaskSource(*taken_away));
  group_->RunUnit();
  EXPECT_TRUE(ran_.empty());

  // Had the empty unit still counted as pending, this would wait for it.
  Post(2);
  EXPECT_EQ(group_->num_submitted_, 2);
  group_->RunUnit();
  EXPECT_EQ(ran_, std::vector<int>{2});
}

TEST_F(ThreadGroupNativeTest, SourceWithMoreTasksIsRequeuedForOneMoreUnit) {
  group_->Start();
  Post(7, 2);
  EXPECT_EQ(group_->num_submitted_, 1);
  group_->RunUnit();
  EXPECT_EQ(ran_, std::vector<int>{7});
  EXPECT_EQ(group_->num_submitted_, 2);
  group_->RunUnit();
  EXPECT_EQ(ran_, (std::vector<int>{7, 7}));
  EXPECT_EQ(group_->num_submitted_, 2);
}

TEST_F(ThreadGroupNativeTest, UnitsLeaveEmptyHandedUntilThePolicyLetsWorkRun) {
  group_->Start();
  Post(1);
  EXPECT_EQ(group_->num_submitted_, 1);

  tracker_.SetCanRunPolicy(CanRunPolicy::kNone);
  group_->RunUnit();
  EXPECT_TRUE(ran_.empty());
  group_->DidUpdateCanRunPolicy();
  EXPECT_EQ(group_->num_submitted_, 1);

  tracker_.SetCanRunPolicy(CanRunPolicy::kAll);
  group_->DidUpdateCanRunPolicy();
  EXPECT_EQ(group_->num_submitted_, 2);
  group_->RunUnit();
  EXPECT_EQ(ran_, std::vector<int>{1});
}

TEST_F(ThreadGroupNativeTest, MaxConcurrentTasksFollowTheProcessorCount) {
  const int n = SysInfo::NumberOfProcessors();
  EXPECT_EQ(group_->GetMaxConcurrentNonBlockedTasksDeprecated(),
            n < 5 ? 3u : static_cast<size_t>(n - 1));
}

}  // namespace
}  // namespace internal
}  // namespace mav_base
