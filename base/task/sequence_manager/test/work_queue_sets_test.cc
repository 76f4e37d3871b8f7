/*
 * Checks that WorkQueueSets finds the queue with the oldest front task in each set and reports
 * when a set gains its first available queue or loses its last. Tasks pushed to, taken from or
 * fenced off in a work queue change its front, and the sets have to follow without being told by
 * the test. An observer writes the reports down as text, so a test can compare their whole
 * history, including their order.
 */
#include "base/task/sequence_manager/work_queue_sets.h"

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "base/functional/callback_helpers.h"
#include "base/location.h"
#include "base/task/sequence_manager/work_queue.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {
namespace work_queue_sets_test {
namespace {

class RecordingObserver : public WorkQueueSets::Observer {
 public:
  void WorkQueueSetBecameEmpty(size_t set_index) override {
    events.push_back("empty " + std::to_string(set_index));
  }
  void WorkQueueSetBecameNonEmpty(size_t set_index) override {
    events.push_back("non-empty " + std::to_string(set_index));
  }
  std::vector<std::string> events;
};

Task MakeTask(uint64_t enqueue_order) {
  const EnqueueOrder order = EnqueueOrder::FromIntForTesting(enqueue_order);
  return Task(PostedTask(nullptr, DoNothing(), FROM_HERE), TimeTicks(), order,
              order);
}

// Delayed work queues need no task queue to refill from.
class WorkQueueSetsTest : public testing::Test {
 protected:
  // Skips queues that a test has already removed, which no longer point to any sets. The rest are
  // taken out while the sets and the observer still exist.
  ~WorkQueueSetsTest() override {
    for (auto& work_queue : work_queues_) {
      if (work_queue->work_queue_sets())
        sets_.RemoveQueue(work_queue.get());
    }
  }

  WorkQueue* AddQueue(size_t set_index) {
    work_queues_.push_back(std::make_unique<WorkQueue>(
        nullptr, "test", WorkQueue::QueueType::kDelayed));
    sets_.AddQueue(work_queues_.back().get(), set_index);
    return work_queues_.back().get();
  }

  static void Push(WorkQueue* work_queue, std::vector<uint64_t> orders) {
    WorkQueue::TaskPusher pusher = work_queue->CreateTaskPusher();
    for (uint64_t order : orders)
      pusher.Push(MakeTask(order));
  }

  RecordingObserver observer_;
  // Declared after the observer whose address it is given, and before the queues, so it is
  // destroyed between the two.
  WorkQueueSets sets_{"test", &observer_};
  std::vector<std::unique_ptr<WorkQueue>> work_queues_;
};

TEST_F(WorkQueueSetsTest, OldestFrontIsOnTopAsTasksComeAndGo) {
  WorkQueue* a = AddQueue(2);
  WorkQueue* b = AddQueue(2);
  // Adding empty queues makes no set non-empty. Of the two pushes that follow, the first alone is
  // reported, as the set has a front by the time of the second.
  EXPECT_TRUE(observer_.events.empty());
  Push(a, {10, 30});
  Push(b, {20});
  EXPECT_EQ(observer_.events, (std::vector<std::string>{"non-empty 2"}));

  struct Step {
    WorkQueue* expected_oldest;
    uint64_t expected_order;
  };
  // Taking 10 from a brings its 30 to the front, so b with 20 moves to the top, and a returns once
  // that is taken.
  const Step kSteps[] = {{a, 10}, {b, 20}, {a, 30}};
  for (const Step& step : kSteps) {
    EnqueueOrder order;
    EXPECT_EQ(sets_.GetOldestQueueAndEnqueueOrderInSet(2, &order),
              step.expected_oldest);
    EXPECT_EQ(static_cast<uint64_t>(order), step.expected_order);
    step.expected_oldest->TakeTaskFromWorkQueue();
  }
  EXPECT_EQ(sets_.GetOldestQueueInSet(2), nullptr);
  EXPECT_EQ(observer_.events,
            (std::vector<std::string>{"non-empty 2", "empty 2"}));
}

TEST_F(WorkQueueSetsTest, QueuesOfOtherSetsAreSeparate) {
  WorkQueue* urgent = AddQueue(1);
  WorkQueue* lazy = AddQueue(5);
  // Order 2 in set 5 is older than order 3 in set 1, yet each set answers from its own queues.
  Push(lazy, {2});
  Push(urgent, {3});
  EXPECT_EQ(sets_.GetOldestQueueInSet(1), urgent);
  EXPECT_EQ(sets_.GetOldestQueueInSet(5), lazy);
  // The queue leaves with its task still in it, and that counts as the set becoming empty.
  sets_.RemoveQueue(urgent);
  EXPECT_TRUE(sets_.IsSetEmpty(1));
  EXPECT_EQ(observer_.events, (std::vector<std::string>{
                                  "non-empty 5", "non-empty 1", "empty 1"}));
}

TEST_F(WorkQueueSetsTest, BlockedQueueLeavesItsHeapAndComesBack) {
  WorkQueue* a = AddQueue(0);
  Push(a, {10, 11});
  // Task 10 is not below the fence at 5, so the queue is blocked. It keeps its tasks but no longer
  // counts as available in its set. The result is false because this fence lets nothing through.
  EXPECT_FALSE(a->InsertFence(EnqueueOrder::FromIntForTesting(5)));
  EXPECT_TRUE(a->BlockedByFence());
  EXPECT_EQ(sets_.GetOldestQueueInSet(0), nullptr);
  // A fence beyond the front lets it through again.
  EXPECT_TRUE(a->InsertFence(EnqueueOrder::FromIntForTesting(11)));
  EXPECT_EQ(sets_.GetOldestQueueInSet(0), a);
  // Task 10 was below the fence at 11 and could go. Task 11 is not below it, so the queue blocks
  // itself again without a new fence.
  a->TakeTaskFromWorkQueue();
  // Task 11 sits at the fence.
  EXPECT_EQ(sets_.GetOldestQueueInSet(0), nullptr);
  // Blocking and unblocking are reported just like running empty and being refilled, although the
  // queue held a task the whole time.
  EXPECT_EQ(observer_.events,
            (std::vector<std::string>{"non-empty 0", "empty 0", "non-empty 0",
                                      "empty 0"}));
}

}  // namespace
}  // namespace work_queue_sets_test
}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
