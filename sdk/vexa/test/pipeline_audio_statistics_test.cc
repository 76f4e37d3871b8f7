#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "gtest/gtest.h"
#include "sdk/vexa/test/pipeline_audio_test_fixture.h"
#include "vexa/stats/channel_stats.h"

namespace mavel {
namespace vexa {
namespace {

TEST(PipelineStatisticsTest, CopiesByMeaningAndConvertsTheRecords) {
  ::vexa::VexaStats stats;
  stats.app_cpu = 11;
  stats.system_cpu = 22;
  stats.up_loss = 3;
  stats.down_loss = 4;
  stats.rtt = 55;
  stats.gateway_rtt = 66;
  stats.sent_bytes = 1000;
  stats.received_bytes = 2000;
  const internal::VexaStatistics empty = Pipeline::ToVexaStatistics(stats);
  EXPECT_EQ(3u, empty.up_loss);
  EXPECT_EQ(4u, empty.down_loss);
  EXPECT_EQ(11u, empty.app_cpu);
  EXPECT_EQ(22u, empty.system_cpu);
  EXPECT_EQ(55u, empty.rtt);
  EXPECT_EQ(66u, empty.gateway_rtt);
  EXPECT_EQ(1000u, empty.sent_bytes);
  EXPECT_EQ(2000u, empty.received_bytes);
  EXPECT_TRUE(empty.local_statistics.empty());
  EXPECT_TRUE(empty.remote_statistics.empty());

  struct RemoteCase {
    uint32_t engine_type;
    internal::VexaVideoStreamType api_type;
  };
  const RemoteCase kRemote[] = {
      {::vexa::kStreamTypeAudio, internal::kVexaVideoStreamTypeBig},
      {::vexa::kStreamTypeBigVideo, internal::kVexaVideoStreamTypeBig},
      {::vexa::kStreamTypeSmallVideo, internal::kVexaVideoStreamTypeSmall},
      {::vexa::kStreamTypeSubVideo, internal::kVexaVideoStreamTypeSub},
  };
  for (uint32_t i = 0; i < std::size(kRemote); ++i) {
    ::vexa::VexaRemoteStats r;
    r.user_id = "u" + std::to_string(i);
    r.audio_packet_loss = 1;
    r.video_packet_loss = 2;
    r.width = 3;
    r.height = 4;
    r.frame_rate = 5;
    r.video_bitrate = 6;
    r.audio_sample_rate = 7;
    r.audio_bitrate = 8;
    r.jitter_buffer_delay = 9;
    r.point_to_point_delay = 10;
    r.audio_total_block_time = 11;
    r.audio_block_rate = 12;
    r.video_total_block_time = 13;
    r.video_block_rate = 14;
    r.stream_type = kRemote[i].engine_type;
    r.value_1 = 98;
    r.value_2 = 99;
    r.remote_network_uplink_loss = 15;
    r.remote_network_rtt = 16;
    stats.remote_stats.push_back(r);
  }
  struct LocalCase {
    uint32_t flags;
    uint32_t state;
  };
  const LocalCase kLocal[] = {{0, 0}, {1, 1}, {5, 1}, {2, 2}, {6, 2}, {4, 3}};
  for (const auto& c : kLocal) {
    ::vexa::VexaLocalStats l;
    l.width = 640;
    l.height = 360;
    l.frame_rate = 15;
    l.video_bitrate = 900;
    l.audio_sample_rate = 48000;
    l.audio_bitrate = 64;
    l.stream_type = ::vexa::kStreamTypeSubVideo;
    l.audio_capture_flags = c.flags;
    stats.local_stats.push_back(l);
  }
  const internal::VexaStatistics out = Pipeline::ToVexaStatistics(stats);
  ASSERT_EQ(std::size(kRemote), out.remote_statistics.size());
  for (uint32_t i = 0; i < std::size(kRemote); ++i) {
    const auto& r = out.remote_statistics[i];
    EXPECT_EQ("u" + std::to_string(i), r.user_id);
    EXPECT_EQ(kRemote[i].api_type, r.stream_type) << i;
    const uint32_t values[] = {r.audio_packet_loss,
                               r.video_packet_loss,
                               r.width,
                               r.height,
                               r.frame_rate,
                               r.video_bitrate,
                               r.audio_sample_rate,
                               r.audio_bitrate,
                               r.jitter_buffer_delay,
                               r.point2point_delay,
                               r.audio_total_block_time,
                               r.audio_block_rate,
                               r.video_total_block_time,
                               r.video_block_rate,
                               r.remote_network_uplink_loss,
                               r.remote_network_rtt};
    for (uint32_t v = 0; v < std::size(values); ++v)
      EXPECT_EQ(v + 1, values[v]) << "remote field " << v;
  }
  ASSERT_EQ(std::size(kLocal), out.local_statistics.size());
  for (size_t i = 0; i < std::size(kLocal); ++i) {
    const auto& l = out.local_statistics[i];
    EXPECT_EQ(kLocal[i].state, l.audio_capture_state) << kLocal[i].flags;
    EXPECT_EQ(internal::kVexaVideoStreamTypeSub, l.stream_type);
    EXPECT_EQ(640u, l.width);
    EXPECT_EQ(360u, l.height);
    EXPECT_EQ(15u, l.frame_rate);
    EXPECT_EQ(900u, l.video_bitrate);
    EXPECT_EQ(48000u, l.audio_sample_rate);
    EXPECT_EQ(64u, l.audio_bitrate);
  }
}

TEST(PipelineStatisticsTest, DeviceStatisticsCarryOnlyMeasuredOptionals) {
  audio::AudioStats stats;
  stats.capture_energy = 1;
  stats.playout_energy = 2;
  stats.capture_health_ms = 3;
  stats.playout_health_ms = 4;
  stats.playout_buffer_ms = 5;
  stats.reserved_1 = 77;
  ::vexa::AudioDeviceStats out = Pipeline::ToAudioDeviceStats(stats);
  for (uint32_t i = 0; i < 5; ++i)
    EXPECT_EQ(::vexa::OptU32(i + 1), out.values[i]);
  for (uint32_t i = 5; i < 8; ++i)
    EXPECT_FALSE(out.values[i]) << i;
  stats.abnormal_detect_flags = 6;
  stats.echo_leak_count = 7;
  stats.dsp_reset_count = 8;
  out = Pipeline::ToAudioDeviceStats(stats);
  for (uint32_t i = 5; i < 8; ++i)
    EXPECT_EQ(::vexa::OptU32(i + 1), out.values[i]);
}

TEST_F(PipelineAudioTest, StatisticsAndQualitiesReachTheClients) {
  ::vexa::VexaStats stats;
  stats.sent_bytes = 1000;
  stats.received_bytes = 2000;
  engine()->client()->OnStatsCollected(stats);
  std::vector<::vexa::VexaQualityInfo> quality(3);
  quality[0].user_id = "bob";
  quality[0].quality = 2;
  quality[1].quality = 1;
  quality[2].quality = 5;
  engine()->client()->OnNetworkQuality(quality);
  Sync();
  ASSERT_EQ(1u, client_->stats.size());
  EXPECT_EQ(1000u, client_->stats[0].sent_bytes);
  EXPECT_EQ(2000u, client_->stats[0].received_bytes);
  // A later local entry replaces an earlier one.
  EXPECT_EQ(std::vector<std::string>{"OnNetworkQuality :5 bob:2"},
            client_->seen);
  // Nothing was played or captured in between: no energy the second time.
  engine()->client()->GetAudioDeviceStats();
  ::vexa::AudioDeviceStats device = engine()->client()->GetAudioDeviceStats();
  EXPECT_EQ(::vexa::OptU32(0), device.values[0]);
  EXPECT_EQ(::vexa::OptU32(0), device.values[1]);
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
