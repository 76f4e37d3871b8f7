/*
 * Checks ShortPcmCache as a keyed store of byte buffers with a fixed number of entries, where a
 * read counts as use and decides which entry goes next.
 */
#include "audio/bgm/short_pcm_cache.h"

#include <string>

#include <gtest/gtest.h>

namespace mavel {
namespace audio {
namespace {

// The fill value identifies the clip, so checking the first byte is enough to tell which one came
// back.
BufferT<uint8_t> Bytes(uint8_t value) {
  BufferT<uint8_t> b(4);
  memset(b.data(), value, 4);
  return b;
}

TEST(ShortPcmCacheTest, EleventhClipEvictsTheLeastRecentlyUsed) {
  auto cache = mav_base::MakeRefCounted<ShortPcmCache>(10);
  for (int i = 0; i < 10; ++i)
    cache->Put("clip" + std::to_string(i), Bytes(static_cast<uint8_t>(i)));
  // Reading clip0 makes clip1 the oldest.
  ASSERT_TRUE(cache->Get("clip0"));
  // The cache is full at ten entries, so this put must push one out; the read of clip0 above makes
  // that clip1.
  cache->Put("clip10", Bytes(10));
  EXPECT_EQ(cache->size(), 10u);
  EXPECT_FALSE(cache->Get("clip1"));
  for (int i : {0, 2, 9, 10}) {
    std::optional<BufferT<uint8_t>> got =
        cache->Get("clip" + std::to_string(i));
    ASSERT_TRUE(got) << i;
    EXPECT_EQ(got->size(), 4u);
    EXPECT_EQ(got->data()[0], i);
  }
}

TEST(ShortPcmCacheTest, PutReplacesAndGetReturnsACopy) {
  auto cache = mav_base::MakeRefCounted<ShortPcmCache>(2);
  cache->Put("a", Bytes(1));
  cache->Put("a", Bytes(2));
  EXPECT_EQ(cache->size(), 1u);
  std::optional<BufferT<uint8_t>> first = cache->Get("a");
  ASSERT_TRUE(first);
  // Writing into the returned buffer must not reach the stored clip, so the next read still gives
  // 2.
  first->data()[0] = 99;
  EXPECT_EQ(cache->Get("a")->data()[0], 2);
  EXPECT_FALSE(cache->Get("b"));
}

}  // namespace
}  // namespace audio
}  // namespace mavel
