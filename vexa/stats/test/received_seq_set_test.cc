#include "vexa/stats/received_seq_set.h"

#include <stdint.h>

#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace vexa {
namespace {

// Every answer of the set must be the one an ordered set gives for the same
// inserts.
TEST(ReceivedSeqSetTest, AnswersAsAnOrderedSet) {
  constexpr uint64_t kWrap = uint64_t{1} << 32;
  constexpr uint64_t kSpan = ReceivedSeqSet::kRecentSpan;
  struct Case {
    const char* name;
    std::vector<uint64_t> inserts;
  };
  const Case kCases[] = {
      {"in order", {1, 2, 3, 4, 5}},
      {"duplicates", {1, 1, 2, 2, 2, 3, 1, 3}},
      {"reordered", {5, 3, 4, 1, 2, 8, 6, 7}},
      {"reordered with duplicates", {10, 12, 11, 12, 10, 9, 9, 13}},
      {"late packet below the lowest", {100, 101, 102, 7, 103}},
      {"across the 32-bit wrap",
       {kWrap - 2, kWrap - 1, kWrap + 1, kWrap, kWrap - 1, kWrap + 2}},
      {"a jump and back", {1, 2, 1000000, 3, 999999, 2}},
      // Around the edge of the span the bitmap covers.
      {"older than the recent span",
       {1, kSpan, kSpan + 1, 1, 2, kSpan + 1, 3, kSpan + 2, 2, 1}},
      {"the span moving on",
       {10, 10 + kSpan - 1, 10 + kSpan, 10, 11, 10 + kSpan, 11,
        10 + 2 * kSpan - 2, 11, 10 + kSpan, 10 + 2 * kSpan + 5, 10 + kSpan}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReceivedSeqSet set;
    std::set<uint64_t> reference;
    for (uint64_t seq : c.inserts) {
      EXPECT_EQ(reference.insert(seq).second, set.insert(seq)) << seq;
      ASSERT_EQ(reference.size(), set.size());
      EXPECT_EQ(*reference.begin(), set.lowest());
      EXPECT_EQ(*reference.rbegin(), set.highest());
    }
    const uint64_t lo = *reference.begin();
    for (uint64_t probe = lo > 2 ? lo - 2 : 0;
         probe <= *reference.rbegin() + 2 && probe < lo + 64; ++probe) {
      EXPECT_EQ(reference.count(probe) == 1, set.contains(probe)) << probe;
    }
    for (uint64_t seq : c.inserts) {
      for (uint64_t probe : {seq - 1, seq, seq + 1, seq + kSpan})
        EXPECT_EQ(reference.count(probe) == 1, set.contains(probe)) << probe;
    }
  }
}

TEST(ReceivedSeqSetTest, ClearEmptiesForTheNextWindow) {
  ReceivedSeqSet set;
  EXPECT_TRUE(set.empty());
  set.insert(4);
  set.insert(2);
  set.clear();
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(0u, set.size());
  EXPECT_FALSE(set.contains(2));
  EXPECT_TRUE(set.insert(2));
  EXPECT_EQ(2u, set.lowest());
  EXPECT_EQ(2u, set.highest());
}

}  // namespace
}  // namespace vexa
