/*
 * Tests the three thread-local holders: a pointer that is not owned, a boolean, and an owned
 * pointer that deletes its object. Values set on a second thread must not show on the first, and
 * the other way round. For the owned pointer, Tracked objects count deletions, which must come
 * when the thread ends, when the value is replaced or cleared, and when the holder itself goes
 * away.
 */
#include "base/threading/thread_local.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace mav_base {
namespace thread_local_test {
namespace {

// Counts its own destructions into a counter owned by the test.
class Tracked {
 public:
  explicit Tracked(int* deleted) : deleted_(deleted) {}
  ~Tracked() { ++*deleted_; }

 private:
  int* deleted_;
};

TEST(ThreadLocalPointerTest, KeepsOneUnownedPointerPerThread) {
  ThreadLocalPointer<int> pointer;
  int main_value = 1;
  int other_value = 2;
  EXPECT_EQ(pointer.Get(), nullptr);
  pointer.Set(&main_value);
  // Starts non-null, so that null must have come from Get() on the other thread.
  int* seen_on_other = &main_value;
  std::thread([&] {
    seen_on_other = pointer.Get();
    pointer.Set(&other_value);
  }).join();
  EXPECT_EQ(seen_on_other, nullptr);
  EXPECT_EQ(pointer.Get(), &main_value);
  // Not owned: the thread's end left the value alone.
  EXPECT_EQ(other_value, 2);
  pointer.Set(nullptr);
}

TEST(ThreadLocalBooleanTest, IsFalseUntilSetOnEachThread) {
  ThreadLocalBoolean flag;
  EXPECT_FALSE(flag.Get());
  flag.Set(true);
  EXPECT_TRUE(flag.Get());
  bool on_other_before = true;
  bool on_other_after = false;
  std::thread([&] {
    on_other_before = flag.Get();
    flag.Set(true);
    on_other_after = flag.Get();
  }).join();
  EXPECT_FALSE(on_other_before);
  EXPECT_TRUE(on_other_after);
  EXPECT_TRUE(flag.Get());
  flag.Set(false);
  EXPECT_FALSE(flag.Get());
}

TEST(ThreadLocalOwnedPointerTest, DeletesTheObjectWhenItsThreadEnds) {
  ThreadLocalOwnedPointer<Tracked> owned;
  int deleted = 0;
  bool held_on_thread = false;
  std::thread([&] {
    owned.Set(std::make_unique<Tracked>(&deleted));
    held_on_thread = owned.Get() != nullptr;
  }).join();
  EXPECT_TRUE(held_on_thread);
  // Reading the count is in order here because join() returns after the thread's cleanup has run.
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(owned.Get(), nullptr);
}

TEST(ThreadLocalOwnedPointerTest, DeletesTheObjectItReplaces) {
  int deleted_first = 0;
  int deleted_second = 0;
  {
    ThreadLocalOwnedPointer<Tracked> owned;
    owned.Set(std::make_unique<Tracked>(&deleted_first));
    // Kept for comparing addresses only; the next Set() deletes the object. The new object is made
    // before the old one is deleted, so the two addresses can't coincide.
    Tracked* first = owned.Get();
    owned.Set(std::make_unique<Tracked>(&deleted_second));
    EXPECT_EQ(deleted_first, 1);
    EXPECT_NE(owned.Get(), nullptr);
    EXPECT_NE(owned.Get(), first);
    EXPECT_EQ(deleted_second, 0);
    owned.Set(nullptr);
    EXPECT_EQ(deleted_second, 1);
    EXPECT_EQ(owned.Get(), nullptr);

    owned.Set(std::make_unique<Tracked>(&deleted_second));
  }
  // Going away took the calling thread's object with it.
  EXPECT_EQ(deleted_first, 1);
  // One deletion from Set(nullptr) and one from the holder's destructor, for two separate objects
  // sharing this counter.
  EXPECT_EQ(deleted_second, 2);
}

}  // namespace
}  // namespace thread_local_test
}  // namespace mav_base
