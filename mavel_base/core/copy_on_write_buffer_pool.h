// CopyOnWriteBufferPool: storages of one capacity for the buffers a
// real-time thread fills and hands to other threads (a captured block's
// copy becomes a packet's payload and is freed on the send thread). Taking
// a buffer allocates nothing once the pool has made what is in flight; the
// storage comes back to the pool when the last view on it lets go, on
// whichever thread that is, so it is never reused while a reader holds it.
//
// Design: a stack of free storages under a short lock (no call out while it
// is held, nothing allocated under it). The pool makes at most
// `max_storages`; when all of them are out, or a buffer larger than the
// capacity is asked for, Take falls back to a heap buffer, counts it and
// warns once until the pool serves again. Guarded by BM_CallThreadAllocations
// (bench/audio_engine_bench.cc).
//
// Held by scoped_refptr; any thread. Every storage that is out holds a
// reference, so the pool outlives its owner until its buffers are back.
#ifndef MAVEL_BASE_CORE_COPY_ON_WRITE_BUFFER_POOL_H_
#define MAVEL_BASE_CORE_COPY_ON_WRITE_BUFFER_POOL_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
#include "mavel_base/core/copy_on_write_buffer.h"

namespace mavel {

class CopyOnWriteBufferPool
    : public mav_base::RefCountedThreadSafe<CopyOnWriteBufferPool> {
 public:
  CopyOnWriteBufferPool(size_t capacity, size_t max_storages);
  CopyOnWriteBufferPool(const CopyOnWriteBufferPool&) = delete;
  CopyOnWriteBufferPool& operator=(const CopyOnWriteBufferPool&) = delete;

  // A private buffer of `size` bytes (not initialised) with room for the
  // pool's capacity.
  CopyOnWriteBuffer Take(size_t size);

  size_t capacity() const { return capacity_; }
  // Storages made so far (at most max_storages) and those free now.
  size_t made() const;
  size_t free_storages() const;
  // Buffers that came from the heap because the pool could not serve.
  uint64_t heap_fallbacks() const {
    return heap_fallbacks_.load(std::memory_order_relaxed);
  }

 private:
  friend class mav_base::RefCountedThreadSafe<CopyOnWriteBufferPool>;
  friend class CopyOnWriteBuffer::Storage;
  ~CopyOnWriteBufferPool();

  // The last view on `storage` let go of it.
  void GiveBack(CopyOnWriteBuffer::Storage* storage);
  CopyOnWriteBuffer FromHeap(size_t size);

  const size_t capacity_;
  const size_t max_storages_;

  mutable mav_base::Lock lock_;
  // Reserved for every storage the pool may make: pushing never allocates.
  std::vector<CopyOnWriteBuffer::Storage*> free_;  // guarded by lock_
  size_t made_ = 0;                                // guarded by lock_
  bool falling_back_ = false;                      // guarded by lock_
  std::atomic<uint64_t> heap_fallbacks_{0};
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_COPY_ON_WRITE_BUFFER_POOL_H_
