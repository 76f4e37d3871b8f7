#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "mavel_base/core/thread_manager.h"
#include "sdk/vexa/media/test/local_video_test_doubles.h"
#include "sdk/vexa/test/fake_vexa_engine.h"
#include "sdk/vexa/pipeline_room_services.h"
#include "sdk/vexa/test/null_pipeline_client.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/dispatch/dispatch.h"
#include "testing/mock_time_task_runner.h"
#include "testing/scoped_log_recorder.h"
#include "vexa/internal/publish_records.h"
#include "vexa/internal/vexa_init_params.h"
#include "vexa/mixed_transcoding/mixed_transcoding_config.h"

namespace mavel {
namespace vexa {
namespace {

// Notes the error callbacks as "OnError code message".
class ServicesClient : public NullPipelineClient {
 public:
  std::vector<std::string> seen;

  void OnEnterRoom(int result, const std::string& message) override {
    seen.push_back("OnEnterRoom " + std::to_string(result) + " " + message);
  }
  void OnExitRoom(int code, const std::string& message) override {
    seen.push_back("OnExitRoom " + std::to_string(code) + " " + message);
  }
  void OnSwitchRoom(ZyMavelError error, const std::string& message) override {
    seen.push_back("OnSwitchRoom " + std::to_string(error) + " " + message);
  }
  void OnError(ZyMavelError error, const std::string& message) override {
    seen.push_back("OnError " + std::to_string(error) + " " + message);
  }
  void OnUserOnline(const std::string& user_id) override {
    seen.push_back("OnUserOnline " + user_id);
  }
  void OnUserOffline(const std::string& user_id, uint32_t reason) override {
    seen.push_back("OnUserOffline " + user_id + " " + std::to_string(reason));
  }
  void OnConnectionLost() override { seen.push_back("OnConnectionLost"); }
  void OnTryToReconnect() override { seen.push_back("OnTryToReconnect"); }
  void OnConnectionRecovery() override {
    seen.push_back("OnConnectionRecovery");
  }
  void OnCdnStreamStateChanged(const std::string& cdn_url,
                               uint32_t status,
                               ZyMavelError error,
                               const std::string& message,
                               const std::string& extra_info) override {}
};

// Notes the engine's service calls with the values they carry.
class ServicesEngine : public FakeVexaEngine {
 public:
  using FakeVexaEngine::FakeVexaEngine;

  std::vector<std::string> services() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return services_;
  }

  void SendCustomMessage(const ::vexa::CustomMessageParams& params) override {
    Add("SendCustomMessage " + std::to_string(params.stream_id) + " " +
        params.message + " " + std::to_string(params.reliable) +
        std::to_string(params.ordered));
  }
  void JoinOtherRoom(const ::vexa::CrossRoomLinkMicParams& params) override {
    Add("JoinOtherRoom type=" + std::to_string(params.link_type) +
        " numeric=" + std::to_string(params.numeric_room_id) + " origin=" +
        params.origin_room_id + " destination=" + params.destination_room_id +
        " user=" + params.user_id + " sign=" + params.sign);
  }
  void LeaveOtherRoom(const ::vexa::CrossRoomLinkMicParams& params) override {
    Add("LeaveOtherRoom " + params.destination_room_id);
  }
  void StartSpeedTest(const ::vexa::SpeedTestParams& params) override {
    Add("StartSpeedTest " + params.user_id);
  }
  void StopSpeedTest() override { Add("StopSpeedTest"); }
  void StartCdnPublishing(const std::string& stream_id,
                          ::vexa::StreamType type) override {
    Add("StartCdnPublishing " + stream_id + " " + std::to_string(type));
  }
  void StopCdnPublishing() override { Add("StopCdnPublishing"); }
  void StartThirdPartyCdnPublishing(
      const ::vexa::ThirdPartyCdnConfig& config) override {
    Add("StartThirdPartyCdnPublishing " + config.url);
  }
  void StopThirdPartyCdnPublishing() override {
    Add("StopThirdPartyCdnPublishing");
  }
  void StartMixedTranscoding(
      const ::vexa::MixedTranscodingConfig& config) override {
    Add("StartMixedTranscoding " + config.stream_id);
  }
  void StopMixedTranscoding() override { Add("StopMixedTranscoding"); }
  void StartPublishMediaStream(
      const ::vexa::PublishTarget& target,
      const std::shared_ptr<::vexa::StreamEncoderParam>& encoder,
      const std::shared_ptr<::vexa::StreamMixingConfig>& mixing) override {
    Add("StartPublishMediaStream");
  }
  void UpdatePublishMediaStream(
      const std::string& task_id,
      const ::vexa::PublishTarget& target,
      const std::shared_ptr<::vexa::StreamEncoderParam>& encoder,
      const std::shared_ptr<::vexa::StreamMixingConfig>& mixing) override {
    Add("UpdatePublishMediaStream " + task_id);
  }
  void StopPublishMediaStream(const std::string& task_id) override {
    Add("StopPublishMediaStream " + task_id);
  }
  scoped_refptr<::vexa::LocalChannelBase> CreateVideoChannel(
      std::weak_ptr<::vexa::VideoSourceInterface> source,
      ::vexa::StreamType type) override {
    auto channel = mav_base::MakeRefCounted<VideoChannelDouble>(type);
    std::lock_guard<std::mutex> lock(mutex_);
    channels_[type] = channel;
    return channel;
  }
  void Subscribe(const std::string& user_id,
                 mav_base::Optional<::vexa::StreamType> type,
                 bool flag) override {
    AddSubscription("Subscribe " + user_id + " " +
                    (type ? std::to_string(*type) : std::string("all")));
  }
  void Unsubscribe(const std::string& user_id,
                   ::vexa::StreamType type,
                   bool flag) override {
    AddSubscription("Unsubscribe " + user_id + " " + std::to_string(type));
  }

  scoped_refptr<VideoChannelDouble> channel(::vexa::StreamType type) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = channels_.find(type);
    return it == channels_.end() ? nullptr : it->second;
  }
  std::vector<std::string> subscriptions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return subscriptions_;
  }

 private:
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    services_.push_back(call);
  }
  void AddSubscription(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    subscriptions_.push_back(call);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> services_;
  std::vector<std::string> subscriptions_;
  std::map<int32_t, scoped_refptr<VideoChannelDouble>> channels_;
};

struct Engines {
  std::mutex mutex;
  std::vector<ServicesEngine*> made;
};

// A pipeline on its own runner thread, entered as `role`.
class PipelineServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Pipeline::EngineFactory factory;
    factory.create = mav_base::BindRepeating(
        [](Engines* engines, ::vexa::Engine::Client* client,
           scoped_refptr<OnlineLogger>) -> ::vexa::Engine* {
          auto* engine = new ServicesEngine(client);
          std::lock_guard<std::mutex> lock(engines->mutex);
          engines->made.push_back(engine);
          return engine;
        },
        &engines_);
    factory.destroy = mav_base::BindRepeating(
        [](Engines* engines, ::vexa::Engine* engine) {
          std::lock_guard<std::mutex> lock(engines->mutex);
          engines->made.erase(
              std::find(engines->made.begin(), engines->made.end(), engine));
          delete static_cast<ServicesEngine*>(engine);
        },
        &engines_);
    Pipeline::SetEngineFactoryForTesting(factory);
  }
  void TearDown() override {
    if (pipeline_) {
      runner_.task_runner()->DeleteSoon(FROM_HERE, pipeline_.release());
      Sync();
      runner_.Stop();
    }
    mav_base::WaitableEvent done;
    core::GetMainQueueTaskRunner()->PostTask(
        FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                      mav_base::Unretained(&done)));
    done.Wait();
    Pipeline::SetEngineFactoryForTesting(Pipeline::EngineFactory());
  }

  void Enter(internal::VexaRoleType role) {
    runner_.Start();
    pipeline_ = std::make_unique<Pipeline>(runner_.task_runner());
    pipeline_->AddClient(client_);
    internal::VexaParams params;
    params.sdk_app_id = 1400000001;
    params.user_id = "alice";
    params.user_sig = "sig-alice";
    params.room_id = 1234;
    params.role = role;
    pipeline_->EnterRoom(params, internal::kVexaAppSceneLive);
    Sync();
  }
  void Sync() {
    mav_base::WaitableEvent done;
    runner_.task_runner()->PostTask(
        FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                      mav_base::Unretained(&done)));
    done.Wait();
    zy_shim::DispatchMainQueueDrain();
  }
  ServicesEngine* engine() {
    std::lock_guard<std::mutex> lock(engines_.mutex);
    return engines_.made.back();
  }
  std::vector<std::string> Services() {
    Sync();
    return engine()->services();
  }
  // The key-path codes recorded after the entry's.
  std::vector<int64_t> PointsAfterEntry() {
    Sync();
    std::vector<int64_t> codes;
    for (const auto& point : engine()->points()) {
      if (point.code != kApiIdEnterRoom)
        codes.push_back(point.code);
    }
    return codes;
  }

  Engines engines_;
  mav_base::Thread runner_{"pipeline_services"};
  std::shared_ptr<ServicesClient> client_ = std::make_shared<ServicesClient>();
  std::unique_ptr<Pipeline> pipeline_;
};

TEST_F(PipelineServicesTest, MessagesAndSeiShareTheSendingBudget) {
  // A message (`repeat` < 0) or SEI data of `bytes` repeated `repeat` times.
  struct Send {
    uint64_t bytes;
    int repeat;
    bool accepted;
  };
  struct Case {
    const char* name;
    internal::VexaRoleType role;
    std::vector<Send> sends;
    const char* warning;
    size_t engine_messages;
  };
  std::vector<Send> forty_one(40, Send{10, -1, true});
  forty_one.push_back({10, -1, false});
  const Case kCases[] = {
      {"forty messages per window", internal::kVexaRoleAnchor, forty_one,
       "[API] send too many msg.", 40},
      {"a first message of 9000 bytes",
       internal::kVexaRoleAnchor,
       {{9000, -1, true}, {1, -1, false}},
       "send too many msg.",
       1},
      {"SEI counts its size times the repeat count",
       internal::kVexaRoleAnchor,
       {{1, -1, true}, {100, 82, true}, {1, -1, false}},
       "send too many msg.",
       1},
      {"a repeat count whose product passes 32 bits",
       internal::kVexaRoleAnchor,
       {{1, -1, true}, {4, 1 << 30, true}, {1, -1, false}},
       "send too many msg.",
       1},
      {"audience",
       internal::kVexaRoleAudience,
       {{1, -1, false}, {1, 1, false}},
       "[API] ignore send msg for audience.",
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mav_testing::ScopedLogRecorder recorder;
    Enter(c.role);
    for (size_t i = 0; i < c.sends.size(); ++i) {
      SCOPED_TRACE(i);
      const Send& send = c.sends[i];
      if (send.repeat < 0) {
        EXPECT_EQ(send.accepted,
                  pipeline_->SendCustomCmdMsg(7, std::string(send.bytes, 'm'),
                                              true, false));
      } else {
        EXPECT_EQ(send.accepted,
                  pipeline_->SendSEIMsg(
                      CopyOnWriteBuffer(std::string(send.bytes, 's').data(),
                                        send.bytes),
                      send.repeat));
      }
    }
    // One warning per refusal.
    EXPECT_EQ(std::count_if(c.sends.begin(), c.sends.end(),
                            [](const Send& send) { return !send.accepted; }),
              recorder.Count(c.warning));
    std::vector<std::string> services = Services();
    EXPECT_EQ(c.engine_messages,
              static_cast<size_t>(std::count_if(
                  services.begin(), services.end(), [](const std::string& s) {
                    return s.rfind("SendCustomMessage 7 ", 0) == 0;
                  })));
    TearDown();
    SetUp();
  }
}

TEST_F(PipelineServicesTest, RacingSendersShareOneBudget) {
  Enter(internal::kVexaRoleAnchor);
  std::atomic<int> accepted{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        if (pipeline_->SendCustomCmdMsg(3, "race", false, false))
          ++accepted;
      }
    });
  }
  for (std::thread& sender : senders)
    sender.join();
  EXPECT_EQ(40, accepted.load());
  std::vector<std::string> services = Services();
  EXPECT_EQ(40, std::count(services.begin(), services.end(),
                           "SendCustomMessage 3 race 00"));
}

TEST_F(PipelineServicesTest, CustomDataCommandsNeitherCountNorSucceed) {
  mav_testing::ScopedLogRecorder recorder;
  Enter(internal::kVexaRoleAnchor);
  for (int i = 0; i < 39; ++i)
    ASSERT_TRUE(pipeline_->SendCustomCmdMsg(1, "x", false, false));
  const CopyOnWriteBuffer user("bob", 3);
  for (int command : {-1, -2, -3, -4, -5, -6, -100})
    EXPECT_FALSE(pipeline_->SendSEIMsg(user, command)) << command;
  EXPECT_TRUE(pipeline_->SendCustomCmdMsg(1, "x", false, false));
  EXPECT_FALSE(pipeline_->SendCustomCmdMsg(1, "x", false, false));
  Sync();
  EXPECT_EQ(1, recorder.Count("Unmute CustomData"));
  EXPECT_EQ(1, recorder.Count("Mute CustomData"));
}

TEST_F(PipelineServicesTest, CustomDataCommandsDriveTheCustomStreams) {
  Enter(internal::kVexaRoleAnchor);
  scoped_refptr<VideoChannelDouble> custom =
      engine()->channel(::vexa::kStreamTypeCustomData);
  ASSERT_TRUE(custom);
  const std::string kCustom = std::to_string(::vexa::kStreamTypeCustomData);
  size_t enables_before;
  {
    std::lock_guard<std::mutex> hold(custom->mutex);
    enables_before = custom->enables.size();
  }
  struct Case {
    int command;
    const char* data;
    size_t frames;              // custom-data frames sent so far
    std::vector<bool> enables;  // the custom channel's switches so far
    const char* subscription;   // the engine's last call, or null
  };
  const Case kCases[] = {
      {-3, "payload", 1, {}, nullptr},
      // Muting a stream that never published switches nothing.
      {-2, "", 1, {}, nullptr},
      {-1, "", 1, {true}, nullptr},
      {-2, "", 1, {true, false}, nullptr},
      {-1, "", 1, {true, false, true}, nullptr},
      {-4, "bob", 1, {true, false, true}, "Unsubscribe bob "},
      {-5, "bob", 1, {true, false, true}, "Subscribe bob "},
      {-6, "carol", 1, {true, false, true}, "Subscribe bob "},
      {-3, "more", 2, {true, false, true}, "Subscribe bob "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.command);
    const std::string data = c.data;
    EXPECT_FALSE(pipeline_->SendSEIMsg(
        CopyOnWriteBuffer(data.data(), data.size()), c.command));
    Sync();
    std::lock_guard<std::mutex> hold(custom->mutex);
    ASSERT_EQ(c.frames, custom->frames.size());
    const video::VideoFrame& last = *custom->frames.back();
    EXPECT_EQ(data == "more" ? "more" : "payload",
              std::string(reinterpret_cast<const char*>(last.data.cdata()),
                          last.data.size()));
    // The switches made before the first command are the entry's.
    EXPECT_EQ(c.enables,
              std::vector<bool>(custom->enables.begin() + enables_before,
                                custom->enables.end()));
    const std::vector<std::string> subscriptions = engine()->subscriptions();
    if (c.subscription) {
      ASSERT_FALSE(subscriptions.empty());
      EXPECT_EQ(c.subscription + kCustom, subscriptions.back());
    }
  }
}

TEST_F(PipelineServicesTest, SeiDataTakenByTheBudgetReachesTheVideoChannels) {
  Enter(internal::kVexaRoleAnchor);
  // A stream sends SEI only while it has frames: black frames give some.
  video::VideoCaptureParams black;
  black.width = 64;
  black.height = 64;
  pipeline_->EnableBlackStream(internal::kVexaVideoStreamTypeBig, black, true);
  Sync();
  scoped_refptr<VideoChannelDouble> big =
      engine()->channel(::vexa::kStreamTypeBigVideo);
  ASSERT_TRUE(big);
  const CopyOnWriteBuffer data("sei", 3);
  EXPECT_TRUE(pipeline_->SendSEIMsg(data, 3));
  // Taken with 9 bytes before it; the next one finds the window full and
  // does not reach the channel.
  EXPECT_TRUE(pipeline_->SendSEIMsg(CopyOnWriteBuffer(9000), 1));
  EXPECT_FALSE(pipeline_->SendSEIMsg(data, 2));
  Sync();
  std::vector<int32_t> repeats;
  {
    std::lock_guard<std::mutex> hold(big->mutex);
    for (const ::vexa::SeiSendOptions& options : big->sei)
      repeats.push_back(options.repeat_count);
  }
  EXPECT_EQ((std::vector<int32_t>{3, 1}), repeats);
  pipeline_->EnableBlackStream(internal::kVexaVideoStreamTypeBig, black, false);
  Sync();
}

TEST_F(PipelineServicesTest, CaptureInfoReadsAndSetsTheLocalStream) {
  Enter(internal::kVexaRoleAnchor);
  struct Answer {
    int calls = 0;
    scoped_refptr<video::ScopedVideoProducer> producer;
    video::VideoSourceType source = video::kVideoSourceTypeCamera;
  };
  auto get = [this](internal::VexaVideoStreamType type) {
    auto answer = std::make_shared<Answer>();
    pipeline_->GetCaptureInfo(
        type, mav_base::BindOnce(
                  [](std::shared_ptr<Answer> answer,
                     scoped_refptr<video::ScopedVideoProducer> producer,
                     video::VideoSourceType source) {
                    ++answer->calls;
                    answer->producer = std::move(producer);
                    answer->source = source;
                  },
                  answer));
    Sync();
    return answer;
  };
  std::shared_ptr<Answer> big = get(internal::kVexaVideoStreamTypeBig);
  EXPECT_EQ(1, big->calls);
  EXPECT_TRUE(big->producer);
  // The small stream rides on the big one and has no stream to answer.
  EXPECT_EQ(0, get(internal::kVexaVideoStreamTypeSmall)->calls);

  std::shared_ptr<Answer> sub = get(internal::kVexaVideoStreamTypeSub);
  ASSERT_EQ(1, sub->calls);
  pipeline_->SetCaptureInfo(internal::kVexaVideoStreamTypeBig,
                            video::kVideoSourceTypeScreenShare, sub->producer);
  std::shared_ptr<Answer> after = get(internal::kVexaVideoStreamTypeBig);
  ASSERT_EQ(1, after->calls);
  EXPECT_EQ(video::kVideoSourceTypeScreenShare, after->source);
  EXPECT_EQ(sub->producer, after->producer);
}

TEST_F(PipelineServicesTest, CrossRoomJsonPicksTheFirstUsablePair) {
  struct Case {
    const char* json;
    const char* engine_call;  // null: none
    const char* api_line;     // null: none
    const char* error;        // null: none
    bool logged_not_json;
  };
  const Case kCases[] = {
      {R"({"roomId":123,"userId":"bob","connectRoomId":1,)"
       R"("connectedRoomId":2,"sign":"s1"})",
       "JoinOtherRoom type=1 numeric=1 origin= destination=123 user=bob "
       "sign=s1",
       "vexa_api: ConnectOtherRoom [link type:user|destination_room_id:123|"
       "user_id:bob]",
       nullptr, false},
      {R"({"roomId":"123","userId":"bob","connectRoomId":1,)"
       R"("connectedRoomId":2})",
       "JoinOtherRoom type=2 numeric=1 origin=1 destination=2 user= sign=",
       "vexa_api: ConnectOtherRoom [link type:room|destination_room_id:2|"
       "origin_room_id:1]",
       nullptr, false},
      {R"({"strRoomId":"abc","userId":"carol"})",
       "JoinOtherRoom type=1 numeric=0 origin= destination=abc user=carol "
       "sign=",
       "vexa_api: ConnectOtherRoom [link type:user|destination_room_id:abc|"
       "user_id:carol]",
       nullptr, false},
      {R"({"connectStrRoomId":"a","connectedStrRoomId":"b"})",
       "JoinOtherRoom type=2 numeric=0 origin=a destination=b user= sign=",
       "vexa_api: ConnectOtherRoom [link type:room|destination_room_id:b|"
       "origin_room_id:a]",
       nullptr, false},
      {R"({"userId":"bob","sign":"s"})", nullptr, nullptr,
       "OnError -2 [API][ConnectOtherRoom]:invalid param none user or room "
       "param",
       false},
      {"[1, 2]", nullptr, nullptr,
       "OnError -2 [API][ConnectOtherRoom]:invalid param none user or room "
       "param",
       false},
      {"roomId=1", nullptr, nullptr, nullptr, true},
  };
  Enter(internal::kVexaRoleAnchor);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    mav_testing::ScopedLogRecorder recorder;
    const size_t calls_before = Services().size();
    const size_t points_before = PointsAfterEntry().size();
    client_->seen.clear();
    pipeline_->ConnectOtherRoom(c.json);
    std::vector<std::string> calls = Services();
    calls.erase(calls.begin(), calls.begin() + calls_before);
    EXPECT_EQ(c.engine_call ? std::vector<std::string>{c.engine_call}
                            : std::vector<std::string>(),
              calls);
    std::vector<int64_t> points = PointsAfterEntry();
    EXPECT_EQ(c.engine_call ? points_before + 1 : points_before, points.size());
    if (c.engine_call) {
      EXPECT_EQ(kApiIdConnectOtherRoom, points.back());
    }
    if (c.api_line) {
      EXPECT_EQ(1, recorder.Count(c.api_line));
    }
    EXPECT_EQ(c.error ? std::vector<std::string>{c.error}
                      : std::vector<std::string>(),
              client_->seen);
    EXPECT_EQ(c.logged_not_json ? 1 : 0,
              recorder.Count("ConnectOtherRoom Param is not json string."));
  }
}

TEST_F(PipelineServicesTest, PublishingCallsRecordTheirPointsAndLines) {
  struct Case {
    const char* name;
    std::function<void(Pipeline*)> call;
    int64_t point;
    const char* api_line;
    const char* engine_call;  // null: none
  };
  const Case kCases[] = {
      {"StartPublishing",
       [](Pipeline* p) {
         p->StartPublishing("s1", internal::kVexaVideoStreamTypeSub);
       },
       kApiIdStartPublishing,
       "vexa_api: StartPublishing [stream_id:s1|stream_type:SubStream]",
       "StartCdnPublishing s1 7"},
      {"StartPublishing with the custom stream type",
       [](Pipeline* p) {
         p->StartPublishing("s2", internal::kVexaVideoStreamTypeCustom);
       },
       kApiIdStartPublishing, "vexa_api: StartPublishing [stream_id:s2|",
       nullptr},
      {"StopPublishing", [](Pipeline* p) { p->StopPublishing(); },
       kApiIdStopPublishing, "vexa_api: StopPublishing ", "StopCdnPublishing"},
      {"StartPublishCDNStream",
       [](Pipeline* p) {
         ::vexa::ThirdPartyCdnConfig config;
         config.app_id = 11;
         config.biz_id = 22;
         config.url = "rtmp://127.0.0.1/live";
         config.stream_id = "cdn1";
         p->StartPublishCDNStream(config);
       },
       kApiIdStartPublishCDNStream,
       "vexa_api: StartPublishCDNStream [appid:11|bizid:22|"
       "url:rtmp://127.0.0.1/live|stream_id:cdn1]",
       "StartThirdPartyCdnPublishing rtmp://127.0.0.1/live"},
      {"StopPublishCDNStream", [](Pipeline* p) { p->StopPublishCDNStream(); },
       kApiIdStopPublishCDNStream, "vexa_api: StopPublishCDNStream ",
       "StopThirdPartyCdnPublishing"},
      {"SetMixTranscodingConfig",
       [](Pipeline* p) {
         auto config = std::make_unique<::vexa::MixedTranscodingConfig>();
         config->stream_id = "mix1";
         p->SetMixTranscodingConfig(std::move(config));
       },
       kApiIdSetMixTranscodingConfig,
       "vexa_api: SetMixTranscodingConfig [config:",
       "StartMixedTranscoding mix1"},
      {"SetMixTranscodingConfig without a configuration",
       [](Pipeline* p) { p->SetMixTranscodingConfig(nullptr); },
       kApiIdSetMixTranscodingConfig,
       "vexa_api: SetMixTranscodingConfig [config:nullptr]",
       "StopMixedTranscoding"},
      {"StartPublishMediaStream",
       [](Pipeline* p) {
         p->StartPublishMediaStream(::vexa::PublishTarget(), nullptr, nullptr);
       },
       kApiIdStartPublishMediaStream,
       "|StreamEncoderParam:null|StreamMixingConfig:null]",
       "StartPublishMediaStream"},
      {"UpdatePublishMediaStream",
       [](Pipeline* p) {
         p->UpdatePublishMediaStream(
             "t1", ::vexa::PublishTarget(),
             std::make_shared<::vexa::StreamEncoderParam>(), nullptr);
       },
       kApiIdUpdatePublishMediaStream,
       "vexa_api: UpdatePublishMediaStream [task_id:t1|PublishTarget:",
       "UpdatePublishMediaStream t1"},
      {"StopPublishMediaStream",
       [](Pipeline* p) { p->StopPublishMediaStream("t1"); },
       kApiIdStopPublishMediaStream,
       "vexa_api: StopPublishMediaStream [task_id:t1]",
       "StopPublishMediaStream t1"},
      {"DisconnectOtherRoom", [](Pipeline* p) { p->DisconnectOtherRoom(); },
       kApiIdDisconnectOtherRoom, "vexa_api: DisconnectOtherRoom ",
       "LeaveOtherRoom "},
  };
  Enter(internal::kVexaRoleAnchor);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mav_testing::ScopedLogRecorder recorder;
    const size_t calls_before = Services().size();
    c.call(pipeline_.get());
    std::vector<std::string> calls = Services();
    calls.erase(calls.begin(), calls.begin() + calls_before);
    EXPECT_EQ(c.engine_call ? std::vector<std::string>{c.engine_call}
                            : std::vector<std::string>(),
              calls);
    EXPECT_EQ(c.point, PointsAfterEntry().back());
    EXPECT_EQ(1, recorder.Count(c.api_line));
    if (!c.engine_call) {
      EXPECT_EQ(1, recorder.Count("stream_type = 3 is illegal value"));
    }
  }
}

TEST_F(PipelineServicesTest, SpeedTestNeedsTheUserAndItsSignature) {
  struct Case {
    const char* user;
    const char* sig;
    int result;
  };
  const Case kCases[] = {
      {"", "sig", -1},
      {"bob", "", -1},
      {"bob", "sig", 0},
  };
  Enter(internal::kVexaRoleAnchor);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.sig);
    mav_testing::ScopedLogRecorder recorder;
    const size_t calls_before = Services().size();
    ::vexa::SpeedTestParams params;
    params.sdk_app_id = 5;
    params.user_id = c.user;
    params.user_sig = c.sig;
    params.expected_up_bandwidth = 300;
    params.expected_down_bandwidth = 400;
    EXPECT_EQ(c.result, pipeline_->StartSpeedTest(params));
    std::vector<std::string> calls = Services();
    calls.erase(calls.begin(), calls.begin() + calls_before);
    if (c.result == 0) {
      EXPECT_EQ(std::vector<std::string>{"StartSpeedTest bob"}, calls);
      EXPECT_EQ(1, recorder.Count(
                       "vexa_api: StartSpeedTest [sdkAppId:5|userId:bob|"
                       "expectedUpBandwidth:300|expectedDownBandwidth:400]"));
    } else {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(0, recorder.Count("StartSpeedTest"));
    }
  }
  pipeline_->StopSpeedTest();
  EXPECT_EQ("StopSpeedTest", Services().back());
}

TEST_F(PipelineServicesTest, CaptureInfoOfAnInvalidTypeIsOnlyLogged) {
  Enter(internal::kVexaRoleAnchor);
  mav_testing::ScopedLogRecorder recorder;
  pipeline_->GetCaptureInfo(internal::kVexaVideoStreamTypeCustom, {});
  Sync();
  EXPECT_EQ(1, recorder.Count("stream_type = 3 is illegal value"));
}

// The services alone, before the room objects exist: every operation is
// safe on a host whose engine, managers and recording wrapper are null,
// and the messages follow the role and the budget.
class NoRoomServicesHost : public PipelineRoomServices::Host {
 public:
  ::vexa::Engine* GetEngine() override { return nullptr; }
  LocalVideoManager* GetLocalVideoManager() override { return nullptr; }
  RemoteVideoManager* GetRemoteVideoManager() override { return nullptr; }
  LocalRecordingWrapper* GetRecordingWrapper() override { return nullptr; }
  scoped_refptr<OnlineLogger> GetLogger() override { return nullptr; }
  std::string GetLogName() const override { return "[test]"; }
  int GetRole() const override { return role; }
  void LogApi(const std::string& line) override {}
  void LogApiLocal(const std::string& line) override {}
  void AddApiKeyPathPoint(const ::vexa::KeyPathPoint&) override {}
  void LocalDashboardLog(::vexa::StreamType, const std::string&) override {}
  void PostToClients(
      mav_base::OnceCallback<void(PipelineClientWrapper*)> task) override {
    ++posted;
  }

  std::atomic<int> role{internal::kVexaRoleAnchor};
  int posted = 0;
};

TEST(PipelineRoomServicesTest, RunsWithoutTheRoomObjects) {
  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  NoRoomServicesHost host;
  {
    PipelineRoomServices services(&host, runner);
    host.role = internal::kVexaRoleAudience;
    EXPECT_FALSE(services.SendCustomCmdMsg(1, "x", true, true));
    host.role = internal::kVexaRoleAnchor;
    EXPECT_TRUE(services.SendCustomCmdMsg(1, "x", true, true));
    EXPECT_TRUE(services.SendSEIMsg(CopyOnWriteBuffer(4), 1));
    // The custom-data commands are no messages.
    for (int command : {-1, -2, -3, -4, -5})
      EXPECT_FALSE(services.SendSEIMsg(CopyOnWriteBuffer(4), command));
    services.SetSeiPayloadType(5);
    services.EnableReceiveSeiMessage(5, true);
    services.StartLocalRecording(internal::VexaLocalRecordingParams());
    services.StopLocalRecording();
    services.StopAudioRecording();
    services.StartPublishing("stream", internal::kVexaVideoStreamTypeBig);
    services.StopPublishing();
    services.StopPublishCDNStream();
    services.SetMixTranscodingConfig(nullptr);
    services.StopPublishMediaStream("task");
    services.DisconnectOtherRoom();
    services.StopSpeedTest();
    runner->RunUntilIdle();
    services.OnLocalRecordBegin(0, "a.mp4");
    EXPECT_EQ(1, host.posted);
  }
  runner->ClearPendingTasks();
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
