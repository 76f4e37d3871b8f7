/*
 * Checks a ring-buffer deque for its capacity steps, its element order across the wrap point,
 * element lifetimes and fatal checks on bad access. Several tests first bring the deque into a
 * chosen layout, full or wrapped, then compare it with expected contents through Contents(), which
 * reads it front to back; one follows std::deque step by step. Counted gives the lifetime test a
 * static count of live objects, which has to be back at zero when that test ends.
 */
#include "base/containers/circular_deque.h"

#include <stdint.h>

#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mav_base {
namespace circular_deque_test {
namespace {

template <typename T>
std::vector<T> Contents(const circular_deque<T>& d) {
  return std::vector<T>(d.begin(), d.end());
}

// Counts live instances; a second destruction of one instance is reported.
class Counted {
 public:
  explicit Counted(int value) : value_(value) { ++live_; }
  // Copies and moves count as new instances, because a moved-from object still has to be
  // destroyed. Assignment leaves the count alone: it neither starts nor ends a lifetime.
  Counted(const Counted& other) : value_(other.value_) { ++live_; }
  Counted(Counted&& other) : value_(other.value_) { ++live_; }
  Counted& operator=(const Counted&) = default;
  Counted& operator=(Counted&&) = default;
  ~Counted() {
    // The mark is set by the member initializer and cleared here, so a second destructor run on
    // the same storage finds 0 and reports it.
    EXPECT_EQ(alive_, kAlive) << "destroyed twice";
    alive_ = 0;
    --live_;
  }
  int value() const { return value_; }
  static int live() { return live_; }

 private:
  static constexpr uint32_t kAlive = 0xa11fe;
  static inline int live_ = 0;
  int value_;
  uint32_t alive_ = kAlive;
};

TEST(CircularDequeTest, GrowsByTheDocumentedSteps) {
  struct Case {
    const char* name;
    bool at_front;
  };
  const Case kCases[] = {{"back", false}, {"front", true}};
  // Capacity after the 1st, 2nd, ... insertion: 3 at first, then what is
  // needed while a quarter adds nothing, then by a quarter.
  const std::vector<size_t> kExpected = {3, 3, 3, 4, 5, 6, 7, 8, 10, 10, 12};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    circular_deque<int> d;
    EXPECT_EQ(d.capacity(), 0u);
    std::vector<size_t> capacities;
    for (int i = 0; i < static_cast<int>(kExpected.size()); ++i) {
      if (c.at_front)
        d.push_front(i);
      else
        d.push_back(i);
      capacities.push_back(d.capacity());
    }
    // The ninth insertion finds 8 slots full and adds 8 / 4 = 2, and the resulting 10 also holds
    // the tenth. The eleventh adds 10 / 4 = 2 again, giving 12.
    EXPECT_EQ(capacities, kExpected);
  }
}

TEST(CircularDequeTest, ShrinksOnlyWhenHalfIsFree) {
  struct Case {
    const char* name;
    bool from_front;
  };
  const Case kCases[] = {{"pop_back", false}, {"pop_front", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    circular_deque<int> d;
    d.reserve(20);
    for (int i = 0; i < 20; ++i)
      d.push_back(i);
    ASSERT_EQ(d.capacity(), 20u);
    // Down to size 11 only 9 of the 20 slots are free, less than half, so the buffer has to stay
    // as it is.
    while (d.size() > 11) {
      c.from_front ? d.pop_front() : d.pop_back();
      EXPECT_EQ(d.capacity(), 20u) << "size " << d.size();
    }
    // The tenth removal leaves 10 of 20 slots free, which triggers the shrink. The new capacity of
    // 12 is the 10 elements plus a quarter, rounded down, so a following push does not reallocate
    // at once.
    c.from_front ? d.pop_front() : d.pop_back();
    EXPECT_EQ(d.size(), 10u);
    EXPECT_EQ(d.capacity(), 12u);
    EXPECT_EQ(d.front(), c.from_front ? 10 : 0);
    EXPECT_EQ(d.back(), c.from_front ? 19 : 9);
  }

  // The smallest buffer is never shrunk.
  circular_deque<int> small;
  for (int i = 0; i < 3; ++i)
    small.push_back(i);
  while (!small.empty()) {
    small.pop_front();
    EXPECT_EQ(small.capacity(), 3u);
  }
}

TEST(CircularDequeTest, ReallocationAfterWrapAroundKeepsOrder) {
  circular_deque<int> d;
  for (int i = 0; i < 3; ++i)
    d.push_back(i);  // [0 1 2], capacity 3
  d.pop_front();
  d.pop_front();
  d.push_back(3);
  d.push_back(4);  // Wrapped: the range runs over the buffer's end.
  ASSERT_EQ(d.capacity(), 3u);
  EXPECT_EQ(Contents(d), (std::vector<int>{2, 3, 4}));
  // Three elements fill the capacity of 3, so this push grows it to 4, and the push_front after it
  // needs a fifth slot and grows it again.
  d.push_back(5);  // Re-allocates from the wrapped range.
  d.push_front(1);
  EXPECT_EQ(Contents(d), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(std::vector<int>(d.rbegin(), d.rend()),
            (std::vector<int>{5, 4, 3, 2, 1}));
  for (size_t i = 0; i < d.size(); ++i)
    EXPECT_EQ(d[i], static_cast<int>(i) + 1);
}

// Mixed operations against std::deque: any slip in the index arithmetic
// around the wrap point shows up as a mismatch.
TEST(CircularDequeTest, MatchesStdDequeUnderMixedOperations) {
  // The fixed seed makes each run replay the same operations, so a mismatch can be reproduced.
  std::mt19937 random(12345);
  circular_deque<int> d;
  std::deque<int> model;
  for (int step = 0; step < 5000; ++step) {
    // Values 0 to 5 insert and 6 to 9 remove, so the deque gains about one element every five
    // steps and passes through many reallocations. A removal drawn while the model is empty does
    // nothing.
    const int op = static_cast<int>(random() % 10);
    if (op < 3) {
      d.push_back(step);
      model.push_back(step);
    } else if (op < 6) {
      d.emplace_front(step);
      model.push_front(step);
    } else if (op < 8 && !model.empty()) {
      d.pop_back();
      model.pop_back();
    } else if (!model.empty()) {
      d.pop_front();
      model.pop_front();
    }
    ASSERT_EQ(d.size(), model.size());
    ASSERT_LE(d.size(), d.capacity());
    if (!model.empty()) {
      ASSERT_EQ(d.front(), model.front());
      ASSERT_EQ(d.back(), model.back());
      // Indexing and iterator arithmetic are both checked at one random position, since front and
      // back alone would miss an error in the middle.
      const size_t i = random() % model.size();
      ASSERT_EQ(d[i], model[i]);
      ASSERT_EQ(d.begin()[static_cast<ptrdiff_t>(i)], model[i]);
    }
  }
  EXPECT_EQ(Contents(d), std::vector<int>(model.begin(), model.end()));
}

TEST(CircularDequeTest, EachElementIsDestroyedExactlyOnce) {
  {
    circular_deque<Counted> d;
    for (int i = 0; i < 20; ++i)
      d.emplace_back(i);
    for (int i = 0; i < 5; ++i)
      d.pop_front();
    for (int i = 0; i < 7; ++i)
      d.emplace_front(100 + i);
    d.erase(d.begin() + 3, d.begin() + 6);
    // 20 added, 5 popped, 7 put in front and 3 erased leave 19 live objects.
    EXPECT_EQ(Counted::live(), static_cast<int>(d.size()));

    circular_deque<Counted> copy = d;
    EXPECT_EQ(Counted::live(), static_cast<int>(2 * d.size()));
    circular_deque<Counted> moved = std::move(copy);
    // The total is unchanged by the move, so the source keeps no live elements behind: 19 in d and
    // 19 in moved.
    EXPECT_EQ(Counted::live(), static_cast<int>(2 * d.size()));
    // The target already holds 19 elements; the count after clear() shows that those were released
    // too, not just the newly assigned ones.
    moved = d;
    moved.shrink_to_fit();
    EXPECT_EQ(moved.capacity(), moved.size());
    moved.clear();
    EXPECT_EQ(Counted::live(), static_cast<int>(d.size()));
    // d wraps here; its destructor destroys both pieces.
  }
  EXPECT_EQ(Counted::live(), 0);
}

TEST(CircularDequeTest, InsertingOneOfItsOwnElementsWhileGrowing) {
  // The argument refers into the buffer that growth replaces.
  circular_deque<std::string> d;
  for (int i = 0; i < 3; ++i)
    d.push_back(std::string(40, static_cast<char>('a' + i)));
  // The case depends on a full buffer: only then does the next insertion reallocate while its
  // argument still refers to an element of the old one. The same condition is asserted again
  // before each later insertion.
  ASSERT_EQ(d.size(), d.capacity());
  d.push_back(d.front());
  EXPECT_EQ(d.back(), std::string(40, 'a'));
  ASSERT_EQ(d.size(), d.capacity());
  d.push_front(d.back());
  EXPECT_EQ(d.front(), std::string(40, 'a'));
  ASSERT_EQ(d.size(), d.capacity());
  // The deque is now a a b c a, so d[1] is the original first string, this time passed through
  // emplace_back.
  d.emplace_back(d[1]);
  EXPECT_EQ(d.back(), std::string(40, 'a'));
  EXPECT_EQ(d.size(), 6u);
}

TEST(CircularDequeTest, EraseRemovesTheRangeAndKeepsTheRest) {
  struct Case {
    size_t first;
    size_t last;
    std::vector<int> expected;
  };
  const Case kCases[] = {
      {0, 0, {0, 1, 2, 3, 4, 5}},
      {0, 1, {1, 2, 3, 4, 5}},
      {2, 4, {0, 1, 4, 5}},
      {4, 6, {0, 1, 2, 3}},
      {0, 6, {}},
      {5, 6, {0, 1, 2, 3, 4}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.first << "-" << c.last);
    // Built so that the elements wrap around the buffer's end.
    circular_deque<int> d;
    for (int i = 0; i < 4; ++i)
      d.push_back(i + 2);
    d.push_front(1);
    d.push_front(0);
    auto it = d.erase(d.cbegin() + static_cast<ptrdiff_t>(c.first),
                      d.cbegin() + static_cast<ptrdiff_t>(c.last));
    EXPECT_EQ(Contents(d), c.expected);
    // The returned iterator stands at index first of what remains. Erasing 2-4 leaves 0 1 4 5 with
    // the iterator on the 4; erasing 4-6 leaves it at the end, and the empty range 0-0 returns the
    // beginning.
    EXPECT_EQ(it - d.begin(), static_cast<ptrdiff_t>(c.first));
  }

  circular_deque<int> d = {1, 2, 3};
  EXPECT_EQ(*d.erase(d.begin()), 2);
  EXPECT_EQ(Contents(d), (std::vector<int>{2, 3}));
}

TEST(CircularDequeTest, ConstructionAssignmentAndSwap) {
  // Two ints have to mean count and value, not a pair of iterators; the vector iterators below
  // select the range form.
  circular_deque<int> filled(3, 7);
  EXPECT_EQ(Contents(filled), (std::vector<int>{7, 7, 7}));
  circular_deque<int> defaulted(2);
  EXPECT_EQ(Contents(defaulted), (std::vector<int>{0, 0}));
  const std::vector<int> source = {4, 5, 6};
  circular_deque<int> ranged(source.begin(), source.end());
  EXPECT_EQ(Contents(ranged), source);

  ranged = {9, 8};
  EXPECT_EQ(Contents(ranged), (std::vector<int>{9, 8}));
  swap(ranged, filled);
  EXPECT_EQ(Contents(ranged), (std::vector<int>{7, 7, 7}));
  EXPECT_EQ(Contents(filled), (std::vector<int>{9, 8}));

  // unique_ptr cannot be copied, so this compiles only if push_back and the deque's move
  // constructor work by moving.
  circular_deque<std::unique_ptr<int>> owners;
  owners.push_back(std::make_unique<int>(1));
  circular_deque<std::unique_ptr<int>> taken = std::move(owners);
  EXPECT_TRUE(owners.empty());  // NOLINT: checking the moved-from state
  EXPECT_EQ(*taken.front(), 1);

  const circular_deque<int>& const_ref = filled;
  circular_deque<int>::const_iterator cit = filled.begin();
  EXPECT_TRUE(cit == const_ref.begin());
  EXPECT_EQ(const_ref.at(1), 8);
}

TEST(CircularDequeDeathTest, BadAccessStopsTheProcess) {
  circular_deque<int> d = {1, 2};
  // Index 2 equals the size, the first invalid one. The patterns are regular expressions, hence
  // the escaped parentheses.
  EXPECT_DEATH((void)d[2], "Check failed: i < size\\(\\) \\(2 vs. 2\\)");
  // Unlike at() of the standard containers, which throws std::out_of_range, this one ends the
  // process.
  EXPECT_DEATH((void)d.at(5), "Check failed: i < size\\(\\)");
  EXPECT_DEATH((void)*d.end(), "Check failed");
  circular_deque<int> empty;
  EXPECT_DEATH(empty.pop_back(), "Check failed: !empty\\(\\)");
  EXPECT_DEATH(empty.pop_front(), "Check failed: !empty\\(\\)");
  EXPECT_DEATH((void)empty.front(), "Check failed: !empty\\(\\)");
  EXPECT_DEATH((void)empty.back(), "Check failed: !empty\\(\\)");
  // Equal contents do not help: iterators of two different deques may not be compared.
  circular_deque<int> other = {1, 2};
  EXPECT_DEATH((void)(d.begin() == other.begin()), "Check failed");
}

}  // namespace
}  // namespace circular_deque_test
}  // namespace mav_base
