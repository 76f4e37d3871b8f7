/*
 * Tests the movable handle that stands for one registration of a task source, and the pair that
 * joins it to an open transaction. The tracker serves as the witness: whether incomplete sources
 * remain and whether shutdown is complete show when a registration ended. A block-shutdown
 * registration holds shutdown open, so the tests let go of it before they call CompleteShutdown(),
 * which would otherwise block.
 */
#include "base/task/thread_pool/task_source.h"

#include <utility>

#include "base/functional/callback_helpers.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task_tracker.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace internal {
namespace {

scoped_refptr<Sequence> MakeSequenceWithTask(TaskShutdownBehavior behavior) {
  auto sequence =
      MakeRefCounted<Sequence>(TaskTraits(ThreadPool(), behavior), nullptr,
                               TaskSourceExecutionMode::kParallel);
  sequence->BeginTransaction().PushTask(
      Task(FROM_HERE, DoNothing(), TimeDelta()));
  return sequence;
}

TEST(RegisteredTaskSourceTest, EachRegistrationEndsExactlyOnce) {
  TaskTracker tracker("Test");
  scoped_refptr<Sequence> sequence =
      MakeSequenceWithTask(TaskShutdownBehavior::BLOCK_SHUTDOWN);
  RegisteredTaskSource first = tracker.RegisterTaskSource(sequence);
  RegisteredTaskSource second = tracker.RegisterTaskSource(
      MakeSequenceWithTask(TaskShutdownBehavior::SKIP_ON_SHUTDOWN));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);

  // Moving hands the registration over without ending it.
  RegisteredTaskSource moved(std::move(first));
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(sequence.get(), moved.get());
  RegisteredTaskSource assigned;
  assigned = std::move(moved);
  EXPECT_TRUE(tracker.HasIncompleteTaskSourcesForTesting());

  // Assigning over a registration ends it; the block-shutdown one was the
  // only thing holding shutdown back.
  tracker.StartShutdown();
  EXPECT_FALSE(tracker.IsShutdownComplete());
  // `assigned` held the block-shutdown registration, which ends here, and takes over the
  // skip-on-shutdown one. Shutdown can complete, yet one source remains incomplete.
  assigned = std::move(second);
  ASSERT_TRUE(tracker.IsShutdownComplete());
  EXPECT_TRUE(tracker.HasIncompleteTaskSourcesForTesting());

  // Ends the registration but hands back the source itself, so the caller can go on using it
  // unregistered.
  scoped_refptr<TaskSource> returned = assigned.Unregister();
  EXPECT_FALSE(assigned);
  EXPECT_TRUE(returned);
  EXPECT_FALSE(tracker.HasIncompleteTaskSourcesForTesting());
  // Nothing is left to end: a second end would drive the count negative.
  EXPECT_FALSE(assigned.Unregister());
  assigned = nullptr;
  EXPECT_FALSE(tracker.HasIncompleteTaskSourcesForTesting());
  tracker.CompleteShutdown();
}

TEST(RegisteredTaskSourceTest, RegistrationIsRefusedByShutdownBehavior) {
  struct Case {
    TaskShutdownBehavior behavior;
    bool registered_after_shutdown_start;
  };
  const Case kCases[] = {
      {TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN, false},
      {TaskShutdownBehavior::SKIP_ON_SHUTDOWN, false},
      {TaskShutdownBehavior::BLOCK_SHUTDOWN, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.behavior));
    TaskTracker tracker("Test");
    // Without this source shutdown would complete as soon as it started, and then even
    // block-shutdown sources would be refused.
    RegisteredTaskSource blocker = tracker.RegisterTaskSource(
        MakeSequenceWithTask(TaskShutdownBehavior::BLOCK_SHUTDOWN));
    tracker.StartShutdown();
    RegisteredTaskSource registered =
        tracker.RegisterTaskSource(MakeSequenceWithTask(c.behavior));
    EXPECT_EQ(c.registered_after_shutdown_start, static_cast<bool>(registered));
    // Once the blocker is gone, a refused source leaves nothing to wait for, while an accepted one
    // keeps shutdown open until it is released below.
    blocker = nullptr;
    // A block-shutdown source registered during shutdown is waited for.
    EXPECT_EQ(!c.registered_after_shutdown_start, tracker.IsShutdownComplete());
    registered = nullptr;
    ASSERT_TRUE(tracker.IsShutdownComplete());
    tracker.CompleteShutdown();
  }
}

TEST(TransactionWithRegisteredTaskSourceTest, HoldsTheSourcesLock) {
  TaskTracker tracker("Test");
  scoped_refptr<Sequence> sequence =
      MakeSequenceWithTask(TaskShutdownBehavior::SKIP_ON_SHUTDOWN);
  {
    TransactionWithRegisteredTaskSource pair =
        TransactionWithRegisteredTaskSource::FromTaskSource(
            tracker.RegisterTaskSource(sequence));
    EXPECT_EQ(sequence.get(), pair.transaction.task_source());
    // The traits name no priority, so this is the default one.
    EXPECT_EQ(TaskPriority::USER_BLOCKING,
              pair.transaction.GetSortKey().priority());
    // The pair may move (into a queue) with the lock still held.
    TransactionWithRegisteredTaskSource moved(std::move(pair));
    EXPECT_TRUE(moved.transaction);
    // The moved-from pair must be empty, or its destructor would release the lock a second time.
    EXPECT_FALSE(pair.transaction);  // NOLINT(bugprone-use-after-move)
  }
  // Released: a new transaction can be opened.
  EXPECT_FALSE(sequence->BeginTransaction().WillPushTask());
  EXPECT_FALSE(tracker.HasIncompleteTaskSourcesForTesting());
}

}  // namespace
}  // namespace internal
}  // namespace mav_base
