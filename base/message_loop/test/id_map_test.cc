#include "base/message_loop/id_map.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace mav_base {
namespace {

TEST(IDMapTest, IdsCountUpFromOneAndAreNeverReused) {
  int a = 1;
  int b = 2;
  IDMap<int> map;
  EXPECT_TRUE(map.IsEmpty());
  const int id_a = map.Add(&a);
  const int id_b = map.Add(&b);
  EXPECT_EQ(1, id_a);
  EXPECT_EQ(2, id_b);
  EXPECT_EQ(&a, map.Lookup(id_a));
  map.Remove(id_a);
  EXPECT_EQ(nullptr, map.Lookup(id_a));
  EXPECT_EQ(3, map.Add(&a));
  EXPECT_EQ(2u, map.size());
}

TEST(IDMapTest, LookupOfUnknownOrNullEntriesIsNull) {
  IDMap<int> map;
  EXPECT_EQ(nullptr, map.Lookup(0));
  EXPECT_EQ(nullptr, map.Lookup(42));
  const int id = map.Add(nullptr);
  EXPECT_EQ(nullptr, map.Lookup(id));
  // Removing twice or removing an unknown id is harmless.
  map.Remove(id);
  map.Remove(id);
  map.Remove(99);
  EXPECT_TRUE(map.IsEmpty());
}

// Removals during a walk are marked and erased when the walk ends; the
// walk skips them.
TEST(IDMapTest, RemovingWhileIteratingIsDeferred) {
  int values[5] = {0, 1, 2, 3, 4};
  IDMap<int> map;
  for (int& v : values)
    map.Add(&v);

  std::vector<int> seen;
  {
    IDMap<int>::Iterator outer(&map);
    {
      IDMap<int>::Iterator it(&map);
      for (; !it.IsAtEnd(); it.Advance()) {
        seen.push_back(*it.GetCurrentValue());
        // Drops the current entry and the next one.
        if (it.GetCurrentKey() == 2) {
          map.Remove(2);
          map.Remove(3);
        }
      }
    }
    // Still deferred: an iterator is alive.
    EXPECT_EQ(nullptr, map.Lookup(3));
    EXPECT_EQ(3u, map.size());
  }
  EXPECT_EQ((std::vector<int>{0, 1, 3, 4}), seen);
  EXPECT_EQ(3u, map.size());
  std::set<int> left;
  for (IDMap<int>::Iterator it(&map); !it.IsAtEnd(); it.Advance())
    left.insert(it.GetCurrentKey());
  EXPECT_EQ((std::set<int>{1, 4, 5}), left);
}

}  // namespace
}  // namespace mav_base
