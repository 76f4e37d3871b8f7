/*
 * Lends out storages of one capacity and takes them back for reuse. Take pops a free storage or,
 * below the limit, makes one, and holds a pool reference for it; when the last view lets go,
 * Storage::Release calls GiveBack, which pushes the storage on the free stack and drops that
 * reference. What the pool cannot serve comes from the heap and does not return here. Free
 * storages stay poisoned under ASan until they are taken or deleted.
 */
#include "mavel_base/core/copy_on_write_buffer_pool.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"

namespace mavel {

using Storage = CopyOnWriteBuffer::Storage;

CopyOnWriteBufferPool::CopyOnWriteBufferPool(size_t capacity,
                                             size_t max_storages)
    : capacity_(capacity), max_storages_(max_storages) {
  free_.reserve(max_storages_);
}

CopyOnWriteBufferPool::~CopyOnWriteBufferPool() {
  // Every storage that was out held a reference: all are back.
  DCHECK_EQ(free_.size(), made_);
  for (Storage* storage : free_) {
    ASAN_UNPOISON_MEMORY_REGION(storage->data.data(), storage->data.capacity());
    delete storage;
  }
}

CopyOnWriteBuffer CopyOnWriteBufferPool::Take(size_t size) {
  if (size > capacity_)
    return FromHeap(size);
  Storage* storage = nullptr;
  bool make = false;
  {
    mav_base::AutoLock lock(lock_);
    if (!free_.empty()) {
      storage = free_.back();
      free_.pop_back();
    } else if (made_ < max_storages_) {
      // Counted under the lock but made after it: with a limit of 2 and one made, only one of two
      // racing threads gets to make the second.
      ++made_;
      make = true;
    }
    if (storage || make)
      falling_back_ = false;
  }
  if (make) {
    storage = new Storage(BufferT<unsigned char, false>(0, capacity_), this);
  } else if (!storage) {
    return FromHeap(size);
  }
  ASAN_UNPOISON_MEMORY_REGION(storage->data.data(), storage->data.capacity());
  // Held for the storage until it comes back.
  AddRef();
  storage->data.EnsureCapacity(capacity_);
  storage->data.SetSize(size);
  return CopyOnWriteBuffer(mav_base::WrapRefCounted(storage), size);
}

CopyOnWriteBuffer CopyOnWriteBufferPool::FromHeap(size_t size) {
  heap_fallbacks_.fetch_add(1, std::memory_order_relaxed);
  bool warn = false;
  {
    mav_base::AutoLock lock(lock_);
    warn = !falling_back_;
    falling_back_ = true;
  }
  if (warn) {
    LOG(WARNING) << "buffer pool of " << capacity_ << " bytes cannot serve "
                 << size << " bytes (" << max_storages_
                 << " storages), using the heap";
  }
  // With a capacity of 2000, a request for 500 bytes gets room for 2000 and one for 3000 gets
  // 3000.
  return CopyOnWriteBuffer(size, std::max(size, capacity_));
}

// The order matters: once pushed, the storage may be taken by another thread, so it is poisoned
// before. The reference is dropped after the lock is let go, because that may delete the pool and
// the lock with it.
void CopyOnWriteBufferPool::GiveBack(Storage* storage) {
  // A read through a pointer kept past the last view shows under ASan.
  ASAN_POISON_MEMORY_REGION(storage->data.data(), storage->data.capacity());
  {
    mav_base::AutoLock lock(lock_);
    free_.push_back(storage);
  }
  // May be the last reference: the pool then deletes every storage.
  Release();
}

size_t CopyOnWriteBufferPool::made() const {
  mav_base::AutoLock lock(lock_);
  return made_;
}

size_t CopyOnWriteBufferPool::free_storages() const {
  mav_base::AutoLock lock(lock_);
  return free_.size();
}

}  // namespace mavel
