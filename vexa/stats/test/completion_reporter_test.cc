#include "vexa/stats/completion_reporter_impl.h"

#include <stdint.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/time/time.h"
#include "mavel_base/data_report/test/recording_report_channel.h"
#include "mavel_base/log/log_uploader_interface.h"
#include "net/base/ip_address.h"
#include "testing/recording_log_uploader.h"
#include "testing/simple_test_tick_clock.h"

namespace vexa {
namespace completion_reporter_test {
namespace {

constexpr uint64_t kTinyid = 1001;
constexpr uint64_t kRemote = 2002;

class FakeHost : public CompletionReporter::Host {
 public:
  JoinParams GetJoinParams() const override { return params; }
  uint64_t GetTinyid() const override { return tinyid; }
  mav_base::Optional<mav_net::IPEndPoint> GetAccessEndpoint() const override {
    return endpoint;
  }
  mav_base::Optional<uint32_t> GetClientAddress() const override {
    return client_ip;
  }
  internal::PlatformSettings GetPlatformSettings() const override {
    return internal::PlatformSettings();
  }
  std::string GetRemoteUserId(uint64_t tinyid) const override {
    return "user" + std::to_string(tinyid);
  }
  bool IsDataFlagSet(uint64_t, uint32_t) const override { return data_flag; }
  void ClearFunctionRequestStatsCache() override { ++cache_clears; }

  JoinParams params;
  uint64_t tinyid = kTinyid;
  mav_base::Optional<mav_net::IPEndPoint> endpoint;
  mav_base::Optional<uint32_t> client_ip;
  bool data_flag = true;
  int cache_clears = 0;
  mav_base::WeakPtrFactory<FakeHost> weak{this};
};

KeyPathPoint Point(uint32_t event,
                   int64_t code,
                   uint64_t time,
                   uint64_t tinyid = 0,
                   uint32_t stream_type = 0) {
  KeyPathPoint p(event, code, time);
  p.tinyid = tinyid;
  p.stream_type = stream_type;
  return p;
}

class CompletionReporterTest : public testing::Test {
 protected:
  CompletionReporterTest() {
    setenv("KORA_QUALITY_REPORT_KEY", "00112233445566778899aabbccddeeff", 1);
    mavel::LogUploaderInterface::SetInstanceForTesting(&uploader_);
    host_.params.app_id = 1400000123;
    host_.params.user_id = "me";
    host_.params.role = 20;
    host_.params.room_id = 1234;
    host_.params.recv_mode = 1;
    host_.endpoint = mav_net::IPEndPoint(mav_net::IPAddress(10, 0, 0, 1), 8000);
    CompletionReporter::TestHooks hooks;
    hooks.clock = &clock_;
    hooks.channel = &channel_;
    hooks.on_discard = [this] { ++discards_; };
    reporter_ = std::make_unique<CompletionReporterImpl>(
        host_.weak.GetWeakPtr(), nullptr, hooks);
  }
  ~CompletionReporterTest() override {
    reporter_.reset();
    mavel::LogUploaderInterface::SetInstanceForTesting(nullptr);
  }

  uint64_t Now() const { return static_cast<uint64_t>(clock_.NowMs()); }
  void Advance(int64_t ms) {
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(ms));
  }
  void Add(uint32_t event,
           int64_t code = 0,
           uint64_t tinyid = 0,
           uint32_t stream_type = 0) {
    reporter_->AddKeyPathPoint(Point(event, code, Now(), tinyid, stream_type));
  }
  void Join(int32_t code = 0) {
    Add(30001);
    Advance(100);
    Add(30009, code);
  }
  const CompletionReport& report() const { return reporter_->report(); }
  uint64_t Quality(uint32_t type,
                   uint64_t tinyid,
                   uint32_t st,
                   uint32_t index = 0) const {
    return reporter_->GetQualityValue(type, tinyid, st, index).value_or(~0ull);
  }
  static RoomStats Sample(uint64_t tinyid = kTinyid, uint32_t role = 20) {
    RoomStats s;
    s.p1.emplace();
    s.p1->user_id = "me";
    s.p1->tinyid = tinyid;
    s.p1->role = role;
    s.p2.emplace();
    return s;
  }
  static RoomRemoteStats Remote(uint32_t st, uint64_t tinyid = kRemote) {
    RoomRemoteStats r;
    r.p1.emplace();
    r.p1->user_id = "u";
    r.p1->tinyid = tinyid;
    r.p1->role = 20;
    r.p13 = st;
    return r;
  }

  mav_testing::RecordingLogUploader uploader_;
  mav_base::SimpleTestTickClock clock_;
  mavel::test::RecordingReportChannel channel_;
  FakeHost host_;
  int discards_ = 0;
  std::unique_ptr<CompletionReporterImpl> reporter_;
};

TEST_F(CompletionReporterTest, JoinEndOnceAndFailureCodes) {
  Add(30001);
  Advance(10);
  Add(30005);
  Advance(10);
  Add(30013, 777);
  Advance(10);
  Add(30009, 0);
  const uint64_t first_end = *report().enter_room->join_end;
  Advance(10);
  Add(30009, 5);  // the second join end changes nothing
  EXPECT_EQ(first_end, *report().enter_room->join_end);
  EXPECT_EQ(0, *report().enter_room->join_result);
  EXPECT_EQ(0x0100000Au, *report().access_ip);
  EXPECT_EQ(8000u, *report().access_port);
  EXPECT_TRUE(channel_.packets.empty());
  EXPECT_EQ(1, channel_.flushes);

  // A failed join takes the access server's code and is sent at once.
  Advance(1000);
  Add(30001);  // sends the previous session 3000 ms later
  ASSERT_EQ(1u, channel_.packets.size());
  EXPECT_EQ(3000, channel_.packets[0].delay_ms);
  Add(30005);
  Add(30013, 777);
  Add(30009, -1);
  ASSERT_EQ(2u, channel_.packets.size());
  EXPECT_EQ(0, channel_.packets[1].delay_ms);
  EXPECT_TRUE(channel_.packets[1].persist);
  // The report was cleared by the send: the next join sends nothing more
  // (the empty report is discarded).
  Add(30001);
  EXPECT_EQ(2u, channel_.packets.size());
}

TEST_F(CompletionReporterTest, FailedJoinResultTakesAccessCode) {
  Add(30001);
  Add(30005);
  Add(30013, 777);
  Add(30006);
  Add(30014, 0);
  ASSERT_TRUE(report().enter_room->access_result);
  EXPECT_EQ(777, *report().enter_room->access_result);
  Add(30009, -1);
  EXPECT_EQ(1u, channel_.packets.size());
  EXPECT_FALSE(report().enter_room);
}

TEST_F(CompletionReporterTest, UnfinishedSessionIsDiscarded) {
  Add(30001);
  EXPECT_EQ(1, discards_);  // the empty report before the first session
  Advance(100);
  Add(30001);  // the session never reached its join end
  EXPECT_EQ(2, discards_);
  EXPECT_TRUE(channel_.packets.empty());
  EXPECT_TRUE(report().enter_room->join_start);
}

TEST_F(CompletionReporterTest, StallsBackgroundFeltAndRendering) {
  Join();
  struct Case {
    const char* name;
    uint32_t event;
    int64_t duration;
    bool background_now;
    int64_t background_ago;  // ms before the stall's end; 0: never
    int64_t connected_ago;
    uint64_t block, count, felt, rendering;
  } cases[] = {
      {"plain", 38002, 500, false, 0, 10000, 500, 1, 500, 0},
      {"in background", 38002, 500, true, 10000, 10000, 0, 0, 0, 0},
      {"began before background", 38002, 500, false, 300, 10000, 0, 0, 0, 0},
      {"longer than connection", 38002, 500, false, 0, 200, 500, 1, 0, 0},
      {"rendering capped", 38003, 45000, false, 0, 100000, 0, 0, 0, 30000},
      {"first stall event ignored", 38001, 500, false, 0, 10000, 0, 0, 0, 0},
  };
  uint64_t tinyid = 5000;
  for (const Case& c : cases) {
    ++tinyid;
    Advance(200000);
    if (c.background_ago != 0) {
      reporter_->AddKeyPathPoint(Point(37001, 1, Now() - c.background_ago));
      if (!c.background_now)
        reporter_->AddKeyPathPoint(Point(37001, 0, Now()));
    }
    reporter_->AddKeyPathPoint(Point(37002, 0, Now() - c.connected_ago));
    reporter_->AddKeyPathPoint(Point(c.event, c.duration, Now(), tinyid, 2));
    reporter_->AddKeyPathPoint(Point(37001, 0, Now()));
    auto value = [&](uint32_t type) {
      const uint64_t v = Quality(type, tinyid, 2, 20);
      return v == ~0ull ? 0 : v;
    };
    EXPECT_EQ(c.block, value(40005)) << c.name;
    EXPECT_EQ(c.count, value(40030)) << c.name;
    EXPECT_EQ(c.felt, value(40065)) << c.name;
    EXPECT_EQ(c.rendering, value(40097)) << c.name;
  }
}

TEST_F(CompletionReporterTest, ErrorCodesStopAtTen) {
  Join();
  for (int code = 1; code <= 11; ++code)
    Add(39001, code);
  Add(39001, 3);
  ASSERT_TRUE(reporter_->PrepareReport());
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
            report().error_codes);
}

TEST_F(CompletionReporterTest, ElevenReentriesKeepTen) {
  Join();
  for (int i = 0; i < 12; ++i) {
    Add(34001, 2);
    Advance(10);
  }
  // Eleven went to the list before the twelfth started; ten are kept.
  EXPECT_EQ(10u, reporter_->finished_reenter_paths().size());
  ASSERT_TRUE(reporter_->current_reenter_path());
}

TEST_F(CompletionReporterTest, SevenReentryPathsGoAsFiveAndTwo) {
  Join();
  for (int i = 0; i < 7; ++i) {
    Add(34001, 1);
    Add(30009, 0);
  }
  // Six finished, the seventh is current and joins them at the send.
  EXPECT_EQ(6u, reporter_->finished_reenter_paths().size());
  Add(31001);
  Add(31002);
  Add(31006, 0);
  ASSERT_EQ(3u, channel_.packets.size());  // 5 + 2 paths, then the report
  EXPECT_GT(channel_.packets[0].data.size(), channel_.packets[1].data.size());
  EXPECT_TRUE(reporter_->finished_reenter_paths().empty());
  EXPECT_FALSE(reporter_->current_reenter_path());
}

TEST_F(CompletionReporterTest, ResetReceiveVideoPathRestarts) {
  Join();
  Add(32008, 1, kRemote, 2);
  Add(32007, 0, kRemote, 2);
  Add(32001, 0, kRemote, 2);
  Add(32009, 0, kRemote, 2);  // reset before the first frame
  EXPECT_EQ(2u, Quality(40022, kRemote, 2));
  Advance(50);
  Add(32001, 0, kRemote, 2);  // restarted
  EXPECT_EQ(1u, Quality(40118, kRemote, 2));
  EXPECT_EQ(~0ull, Quality(40022, kRemote, 2));
  ASSERT_EQ(1u, report().recv_videos.size());
  EXPECT_EQ(Now(), *report().recv_videos[0].first_packet);
}

TEST_F(CompletionReporterTest, JitterBufferChangeBackInTimeIgnored) {
  Join();
  auto jitter = [&](uint32_t event, int64_t time) {
    reporter_->AddKeyPathPoint(Point(event, time, Now(), kRemote, 2));
  };
  jitter(41002, 1000);
  jitter(41001, 1500);  // 500 waiting
  jitter(41002, 1400);  // earlier than the last change: ignored
  EXPECT_EQ(500u, Quality(40098, kRemote, 2, 20));
  EXPECT_EQ(500u, Quality(40099, kRemote, 2, 20));
  EXPECT_EQ(41001u, Quality(40101, kRemote, 2, 20));
  jitter(41003, 2500);  // 1000 flowing
  EXPECT_EQ(1500u, Quality(40099, kRemote, 2, 20));
}

TEST_F(CompletionReporterTest, RunningAveragesAndValidVideoEntries) {
  Join();
  for (uint32_t v : {10u, 20u, 31u}) {
    RoomStats s = Sample();
    s.p2->p1 = v;
    s.p4.push_back(Remote(1));
    s.p4.push_back(Remote(2));
    reporter_->UpdateRoomStats(s);
    if (v == 20) {
      EXPECT_EQ(15u, *report().basic->avg_app_cpu);
      // Video not yet valid: only the audio entry.
      EXPECT_EQ(1u, report().remote_stats.size());
      Add(32008, 1, kRemote, 2);
    }
  }
  EXPECT_EQ(20u, *report().basic->avg_app_cpu);
  ASSERT_EQ(2u, report().remote_stats.size());
  EXPECT_EQ(2u, *report().remote_stats[1].field_20);
}

TEST_F(CompletionReporterTest, AudienceGetsNoLocalStatistics) {
  Join();
  RoomStats s = Sample(kTinyid, 21);
  s.p2->p1 = 5;
  s.p3.emplace();
  s.p3->p1 = 7;
  s.p4.push_back(Remote(1));
  reporter_->UpdateRoomStats(s);
  EXPECT_FALSE(report().local_stats);
  EXPECT_EQ(5u, *report().basic->avg_app_cpu);
  EXPECT_EQ(1u, report().remote_stats.size());
  // Another user's sample changes nothing.
  RoomStats other = Sample(99);
  other.p2->p1 = 100;
  reporter_->UpdateRoomStats(other);
  EXPECT_EQ(5u, *report().basic->avg_app_cpu);
}

TEST_F(CompletionReporterTest, SustainedLossGivesBadNetEvents) {
  struct Case {
    uint32_t loss_per_mille;
    std::set<int32_t> events;
  } cases[] = {{100, {1}}, {200, {2}}, {400, {3}}, {40, {}}};
  uint64_t tinyid = kTinyid;
  for (const Case& c : cases) {
    ++tinyid;
    host_.tinyid = tinyid;
    Join();
    for (int i = 0; i < 7; ++i) {
      RoomStats s = Sample(tinyid);
      s.p3.emplace();
      s.p3->p14 = 1000;
      s.p3->p15 = 1000 - c.loss_per_mille;
      reporter_->UpdateRoomStats(s);
      Advance(1000);
    }
    ASSERT_TRUE(report().local_stats) << c.loss_per_mille;
    EXPECT_EQ(c.events, report().local_stats->bad_net_events)
        << c.loss_per_mille;
    // Next case in a fresh session with its own user.
    Add(31001);
    Add(31002);
    Add(31006);
  }
}

TEST_F(CompletionReporterTest, RemoteAllAudioStallsAndQuality) {
  Join();
  struct Sample2 {
    uint32_t stall;
    uint32_t quality;
  } samples[] = {{200, 40}, {500, 60}, {199, 61}};
  for (const Sample2& v : samples) {
    RoomStats s = Sample();
    s.p2->p8 = 2000;
    RoomRemoteStats r = Remote(1);
    r.p8 = v.stall;
    r.p23 = v.quality;
    r.p20 = 1;
    s.p4.push_back(r);
    reporter_->UpdateRoomStats(s);
  }
  const CompletionRemoteAllStatistics& a = *report().remote_all;
  EXPECT_EQ(1u, *a.field_3);
  EXPECT_EQ(1u, *a.field_4);
  EXPECT_EQ(1u, *a.field_7);
  EXPECT_EQ(1u, *a.field_6);
  EXPECT_EQ(3u, *a.field_11);
  EXPECT_EQ(0u, *a.field_1);

  // Without position 23 the quality fields stay untouched.
  RoomStats s = Sample();
  s.p2->p8 = 2500;
  s.p4.push_back(Remote(1));
  reporter_->UpdateRoomStats(s);
  EXPECT_EQ(3u, *report().remote_all->field_11);
  EXPECT_EQ(0u, *report().remote_all->field_1);
}

TEST_F(CompletionReporterTest, RemoteZeroWatchSetsStalled) {
  Join();
  auto sample = [&](uint32_t value) {
    RoomStats s = Sample();
    RoomRemoteStats r = Remote(1);
    r.p2 = value;
    s.p4.push_back(r);
    reporter_->UpdateRoomStats(s);
  };
  sample(5);
  for (int i = 0; i < 15; ++i) {
    Advance(2100);
    sample(0);
  }
  EXPECT_EQ(1u, Quality(40045, kRemote, 1));

  // Background samples do not count.
  Add(31001);
  Add(31002);
  Add(31006);
  Join();
  sample(5);
  Add(37001, 1);
  for (int i = 0; i < 20; ++i) {
    Advance(2100);
    sample(0);
  }
  EXPECT_EQ(~0ull, Quality(40045, kRemote, 1));
}

TEST_F(CompletionReporterTest, SessionDurationAndRemoteAllLimit) {
  struct Case {
    int64_t duration_ms;
    bool usage_listed;
  } cases[] = {{60000, false}, {60001, true}};
  for (const Case& c : cases) {
    Add(30001);
    Add(30009, 0);
    Add(40001, 1101);
    RoomStats s = Sample();
    s.p2->p8 = 2000;
    RoomRemoteStats r = Remote(1);
    r.p8 = 2500;
    s.p4.push_back(r);
    reporter_->UpdateRoomStats(s);
    Advance(c.duration_ms);
    Add(31001);
    ASSERT_TRUE(reporter_->PrepareReport());
    EXPECT_EQ(c.usage_listed, !report().function_infos.empty())
        << c.duration_ms;
    EXPECT_EQ(2000u, *report().remote_all->field_2);
    Add(31002);
    Add(31006);
  }
}

TEST_F(CompletionReporterTest, ReceiveVideoTimedFromJoinOrSubscription) {
  host_.params.recv_mode = 1;
  struct Case {
    int64_t subscribe_after_ms;
    bool from_join;
  } cases[] = {{1500, true}, {1501, false}};
  for (const Case& c : cases) {
    Add(30001);
    const uint64_t join_start = Now();
    UserInfo user;
    user.tinyid = kRemote;
    user.media_state = kMediaStateMainVideo;
    reporter_->SetJoinRoomUserList({user});
    Add(30009, 0);
    Advance(c.subscribe_after_ms);
    Add(32007, 0, kRemote, 2);
    Advance(100);
    Add(32001, 0, kRemote, 2);  // the other three times never come
    ASSERT_TRUE(reporter_->PrepareReport());
    ASSERT_EQ(1u, report().recv_videos.size());
    const PathRecvVideo& path = report().recv_videos[0];
    const int64_t epoch =
        mav_base::TimeTicks::UnixEpoch().ToInternalValue() / 1000;
    EXPECT_EQ(c.from_join, static_cast<bool>(path.wait_start_join));
    EXPECT_EQ(!c.from_join, static_cast<bool>(path.wait_start_subscribe));
    if (c.from_join) {
      EXPECT_EQ(static_cast<int64_t>(join_start) - epoch,
                static_cast<int64_t>(*path.wait_start_join));
    }
    EXPECT_EQ(4294967295u, *path.first_frame_rendered);
    Add(31001);
    Add(31002);
    Add(31006);
  }
}

TEST_F(CompletionReporterTest, ReportNumbersDifferWithinOneSecond) {
  std::set<uint32_t> randoms;
  for (int i = 0; i < 5; ++i) {
    Join();
    ASSERT_TRUE(reporter_->PrepareReport());
    randoms.insert(*report().random);
    Add(31001);
    Add(31002);
    Add(31006);
  }
  EXPECT_GT(randoms.size(), 1u);
}

}  // namespace
}  // namespace completion_reporter_test
}  // namespace vexa
