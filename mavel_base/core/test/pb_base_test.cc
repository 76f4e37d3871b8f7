#include "mavel_base/core/pb_base.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mavel_base/core/pb_decoder.h"
#include "mavel_base/core/pb_encoder.h"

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
  std::vector<Case> cases = {
      {64, 1, 8},    {64, 3, 56},  {64, 7, 57},  {64, 60, 4},
      {64, 63, 1},   {64, 0, 64},  {64, 9, 2000}, {512, 5, 500},
      {512, 1, 511}, {512, 511, 1}, {40000, 39999, 8}, {40000, 39995, 4},
  };
  // Small first blocks are a whole kept chunk (4 KB with the arena): the
  // requests cross its end at some offset here.
  for (size_t before = 3990; before < 4100; before += 3)
    cases.push_back({64, before, 8});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first_block << "/" << c.before << "/"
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

// Arena memory is kept per thread for the next trees: trees built, read and
// dropped on several threads at once, some released on another thread than
// their own, keep their bytes (ASan and TSan watch the reuse).
TEST(PbArenaTest, TreesOnManyThreadsReuseArenaMemory) {
  auto build = [](int i) {
    scoped_refptr<PbEncoder> e = mav_base::MakeRefCounted<PbEncoder>();
    e->SetString(1, std::string(static_cast<size_t>(i % 7) * 300, 'a'));
    scoped_refptr<PbBase> m = e->SetMessage(2);
    m->SetUInt32(1, static_cast<uint32_t>(i));
    std::vector<uint8_t> bytes(e->BytesSize());
    EXPECT_TRUE(e->Encode(bytes.data(), bytes.size()));
    return bytes;
  };
  auto check = [](const std::vector<uint8_t>& bytes, int i) {
    scoped_refptr<PbDecoder> d = mav_base::MakeRefCounted<PbDecoder>();
    ASSERT_TRUE(d->Decode(bytes.data(), bytes.size()));
    EXPECT_EQ(d->GetString(1).size(), static_cast<size_t>(i % 7) * 300);
    scoped_refptr<PbBase> m = d->GetMessage(2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetVarints(1), i);
  };
  // Released by the thread that takes them.
  std::vector<scoped_refptr<PbBase>> handed_over(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i)
        check(build(i + t), i + t);
      scoped_refptr<PbEncoder> e = mav_base::MakeRefCounted<PbEncoder>();
      e->SetMessage(1)->SetString(1, "handed over");
      handed_over[t] = e;
    });
  }
  for (std::thread& t : threads)
    t.join();
  for (scoped_refptr<PbBase>& tree : handed_over) {
    EXPECT_EQ(tree->GetMessage(1)->GetString(1), "handed over");
    tree = nullptr;
  }
}

}  // namespace
}  // namespace pb
}  // namespace mavel
