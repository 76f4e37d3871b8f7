#include "sdk/live/common/net/flv/flv_network_impl.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/mock_time_task_runner.h"

namespace mavel {
namespace live {
namespace flv_network_impl_test {
namespace {

// A connection the test drives: it records how it was started.
class FakeConnection : public FLVConnection {
 public:
  explicit FakeConnection(std::string url) : url(std::move(url)) {}
  void Start(const Config& config) override { started.push_back(config.url); }
  void Stop() override { stopped = true; }
  bool IsRecvAVFrame() override { return received_media; }
  PlayerNetworkStats GetStats() override { return {}; }
  void SetAESCodecParams(const AESCodecParams&) override {}
  void EnableSEIMessage(bool, int) override {}

  std::string url;
  std::vector<std::string> started;
  bool stopped = false;
  bool received_media = false;

 private:
  ~FakeConnection() override = default;
};

class RecordingClient : public PlayerNetwork::Client {
 public:
  void OnBlockBegin(scoped_refptr<PlayerNetwork>) override {}
  void OnBlockEnd(scoped_refptr<PlayerNetwork>) override {}
  void OnState(scoped_refptr<PlayerNetwork>,
               State state,
               mav_base::DictionaryValue&& details) override {
    states.push_back(state);
  }
  void OnSwitchFinish(scoped_refptr<PlayerNetwork>,
                      SwitchResult result) override {
    switches.push_back(result);
  }
  void OnSEIMessage(scoped_refptr<PlayerNetwork>,
                    int,
                    std::unique_ptr<CopyOnWriteBuffer>) override {}
  void OnFLVSessionId(scoped_refptr<PlayerNetwork>,
                      const std::string&) override {}
  void OnAudioDecoderTypeChanged(scoped_refptr<PlayerNetwork>,
                                 audio::AudioCodecType) override {}
  void OnError(scoped_refptr<PlayerNetwork>, int) override {}
  void OnMetaData(
      scoped_refptr<PlayerNetwork>,
      std::unique_ptr<std::map<std::string, std::string>>) override {}
  std::vector<State> states;
  std::vector<int> switches;
};

std::unique_ptr<video::VideoFrame> Frame(int64_t pts, bool key) {
  auto frame = std::make_unique<video::VideoFrame>();
  frame->pts = frame->dts = pts;
  frame->frame_type = key ? video::kVideoFrameTypeIDR : video::kVideoFrameTypeP;
  const uint8_t nal[] = {0,   0, 0, 1, static_cast<uint8_t>(key ? 0x65 : 0x41),
                         0x88};
  frame->data.SetData(nal, sizeof(nal));
  return frame;
}

std::unique_ptr<audio::AudioPacket> Audio(uint32_t ts) {
  auto packet = std::make_unique<audio::AudioPacket>();
  packet->payload_kind = audio::kAudioPayloadKindCoded;
  packet->timestamp = ts;
  const uint8_t aac[] = {0x21, 0x10, 0x04};
  packet->payload.SetData(aac, sizeof(aac));
  return packet;
}

constexpr char kUrlA[] = "http://127.0.0.1:1/live/a.flv";
constexpr char kUrlB[] = "http://127.0.0.1:1/live/b.flv";

class FLVNetworkImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FLVNetworkImpl::Environment env;
    env.make_connection = [this](const std::string& url,
                                 FLVConnection::Client*) {
      auto c = mav_base::MakeRefCounted<FakeConnection>(url);
      made_.push_back(c);
      return scoped_refptr<FLVConnection>(c);
    };
    env.clock = runner_->clock();
    network_ = mav_base::MakeRefCounted<FLVNetworkImpl>(&client_, runner_, env);
  }
  void TearDown() override {
    network_->Stop();
    // Connections given up are released by posted tasks: run them, as
    // clearing would leave their references held.
    runner_->RunUntilIdle();
    network_ = nullptr;
    made_.clear();
    runner_->ClearPendingTasks();
  }

  // Started on A and connected, with a GOP at 1000 ms in the video buffer.
  void StartPlaying() {
    Config config;
    config.url = kUrlA;
    network_->Start(config);
    ASSERT_EQ(1u, made_.size());
    network_->OnState(made_[0], kStateConnected, {});
    network_->OnVideoFrame(made_[0], Frame(1000, true));
    network_->OnVideoFrame(made_[0], Frame(1040, false));
  }
  size_t BufferedFrames() { return network_->video_jitter()->frame_count(); }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  RecordingClient client_;
  std::vector<scoped_refptr<FakeConnection>> made_;
  scoped_refptr<FLVNetworkImpl> network_;
};

TEST(FLVNetworkSwitchUrlTest, AppendsTheKeyFramePts) {
  struct Case {
    const char* url;
    const char* want;
  } const kCases[] = {
      {"http://h/a.flv", "http://h/a.flv?abr_pts=1000"},
      {"http://h/A.FLV", "http://h/A.FLV?abr_pts=1000"},
      {"http://h/a.flv?x=1", "http://h/a.flv?x=1&abr_pts=1000"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.want, FLVNetworkImpl::SwitchRequestUrl(c.url, 1000));
}

TEST_F(FLVNetworkImplTest, SwitchRefusals) {
  Config config;
  config.url = kUrlA;
  network_->Start(config);
  // Not connected yet.
  network_->Switch(kUrlB);
  network_->OnState(made_[0], kStateConnected, {});
  network_->Switch("rtmp://127.0.0.1/live/b");
  network_->Switch(kUrlA);
  EXPECT_EQ((std::vector<int>{4, 4, 4}), client_.switches);
  EXPECT_EQ(FLVNetworkImpl::kPlaying, network_->net_state());
  EXPECT_EQ(1u, made_.size());
}

TEST_F(FLVNetworkImplTest, NextStreamAtABufferedKeyFrameSwitchesAtOnce) {
  StartPlaying();
  network_->Switch(kUrlB);
  ASSERT_EQ(2u, made_.size());
  EXPECT_EQ((std::vector<std::string>{std::string(kUrlB) + "?abr_pts=1000"}),
            made_[1]->started);
  network_->OnVideoFrame(made_[1], Frame(1000, true));
  EXPECT_EQ((std::vector<int>{0}), client_.switches);
  EXPECT_EQ(made_[1].get(), network_->current_connection());
  EXPECT_TRUE(made_[0]->stopped);
  EXPECT_EQ(kUrlB, network_->config().url);
  EXPECT_EQ(0u, network_->cached_video());
  // The buffer's GOP at 1000 was replaced by the new stream's key frame.
  EXPECT_EQ(1u, BufferedFrames());
  EXPECT_EQ(FLVNetworkImpl::kPlaying, network_->net_state());
}

TEST_F(FLVNetworkImplTest, NextStreamAheadIsCachedThenSplicedWhereTheyMeet) {
  StartPlaying();
  network_->Switch(kUrlB);
  ASSERT_EQ(2u, made_.size());
  network_->OnVideoFrame(made_[1], Frame(1200, true));
  network_->OnVideoFrame(made_[1], Frame(1240, false));
  network_->OnAudioPacket(made_[1], Audio(1200));
  EXPECT_EQ(2u, network_->cached_video());
  EXPECT_EQ(1u, network_->cached_audio());
  // The current stream goes on until it reaches the first cached frame.
  network_->OnVideoFrame(made_[0], Frame(1080, false));
  EXPECT_TRUE(client_.switches.empty());
  EXPECT_EQ(3u, BufferedFrames());
  network_->OnVideoFrame(made_[0], Frame(1200, false));
  EXPECT_EQ((std::vector<int>{0}), client_.switches);
  EXPECT_EQ(0u, network_->cached_video());
  EXPECT_EQ(5u, BufferedFrames());
  EXPECT_EQ(made_[1].get(), network_->current_connection());
}

TEST_F(FLVNetworkImplTest, SwitchThatNeverMeetsEndsAfterTenSeconds) {
  struct Case {
    bool received_media;
    int want;
    size_t want_connections;  // A forced switch restarts on B.
  } const kCases[] = {{true, 1, 3}, {false, 2, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.received_media);
    TearDown();
    client_ = RecordingClient();
    SetUp();
    StartPlaying();
    network_->Switch(kUrlB);
    ASSERT_EQ(2u, made_.size());
    made_[1]->received_media = c.received_media;
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(9999));
    EXPECT_TRUE(client_.switches.empty());
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(1));
    EXPECT_EQ((std::vector<int>{c.want}), client_.switches);
    EXPECT_EQ(c.want_connections, made_.size());
    EXPECT_TRUE(made_[1]->stopped);
    EXPECT_EQ(c.want == 1 ? kUrlB : kUrlA, network_->config().url);
    if (c.want == 1) {
      EXPECT_EQ((std::vector<std::string>{kUrlB}), made_[2]->started);
      EXPECT_EQ(FLVNetworkImpl::kStarted, network_->net_state());
    } else {
      EXPECT_EQ(FLVNetworkImpl::kPlaying, network_->net_state());
    }
  }
}

TEST_F(FLVNetworkImplTest, AudioOfTheNewStreamUpToTheLastPlayedIsDropped) {
  StartPlaying();
  network_->OnAudioPacket(made_[0], Audio(1000));
  network_->OnAudioPacket(made_[0], Audio(1023));
  network_->Switch(kUrlB);
  network_->OnVideoFrame(made_[1], Frame(1000, true));
  ASSERT_EQ((std::vector<int>{0}), client_.switches);
  network_->GetStats();  // Starts the counts afresh.
  for (uint32_t ts : {1000u, 1023u, 1046u, 1069u})
    network_->OnAudioPacket(made_[1], Audio(ts));
  EXPECT_EQ(2, network_->GetStats().audio_jitter.received_packet_count);
}

TEST_F(FLVNetworkImplTest, LostNextStreamAbandonsTheSwitch) {
  StartPlaying();
  network_->Switch(kUrlB);
  ASSERT_EQ(2u, made_.size());
  network_->OnState(made_[1], kStateDisconnected, {});
  EXPECT_EQ((std::vector<int>{3}), client_.switches);
  EXPECT_EQ(made_[0].get(), network_->current_connection());
  EXPECT_EQ(FLVNetworkImpl::kPlaying, network_->net_state());
}

TEST_F(FLVNetworkImplTest, ANewSwitchReplacesTheOneUnderWay) {
  StartPlaying();
  network_->Switch(kUrlB);
  ASSERT_EQ(2u, made_.size());
  const std::string url_c = "http://127.0.0.1:1/live/c.flv?x=1";
  network_->Switch(url_c);
  ASSERT_EQ(3u, made_.size());
  EXPECT_TRUE(made_[1]->stopped);
  EXPECT_EQ((std::vector<std::string>{url_c + "&abr_pts=1000"}),
            made_[2]->started);
  EXPECT_EQ(made_[2].get(), network_->next_connection());
  // The replaced stream is no longer heard.
  network_->OnVideoFrame(made_[1], Frame(1000, true));
  EXPECT_TRUE(client_.switches.empty());
  network_->OnVideoFrame(made_[2], Frame(1000, true));
  EXPECT_EQ((std::vector<int>{0}), client_.switches);
  EXPECT_EQ(url_c, network_->config().url);
}

}  // namespace
}  // namespace flv_network_impl_test
}  // namespace live
}  // namespace mavel
