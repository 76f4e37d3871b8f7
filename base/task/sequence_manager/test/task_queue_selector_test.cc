/*
 * Checks which work queue TaskQueueSelector picks when priority, age and the split between delayed
 * and immediate work pull in different directions. A harness registers task queues with a selector
 * and fills them with do-nothing tasks; a lower enqueue order stands for an older task. A test
 * then selects and takes tasks one by one and compares the sequence of work queues with the
 * expected one. Earlier selections influence later ones through the selector's turn-taking, so the
 * number and order of the calls matter as much as the tasks pushed.
 */
#include "base/task/sequence_manager/task_queue_selector.h"

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "base/functional/callback_helpers.h"
#include "base/location.h"
#include "base/task/sequence_manager/enqueue_order.h"
#include "base/task/sequence_manager/task_queue_impl.h"
#include "base/task/sequence_manager/tasks.h"
#include "base/task/sequence_manager/work_queue.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {
namespace {

// A selector over queues without a manager, filled straight into their work
// queues with enqueue orders the test chooses.
class SelectorHarness {
 public:
  explicit SelectorHarness(bool anti_starvation_disabled = false)
      : selector_(AssociatedThreadId::CreateBound(), anti_starvation_disabled) {
  }

  // The selector is told to forget each queue while the queues still exist: the members are
  // destroyed after this body has run. This expects every queue made by AddQueue() to be
  // registered at that point, so a test that removes one must add it again.
  ~SelectorHarness() {
    for (auto& queue : queues_)
      selector_.RemoveQueue(queue.get());
  }

  TaskQueueImpl* AddQueue(TaskQueue::QueuePriority priority) {
    // Each string sits in its own allocation, so the character pointer handed to the Spec stays
    // valid when names_ grows and moves its elements. Holding the strings by value would move the
    // characters of short names.
    names_.push_back(std::make_unique<std::string>(
        "queue" + std::to_string(queues_.size())));
    queues_.push_back(std::make_unique<TaskQueueImpl>(
        nullptr, nullptr, TaskQueue::Spec(names_.back()->c_str())));
    selector_.AddQueue(queues_.back().get(), priority);
    return queues_.back().get();
  }

  // The one value fills both order arguments, so a test has a single number per task to reason
  // about. The null TimeTicks gives the task no delayed run time, even when it is pushed to a
  // delayed work queue.
  static Task MakeTask(uint64_t enqueue_order) {
    const EnqueueOrder order = EnqueueOrder::FromIntForTesting(enqueue_order);
    return Task(PostedTask(nullptr, DoNothing(), FROM_HERE), TimeTicks(), order,
                order);
  }

  static void PushTasks(WorkQueue* work_queue,
                        const std::vector<uint64_t>& enqueue_orders) {
    // One pusher serves the whole list and is destroyed on return, before any selection is made.
    // Orders should be listed in ascending order, so that the front is the oldest task.
    WorkQueue::TaskPusher pusher = work_queue->CreateTaskPusher();
    for (uint64_t order : enqueue_orders)
      pusher.Push(MakeTask(order));
  }

  // Selects and takes one task; returns the queue it came from, or null.
  WorkQueue* SelectAndTake() {
    WorkQueue* work_queue = selector().SelectWorkQueueToService();
    // The task is dropped without being run; taking it exposes the next front for the following
    // selection. With nothing to select there is nothing to take, and the null result ends
    // draining loops.
    if (work_queue)
      work_queue->TakeTaskFromWorkQueue();
    return work_queue;
  }

  TaskQueueSelector& selector() { return selector_; }

 private:
  // Declared first and so destroyed last, after the queues and then their names are gone.
  TaskQueueSelector selector_;
  std::vector<std::unique_ptr<std::string>> names_;
  std::vector<std::unique_ptr<TaskQueueImpl>> queues_;
};

// Holds one harness per test and forwards to it. A test that needs fresh turn-taking state for
// each of its cases builds its own harness in the loop instead.
class TaskQueueSelectorTest : public testing::Test {
 protected:
  explicit TaskQueueSelectorTest(bool anti_starvation_disabled = false)
      : harness_(anti_starvation_disabled) {}

  TaskQueueImpl* AddQueue(TaskQueue::QueuePriority priority) {
    return harness_.AddQueue(priority);
  }
  static void PushTasks(WorkQueue* work_queue,
                        const std::vector<uint64_t>& enqueue_orders) {
    SelectorHarness::PushTasks(work_queue, enqueue_orders);
  }
  WorkQueue* SelectAndTake() { return harness_.SelectAndTake(); }
  TaskQueueSelector& selector() { return harness_.selector(); }

  SelectorHarness harness_;
};

class StrictPriorityTaskQueueSelectorTest : public TaskQueueSelectorTest {
 protected:
  // Passing true switches the anti-starvation turns off, so a less urgent queue gets nothing while
  // a more urgent one has work.
  StrictPriorityTaskQueueSelectorTest() : TaskQueueSelectorTest(true) {}
};

TEST_F(StrictPriorityTaskQueueSelectorTest, MostUrgentPriorityGoesFirst) {
  // Queues added from the least to the most urgent, each with one task
  // older than the more urgent ones'.
  std::vector<TaskQueueImpl*> by_priority(TaskQueue::kQueuePriorityCount);
  // Priority 0 gets order 10, priority 1 gets order 9, and so on. Age therefore argues for exactly
  // the reverse of the expected sequence, and the order of adding does too.
  for (int p = TaskQueue::kQueuePriorityCount - 1; p >= 0; --p) {
    by_priority[p] = AddQueue(static_cast<TaskQueue::QueuePriority>(p));
    PushTasks(by_priority[p]->immediate_work_queue(),
              {static_cast<uint64_t>(10 - p)});
  }
  EXPECT_EQ(selector().GetHighestPendingPriority().value(),
            TaskQueue::kControlPriority);
  // Taking one task empties that queue, so the next pass of the loop must find the next priority.
  // After the last one both the selection and the pending priority come back empty.
  for (int p = 0; p < TaskQueue::kQueuePriorityCount; ++p)
    EXPECT_EQ(SelectAndTake(), by_priority[p]->immediate_work_queue()) << p;
  EXPECT_EQ(SelectAndTake(), nullptr);
  EXPECT_FALSE(selector().GetHighestPendingPriority().has_value());
}

TEST_F(TaskQueueSelectorTest, LessUrgentPriorityGetsATurnAfterItsTolerance) {
  struct Case {
    TaskQueue::QueuePriority urgent;
    TaskQueue::QueuePriority other;
    const char* rhythm;  // 'u' urgent, 'o' other.
  };
  const Case kCases[] = {
      // Keys 0 and 3: four of priority 1, then one of priority 2.
      {TaskQueue::kHighestPriority, TaskQueue::kVeryHighPriority,
       "uuuuouuuuouuuuo"},
      // Keys 3 and 10: eight then one.
      {TaskQueue::kVeryHighPriority, TaskQueue::kNormalPriority,
       "uuuuuuuuouuuuuuuuo"},
  };
  for (const Case& c : kCases) {
    // A new selector for each case keeps turns counted in the previous case from shifting the
    // rhythm of this one.
    SelectorHarness harness;
    TaskQueueImpl* urgent = harness.AddQueue(c.urgent);
    TaskQueueImpl* other = harness.AddQueue(c.other);
    std::vector<uint64_t> urgent_orders;
    std::vector<uint64_t> other_orders;
    // The less urgent tasks are older (2 and up against 1000 and up), so each 'u' shows priority
    // beating age. A hundred per queue is far more than the longest rhythm of 18 takes, so neither
    // queue runs dry and changes the pattern.
    for (uint64_t i = 0; i < 100; ++i) {
      urgent_orders.push_back(1000 + i);
      other_orders.push_back(2 + i);
    }
    SelectorHarness::PushTasks(urgent->immediate_work_queue(), urgent_orders);
    SelectorHarness::PushTasks(other->immediate_work_queue(), other_orders);
    std::string rhythm;
    // Anything but the urgent queue is written as 'o', which is unambiguous here because both
    // queues still hold tasks throughout.
    for (size_t i = 0; i < std::string(c.rhythm).size(); ++i) {
      rhythm +=
          harness.SelectAndTake() == urgent->immediate_work_queue() ? 'u' : 'o';
    }
    EXPECT_EQ(rhythm, c.rhythm);
  }
}

TEST_F(TaskQueueSelectorTest, ControlWorkNeverCountsAndBestEffortWaits) {
  TaskQueueImpl* control = AddQueue(TaskQueue::kControlPriority);
  TaskQueueImpl* normal = AddQueue(TaskQueue::kNormalPriority);
  TaskQueueImpl* best_effort = AddQueue(TaskQueue::kBestEffortPriority);
  // The best-effort tasks are the oldest and the control tasks the youngest, so age would give the
  // opposite result.
  PushTasks(best_effort->immediate_work_queue(), {2, 3});
  PushTasks(normal->immediate_work_queue(), {10, 11, 12, 13});
  PushTasks(control->immediate_work_queue(), {20, 21, 22});
  std::vector<WorkQueue*> expected = {
      control->immediate_work_queue(),     control->immediate_work_queue(),
      control->immediate_work_queue(),     normal->immediate_work_queue(),
      normal->immediate_work_queue(),      normal->immediate_work_queue(),
      normal->immediate_work_queue(),      best_effort->immediate_work_queue(),
      best_effort->immediate_work_queue(),
  };
  // Three control and four normal selections pass in a row before best effort gets its first one,
  // which happens when nothing else is left. The nine entries match the nine tasks pushed, so the
  // selection after the loop must be null.
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(SelectAndTake(), expected[i]) << i;
  EXPECT_EQ(SelectAndTake(), nullptr);
}

TEST_F(TaskQueueSelectorTest, ImmediateWorkGetsATurnAfterThreeDelayedTasks) {
  TaskQueueImpl* queue = AddQueue(TaskQueue::kNormalPriority);
  std::vector<uint64_t> delayed_orders;
  std::vector<uint64_t> immediate_orders;
  // Every delayed front is older than every immediate one.
  for (uint64_t i = 0; i < 20; ++i) {
    delayed_orders.push_back(2 + i);
    immediate_orders.push_back(1000 + i);
  }
  // Both work queues belong to the same task queue, so priority plays no part and only the choice
  // between delayed and immediate work is tested.
  PushTasks(queue->delayed_work_queue(), delayed_orders);
  PushTasks(queue->immediate_work_queue(), immediate_orders);
  std::string rhythm;
  for (int i = 0; i < 12; ++i)
    rhythm += SelectAndTake() == queue->delayed_work_queue() ? 'd' : 'i';
  // Three rounds of four: delayed 2, 3, 4, then immediate 1000, then delayed 5, 6, 7, then
  // immediate 1001, and so on. Nine delayed and three immediate tasks are used, well within the
  // twenty of each.
  EXPECT_EQ(rhythm, "dddidddidddi");
}

TEST_F(TaskQueueSelectorTest, OlderFrontWinsAndTiesGoToDelayed) {
  struct Case {
    uint64_t immediate_order;
    uint64_t delayed_order;
    bool delayed_wins;
  };
  const Case kCases[] = {
      {5, 6, false},
      {6, 5, true},
      {5, 5, true},
  };
  for (const Case& c : kCases) {
    // Two queues, so that equal orders can exist.
    TaskQueueImpl* immediate_queue = AddQueue(TaskQueue::kNormalPriority);
    TaskQueueImpl* delayed_queue = AddQueue(TaskQueue::kNormalPriority);
    PushTasks(immediate_queue->immediate_work_queue(), {c.immediate_order});
    PushTasks(delayed_queue->delayed_work_queue(), {c.delayed_order});
    // Selecting alone takes nothing, so both tasks are still there for the loop below to drain.
    // The queues of earlier cases stay registered, but they are empty and cannot be chosen.
    WorkQueue* chosen = selector().SelectWorkQueueToService();
    EXPECT_EQ(chosen, c.delayed_wins ? delayed_queue->delayed_work_queue()
                                     : immediate_queue->immediate_work_queue())
        << c.immediate_order << " vs " << c.delayed_order;
    // Empties both for the next case.
    while (SelectAndTake()) {
    }
  }
}

TEST_F(TaskQueueSelectorTest, RemovedQueueIsNoLongerSelected) {
  TaskQueueImpl* a = AddQueue(TaskQueue::kNormalPriority);
  TaskQueueImpl* b = AddQueue(TaskQueue::kHighPriority);
  PushTasks(a->immediate_work_queue(), {2});
  PushTasks(b->immediate_work_queue(), {3});
  // The queue is removed with its task still pending. The selector must then stop reporting the
  // high priority, not merely skip the queue when selecting.
  selector().RemoveQueue(b);
  EXPECT_EQ(selector().GetHighestPendingPriority().value(),
            TaskQueue::kNormalPriority);
  EXPECT_EQ(SelectAndTake(), a->immediate_work_queue());
  EXPECT_EQ(SelectAndTake(), nullptr);
  // No task is pushed again: order 3 stayed in the work queue while it was unregistered and
  // becomes selectable once more. Adding the queue back also lets the harness remove it at the
  // end.
  selector().AddQueue(b, TaskQueue::kHighPriority);
  EXPECT_EQ(SelectAndTake(), b->immediate_work_queue());
}

}  // namespace
}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
