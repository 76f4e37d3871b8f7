/*
 * Checks how the times of a frame get past a codec, which passes on only the pts. Mark() stores
 * the times of a frame going in, and Assign() puts them on the output with the same pts. Producer
 * times go from raw to encoded frames, consumer times from encoded frames to decoded pictures. An
 * entry can be taken once, and some outputs also drop entries with a lower pts. A fake clock makes
 * the added times exact; the last test runs both directions at once.
 */
#include "video/common/video_stats_data_cache.h"

#include <memory>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"
#include "video/common/native_pixel_frame_impl_v2.h"

namespace mavel {
namespace video {
namespace {

class VideoStatsDataCacheTest : public ::testing::Test {
 protected:
  VideoStatsDataCacheTest() : cache_(&clock_) {}

  // Cut to 32 bits, the width in which the tests compare chain times.
  uint32_t Now() const { return static_cast<uint32_t>(clock_.NowMs()); }
  void Advance(int64_t ms) {
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(ms));
  }
  // Without a SetMetaData() call the frame has no metadata at all, which two of the tests rely on.
  std::unique_ptr<NativePixelFrameImplV2> Raw(int64_t pts) {
    auto frame = std::make_unique<NativePixelFrameImplV2>(
        std::make_shared<TextureFrameOpenGLWrap>(1, 2, 2));
    frame->SetPts(pts);
    return frame;
  }

  // Declared before cache_, which is given its address and must not outlive it.
  mav_base::SimpleTestTickClock clock_;
  VideoStatsDataCache cache_;
};

TEST_F(VideoStatsDataCacheTest, ProducerTimesCrossTheEncoder) {
  auto raw = Raw(40);
  PixelFrameMetaData meta;
  // Only 11 and 12 come through. The third time is replaced by the time of Mark() and the fourth
  // by the time of Assign(), so 13 and 14 must not appear below.
  meta.producer_chain_timestamp = ProducerChainTimestamp{11, 12, 13, 14};
  raw->SetMetaData(meta);
  const uint32_t mark_time = Now();
  cache_.Mark(*raw);
  // A raw frame without producer time is not kept.
  cache_.Mark(*Raw(80));

  // Sets the two clock readings 30 ms apart, so that a mix-up of them would show.
  Advance(30);
  VideoFrame encoded;
  encoded.pts = 40;
  encoded.frame_type = kVideoFrameTypeP;
  cache_.Assign(&encoded);
  ASSERT_TRUE(encoded.producer_chain_timestamp.has_value());
  EXPECT_EQ(11u, encoded.producer_chain_timestamp->capture_time);
  EXPECT_EQ(12u, encoded.producer_chain_timestamp->preprocess_time);
  EXPECT_EQ(mark_time, encoded.producer_chain_timestamp->third_time);
  EXPECT_EQ(mark_time + 30,
            encoded.producer_chain_timestamp->encode_output_time);

  // Taken once.
  VideoFrame again;
  again.pts = 40;
  cache_.Assign(&again);
  EXPECT_FALSE(again.producer_chain_timestamp.has_value());
  VideoFrame none;
  none.pts = 80;
  cache_.Assign(&none);
  EXPECT_FALSE(none.producer_chain_timestamp.has_value());
}

TEST_F(VideoStatsDataCacheTest, KeyFrameDropsOlderMarks) {
  PixelFrameMetaData meta;
  meta.producer_chain_timestamp = ProducerChainTimestamp{1, 2, 3, 4};
  for (int64_t pts : {10, 20, 30}) {
    auto raw = Raw(pts);
    raw->SetMetaData(meta);
    cache_.Mark(*raw);
  }
  // The key frame at 20 takes its own entry and drops that of 10, while 30, which is still to come
  // out, stays.
  VideoFrame key;
  key.pts = 20;
  key.frame_type = kVideoFrameTypeIDR;
  cache_.Assign(&key);
  EXPECT_TRUE(key.producer_chain_timestamp.has_value());
  VideoFrame older;
  older.pts = 10;
  older.frame_type = kVideoFrameTypeP;
  cache_.Assign(&older);
  EXPECT_FALSE(older.producer_chain_timestamp.has_value());
  VideoFrame later;
  later.pts = 30;
  cache_.Assign(&later);
  EXPECT_TRUE(later.producer_chain_timestamp.has_value());
}

TEST_F(VideoStatsDataCacheTest, ConsumerTimesCrossTheDecoder) {
  VideoFrame encoded;
  encoded.pts = 100;
  // The 0 is the decode time, which Assign() fills in; 500 and 700 pass through unchanged.
  encoded.consumer_chain_timestamp = ConsumerChainTimestamp{500, 0, 700};
  cache_.Mark(encoded);
  // Marked after 100 though its pts is lower, so its removal below must go by pts and not by the
  // order of marking.
  VideoFrame earlier;
  earlier.pts = 60;
  earlier.consumer_chain_timestamp = ConsumerChainTimestamp{400, 0, 600};
  cache_.Mark(earlier);

  Advance(5);
  auto picture = Raw(100);
  PixelFrameMetaData meta;
  // Already on the picture before Assign(), which has to add the consumer times and keep these.
  meta.producer_chain_timestamp = ProducerChainTimestamp{9, 9, 9, 9};
  picture->SetMetaData(meta);
  std::shared_ptr<const PixelFrameMetaData> before = picture->GetMetaData();
  cache_.Assign(picture.get());
  std::shared_ptr<const PixelFrameMetaData> after = picture->GetMetaData();
  ASSERT_TRUE(after->consumer_chain_timestamp.has_value());
  EXPECT_EQ(500u, after->consumer_chain_timestamp->receive_time);
  EXPECT_EQ(Now(), after->consumer_chain_timestamp->decode_time);
  EXPECT_EQ(700u, after->consumer_chain_timestamp->render_time);
  EXPECT_EQ(9u, after->producer_chain_timestamp->capture_time);
  // A copy: the record an earlier reader holds is unchanged.
  EXPECT_FALSE(before->consumer_chain_timestamp.has_value());

  // The picture of pts 100 dropped the entry of 60.
  auto late = Raw(60);
  cache_.Assign(late.get());
  // Null also shows that a miss does not leave an empty record on the picture.
  EXPECT_EQ(nullptr, late->GetMetaData());
}

// Raw frames are marked on the producer's queue while the encoder's queue
// assigns; encoded frames are marked on the network side while the decoder
// assigns. Each pts is handed over once.
TEST_F(VideoStatsDataCacheTest, MarksAndAssignsFromSeveralThreads) {
  constexpr int kFrames = 500;
  PixelFrameMetaData meta;
  meta.producer_chain_timestamp = ProducerChainTimestamp{1, 2, 3, 4};
  std::vector<std::unique_ptr<NativePixelFrameImplV2>> raws;
  // Built before the threads start, so the producer thread does nothing but mark.
  for (int i = 0; i < kFrames; ++i) {
    raws.push_back(Raw(i));
    raws.back()->SetMetaData(meta);
  }
  int assigned = 0;
  std::thread producer([&] {
    for (const auto& raw : raws)
      cache_.Mark(*raw);
  });
  // Works on the same pts values as the producer side, so entries of the two directions must not
  // displace each other.
  std::thread consumer([&] {
    VideoFrame encoded;
    encoded.consumer_chain_timestamp = ConsumerChainTimestamp{1, 0, 2};
    for (int i = 0; i < kFrames; ++i) {
      encoded.pts = i;
      cache_.Mark(encoded);
      auto picture = Raw(i);
      cache_.Assign(picture.get());
    }
  });
  // Joined before the loop, so that each raw frame is marked by the time it is asked for. The
  // consumer is left running, and the calls below compete with it.
  producer.join();
  for (int i = 0; i < kFrames; ++i) {
    VideoFrame encoded;
    encoded.pts = i;
    encoded.frame_type = kVideoFrameTypeP;
    cache_.Assign(&encoded);
    assigned += encoded.producer_chain_timestamp.has_value();
  }
  consumer.join();
  EXPECT_EQ(kFrames, assigned);
}

}  // namespace
}  // namespace video
}  // namespace mavel
