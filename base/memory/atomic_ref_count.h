// The atomic reference count of the thread-safe counted objects.
#ifndef BASE_MEMORY_ATOMIC_REF_COUNT_H_
#define BASE_MEMORY_ATOMIC_REF_COUNT_H_

#include <stdint.h>

#include <atomic>

namespace mav_base {

// A 32-bit count with sequentially consistent increments and decrements.
// Embedded in the object it counts; usable from any thread.
class AtomicRefCount {
 public:
  constexpr AtomicRefCount() = default;
  explicit constexpr AtomicRefCount(int32_t initial) : ref_count_(initial) {}
  AtomicRefCount(const AtomicRefCount&) = delete;
  AtomicRefCount& operator=(const AtomicRefCount&) = delete;

  // Adds one and returns the value from before.
  int32_t Increment() { return ref_count_.fetch_add(1); }

  // Takes one away; false when the count reached 0, so the caller destroys
  // the object.
  bool Decrement() { return ref_count_.fetch_sub(1) != 1; }

  bool IsOne() const { return ref_count_.load() == 1; }
  bool IsZero() const { return ref_count_.load() == 0; }

  // For assertions only: the value may change right after it is read.
  int32_t SubtleRefCountForDebug() const {
    return ref_count_.load(std::memory_order_relaxed);
  }

 private:
  std::atomic<int32_t> ref_count_{0};
};

}  // namespace mav_base

#endif  // BASE_MEMORY_ATOMIC_REF_COUNT_H_
