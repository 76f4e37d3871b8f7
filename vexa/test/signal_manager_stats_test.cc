// The periodic statistics of a joined room: the collector the manager owns
// reads it, reports to the access server and calls the engine's client.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vexa/signal/stats_report_request.h"
#include "vexa/test/signal_manager_test_fixture.h"

namespace vexa {
namespace sigtest {
namespace {

// The fixture's client plus the statistics callbacks.
class StatsClient : public RecordingClient {
 public:
  void OnStatsCollected(const VexaStats& s) override {
    stats.push_back({NowMs(), s});
  }
  void OnNetworkQuality(const std::vector<VexaQualityInfo>& q) override {
    quality.push_back(q);
  }
  void OnUpdateRoomStats(const RoomStats& s) override {
    room_stats.push_back(s);
  }
  AudioDeviceStats GetAudioDeviceStats() override {
    ++device_stats_reads;
    return AudioDeviceStats();
  }
  bool GetCompletionReporterAccumulatedValue(uint32_t type,
                                             uint64_t tinyid,
                                             int32_t stream_type,
                                             uint32_t* value) override {
    ++accumulated_reads;
    return false;
  }

  struct Collected {
    int64_t ms;
    VexaStats stats;
  };
  std::function<int64_t()> now;
  int64_t NowMs() const { return now ? now() : 0; }
  std::vector<Collected> stats;
  std::vector<std::vector<VexaQualityInfo>> quality;
  std::vector<RoomStats> room_stats;
  int device_stats_reads = 0;
  int accumulated_reads = 0;
};

class SignalManagerStatsTest : public KeepAliveTest {
 protected:
  // As MakeManager, with the statistics client.
  void MakeStatsManager() {
    stats_client_.now = [this] { return ElapsedMs(); };
    MakeManager(&stats_client_);
    manager_->SetSystemStateForTesting([this] { return net_type_; },
                                       [this] { return background_; });
  }

  void JoinWithStats() {
    MakeStatsManager();
    Join(Params());
    Pump(1000);
    ASSERT_FALSE(stats_client_.joins.empty());
    ASSERT_EQ(0, stats_client_.joins.at(0).code);
  }

  StatsClient stats_client_;
};

TEST_F(SignalManagerStatsTest, JoinedRoomCollectsEveryTwoSeconds) {
  JoinWithStats();
  ASSERT_NO_FATAL_FAILURE();
  const int64_t joined_ms = ElapsedMs();
  Pump(5000);

  // The first collection comes within a few seconds and then every 2 s.
  ASSERT_GE(stats_client_.stats.size(), 2u);
  EXPECT_LE(stats_client_.stats[0].ms - joined_ms, 4000);
  const int64_t period = stats_client_.stats[1].ms - stats_client_.stats[0].ms;
  EXPECT_GE(period, 1900);
  EXPECT_LE(period, 2100);

  // Each collection: the device statistics, the room statistics, the
  // quality list and the statistics, in step.
  EXPECT_EQ(stats_client_.quality.size(), stats_client_.stats.size());
  EXPECT_EQ(stats_client_.room_stats.size(), stats_client_.stats.size());
  EXPECT_EQ(stats_client_.device_stats_reads,
            static_cast<int>(stats_client_.stats.size()));

  // The local user's entry comes first, under an empty user id, with the
  // quality the manager computed (connected: not 6).
  for (const auto& q : stats_client_.quality) {
    ASSERT_FALSE(q.empty());
    EXPECT_EQ("", q[0].user_id);
    EXPECT_EQ(static_cast<uint32_t>(manager_->network_quality()), q[0].quality);
    EXPECT_LT(q[0].quality, 6u);
  }

  // The statistics carry the manager's values.
  const VexaStats& last = stats_client_.stats.back().stats;
  EXPECT_EQ(manager_->GetRtt(), last.rtt);
  EXPECT_EQ("127.0.0.10", last.server_address);
  // The transport's byte totals (the app's transport counts no sends).
  EXPECT_LE(last.sent_bytes, transport_->GetStats().sent_bytes);
  EXPECT_GT(last.received_bytes, 0u);
  EXPECT_LE(last.received_bytes, transport_->GetStats().recv_bytes);
  EXPECT_TRUE(last.local_stats.empty());  // no local channel

  // The room statistics name the local user.
  const RoomStats& room = stats_client_.room_stats.back();
  ASSERT_TRUE(room.p1);
  EXPECT_EQ("user1", room.p1->user_id.value_or(""));
  EXPECT_EQ(manager_->tinyid(), room.p1->tinyid.value_or(0));
  EXPECT_EQ(static_cast<uint32_t>(kVexaRoleAnchor), room.p1->role.value_or(0));

  // One stats report per collection reaches the access server.
  const std::vector<Sent> reports = SentOf(StatsReportRequest::kCmd);
  EXPECT_EQ(reports.size(), stats_client_.stats.size());
  EXPECT_EQ(static_cast<int64_t>(stats_client_.stats.size()),
            core_->CountCmd(true, StatsReportRequest::kCmd));
}

}  // namespace
}  // namespace sigtest
}  // namespace vexa
