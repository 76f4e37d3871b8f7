/*
 * Pins down the 16-byte form of TaskTraits by copying objects into byte arrays, and checks the
 * accessors against it. Byte 0 holds the extension id, 1 to 8 its data, 9 the priority, 10 the
 * shutdown behaviour, 11 the thread policy, and 12 to 15 four flags. In bytes 9 and 11 the top
 * bit, 0x80, records that the value was given explicitly; InheritPriority() depends on it, and the
 * accessors leave it out.
 */
#include "base/task/task_traits.h"

#include <stdint.h>
#include <string.h>

#include <array>

#include "gtest/gtest.h"

namespace mav_base {
namespace {

// TaskTraits has to be exactly 16 bytes: the copy takes its length from the traits, while the
// array is fixed.
std::array<uint8_t, 16> Bytes(const TaskTraits& traits) {
  std::array<uint8_t, 16> bytes;
  memcpy(bytes.data(), &traits, sizeof(traits));
  return bytes;
}

// The byte layout is what the pool and the executors read.
TEST(TaskTraitsTest, BuiltFormsHaveTheirBytes) {
  struct Case {
    const char* name;
    TaskTraits traits;
    // The value, plus 0x80 if it was given: the default USER_BLOCKING is a plain 2, and an
    // explicit USER_VISIBLE is 1 + 0x80 = 0x81.
    uint8_t priority_byte;
    // Carries no marker bit: BLOCK_SHUTDOWN is a plain 2 even when given.
    uint8_t shutdown_byte;
    // PREFER_BACKGROUND has the value 0, so only the marker tells a given one, 0x80, from the
    // default 0.
    uint8_t policy_byte;
    uint8_t flags[4];  // may block, sync primitives, pool, current thread
  };
  const Case kCases[] = {
      {"defaults", TaskTraits(), 2, 1, 0, {0, 0, 0, 0}},
      {"pool", {ThreadPool()}, 2, 1, 0, {0, 0, 1, 0}},
      {"pool, best effort",
       {ThreadPool(), TaskPriority::BEST_EFFORT},
       0x80,
       1,
       0,
       {0, 0, 1, 0}},
      {"pool, user visible, foreground",
       {ThreadPool(), TaskPriority::USER_VISIBLE,
        ThreadPolicy::MUST_USE_FOREGROUND},
       0x81,
       1,
       0x81,
       {0, 0, 1, 0}},
      {"pool, background policy given",
       {ThreadPool(), ThreadPolicy::PREFER_BACKGROUND},
       2,
       1,
       0x80,
       {0, 0, 1, 0}},
      {"current thread, may block, block shutdown",
       {CurrentThread(), MayBlock(), TaskShutdownBehavior::BLOCK_SHUTDOWN},
       2,
       2,
       0,
       {1, 0, 0, 1}},
      {"sync primitives, continue on shutdown",
       {WithBaseSyncPrimitives(), TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN},
       2,
       0,
       0,
       {0, 1, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::array<uint8_t, 16> bytes = Bytes(c.traits);
    EXPECT_EQ(bytes[0], 0);  // no extension
    EXPECT_EQ(bytes[9], c.priority_byte);
    EXPECT_EQ(bytes[10], c.shutdown_byte);
    EXPECT_EQ(bytes[11], c.policy_byte);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(bytes[12 + i], c.flags[i]) << "flag byte " << 12 + i;
  }
}

TEST(TaskTraitsTest, AccessorsReadTheValuesWithoutTheExplicitBit) {
  constexpr TaskTraits traits = {ThreadPool(), TaskPriority::BEST_EFFORT,
                                 ThreadPolicy::MUST_USE_FOREGROUND};
  // Evaluated at compile time, so a wrong accessor breaks the build instead of failing at run
  // time.
  static_assert(traits.priority() == TaskPriority::BEST_EFFORT);
  static_assert(traits.priority_set_explicitly());
  static_assert(traits.thread_policy() == ThreadPolicy::MUST_USE_FOREGROUND);
  static_assert(traits.thread_policy_set_explicitly());
  static_assert(traits.shutdown_behavior() ==
                TaskShutdownBehavior::SKIP_ON_SHUTDOWN);
  static_assert(traits.use_thread_pool() && !traits.use_current_thread());

  constexpr TaskTraits defaults = {ThreadPool()};
  static_assert(defaults.priority() == TaskPriority::USER_BLOCKING);
  static_assert(!defaults.priority_set_explicitly());
  static_assert(!defaults.thread_policy_set_explicitly());
  EXPECT_FALSE(defaults.may_block());
}

TEST(TaskTraitsTest, InheritPriorityOnlyFillsAnImplicitPriority) {
  struct Case {
    TaskTraits traits;
    TaskPriority inherited;
    TaskPriority expected;
    // An inherited priority is stored without 0x80 and so still counts as implicit: inheriting
    // USER_VISIBLE gives 1, whereas the explicit one stays 0x81.
    uint8_t expected_byte;
  };
  const Case kCases[] = {
      {{ThreadPool()}, TaskPriority::BEST_EFFORT, TaskPriority::BEST_EFFORT, 0},
      {{ThreadPool()},
       TaskPriority::USER_VISIBLE,
       TaskPriority::USER_VISIBLE,
       1},
      {{ThreadPool(), TaskPriority::USER_VISIBLE},
       TaskPriority::BEST_EFFORT,
       TaskPriority::USER_VISIBLE,
       0x81},
  };
  for (const Case& c : kCases) {
    // Worked on as a copy, because InheritPriority() changes the object in place and the table is
    // const.
    TaskTraits traits = c.traits;
    traits.InheritPriority(c.inherited);
    EXPECT_EQ(traits.priority(), c.expected);
    EXPECT_EQ(Bytes(traits)[9], c.expected_byte);
  }
}

TEST(TaskTraitsTest, ExtensionTakesTheFirstNineBytes) {
  // Each data byte equals its own offset in the object, which lets the loop below compare bytes[i]
  // with i.
  const TaskTraits traits = {
      TaskTraitsExtensionStorage(3, {1, 2, 3, 4, 5, 6, 7, 8}),
      TaskPriority::BEST_EFFORT};
  EXPECT_EQ(traits.extension_id(), 3);
  const std::array<uint8_t, 16> bytes = Bytes(traits);
  EXPECT_EQ(bytes[0], 3);
  for (int i = 1; i <= 8; ++i)
    EXPECT_EQ(bytes[i], i);
  EXPECT_EQ(bytes[9], 0x80);
  // The priorities are the same, so only the extension can make the two differ: equality has to
  // cover it.
  EXPECT_FALSE(traits == TaskTraits(TaskPriority::BEST_EFFORT));
}

}  // namespace
}  // namespace mav_base
