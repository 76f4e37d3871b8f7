#include "kora/core/vexa_comm_callback.h"

#include <string>
#include <vector>

#include "kora/core/test/back_end_fixture.h"
#include "kora/core/workstation_sip_host.h"
#include "kora/sip/user_agent_client.h"
#include "kora/testing/recording_listener.h"
#include "shims/foundation/ns_path_utilities.h"

namespace kora {
namespace {

using testing::RecordingListener;

constexpr int64_t kSecond = 1000 * 1000;
constexpr char kNinetySecondLine[] =
    "<== Vexa connection failed for more than 90 seconds\xEF\xBC\x8C"
    "try terminateByTimeout";

class CountingUserAgent : public UserAgentClient {
 public:
  CountingUserAgent() : UserAgentClient(WorkstationSipHost::Get()) {}
  void terminateByTimeout() override { ++ended; }
  int ended = 0;
};

class VexaCommCallbackTest : public BackEndTest {
 protected:
  void SetUp() override {
    BackEndTest::SetUp();
    if (IsSkipped())
      return;
    zy_shim::SetSandboxRoot(peer_.dir() + "/sandbox");
    agent_ = std::make_unique<CountingUserAgent>();
    log_ = LogToFile(sipx::Log::kInfo);
    startTime = 0;
    VexaCommCallback::SetClockForTesting([this] { return now_us_; });
    bridge_ = std::make_unique<VexaCommCallback>(&list_, agent_.get());
    list_.push_back(&listener_);
  }
  void TearDown() override {
    bridge_.reset();
    agent_.reset();
    zy_shim::SetSandboxRoot("");
    VexaCommCallback::SetClockForTesting(nullptr);
    startTime = 0;
    BackEndTest::TearDown();
  }
  void At(double seconds) { now_us_ = static_cast<int64_t>(seconds * kSecond); }
  size_t Count(const std::string& text) const {
    const std::string log = ReadFile(log_);
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos;
         at = log.find(text, at + 1))
      ++n;
    return n;
  }

  std::string log_;
  int64_t now_us_ = 1000 * kSecond;
  KoraCallbackList list_;
  RecordingListener listener_;
  std::unique_ptr<CountingUserAgent> agent_;
  std::unique_ptr<VexaCommCallback> bridge_;
};

// Attempts relative to the first of a closed window; only the one at 90 s or
// later ends the call, and it closes the window.
TEST_F(VexaCommCallbackTest, NinetySecondsOfReconnectionEndTheCall) {
  struct Case {
    double at;
    int ended;
  };
  const Case kCases[] = {
      {1000, 0},
      {1030, 0},
      {1060, 0},
      {1089.9, 0},
      {1090, 1},
      // The window closed: the next attempt opens a new one.
      {1200, 1},
      {1289.999, 1},
      {1290.5, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.at);
    At(c.at);
    bridge_->onTryToReconnect();
    EXPECT_EQ(agent_->ended, c.ended);
  }
  EXPECT_EQ(startTime.load(), 0);
  EXPECT_EQ(Count(kNinetySecondLine), 2u);
  EXPECT_EQ(Count("<== onTryToReconnect(Vexa)"), 8u);
  EXPECT_EQ(listener_.Lines().size(), 8u);
}

// Each closer between two attempts 100 s apart keeps the call up; a lost
// connection is not a closer.
TEST_F(VexaCommCallbackTest, ClosersOfTheWindow) {
  struct Case {
    const char* title;
    std::function<void(VexaCommCallback*)> between;
    int ended;
  };
  const Case kCases[] = {
      {"recovery", [](VexaCommCallback* b) { b->onConnectionRecovery(); }, 0},
      {"remote user enters",
       [](VexaCommCallback* b) { b->onRemoteUserEnterRoom("peer"); }, 0},
      {"room entered", [](VexaCommCallback* b) { b->onEnterRoom(120); }, 0},
      {"room left", [](VexaCommCallback* b) { b->onExitRoom(0); }, 0},
      {"connection lost", [](VexaCommCallback* b) { b->onConnectionLost(); },
       1},
      {"remote user leaves",
       [](VexaCommCallback* b) { b->onRemoteUserLeaveRoom("peer", 1); }, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    startTime = 0;
    agent_->ended = 0;
    At(10);
    bridge_->onTryToReconnect();
    c.between(bridge_.get());
    At(110);
    bridge_->onTryToReconnect();
    EXPECT_EQ(agent_->ended, c.ended);
  }
}

// A window left open by one call (no recovery before it ended) does not
// end the next call at its first attempt: leaving the room closed it.
TEST_F(VexaCommCallbackTest, WindowOfOneCallNeverReachesTheNext) {
  At(10);
  bridge_->onTryToReconnect();
  bridge_->onExitRoom(0);
  At(200);
  bridge_->onEnterRoom(35);
  bridge_->onTryToReconnect();
  EXPECT_EQ(agent_->ended, 0);
  EXPECT_EQ(startTime.load(), 200 * kSecond);
}

TEST_F(VexaCommCallbackTest, NoListenerNoWindowButTheLines) {
  list_.clear();
  for (double at : {10.0, 60.0, 110.0, 210.0}) {
    At(at);
    bridge_->onTryToReconnect();
  }
  EXPECT_EQ(startTime.load(), 0);
  EXPECT_EQ(agent_->ended, 0);
  EXPECT_EQ(Count("<== onTryToReconnect(Vexa)"), 4u);
  // A null list is the same as an empty one.
  VexaCommCallback detached(nullptr, agent_.get());
  detached.onTryToReconnect();
  EXPECT_EQ(startTime.load(), 0);
}

TEST_F(VexaCommCallbackTest, EventsAndTheirLines) {
  bridge_->onError(-3301, "join failed", nullptr);
  bridge_->onWarning(1103, nullptr, nullptr);
  bridge_->onConnectionLost();
  bridge_->onConnectionRecovery();
  bridge_->onRemoteUserEnterRoom("u1");
  bridge_->onRemoteUserLeaveRoom("u1", 2);
  EXPECT_EQ(listener_.Lines(), (std::vector<std::string>{
                                   "onError code=-3301 message=join failed",
                                   "onWarning code=1103 message=",
                                   "onConnectionLost type=1",
                                   "onConnectionRecovery type=1",
                                   "onRemoteUserJoin userId=u1",
                                   "onRemoteUserLeave userId=u1 reason=2",
                               }));
  EXPECT_EQ(Count("| <== onError(Vexa) errCode=-3301 ,errMsg=join failed\n"),
            1u);
  EXPECT_EQ(Count("| <== onWarning(Vexa) warningCode=1103 ,warningMsg=\n"), 1u);
  EXPECT_EQ(Count("| <== onConnectionLost(Vexa)\n"), 1u);
  EXPECT_EQ(Count("| <== onConnectionRecovery(Vexa)\n"), 1u);
}

TEST_F(VexaCommCallbackTest, QualityThresholdAndRemoteArray) {
  mavel::VexaQualityInfo remote[] = {{"r1", 1}, {"r2", 5}};
  struct Case {
    int32_t local;
    mavel::VexaQualityInfo* remote;
    uint32_t count;
    bool line;
    const char* event;
  };
  const Case kCases[] = {
      {2, remote, 2, false,
       "onNetworkQuality local=me:2 remoteCount=2 remote=r1:1,r2:5"},
      {3, remote, 2, true,
       "onNetworkQuality local=me:3 remoteCount=2 remote=r1:1,r2:5"},
      {4, nullptr, 2, true,
       "onNetworkQuality local=me:4 remoteCount=2 remote=null"},
      {1, remote, 0, false,
       "onNetworkQuality local=me:1 remoteCount=0 remote=null"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.event);
    listener_.Clear();
    const size_t lines_before = Count("<== onNetworkQuality(Vexa)");
    bridge_->onNetworkQuality({"me", c.local}, c.remote, c.count);
    EXPECT_EQ(listener_.Lines(), std::vector<std::string>{c.event});
    EXPECT_EQ(Count("<== onNetworkQuality(Vexa)") - lines_before,
              c.line ? 1u : 0u);
  }
  EXPECT_EQ(Count("<== onNetworkQuality(Vexa),localQuality=3,localUserId=me "
                  ",remoteQualityCount=2\n"),
            1u);
}

TEST_F(VexaCommCallbackTest, VoiceVolumeGivesTheFirstRecordOnly) {
  mavel::VexaVolumeInfo volumes[] = {{"a", 40}, {"b", 70}, {"c", 90}};
  bridge_->onUserVoiceVolume(volumes, 3, 200);
  bridge_->onUserVoiceVolume(volumes, 0, 0);
  bridge_->onUserVoiceVolume(nullptr, 3, 0);
  EXPECT_EQ(listener_.Lines(),
            std::vector<std::string>{"onAudioVolume userId=a volume=40"});
}

// Keeps a deep copy of the statistics it receives.
class StatisticsListener : public RecordingListener {
 public:
  void onStatistics(const KoraStatistics& s) override {
    got = s;
    local.assign(s.localStatisticsArray,
                 s.localStatisticsArray + s.localStatisticsArraySize);
    remote.assign(s.remoteStatisticsArray,
                  s.remoteStatisticsArray + s.remoteStatisticsArraySize);
    for (const auto& r : remote)
      user_ids.push_back(r.userId);
  }
  KoraStatistics got;
  std::vector<KoraLocalStatistics> local;
  std::vector<KoraRemoteStatistics> remote;
  std::vector<std::string> user_ids;
};

TEST_F(VexaCommCallbackTest, StatisticsConversion) {
  StatisticsListener stats;
  list_ = {&stats};
  mavel::VexaLocalStatistics local[] = {{640, 480, 15, 500, 48000, 64, 0, 1}};
  std::string id = "remote-1";
  mavel::VexaRemoteStatistics remote[1];
  remote[0].userId = id.c_str();
  uint32_t* fields = &remote[0].audioPacketLoss;
  for (uint32_t i = 0; i < 18; ++i)
    fields[i] = 100 + i;  // audioPacketLoss .. streamType.
  mavel::VexaStatistics room;
  room.appCpu = 11;
  room.systemCpu = 22;
  room.upLoss = 3;
  room.downLoss = 4;
  room.rtt = 55;
  room.gatewayRtt = 6;
  room.sentBytes = 5000000000ull;
  room.receivedBytes = (1ull << 32) + 7;
  room.localStatisticsArray = local;
  room.localStatisticsArraySize = 1;
  room.remoteStatisticsArray = remote;
  room.remoteStatisticsArraySize = 1;
  bridge_->onStatistics(room);

  EXPECT_EQ(stats.got.appCpu, 11u);
  EXPECT_EQ(stats.got.systemCpu, 22u);
  EXPECT_EQ(stats.got.upLoss, 3u);
  EXPECT_EQ(stats.got.downLoss, 4u);
  EXPECT_EQ(stats.got.rtt, 55u);
  EXPECT_EQ(stats.got.gatewayRtt, 6u);
  EXPECT_EQ(stats.got.sentBytes, 705032704u);
  EXPECT_EQ(stats.got.receivedBytes, 7u);
  ASSERT_EQ(stats.local.size(), 1u);
  EXPECT_EQ(stats.local[0].width, 640u);
  EXPECT_EQ(stats.local[0].audioSampleRate, 48000u);
  EXPECT_EQ(stats.local[0].audioCaptureState, 1u);
  ASSERT_EQ(stats.remote.size(), 1u);
  EXPECT_EQ(stats.user_ids[0], "remote-1");
  EXPECT_NE(stats.remote[0].userId, id.c_str());  // A copy of its own.
  // audioPacketLoss .. finalLoss copied; the two network fields dropped;
  // streamType copied.
  const uint32_t* got = &stats.remote[0].audioPacketLoss;
  for (uint32_t i = 0; i < 15; ++i)
    EXPECT_EQ(got[i], 100 + i) << i;
  EXPECT_EQ(stats.remote[0].streamType, 117u);

  // Empty arrays go as null pointers.
  room.localStatisticsArraySize = 0;
  room.remoteStatisticsArray = nullptr;
  room.remoteStatisticsArraySize = 0;
  bridge_->onStatistics(room);
  EXPECT_EQ(stats.got.localStatisticsArray, nullptr);
  EXPECT_EQ(stats.got.remoteStatisticsArray, nullptr);
  EXPECT_EQ(stats.got.localStatisticsArraySize, 0u);
}

}  // namespace
}  // namespace kora
