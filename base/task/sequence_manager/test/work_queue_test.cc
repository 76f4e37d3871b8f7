#include "base/task/sequence_manager/work_queue.h"

#include <stddef.h>

#include <memory>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/location.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequence_manager/work_queue_sets.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {
namespace work_queue_test {
namespace {

class NullObserver : public WorkQueueSets::Observer {
 public:
  void WorkQueueSetBecameEmpty(size_t set_index) override {}
  void WorkQueueSetBecameNonEmpty(size_t set_index) override {}
};

class Receiver {
 public:
  void Method() {}
  WeakPtrFactory<Receiver> weak_factory{this};
};

Task MakeTask(uint64_t enqueue_order,
              OnceClosure callback = DoNothing(),
              Nestable nestable = Nestable::kNestable) {
  const EnqueueOrder order = EnqueueOrder::FromIntForTesting(enqueue_order);
  return Task(PostedTask(nullptr, std::move(callback), FROM_HERE, TimeDelta(),
                         nestable),
              TimeTicks(), order, order);
}

class WorkQueueTest : public testing::Test {
 protected:
  WorkQueueTest() { sets_.AddQueue(&work_queue_, 0); }
  ~WorkQueueTest() override { sets_.RemoveQueue(&work_queue_); }

  void Push(std::vector<uint64_t> orders) {
    WorkQueue::TaskPusher pusher = work_queue_.CreateTaskPusher();
    for (uint64_t order : orders)
      pusher.Push(MakeTask(order));
  }

  NullObserver observer_;
  WorkQueueSets sets_{"test", &observer_};
  // Delayed: refilling needs no task queue.
  WorkQueue work_queue_{nullptr, "test", WorkQueue::QueueType::kDelayed};
};

TEST_F(WorkQueueTest, FenceBlocksTasksAtOrAboveIt) {
  struct Case {
    uint64_t fence;
    bool blocked;
  };
  const Case kCases[] = {
      {0, false},  // No fence.
      {1, true},   // Blocks everything.
      {5, true},   // At the front.
      {6, false},
  };
  Push({5, 6});
  for (const Case& c : kCases) {
    work_queue_.InsertFenceSilently(EnqueueOrder::FromIntForTesting(c.fence));
    EXPECT_EQ(work_queue_.BlockedByFence(), c.blocked) << c.fence;
    EnqueueOrder order;
    EXPECT_EQ(work_queue_.GetFrontTaskEnqueueOrder(&order), !c.blocked);
  }
}

TEST_F(WorkQueueTest, EmptyQueueWithAFenceCountsAsBlocked) {
  EXPECT_FALSE(work_queue_.BlockedByFence());
  work_queue_.InsertFenceSilently(EnqueueOrder::FromIntForTesting(10));
  EXPECT_TRUE(work_queue_.BlockedByFence());
}

TEST_F(WorkQueueTest, CancelledFrontTasksAreDroppedAndTheSetsUpdated) {
  Receiver receiver;
  {
    WorkQueue::TaskPusher pusher = work_queue_.CreateTaskPusher();
    pusher.Push(MakeTask(
        2, BindOnce(&Receiver::Method, receiver.weak_factory.GetWeakPtr())));
    pusher.Push(MakeTask(
        3, BindOnce(&Receiver::Method, receiver.weak_factory.GetWeakPtr())));
    pusher.Push(MakeTask(4));
  }
  EXPECT_FALSE(work_queue_.RemoveAllCanceledTasksFromFront());
  receiver.weak_factory.InvalidateWeakPtrs();
  EXPECT_TRUE(work_queue_.RemoveAllCanceledTasksFromFront());
  EXPECT_EQ(work_queue_.Size(), 1u);
  EnqueueOrder order;
  EXPECT_EQ(sets_.GetOldestQueueAndEnqueueOrderInSet(0, &order), &work_queue_);
  EXPECT_EQ(static_cast<uint64_t>(order), 4u);
}

TEST_F(WorkQueueTest, NonNestableTaskPushedToTheFrontRunsNext) {
  Push({10});
  work_queue_.PushNonNestableTaskToFront(
      MakeTask(3, DoNothing(), Nestable::kNonNestable));
  EXPECT_EQ(work_queue_.TakeTaskFromWorkQueue().enqueue_order(), 3u);
  EXPECT_EQ(work_queue_.TakeTaskFromWorkQueue().enqueue_order(), 10u);
  EXPECT_EQ(sets_.GetOldestQueueInSet(0), nullptr);
  // Into an empty queue, it puts the queue back into its set.
  work_queue_.PushNonNestableTaskToFront(
      MakeTask(11, DoNothing(), Nestable::kNonNestable));
  EXPECT_EQ(sets_.GetOldestQueueInSet(0), &work_queue_);
}

}  // namespace
}  // namespace work_queue_test
}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
