#include "mavel_base/core/pb_base.h"

#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

namespace mavel {
namespace pb {
namespace {

using internal::PbArena;

bool Aligned(const void* p) {
  return reinterpret_cast<uintptr_t>(p) % alignof(uint64_t) == 0;
}

// Aligned allocations are aligned whatever came before, also when the room
// left in a block holds the request but not its padding.
TEST(PbArenaTest, AlignedAllocationsAreAligned) {
  struct Case {
    size_t first_block;
    size_t before;
    size_t length;
  };
  const Case kCases[] = {
      {64, 1, 8},    {64, 3, 56},  {64, 7, 57},  {64, 60, 4},
      {64, 63, 1},   {64, 0, 64},  {64, 9, 2000}, {512, 5, 500},
      {512, 1, 511}, {512, 511, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.first_block << "/" << c.before << "/"
                                    << c.length);
    scoped_refptr<PbArena> arena = PbArena::Create(c.first_block);
    if (c.before)
      memset(arena->Allocate(c.before), 0xA5, c.before);
    void* at = arena->AllocateAligned(c.length);
    EXPECT_TRUE(Aligned(at));
    memset(at, 0x5A, c.length);
    // Later allocations neither move nor overlap it.
    char* next = arena->Allocate(3);
    EXPECT_TRUE(next >= static_cast<char*>(at) + c.length ||
                next + 3 <= static_cast<char*>(at));
  }
}

// A rewind gives back what came after the mark and the arena goes on from
// there.
TEST(PbArenaTest, RewindGivesBackLaterBlocks) {
  scoped_refptr<PbArena> arena = PbArena::Create(32);
  char* first = arena->Allocate(16);
  const PbArena::Mark mark = arena->GetMark();
  for (int i = 0; i < 20; ++i)
    memset(arena->Allocate(700), i, 700);
  arena->Rewind(mark);
  EXPECT_EQ(arena->Allocate(16), first + 16);
}

}  // namespace
}  // namespace pb
}  // namespace mavel
