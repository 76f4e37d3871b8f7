/*
 * Checks that the pool lends storages out as copy-on-write buffers and takes each back only when
 * its last view is gone, on whichever thread that happens. Beyond its bound, or for a size over
 * its capacity, the heap serves instead and the pool counts it. Most tests fill a buffer with one
 * repeated value, so a storage reused too early shows up as wrong bytes.
 */
#include "mavel_base/core/copy_on_write_buffer_pool.h"

#include <stdint.h>
#include <string.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/allocation_counter.h"

namespace mavel {
namespace {

constexpr size_t kCapacity = 64;

scoped_refptr<CopyOnWriteBufferPool> MakePool(size_t max_storages) {
  return mav_base::MakeRefCounted<CopyOnWriteBufferPool>(kCapacity,
                                                         max_storages);
}

// Asks for 16 bytes, well within the capacity, so the pool can serve it while a storage is
// available.
CopyOnWriteBuffer Filled(CopyOnWriteBufferPool* pool, uint8_t value) {
  CopyOnWriteBuffer buffer = pool->Take(16);
  memset(buffer.data(), value, buffer.size());
  return buffer;
}

// An empty buffer passes too, so check the size separately where it matters.
bool AllBytesAre(const CopyOnWriteBuffer& buffer, uint8_t value) {
  for (size_t i = 0; i < buffer.size(); ++i) {
    if (buffer.cdata()[i] != value)
      return false;
  }
  return true;
}

TEST(CopyOnWriteBufferPoolTest, AStorageIsReusedOnlyOnceItsLastViewHasGone) {
  auto pool = MakePool(4);
  CopyOnWriteBuffer reader;
  {
    CopyOnWriteBuffer first = Filled(pool.get(), 1);
    // Once first goes out of scope, this slice is the only thing holding the storage.
    reader = first.Slice(4, 8);
  }
  // The reader still holds the storage: the next buffer is another one.
  CopyOnWriteBuffer second = Filled(pool.get(), 2);
  EXPECT_EQ(pool->made(), 2u);
  EXPECT_EQ(reader.size(), 8u);
  EXPECT_TRUE(AllBytesAre(reader, 1));
  const uint8_t* reader_bytes = reader.cdata();
  reader = CopyOnWriteBuffer();
  EXPECT_EQ(pool->free_storages(), 1u);
  // Now it is free, and comes back.
  CopyOnWriteBuffer third = pool->Take(16);
  // The slice began 4 bytes in, so the start of the reused storage lies 4 before it.
  EXPECT_EQ(third.cdata(), reader_bytes - 4);
  EXPECT_EQ(pool->made(), 2u);
  EXPECT_EQ(pool->heap_fallbacks(), 0u);
}

TEST(CopyOnWriteBufferPoolTest, WritingThroughASharedPooledBufferCopiesFirst) {
  auto pool = MakePool(4);
  CopyOnWriteBuffer writer = Filled(pool.get(), 7);
  const CopyOnWriteBuffer reader = writer;
  // The non-const data() call gives the writer its own copy before a byte is changed.
  memset(writer.data(), 9, writer.size());
  EXPECT_TRUE(AllBytesAre(reader, 7));
  EXPECT_TRUE(AllBytesAre(writer, 9));
  EXPECT_NE(reader.cdata(), writer.cdata());
}

TEST(CopyOnWriteBufferPoolTest, BeyondItsBoundTheHeapServesAndIsCounted) {
  struct Case {
    const char* name;
    // Counts all buffers out at once, including the last one, which alone uses the case's size.
    size_t held;
    size_t size;
    uint64_t fallbacks;
  };
  const Case kCases[] = {
      {"within the bound", 2, 16, 0},
      {"every storage out", 3, 16, 1},
      {"larger than the capacity", 1, kCapacity + 1, 1},
  };
  for (const Case& c : kCases) {
    auto pool = MakePool(2);
    std::vector<CopyOnWriteBuffer> held;
    // Takes all but the last. With 3 held, these two use up the pool and the third comes from the
    // heap.
    for (size_t i = 0; i + 1 < c.held; ++i)
      held.push_back(pool->Take(16));
    held.push_back(pool->Take(c.size));
    EXPECT_EQ(held.back().size(), c.size) << c.name;
    EXPECT_GE(held.back().capacity(), c.size) << c.name;
    // Buffers from the heap do not count as made by the pool.
    EXPECT_LE(pool->made(), 2u) << c.name;
    EXPECT_EQ(pool->heap_fallbacks(), c.fallbacks) << c.name;
  }
}

TEST(CopyOnWriteBufferPoolTest, TakingAllocatesNothingOnceWarm) {
  auto pool = MakePool(4);
  { CopyOnWriteBuffer warm = pool->Take(16); }
  // Starts after the warm-up, so making the pool and its first storage is not counted.
  mav_testing::ScopedAllocationCounter counter;
  for (int i = 0; i < 100; ++i) {
    CopyOnWriteBuffer buffer = pool->Take(16);
    memset(buffer.data(), i, buffer.size());
    // The move must not allocate either, and the storage is back by the end of each round.
    CopyOnWriteBuffer moved = std::move(buffer);
  }
  EXPECT_EQ(counter.total(), 0);
}

TEST(CopyOnWriteBufferPoolTest, BuffersOutliveTheOwnersReference) {
  auto pool = MakePool(2);
  CopyOnWriteBuffer kept = Filled(pool.get(), 3);
  // Drops the test's reference; the buffer must stay readable and writable without it.
  pool = nullptr;
  EXPECT_TRUE(AllBytesAre(kept, 3));
  memset(kept.data(), 4, kept.size());
  EXPECT_TRUE(AllBytesAre(kept, 4));
}

// The capture thread fills buffers and hands them to a send thread, which
// reads and lets go of them there, sometimes keeping a copy a little
// longer: every byte arrives as written, and no storage is handed out
// again while the send thread still reads it.
TEST(CopyOnWriteBufferPoolTest, BuffersLetGoOnAnotherThreadComeBackIntact) {
  constexpr int kBuffers = 3000;
  constexpr size_t kInFlight = 8;
  // Allows 18 storages. At most 8 are queued, one is being filled and the sender holds two, 11 in
  // all, so the heap is never needed.
  auto pool = MakePool(2 * kInFlight + 2);
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<CopyOnWriteBuffer> queue;
  bool done = false;
  int corrupt = 0;
  std::thread sender([&] {
    CopyOnWriteBuffer previous;
    int expected = 0;
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      // Returns only on an empty queue, so buffers still waiting when done is set are checked
      // first.
      changed.wait(lock, [&] { return done || !queue.empty(); });
      if (queue.empty())
        return;
      CopyOnWriteBuffer buffer = std::move(queue.front());
      queue.pop_front();
      // Reads without the lock, so the filling thread can run at the same time and an early reuse
      // could show.
      lock.unlock();
      changed.notify_all();
      if (!AllBytesAre(buffer, static_cast<uint8_t>(expected)))
        ++corrupt;
      // Buffers arrive in order, so the one kept from the last round holds the value before this
      // one, modulo 256.
      if (!previous.empty() &&
          !AllBytesAre(previous, static_cast<uint8_t>(expected - 1))) {
        ++corrupt;
      }
      // Every third buffer is read again with the next one.
      previous = expected % 3 == 0 ? buffer : CopyOnWriteBuffer();
      ++expected;
      // Lets go before locking, so the storage returns while the other thread is free to take one.
      buffer = CopyOnWriteBuffer();
      lock.lock();
    }
  });
  for (int i = 0; i < kBuffers; ++i) {
    CopyOnWriteBuffer buffer = Filled(pool.get(), static_cast<uint8_t>(i));
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return queue.size() < kInFlight; });
    queue.push_back(std::move(buffer));
    lock.unlock();
    changed.notify_all();
  }
  {
    // Setting done under the mutex keeps the sender from missing it between its check and its
    // sleep.
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  changed.notify_all();
  // Joining first makes corrupt safe to read and ensures the sender has let go of every buffer, so
  // all storages count as free.
  sender.join();
  EXPECT_EQ(corrupt, 0);
  EXPECT_EQ(pool->heap_fallbacks(), 0u);
  EXPECT_EQ(pool->free_storages(), pool->made());
}

}  // namespace
}  // namespace mavel
