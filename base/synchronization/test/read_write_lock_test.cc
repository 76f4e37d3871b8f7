#include "base/synchronization/read_write_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace mav_base {
namespace subtle {
namespace {

// Two readers hold the lock at the same moment: each waits, holding it, for
// the other to come in. A lock that let readers in one at a time would make
// both give up after the time limit.
TEST(ReadWriteLockTest, ReadersHoldItTogether) {
  ReadWriteLock lock;
  std::atomic<int> readers_inside{0};
  std::atomic<int> saw_both{0};
  auto reader = [&] {
    AutoReadLock auto_lock(lock);
    readers_inside.fetch_add(1);
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (readers_inside.load() < 2 &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    if (readers_inside.load() == 2)
      saw_both.fetch_add(1);
  };
  std::thread first(reader);
  std::thread second(reader);
  first.join();
  second.join();
  EXPECT_EQ(saw_both.load(), 2);
}

// Readers and writers hammer one plain value: a writer must be alone, and a
// reader must never see a writer inside or a half-made update.
TEST(ReadWriteLockTest, WriterIsExclusive) {
  constexpr int kWriters = 3;
  constexpr int kReaders = 5;
  constexpr int kIterations = 2000;
  ReadWriteLock lock;
  std::atomic<int> writers_inside{0};
  std::atomic<int> readers_inside{0};
  std::atomic<bool> violation{false};
  // Kept equal by every writer; a reader seeing them differ saw a write in
  // progress.
  long first = 0;
  long second = 0;

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIterations; ++i) {
        AutoWriteLock auto_lock(lock);
        if (writers_inside.fetch_add(1) != 0 || readers_inside.load() != 0)
          violation = true;
        ++first;
        ++second;
        writers_inside.fetch_sub(1);
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIterations; ++i) {
        AutoReadLock auto_lock(lock);
        readers_inside.fetch_add(1);
        if (writers_inside.load() != 0 || first != second)
          violation = true;
        readers_inside.fetch_sub(1);
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_FALSE(violation);
  EXPECT_EQ(first, kWriters * kIterations);
}

TEST(ReadWriteLockTest, TryReadFailsOnlyWhileAWriterHolds) {
  ReadWriteLock lock;
  ASSERT_TRUE(lock.TryReadAcquire());
  // Readers share.
  ASSERT_TRUE(lock.TryReadAcquire());
  lock.ReadRelease();
  lock.ReadRelease();
  bool while_written = true;
  {
    AutoWriteLock auto_lock(lock);
    std::thread reader([&] {
      while_written = lock.TryReadAcquire();
      if (while_written)
        lock.ReadRelease();
    });
    reader.join();
  }
  EXPECT_FALSE(while_written);
  EXPECT_TRUE(lock.TryReadAcquire());
  lock.ReadRelease();
}

}  // namespace
}  // namespace subtle
}  // namespace mav_base
