// A one-byte flag that goes from unset to set once and never back. The weak
// pointers' invalidation mark is one of these: it is written on the owner's
// sequence and may be read on any thread without a lock.
#ifndef BASE_SYNCHRONIZATION_ATOMIC_FLAG_H_
#define BASE_SYNCHRONIZATION_ATOMIC_FLAG_H_

#include <stdint.h>

#include <atomic>

namespace mav_base {

// Owned by value by whoever needs the mark; Set() and IsSet() may be called
// on any thread.
class AtomicFlag {
 public:
  AtomicFlag() = default;
  AtomicFlag(const AtomicFlag&) = delete;
  AtomicFlag& operator=(const AtomicFlag&) = delete;
  ~AtomicFlag() = default;

  // Stores 1. Writes made before Set() are visible to a thread that sees
  // IsSet() return true.
  void Set();

  bool IsSet() const { return flag_.load(std::memory_order_acquire) != 0; }

 private:
  std::atomic<uint8_t> flag_{0};
};

}  // namespace mav_base

#endif  // BASE_SYNCHRONIZATION_ATOMIC_FLAG_H_
