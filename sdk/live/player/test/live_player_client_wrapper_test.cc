#include "sdk/live/player/live_player_client_wrapper.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "shims/dispatch/dispatch.h"

namespace mavel {
namespace live {
namespace {

// One line per callback: "event CODE MSG", or the callback's name.
class JournalClient : public Player::Client {
 public:
  void OnEvent(int event, mav_base::DictionaryValue&& params) override {
    const std::string* msg = params.FindStringKey("EVT_MSG");
    const std::string* user = params.FindStringKey("EVT_USERID");
    EXPECT_TRUE(params.FindKey("EVT_UTC_TIME"));
    EXPECT_TRUE(params.FindKey("EVT_TIME"));
    ASSERT_TRUE(user);
    last_user = *user;
    lines.push_back("event " + std::to_string(event) + " " +
                    (msg ? *msg : "-"));
    last = std::move(params);
  }
  void OnNetStatus(mav_base::DictionaryValue&& status) override {
    lines.push_back("net_status");
    net_status = std::move(status);
  }
  void OnError(int code,
               const std::string& message,
               mav_base::DictionaryValue&&) override {
    lines.push_back("error " + std::to_string(code) + " " + message);
  }
  void OnWarning(int code,
                 const std::string&,
                 mav_base::DictionaryValue&&) override {
    lines.push_back("warning " + std::to_string(code));
  }
  void OnConnected(mav_base::DictionaryValue&&) override {
    lines.push_back("connected");
  }
  void OnVideoPlaying(bool first, mav_base::DictionaryValue&&) override {
    lines.push_back(std::string("video_playing ") + (first ? "1" : "0"));
  }
  void OnAudioPlaying(bool first, mav_base::DictionaryValue&&) override {
    lines.push_back(std::string("audio_playing ") + (first ? "1" : "0"));
  }
  void OnVideoLoading(mav_base::DictionaryValue&&) override {
    lines.push_back("video_loading");
  }
  void OnAudioLoading(mav_base::DictionaryValue&&) override {
    lines.push_back("audio_loading");
  }
  void OnVideoResolutionChanged(int w, int h) override {
    lines.push_back("resolution " + std::to_string(w) + "x" +
                    std::to_string(h));
  }
  void OnAudioInfoChanged(int rate, int channels) override {
    lines.push_back("audio_info " + std::to_string(rate) + " " +
                    std::to_string(channels));
  }
  void OnAudioFrame(unsigned char*, unsigned long, unsigned int, int, int, int)
      override {
    lines.push_back("audio_frame");
  }
  void OnSEIMessage(int type, std::unique_ptr<CopyOnWriteBuffer>) override {
    lines.push_back("sei " + std::to_string(type));
  }
  void OnAudioVolume(int) override {}
  void OnSnapshot(std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>>) override {}
  void OnCustomRenderFrame(std::shared_ptr<video::NativePixelFrame>) override {}
  void OnRecordStart(int code, const std::string& path) override {
    lines.push_back("record_start " + std::to_string(code) + " " + path);
  }

  std::vector<std::string> lines;
  mav_base::DictionaryValue last;
  mav_base::DictionaryValue net_status;
  std::string last_user;
};

class LivePlayerClientWrapperTest : public ::testing::Test {
 protected:
  LivePlayerClientWrapperTest()
      : client_(std::make_shared<JournalClient>()),
        wrapper_(std::make_shared<LivePlayerClientWrapper>(client_,
                                                           "Player-1",
                                                           nullptr)) {}
  ~LivePlayerClientWrapperTest() override {
    wrapper_.reset();
    Take();
  }

  std::vector<std::string> Take() {
    while (zy_shim::DispatchMainQueueDrain() > 0) {
    }
    std::vector<std::string> out;
    out.swap(client_->lines);
    return out;
  }

  std::shared_ptr<JournalClient> client_;
  std::shared_ptr<LivePlayerClientWrapper> wrapper_;
};

TEST_F(LivePlayerClientWrapperTest, OneBeginPlayPerStart) {
  wrapper_->SetUserId("u-1");
  wrapper_->HandlePlayingFirstAudioFrame();
  wrapper_->HandleRendingFirstVideoFrame(320, 240);
  EXPECT_EQ((std::vector<std::string>{
                "event 2004 Begin play", "event 2026 Audio playback starts",
                "audio_playing 1",
                "event 2003 Render thre first video packet(IDR). "
                "resolution:320x240",
                "video_playing 1"}),
            Take());
  EXPECT_EQ("u-1", client_->last_user);
  EXPECT_EQ(320, client_->last.FindIntKey("EVT_WIDTH").value_or(0));
  EXPECT_EQ(240, client_->last.FindIntKey("EVT_PARAM2").value_or(0));
  wrapper_->HandleRendingFirstVideoFrame(320, 240);
  EXPECT_EQ(std::string::npos, Take()[0].find("Begin play"));
  wrapper_->Reset();
  wrapper_->HandleRendingFirstVideoFrame(320, 240);
  EXPECT_EQ("event 2004 Begin play", Take()[0]);
}

TEST_F(LivePlayerClientWrapperTest, StallsPairAndConnectionClosesAnOpenOne) {
  wrapper_->HandleBlockEnd();  // Nothing open.
  EXPECT_TRUE(Take().empty());
  wrapper_->HandlePlayingFirstAudioFrame();
  Take();
  wrapper_->HandleBlockBegin();
  wrapper_->HandleBlockEnd();
  wrapper_->HandleBlockEnd();
  EXPECT_EQ((std::vector<std::string>{
                "event 2007 Start loading", "audio_loading",
                "event 2004 Loading finish", "audio_playing 0"}),
            Take());
  wrapper_->HandleBlockBegin();
  mav_base::DictionaryValue info;
  info.SetStringKey("server_ip", "127.0.0.1");
  wrapper_->HandleState(kStateConnected, std::move(info));
  EXPECT_EQ((std::vector<std::string>{
                "event 2007 Start loading", "audio_loading",
                "event 2001 Connect server success.ServerIp:127.0.0.1",
                "event 2002 Begin receiving stream",
                "event 2004 Loading finish", "audio_playing 0", "connected"}),
            Take());
}

TEST_F(LivePlayerClientWrapperTest, StatesErrorsAndSwitchResults) {
  auto lost = [] {
    mav_base::DictionaryValue info;
    info.SetStringKey("server_ip", "127.0.0.1");
    info.SetIntKey("disconnected_code", 3);
    info.SetStringKey("disconnected_msg", "eof");
    info.SetIntKey("reason", 0);
    return info;
  };
  wrapper_->HandleState(kStateConnecting, {});
  wrapper_->HandleState(kStateReconnecting, lost());
  wrapper_->HandleState(kStateDisconnected, lost());
  wrapper_->HandleState(kStateNone, {});
  EXPECT_EQ(
      (std::vector<std::string>{
          "event 2103 Reconnecting server.ServerIp:127.0.0.1,errCode:3,"
          "errInfo:eof",
          "event -2301 Disconnect server.ServerIp:127.0.0.1,errCode:3,"
          "errInfo:eof",
          "error -8 The network is disconnected, and the rescue is invalid "
          "after multiple reconnections"}),
      Take());
  EXPECT_EQ(0, client_->last.FindIntKey("reason").value_or(-1));

  const struct {
    int32_t code;
    std::vector<std::string> lines;
  } kErrors[] = {
      {-3308, {"event -2301 m", "error -6 m"}},
      {-3301, {"event -2301 m", "error -7 m"}},
      {-100013, {"event -2301 m", "error -7 m"}},
      {-2304, {"event -2304 m", "error -2304 m"}},
      {-2, {"error -2 m"}},
      {-1, {}},
  };
  for (const auto& c : kErrors) {
    wrapper_->HandleError(c.code, "m");
    EXPECT_EQ(c.lines, Take()) << c.code;
  }
  wrapper_->HandleWarning(1, "w");
  for (SwitchResult r : {kSwitchSeamless, kSwitchForced})
    wrapper_->HandleSwitchFinish(r);
  for (SwitchResult r : {kSwitchTimeout, kSwitchRefused})
    wrapper_->HandleSwitchFinish(r);
  EXPECT_EQ((std::vector<std::string>{"event 2015 Switch stream successed",
                                      "event 2015 Switch stream successed",
                                      "event -2307 Switch stream failed",
                                      "event -2307 Switch stream failed"}),
            Take());
}

TEST_F(LivePlayerClientWrapperTest, DecoderChangesAndFrames) {
  const struct {
    int32_t type;
    int32_t codec;
    const char* message;
    int p1;
    int p2;
  } kCases[] = {
      {0, 3, "Enables AV1 software decoding", 2, 5},
      {0, 0, "Enables H264 software decoding", 2, 2},
      {1, 1, "Enables H265 hardware decoding", 1, 3},
      {1, 0, "Enables H264 hardware decoding", 1, 1},
      {1, 3, "", 0, 0},
      {2, 0, "Enables H265 software decoding", 2, 4},
      {7, 0, "Enables unknown decoding", 0, 0},
  };
  for (const auto& c : kCases) {
    video::DecoderProperty property;
    property.type = c.type;
    property.codec = c.codec;
    wrapper_->HandleDecoderCodecTypeChanged(property);
    EXPECT_EQ(std::vector<std::string>{std::string("event 2008 ") + c.message},
              Take());
    EXPECT_EQ(c.p1, client_->last.FindIntKey("EVT_PARAM1").value_or(-1));
    EXPECT_EQ(c.p2, client_->last.FindIntKey("EVT_PARAM2").value_or(-1));
  }
  // Audio frames reach the client at once; a format change first.
  wrapper_->HandleAudioFrame(nullptr, 0, 0, 48000, 2, 0);
  wrapper_->HandleAudioFrame(nullptr, 0, 0, 48000, 2, 0);
  EXPECT_EQ((std::vector<std::string>{"audio_info 48000 2", "audio_frame",
                                      "audio_frame"}),
            client_->lines);
  client_->lines.clear();
  wrapper_->HandleVideoRenderBlock(600);
  wrapper_->HandleVideoResolutionChanged(640, 360);
  wrapper_->HandleSEIMessage(5, std::make_unique<CopyOnWriteBuffer>());
  wrapper_->HandleRecordingStart(0, "/tmp/r.mp4");
  wrapper_->HandleFLVSessionId("sid-1");
  EXPECT_EQ(
      (std::vector<std::string>{
          "event 2105 Current video block duration:600 ms.", "warning 2105",
          "event 2009 Resolution changed. resolution:640x360",
          "resolution 640x360", "sei 5", "record_start 0 /tmp/r.mp4",
          "event 2031 sid-1"}),
      Take());
}

TEST_F(LivePlayerClientWrapperTest, EventsAfterTheClientIsGoneDoNothing) {
  wrapper_->HandleBlockBegin();
  std::weak_ptr<JournalClient> weak = client_;
  auto keep = std::move(client_);
  client_ = std::make_shared<JournalClient>();
  keep.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(Take().empty());
  wrapper_->HandleAudioFrame(nullptr, 0, 0, 48000, 2, 0);
  EXPECT_TRUE(Take().empty());
}

TEST_F(LivePlayerClientWrapperTest, StatisticsTickReportsStatsAndNetStatus) {
  PlayerStats stats;
  stats.app_cpu = 12;
  stats.network.server_ip = "127.0.0.1";
  stats.network.gop_s = 1;
  stats.network.is_p2p = true;
  wrapper_->HandleStatus(stats);
  EXPECT_EQ(std::vector<std::string>{"net_status"}, Take());
  const mav_base::DictionaryValue& s = client_->net_status;
  EXPECT_EQ("127.0.0.1", *s.FindStringKey("SERVER_IP"));
  EXPECT_EQ("12", *s.FindStringKey("CPU_USAGE"));
  EXPECT_EQ(1, s.FindIntKey("VIDEO_GOP").value_or(0));
  EXPECT_EQ(1, s.FindIntKey("IS_P2P").value_or(0));
}

TEST_F(LivePlayerClientWrapperTest, NetStatusCarriesTheStreamsAndBuffers) {
  PlayerStats stats;
  video::RangedStats& r = stats.video_stream.ranged;
  r.decoded_width = 320;
  r.decoded_height = 240;
  r.decode_fps = 25;
  r.value_4005 = 3;
  LiveVideoJitterBuffer::Stats& v = stats.network.video_jitter;
  v.avg_cache_and_decoder_duration_ms = 480;
  v.dropped_frame_count = 2;
  v.cache_frame_count = 9;
  v.av_diff_ms = -40;
  AudioJitterBuffer::Stats& a = stats.network.audio_jitter;
  a.discard_count = 4;
  a.target_cache_ms = 1500;
  a.block_duration_ms = 120;
  a.network_jitter_ms = 33;
  a.input_sample_rate = 44100;
  a.input_channels = 2;
  a.output_sample_rate = 48000;
  a.output_channels = 2;
  const mav_base::DictionaryValue s = LivePlayerClientWrapper::NetStatus(stats);
  const struct {
    const char* key;
    int value;
  } kInts[] = {{"VIDEO_WIDTH", 320},      {"VIDEO_HEIGHT", 240},
               {"VIDEO_FPS", 25},         {"VIDEO_CACHE", 480},
               {"VIDEO_DROP", 2},         {"AUDIO_DROP", 4},
               {"V_DEC_CACHE_SIZE", 3},   {"V_SUM_CACHE_SIZE", 12},
               {"AV_PLAY_INTERVAL", -40}, {"AUDIO_BLOCK_TIME", 120},
               {"NET_JITTER", 33}};
  for (const auto& c : kInts) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.value, s.FindIntKey(c.key).value_or(-9999));
  }
  const mav_base::Value* threshold = s.FindKey("AUDIO_CACHE_THRESHOLD");
  ASSERT_TRUE(threshold);
  EXPECT_FLOAT_EQ(1.5f, threshold->GetFloat());
  ASSERT_TRUE(s.FindStringKey("AUDIO_PLAY_INFO"));
  EXPECT_EQ("0|44100,2|48000,2", *s.FindStringKey("AUDIO_PLAY_INFO"));
}

}  // namespace
}  // namespace live
}  // namespace mavel
