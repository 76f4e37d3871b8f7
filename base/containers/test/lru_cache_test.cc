#include "base/containers/lru_cache.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

template <class Cache>
std::vector<typename Cache::key_type> KeysMostRecentFirst(const Cache& cache) {
  std::vector<typename Cache::key_type> keys;
  for (const auto& entry : cache)
    keys.push_back(entry.first);
  return keys;
}

// The bound the log rate control uses: the 2001st distinct key pushes out
// the one used least recently, not the one inserted first.
TEST(LRUCacheTest, NewKeyInFullCacheEvictsLeastRecentlyUsed) {
  constexpr size_t kMax = 2000;
  LRUCache<std::string, int> cache(kMax);
  for (size_t i = 0; i < kMax; ++i)
    cache.Put("key" + std::to_string(i), static_cast<int>(i));
  ASSERT_EQ(kMax, cache.size());

  // key0 becomes the most recent, so key1 is now the oldest.
  ASSERT_NE(cache.end(), cache.Get("key0"));
  cache.Put("new", -1);

  EXPECT_EQ(kMax, cache.size());
  EXPECT_EQ(cache.end(), cache.Get("key1"));
  auto key0 = cache.Get("key0");
  ASSERT_NE(cache.end(), key0);
  EXPECT_EQ(0, key0->second);
  EXPECT_NE(cache.end(), cache.Get("key2"));
  EXPECT_NE(cache.end(), cache.Get("new"));
}

TEST(LRUCacheTest, GetAndPutMoveEntriesToTheFront) {
  struct Step {
    enum { kPut, kGet } op;
    int key;
    int value;  // Put: value to store; Get: expected value, -1 = missing.
    std::vector<int> keys_after;
  };
  // A cache of three.
  const Step kSteps[] = {
      {Step::kPut, 1, 10, {1}},
      {Step::kPut, 2, 20, {2, 1}},
      {Step::kPut, 3, 30, {3, 2, 1}},
      {Step::kGet, 1, 10, {1, 3, 2}},
      {Step::kGet, 9, -1, {1, 3, 2}},
      // Full: the new key evicts 2, the least recently used.
      {Step::kPut, 4, 40, {4, 1, 3}},
      // A present key is replaced in place of growing, and nothing evicted.
      {Step::kPut, 3, 33, {3, 4, 1}},
      {Step::kGet, 3, 33, {3, 4, 1}},
      {Step::kGet, 2, -1, {3, 4, 1}},
  };
  LRUCache<int, int> cache(3);
  int n = 0;
  for (const auto& step : kSteps) {
    SCOPED_TRACE(n++);
    if (step.op == Step::kPut) {
      auto it = cache.Put(step.key, step.value);
      EXPECT_EQ(cache.begin(), it);
      EXPECT_EQ(step.value, it->second);
    } else {
      auto it = cache.Get(step.key);
      if (step.value < 0) {
        EXPECT_EQ(cache.end(), it);
      } else {
        ASSERT_NE(cache.end(), it);
        EXPECT_EQ(step.value, it->second);
      }
    }
    EXPECT_EQ(step.keys_after, KeysMostRecentFirst(cache));
  }
}

TEST(LRUCacheTest, MaxSizeZeroIsUnbounded) {
  LRUCache<int, int> cache(0);
  for (int i = 0; i < 5000; ++i)
    cache.Put(i, i);
  EXPECT_EQ(5000u, cache.size());
  EXPECT_NE(cache.end(), cache.Get(0));
}

TEST(LRUCacheTest, EraseAndShrinkDropEntriesAndTheirIndex) {
  LRUCache<int, std::unique_ptr<int>> cache(10);
  for (int i = 0; i < 6; ++i)
    cache.Put(i, std::make_unique<int>(i));
  // Most recent first: 5 4 3 2 1 0.

  auto next = cache.Erase(cache.Get(3));  // 3 5 4 2 1 0 -> 5 4 2 1 0
  EXPECT_EQ(cache.begin(), next);
  EXPECT_EQ(cache.end(), cache.Get(3));
  EXPECT_EQ((std::vector<int>{5, 4, 2, 1, 0}), KeysMostRecentFirst(cache));

  cache.ShrinkToSize(2);
  EXPECT_EQ((std::vector<int>{5, 4}), KeysMostRecentFirst(cache));
  EXPECT_EQ(cache.end(), cache.Get(2));
  EXPECT_EQ(cache.end(), cache.Get(0));

  // Shrinking to a larger size keeps everything.
  cache.ShrinkToSize(5);
  EXPECT_EQ(2u, cache.size());
  cache.ShrinkToSize(0);
  EXPECT_TRUE(cache.empty());

  // An erased key can come back.
  cache.Put(3, std::make_unique<int>(33));
  auto it = cache.Get(3);
  ASSERT_NE(cache.end(), it);
  EXPECT_EQ(33, *it->second);
}

}  // namespace
}  // namespace mav_base
