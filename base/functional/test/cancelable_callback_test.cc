/*
 * Checks that the wrapper's forwarders run the wrapped callback while it is current and do nothing
 * once it has been run, cancelled, replaced or destroyed. Each test takes forwarders from
 * callback(), changes the wrapper or runs one of them, then looks at a counter and at what the
 * remaining forwarders report.
 */
#include "base/functional/cancelable_callback.h"

#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "base/functional/bind.h"

namespace mav_base {
namespace cancelable_callback_test {
namespace {

void Increment(int* count) {
  ++*count;
}

void Add(int* sum, int value) {
  *sum += value;
}

TEST(CancelableCallbackTest, OnlyOneOfSeveralForwardersRuns) {
  int count = 0;
  CancelableOnceClosure cancelable(BindOnce(&Increment, &count));
  OnceClosure first = cancelable.callback();
  OnceClosure second = cancelable.callback();
  EXPECT_FALSE(first.IsCancelled());
  EXPECT_FALSE(second.IsCancelled());

  // The first run invalidates the weak pointers before it calls the wrapped callback, so `second`
  // is cancelled although nobody called Cancel().
  std::move(first).Run();
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(second.IsCancelled());
  EXPECT_FALSE(second.MaybeValid());
  std::move(second).Run();
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(cancelable.IsCancelled());
  EXPECT_TRUE(cancelable.callback().is_null());
}

TEST(CancelableCallbackTest, CancelledForwardersDoNothing) {
  enum class How { kCancel, kReset, kDestroy };
  struct Case {
    const char* name;
    How how;
  };
  const Case kCases[] = {
      {"cancel", How::kCancel},
      {"reset", How::kReset},
      {"destroy", How::kDestroy},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int old_count = 0;
    int new_count = 0;
    // Held by pointer so that the kDestroy case can end the wrapper while its forwarders still
    // exist.
    auto cancelable = std::make_unique<CancelableOnceClosure>(
        BindOnce(&Increment, &old_count));
    OnceClosure first = cancelable->callback();
    OnceClosure second = cancelable->callback();

    switch (c.how) {
      case How::kCancel:
        cancelable->Cancel();
        EXPECT_TRUE(cancelable->IsCancelled());
        break;
      case How::kReset:
        cancelable->Reset(BindOnce(&Increment, &new_count));
        EXPECT_FALSE(cancelable->IsCancelled());
        break;
      case How::kDestroy:
        cancelable.reset();
        break;
    }
    EXPECT_TRUE(first.IsCancelled());
    EXPECT_TRUE(second.IsCancelled());
    std::move(first).Run();
    std::move(second).Run();
    EXPECT_EQ(old_count, 0);

    // Reset() cancels only what was handed out before it: a forwarder taken afterwards runs the
    // new callback.
    if (c.how == How::kReset) {
      OnceClosure fresh = cancelable->callback();
      std::move(fresh).Run();
      EXPECT_EQ(new_count, 1);
    }
  }
}

TEST(CancelableCallbackTest, EmptyWrapperGivesANullCallback) {
  CancelableOnceClosure empty;
  EXPECT_TRUE(empty.IsCancelled());
  EXPECT_TRUE(empty.callback().is_null());

  CancelableRepeatingClosure empty_repeating;
  EXPECT_TRUE(empty_repeating.callback().is_null());
}

TEST(CancelableCallbackTest, ForwardsArguments) {
  int sum = 0;
  CancelableCallback<void(int)> once(BindOnce(&Add, &sum));
  OnceCallback<void(int)> forwarder = once.callback();
  std::move(forwarder).Run(4);
  EXPECT_EQ(sum, 4);

  CancelableRepeatingCallback<void(int)> repeating(BindRepeating(&Add, &sum));
  RepeatingCallback<void(int)> each = repeating.callback();
  each.Run(1);
  each.Run(2);
  // The once part left 4, and the two runs add 1 and 2. After Cancel() the 100 must not be added.
  EXPECT_EQ(sum, 7);
  repeating.Cancel();
  EXPECT_TRUE(each.IsCancelled());
  each.Run(100);
  EXPECT_EQ(sum, 7);
}

TEST(CancelableCallbackTest, RepeatingCallbackMayCancelItselfWhileRunning) {
  int runs = 0;
  CancelableRepeatingClosure cancelable;
  cancelable.Reset(BindRepeating(
      [](CancelableRepeatingClosure* self, int* runs) {
        ++*runs;
        // Clears the wrapped callback in the middle of its own run. The forwarder runs a copy,
        // which keeps the bound arguments alive until the lambda returns.
        self->Cancel();
      },
      &cancelable, &runs));
  RepeatingClosure forwarder = cancelable.callback();
  forwarder.Run();
  // The weak pointer is invalid by now, so this run is skipped and the count stays at 1.
  forwarder.Run();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace cancelable_callback_test
}  // namespace mav_base
