#include "base/synchronization/condition_variable.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>
#include <vector>

#include "base/synchronization/lock.h"

namespace mav_base {
namespace {

// Producers and consumers share one queue under one lock; consumers wait on
// the condition while it is empty. Every item must be taken exactly once
// and nobody may be left waiting.
TEST(ConditionVariableTest, HandsEveryItemOverUnderContention) {
  constexpr int kProducers = 4;
  constexpr int kConsumers = 4;
  constexpr int kItemsPerProducer = 2000;
  Lock lock;
  ConditionVariable not_empty(&lock);
  std::deque<int> queue;
  int producers_left = kProducers;
  std::vector<int> taken(kProducers * kItemsPerProducer, 0);

  std::vector<std::thread> threads;
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&] {
      for (;;) {
        AutoLock auto_lock(lock);
        while (queue.empty() && producers_left > 0)
          not_empty.Wait();
        if (queue.empty())
          return;
        ++taken[queue.front()];
        queue.pop_front();
      }
    });
  }
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < kItemsPerProducer; ++i) {
        AutoLock auto_lock(lock);
        queue.push_back(p * kItemsPerProducer + i);
        not_empty.Signal();
      }
      AutoLock auto_lock(lock);
      if (--producers_left == 0)
        not_empty.Broadcast();
    });
  }
  for (auto& thread : threads)
    thread.join();

  EXPECT_TRUE(queue.empty());
  for (size_t i = 0; i < taken.size(); ++i)
    ASSERT_EQ(taken[i], 1) << "item " << i;
}

TEST(ConditionVariableTest, BroadcastWakesEveryWaiter) {
  constexpr int kWaiters = 6;
  Lock lock;
  ConditionVariable condition(&lock);
  ConditionVariable all_waiting(&lock);
  int waiting = 0;
  bool go = false;
  int woken = 0;

  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&] {
      AutoLock auto_lock(lock);
      if (++waiting == kWaiters)
        all_waiting.Signal();
      while (!go)
        condition.Wait();
      ++woken;
    });
  }
  {
    AutoLock auto_lock(lock);
    // Each waiter gave the lock up only inside Wait(), so once all have
    // counted in they are all blocked on the condition.
    while (waiting < kWaiters)
      all_waiting.Wait();
    go = true;
    condition.Broadcast();
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(woken, kWaiters);
}

}  // namespace
}  // namespace mav_base
