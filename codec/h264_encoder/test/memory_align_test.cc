#include "codec/h264_encoder/common/memory_align.h"

#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"

namespace Qv264Common {
namespace {

TEST(CMemoryAlignTest, AlignsToMultiplesOfSixteen) {
  const struct {
    uint32_t requested;
    uint32_t alignment;
  } kCases[] = {{0, 16},  {1, 16},  {8, 16},  {16, 16},
                {24, 16}, {32, 32}, {48, 48}, {64, 64}};
  for (const auto& c : kCases) {
    CMemoryAlign memory(c.requested);
    EXPECT_EQ(memory.alignment(), c.alignment) << c.requested;
    for (uint32_t size : {1u, 7u, 100u, 4096u}) {
      void* block = memory.QvsMalloc(size, "test");
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.alignment, 0u)
          << c.requested << " " << size;
      memory.QvsFree(block, "test");
    }
    EXPECT_EQ(memory.QvsGetMemoryUsage(), 0u);
  }
}

TEST(CMemoryAlignTest, CountsSizeAlignmentAndHeaderUntilFreed) {
  const struct {
    uint32_t alignment;
    uint32_t size;
    uint32_t cost;
  } kCases[] = {{16, 100, 127}, {16, 0, 27}, {32, 100, 143}, {64, 1, 76}};
  for (const auto& c : kCases) {
    CMemoryAlign memory(c.alignment);
    void* first = memory.QvsMalloc(5, "first");
    const uint32_t before = memory.QvsGetMemoryUsage();
    void* block = memory.QvsMalloc(c.size, "block");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(memory.QvsGetMemoryUsage() - before, c.cost) << c.size;
    memory.QvsFree(block, "block");
    EXPECT_EQ(memory.QvsGetMemoryUsage(), before);
    memory.QvsFree(first, "first");
    EXPECT_EQ(memory.QvsGetMemoryUsage(), 0u);
  }
}

TEST(CMemoryAlignTest, FreeOfNullChangesNothing) {
  CMemoryAlign memory(16);
  void* block = memory.QvsMalloc(10, "block");
  const uint32_t usage = memory.QvsGetMemoryUsage();
  memory.QvsFree(nullptr, "none");
  EXPECT_EQ(memory.QvsGetMemoryUsage(), usage);
  memory.QvsFree(block, "block");
}

TEST(CMemoryAlignTest, ZeroedBlocksAreZeroAndWholeBlocksAreWritable) {
  CMemoryAlign memory(32);
  std::vector<void*> blocks;
  for (uint32_t size = 1; size < 300; size += 37) {
    uint8_t* dirty = static_cast<uint8_t*>(memory.QvsMalloc(size, "dirty"));
    for (uint32_t i = 0; i < size; ++i)
      dirty[i] = 0xAB;
    memory.QvsFree(dirty, "dirty");
    uint8_t* block = static_cast<uint8_t*>(memory.QvsMallocz(size, "zero"));
    ASSERT_NE(block, nullptr);
    for (uint32_t i = 0; i < size; ++i)
      ASSERT_EQ(block[i], 0) << size << " " << i;
    blocks.push_back(block);
  }
  for (void* block : blocks)
    memory.QvsFree(block, "zero");
  EXPECT_EQ(memory.QvsGetMemoryUsage(), 0u);
}

TEST(CMemoryAlignTest, RefusedRequestLeavesCounterUnchanged) {
  CMemoryAlign memory(16);
  EXPECT_EQ(memory.QvsMalloc(UINT32_MAX, "huge"), nullptr);
  EXPECT_EQ(memory.QvsGetMemoryUsage(), 0u);
}

}  // namespace
}  // namespace Qv264Common
