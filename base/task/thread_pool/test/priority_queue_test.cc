/*
 * Tests a queue of task sources that hands out the highest priority first and, among equals, the
 * source whose first task was queued earliest. The fixture builds one-task sequences, registers
 * them with a tracker and pushes them under an open transaction. The tests then follow the entries
 * through pops, removal, re-keying, destruction and move assignment. They judge the queue by its
 * top entry, its per-priority counters and the heap handle kept in the source, three records that
 * have to agree after each change.
 */
#include "base/task/thread_pool/priority_queue.h"

#include <memory>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task_tracker.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace internal {
namespace {

// Queue times are read from the real clock; waiting for it to move makes
// the order of two pushes visible in their keys.
void WaitForClockToMove() {
  const TimeTicks start = TimeTicks::Now();
  while (TimeTicks::Now() == start) {
  }
}

class PriorityQueueTest : public testing::Test {
 protected:
  // A registered sequence of `priority` with one task whose destruction
  // sets `destroyed` (when given).
  scoped_refptr<Sequence> MakeQueuedSequence(TaskPriority priority,
                                             bool* destroyed = nullptr) {
    // Waiting before the push gives this sequence a later queue time than one made just before.
    // Without it two sequences of equal priority could tie, and tests that expect the older one
    // first would become flaky.
    WaitForClockToMove();
    auto sequence =
        MakeRefCounted<Sequence>(TaskTraits(ThreadPool(), priority), nullptr,
                                 TaskSourceExecutionMode::kParallel);
    OnceClosure closure = DoNothing();
    if (destroyed) {
      // The flag object is a bound argument, so it lives as long as the closure does. `destroyed`
      // therefore turns true when the task is run or dropped, not when it is pushed.
      closure = BindOnce([](std::unique_ptr<Flag>) {},
                         std::make_unique<Flag>(destroyed));
    }
    // The temporary transaction ends with this statement, which frees the sequence's lock before
    // Push() opens a transaction of its own.
    sequence->BeginTransaction().PushTask(
        Task(FROM_HERE, std::move(closure), TimeDelta()));
    return sequence;
  }

  void Push(PriorityQueue* queue, scoped_refptr<Sequence> sequence) {
    RegisteredTaskSource registered = tracker_.RegisterTaskSource(sequence);
    // A failed ASSERT returns from this helper alone; the calling test goes on with the queue
    // unchanged.
    ASSERT_TRUE(registered);
    queue->Push(TransactionWithRegisteredTaskSource::FromTaskSource(
        std::move(registered)));
  }

  // Lists the counters from lowest to highest priority: {1, 2, 2} means one best-effort, two
  // user-visible and two user-blocking sources.
  static std::vector<size_t> Counts(const PriorityQueue& queue) {
    return {queue.GetNumTaskSourcesWithPriority(TaskPriority::BEST_EFFORT),
            queue.GetNumTaskSourcesWithPriority(TaskPriority::USER_VISIBLE),
            queue.GetNumTaskSourcesWithPriority(TaskPriority::USER_BLOCKING)};
  }

  struct Flag {
    explicit Flag(bool* flag) : flag_(flag) {}
    // Writes through a raw pointer, so the bool has to outlive the closure that owns this object.
    ~Flag() { *flag_ = true; }
    bool* const flag_;
  };

  // As a fixture member it outlives the queues local to a test body, whose entries hold
  // registrations with it.
  TaskTracker tracker_{"Test"};
};

TEST_F(PriorityQueueTest, PopsByPriorityThenByFirstQueueTime) {
  PriorityQueue queue;
  EXPECT_TRUE(queue.IsEmpty());
  // Pushed in this order; expected out: 1, 3, 2, 4, 0.
  const TaskPriority kPriorities[] = {
      TaskPriority::BEST_EFFORT, TaskPriority::USER_BLOCKING,
      TaskPriority::USER_VISIBLE, TaskPriority::USER_BLOCKING,
      TaskPriority::USER_VISIBLE};
  std::vector<scoped_refptr<Sequence>> sequences;
  for (TaskPriority priority : kPriorities) {
    sequences.push_back(MakeQueuedSequence(priority));
    Push(&queue, sequences.back());
  }
  EXPECT_EQ(5u, queue.Size());
  EXPECT_EQ((std::vector<size_t>{1, 2, 2}), Counts(queue));

  // Sources 1 and 3 are both user-blocking and 1 is older; 2 precedes 4 among the user-visible
  // ones for the same reason. Source 0 is the oldest of the five and still comes last, because
  // priority outweighs age.
  const size_t kExpectedOrder[] = {1, 3, 2, 4, 0};
  for (size_t index : kExpectedOrder) {
    ASSERT_FALSE(queue.IsEmpty());
    EXPECT_EQ(sequences[index].get(), queue.PeekTaskSource().get());
    EXPECT_EQ(kPriorities[index], queue.PeekSortKey().priority());
    RegisteredTaskSource popped = queue.PopTaskSource();
    EXPECT_EQ(sequences[index].get(), popped.get());
    // The handle tells where a source sits in the heap. Left valid after a pop, it would send a
    // later removal to a place the source no longer occupies.
    EXPECT_FALSE(popped->GetHeapHandle().IsValid());
  }
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_EQ((std::vector<size_t>{0, 0, 0}), Counts(queue));
}

TEST_F(PriorityQueueTest, RemoveTakesOnlyWhatThisQueueHolds) {
  PriorityQueue queue;
  PriorityQueue other_queue;
  scoped_refptr<Sequence> a = MakeQueuedSequence(TaskPriority::USER_VISIBLE);
  scoped_refptr<Sequence> b = MakeQueuedSequence(TaskPriority::BEST_EFFORT);
  scoped_refptr<Sequence> c = MakeQueuedSequence(TaskPriority::USER_BLOCKING);
  scoped_refptr<Sequence> elsewhere =
      MakeQueuedSequence(TaskPriority::USER_BLOCKING);
  scoped_refptr<Sequence> unqueued =
      MakeQueuedSequence(TaskPriority::USER_BLOCKING);
  Push(&queue, a);
  Push(&queue, b);
  Push(&queue, c);
  Push(&other_queue, elsewhere);

  // Not queued, or queued in another queue at a place that exists here.
  EXPECT_FALSE(queue.RemoveTaskSource(*unqueued));
  // `elsewhere` has a valid handle, so checking the handle alone would not be enough: one of this
  // queue's own three entries would go instead.
  EXPECT_FALSE(queue.RemoveTaskSource(*elsewhere));
  EXPECT_EQ((std::vector<size_t>{1, 1, 1}), Counts(queue));
  EXPECT_TRUE(elsewhere->GetHeapHandle().IsValid());

  // `a` ranks between `c` and `b`, so this takes an entry that is not at the top; the pops below
  // show that the order of the others survives.
  RegisteredTaskSource removed = queue.RemoveTaskSource(*a);
  EXPECT_EQ(a.get(), removed.get());
  EXPECT_FALSE(a->GetHeapHandle().IsValid());
  EXPECT_EQ((std::vector<size_t>{1, 0, 1}), Counts(queue));
  EXPECT_FALSE(queue.RemoveTaskSource(*a));

  EXPECT_EQ(c.get(), queue.PopTaskSource().get());
  EXPECT_EQ(b.get(), queue.PopTaskSource().get());
  EXPECT_TRUE(queue.IsEmpty());
  // A pop clears the handle just as a removal does, so removing `b` afterwards yields an empty
  // registration.
  EXPECT_FALSE(queue.RemoveTaskSource(*b));
}

TEST_F(PriorityQueueTest, UpdateSortKeyMovesAQueuedSourceAtOnce) {
  PriorityQueue queue;
  scoped_refptr<Sequence> low = MakeQueuedSequence(TaskPriority::BEST_EFFORT);
  scoped_refptr<Sequence> mid = MakeQueuedSequence(TaskPriority::USER_VISIBLE);
  scoped_refptr<Sequence> high =
      MakeQueuedSequence(TaskPriority::USER_BLOCKING);
  scoped_refptr<Sequence> unqueued =
      MakeQueuedSequence(TaskPriority::BEST_EFFORT);
  Push(&queue, low);
  Push(&queue, mid);
  Push(&queue, high);
  EXPECT_EQ(high.get(), queue.PeekTaskSource().get());

  {
    // Raised to the top priority, `low` wins the tie: its task is older.
    Sequence::Transaction transaction(low->BeginTransaction());
    // The priority changes in the sequence first, then the queue takes the new key from the same
    // transaction, so no other change can slip in between.
    transaction.UpdatePriority(TaskPriority::USER_BLOCKING);
    queue.UpdateSortKey(transaction);
  }
  EXPECT_EQ(low.get(), queue.PeekTaskSource().get());
  // `low` left best-effort for user-blocking, which turns {1, 1, 1} into {0, 1, 2}: the counters
  // have to move with the entry.
  EXPECT_EQ((std::vector<size_t>{0, 1, 2}), Counts(queue));
  {
    Sequence::Transaction transaction(high->BeginTransaction());
    transaction.UpdatePriority(TaskPriority::BEST_EFFORT);
    queue.UpdateSortKey(transaction);
  }
  EXPECT_EQ((std::vector<size_t>{1, 1, 1}), Counts(queue));
  {
    Sequence::Transaction transaction(unqueued->BeginTransaction());
    transaction.UpdatePriority(TaskPriority::USER_BLOCKING);
    // The source is not in the queue, so the update must neither add it nor touch the counters.
    queue.UpdateSortKey(transaction);
  }
  EXPECT_EQ((std::vector<size_t>{1, 1, 1}), Counts(queue));

  // The keys now rank `low`, `mid`, `high`, the reverse of the order at the start.
  EXPECT_EQ(low.get(), queue.PopTaskSource().get());
  EXPECT_EQ(mid.get(), queue.PopTaskSource().get());
  EXPECT_EQ(high.get(), queue.PopTaskSource().get());
}

TEST_F(PriorityQueueTest, DestructionEndsRegistrationsAndMayFlushTasks) {
  for (bool flush : {false, true}) {
    SCOPED_TRACE(flush ? "flush on destroy" : "plain destroy");
    bool destroyed = false;
    scoped_refptr<Sequence> sequence =
        MakeQueuedSequence(TaskPriority::USER_VISIBLE, &destroyed);
    {
      // The inner scope destroys the queue while the test still holds a reference to the sequence,
      // so its state can be examined afterwards.
      PriorityQueue queue;
      Push(&queue, sequence);
      EXPECT_TRUE(tracker_.HasIncompleteTaskSourcesForTesting());
      if (flush)
        queue.EnableFlushTaskSourcesOnDestroyForTesting();
    }
    EXPECT_FALSE(tracker_.HasIncompleteTaskSourcesForTesting());
    EXPECT_FALSE(sequence->GetHeapHandle().IsValid());
    // The sequence is still referenced here; only flushing empties it.
    EXPECT_EQ(flush, destroyed);
    // WillPushTask() is true for an empty idle sequence, so it tells whether the task was taken
    // out: false after a plain destroy, true after a flush.
    EXPECT_EQ(flush, sequence->BeginTransaction().WillPushTask());
  }
}

TEST_F(PriorityQueueTest, MoveAssignmentHandsOverEntriesAndCounters) {
  PriorityQueue source_queue;
  scoped_refptr<Sequence> a = MakeQueuedSequence(TaskPriority::BEST_EFFORT);
  scoped_refptr<Sequence> b = MakeQueuedSequence(TaskPriority::USER_BLOCKING);
  scoped_refptr<Sequence> c = MakeQueuedSequence(TaskPriority::USER_VISIBLE);
  Push(&source_queue, a);
  Push(&source_queue, b);

  PriorityQueue destination;
  destination = std::move(source_queue);
  EXPECT_TRUE(source_queue.IsEmpty());  // NOLINT(bugprone-use-after-move)
  // The counters must be reset in the source too; left at {1, 0, 1} they would report entries that
  // have gone.
  EXPECT_EQ((std::vector<size_t>{0, 0, 0}), Counts(source_queue));
  EXPECT_EQ((std::vector<size_t>{1, 0, 1}), Counts(destination));

  // A destination that holds entries keeps them.
  PriorityQueue more;
  Push(&more, c);
  destination = std::move(more);
  // The destination held {1, 0, 1} and received {0, 1, 0}, so the sum shows a merge and not a
  // replacement.
  EXPECT_EQ((std::vector<size_t>{1, 1, 1}), Counts(destination));
  EXPECT_EQ(b.get(), destination.PopTaskSource().get());
  EXPECT_EQ(c.get(), destination.PopTaskSource().get());
  // Removal goes by the handle stored in `a`, which must still match its place after the entry
  // changed queues.
  EXPECT_EQ(a.get(), destination.RemoveTaskSource(*a).get());
  EXPECT_TRUE(destination.IsEmpty());
}

}  // namespace
}  // namespace internal
}  // namespace mav_base
