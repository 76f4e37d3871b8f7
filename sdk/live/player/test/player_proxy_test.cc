#include "sdk/live/player/player_proxy.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_recorder.h"
#include "testing/test_simple_task_runner.h"

namespace mavel {
namespace live {
namespace {

// Writes every call it receives into a journal shared with the test.
class FakePlayer : public Player {
 public:
  FakePlayer(int id, std::vector<std::string>* journal)
      : id_(id), journal_(journal) {}
  ~FakePlayer() override { Note("deleted"); }

  void SetView(std::shared_ptr<video::ObjcWrapper<zy_shim::UIView>>) override {
    Note("SetView");
  }
  int Start(const Config& config) override {
    last_config = config;
    playing_ = true;
    Note("Start " + config.url);
    return 0;
  }
  void Stop(bool clear) override {
    playing_ = false;
    Note(std::string("Stop ") + (clear ? "1" : "0"));
  }
  bool IsPlaying() override { return playing_; }
  bool Switch(const std::string& url) override {
    Note("Switch " + url);
    return true;
  }
  std::vector<StreamInfo> GetStreamList() override { return {StreamInfo()}; }
  bool SetCacheParams(const CacheParams& p) override {
    Note("SetCacheParams " + p.ToString());
    return true;
  }
  void EnableSEIMessage(bool e, int t) override {
    Note("EnableSEIMessage " + std::to_string(e) + " " + std::to_string(t));
  }
  void ShowDashboard(bool v) override { Note("ShowDashboard", v); }
  void SetRenderParams(const video::RenderParams& p) override {
    Note("SetRenderParams " + std::to_string(p.render_mode.value_or(-1)) + " " +
         std::to_string(p.rotation.value_or(-1)));
  }
  void MuteVideo(bool v) override { Note("MuteVideo", v); }
  void Snapshot(video::SnapshotSourceType) override { Note("Snapshot"); }
  void EnableHardwareDecoder(bool v) override {
    Note("EnableHardwareDecoder", v);
  }
  void EnableBackgroundDecoding(bool v) override {
    Note("EnableBackgroundDecoding", v);
  }
  void EnableCustomRender(bool e,
                          video::PixelFormat f,
                          video::BufferType t) override {
    Note("EnableCustomRender " + std::to_string(e) + " " + std::to_string(f) +
         " " + std::to_string(t));
  }
  void SetSharedEGLContext(
      std::shared_ptr<video::ObjcWrapper<EAGLContext>>) override {
    Note("SetSharedEGLContext");
  }
  void MuteAudio(bool v) override { Note("MuteAudio", v); }
  void EnableCustomAudioProcess(bool v) override {
    Note("EnableCustomAudioProcess", v);
  }
  bool SetVolume(int v) override {
    Note("SetVolume", v);
    return true;
  }
  void EnableVolumeEvaluation(int v) override {
    Note("EnableVolumeEvaluation", v);
  }
  void SetVideoBlockThreshold(int v) override {
    Note("SetVideoBlockThreshold", v);
  }
  int64_t GetRenderingTimestamp() override { return 42; }
  void SetAESCodecParams(const AESCodecParams& p) override {
    Note("SetAESCodecParams " + std::to_string(p.mode) + " " + p.url);
  }
  void SetFramework(int f, int c) override {
    Note("SetFramework " + std::to_string(f) + " " + std::to_string(c));
  }
  void StartRecord(const std::string& path, int, int) override {
    Note("StartRecord " + path);
  }
  void StopRecord() override { Note("StopRecord"); }
  int SetProperty(const std::string& key, const void* v) override {
    Note("SetProperty " + key + " " +
         std::to_string(reinterpret_cast<intptr_t>(v)));
    return 0;
  }
  int CallExperimentalAPI(const std::string&) override { return 0; }

  Config last_config;

 private:
  void Note(const std::string& what) {
    journal_->push_back(std::to_string(id_) + ":" + what);
  }
  void Note(const std::string& what, int v) {
    Note(what + " " + std::to_string(v));
  }

  const int id_;
  std::vector<std::string>* const journal_;
  bool playing_ = false;
};

class PlayerProxyTest : public ::testing::Test {
 protected:
  PlayerProxyTest()
      : runner_(mav_base::MakeRefCounted<mav_base::TestSimpleTaskRunner>()) {
    proxy_ = std::make_unique<PlayerProxy>(
        std::weak_ptr<Player::Client>(), runner_, mav_base::nullopt,
        [this](mav_base::Optional<ModuleVersion>, Type type,
               std::weak_ptr<Player::Client>,
               scoped_refptr<mav_base::SequencedTaskRunner>) {
          types_.push_back(type);
          auto core = std::make_unique<FakePlayer>(
              static_cast<int>(types_.size()), &journal_);
          last_core_ = core.get();
          return core;
        });
  }
  // As on the player thread: the proxy goes after the tasks posted to it.
  ~PlayerProxyTest() override {
    runner_->RunUntilIdle();
    proxy_.reset();
  }

  int StartUrl(const std::string& url) {
    Config config;
    config.url = url;
    const int result = proxy_->Start(config);
    runner_->RunUntilIdle();
    return result;
  }
  // The journal's entries since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(journal_);
    return out;
  }

  scoped_refptr<mav_base::TestSimpleTaskRunner> runner_;
  std::vector<std::string> journal_;
  std::vector<Type> types_;
  FakePlayer* last_core_ = nullptr;
  std::unique_ptr<PlayerProxy> proxy_;
};

// Standard Base64 of `plain`, percent-encoded for a query value.
std::string Token(const std::string& plain) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < plain.size(); i += 3) {
    uint32_t group = static_cast<uint8_t>(plain[i]) << 16;
    if (i + 1 < plain.size())
      group |= static_cast<uint8_t>(plain[i + 1]) << 8;
    if (i + 2 < plain.size())
      group |= static_cast<uint8_t>(plain[i + 2]);
    const size_t used = std::min<size_t>(plain.size() - i, 3) + 1;
    for (size_t j = 0; j < 4; ++j) {
      const char c = j < used ? kAlphabet[(group >> (18 - 6 * j)) & 63] : '=';
      if (c == '+')
        out += "%2B";
      else if (c == '/')
        out += "%2F";
      else if (c == '=')
        out += "%3D";
      else
        out += c;
    }
  }
  return out;
}

constexpr char kKey[] = "00112233445566778899aabbccddeeff";
constexpr char kIV[] = "ffeeddccbbaa99887766554433221100";

TEST(PlayerProxyTypeTest, ChoosesTheTypeFromTheAddress) {
  const struct {
    const char* url;
    Type type;
  } kCases[] = {
      {"rtmp://127.0.0.1/live/a", kTypeRtmp},
      {"RTMP://127.0.0.1/live/a", kTypeRtmp},
      {"rtmps://127.0.0.1/live/a", kTypeRtmp},
      {"room://live.mavel.localhost/x", kTypeRtmp},
      {"ROOM://cloud.mavel.localhost/x", kTypeRoom},
      {"room://rtc.mavel.localhost/x", kTypeRoom},
      {"vexa://127.0.0.1/a", kTypeVexa},
      {"webrtc://127.0.0.1/a", kTypeQuor},
      {"http://127.0.0.1/a.flv", kTypeFlv},
      {"http://127.0.0.1/a.m3u8", kTypeHls},
      {"https://127.0.0.1/a?x=.m3u8", kTypeHls},
      {"http://127.0.0.1/a.M3U8", kTypeFlv},
      {"rtmp://127.0.0.1/a.m3u8", kTypeRtmp},
      {"srt://127.0.0.1/a", kTypeFlv},
      {"", kTypeFlv},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.type, PlayerProxy::TypeOfUrl(c.url)) << c.url;
}

TEST(PlayerProxyTokenTest, TakesTheTokenOutOfTheAddress) {
  const std::string good =
      Token(std::string("encMode=1&encKey=") + kKey + "&encIV=" + kIV);
  const struct {
    std::string url;
    bool found;
    std::string stripped;
  } kCases[] = {
      {"http://h/a.flv?ZyEncryptionToken=" + good, true, "http://h/a.flv"},
      {"http://h/a.flv?z=3&ZyEncryptionToken=" + good + "&b=2", true,
       "http://h/a.flv?b=2&z=3"},
      {"http://h/a.flv?b=2", false, ""},
      {"", false, ""},
      // Not Base64.
      {"http://h/a.flv?ZyEncryptionToken=***", false, ""},
      // Fewer than three parts.
      {"http://h/a.flv?ZyEncryptionToken=" +
           Token(std::string("encMode=1&encKey=") + kKey),
       false, ""},
      // A key of an unusable length.
      {"http://h/a.flv?ZyEncryptionToken=" +
           Token(std::string("encMode=1&encKey=0011&encIV=") + kIV),
       false, ""},
      // Mode 4 is not valid.
      {"http://h/a.flv?ZyEncryptionToken=" +
           Token(std::string("ENCMODE=4&enckey=") + kKey + "&enciv=" + kIV),
       false, ""},
  };
  for (const auto& c : kCases) {
    mav_base::Optional<AESCodecParams> p =
        PlayerProxy::ParseAESCodecParams(c.url);
    ASSERT_EQ(c.found, p.has_value()) << c.url;
    if (!p)
      continue;
    EXPECT_EQ(c.stripped, p->url);
    EXPECT_EQ(1, p->mode);
    EXPECT_EQ(kKey, p->key);
    EXPECT_EQ(kIV, p->iv);
  }
}

TEST_F(PlayerProxyTest, KeepsTheCoreOfTheSameTypeAndRestartsWithTheNewUrl) {
  EXPECT_EQ(0, StartUrl("rtmp://127.0.0.1/live/a"));
  EXPECT_EQ(0, StartUrl("RTMP://127.0.0.1/live/b"));
  EXPECT_EQ(std::vector<Type>{kTypeRtmp}, types_);
  EXPECT_EQ(
      (std::vector<std::string>{"1:Start rtmp://127.0.0.1/live/a", "1:Stop 1",
                                "1:Start RTMP://127.0.0.1/live/b"}),
      Take());
}

TEST_F(PlayerProxyTest, IgnoresTheSameUrlWhilePlaying) {
  mav_testing::ScopedLogRecorder log;
  StartUrl("http://127.0.0.1/a.flv");
  StartUrl("http://127.0.0.1/a.flv");
  EXPECT_EQ(std::vector<std::string>{"1:Start http://127.0.0.1/a.flv"}, Take());
  EXPECT_EQ(1, log.Count("Ignore start play when new url the same as old url"));
  EXPECT_TRUE(proxy_->IsPlaying());
}

TEST_F(PlayerProxyTest, EmptyUrlIsRefused) {
  EXPECT_EQ(-2, StartUrl(""));
  EXPECT_FALSE(proxy_->IsPlaying());
  EXPECT_TRUE(types_.empty());
}

TEST_F(PlayerProxyTest, StartAndStopCountFromTheMomentTheyArePosted) {
  EXPECT_FALSE(proxy_->IsPlaying());
  Config config;
  config.url = "rtmp://127.0.0.1/live/a";
  proxy_->Start(config);
  EXPECT_TRUE(proxy_->IsPlaying());  // Task not run yet.
  runner_->RunUntilIdle();
  EXPECT_TRUE(proxy_->IsPlaying());
  proxy_->Stop(false);
  EXPECT_FALSE(proxy_->IsPlaying());  // Task not run yet.
  runner_->RunUntilIdle();
  EXPECT_FALSE(proxy_->IsPlaying());
  EXPECT_FALSE(proxy_->Switch("rtmp://127.0.0.1/live/b"));
  EXPECT_EQ(0u, runner_->NumPendingTasks());
  // The player and its settings stay for the next start.
  EXPECT_EQ(0, StartUrl("rtmp://127.0.0.1/live/a"));
  EXPECT_EQ(std::vector<Type>{kTypeRtmp}, types_);
}

TEST_F(PlayerProxyTest, ReplaysKeptSettingsOntoAFreshCore) {
  proxy_->SetSharedEGLContext(nullptr);
  proxy_->SetView(nullptr);
  video::RenderParams render;
  render.rotation = 90;
  proxy_->SetRenderParams(render);
  proxy_->SetCacheParams({true, 2000, 1000, 3000});
  proxy_->EnableSEIMessage(true, 243);
  proxy_->EnableSEIMessage(true, 5);
  proxy_->EnableSEIMessage(true, 7);
  proxy_->EnableSEIMessage(false, 7);
  proxy_->EnableSEIMessage(true, 256);  // Refused.
  proxy_->ShowDashboard(true);
  proxy_->MuteVideo(true);
  proxy_->EnableHardwareDecoder(false);
  proxy_->EnableBackgroundDecoding(true);
  proxy_->EnableCustomAudioProcess(true);
  proxy_->EnableCustomRender(true, static_cast<video::PixelFormat>(1),
                             static_cast<video::BufferType>(2));
  proxy_->MuteAudio(true);
  EXPECT_TRUE(proxy_->SetVolume(80));
  EXPECT_FALSE(proxy_->SetVolume(-1));
  proxy_->EnableVolumeEvaluation(300);
  proxy_->SetVideoBlockThreshold(0);  // Ignored.
  proxy_->SetVideoBlockThreshold(500);
  const int kFactory = 0;
  EXPECT_EQ(0, proxy_->SetProperty("setAudioJitterBufferFactory", &kFactory));
  EXPECT_EQ(0, proxy_->SetProperty("setFramework",
                                   R"({"framework":3,"component":4})"));
  runner_->RunUntilIdle();
  EXPECT_TRUE(Take().empty());  // No player yet.

  StartUrl("rtmp://127.0.0.1/live/a");
  const std::string factory =
      std::to_string(reinterpret_cast<intptr_t>(&kFactory));
  const std::vector<std::string> replay = {
      "SetSharedEGLContext",
      "SetView",
      "SetRenderParams 0 90",
      "SetCacheParams force:1 min:1000 max:3000 target:2000",
      "EnableSEIMessage 1 5",
      "EnableSEIMessage 1 243",
      "ShowDashboard 1",
      "MuteVideo 1",
      "EnableHardwareDecoder 0",
      "EnableBackgroundDecoding 1",
      "EnableCustomAudioProcess 1",
      "EnableCustomRender 1 1 2",
      "MuteAudio 1",
      "SetVolume 80",
      "EnableVolumeEvaluation 300",
      "SetVideoBlockThreshold 500",
      "SetFramework 3 4",
      "SetProperty setAudioJitterBufferFactory " + factory,
  };
  auto expect = [&](int id, const std::string& url) {
    std::vector<std::string> want;
    for (const std::string& s : replay)
      want.push_back(std::to_string(id) + ":" + s);
    want.push_back(std::to_string(id) + ":Start " + url);
    return want;
  };
  EXPECT_EQ(expect(1, "rtmp://127.0.0.1/live/a"), Take());

  // The placeholder replaces the core; a later RTMP address gets a fresh
  // core with every setting again.
  StartUrl("vexa://127.0.0.1/x");
  EXPECT_EQ((std::vector<std::string>{"1:Stop 1", "1:deleted"}), Take());
  StartUrl("rtmp://127.0.0.1/live/b");
  EXPECT_EQ(expect(2, "rtmp://127.0.0.1/live/b"), Take());
  EXPECT_EQ((std::vector<Type>{kTypeRtmp, kTypeRtmp}), types_);
}

TEST_F(PlayerProxyTest, RenderParamsMergeFieldByField) {
  StartUrl("rtmp://127.0.0.1/live/a");
  Take();
  video::RenderParams first;
  first.render_mode = 1;
  first.rotation = 180;
  proxy_->SetRenderParams(first);
  video::RenderParams second;
  second.render_mode = 2;
  proxy_->SetRenderParams(second);
  runner_->RunUntilIdle();
  EXPECT_EQ((std::vector<std::string>{"1:SetRenderParams 1 180",
                                      "1:SetRenderParams 2 180"}),
            Take());
}

TEST_F(PlayerProxyTest, CompletesTheConfigurationFromKeptSettings) {
  EXPECT_EQ(0, proxy_->SetProperty("SETHEADERS",
                                   R"({"headers":[{"key":"a","value":"kept"},)"
                                   R"({"key":"b","value":"2"},{"key":"c"}]})"));
  const int five = 5, two = 2;
  const bool yes = true;
  EXPECT_EQ(0, proxy_->SetProperty("secondsBetweenReconnection", &five));
  EXPECT_EQ(0, proxy_->SetProperty("maxNumberOfReconnection", &two));
  EXPECT_EQ(0, proxy_->SetProperty("enableRTMPAcc", &yes));
  EXPECT_EQ(0, proxy_->SetProperty("setQuorEnvironment", "test"));
  EXPECT_EQ(0, proxy_->SetProperty("enableReportStreamRspInfo",
                                   R"({"ids":["x-a","","x-b"]})"));
  EXPECT_EQ(0, proxy_->SetProperty("setPreferLocalIPStack", &two));
  EXPECT_EQ(0, proxy_->SetProperty("setAudioCodecType", &two));
  Config config;
  config.url = "rtmp://127.0.0.1/live/a";
  config.header = {{"a", "given"}};
  proxy_->Start(config);
  runner_->RunUntilIdle();
  const Config& got = last_core_->last_config;
  EXPECT_EQ((std::map<std::string, std::string>{{"a", "given"}, {"b", "2"}}),
            got.header);
  EXPECT_EQ(5000, got.retry_intervals_ms);
  EXPECT_EQ(2, got.retry_limits);
  EXPECT_TRUE(got.enable_realtime);
  EXPECT_EQ("test", got.quor_domain);
  EXPECT_EQ((std::set<std::string>{"x-a", "x-b"}), got.stream_rsp_info_ids);
  EXPECT_EQ(2, got.prefer_ip_stack);
  EXPECT_EQ(2, got.audio_decoder_type);
}

TEST_F(PlayerProxyTest, LowLatencyAddressesGetNoRetriesAndTheirOwnCache) {
  proxy_->SetCacheParams({false, 1, 2, 3});
  EXPECT_EQ(0, proxy_->SetProperty("setQuorCacheParams", R"({"min":1})"));
  StartUrl("webrtc://127.0.0.1/a");
  EXPECT_EQ(0, last_core_->last_config.retry_limits);
  EXPECT_EQ(0, last_core_->last_config.retry_intervals_ms);
  EXPECT_EQ((std::vector<std::string>{
                "1:SetCacheParams force:1 min:1000 max:1500 target:5000",
                "1:Start webrtc://127.0.0.1/a"}),
            Take());
}

TEST_F(PlayerProxyTest, PropertiesAnswerWithTheirCodes) {
  const int one = 1, three = 3;
  const bool yes = true;
  std::string deep;
  for (int i = 0; i < 250; ++i)
    deep += "{\"a\":";
  deep += "1";
  for (int i = 0; i < 250; ++i)
    deep += "}";
  const struct {
    const char* key;
    const void* value;
    int result;
  } kCases[] = {
      {"", "x", -2},
      {"setHeaders", nullptr, -2},
      {"setHeaders", "", -2},
      {"setHeaders", "not json", -2},
      {"setHeaders", "[1]", -2},
      {"setHeaders", deep.c_str(), -2},
      {"setHeaders", R"({"headers":[]})", 0},
      {"secondsBetweenReconnection", &three, 0},
      {"enableHardwareAcceleration", &yes, 0},
      {"enableBackgroundDecoding", &yes, 0},
      {"setFramework", R"({"framework":1})", -2},
      {"setFramework", "{", -2},
      {"setQuorEnvironment", "", -2},
      {"setQuorCacheParams", "1", -2},
      {"setEncryptionParams", R"({"encMode":1,"url":"u","encKey":"k"})", -2},
      {"setEncryptionParams",
       R"({"encMode":9,"url":"u","encKey":"k","encIV":"i"})", -2},
      {"setEncryptionParams", "]", -2},
      {"enableReportStreamRspInfo", R"({"ids":[""]})", -2},
      {"enableReportStreamRspInfo", R"({"ids":"x"})", -2},
      {"setPreferLocalIPStack", &three, -2},
      {"setAudioCodecType", &one, 0},
      {"setAudioCodecType", &three, -2},
      {"setSomethingElse", &one, -4},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.result, proxy_->SetProperty(c.key, c.value)) << c.key;
  EXPECT_EQ(0, proxy_->SetProperty("setAudioJitterBufferFactory", nullptr));
}

TEST_F(PlayerProxyTest, ExperimentalCallsBecomeProperties) {
  StartUrl("rtmp://127.0.0.1/live/a");
  Take();
  const struct {
    const char* json;
    int result;
  } kCases[] = {
      {"", -2},
      {"[", -2},
      {"[1]", -2},
      {R"({"api":"enableBackgroundDecoding"})", -2},
      {R"({"api":1,"params":{}})", -2},
      {R"({"api":"noSuchApi","params":{}})", -2},
      {R"({"api":"enableBackgroundDecoding","params":{}})", -2},
      {R"({"api":"ENABLEBACKGROUNDDECODING","params":{"enable":1}})", 0},
      {R"({"api":"setPreferLocalIPStack","params":{"mode":2}})", 0},
      {R"({"api":"setPreferLocalIPStack","params":{"mode":7}})", -2},
      {R"({"api":"setAudioCodecType","params":{"type":1}})", 0},
      {R"({"api":"setAudioJitterBufferFactory",)"
       R"("params":{"controllerFactory":4096}})",
       0},
      {R"({"api":"enableReportStreamRspInfo","params":{"ids":["x"]}})", 0},
      {R"({"api":"setEncryptionParams","params":{"encMode":1,"url":"u"}})", -2},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.result, proxy_->CallExperimentalAPI(c.json)) << c.json;
  runner_->RunUntilIdle();
  EXPECT_EQ((std::vector<std::string>{
                "1:EnableBackgroundDecoding 1",
                "1:SetProperty setAudioJitterBufferFactory 4096"}),
            Take());
}

TEST_F(PlayerProxyTest, SwitchTrimsAndTakesTheTokenOut) {
  StartUrl("http://127.0.0.1/a.flv");
  Take();
  const std::string token =
      Token(std::string("encMode=2&encKey=") + kKey + "&encIV=" + kIV);
  EXPECT_TRUE(proxy_->Switch(
      "  http://127.0.0.1/b.flv?ZyEncryptionToken=" + token + "\t\n"));
  runner_->RunUntilIdle();
  EXPECT_EQ(
      (std::vector<std::string>{"1:SetAESCodecParams 2 http://127.0.0.1/b.flv",
                                "1:Switch http://127.0.0.1/b.flv"}),
      Take());
}

TEST_F(PlayerProxyTest, StartHandsTheTokenOnAndPlaysWithoutIt) {
  const std::string token =
      Token(std::string("encMode=1&encKey=") + kKey + "&encIV=" + kIV);
  StartUrl("http://127.0.0.1/a.flv?x=1&ZyEncryptionToken=" + token);
  EXPECT_EQ((std::vector<std::string>{
                "1:SetAESCodecParams 1 http://127.0.0.1/a.flv?x=1",
                "1:Start http://127.0.0.1/a.flv?x=1"}),
            Take());
}

// Every place a key, an IV or a token passes through: none of them may show
// in any log line.
TEST_F(PlayerProxyTest, NoSecretReachesTheLog) {
  const std::string key = "0badc0de0badc0de0badc0de0badc0de";
  const std::string iv = "feedfacefeedfacefeedfacefeedface";
  const std::string valid = Token("encMode=1&encKey=" + key + "&encIV=" + iv);
  const std::string invalid = Token("encMode=4&encKey=" + key + "&encIV=" + iv);
  mav_testing::ScopedLogRecorder log;
  StartUrl("http://127.0.0.1/a.flv?ZyEncryptionToken=" + valid);
  StartUrl("http://127.0.0.1/b.flv?ZyEncryptionToken=" + invalid + "&x=1");
  proxy_->Switch("http://127.0.0.1/c.flv?ZyEncryptionToken=" + valid);
  AESCodecParams params;
  params.mode = 1;
  params.key = key;
  params.iv = iv;
  proxy_->SetAESCodecParams(params);
  const std::string json = R"({"encMode":1,"url":"u","encKey":")" + key +
                           R"(","encIV":")" + iv + R"("})";
  proxy_->SetProperty("setEncryptionParams", json.c_str());
  proxy_->SetProperty("setEncryptionParams", (json + ",").c_str());
  proxy_->CallExperimentalAPI(R"({"api":"setEncryptionParams","params":)" +
                              json + "}");
  proxy_->CallExperimentalAPI(R"({"api":"setEncryptionParams","params":)" +
                              json);
  runner_->RunUntilIdle();
  EXPECT_TRUE(log.Has("Invalid encryption parameters: ***"));
  EXPECT_TRUE(log.Has("key_len:32 iv_len:32"));
  for (const std::string& line : log.All()) {
    for (const std::string& secret : {key, iv, valid, invalid})
      EXPECT_EQ(std::string::npos, line.find(secret)) << line;
  }
}

TEST(PlayerProxyRedactTest, HidesValuesOfSecretMembersAndTheToken) {
  const struct {
    const char* text;
    const char* redacted;
  } kCases[] = {
      {R"({"encKey":"abc","encIV" : "d\"e","x":"y"})",
       R"({"encKey":"***","encIV" : "***","x":"y"})"},
      {"http://h/a?zyencryptiontoken=QUJD&b=1",
       "http://h/a?zyencryptiontoken=***&b=1"},
      {"plain text", "plain text"},
      {R"({"encKey":"unterminated)", R"({"encKey":"***)"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.redacted, PlayerProxy::Redact(c.text));
}

TEST_F(PlayerProxyTest, AnswersFromTheCurrentPlayerOnly) {
  EXPECT_TRUE(proxy_->GetStreamList().empty());
  EXPECT_EQ(0, proxy_->GetRenderingTimestamp());
  EXPECT_FALSE(proxy_->SetCacheParams({false, -1, 0, 0}));
  StartUrl("rtmp://127.0.0.1/live/a");
  EXPECT_EQ(1u, proxy_->GetStreamList().size());
  EXPECT_EQ(42, proxy_->GetRenderingTimestamp());
  Take();
  proxy_->StartRecord("/tmp/r.mp4", 0, 0);
  proxy_->StopRecord();
  proxy_->Snapshot(static_cast<video::SnapshotSourceType>(0));
  proxy_->SetFramework(1, 2);  // The proxy's own does nothing.
  runner_->RunUntilIdle();
  EXPECT_EQ((std::vector<std::string>{"1:StartRecord /tmp/r.mp4",
                                      "1:StopRecord", "1:Snapshot"}),
            Take());
}

class PlayerCreateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!mav_base::ThreadPoolInstance::Get())
      mav_base::ThreadPoolInstance::CreateAndStartWithDefaultParams("test");
  }

  static std::unique_ptr<mav_base::Thread> StartThread() {
    auto thread = std::make_unique<mav_base::Thread>("LivePlayer");
    EXPECT_TRUE(thread->Start());
    return thread;
  }
};

TEST_F(PlayerCreateTest, CreateReturnsTheProxyBuiltOnThePlayerThread) {
  std::unique_ptr<mav_base::Thread> first = StartThread();
  std::unique_ptr<mav_base::Thread> second = StartThread();
  std::vector<std::string> journal;
  Player* a = nullptr;
  Player* b = nullptr;
  auto factory = [&journal](mav_base::Optional<ModuleVersion>, Type,
                            std::weak_ptr<Player::Client>,
                            scoped_refptr<mav_base::SequencedTaskRunner>) {
    return std::unique_ptr<Player>(new FakePlayer(1, &journal));
  };
  PlayerProxy::CreateOnThread(&a, {}, first.get(), mav_base::nullopt, factory);
  PlayerProxy::CreateOnThread(&b, {}, second.get(), kModuleVersion2, factory);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_NE(a, b);
  first->task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce([](Player* p) { delete p; }, mav_base::Unretained(a)));
  second->task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce([](Player* p) { delete p; }, mav_base::Unretained(b)));
  first->Stop();
  second->Stop();
}

// Destroy returns while the player thread is still busy; the player goes on
// that thread, before the thread ends.
TEST_F(PlayerCreateTest, DestroyDoesNotWaitForThePlayerThread) {
  std::unique_ptr<mav_base::Thread> thread = StartThread();
  mav_base::Thread* raw = thread.get();
  std::vector<std::string> journal;
  Player* player = nullptr;
  PlayerProxy::CreateOnThread(
      &player, {}, raw, mav_base::nullopt,
      [&](mav_base::Optional<ModuleVersion>, Type,
          std::weak_ptr<Player::Client>,
          scoped_refptr<mav_base::SequencedTaskRunner>) {
        return std::unique_ptr<Player>(new FakePlayer(1, &journal));
      });
  Config config;
  config.url = "rtmp://127.0.0.1/live/a";
  ASSERT_EQ(0, player->Start(config));

  mav_base::WaitableEvent release(
      mav_base::WaitableEvent::ResetPolicy::MANUAL,
      mav_base::WaitableEvent::InitialState::NOT_SIGNALED);
  raw->task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce([](mav_base::WaitableEvent* e) { e->Wait(); },
                         mav_base::Unretained(&release)));
  mav_testing::ScopedLogRecorder log;
  // Would hang here if it joined the blocked thread.
  Player::Destroy(player, std::move(thread));
  EXPECT_FALSE(log.Has("Destroy player finish."));
  release.Signal();
  const mav_base::TimeTicks deadline =
      mav_base::TimeTicks::Now() + mav_base::TimeDelta::FromSeconds(10);
  while (!log.Has("Stop thread finish.") &&
         mav_base::TimeTicks::Now() < deadline) {
    mav_base::PlatformThread::Sleep(mav_base::TimeDelta::FromMilliseconds(5));
  }
  ASSERT_TRUE(log.Has("Stop thread finish."));
  EXPECT_EQ("1:deleted", journal.back());
  EXPECT_TRUE(log.Has("Destroy player finish. player:"));
  // Deleted on the player thread: the proxy's own line and the deletion
  // line come before the thread's end.
  const std::string text = log.Text();
  EXPECT_LT(text.find("~PlayerProxy"), text.find("Stop thread finish."));
}

}  // namespace
}  // namespace live
}  // namespace mavel
