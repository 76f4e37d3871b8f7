/*
 * Tests Optional through its states, access, assignment, construction, comparison and swap. Where
 * it matters how a value got into or out of the slot, the tests store a Tracker, which counts its
 * constructions, assignments and destructions in an Events struct owned by the test. Comparing
 * those counters tells an assignment from a destroy-and-rebuild, which the stored value alone
 * could not. Reading an empty Optional is checked last, with death tests.
 */
#include "base/optional.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace mav_base {
namespace {

// Counts what happens to its values.
struct Events {
  int constructed = 0;
  int copy_constructed = 0;
  int move_constructed = 0;
  int copy_assigned = 0;
  int move_assigned = 0;
  int destroyed = 0;
};

// Reports to an Events object it does not own. Copies and moved-to objects share the same pointer,
// so the Events must outlive them all; the tests declare it before the Optionals for that reason.
class Tracker {
 public:
  Tracker(Events* events, int value) : events_(events), value_(value) {
    ++events_->constructed;
  }
  Tracker(const Tracker& other) : events_(other.events_), value_(other.value_) {
    ++events_->copy_constructed;
  }
  Tracker(Tracker&& other) : events_(other.events_), value_(other.value_) {
    // Marks the source as moved from, so a test that reads it by mistake sees -1 and not the old
    // value.
    other.value_ = -1;
    ++events_->move_constructed;
  }
  Tracker& operator=(const Tracker& other) {
    // The events_ pointer stays as it was, so an assignment is counted by the target's own Events.
    value_ = other.value_;
    ++events_->copy_assigned;
    return *this;
  }
  Tracker& operator=(Tracker&& other) {
    value_ = other.value_;
    other.value_ = -1;
    ++events_->move_assigned;
    return *this;
  }
  // Counts moved-from objects as well: a move leaves the source alive, and it still has to be
  // destroyed.
  ~Tracker() { ++events_->destroyed; }

  int value() const { return value_; }

 private:
  Events* events_;
  int value_;
};

// Optional must be exactly as copyable as its value. If it claimed to be copyable here, the traits
// would answer yes and the error would appear only when a copy was compiled.
static_assert(!std::is_copy_constructible_v<Optional<std::unique_ptr<int>>>);
static_assert(std::is_move_constructible_v<Optional<std::unique_ptr<int>>>);
static_assert(!std::is_copy_assignable_v<Optional<std::unique_ptr<int>>>);

TEST(OptionalTest, EmptyAndFullStates) {
  Optional<int> empty;
  EXPECT_FALSE(empty.has_value());
  EXPECT_FALSE(empty);
  Optional<int> from_nullopt(nullopt);
  EXPECT_FALSE(from_nullopt.has_value());

  Optional<int> full(5);
  EXPECT_TRUE(full.has_value());
  EXPECT_EQ(5, full.value());
  EXPECT_EQ(5, *full);

  full.reset();
  EXPECT_FALSE(full.has_value());
  // Assigning a plain value to an empty Optional fills it again.
  full = 8;
  EXPECT_EQ(8, *full);
  full = nullopt;
  EXPECT_FALSE(full.has_value());

  // The arguments after in_place go to the string's own constructor, here the one for a count and
  // a character, giving "zzz".
  Optional<std::string> text(std::in_place, 3, 'z');
  EXPECT_EQ("zzz", *text);
  EXPECT_EQ(3u, text->size());
}

TEST(OptionalTest, ValueOrReturnsValueOrDefault) {
  struct Case {
    Optional<int> optional;
    int expected;
  };
  const Case kCases[] = {{Optional<int>(), 9}, {Optional<int>(4), 4}};
  for (const auto& c : kCases)
    EXPECT_EQ(c.expected, c.optional.value_or(9));

  Optional<std::string> empty_text;
  EXPECT_EQ("default", empty_text.value_or("default"));
  Optional<std::unique_ptr<int>> owned(std::make_unique<int>(3));
  // The call on an rvalue moves the pointer out. On an lvalue the value would have to be copied,
  // which unique_ptr does not allow.
  std::unique_ptr<int> taken = std::move(owned).value_or(nullptr);
  ASSERT_TRUE(taken);
  EXPECT_EQ(3, *taken);
}

TEST(OptionalTest, EmplaceDestroysTheOldValueFirst) {
  Events events;
  Optional<Tracker> optional;
  optional.emplace(&events, 1);
  EXPECT_EQ(1, events.constructed);
  EXPECT_EQ(0, events.destroyed);

  Tracker& placed = optional.emplace(&events, 2);
  EXPECT_EQ(2, events.constructed);
  // One destruction after two constructions: the first value was ended to make room for the
  // second, and the second is still alive.
  EXPECT_EQ(1, events.destroyed);
  EXPECT_EQ(2, placed.value());
  // The returned reference must be the stored object itself, not a copy of it.
  EXPECT_EQ(&placed, &*optional);
  // Built in place: never copied or moved.
  EXPECT_EQ(0, events.copy_constructed + events.move_constructed);

  optional.reset();
  EXPECT_EQ(2, events.destroyed);
}

TEST(OptionalTest, AssignmentAssignsBuildsOrDestroys) {
  // One row for each mix of copy or move, full or empty source, and full or empty target. Full to
  // full assigns to the value in place, full to empty constructs one, empty to full destroys the
  // old one, and empty to empty touches nothing.
  struct Case {
    const char* name;
    bool source_full;
    bool target_full;
    bool move;
    // What happens to the target's slot.
    int copy_constructed;
    int move_constructed;
    int copy_assigned;
    int move_assigned;
    int destroyed;
  } const kCases[] = {
      {"copy full to full", true, true, false, 0, 0, 1, 0, 0},
      {"copy full to empty", true, false, false, 1, 0, 0, 0, 0},
      {"copy empty to full", false, true, false, 0, 0, 0, 0, 1},
      {"copy empty to empty", false, false, false, 0, 0, 0, 0, 0},
      {"move full to full", true, true, true, 0, 0, 0, 1, 0},
      {"move full to empty", true, false, true, 0, 1, 0, 0, 0},
      {"move empty to full", false, true, true, 0, 0, 0, 0, 1},
      {"move empty to empty", false, false, true, 0, 0, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Events events;
    Optional<Tracker> source;
    Optional<Tracker> target;
    if (c.source_full)
      source.emplace(&events, 10);
    if (c.target_full)
      target.emplace(&events, 20);
    // Drops the counts from the setup, so that just the assignment below is measured. The struct
    // is overwritten where it stands, so the pointers held by the trackers stay valid.
    events = Events();

    if (c.move)
      target = std::move(source);
    else
      target = source;

    EXPECT_EQ(c.copy_constructed, events.copy_constructed);
    EXPECT_EQ(c.move_constructed, events.move_constructed);
    EXPECT_EQ(c.copy_assigned, events.copy_assigned);
    EXPECT_EQ(c.move_assigned, events.move_assigned);
    EXPECT_EQ(c.destroyed, events.destroyed);
    // Whatever the target held before, it ends up full exactly when the source was full.
    EXPECT_EQ(c.source_full, target.has_value());
    if (c.source_full) {
      EXPECT_EQ(10, target->value());
    }
    // A moved-from source keeps its (moved-from) value.
    EXPECT_EQ(c.source_full, source.has_value());
  }
}

TEST(OptionalTest, CopyAndMoveConstructionFollowTheSource) {
  Events events;
  Optional<Tracker> full(std::in_place, &events, 7);
  Optional<Tracker> empty;

  Optional<Tracker> copied(full);
  Optional<Tracker> copied_empty(empty);
  // Comes after the copy, which needs the 7 still in place.
  Optional<Tracker> moved(std::move(full));
  EXPECT_EQ(7, copied->value());
  EXPECT_FALSE(copied_empty.has_value());
  EXPECT_EQ(7, moved->value());
  // One of each: copying the empty Optional constructs no Tracker.
  EXPECT_EQ(1, events.copy_constructed);
  EXPECT_EQ(1, events.move_constructed);
}

TEST(OptionalTest, ComparesWithOptionalsValuesAndNullopt) {
  const Optional<int> empty;
  const Optional<int> one(1);
  const Optional<int> two(2);

  EXPECT_TRUE(empty == nullopt);
  EXPECT_TRUE(nullopt == empty);
  EXPECT_FALSE(one == nullopt);
  EXPECT_TRUE(one != nullopt);
  EXPECT_TRUE(one == 1);
  EXPECT_TRUE(1 == one);
  EXPECT_FALSE(empty == 1);
  EXPECT_TRUE(empty != 1);
  EXPECT_TRUE(one != two);
  EXPECT_TRUE(empty == Optional<int>());
  // Empty orders before every value, and two full Optionals compare by their values.
  EXPECT_TRUE(empty < one);
  EXPECT_TRUE(one < two);
  EXPECT_FALSE(two < one);
  EXPECT_FALSE(one < empty);
  EXPECT_TRUE(one <= one);
  EXPECT_TRUE(two > one);
  // Holds because empty comes before any value, not because empty counts as some small number.
  EXPECT_TRUE(empty < 0);
  EXPECT_TRUE(0 < one);
}

TEST(OptionalTest, SwapExchangesStates) {
  Optional<std::string> a("a");
  Optional<std::string> b;
  // Only one side is full, so the value has to change places and leave its old slot empty. The
  // member swap below covers two full sides.
  swap(a, b);
  EXPECT_FALSE(a.has_value());
  EXPECT_EQ("a", *b);
  a = std::string("x");
  a.swap(b);
  EXPECT_EQ("a", *a);
  EXPECT_EQ("x", *b);
}

TEST(OptionalDeathTest, ReadingEmptyOptionalIsFatal) {
  Optional<std::string> empty;
  // Each access is a death test of its own, since the process ends at the first failed check. All
  // three must hit the same check, and the backslashes make the dot in the pattern literal.
  EXPECT_DEATH(empty.value(), "Check failed: storage_\\.is_populated_");
  EXPECT_DEATH(*empty, "Check failed: storage_\\.is_populated_");
  EXPECT_DEATH(empty->size(), "Check failed: storage_\\.is_populated_");
}

}  // namespace
}  // namespace mav_base
