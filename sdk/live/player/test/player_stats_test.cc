#include "sdk/live/player/player_stats.h"

#include "gtest/gtest.h"

namespace mavel {
namespace live {
namespace {

PlayerStats Sample() {
  PlayerStats p;
  p.app_cpu = 12;
  p.device_cpu = 47;
  PlayerNetworkStats& n = p.network;
  n.server_ip = "127.0.0.1";
  n.net_speed = 2100000;
  n.audio_bitrate = 128000;
  n.video_bitrate = 1800000;
  n.gop_s = 2;
  n.av_recv_interval_ms = -35;
  n.audio_jitter.audio_bitrate = 127000;
  n.audio_jitter.cache_ms = 1493;
  n.audio_jitter.network_jitter_ms = 0;
  n.audio_jitter.target_cache_ms = 3000;
  n.audio_jitter.discard_count = 4;
  n.audio_jitter.input_sample_rate = 44100;
  n.audio_jitter.input_channels = 1;
  n.audio_jitter.output_sample_rate = 48000;
  n.audio_jitter.output_channels = 2;
  LiveVideoJitterBuffer::Stats& v = n.video_jitter;
  v.received_fps = 25;
  v.output_fps = 24;
  v.stream_fps = 25;
  v.cache_and_decoder_duration_ms = 320;
  v.cache_duration_ms = 280;
  v.cache_frame_count = 8;
  v.held_pop_count = 1;
  v.pop_late_total_ms = 60;
  v.pop_late_absorbed_ms = 55;
  v.av_diff_ms = -12;
  v.dropped_frame_count = 3;
  p.video_stream.ranged.decoded_width = 1280;
  p.video_stream.ranged.decoded_height = 720;
  p.video_stream.ranged.render_fps = 24;
  p.video_stream.ranged.decode_fps = 25;
  p.video_stream.ranged.value_4005 = 2;
  p.audio_stream.thread_health = 2000;
  p.audio_stream.play_thread_cost_ms = -1;
  p.audio_stream.average_energy = -1;
  return p;
}

TEST(PlayerStatsTest, FormatStringGroups) {
  const std::string kLines[] = {
      "SVR:127.0.0.1|SPD:2100000|ARA:128000,127000|VRA:1800000",
      "CPU:12|47|RES:1280*720|GOP:2s",
      "FPS:25,24(25),24,25",
      "QUE:1493| 320,280,8,2,1,60,55 | -35,-12,0 | 3000|DRP:4 | 3",
      "AUDIO:44100,1|48000,2|2000,4294967295,-1",
  };
  const PlayerStats p = Sample();
  std::string lines, one;
  for (const std::string& l : kLines) {
    lines += (lines.empty() ? "" : "\n") + l;
    one += (one.empty() ? "" : "  ") + l;
  }
  EXPECT_EQ(lines, p.ToFormatString(false));
  EXPECT_EQ(one, p.ToFormatString(true));
}

TEST(PlayerStatsTest, DefaultsAndCopy) {
  const PlayerStats empty;
  EXPECT_EQ(-1, empty.audio_stream.average_energy);
  EXPECT_EQ(1, empty.video_stream.decoder_type);
  EXPECT_EQ(
      "SVR:|SPD:0|ARA:0,0|VRA:0\nCPU:0|0|RES:0*0|GOP:0s\nFPS:0,0(0),0,0\n"
      "QUE:0| 0,0,0,0,0,0,0 | 0,0,0 | 0|DRP:0 | 0\nAUDIO:0,0|0,0|0,0,-1",
      empty.ToFormatString(false));
  const PlayerStats copy = Sample();
  EXPECT_EQ(Sample().ToFormatString(true), copy.ToFormatString(true));
}

TEST(PlayerStatsTest, NetworkUpdateAndReset) {
  PlayerNetworkStats n = Sample().network;
  FLVDemuxer::Stats d;
  d.gop = 4;
  d.video_bytes = 1000;
  d.video_bitrate = 800000;
  d.audio_bytes = 200;
  d.audio_bitrate = 64000;
  n.Update(d);
  EXPECT_EQ(4u, n.gop_s);
  EXPECT_EQ(1000u, n.video_bytes);
  EXPECT_EQ(800000u, n.video_bitrate);
  EXPECT_EQ(200u, n.audio_bytes);
  EXPECT_EQ(64000u, n.audio_bitrate);
  EXPECT_EQ(2100000u, n.net_speed);
  n.stream_response_info = "x";
  n.Reset();
  EXPECT_TRUE(n.server_ip.empty());
  EXPECT_TRUE(n.stream_response_info.empty());
  EXPECT_EQ(0u, n.net_speed);
  EXPECT_EQ(0, n.av_recv_interval_ms);
  // The jitter-buffer records stay.
  EXPECT_EQ(1493, n.audio_jitter.cache_ms);
  EXPECT_EQ(25, n.video_jitter.received_fps);
}

}  // namespace
}  // namespace live
}  // namespace mavel
