// HeapHandle: the position of an element inside an intrusive heap, kept by
// the element so that the heap can find and remove it in logarithmic time.
// The heap that holds the element updates it; Invalid() means "not in a
// heap". A plain value, used on the heap owner's sequence.
#ifndef BASE_CONTAINERS_HEAP_HANDLE_H_
#define BASE_CONTAINERS_HEAP_HANDLE_H_

#include <stddef.h>

namespace mav_base {

class HeapHandle {
 public:
  // The index -1 (as an unsigned size): no heap position.
  static constexpr size_t kInvalidIndex = static_cast<size_t>(-1);

  constexpr HeapHandle() = default;
  constexpr explicit HeapHandle(size_t index) : index_(index) {}

  static constexpr HeapHandle Invalid() { return HeapHandle(); }

  constexpr bool IsValid() const { return index_ != kInvalidIndex; }
  constexpr size_t index() const { return index_; }
  constexpr void reset() { index_ = kInvalidIndex; }

  friend constexpr bool operator==(HeapHandle lhs, HeapHandle rhs) {
    return lhs.index_ == rhs.index_;
  }

 private:
  size_t index_ = kInvalidIndex;
};

}  // namespace mav_base

#endif  // BASE_CONTAINERS_HEAP_HANDLE_H_
