/*
 * Hands out fixed-size blocks from an aligned slab through a list of free indexes. Take turns an
 * index into an address and GiveBack turns the address back into an index, both through stride_,
 * so the address arithmetic needs no lock.
 */
#include "mavel_base/core/block_pool.h"

#include <sanitizer/asan_interface.h>

#include "base/logging.h"

namespace mavel {

namespace {

size_t RoundUp(size_t value, size_t to) {
  return (value + to - 1) / to * to;
}

}  // namespace

BlockPool::BlockPool(size_t block_size, size_t alignment, size_t blocks)
    : stride_(RoundUp(block_size ? block_size : 1, alignment)),
      blocks_(blocks) {
  CHECK_GT(alignment, 0u);
  CHECK_LE(blocks, static_cast<size_t>(UINT32_MAX));
  // The extra alignment bytes leave room to shift the slab to an aligned start.
  memory_.reset(new unsigned char[stride_ * blocks_ + alignment]);
  const uintptr_t start = reinterpret_cast<uintptr_t>(memory_.get());
  slab_ = memory_.get() + (RoundUp(start, alignment) - start);
  // Reserved in full, so a later push_back under the lock never allocates.
  free_.reserve(blocks_);
  // Taken from the front first.
  for (size_t i = blocks_; i > 0; --i)
    free_.push_back(static_cast<uint32_t>(i - 1));
  ASAN_POISON_MEMORY_REGION(slab_, stride_ * blocks_);
}

BlockPool::~BlockPool() {
  // The heap may reuse this memory, so it must not stay poisoned.
  ASAN_UNPOISON_MEMORY_REGION(slab_, stride_ * blocks_);
}

void* BlockPool::Take() {
  uint32_t index = 0;
  {
    mav_base::AutoLock lock(lock_);
    if (free_.empty()) {
      misses_.fetch_add(1, std::memory_order_relaxed);
      return nullptr;
    }
    index = free_.back();
    free_.pop_back();
  }
  unsigned char* block = slab_ + static_cast<size_t>(index) * stride_;
  ASAN_UNPOISON_MEMORY_REGION(block, stride_);
  return block;
}

bool BlockPool::Owns(const void* block) const {
  const unsigned char* p = static_cast<const unsigned char*>(block);
  return p >= slab_ && p < slab_ + stride_ * blocks_;
}

bool BlockPool::GiveBack(void* block) {
  if (!Owns(block))
    return false;
  const size_t offset = static_cast<unsigned char*>(block) - slab_;
  CHECK_EQ(offset % stride_, 0u);
  // Poisoned before the index is listed; afterwards another thread could already have taken the
  // block.
  ASAN_POISON_MEMORY_REGION(block, stride_);
  mav_base::AutoLock lock(lock_);
  CHECK_LT(free_.size(), blocks_);
  free_.push_back(static_cast<uint32_t>(offset / stride_));
  return true;
}

size_t BlockPool::free_blocks() const {
  mav_base::AutoLock lock(lock_);
  return free_.size();
}

}  // namespace mavel
