#include "sdk/live/player/player_reporter.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/json/json_reader.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "mavel_base/data_report/test/recording_report_channel.h"
#include "sdk/common/irisel_config/iirisel_config_service.h"
#include "sdk/live/player/reporter_white_list.h"
#include "testing/mock_time_task_runner.h"

namespace mavel {
namespace live {
namespace {

using Stats = PlayerReporter::Stats;

constexpr int64_t kUnixBase = 1800000000000;
constexpr char kUrl[] = "http://play.norvane.test/live/s1.flv";

class ReportConfig : public IIriselConfigService {
 public:
  std::shared_ptr<IIriselConfigService> QueryInterface() override {
    return nullptr;
  }
  void Initialize() override {}
  mav_base::Optional<bool> GetBool(TopLevelKey key) override {
    if (key == kDatareportEnable && enable.has_value())
      return *enable;
    return mav_base::nullopt;
  }
  mav_base::Optional<double> GetDouble(TopLevelKey) override {
    return mav_base::nullopt;
  }
  mav_base::Optional<uint32_t> GetUint32(TopLevelKey) override {
    return mav_base::nullopt;
  }
  std::vector<std::string> GetStringInfoList(TopLevelKey key) override {
    if (key == kDatareportDnsWhitelist)
      return {"norvane"};
    return {};
  }

  std::optional<bool> enable;
};

struct Report {
  int command = 0;
  int module = 0;
  mav_base::Value data;  // The one dictionary of "data".
  std::string Key(const char* key) const {
    const mav_base::Value* v = data.FindKey(key);
    if (!v)
      return "<absent>";
    if (v->is_string())
      return v->GetString();
    return std::to_string(v->GetInt64());
  }
};

class PlayerReporterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!mav_base::ThreadPoolInstance::Get())
      mav_base::ThreadPoolInstance::CreateAndStartWithDefaultParams("test");
  }

  void SetUp() override {
    ReporterWhiteList::SetConfigForTesting(&config_);
    PlayerReporter::Environment env;
    env.clock = runner_->clock();
    env.unix_ms = [this] { return kUnixBase + runner_->clock()->NowMs(); };
    env.runner = runner_;
    env.config = &config_;
    reporter_ = std::make_unique<PlayerReporter>(std::move(env));
  }

  void TearDown() override {
    reporter_.reset();
    runner_->ClearPendingTasks();
    ReporterWhiteList::SetConfigForTesting(nullptr);
  }

  int64_t Now() const { return runner_->clock()->NowMs(); }
  void Run(int64_t ms) {
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(ms));
  }

  // A tick of a playback that started at `start`: audio and video known
  // when `media` says so.
  Stats Tick(int64_t start, bool connected, bool audio, bool video) const {
    Stats s;
    s.start_ms = start;
    s.url = kUrl;
    s.stream_id = "s1";
    if (connected)
      s.network.connect_ms = start + 80;
    if (audio)
      s.audio.first_frame_ms = start + 300;
    if (video) {
      s.video.first_recv_ms = start + 200;
      s.video.first_decoded_ms = start + 250;
      s.video.first_rendered_ms = start + 400;
    }
    return s;
  }

  std::vector<Report> Reports() {
    std::vector<Report> out;
    for (const auto& p : channel_.channel()->Packets()) {
      mav_base::Optional<mav_base::Value> v =
          mav_base::JSONReader::Read(p.data);
      EXPECT_TRUE(v.has_value()) << p.data;
      if (!v)
        continue;
      Report r;
      r.command = static_cast<int>(v->FindKey("command")->GetInt64());
      r.module = static_cast<int>(v->FindKey("module_id")->GetInt64());
      const mav_base::Value* list = v->FindListKey("data");
      EXPECT_TRUE(list && list->GetList().size() == 1u) << p.data;
      if (list && !list->GetList().empty())
        r.data = list->GetList()[0].Clone();
      out.push_back(std::move(r));
    }
    return out;
  }

  std::vector<int> Commands() {
    std::vector<int> out;
    for (const Report& r : Reports())
      out.push_back(r.command);
    return out;
  }

  test::ScopedRecordingEventChannel channel_;
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  ReportConfig config_;
  std::unique_ptr<PlayerReporter> reporter_;
};

TEST_F(PlayerReporterTest, FailReportBeforeConnectionCarriesTheLastTenErrors) {
  const int64_t start = Now();
  reporter_->Start(PlayerReporter::kNormal);
  Stats s = Tick(start, false, false, false);
  for (int e = 1; e <= 12; ++e)
    s.errors.push_back(e);
  reporter_->UpdateStats(s);
  Run(2000);
  reporter_->Stop();
  const std::vector<Report> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  const Report& fail = reports[0];
  EXPECT_EQ(fail.command, 40101);
  EXPECT_EQ(fail.module, 1005);
  EXPECT_EQ(fail.Key("str_error_code_arr"), "[3,4,5,6,7,8,9,10,11,12]");
  EXPECT_EQ(fail.Key("u32_stream_begin"), "-1");
  EXPECT_EQ(fail.Key("u32_connect_server_time"), "-1");
  EXPECT_EQ(fail.Key("u32_dns_time"), "0");
  EXPECT_EQ(fail.Key("u32_time_used"), "2000");
  EXPECT_EQ(fail.Key("uint32_data_type"), "1");
  // No common values in a fail report.
  EXPECT_EQ(fail.Key("u32_channel_type"), "<absent>");
  for (const char* key :
       {"str_user_id", "dev_uuid", "str_device_type", "str_package_name",
        "str_app_version", "u32_server_ip", "u64_timestamp",
        "u32_first_frame_down", "u32_first_i_frame",
        "u32_first_video_jitter_time", "str_stream_url", "str_os_info",
        "u32_network_type", "u32_isp2p", "str_session_id",
        "u32_video_decoder_startup", "u32_link_type"})
    EXPECT_NE(fail.Key(key), "<absent>") << key;
}

TEST_F(PlayerReporterTest, StoppedAfterConnectingSendsBeginIntervalEnd) {
  const int64_t start = Now();
  reporter_->Start(PlayerReporter::kNormal);
  reporter_->UpdateStats(Tick(start, true, false, false));
  Run(3000);
  reporter_->Stop();
  const std::vector<Report> reports = Reports();
  ASSERT_EQ(Commands(), (std::vector<int>{40101, 40100, 40102}));
  const Report& begin = reports[0];
  EXPECT_EQ(begin.Key("u32_connect_server_time"), "80");
  EXPECT_EQ(begin.Key("u32_first_frame_down"), "-1");
  EXPECT_EQ(begin.Key("u32_video_decode_type"), "-1");
  EXPECT_EQ(begin.Key("u32_time_used"), "3000");
  EXPECT_EQ(reports[1].Key("uint32_data_type"), "2");
  EXPECT_EQ(reports[1].Key("u32_internal_time_in_ms"), "3000");
  EXPECT_EQ(reports[2].Key("u64_begin_timestamp"),
            std::to_string(kUnixBase + start));
  EXPECT_FALSE(reporter_->started());
}

TEST_F(PlayerReporterTest, BeginWithoutVideoWaitsForTheSixthTick) {
  const int64_t start = Now();
  reporter_->Start(PlayerReporter::kNormal);
  for (int tick = 1; tick <= 6; ++tick) {
    reporter_->UpdateStats(Tick(start, true, true, false));
    EXPECT_EQ(reporter_->begin_sent(), tick == 6) << tick;
  }
  // Video at once: the first tick.
  reporter_->Stop();
  reporter_->Start(PlayerReporter::kNormal);
  reporter_->UpdateStats(Tick(Now(), true, true, true));
  EXPECT_TRUE(reporter_->begin_sent());
}

TEST_F(PlayerReporterTest, BeginReportKeysAndDiffs) {
  const int64_t start = Now();
  reporter_->Start(PlayerReporter::kNormal);
  Stats s = Tick(start, true, true, true);
  s.video.decoder_type = PlayerReporter::kVideoDecoderHardwareH265;
  s.network.dns_ms = 12;
  s.network.stream_response_info = "rsp";
  s.network.stream_uuid = "uuid-1";
  reporter_->UpdateStats(s);
  const std::vector<Report> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  const Report& b = reports[0];
  EXPECT_EQ(b.Key("u32_first_frame_down"), "200");
  EXPECT_EQ(b.Key("u32_first_video_decode_time"), "250");
  EXPECT_EQ(b.Key("u32_first_i_frame"), "400");
  EXPECT_EQ(b.Key("u32_first_video_jitter_time"), "-1");
  EXPECT_EQ(b.Key("u32_first_audio_frame_down"), "300");
  EXPECT_EQ(b.Key("u32_first_audio_render_time"), "300");
  EXPECT_EQ(b.Key("u32_video_decode_type"), "3");
  EXPECT_EQ(b.Key("u32_dns_time"), "12");
  EXPECT_EQ(b.Key("u32_isp2p"), "0");
  EXPECT_EQ(b.Key("str_stream_rsp_info"), "rsp");
  EXPECT_EQ(b.Key("str_ice_info"), "uuid-1");
  EXPECT_EQ(b.Key("u32_link_type"), "0");
  EXPECT_EQ(b.Key("uint32_video_version"), "<absent>");
  EXPECT_EQ(b.Key("bytes_bizid"), "5000");
  EXPECT_EQ(b.Key("bytes_stream_id"), "s1");
  for (const char* key :
       {"dev_uuid", "str_device_type", "str_os_info", "str_package_name",
        "str_app_version", "str_user_id", "str_session_id", "u32_network_type",
        "u32_server_ip", "u32_channel_type", "str_stream_url", "u64_timestamp",
        "u32_video_decoder_startup", "u32_connect_server_time", "u32_time_used",
        "bytes_token", "uint64_data_time", "uint64_appid", "bytes_version"})
    EXPECT_NE(b.Key(key), "<absent>") << key;
}

TEST_F(PlayerReporterTest, IntervalReportsOnTheTimerAndFollowTheChannel) {
  const int64_t start = Now();
  reporter_->Start(PlayerReporter::kNormal);
  Stats s = Tick(start, true, true, true);
  s.video.decode_fps = 20;
  s.errors = {5};
  reporter_->UpdateStats(s);
  s.video.decode_fps = 30;
  s.errors.clear();
  reporter_->UpdateStats(s);
  Run(10000);
  std::vector<Report> reports = Reports();
  ASSERT_EQ(Commands(), (std::vector<int>{40101, 40100}));
  const Report& r = reports[1];
  EXPECT_EQ(r.Key("u32_fps"), "25");
  EXPECT_EQ(r.Key("u32_internal_time_in_ms"), "10000");
  EXPECT_EQ(r.Key("u64_playtime"), "10");
  EXPECT_EQ(r.Key("str_error_code_arr"), "[5]");
  EXPECT_EQ(r.Key("u32_video_decode_fail"), "0");
  for (const char* key : {"u32_recv_av_diff_time",
                          "u32_play_av_diff_time",
                          "u32_video_net_fps",
                          "u32_video_recv_fps",
                          "u32_video_render_fps",
                          "u32_video_cache_time",
                          "u32_avg_cache_count",
                          "u32_video_cache_count",
                          "u32_video_block_count",
                          "u32_avg_video_bitrate",
                          "u32_video_light_block_count",
                          "u32_video_large_block_count",
                          "u32_video_interval_block_time",
                          "u32_audio_decode_fail",
                          "u32_video_drop_count",
                          "u32_video_decoder_cache_count",
                          "u32_video_jitter_cache_duration",
                          "u32_video_origin_loss_rate",
                          "u32_video_final_loss_rate",
                          "u32_audio_decode_fail_cnt",
                          "u32_audio_decode_type",
                          "u32_audio_thread_healthy",
                          "u32_audio_thread_cost",
                          "u32_audio_cache_time",
                          "u32_audio_energy",
                          "u32_audio_drop",
                          "u32_avg_audio_bitrate",
                          "u32_isp2p",
                          "u32_audio_block_time_biger_20000ms_cnt",
                          "u32_audio_jitter_60ms_count",
                          "u32_audio_total_block_time_in_ms",
                          "u32_audio_receive_pkt_cnt",
                          "u32_audio_receive_internal_0_500ms",
                          "u32_audio_receive_internal_biger_15000ms",
                          "string_remote_report_all",
                          "u32_audio_origin_loss_rate",
                          "u32_audio_final_loss_rate",
                          "u32_avg_net_speed",
                          "u32_net_speed",
                          "u32_rtt",
                          "u32_cpu_usage",
                          "u32_app_cpu_usage",
                          "u32_avg_memory",
                          "u32_avg_cpu_usage",
                          "u32_audio_block_count",
                          "u32_video_dts_rollback_cnt",
                          "u32_video_dts_rollback_time"})
    EXPECT_NE(r.Key(key), "<absent>") << key;

  // The channel asks for 5 s: the next report restarts the timer with it.
  const char kAnswer[] =
      R"({"bytes_errinfo":"success","uint32_report_duration":5})";
  channel_.impl()->HandleResponse(kAnswer, sizeof(kAnswer) - 1, nullptr);
  reporter_->UpdateStats(s);
  Run(10000);
  EXPECT_EQ(reporter_->report_interval_ms(), 5000u);
  EXPECT_EQ(Commands().size(), 3u);
  Run(5000);
  EXPECT_EQ(Commands().size(), 4u);
  EXPECT_EQ(Reports()[3].Key("u32_internal_time_in_ms"), "5000");
}

TEST_F(PlayerReporterTest, IntervalWithoutElapsedTimeKeepsItsTotals) {
  // The interval starts at the start time, which the core may stamp later
  // than the timer's first tick.
  const int64_t start = Now() + 10000;
  reporter_->Start(PlayerReporter::kNormal);
  Stats s = Tick(start, true, true, true);
  s.video.drop_count = 4;
  reporter_->UpdateStats(s);
  Run(10000);
  EXPECT_EQ(Commands(), (std::vector<int>{40101}));
  Run(10000);
  const std::vector<Report> reports = Reports();
  ASSERT_EQ(Commands(), (std::vector<int>{40101, 40100}));
  EXPECT_EQ(reports[1].Key("u32_video_drop_count"), "4");
  EXPECT_EQ(reports[1].Key("u32_internal_time_in_ms"), "10000");
}

TEST_F(PlayerReporterTest, DisabledReportsAreDropped) {
  struct Case {
    std::optional<bool> enable;
    size_t reports;
  };
  const Case kCases[] = {{std::nullopt, 3u}, {true, 3u}, {false, 0u}};
  for (const Case& c : kCases) {
    config_.enable = c.enable;
    const size_t before = Commands().size();
    reporter_->Start(PlayerReporter::kNormal);
    reporter_->UpdateStats(Tick(Now(), true, true, true));
    Run(1000);
    reporter_->Stop();
    EXPECT_EQ(Commands().size() - before, c.reports);
  }
}

TEST_F(PlayerReporterTest, AccelerationEndsWithTheExtraReport) {
  struct Case {
    bool connected;
    std::vector<int> commands;
  };
  const Case kCases[] = {
      {false, {40501, 40402}},
      {true, {40501, 40500, 40502, 40402}},
  };
  for (const Case& c : kCases) {
    const size_t before = Commands().size();
    const int64_t start = Now();
    reporter_->Start(PlayerReporter::kRtmpAccelerate);
    Stats s = Tick(start, c.connected, c.connected, c.connected);
    s.bizid = "biz";
    reporter_->UpdateStats(s);
    Run(1500);
    reporter_->Stop();
    std::vector<int> got = Commands();
    got.erase(got.begin(), got.begin() + before);
    EXPECT_EQ(got, c.commands);
    const Report extra = std::move(Reports().back());
    EXPECT_EQ(extra.module, 1004);
    EXPECT_EQ(extra.Key("bizid"), "biz");
    EXPECT_EQ(extra.Key("total_time"), "1500");
    EXPECT_EQ(extra.Key("event_comm"), "LINKMIC");
    EXPECT_EQ(extra.Key("sdk_id"), "1");
    EXPECT_EQ(extra.Key("block_duration_avg"), "0");
    EXPECT_EQ(extra.Key("start_time").size(), 19u);
    for (const char* key :
         {"stream_id", "end_time", "block_count", "block_duration_max",
          "jitter_cache_max", "jitter_cache_avg", "stream_url", "app_name",
          "channel_type", "dev_id", "dev_type", "dev_uuid", "net_type",
          "sys_version"})
      EXPECT_NE(extra.Key(key), "<absent>") << key;
  }
  // The acceleration fail report.
  const Report fail = std::move(Reports()[0]);
  for (const char* key : {"u32_channel_type", "u32_max_cache_time",
                          "u32_min_cache_time", "u32_stream_begin"})
    EXPECT_NE(fail.Key(key), "<absent>") << key;
}

TEST_F(PlayerReporterTest, FirstFrameBlackAfterTenSeconds) {
  struct Case {
    int64_t decoded_after_ms;
    int64_t play_ms;
    const char* black;
  };
  const Case kCases[] = {
      {11000, 12000, "1"}, {250, 9000, "0"}, {250, 12000, "0"}};
  for (const Case& c : kCases) {
    const int64_t start = Now();
    reporter_->Start(PlayerReporter::kNormal);
    Stats s = Tick(start, true, true, false);
    reporter_->UpdateStats(s);
    s.video.first_decoded_ms = start + c.decoded_after_ms;
    reporter_->UpdateStats(s);
    Run(c.play_ms);
    reporter_->Stop();
    const Report end = std::move(Reports().back());
    ASSERT_EQ(end.command, 40102);
    EXPECT_EQ(end.Key("u32_first_frame_black"), c.black) << c.play_ms;
    EXPECT_EQ(end.Key("u32_avg_block_time"), "0");
    for (const char* key : {"u32_result",
                            "u64_playtime",
                            "u64_end_timestamp",
                            "u32_first_i_frame",
                            "u32_video_width",
                            "u32_video_height",
                            "u32_video_avg_fps",
                            "u64_block_count",
                            "u32_video_block_time",
                            "u64_jitter_cache_max",
                            "u64_block_duration_max",
                            "u64_jitter_cache_avg",
                            "u32_speed_cnt",
                            "u32_avg_cache_time",
                            "u64_audio_cache_avg",
                            "u32_is_real_time",
                            "u32_avg_memory",
                            "u32_audio_total_drop_receive_pkt_cnt",
                            "u64_audio_receive_pkt_cnt",
                            "u32_audio_max_receive_internal_inms",
                            "u32_max_load",
                            "u32_load_cnt",
                            "u32_nodata_cnt",
                            "u32_audio_block_time",
                            "u32_avg_load",
                            "string_total_remote_report_all",
                            "u32_audio_block_count",
                            "u32_audio_block_time_0_60ms_cnt"})
      EXPECT_NE(end.Key(key), "<absent>") << key;
  }
}

TEST(PlayerStatsTest, IsInvalidFlagsAnUnhealthyTick) {
  PlayerStats healthy;
  healthy.network.net_speed = 1000;
  healthy.network.video_jitter.cache_duration_ms = 400;
  healthy.network.video_jitter.cache_frame_count = 10;
  healthy.video_stream.ranged.render_fps = 25;
  healthy.audio_stream.thread_health = 2000;
  healthy.network.audio_jitter.audio_bitrate = 64000;
  healthy.network.audio_jitter.cache_ms = 300;
  EXPECT_FALSE(healthy.IsInvalid());
  struct Case {
    const char* name;
    void (*spoil)(PlayerStats*);
  };
  const Case kCases[] = {
      {"health 1960",
       [](PlayerStats* s) { s->audio_stream.thread_health = 1960; }},
      {"health 2040",
       [](PlayerStats* s) { s->audio_stream.thread_health = 2040; }},
      {"av diff 500",
       [](PlayerStats* s) { s->network.video_jitter.av_diff_ms = 500; }},
      {"av diff -500",
       [](PlayerStats* s) { s->network.video_jitter.av_diff_ms = -500; }},
      {"no speed", [](PlayerStats* s) { s->network.net_speed = 0; }},
      {"dropping",
       [](PlayerStats* s) { s->network.video_jitter.dropped_frame_count = 1; }},
      {"decoder backed up",
       [](PlayerStats* s) { s->video_stream.ranged.value_4005 = 16; }},
      {"audio stall",
       [](PlayerStats* s) { s->network.audio_jitter.block_duration_ms = 5; }},
      {"loss", [](PlayerStats* s) { s->network.video_final_loss_rate = 0.5f; }},
  };
  for (const Case& c : kCases) {
    PlayerStats s = healthy;
    c.spoil(&s);
    EXPECT_TRUE(s.IsInvalid()) << c.name;
  }
}

TEST(ConvertStatsTest, DecoderKindAndFirstFrames) {
  struct Case {
    int32_t decoder;
    int32_t codec;
    std::optional<PlayerReporter::VideoDecoderType> kind;
  };
  const Case kCases[] = {
      {0, 1, PlayerReporter::kVideoDecoderSoftware},
      {2, 0, PlayerReporter::kVideoDecoderCustom},
      {1, 0, PlayerReporter::kVideoDecoderHardwareH264},
      {1, 1, PlayerReporter::kVideoDecoderHardwareH265},
      {1, 2, std::nullopt},
  };
  for (const Case& c : kCases) {
    PlayerStats in;
    in.video_stream.decoder_type = c.decoder;
    in.video_stream.codec = c.codec;
    in.video_stream.first_frame_decoded_ms = 70;
    in.network.av_recv_interval_ms = -30;
    in.network.video_jitter.dropped_frame_count = 2;
    in.video_stream.ranged.frame_6001_count = 3;
    Stats out;
    ConvertStats(&out, in);
    EXPECT_EQ(out.video.decoder_type, c.kind);
    EXPECT_EQ(out.video.first_decoded_ms, 70);
    EXPECT_FALSE(out.video.first_rendered_ms.has_value());
    EXPECT_FALSE(out.video.first_recv_ms.has_value());
    EXPECT_FALSE(out.audio.first_frame_ms.has_value());
    EXPECT_EQ(out.network.av_recv_diff_ms, -30);
    EXPECT_EQ(out.video.drop_count, 5);
    EXPECT_EQ(out.video.error_code, 0);
  }
}

}  // namespace
}  // namespace live
}  // namespace mavel
