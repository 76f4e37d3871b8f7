#include "base/threading/thread_local_storage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include "base/synchronization/waitable_event.h"

namespace mav_base {
namespace {

// What slot destructors saw. Written by the ending thread only; read after
// it has been joined.
struct DestructorCall {
  int which;
  void* value;
  bool has_been_destroyed;
  void* other_slot_value;
};
std::vector<DestructorCall>* g_calls = nullptr;
ThreadLocalStorage::Slot* g_slot_a = nullptr;
ThreadLocalStorage::Slot* g_slot_b = nullptr;
ThreadLocalStorage::Slot* g_plain_slot = nullptr;
int g_refill_value = 0;
int g_b_value = 0;

void Record(int which, void* value) {
  g_calls->push_back({which, value, ThreadLocalStorage::HasBeenDestroyed(),
                      g_plain_slot ? g_plain_slot->Get() : nullptr});
}

void RecordA(void* value) {
  Record(0, value);
}
void RecordB(void* value) {
  Record(1, value);
}

// On its first call, stores again into its own slot and into slot B.
void RefillingDestructor(void* value) {
  Record(0, value);
  if (value == &g_refill_value)
    return;
  g_slot_a->Set(&g_refill_value);
  g_slot_b->Set(&g_b_value);
}

class ThreadLocalStorageTest : public testing::Test {
 protected:
  void SetUp() override { g_calls = &calls_; }
  void TearDown() override {
    g_calls = nullptr;
    g_slot_a = g_slot_b = g_plain_slot = nullptr;
  }

  std::vector<DestructorCall> calls_;
};

TEST_F(ThreadLocalStorageTest, ValuesArePerThread) {
  ThreadLocalStorage::Slot slot;
  int main_value = 0;
  int other_value = 0;
  slot.Set(&main_value);
  void* seen_first = &main_value;
  void* seen_after = nullptr;
  std::thread([&] {
    seen_first = slot.Get();
    slot.Set(&other_value);
    seen_after = slot.Get();
  }).join();
  EXPECT_EQ(seen_first, nullptr);
  EXPECT_EQ(seen_after, &other_value);
  EXPECT_EQ(slot.Get(), &main_value);
  slot.Set(nullptr);
  EXPECT_EQ(slot.Get(), nullptr);
}

TEST_F(ThreadLocalStorageTest, FreshThreadMakesNoVectorUntilItStoresAValue) {
  ThreadLocalStorage::Slot slot(&RecordA);
  int value = 0;
  bool vector_at_start = true;
  void* got = &value;
  bool vector_after_get = true;
  bool vector_after_null_set = true;
  bool vector_after_set = false;
  std::thread([&] {
    vector_at_start = internal::ThreadHasTlsVectorForTesting();
    got = slot.Get();
    vector_after_get = internal::ThreadHasTlsVectorForTesting();
    slot.Set(nullptr);
    vector_after_null_set = internal::ThreadHasTlsVectorForTesting();
    slot.Set(&value);
    vector_after_set = internal::ThreadHasTlsVectorForTesting();
  }).join();
  EXPECT_FALSE(vector_at_start);
  EXPECT_EQ(got, nullptr);
  EXPECT_FALSE(vector_after_get);
  EXPECT_FALSE(vector_after_null_set);
  EXPECT_TRUE(vector_after_set);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].value, &value);
}

// Destructors run at thread end for non-null values only, and inside them
// the thread counts as torn down while other slots still read.
TEST_F(ThreadLocalStorageTest, DestructorsRunAtThreadEndForNonNullValues) {
  ThreadLocalStorage::Slot plain_slot;
  ThreadLocalStorage::Slot slot_a(&RecordA);
  ThreadLocalStorage::Slot slot_b(&RecordB);
  g_plain_slot = &plain_slot;
  int plain_value = 0;
  int a_value = 0;
  bool destroyed_before_end = true;
  std::thread([&] {
    plain_slot.Set(&plain_value);
    slot_a.Set(&a_value);
    // Set and cleared again: no destructor call.
    slot_b.Set(&a_value);
    slot_b.Set(nullptr);
    destroyed_before_end = ThreadLocalStorage::HasBeenDestroyed();
  }).join();

  EXPECT_FALSE(destroyed_before_end);
  EXPECT_FALSE(ThreadLocalStorage::HasBeenDestroyed());
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].which, 0);
  EXPECT_EQ(calls_[0].value, &a_value);
  EXPECT_TRUE(calls_[0].has_been_destroyed);
  EXPECT_EQ(calls_[0].other_slot_value, &plain_value);
}

// A's destructor stores into A again and into B, whose destructors already
// had their turn in this pass (B is older, A's second value is new): both
// need another pass, in which the thread still counts as torn down.
TEST_F(ThreadLocalStorageTest, DestructorStoringValuesCausesAnotherPass) {
  ThreadLocalStorage::Slot slot_b(&RecordB);
  ThreadLocalStorage::Slot slot_a(&RefillingDestructor);
  g_slot_a = &slot_a;
  g_slot_b = &slot_b;
  int first_value = 0;
  std::thread([&] { slot_a.Set(&first_value); }).join();

  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[0].which, 0);
  EXPECT_EQ(calls_[0].value, &first_value);
  // Within a pass the order follows the slot numbers, which may have
  // wrapped round the table: accept either.
  bool saw_refill = false;
  bool saw_b = false;
  for (size_t i = 1; i < calls_.size(); ++i) {
    saw_refill |= calls_[i].which == 0 && calls_[i].value == &g_refill_value;
    saw_b |= calls_[i].which == 1 && calls_[i].value == &g_b_value;
  }
  EXPECT_TRUE(saw_refill);
  EXPECT_TRUE(saw_b);
  for (const DestructorCall& call : calls_)
    EXPECT_TRUE(call.has_been_destroyed);
}

TEST_F(ThreadLocalStorageTest, GivenBackSlotRunsNoDestructor) {
  auto slot = std::make_unique<ThreadLocalStorage::Slot>(&RecordA);
  int value = 0;
  WaitableEvent stored;
  WaitableEvent slot_gone;
  std::thread thread([&] {
    slot->Set(&value);
    stored.Signal();
    slot_gone.Wait();
  });
  stored.Wait();
  slot.reset();
  slot_gone.Signal();
  thread.join();
  EXPECT_TRUE(calls_.empty());
}

// Numbers are handed out round the table; when one comes back to a new
// owner, the values stored under the old owner stay invisible.
TEST_F(ThreadLocalStorageTest, ReusedSlotNumberDoesNotSeeOldValues) {
  auto old_slot = std::make_unique<ThreadLocalStorage::Slot>();
  const int number = old_slot->slot_number_for_testing();
  int value = 0;
  old_slot->Set(&value);
  old_slot.reset();

  std::unique_ptr<ThreadLocalStorage::Slot> new_slot;
  for (int i = 0; i <= 256; ++i) {
    new_slot = std::make_unique<ThreadLocalStorage::Slot>();
    if (new_slot->slot_number_for_testing() == number)
      break;
    // Each one given back at once, so the search goes round the table.
    new_slot.reset();
  }
  ASSERT_TRUE(new_slot);
  ASSERT_EQ(new_slot->slot_number_for_testing(), number);
  EXPECT_EQ(new_slot->Get(), nullptr);
  new_slot->Set(&value);
  EXPECT_EQ(new_slot->Get(), &value);
  new_slot->Set(nullptr);
}

using ThreadLocalStorageDeathTest = ThreadLocalStorageTest;

// In a child process, where no slot has been handed out yet.
TEST_F(ThreadLocalStorageDeathTest, FirstSlotOfTheProcessIsNumberOne) {
  EXPECT_EXIT(
      {
        ThreadLocalStorage::Slot slot;
        ThreadLocalStorage::Slot next;
        _exit(slot.slot_number_for_testing() == 1 &&
                      next.slot_number_for_testing() == 2
                  ? 0
                  : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ThreadLocalStorageDeathTest, RunningOutOfSlotsIsFatal) {
  EXPECT_DEATH(
      {
        std::vector<std::unique_ptr<ThreadLocalStorage::Slot>> slots;
        for (int i = 0; i < 257; ++i)
          slots.push_back(std::make_unique<ThreadLocalStorage::Slot>());
      },
      "Check failed: slot_ != kInvalidSlotValue");
}

}  // namespace
}  // namespace mav_base
