/*
 * Checks the callback types themselves: when they are null, how copies and moves treat the bound
 * state, and when that state is released. The lambdas report through pointers to the test's
 * locals, so a test can compare what held during a run with what holds after it. Tracked is bound
 * where the moment of release matters.
 */
#include "base/functional/callback.h"

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/functional/bind.h"

namespace mav_base {
namespace callback_test {
namespace {

// Counts its destructions, so a test sees when a state lets go of it.
struct Tracked {
  explicit Tracked(int* destroyed) : destroyed(destroyed) {}
  // Takes the counter away from the source, so moving the object into the state doesn't count as a
  // destruction; only the final holder adds one.
  Tracked(Tracked&& other) noexcept
      : destroyed(std::exchange(other.destroyed, nullptr)) {}
  ~Tracked() {
    if (destroyed)
      ++*destroyed;
  }
  int* destroyed;
};

TEST(CallbackTest, OnceCallbackIsNullFromTheStartOfItsRun) {
  OnceClosure cb;
  bool null_during_run = false;
  cb = BindOnce(
      [](OnceClosure* self, bool* was_null) { *was_null = self->is_null(); },
      &cb, &null_during_run);
  ASSERT_FALSE(cb.is_null());
  std::move(cb).Run();
  EXPECT_TRUE(null_during_run);
  EXPECT_TRUE(cb.is_null());
}

TEST(CallbackTest, OnceRunReleasesTheStateAfterTheCall) {
  int destroyed = 0;
  // Starts at -1, so a lambda that never ran can't pass for one that saw 0 destructions.
  int destroyed_during_run = -1;
  OnceClosure cb = BindOnce(
      [](int* destroyed, int* seen, const Tracked&) { *seen = *destroyed; },
      &destroyed, &destroyed_during_run, Tracked(&destroyed));
  std::move(cb).Run();
  EXPECT_EQ(destroyed_during_run, 0);
  EXPECT_EQ(destroyed, 1);
}

TEST(CallbackTest, OnceCallbackReturnsItsResult) {
  OnceCallback<int(std::string)> parse = BindOnce(
      [](int base, std::string text) {
        return base + static_cast<int>(text.size());
      },
      40);
  // The bound 40 plus the length of "ab" gives 42.
  EXPECT_EQ(std::move(parse).Run("ab"), 42);

  OnceCallback<std::unique_ptr<int>()> make =
      BindOnce([] { return std::make_unique<int>(7); });
  std::unique_ptr<int> made = std::move(make).Run();
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, 7);
}

TEST(CallbackTest, RepeatingCopiesShareOneState) {
  int runs = 0;
  RepeatingClosure cb = BindRepeating([](int* runs) { ++*runs; }, &runs);
  RepeatingClosure copy = cb;
  cb.Run();
  copy.Run();
  cb.Run();
  EXPECT_EQ(runs, 3);

  int destroyed = 0;
  RepeatingClosure holder =
      BindRepeating([](const Tracked&) {}, Tracked(&destroyed));
  RepeatingClosure second = holder;
  holder.Reset();
  EXPECT_TRUE(holder.is_null());
  EXPECT_EQ(destroyed, 0);
  // Assigning a null callback releases the state as Reset() does, and this was the last reference.
  second = RepeatingClosure();
  EXPECT_EQ(destroyed, 1);
}

TEST(CallbackTest, RepeatingBoundArgumentsStayInTheState) {
  // The lambda gets a reference to the int kept in the state, so each run counts on from the last.
  // The copy shares that int and goes on to 3.
  RepeatingCallback<int()> counter =
      BindRepeating([](int& count) { return ++count; }, 0);
  EXPECT_EQ(counter.Run(), 1);
  EXPECT_EQ(counter.Run(), 2);
  RepeatingCallback<int()> copy = counter;
  EXPECT_EQ(copy.Run(), 3);
}

TEST(CallbackTest, RepeatingConvertsToOnce) {
  int runs = 0;
  RepeatingClosure repeating = BindRepeating([](int* runs) { ++*runs; }, &runs);

  // Copying leaves the repeating callback usable, while the move further down empties it. The
  // three once callbacks run the same state, so `runs` ends at 3.
  OnceClosure copied = repeating;
  EXPECT_FALSE(repeating.is_null());
  std::move(copied).Run();

  OnceClosure assigned;
  assigned = repeating;
  std::move(assigned).Run();

  OnceClosure moved = std::move(repeating);
  EXPECT_TRUE(repeating.is_null());
  std::move(moved).Run();
  EXPECT_EQ(runs, 3);
}

TEST(CallbackTest, MoveLeavesTheSourceNull) {
  OnceClosure a = BindOnce([] {});
  OnceClosure b = std::move(a);
  EXPECT_TRUE(a.is_null());
  EXPECT_FALSE(b.is_null());
  a = std::move(b);
  EXPECT_TRUE(b.is_null());
  EXPECT_TRUE(static_cast<bool>(a));

  RepeatingClosure r = BindRepeating([] {});
  RepeatingClosure s = std::move(r);
  EXPECT_TRUE(r.is_null());
  EXPECT_FALSE(s.is_null());
}

TEST(CallbackTest, CallbacksWithoutWeakReceiverAreNeverCancelled) {
  struct Case {
    const char* name;
    OnceClosure cb;
  };
  int value = 0;
  Case cases[] = {
      {"lambda", BindOnce([] {})},
      {"bound pointer", BindOnce([](int* v) { ++*v; }, &value)},
      {"repeating", BindRepeating([] {})},
      {"bound callback", BindOnce(BindOnce([](int) {}), 1)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.cb.IsCancelled());
    EXPECT_TRUE(c.cb.MaybeValid());
  }
}

}  // namespace
}  // namespace callback_test
}  // namespace mav_base
