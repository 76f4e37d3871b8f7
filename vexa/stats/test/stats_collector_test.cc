#include "vexa/stats/stats_collector.h"

#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include "base/time/time.h"
#include "net/base/ip_address.h"
#include "testing/simple_test_tick_clock.h"

namespace vexa {
namespace stats_collector_test {
namespace {

class FakeHost : public StatsCollector::Host {
 public:
  struct Request {
    mav_base::Optional<LocalChannelStatsReport> local;
    std::vector<RemoteChannelStatsReport> remote;
  };

  int GetRoomState() const override { return room_state; }
  int GetConnectionState() const override { return connection_state; }
  uint32_t GetRtt() const override { return rtt; }
  uint32_t GetUpstreamExpectedPackets() const override { return up_expected; }
  uint32_t GetUpstreamReceivedPackets() const override { return up_received; }
  std::string GetUserId() const override { return "me"; }
  uint64_t GetTinyid() const override { return 99; }
  uint32_t GetRole() const override { return 20; }
  std::map<uint64_t, MediaState> GetUserMediaStates() const override {
    return media_states;
  }
  std::map<std::string, internal::AnchorNetInfo> GetAnchorNetInfo()
      const override {
    return anchors;
  }
  VexaQualityInfo GetOwnQuality() const override { return {"", 2}; }
  mav_base::Optional<AudioQoSControl> GetAudioQosControl() const override {
    return audio_qos;
  }
  mav_base::Optional<mav_net::IPEndPoint> GetServerEndpoint() const override {
    return server;
  }
  uint32_t GetRoomBasicValue3() const override { return 3; }
  uint32_t GetRoomBasicValue5() const override { return 5; }
  std::pair<uint32_t, uint32_t> GetStreamServerValues(
      int32_t stream_type) const override {
    return {2048u * static_cast<uint32_t>(stream_type), 7};
  }
  uint32_t GetEstimatedBandwidth() override { return 800000; }
  uint32_t GetTransportValue() override { return 123456; }
  uint64_t GetSentBytes() override { return 1ull << 33; }
  uint64_t GetReceivedBytes() override { return 42; }
  uint32_t GetGatewayRtt() override { return 4; }
  uint32_t GetIpListRtt() override { return 9; }
  void RequestStatsReport(
      const mav_base::Optional<LocalChannelStatsReport>& local,
      const std::vector<RemoteChannelStatsReport>& remote) override {
    requests.push_back({local, remote});
  }
  AudioDeviceStats GetAudioDeviceStats() override { return device; }
  void OnUpdateRoomStats(const RoomStats& stats) override {
    room_stats.push_back(stats);
  }
  bool GetCompletionReporterAccumulatedValue(uint32_t type,
                                             uint64_t tinyid,
                                             int32_t stream_type,
                                             uint32_t* value) override {
    auto it = accumulated.find({type, tinyid});
    if (it == accumulated.end() || stream_type != kStreamTypeAudio)
      return false;
    *value = it->second;
    return true;
  }
  void OnNetworkQuality(const std::vector<VexaQualityInfo>& q) override {
    quality = q;
  }
  void OnStatsCollected(const VexaStats& s) override { stats.push_back(s); }
  std::string ToString() const override { return "[fake]"; }

  int room_state = 3;
  int connection_state = 3;
  uint32_t rtt = 60;
  uint32_t up_expected = 200;
  uint32_t up_received = 190;
  std::map<uint64_t, MediaState> media_states;
  std::map<std::string, internal::AnchorNetInfo> anchors;
  mav_base::Optional<AudioQoSControl> audio_qos;
  mav_base::Optional<mav_net::IPEndPoint> server;
  AudioDeviceStats device;
  std::map<std::pair<uint32_t, uint64_t>, uint32_t> accumulated;

  std::vector<Request> requests;
  std::vector<RoomStats> room_stats;
  std::vector<VexaQualityInfo> quality;
  std::vector<VexaStats> stats;
};

class StatsCollectorTest : public ::testing::Test {
 protected:
  StatsCollectorTest() : collector_(&host_, &clock_) {
    collector_.SetSystemReaderForTesting([this] { return system_; });
  }

  static LocalChannelStats LocalAudio() {
    LocalChannelStats l;
    l.stream_type = kStreamTypeAudio;
    l.audio_source.bitrate = 65536u;
    l.audio_source.sample_rate = 48000u;
    l.audio_net.frame_duration = 20;
    l.audio_net.media_bitrate = 40000;
    l.audio_net.fec_bitrate = 3000;
    l.audio_net.arq_bitrate = 1000;
    l.audio_net.sent_packets = 1000;
    l.audio_net.lost_packets = 20;
    return l;
  }
  static LocalChannelStats LocalVideo(int32_t type) {
    LocalChannelStats l;
    l.stream_type = type;
    l.video_source.frame_rate = 15u;
    l.video_source.bitrate = 1024u * 500;
    l.video_source.width = 640u;
    l.video_source.height = 360u;
    l.video_source.encode_value = 1;
    l.video_source.codec_type = 3;
    l.video_net.arq_bitrate = 11;
    l.video_net.fec_bitrate = 12;
    l.video_net.media_bitrate = 13;
    l.video_net.expected_packets = 400;
    l.video_net.final_lost_packets = 8;
    return l;
  }
  static RemoteChannelStats RemoteAudio(uint64_t tinyid, std::string user) {
    RemoteChannelStats r;
    r.tinyid = tinyid;
    r.user_id = std::move(user);
    r.stream_type = kStreamTypeAudio;
    r.audio_expected_packets = 100;
    r.audio_received_packets = 90;
    r.audio_jitter = 30;
    return r;
  }
  static RemoteChannelStats RemoteVideo(uint64_t tinyid, std::string user) {
    RemoteChannelStats r;
    r.tinyid = tinyid;
    r.user_id = std::move(user);
    r.stream_type = kStreamTypeBigVideo;
    r.video_net.values[13] = 300;  // R14
    r.video_net.values[14] = 270;  // R15
    return r;
  }

  mav_base::SimpleTestTickClock clock_;
  FakeHost host_;
  StatsCollector::SystemValues system_;
  StatsCollector collector_;
};

TEST(ConvertCodecTypeTest, NextNumberUpToThree) {
  const struct {
    uint32_t codec;
    uint32_t converted;
  } kCases[] = {{0, 1}, {1, 2}, {3, 4}, {4, 0}, {UINT32_MAX, 0}};
  for (const auto& c : kCases)
    EXPECT_EQ(c.converted, ConvertCodecType(c.codec)) << c.codec;
}

TEST(StatsCollectorNoHostTest, PlaceholderOperationsAreSafe) {
  StatsCollector collector;
  collector.NotifyJoinRoomSuccess();
  collector.SetAppStage(kAppStageBackground);
  collector.EnableChorus(true);
  collector.CollectStats({}, {});
  EXPECT_FALSE(collector.GetLocalChannelStatsReport({LocalChannelStats()}));
  EXPECT_EQ("", collector.ToString());
}

TEST_F(StatsCollectorTest, LowPerformanceFromEightyFivePercent) {
  const struct {
    float sys_cpu;
    bool low;
  } kCases[] = {{0.85f, true}, {0.849f, false}, {1.0f, true}, {0.0f, false}};
  for (const auto& c : kCases) {
    system_.sys_cpu = c.sys_cpu;
    EXPECT_EQ(c.low, collector_.IsLowPerformance({}, {})) << c.sys_cpu;
  }
}

TEST_F(StatsCollectorTest, HeartbeatSumsRemotePacketsAndTakesLocalValues) {
  system_.sys_cpu = 0.37f;
  const StatsCollector::StatsForHeartbeat hb = collector_.GetStatsForHeartbeat(
      {LocalAudio(), LocalVideo(kStreamTypeBigVideo),
       LocalVideo(kStreamTypeSubVideo)},
      {RemoteAudio(1, "a"), RemoteVideo(1, "a"), RemoteAudio(2, "")});
  EXPECT_EQ(500u, hb.expected_packets);
  EXPECT_EQ(450u, hb.received_packets);
  EXPECT_EQ(800000u, hb.estimated_bandwidth);
  EXPECT_EQ(37u, hb.system_cpu);
  ASSERT_TRUE(hb.audio_bitrate);
  EXPECT_EQ(65536u, *hb.audio_bitrate);
  EXPECT_EQ((std::vector<uint32_t>{20, 40000, 3000, 1000}),
            std::vector<uint32_t>(hb.audio_values, hb.audio_values + 4));
  ASSERT_EQ(2u, hb.video_stats.size());
  const uint32_t kBig[8] = {2, 15, 512000, 1, 4, 11, 12, 13};
  EXPECT_EQ(std::vector<uint32_t>(kBig, kBig + 8),
            std::vector<uint32_t>(hb.video_stats[0].values,
                                  hb.video_stats[0].values + 8));
  EXPECT_EQ(7u, hb.video_stats[1].values[0]);
}

TEST_F(StatsCollectorTest, NoLocalChannel) {
  EXPECT_FALSE(collector_.GetStatsForHeartbeat({}, {}).audio_bitrate);
  EXPECT_FALSE(collector_.GetLocalChannelStatsReport({}));
  collector_.CollectStats({}, {RemoteAudio(1, "a")});
  ASSERT_EQ(2u, host_.requests.size());
  EXPECT_FALSE(host_.requests[0].local);
  EXPECT_TRUE(host_.requests[0].remote.empty());
  ASSERT_EQ(1u, host_.stats.size());
  EXPECT_TRUE(host_.stats[0].local_stats.empty());
  EXPECT_FALSE(host_.stats[0].local_report);
  ASSERT_EQ(1u, host_.room_stats.size());
  EXPECT_FALSE(host_.room_stats[0].p3);
}

TEST_F(StatsCollectorTest, RemoteReportsAreCappedAndBatched) {
  constexpr MediaState kMuted = 0x48;
  const struct {
    size_t reports;
    std::vector<uint64_t> muted;  // tinyids of audio-only muted users
    std::vector<size_t> batches;
    std::vector<uint64_t> dropped;
  } kCases[] = {
      // The count reaches 16 after four, so the fifth muted user stays.
      {20, {3, 6, 10, 14, 18}, {8, 8}, {3, 6, 10, 14}},
      {12, {3, 6}, {8, 4}, {}},
      // Not enough muted users: the first 16 of the rest.
      {20, {2}, {8, 8}, {2, 18, 19, 20}},
      {8, {}, {8}, {}},
      {0, {}, {}, {}},
  };
  for (const auto& c : kCases) {
    host_.requests.clear();
    host_.media_states.clear();
    std::vector<RemoteChannelStatsReport> reports;
    for (uint64_t id = 1; id <= c.reports; ++id) {
      RemoteChannelStatsReport r;
      r.tinyid = id;
      reports.push_back(r);
      host_.media_states[id] = 0x08 | 0x01;
    }
    for (uint64_t id : c.muted)
      host_.media_states[id] = kMuted;
    collector_.DoRemoteChannelsReport(reports);
    std::vector<size_t> batches;
    std::vector<uint64_t> sent;
    for (const FakeHost::Request& request : host_.requests) {
      EXPECT_FALSE(request.local);
      batches.push_back(request.remote.size());
      for (const RemoteChannelStatsReport& r : request.remote)
        sent.push_back(r.tinyid);
    }
    EXPECT_EQ(c.batches, batches) << c.reports;
    std::vector<uint64_t> dropped;
    for (uint64_t id = 1; id <= c.reports; ++id) {
      if (std::find(sent.begin(), sent.end(), id) == sent.end())
        dropped.push_back(id);
    }
    EXPECT_EQ(c.dropped, dropped) << c.reports;
  }
}

TEST_F(StatsCollectorTest, ApplicationRemoteListMergesAudioIntoVideo) {
  RemoteChannelStats audio = RemoteAudio(1, "a");
  audio.audio_sink.values[7] = 123u;    // S8
  audio.audio_sink.values[0] = 65536u;  // S1
  audio.audio_sink.values[9] = 40u;     // S10
  audio.audio_sink.values[15] = 48000u;
  audio.audio_network_delay = 25;
  RemoteChannelStats video = RemoteVideo(1, "a");
  video.video_net.values[1] = 24;     // R2
  video.video_net.values[4] = 5;      // R5
  video.video_net.values[7] = 50;     // R8
  video.video_sink.values[9] = 300u;  // W10
  video.video_sink.value_14 = 2000u;  // W14
  RemoteChannelStats only_audio = RemoteAudio(2, "b");
  only_audio.audio_sink.values[7] = 9u;
  RemoteChannelStats no_user = RemoteAudio(3, "");
  RemoteChannelStats custom = RemoteVideo(2, "b");
  custom.stream_type = kStreamTypeCustomData;
  host_.accumulated[{StatsCollector::kAudioBlockTime, 2}] = 30;
  host_.accumulated[{StatsCollector::kAudioBlockBase, 2}] = 600;
  host_.anchors["a"] = internal::AnchorNetInfo{1, 80, 1250};

  const VexaStats stats = collector_.GetVexaStats(
      {}, {audio, video, only_audio, custom, no_user}, mav_base::nullopt, {});
  ASSERT_EQ(2u, stats.remote_stats.size());
  const VexaRemoteStats& a = stats.remote_stats[0];
  EXPECT_EQ("a", a.user_id);
  EXPECT_EQ(uint32_t{kStreamTypeBigVideo}, a.stream_type);
  EXPECT_EQ(12u, a.audio_packet_loss);
  EXPECT_EQ(64u, a.audio_bitrate);
  EXPECT_EQ(65u, a.point_to_point_delay);
  EXPECT_EQ(24u, a.frame_rate);
  EXPECT_EQ(10u, a.video_packet_loss);
  EXPECT_EQ(15u, a.video_block_rate);
  EXPECT_EQ(12u, a.remote_network_uplink_loss);
  EXPECT_EQ(80u, a.remote_network_rtt);
  const VexaRemoteStats& b = stats.remote_stats[1];
  EXPECT_EQ("b", b.user_id);
  EXPECT_EQ(uint32_t{kStreamTypeAudio}, b.stream_type);
  EXPECT_EQ(0u, b.audio_packet_loss);
  EXPECT_EQ(30u, b.audio_total_block_time);
  EXPECT_EQ(5u, b.audio_block_rate);
  // Every audio record counts for the downlink loss: 30 of 300.
  EXPECT_EQ(10u, stats.down_loss);
  EXPECT_EQ(5u, stats.up_loss);
}

TEST_F(StatsCollectorTest, LossesOfEmptyOrFullCountersAreZero) {
  const struct {
    uint32_t expected;
    uint32_t received;
    uint32_t loss;
  } kCases[] = {{0, 0, 0}, {100, 100, 0}, {100, 120, 0}, {100, 75, 25}};
  for (const auto& c : kCases) {
    host_.up_expected = c.expected;
    host_.up_received = c.received;
    EXPECT_EQ(c.loss, collector_.GetVexaStats({}, {}, {}, {}).up_loss);
    const auto report = collector_.GetLocalChannelStatsReport({LocalAudio()});
    ASSERT_TRUE(report);
    EXPECT_EQ(c.loss, report->network_field_3);
  }
}

TEST_F(StatsCollectorTest, LocalListCarriesAudioValuesIntoEachEntry) {
  host_.device.values[5] = 2u;  // D6
  collector_.set_audio_device_stats_for_testing(host_.device);
  const std::vector<LocalChannelStats> local = {
      LocalAudio(), LocalVideo(kStreamTypeBigVideo)};
  const VexaStats with_video = collector_.GetVexaStats(
      local, {}, collector_.GetLocalChannelStatsReport(local), {});
  ASSERT_EQ(1u, with_video.local_stats.size());
  EXPECT_EQ(500u, with_video.local_stats[0].video_bitrate);
  EXPECT_EQ(64u, with_video.local_stats[0].audio_bitrate);
  EXPECT_EQ(48000u, with_video.local_stats[0].audio_sample_rate);
  EXPECT_EQ(2u, with_video.local_stats[0].audio_capture_flags);
  const VexaStats audio_only =
      collector_.GetVexaStats({LocalAudio()}, {}, mav_base::nullopt, {});
  ASSERT_EQ(1u, audio_only.local_stats.size());
  EXPECT_EQ(0u, audio_only.local_stats[0].width);
  EXPECT_EQ(64u, audio_only.local_stats[0].audio_bitrate);
}

TEST_F(StatsCollectorTest, LocalReportGatesLargeValuesAndAddsQos) {
  LocalChannelStats audio = LocalAudio();
  audio.audio_net.server_value_1_minus_2 = 501;  // N7
  audio.audio_net.lost_packets = 500;            // N8
  LocalChannelStats video = LocalVideo(kStreamTypeBigVideo);
  video.video_net.lost_packets = 700;        // L11
  video.video_net.final_lost_packets = 499;  // L12
  video.video_qos = LocalVideoQosStats{1, 2, 3};
  host_.audio_qos = AudioQoSControl();
  host_.audio_qos->encode_bitrate = 32000;
  host_.audio_qos->fec_ratio = 20;
  const auto report = collector_.GetLocalChannelStatsReport({audio, video});
  ASSERT_TRUE(report && report->audio);
  EXPECT_EQ(0u, report->audio->field_30);
  EXPECT_EQ(500u, report->audio->field_33);
  ASSERT_EQ(1u, report->video.size());
  EXPECT_EQ(0u, report->video[0].field_21);
  EXPECT_EQ(499u, report->video[0].field_22);
  EXPECT_EQ(123456u, report->network_field_1);
  EXPECT_EQ(60u, report->network_field_2);
  EXPECT_EQ(4u, report->network_field_5);
  EXPECT_EQ(9u, report->network_field_7);
  ASSERT_EQ(2u, report->qos.size());
  EXPECT_EQ(1u, report->qos[0].field_10);
  EXPECT_EQ(32000u, report->qos[0].field_8);
  EXPECT_EQ(20u, report->qos[0].field_9);
  EXPECT_EQ(2u, report->qos[1].field_10);
  EXPECT_EQ(1u, report->qos[1].field_5);
  EXPECT_EQ(2u, report->qos[1].field_6);
}

TEST_F(StatsCollectorTest, RemoteReportPerUserWithItsDownlinkLoss) {
  RemoteChannelStats audio = RemoteAudio(1, "a");
  audio.audio_sink.values[0] = 64000u;  // S1
  audio.audio_sink.values[6] = 501u;    // S7
  audio.audio_network_delay = 10;
  audio.audio_sink.values[9] = 5u;  // S10
  RemoteChannelStats video = RemoteVideo(1, "a");
  video.video_net.values[3] = 600;  // R4
  video.video_net.values[4] = 400;  // R5
  host_.device.values[3] = 77u;     // D4
  collector_.set_audio_device_stats_for_testing(host_.device);
  const auto reports = collector_.GetRemoteChannelStatsReport(
      {audio, video, RemoteAudio(2, ""), RemoteVideo(3, "c")});
  ASSERT_EQ(2u, reports.size());
  const RemoteChannelStatsReport& a = reports[0];
  EXPECT_EQ(1u, a.tinyid);
  EXPECT_EQ("a", a.user_id);
  ASSERT_TRUE(a.audio);
  EXPECT_EQ(64000u, a.audio->field_1);
  EXPECT_EQ(0u, a.audio->field_2);
  EXPECT_EQ(77u, a.audio->field_5);
  EXPECT_EQ(15u, a.audio->field_7);
  ASSERT_EQ(1u, a.video.size());
  EXPECT_EQ(0u, a.video[0].field_18);
  EXPECT_EQ(400u, a.video[0].field_19);
  // (400 - 360) * 100 / 400 over both streams of the user.
  EXPECT_EQ(10u, a.network.field_7);
  EXPECT_EQ(30u, a.network.field_9);
  EXPECT_EQ(60u, a.network.field_6);
  EXPECT_EQ(3u, reports[1].tinyid);
  EXPECT_FALSE(reports[1].audio);
  EXPECT_EQ(10u, reports[1].network.field_7);
}

TEST_F(StatsCollectorTest, RenderValuesOnlyForASettledStream) {
  constexpr int64_t kSpan = 3000;  // W8
  const struct {
    const char* name;
    AppStageEvent stage;
    int64_t join_ago;
    int64_t creation_ago;
    int64_t foreground_ago;
    bool reported;
  } kCases[] = {
      {"settled", kAppStageForeground, kSpan, kSpan, kSpan, true},
      {"background", kAppStageBackground, kSpan, kSpan, kSpan, false},
      {"fresh join", kAppStageForeground, kSpan - 1, kSpan, kSpan, false},
      {"new channel", kAppStageForeground, kSpan, kSpan - 1, kSpan, false},
      {"back from background", kAppStageForeground, kSpan, kSpan, kSpan - 1,
       false},
  };
  constexpr int64_t kNow = 1000000;
  for (const auto& c : kCases) {
    mav_base::SimpleTestTickClock clock;
    auto at = [&clock](int64_t ms) {
      clock.SetNowTicks(mav_base::TimeTicks() +
                        mav_base::TimeDelta::FromMilliseconds(ms));
    };
    StatsCollector collector(&host_, &clock);
    at(kNow - c.join_ago);
    collector.NotifyJoinRoomSuccess();
    at(kNow - c.foreground_ago);
    collector.SetAppStage(kAppStageForeground);
    collector.SetAppStage(c.stage);
    at(kNow);
    RemoteChannelStats video = RemoteVideo(1, "a");
    video.video_net.creation_time_ms = kNow - c.creation_ago;
    video.video_sink.values[6] = 17u;    // W7
    video.video_sink.values[7] = 3000u;  // W8
    video.video_sink.values[11] = 5u;    // W12
    const auto reports = collector.GetRemoteChannelStatsReport({video});
    ASSERT_EQ(1u, reports.size());
    ASSERT_EQ(1u, reports[0].video.size());
    const VideoStatsReport& v = reports[0].video[0];
    EXPECT_EQ(c.reported ? 17u : 0u, v.field_24) << c.name;
    EXPECT_EQ(c.reported ? 3000u : 0u, v.field_25) << c.name;
    EXPECT_EQ(c.reported, v.field_36.has_value()) << c.name;
  }
}

TEST_F(StatsCollectorTest, RoomLocalLossPerMilleUpTo499) {
  const struct {
    uint32_t sent;  // N6
    uint32_t lost;  // N8
    mav_base::Optional<uint32_t> per_mille;
  } kCases[] = {{1000, 500, {}}, {1000, 499, 499u}, {0, 0, {}}, {2000, 10, 5u}};
  for (const auto& c : kCases) {
    LocalChannelStats audio = LocalAudio();
    audio.audio_net.sent_packets = c.sent;
    audio.audio_net.lost_packets = c.lost;
    const RoomStats stats =
        collector_.GetRoomStats({audio}, {}, mav_base::nullopt);
    ASSERT_TRUE(stats.p3);
    EXPECT_EQ(c.per_mille, stats.p3->p13) << c.lost;
  }
}

TEST_F(StatsCollectorTest, RoomStatsTakeAndResetStreamPackets) {
  LocalChannelStats audio = LocalAudio();  // 1000 sent, 20 lost
  LocalChannelStats big = LocalVideo(kStreamTypeBigVideo);
  big.video_source.source_value_14 = -4;
  LocalChannelStats sub = LocalVideo(kStreamTypeSubVideo);
  sub.video_source.source_value_14 = 6;
  sub.video_net.final_lost_packets = 900;  // more lost than sent: 0 received
  collector_.CollectLocalStreamPacketStats({audio, big, sub});
  collector_.CollectLocalStreamPacketStats({audio, big});
  const RoomStats first = collector_.GetRoomStats(
      {audio, big, LocalVideo(kStreamTypeSmallVideo), sub}, {},
      mav_base::nullopt);
  ASSERT_TRUE(first.p3);
  EXPECT_EQ(2000u, first.p3->p14);
  EXPECT_EQ(1960u, first.p3->p15);
  ASSERT_EQ(2u, first.p3->p16.size());
  EXPECT_EQ(2u, first.p3->p16[0].p1);
  EXPECT_EQ(800u, first.p3->p16[0].p13);
  EXPECT_EQ(784u, first.p3->p16[0].p14);
  EXPECT_EQ(7u, first.p3->p16[1].p1);
  EXPECT_EQ(400u, first.p3->p16[1].p13);
  EXPECT_EQ(0u, first.p3->p16[1].p14);
  EXPECT_FALSE(first.p3->p16[1].p6);
  EXPECT_EQ(7u, first.p3->p16[0].p2);
  EXPECT_EQ(4u, first.p3->p16[0].p3);
  EXPECT_EQ(20u, first.p3->p16[0].p6);
  // The last big or sub video record gives 21 to 25.
  EXPECT_EQ(6, first.p3->p21);
  EXPECT_EQ(640u * 65536 + 360, first.p3->p6);
  EXPECT_EQ(2u, first.p3->p4);
  EXPECT_EQ(4u, first.p3->p5);
  const RoomStats second =
      collector_.GetRoomStats({audio, big}, {}, mav_base::nullopt);
  EXPECT_EQ(0u, second.p3->p14);
  EXPECT_EQ(0u, second.p3->p16[0].p13);
}

TEST_F(StatsCollectorTest, RoomRemoteStatsPerUserAndStream) {
  system_.app_cpu = 0.5f;
  system_.sys_cpu = 0.75f;
  system_.app_memory = 300;
  system_.network_type = 2;
  system_.queues.main_queue_execution_delay_us = 13;
  RemoteChannelStats audio = RemoteAudio(1, "a");
  audio.audio_sink.values[4] = 200u;  // S5
  audio.audio_sink.values[2] = 5u;    // S3
  audio.audio_sink.values[3] = 6u;    // S4
  audio.audio_sink.values[5] = 20u;   // S6
  audio.audio_sink.values[7] = 100u;  // S8
  RemoteChannelStats big = RemoteVideo(1, "a");
  big.video_net.values[3] = 30;  // R4
  big.video_net.values[4] = 9;   // R5
  big.video_net.values[7] = 90;  // R8
  big.video_net.render_timestamp_gap = -40;
  big.video_net.expected_frames = 10;
  big.video_net.decodable_frames = 8;
  big.video_sink.values[5] = 900u;  // W6
  big.video_sink.mode_codec = {2, 1};
  RemoteChannelStats custom = RemoteVideo(1, "a");
  custom.stream_type = kStreamTypeCustomData;
  custom.video_net.values[13] = 0;
  RemoteChannelStats second_audio = RemoteAudio(2, "b");
  second_audio.audio_jitter = 45;
  second_audio.audio_sink.values[4] = 5000u;  // out of range
  const RoomStats stats = collector_.GetRoomStats(
      {}, {audio, big, custom, second_audio, RemoteAudio(3, "")},
      mav_base::nullopt);
  ASSERT_TRUE(stats.p1 && stats.p2);
  EXPECT_EQ("me", *stats.p1->user_id);
  EXPECT_EQ(50u, stats.p2->p1);
  EXPECT_EQ(75u, stats.p2->p2);
  EXPECT_EQ(3u, stats.p2->p3);
  EXPECT_EQ(300u * 1024, stats.p2->p4);
  EXPECT_EQ(900u, stats.p2->p6);
  EXPECT_FALSE(stats.p2->p7);
  EXPECT_EQ(2u, stats.p2->p10);
  EXPECT_EQ(45u, stats.p2->p11);
  EXPECT_EQ(13u, stats.p2->p13);
  EXPECT_FALSE(stats.p3);
  ASSERT_EQ(4u, stats.p4.size());
  const RoomRemoteStats& a = stats.p4[0];
  EXPECT_EQ(1u, a.p13);
  EXPECT_EQ(20u, a.p1->role);
  EXPECT_EQ(10u, a.p12);
  EXPECT_EQ(200u, a.p39);
  EXPECT_EQ(191u, a.p40);
  EXPECT_EQ(100u, a.p27);
  const RoomRemoteStats& v = stats.p4[1];
  EXPECT_EQ(2u, v.p13);
  EXPECT_EQ(10u, v.p12);
  EXPECT_EQ(1u, v.p14);
  EXPECT_EQ(2u, v.p15);
  EXPECT_EQ(8u, v.p35);
  EXPECT_EQ(10u, v.p36);
  EXPECT_EQ(40u, v.p37);
  EXPECT_EQ(0u, v.p38);
  EXPECT_EQ(90u, v.p39);
  EXPECT_EQ(81u, v.p40);
  const RoomRemoteStats& d = stats.p4[2];
  EXPECT_EQ(4u, d.p13);
  EXPECT_EQ(0u, d.p12);
  EXPECT_FALSE(stats.p4[3].p39);
}

TEST_F(StatsCollectorTest, QualityFromAnchorsOrFromTheRemoteList) {
  const std::vector<VexaRemoteStats> remote_list = [] {
    VexaRemoteStats audio;
    audio.user_id = "a";
    audio.audio_packet_loss = 2;
    VexaRemoteStats video;
    video.user_id = "a";
    video.video_packet_loss = 60;
    VexaRemoteStats other;
    other.user_id = "b";
    return std::vector<VexaRemoteStats>{audio, video, other};
  }();
  host_.rtt = 60;
  std::vector<VexaQualityInfo> q = collector_.GetVexaQualityInfo(remote_list);
  ASSERT_EQ(3u, q.size());
  EXPECT_EQ("", q[0].user_id);
  EXPECT_EQ(2u, q[0].quality);
  EXPECT_EQ("a", q[1].user_id);
  EXPECT_EQ(5u, q[1].quality);  // the worse of its two entries
  EXPECT_EQ(1u, q[2].quality);

  // Loss 25 %, RTT 200 ms: 3 in general, 4 in chorus.
  host_.anchors["x"] = internal::AnchorNetInfo{7, 200, 2500};
  const struct {
    bool chorus;
    uint32_t quality;
  } kCases[] = {{false, 3}, {true, 4}};
  for (const auto& c : kCases) {
    collector_.EnableChorus(c.chorus);
    q = collector_.GetVexaQualityInfo(remote_list);
    ASSERT_EQ(2u, q.size());
    EXPECT_EQ("x", q[1].user_id);
    EXPECT_EQ(c.quality, q[1].quality) << c.chorus;
  }
}

TEST_F(StatsCollectorTest, CollectStatsReportsOnlyWhenEnteredAndMarksQuality) {
  const struct {
    int room_state;
    int connection_state;
    size_t requests;
    uint32_t quality;
  } kCases[] = {{3, 3, 2, 1}, {3, 2, 2, 6}, {2, 3, 0, 1}, {1, 1, 0, 6}};
  host_.server = mav_net::IPEndPoint(mav_net::IPAddress(10, 0, 0, 8), 8000);
  for (const auto& c : kCases) {
    host_.room_state = c.room_state;
    host_.connection_state = c.connection_state;
    host_.requests.clear();
    host_.stats.clear();
    collector_.CollectStats({LocalAudio()}, {RemoteAudio(1, "a")});
    EXPECT_EQ(c.requests, host_.requests.size()) << c.room_state;
    if (c.requests == 2) {
      EXPECT_TRUE(host_.requests[0].local);
      EXPECT_EQ(1u, host_.requests[1].remote.size());
    }
    ASSERT_EQ(2u, host_.quality.size());
    EXPECT_EQ(c.connection_state == 3 ? 2u : 6u, host_.quality[0].quality);
    EXPECT_EQ(c.quality, host_.quality[1].quality);
    ASSERT_EQ(1u, host_.stats.size());
    EXPECT_EQ("10.0.0.8", host_.stats[0].server_address);
    EXPECT_TRUE(host_.stats[0].local_report);
    EXPECT_EQ(1u, host_.stats[0].remote_reports.size());
  }
}

}  // namespace
}  // namespace stats_collector_test
}  // namespace vexa
