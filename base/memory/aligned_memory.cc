#include "base/memory/aligned_memory.h"

#include "base/logging.h"

namespace mav_base {

void* AlignedAlloc(size_t size, size_t alignment) {
  DCHECK_GT(size, 0U);
  DCHECK_EQ(alignment & (alignment - 1), 0U);
  DCHECK_EQ(alignment % sizeof(void*), 0U);
  void* ptr = nullptr;
  if (posix_memalign(&ptr, alignment, size) != 0)
    ptr = nullptr;
  // A caller cannot go on without its buffer.
  if (!ptr)
    CHECK(false);
  return ptr;
}

}  // namespace mav_base
