#include "base/memory/aligned_memory.h"

#include <stdint.h>
#include <string.h>

#include <memory>

#include <gtest/gtest.h>

#include "base/sanitizer_flags.h"

namespace mav_base {
namespace {

TEST(AlignedMemoryTest, BlocksAreAlignedAndWritable) {
  struct Case {
    size_t size;
    size_t alignment;
  };
  const Case kCases[] = {
      {1, sizeof(void*)}, {8, 16}, {100, 32}, {4096, 64}, {10, 4096},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.size << " at " << c.alignment);
    std::unique_ptr<uint8_t, AlignedFreeDeleter> block(
        static_cast<uint8_t*>(AlignedAlloc(c.size, c.alignment)));
    ASSERT_TRUE(block);
    EXPECT_TRUE(IsAligned(block.get(), c.alignment));
    memset(block.get(), 0xab, c.size);
    EXPECT_EQ(block.get()[c.size - 1], 0xab);
  }
}

// The sanitizers' allocators stop the process with their own report before
// the allocation can fail back to the caller.
#if !MAV_ASAN_IS_ON() && !MAV_TSAN_IS_ON()
TEST(AlignedMemoryDeathTest, FailedAllocationIsFatal) {
  EXPECT_DEATH(AlignedAlloc(SIZE_MAX / 2, 64), "Check failed: false");
}
#endif

}  // namespace
}  // namespace mav_base
