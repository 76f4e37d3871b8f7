#include "sdk/live/player/live_player.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "sdk/live/player/test/live_player_fakes.h"
#include "shims/dispatch/dispatch.h"
#include "testing/mock_time_task_runner.h"

namespace mavel {
namespace live {
namespace {

class CountingClient : public Player::Client {
 public:
  void OnEvent(int event, mav_base::DictionaryValue&&) override {
    lines.push_back("event " + std::to_string(event));
  }
  void OnNetStatus(mav_base::DictionaryValue&&) override {
    lines.push_back("net_status");
  }
  void OnAudioFrame(unsigned char*, unsigned long, unsigned int, int, int, int)
      override {}
  void OnSEIMessage(int type, std::unique_ptr<CopyOnWriteBuffer>) override {
    lines.push_back("sei " + std::to_string(type));
  }
  void OnAudioVolume(int) override {}
  void OnSnapshot(std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>>) override {}
  void OnCustomRenderFrame(std::shared_ptr<video::NativePixelFrame>) override {}
  std::vector<std::string> lines;
};

class LivePlayerTest : public ::testing::Test {
 protected:
  LivePlayerTest()
      : runner_(mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>()),
        client_(std::make_shared<CountingClient>()) {}
  ~LivePlayerTest() override {
    player_.reset();
    Take();
    runner_->ClearPendingTasks();
  }

  void Make(Type type) {
    LivePlayer::Parts parts;
    parts.network_factory = [this](
                                Type, PlayerNetwork::Client*,
                                scoped_refptr<mav_base::SequencedTaskRunner>) {
      network_ = mav_base::MakeRefCounted<FakeNetwork>();
      return scoped_refptr<PlayerNetwork>(network_);
    };
    parts.clock = runner_->clock();
    parts.reporter.clock = runner_->clock();
    parts.reporter.runner = runner_;
    parts.reporter.unix_ms = [] { return int64_t{1700000000000}; };
    player_ = std::make_unique<LivePlayer>(kModuleVersion2, type, client_,
                                           runner_, std::move(parts));
  }
  Config Url(const std::string& url) {
    Config config;
    config.url = url;
    return config;
  }
  std::vector<std::string> Take() {
    while (zy_shim::DispatchMainQueueDrain() > 0) {
    }
    std::vector<std::string> out;
    out.swap(client_->lines);
    return out;
  }
  int Count(const std::vector<std::string>& lines, const std::string& what) {
    int n = 0;
    for (const auto& l : lines)
      n += l == what;
    return n;
  }
  void Forward(int ms) {
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(ms));
  }

  ScopedFakeConsumers consumers_;
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  std::shared_ptr<CountingClient> client_;
  scoped_refptr<FakeNetwork> network_;
  std::unique_ptr<LivePlayer> player_;
};

TEST_F(LivePlayerTest, SecondStartIsRefusedAndChangesNothing) {
  Make(kTypeFlv);
  EXPECT_EQ(0, player_->Start(Url("http://127.0.0.1/live/a.flv")));
  EXPECT_TRUE(player_->IsPlaying());
  const std::vector<std::string> calls = network_->calls();
  EXPECT_EQ(
      (std::vector<std::string>{"Start http://127.0.0.1/live/a.flv",
                                "SetVideoSink", "SetVideoSyncTimeSource"}),
      calls);
  EXPECT_EQ(-3, player_->Start(Url("http://127.0.0.1/live/b.flv")));
  EXPECT_EQ(calls, network_->calls());
  EXPECT_EQ("a", player_->stream_id());
  player_->Stop(false);
  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_EQ("Stop", network_->calls().back());
  EXPECT_FALSE(player_->stats_timer_running());
}

TEST_F(LivePlayerTest, StatisticsTickEveryTwoSecondsWhilePlaying) {
  Make(kTypeFlv);
  player_->Start(Url("http://127.0.0.1/live/a.flv"));
  Take();
  Forward(4000);
  EXPECT_EQ(2, Count(Take(), "net_status"));
  // One last tick at the stop, none after.
  player_->Stop(false);
  Forward(4000);
  EXPECT_EQ(1, Count(Take(), "net_status"));
}

TEST_F(LivePlayerTest, DisconnectedStopsThePlayerAndAStartFollows) {
  Make(kTypeRtmp);
  ASSERT_EQ(0, player_->Start(Url("rtmp://127.0.0.1/live/a")));
  player_->OnState(network_, kStateConnected, mav_base::DictionaryValue());
  EXPECT_TRUE(player_->report_stats().network.connect_ms.has_value());
  player_->OnState(network_, kStateDisconnected, mav_base::DictionaryValue());
  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_FALSE(player_->stats_timer_running());
  EXPECT_EQ("Stop", network_->calls().back());
  EXPECT_EQ(0, player_->Start(Url("rtmp://127.0.0.1/live/a")));
  EXPECT_TRUE(player_->stats_timer_running());
  EXPECT_EQ("SetVideoSyncTimeSource", network_->calls().back());
}

TEST_F(LivePlayerTest, NetworkErrorsAreRecordedByNetworkKind) {
  struct Case {
    Type type;
    bool playing;
    std::vector<int64_t> errors;
  };
  const Case kCases[] = {
      {kTypeFlv, true, {100003}},
      {kTypeQuor, true, {200003}},
      {kTypeRtmp, true, {}},
      {kTypeFlv, false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "type=" << c.type);
    Make(c.type);
    if (c.playing)
      player_->Start(Url("http://127.0.0.1/live/a.flv"));
    player_->OnError(network_, 3);
    EXPECT_EQ(c.errors, player_->report_stats().errors);
    player_.reset();
  }
}

TEST_F(LivePlayerTest, StartFillsTheReportRecord) {
  struct Case {
    Type type;
    std::string url;
    bool realtime;
    bool real_time_flag;
    int server;
    int channel;
  };
  const Case kCases[] = {
      {kTypeFlv, "http://127.0.0.1/live/a.flv?bizid=8888&x=1", false, false, 1,
       1},
      {kTypeHls, "http://127.0.0.1/live/a.m3u8?bizid=8888", false, false, 1, 1},
      {kTypeRtmp, "room://127.0.0.1/live/a?bizid=8888", false, true, 3, 1},
      {kTypeRtmp, "room://127.0.0.1/live/a?bizid=8888", true, true, 3, 2},
      {kTypeRtmp, "rtmp://127.0.0.1/live/a?bizid=8888", false, false, 1, 1},
      {kTypeRtmp, "rtmp://127.0.0.1/live/a?bizid=8888", true, true, 2, 2},
      {kTypeQuor, "webrtc://127.0.0.1/live/a?bizid=8888", false, true, 4, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url + (c.realtime ? " realtime" : ""));
    Make(c.type);
    Config config = Url(c.url);
    config.enable_realtime = c.realtime;
    ASSERT_EQ(0, player_->Start(config));
    const PlayerReporter::Stats& r = player_->report_stats();
    EXPECT_EQ("8888", r.bizid.value_or(""));
    EXPECT_EQ(c.url, r.url.value_or(""));
    EXPECT_EQ("a", r.stream_id.value_or(""));
    EXPECT_TRUE(r.start_ms.has_value());
    EXPECT_EQ(c.real_time_flag,
              r.network.is_real_time.value_or(!c.real_time_flag));
    EXPECT_EQ(c.server,
              r.network.server_type.value_or(PlayerReporter::ServerType(0)));
    EXPECT_EQ(c.channel,
              r.network.channel_type.value_or(PlayerReporter::ChannelType(0)));
    EXPECT_FALSE(r.network.is_p2p.has_value());
    player_.reset();
  }
  // No bizid, and the relay's address on the loopback marks peer-to-peer.
  Make(kTypeFlv);
  player_->Start(Url(std::string("http://127.0.0.1/") +
                     LivePlayer::kP2PRelayHost + "/live/a.flv"));
  EXPECT_FALSE(player_->report_stats().bizid.has_value());
  EXPECT_TRUE(player_->report_stats().network.is_p2p.value_or(false));
}

TEST_F(LivePlayerTest, PropertiesAndSettingsReachTheirParts) {
  Make(kTypeFlv);
  int factory = 0;
  EXPECT_EQ(0, player_->SetProperty("SETAUDIOJITTERBUFFERFACTORY", &factory));
  EXPECT_EQ(-4, player_->SetProperty("volume", &factory));
  EXPECT_TRUE(player_->SetCacheParams(CacheParams()));
  EXPECT_TRUE(player_->SetVolume(80));
  player_->EnableSEIMessage(true, 5);
  EXPECT_FALSE(player_->Switch("http://127.0.0.1/live/b.flv"));
  player_->Start(Url("http://127.0.0.1/live/a.flv"));
  EXPECT_TRUE(player_->Switch("http://127.0.0.1/live/b.flv"));
  EXPECT_EQ(0, player_->CallExperimentalAPI("{}"));
  EXPECT_EQ(4321, player_->GetRenderingTimestamp());
  EXPECT_EQ(
      (std::vector<std::string>{
          "SetAudioJitterBufferControllerFactory",
          "SetCacheParams force:0 min:0 max:0 target:0", "EnableSEIMessage 1 5",
          "Start http://127.0.0.1/live/a.flv", "SetVideoSink",
          "SetVideoSyncTimeSource", "Switch http://127.0.0.1/live/b.flv"}),
      network_->calls());
  std::vector<StreamInfo> list(2);
  list[1].url = "http://127.0.0.1/live/c.flv";
  player_->OnStreamListUpdate(network_, list);
  ASSERT_EQ(2u, player_->GetStreamList().size());
  EXPECT_EQ(list[1].url, player_->GetStreamList()[1].url);
  player_->OnSEIMessage(network_, 5, std::make_unique<CopyOnWriteBuffer>());
  std::vector<std::string> lines = Take();
  EXPECT_EQ(1, Count(lines, "sei 5"));
}

TEST_F(LivePlayerTest, PlayingMayBeAskedFromAnotherThread) {
  // The proxy answers IsPlaying on the caller's thread while the player's
  // thread starts and stops (a disconnect among them).
  Make(kTypeRtmp);
  std::atomic<bool> done{false};
  std::thread asker([&] {
    int answers = 0;
    while (!done)
      answers += player_->IsPlaying() ? 1 : 0;
    EXPECT_GE(answers, 0);
  });
  for (int i = 0; i < 50; ++i) {
    player_->Start(Url("rtmp://127.0.0.1/live/a"));
    player_->OnState(network_, kStateDisconnected, mav_base::DictionaryValue());
  }
  done = true;
  asker.join();
  EXPECT_FALSE(player_->IsPlaying());
}

}  // namespace
}  // namespace live
}  // namespace mavel
