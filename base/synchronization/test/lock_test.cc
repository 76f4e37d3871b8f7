#include "base/synchronization/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace mav_base {
namespace {

TEST(LockTest, TryFailsWhileAnotherThreadHoldsIt) {
  Lock lock;
  lock.Acquire();
  bool taken_while_held = true;
  std::thread([&] { taken_while_held = lock.Try(); }).join();
  EXPECT_FALSE(taken_while_held);
  lock.Release();

  bool taken_when_free = false;
  std::thread([&] {
    taken_when_free = lock.Try();
    if (taken_when_free)
      lock.Release();
  }).join();
  EXPECT_TRUE(taken_when_free);
}

TEST(LockTest, AutoUnlockFreesTheLockForItsScope) {
  Lock lock;
  AutoLock auto_lock(lock);
  {
    AutoUnlock auto_unlock(lock);
    bool taken = false;
    std::thread([&] {
      taken = lock.Try();
      if (taken)
        lock.Release();
    }).join();
    EXPECT_TRUE(taken);
  }
  // Held again: another thread can't have it.
  bool taken = true;
  std::thread([&] { taken = lock.Try(); }).join();
  EXPECT_FALSE(taken);
}

// Plain, unsynchronised counters updated under the lock: any lapse in mutual
// exclusion loses increments (and shows up under TSan).
TEST(LockTest, ExcludesUnderContention) {
  constexpr int kThreads = 8;
  constexpr int kIterations = 5000;
  Lock lock;
  int counter = 0;
  int inside = 0;
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIterations; ++i) {
        AutoLock auto_lock(lock);
        if (++inside != 1)
          overlap = true;
        ++counter;
        --inside;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(counter, kThreads * kIterations);
  EXPECT_FALSE(overlap);
}

TEST(LockTest, ReportsPriorityInheritance) {
  EXPECT_TRUE(internal::LockImpl::PriorityInheritanceAvailable());
}

}  // namespace
}  // namespace mav_base
