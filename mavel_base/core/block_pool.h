// BlockPool: a fixed number of equal blocks in one slab, for the objects a
// real-time thread makes and another thread frees (a captured block's
// packet is deleted on the send thread): taking and giving a block back
// allocate nothing. Types whose objects may come from a pool give
// themselves a class operator delete that hands a block of the pool back
// and any other pointer to the heap (AudioFrame::MakePooled,
// AudioPacket::MakePooled).
//
// Design: the slab is made by the constructor; free blocks are a stack of
// indexes under a short lock (nothing allocated and nothing called out
// while it is held). A Take with every block out returns null and is
// counted; the caller then uses the heap. Free blocks are poisoned under
// ASan. Guarded by BM_CallThreadAllocations (bench/audio_engine_bench.cc).
//
// Any thread. A pool must outlive every block it gave out; the pools of the
// types above live for the process (TypeBlockPool).
#ifndef MAVEL_BASE_CORE_BLOCK_POOL_H_
#define MAVEL_BASE_CORE_BLOCK_POOL_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/synchronization/lock.h"

namespace mavel {

class BlockPool {
 public:
  BlockPool(size_t block_size, size_t alignment, size_t blocks);
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool();

  // A block of at least block_size bytes; null when every block is out.
  void* Take();
  // Gives a block of this pool back and returns true; returns false, doing
  // nothing, for a pointer that is not one of its blocks.
  bool GiveBack(void* block);
  bool Owns(const void* block) const;

  size_t free_blocks() const;
  // Takes that found every block out.
  uint64_t misses() const { return misses_.load(std::memory_order_relaxed); }

 private:
  const size_t stride_;
  const size_t blocks_;
  std::unique_ptr<unsigned char[]> memory_;
  unsigned char* slab_ = nullptr;

  mutable mav_base::Lock lock_;
  std::vector<uint32_t> free_;  // guarded by lock_; never grows past blocks_
  std::atomic<uint64_t> misses_{0};
};

// The process's pool for objects of type T, made by the first Get and kept
// for the process (an object may be deleted while the process exits).
template <typename T>
class TypeBlockPool {
 public:
  static BlockPool* Get(size_t blocks) {
    BlockPool* pool = pool_.load(std::memory_order_acquire);
    if (pool)
      return pool;
    static BlockPool* const made = new BlockPool(sizeof(T), alignof(T), blocks);
    pool_.store(made, std::memory_order_release);
    return made;
  }
  // Null until the first Get.
  static BlockPool* IfMade() { return pool_.load(std::memory_order_acquire); }

 private:
  static inline std::atomic<BlockPool*> pool_{nullptr};
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_BLOCK_POOL_H_
