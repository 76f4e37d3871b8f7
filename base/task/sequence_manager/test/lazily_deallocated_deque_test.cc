#include "base/task/sequence_manager/lazily_deallocated_deque.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {
namespace lazily_deallocated_deque_test {
namespace {

// The deque's clock, moved by the tests.
TimeTicks g_fake_now = TimeTicks::FromInternalValue(1000000);
TimeTicks FakeNow() {
  return g_fake_now;
}

using Deque = LazilyDeallocatedDeque<int, &FakeNow>;

std::vector<int> Contents(Deque& d) {
  std::vector<int> values;
  for (int value : d)
    values.push_back(value);
  return values;
}

TEST(LazilyDeallocatedDequeTest, KeepsOrderAcrossRingsFromBothEnds) {
  Deque d;
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) {
    d.push_back(i);
    expected.push_back(i);
  }
  for (int i = -1; i > -8; --i) {
    d.push_front(i);
    expected.insert(expected.begin(), i);
  }
  EXPECT_EQ(d.size(), expected.size());
  EXPECT_EQ(Contents(d), expected);
  for (int value : expected) {
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.front(), value);
    d.pop_front();
  }
  EXPECT_TRUE(d.empty());
}

TEST(LazilyDeallocatedDequeTest, GrowthAddsRingsOfTheGivenCapacities) {
  struct Case {
    int pushes;
    std::vector<size_t> ring_capacities;
  };
  // A ring of capacity c holds c - 1; the next one has c + c / 2 + 2.
  const Case kCases[] = {
      {3, {4}},
      {4, {4, 8}},
      {10, {4, 8}},
      {11, {4, 8, 14}},
  };
  for (const Case& c : kCases) {
    Deque d;
    for (int i = 0; i < c.pushes; ++i)
      d.push_back(i);
    ASSERT_EQ(d.ring_count_for_testing(), c.ring_capacities.size()) << c.pushes;
    for (size_t i = 0; i < c.ring_capacities.size(); ++i)
      EXPECT_EQ(d.ring_capacity_for_testing(i), c.ring_capacities[i]);
  }
}

TEST(LazilyDeallocatedDequeTest, PushFrontOnAFullHeadPrependsASmallRing) {
  Deque d;
  for (int i = 0; i < 10; ++i)
    d.push_back(i);  // Rings of 4 and 8.
  d.push_front(-1);  // The head (4, holding 3) is full.
  ASSERT_EQ(d.ring_count_for_testing(), 3u);
  EXPECT_EQ(d.ring_capacity_for_testing(0), 4u);
  EXPECT_EQ(d.front(), -1);
}

TEST(LazilyDeallocatedDequeTest, EmptiedHeadRingsAreFreedAsTheyDrain) {
  Deque d;
  for (int i = 0; i < 11; ++i)
    d.push_back(i);
  for (int i = 0; i < 3; ++i)
    d.pop_front();
  EXPECT_EQ(d.ring_count_for_testing(), 2u);
  while (!d.empty())
    d.pop_front();
  // The last ring stays for the next pushes.
  EXPECT_EQ(d.ring_count_for_testing(), 1u);
  EXPECT_EQ(d.capacity(), 14u);
}

TEST(LazilyDeallocatedDequeTest, ShrinksOnlyWhenWorthItAndAtMostEvery5s) {
  Deque d;
  for (int i = 0; i < 100; ++i)
    d.push_back(i);
  d.SetCapacity(56 + 50);  // Room for the 100.
  while (d.size() > 2)
    d.pop_front();
  d.SetCapacity(56);
  ASSERT_EQ(d.capacity(), 56u);
  ASSERT_EQ(d.max_size_for_testing(), 100u);

  // 101 + 16 is not below 56: no shrink, but the high-water mark resets.
  d.MaybeShrinkQueue();
  EXPECT_EQ(d.capacity(), 56u);
  EXPECT_EQ(d.max_size_for_testing(), 2u);

  // Now max(2 + 1, 4) + 16 < 56.
  d.MaybeShrinkQueue();
  EXPECT_EQ(d.capacity(), 4u);
  EXPECT_EQ(Contents(d), (std::vector<int>{98, 99}));

  // Grown again, it shrinks no sooner than 5 seconds after that.
  for (int i = 0; i < 40; ++i)
    d.push_back(i);
  while (d.size() > 2)
    d.pop_front();
  const size_t grown = d.capacity();
  ASSERT_GT(grown, 4u + 16u);
  d.MaybeShrinkQueue();
  d.MaybeShrinkQueue();
  EXPECT_EQ(d.capacity(), grown);
  EXPECT_EQ(d.max_size_for_testing(), 42u);
  g_fake_now += TimeDelta::FromSeconds(5);
  d.MaybeShrinkQueue();  // The mark of 42 still says no.
  EXPECT_EQ(d.capacity(), grown);
  d.MaybeShrinkQueue();
  EXPECT_EQ(d.capacity(), 4u);
}

TEST(LazilyDeallocatedDequeTest, NeverFilledDequeDoesNotShrink) {
  Deque d;
  d.MaybeShrinkQueue();
  EXPECT_EQ(d.capacity(), 0u);
}

TEST(LazilyDeallocatedDequeTest, SwapExchangesContentsAndRings) {
  Deque a;
  Deque b;
  for (int i = 0; i < 5; ++i)
    a.push_back(i);
  b.push_back(42);
  const size_t a_capacity = a.capacity();
  a.swap(b);
  EXPECT_EQ(Contents(a), (std::vector<int>{42}));
  EXPECT_EQ(Contents(b), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(b.capacity(), a_capacity);
}

TEST(LazilyDeallocatedDequeTest, DestroysMoveOnlyElementsOnce) {
  int destroyed = 0;
  struct Counted {
    explicit Counted(int* counter) : counter(counter) {}
    Counted(Counted&& other) : counter(other.counter) {
      other.counter = nullptr;
    }
    ~Counted() {
      if (counter)
        ++*counter;
    }
    int* counter;
  };
  {
    LazilyDeallocatedDeque<Counted, &FakeNow> d;
    for (int i = 0; i < 30; ++i)
      d.push_back(Counted(&destroyed));
    for (int i = 0; i < 10; ++i)
      d.pop_front();
    EXPECT_EQ(destroyed, 10);
    d.SetCapacity(64);
    EXPECT_EQ(destroyed, 10);
  }
  EXPECT_EQ(destroyed, 30);
}

TEST(LazilyDeallocatedDequeTest, ClaimedSlotsAreReadableOncePublished) {
  Deque d;
  d.push_back(1);
  std::vector<Deque::Claim> claims;
  // Claims across a ring boundary, as posting threads make them under
  // their owner's lock.
  for (int i = 0; i < 6; ++i)
    claims.push_back(d.ClaimBack());
  d.push_back(8);
  EXPECT_EQ(d.size(), 8u);

  // Published out of order, from another thread, while this one waits.
  std::thread publisher([&] {
    for (int i = 5; i >= 0; --i)
      Deque::Publish(claims[static_cast<size_t>(i)], 2 + i);
  });
  d.WaitForPublished();
  publisher.join();
  EXPECT_EQ(Contents(d), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));

  // Freed slots read as unpublished again when claimed anew.
  while (!d.empty())
    d.pop_front();
  Deque::Claim claim = d.ClaimBack();
  Deque::Publish(claim, 42);
  d.WaitForPublished();
  EXPECT_EQ(d.front(), 42);
}

TEST(LazilyDeallocatedDequeTest, SwappedClaimsArePublishedIntoTheNewOwner) {
  Deque incoming;
  Deque::Claim claim = incoming.ClaimBack();
  Deque work;
  work.swap(incoming);
  std::thread publisher([&] { Deque::Publish(claim, 7); });
  work.WaitForPublished();
  publisher.join();
  EXPECT_EQ(work.front(), 7);
  EXPECT_TRUE(incoming.empty());
}

// An owner working through the elements in order waits only for the one it
// reads: published ones are readable while later claims are still open, and
// reading (or dropping) an open one waits for its publisher.
TEST(LazilyDeallocatedDequeTest, ReadingWaitsOnlyForTheElementRead) {
  Deque d;
  std::vector<Deque::Claim> claims;
  for (int i = 0; i < 3; ++i)
    claims.push_back(d.ClaimBack());
  Deque::Publish(claims[0], 10);

  // The front is there; the two behind it are not looked at.
  EXPECT_EQ(d.front(), 10);
  EXPECT_FALSE(d.IsPublished());
  d.pop_front();

  // The new front is still being written: reading it waits for it.
  std::atomic<bool> published{false};
  std::thread publisher([&] {
    published.store(true);
    Deque::Publish(claims[1], 11);
  });
  EXPECT_EQ(d.front(), 11);
  EXPECT_TRUE(published.load());
  publisher.join();
  d.pop_front();

  // So does dropping an open element, when the deque goes.
  std::thread late_publisher([&] { Deque::Publish(claims[2], 12); });
  d.clear();
  late_publisher.join();
  EXPECT_TRUE(d.empty());
}

// The CPU time the calling thread has used.
TimeDelta ThreadCpuTime() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return TimeDelta::FromSeconds(ts.tv_sec) +
         TimeDelta::FromNanoseconds(ts.tv_nsec);
}

// A reader whose element stays unpublished (its publisher preempted, say)
// looks only briefly, then sleeps until the publisher wakes it: over a wait
// of 200 ms it uses a small part of a processor.
TEST(LazilyDeallocatedDequeTest, ReaderSleepsUntilALatePublication) {
  constexpr TimeDelta kPublisherDelay = TimeDelta::FromMilliseconds(200);
  Deque d;
  Deque::Claim claim = d.ClaimBack();
  std::thread publisher([&] {
    std::this_thread::sleep_for(
        std::chrono::microseconds(kPublisherDelay.InMicroseconds()));
    Deque::Publish(claim, 5);
  });
  const TimeDelta cpu_before = ThreadCpuTime();
  EXPECT_EQ(d.front(), 5);
  const TimeDelta cpu_spent = ThreadCpuTime() - cpu_before;
  publisher.join();
  EXPECT_LT(cpu_spent, kPublisherDelay / 4);
}

// A shrink moves the elements, which would mean waiting for an open claim:
// it is left for a later call instead.
TEST(LazilyDeallocatedDequeTest, ShrinkWaitsForNoOpenClaim) {
  Deque d;
  for (int i = 0; i < 100; ++i)
    d.push_back(i);
  while (d.size() > 1)
    d.pop_front();
  Deque::Claim claim = d.ClaimBack();
  const size_t grown = d.capacity();
  d.MaybeShrinkQueue();  // Resets the high-water mark of 100.
  d.MaybeShrinkQueue();
  EXPECT_EQ(d.capacity(), grown);

  Deque::Publish(claim, 100);
  EXPECT_TRUE(d.IsPublished());
  d.MaybeShrinkQueue();
  EXPECT_EQ(d.capacity(), 4u);
  EXPECT_EQ(Contents(d), (std::vector<int>{99, 100}));
}

}  // namespace
}  // namespace lazily_deallocated_deque_test
}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
