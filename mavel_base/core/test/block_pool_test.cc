#include "mavel_base/core/block_pool.h"

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/audio_packet.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace {

TEST(BlockPoolTest, BlocksAreAlignedDistinctAndComeBack) {
  BlockPool pool(24, 16, 3);
  std::vector<void*> blocks;
  for (int i = 0; i < 3; ++i) {
    void* block = pool.Take();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    memset(block, i, 24);
    blocks.push_back(block);
  }
  EXPECT_NE(blocks[0], blocks[1]);
  EXPECT_NE(blocks[1], blocks[2]);
  EXPECT_EQ(pool.Take(), nullptr);
  EXPECT_EQ(pool.misses(), 1u);
  int outside = 0;
  EXPECT_FALSE(pool.GiveBack(&outside));
  EXPECT_TRUE(pool.GiveBack(blocks[1]));
  EXPECT_EQ(pool.free_blocks(), 1u);
  EXPECT_EQ(pool.Take(), blocks[1]);
}

// Pooled frames and packets, made here and deleted on another thread, the
// way a captured block's packet leaves for the send thread: making them
// allocates nothing once the pools exist, and every block comes back.
template <typename T>
void MakeHereDeleteThere(size_t pooled) {
  std::unique_ptr<T> warm = T::MakePooled();
  BlockPool* pool = TypeBlockPool<T>::IfMade();
  ASSERT_NE(pool, nullptr);
  const size_t free_before = pool->free_blocks() + 1;
  warm.reset();
  ASSERT_EQ(pool->free_blocks(), free_before);
  constexpr int kRounds = 2000;
  std::mutex mutex;
  std::vector<std::unique_ptr<T>> handed;
  std::atomic<bool> done{false};
  std::thread deleter([&] {
    while (true) {
      std::vector<std::unique_ptr<T>> batch;
      {
        std::lock_guard<std::mutex> lock(mutex);
        batch.swap(handed);
      }
      if (batch.empty() && done.load())
        return;
      batch.clear();
      std::this_thread::yield();
    }
  });
  int allocations = 0;
  for (int i = 0; i < kRounds; ++i) {
    std::unique_ptr<T> object;
    {
      mav_testing::ScopedAllocationCounter counter;
      object = T::MakePooled();
      allocations += counter.total();
    }
    // At most a quarter of the pool waits here and a quarter is being
    // deleted there, so the pool never runs out.
    std::lock_guard<std::mutex> lock(mutex);
    if (handed.size() < pooled / 4)
      handed.push_back(std::move(object));
  }
  done.store(true);
  deleter.join();
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(pool->free_blocks(), free_before);
}

TEST(BlockPoolTest, PooledFramesDeletedOnAnotherThreadComeBack) {
  MakeHereDeleteThere<audio::AudioFrame>(audio::AudioFrame::kPooledFrames);
}

TEST(BlockPoolTest, PooledPacketsDeletedOnAnotherThreadComeBack) {
  MakeHereDeleteThere<audio::AudioPacket>(audio::AudioPacket::kPooledPackets);
}

TEST(BlockPoolTest, WithEveryPooledPacketOutTheHeapServes) {
  std::vector<std::unique_ptr<audio::AudioPacket>> out;
  BlockPool* pool = nullptr;
  do {
    out.push_back(audio::AudioPacket::MakePooled());
    pool = TypeBlockPool<audio::AudioPacket>::IfMade();
  } while (pool->free_blocks() > 0);
  const uint64_t misses = pool->misses();
  std::unique_ptr<audio::AudioPacket> extra = audio::AudioPacket::MakePooled();
  ASSERT_NE(extra, nullptr);
  EXPECT_FALSE(pool->Owns(extra.get()));
  EXPECT_EQ(pool->misses(), misses + 1);
  extra->payload = CopyOnWriteBuffer("abc", 3);
  extra.reset();
  // Plain packets and frames never come from the pools.
  auto plain = std::make_unique<audio::AudioPacket>();
  EXPECT_FALSE(pool->Owns(plain.get()));
  const size_t out_count = out.size();
  out.clear();
  EXPECT_EQ(pool->free_blocks(), out_count);
}

}  // namespace
}  // namespace mavel
