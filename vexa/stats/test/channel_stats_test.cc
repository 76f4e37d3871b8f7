#include "vexa/stats/channel_stats.h"

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>
#include "vexa/stats/audio_receive_jitter.h"
#include "vexa/stats/level_detector.h"

namespace vexa {
namespace {

TEST(ChannelStatsTest, DefaultsAndCopies) {
  LocalChannelStats local;
  EXPECT_FALSE(local.audio_source.bitrate.has_value());
  EXPECT_FALSE(local.video_qos.has_value());
  EXPECT_EQ(0u, local.audio_net.media_bitrate);
  RemoteChannelStats remote;
  // R21 is present with 0 from the start; R17 is not.
  ASSERT_TRUE(remote.video_net.av_timestamp_gap.has_value());
  EXPECT_EQ(0u, *remote.video_net.av_timestamp_gap);
  EXPECT_FALSE(remote.video_net.render_timestamp_gap.has_value());
  remote.user_id = "u";
  remote.audio_sink.values[7] = 25u;  // S8
  remote.video_sink.values[0] = 15u;  // W1
  RemoteChannelStats copy = remote;
  remote.audio_sink.values[7] = 1u;
  EXPECT_EQ("u", copy.user_id);
  EXPECT_EQ(25u, *copy.audio_sink.values[7]);
  EXPECT_EQ(15u, *copy.video_sink.values[0]);
  local.video_qos = LocalVideoQosStats{1, 2, 3};
  const LocalChannelStats local_copy = local;
  EXPECT_EQ(3u, local_copy.video_qos->value_3);
}

TEST(AudioReceiveJitterTest, LargestGapSinceLastRead) {
  struct Case {
    std::vector<int64_t> arrivals;
    uint32_t jitter;
  };
  const Case kCases[] = {
      {{}, 0},
      {{1000}, 0},
      {{1000, 1020, 1100, 1090}, 80},
      // Arrivals going back count by magnitude.
      {{5000, 4000, 4010}, 1000},
  };
  for (const Case& c : kCases) {
    AudioReceiveJitter jitter;
    for (int64_t t : c.arrivals)
      jitter.Update(t);
    EXPECT_EQ(c.jitter, jitter.GetJitter());
    EXPECT_EQ(0u, jitter.GetJitter());
  }
}

TEST(LevelDetectorTest, ReportsOncePerUnbrokenWindow) {
  struct Sample {
    int64_t t;
    uint32_t level;
    uint32_t result;
  };
  struct Case {
    const char* name;
    std::vector<Sample> samples;
  };
  const Case kCases[] = {
      {"steady level",
       {{0, 60, 0},
        {1000, 60, 0},
        {2000, 60, 0},
        {3000, 60, 0},
        {4000, 60, 0},
        {5000, 60, 60},
        // Only the 5000 ms sample stayed: the next report needs 5 s more.
        {6000, 60, 0},
        {9000, 60, 0},
        {10000, 90, 67}}},
      {"average of the window", {{0, 50, 0}, {2500, 100, 0}, {5000, 60, 70}}},
      {"a low level restarts the window",
       {{0, 60, 0},
        {3000, 40, 0},
        {5000, 60, 0},
        {9999, 60, 0},
        {10000, 60, 60}}},
      {"an older sample is ignored",
       {{0, 60, 0}, {4000, 60, 0}, {3000, 40, 0}, {5000, 60, 60}}},
  };
  for (const Case& c : kCases) {
    LevelDetector detector(50, 5000);
    for (const Sample& s : c.samples)
      EXPECT_EQ(s.result, detector.Update(s.t, s.level))
          << c.name << " at " << s.t;
  }
}

}  // namespace
}  // namespace vexa
