/*
 * Exercises weak pointers through each way of handing them out: a WeakPtrFactory member, the
 * SupportsWeakPtr base and the bare WeakReferenceOwner beneath both. Most tests take a pointer,
 * end its validity by invalidation or by leaving a scope, and check that get() turns null while
 * the pointer itself stays usable. The last two cover copying on other threads during destruction
 * and the fatal check on dereference.
 */
#include "base/memory/weak_ptr.h"

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace mav_base {
namespace weak_ptr_test {
namespace {

// The factory comes last, so it is destroyed first and pointers go null before the other members
// are gone.
struct Target {
  int value = 0;
  WeakPtrFactory<Target> factory{this};
};

struct Base {
  virtual ~Base() = default;
  int base_value = 1;
};

// The factory is typed on Derived, so a WeakPtr<Base> can come from it only through the converting
// constructor or assignment.
struct Derived : Base {
  int derived_value = 2;
  WeakPtrFactory<Derived> factory{this};
};

// The using-declarations make two protected methods public so that the tests can call them.
class SelfWeak : public SupportsWeakPtr<SelfWeak> {
 public:
  using SupportsWeakPtr<SelfWeak>::HasWeakPtrs;
  using SupportsWeakPtr<SelfWeak>::InvalidateWeakPtrs;
};

class DerivedSelfWeak : public SelfWeak {};

TEST(WeakPtrTest, InvalidateKillsOldPointersOnly) {
  Target target;
  WeakPtr<Target> old_ptr = target.factory.GetWeakPtr();
  EXPECT_EQ(old_ptr.get(), &target);
  target.factory.InvalidateWeakPtrs();
  // This pointer gets the fresh flag made by the invalidation, which is why it is valid while
  // old_ptr stays dead.
  WeakPtr<Target> new_ptr = target.factory.GetWeakPtr();
  EXPECT_EQ(old_ptr.get(), nullptr);
  EXPECT_FALSE(old_ptr);
  EXPECT_FALSE(old_ptr.MaybeValid());
  EXPECT_EQ(new_ptr.get(), &target);
  EXPECT_TRUE(new_ptr.MaybeValid());
}

TEST(WeakPtrTest, PointerOfDestroyedFactoryIsNullAndCopyable) {
  WeakPtr<Target> ptr;
  {
    Target target;
    ptr = target.factory.GetWeakPtr();
    EXPECT_TRUE(ptr);
  }
  EXPECT_EQ(ptr.get(), nullptr);
  EXPECT_FALSE(ptr.MaybeValid());
  EXPECT_TRUE(ptr == nullptr);

  // Copying and moving touch just the counted flag and an integer address, so they work after the
  // target is gone.
  WeakPtr<Target> copy = ptr;
  WeakPtr<Target> assigned;
  assigned = copy;
  WeakPtr<Target> moved = std::move(copy);
  EXPECT_EQ(assigned.get(), nullptr);
  EXPECT_EQ(moved.get(), nullptr);
}

TEST(WeakPtrTest, EmptyPointersYieldNull) {
  struct Case {
    const char* name;
    WeakPtr<Target> ptr;
  };
  Target target;
  WeakPtr<Target> reset = target.factory.GetWeakPtr();
  reset.reset();
  WeakPtr<Target> moved_from = target.factory.GetWeakPtr();
  // The move takes the flag out of moved_from. Without a flag it counts as invalid, whatever
  // address it still holds.
  WeakPtr<Target> sink = std::move(moved_from);
  const Case kCases[] = {
      {"default", WeakPtr<Target>()},
      {"nullptr", nullptr},
      {"reset", reset},
      {"moved from", moved_from},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ptr.get(), nullptr);
    EXPECT_FALSE(c.ptr.MaybeValid());
  }
  EXPECT_EQ(sink.get(), &target);
}

TEST(WeakPtrTest, HasRefsFollowsLiveReferences) {
  internal::WeakReferenceOwner owner;
  EXPECT_FALSE(owner.HasRefs());
  {
    internal::WeakReference ref = owner.GetRef();
    EXPECT_TRUE(owner.HasRefs());
    EXPECT_TRUE(ref.IsValid());
    internal::WeakReference copy = ref;
    // Moving hands the flag over, so copy has none left and reads as invalid while moved is valid.
    internal::WeakReference moved = std::move(copy);
    EXPECT_FALSE(copy.IsValid());
    EXPECT_TRUE(moved.IsValid());
  }
  // Both references died with the scope, leaving the owner's own reference as the only one.
  EXPECT_FALSE(owner.HasRefs());

  internal::WeakReference ref = owner.GetRef();
  owner.Invalidate();
  // The new generation has no references yet; the old one is dead.
  EXPECT_FALSE(owner.HasRefs());
  EXPECT_FALSE(ref.IsValid());
  EXPECT_FALSE(ref.MaybeValid());

  Target target;
  EXPECT_FALSE(target.factory.HasWeakPtrs());
  WeakPtr<Target> ptr = target.factory.GetWeakPtr();
  EXPECT_TRUE(target.factory.HasWeakPtrs());
}

TEST(WeakPtrTest, ConvertsToBaseWhileAlive) {
  WeakPtr<Base> base_ptr;
  {
    Derived derived;
    base_ptr = derived.factory.GetWeakPtr();
    ASSERT_TRUE(base_ptr);
    // The conversion must give the address of the Base part, so the comparison uses the same
    // static_cast.
    EXPECT_EQ(base_ptr.get(), static_cast<Base*>(&derived));
    EXPECT_EQ(base_ptr->base_value, 1);
  }
  EXPECT_EQ(base_ptr.get(), nullptr);

  WeakPtr<Derived> dead;
  {
    Derived derived;
    dead = derived.factory.GetWeakPtr();
  }
  // Converting a dead pointer never touches the object.
  WeakPtr<Base> converted = dead;
  EXPECT_EQ(converted.get(), nullptr);
}

TEST(WeakPtrTest, SupportsWeakPtrHandsOutPointersUntilDestroyed) {
  WeakPtr<SelfWeak> self;
  WeakPtr<DerivedSelfWeak> derived_ptr;
  {
    DerivedSelfWeak object;
    EXPECT_FALSE(object.HasWeakPtrs());
    // The member function yields the type named in SupportsWeakPtr, here SelfWeak; the free
    // function on the next line keeps the derived type. Both pointers share one flag, so a single
    // invalidation kills both.
    self = object.AsWeakPtr();
    derived_ptr = AsWeakPtr(&object);
    EXPECT_TRUE(object.HasWeakPtrs());
    EXPECT_EQ(self.get(), &object);
    EXPECT_EQ(derived_ptr.get(), &object);

    object.InvalidateWeakPtrs();
    EXPECT_EQ(self.get(), nullptr);
    EXPECT_EQ(derived_ptr.get(), nullptr);
    self = object.AsWeakPtr();
    EXPECT_EQ(self.get(), &object);
  }
  EXPECT_EQ(self.get(), nullptr);
}

TEST(WeakPtrTest, CopiesLiveOnOtherThreadsWhileTheOwnerInvalidates) {
  constexpr int kThreads = 4;
  constexpr int kIterations = 2000;
  auto target = std::make_unique<Target>();
  WeakPtr<Target> ptr = target->factory.GetWeakPtr();
  // Holds the threads in a spin until all have been started, so that their copying can overlap the
  // destruction below.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Other threads only copy, ask and drop; they never dereference.
    threads.emplace_back([ptr, &go] {
      while (!go.load()) {
      }
      for (int i = 0; i < kIterations; ++i) {
        WeakPtr<Target> copy = ptr;
        (void)copy.MaybeValid();
      }
    });
  }
  go.store(true);
  // Destroys the factory while threads may still be copying. The flag is counted thread-safely and
  // outlives it, so MaybeValid() may answer either way in the loop.
  target.reset();
  for (auto& thread : threads)
    thread.join();
  EXPECT_FALSE(ptr.MaybeValid());
}

TEST(WeakPtrDeathTest, DereferencingADeadPointerIsFatal) {
  WeakPtr<Target> ptr;
  {
    Target target;
    ptr = target.factory.GetWeakPtr();
  }
  // The statement runs in a child process, and the pattern is matched against its error output.
  // The parentheses are escaped because they would otherwise form a regex group.
  EXPECT_DEATH((void)ptr->value, "Check failed: ref_.IsValid\\(\\)");
}

}  // namespace
}  // namespace weak_ptr_test
}  // namespace mav_base
