// internal::VectorBuffer: raw storage for a fixed number of T, allocated
// without constructing anything. The container that owns it (circular_deque)
// constructs and destroys the elements explicitly and knows which slots hold
// live ones; the buffer only frees the memory. Used on the owner's thread.
#ifndef BASE_CONTAINERS_VECTOR_BUFFER_H_
#define BASE_CONTAINERS_VECTOR_BUFFER_H_

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <type_traits>
#include <utility>

#include "base/containers/check_pointer_op.h"
#include "base/logging.h"
#include "base/numerics/checked_math.h"

namespace mav_base {
namespace internal {

template <typename T>
class VectorBuffer {
  static_assert(alignof(T) <= alignof(std::max_align_t),
                "malloc does not align over-aligned types");

 public:
  constexpr VectorBuffer() = default;

  explicit VectorBuffer(size_t count) : capacity_(count) {
    if (count == 0)
      return;
    const size_t bytes =
        (CheckedNumeric<size_t>(count) * sizeof(T)).ValueOrDie();
    buffer_ = static_cast<T*>(malloc(bytes));
    CHECK(buffer_);
  }

  VectorBuffer(VectorBuffer&& other) noexcept
      : buffer_(other.buffer_), capacity_(other.capacity_) {
    other.buffer_ = nullptr;
    other.capacity_ = 0;
  }

  VectorBuffer(const VectorBuffer&) = delete;
  VectorBuffer& operator=(const VectorBuffer&) = delete;

  // Frees the buffer held so far; the elements in it must already have been
  // destroyed or moved out by the owner.
  VectorBuffer& operator=(VectorBuffer&& other) noexcept {
    if (this == &other)
      return *this;
    free(buffer_);
    buffer_ = other.buffer_;
    capacity_ = other.capacity_;
    other.buffer_ = nullptr;
    other.capacity_ = 0;
    return *this;
  }

  ~VectorBuffer() { free(buffer_); }

  size_t capacity() const { return capacity_; }

  // The one-past-the-end slot may be named, so that its address can end a
  // range.
  T& operator[](size_t i) {
    CHECK_LE(i, capacity_);
    return buffer_[i];
  }
  const T& operator[](size_t i) const {
    CHECK_LE(i, capacity_);
    return buffer_[i];
  }

  T* begin() { return buffer_; }
  T* end() { return buffer_ + capacity_; }

  // Destroys the elements of [begin, end) in order.
  void DestructRange(T* begin, T* end) {
    MAV_CHECK_POINTER_LE(begin, end);
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (; begin != end; ++begin)
        begin->~T();
    }
  }

  // Moves [from_begin, from_end) to the raw slots at `to`, leaving the source
  // slots raw. The ranges must not overlap: elements are moved one by one
  // from the front.
  static void MoveRange(T* from_begin, T* from_end, T* to) {
    CHECK(!RangesOverlap(from_begin, from_end, to));
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (from_begin != from_end) {
        memcpy(static_cast<void*>(to), from_begin,
               static_cast<size_t>(from_end - from_begin) * sizeof(T));
      }
    } else {
      for (; from_begin != from_end; ++from_begin, ++to) {
        new (to) T(std::move(*from_begin));
        from_begin->~T();
      }
    }
  }

 private:
  static bool RangesOverlap(const T* from_begin,
                            const T* from_end,
                            const T* to) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(from_begin);
    const uintptr_t end = reinterpret_cast<uintptr_t>(from_end);
    const uintptr_t dest = reinterpret_cast<uintptr_t>(to);
    const uintptr_t dest_end =
        (CheckedNumeric<uintptr_t>(dest) + (end - begin)).ValueOrDie();
    return dest < end && begin < dest_end;
  }

  T* buffer_ = nullptr;
  size_t capacity_ = 0;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_CONTAINERS_VECTOR_BUFFER_H_
