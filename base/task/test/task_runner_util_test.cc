/*
 * Checks that PostTaskAndReplyWithResult hands the task's return value to the reply, whether the
 * reply takes it by value, by const reference or by move, and that a discarded task leaves its
 * reply uncalled.
 */
#include "base/task/task_runner_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/functional/bind.h"
#include "testing/test_simple_task_runner.h"

namespace mav_base {
namespace {

// The destination runs on this thread too; what matters here is that the
// result crosses from the task to the reply.
class PostTaskAndReplyWithResultTest : public testing::Test {
 protected:
  // The order matters: the reply reaches the poster only after the task has run, so draining the
  // poster first would find nothing.
  void RunBoth() {
    destination_->RunUntilIdle();
    poster_.task_runner()->RunUntilIdle();
  }

  // Supplies the current sequence without which the post would be refused.
  ScopedTestSimpleTaskRunner poster_;
  scoped_refptr<TestSimpleTaskRunner> destination_ =
      MakeRefCounted<TestSimpleTaskRunner>();
};

TEST_F(PostTaskAndReplyWithResultTest, PassesResultByValue) {
  int got = 0;
  ASSERT_TRUE(PostTaskAndReplyWithResult(
      destination_.get(), FROM_HERE, BindOnce([] { return 42; }),
      BindOnce([](int* out, int value) { *out = value; }, &got)));
  // Drained in two steps to show that running the task does not deliver the value by itself: `got`
  // is still 0 in between.
  destination_->RunUntilIdle();
  EXPECT_EQ(0, got);
  poster_.task_runner()->RunUntilIdle();
  EXPECT_EQ(42, got);
}

TEST_F(PostTaskAndReplyWithResultTest, PassesResultByConstReference) {
  std::string got;
  ASSERT_TRUE(PostTaskAndReplyWithResult(
      destination_.get(), FROM_HERE,
      BindOnce([] { return std::string("from the task"); }),
      BindOnce([](std::string* out, const std::string& value) { *out = value; },
               &got)));
  RunBoth();
  EXPECT_EQ("from the task", got);
}

TEST_F(PostTaskAndReplyWithResultTest, MovesMoveOnlyResult) {
  std::unique_ptr<int> got;
  // A unique_ptr cannot be copied, so this compiles only if the result is moved at every step.
  ASSERT_TRUE(PostTaskAndReplyWithResult(
      destination_.get(), FROM_HERE,
      BindOnce([] { return std::make_unique<int>(7); }),
      BindOnce([](std::unique_ptr<int>* out,
                  std::unique_ptr<int> value) { *out = std::move(value); },
               &got)));
  RunBoth();
  ASSERT_TRUE(got);
  EXPECT_EQ(7, *got);
}

TEST_F(PostTaskAndReplyWithResultTest, DroppedTaskNeverRunsReply) {
  bool reply_ran = false;
  ASSERT_TRUE(PostTaskAndReplyWithResult(
      destination_.get(), FROM_HERE, BindOnce([] { return 1; }),
      BindOnce([](bool* ran, int) { *ran = true; }, &reply_ran)));
  destination_->ClearPendingTasks();
  // The dropped reply may come back here to be destroyed, so the poster is run as well: that must
  // not call it.
  poster_.task_runner()->RunUntilIdle();
  EXPECT_FALSE(reply_ran);
}

}  // namespace
}  // namespace mav_base
