// Heap blocks with a chosen alignment, for buffers that SIMD code or a
// device interface reads.
#ifndef BASE_MEMORY_ALIGNED_MEMORY_H_
#define BASE_MEMORY_ALIGNED_MEMORY_H_

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace mav_base {

// `alignment` is a power of two and a multiple of sizeof(void*); `size` is
// not 0. Running out of memory ends the process. Free with AlignedFree().
void* AlignedAlloc(size_t size, size_t alignment);

inline void AlignedFree(void* ptr) {
  free(ptr);
}

// For std::unique_ptr<T, AlignedFreeDeleter>.
struct AlignedFreeDeleter {
  void operator()(void* ptr) const { AlignedFree(ptr); }
};

inline bool IsAligned(uintptr_t val, size_t alignment) {
  return (val & (alignment - 1)) == 0;
}

inline bool IsAligned(const void* val, size_t alignment) {
  return IsAligned(reinterpret_cast<uintptr_t>(val), alignment);
}

}  // namespace mav_base

#endif  // BASE_MEMORY_ALIGNED_MEMORY_H_
