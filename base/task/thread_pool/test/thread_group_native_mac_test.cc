#include "base/task/thread_pool/thread_group_native_mac.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/task/thread_pool/tracked_ref.h"
#include "base/threading/platform_thread.h"
#include "gtest/gtest.h"
#include "shims/dispatch/dispatch.h"

namespace mav_base {
namespace internal {
namespace {

class ThreadGroupNativeMacTest : public testing::Test,
                                 public ThreadGroup::Delegate {
 protected:
  ThreadGroup* GetThreadGroupForTraits(const TaskTraits&) override {
    return group_.get();
  }

  void Post(OnceClosure closure) {
    const TaskTraits traits{ThreadPool()};
    auto sequence = MakeRefCounted<Sequence>(
        traits, nullptr, TaskSourceExecutionMode::kParallel);
    RegisteredTaskSource task_source = tracker_.RegisterTaskSource(sequence);
    Sequence::Transaction transaction = sequence->BeginTransaction();
    Task task(FROM_HERE, std::move(closure), TimeDelta());
    EXPECT_TRUE(tracker_.WillPostTask(&task, traits.shutdown_behavior()));
    transaction.PushTask(std::move(task));
    group_->PushTaskSourceAndWakeUpWorkers(TransactionWithRegisteredTaskSource(
        std::move(task_source), std::move(transaction)));
  }

  TaskTracker tracker_{"Test"};
  TrackedRefFactory<ThreadGroup::Delegate> delegate_factory_{this};
  std::unique_ptr<ThreadGroupNativeMac> group_ =
      std::make_unique<ThreadGroupNativeMac>(tracker_.GetTrackedRef(),
                                             delegate_factory_.GetTrackedRef());
};

// Tasks run on the group's concurrent queue, with the group bound for the
// task only, several at once; the join waits for every submitted unit.
TEST_F(ThreadGroupNativeMacTest, RunsTasksConcurrentlyOnItsDispatchQueue) {
  group_->Start();
  constexpr int kNumTasks = 4;
  Lock lock;
  std::vector<std::string> labels;
  std::atomic<int> bound{0};
  std::atomic<int> arrived{0};
  WaitableEvent all_arrived;
  for (int i = 0; i < kNumTasks; ++i) {
    Post(BindOnce(
        [](ThreadGroup* group, Lock* lock, std::vector<std::string>* labels,
           std::atomic<int>* bound, std::atomic<int>* arrived,
           WaitableEvent* all_arrived) {
          {
            AutoLock auto_lock(*lock);
            labels->push_back(zy_shim::dispatch_queue_get_label(nullptr));
          }
          if (group->IsBoundToCurrentThread())
            ++*bound;
          // Every task waits for all the others: they must overlap.
          if (++*arrived == kNumTasks)
            all_arrived->Signal();
          all_arrived->TimedWait(TimeDelta::FromSeconds(10));
        },
        Unretained(group_.get()), &lock, &labels, &bound, &arrived,
        &all_arrived));
  }
  group_->JoinForTesting();

  EXPECT_TRUE(all_arrived.IsSignaled());
  EXPECT_EQ(bound, kNumTasks);
  EXPECT_EQ(labels, std::vector<std::string>(
                        kNumTasks, ThreadGroupNativeMac::kQueueLabel));
  EXPECT_FALSE(group_->IsBoundToCurrentThread());
}

}  // namespace
}  // namespace internal
}  // namespace mav_base
