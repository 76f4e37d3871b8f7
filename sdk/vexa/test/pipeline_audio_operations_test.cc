#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "base/functional/bind.h"
#include "base/mavel_base/logging/log_operator_manager_impl.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "common_audio/base/audio_value_texts.h"
#include "gtest/gtest.h"
#include "mavel_base/core/thread_manager.h"
#include "sdk/vexa/media/local_audio_manager.h"
#include "sdk/vexa/media/remote_audio_manager.h"
#include "sdk/vexa/pipeline_audio_operations.h"
#include "sdk/vexa/test/pipeline_audio_test_fixture.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/dispatch/dispatch.h"
#include "testing/mock_time_task_runner.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace vexa {
namespace {

// Records the log from before the audio engine starts until it has ended.
class PipelineAudioLinesTest : public PipelineAudioTest {
 protected:
  void SetUp() override {
    recorder_ = std::make_unique<mav_testing::ScopedLogRecorder>();
    PipelineAudioTest::SetUp();
  }
};

TEST_F(PipelineAudioLinesTest, EachOperationWritesItsLineAndItsPoint) {
  struct Case {
    std::function<void(Pipeline*)> call;
    const char* line;
    int64_t point;  // 0: none
    const char* point_text;
  };
  ::vexa::RemoteAudioSelectorParams selector;
  selector.max_count = 3;
  selector.default_selected_users = {"bob", "carol"};
  const std::string media_type =
      std::string("vexa_api: SetSystemVolumeType [type:") +
      audio::VolumeTypeToString(audio::kSystemVolumeTypeMedia) + "]";
  const Case kCases[] = {
      {[](Pipeline* p) {
         p->StartLocalAudio(internal::kVexaAudioQualityMusic);
       },
       "vexa_api: StartLocalAudio [audio_quality:Music]", 400, "3"},
      {[](Pipeline* p) { p->StartLocalAudio(); }, "vexa_api: StartLocalAudio ",
       0, ""},
      {[](Pipeline* p) { p->StopLocalAudio(); }, "vexa_api: StopLocalAudio ",
       401, ""},
      {[](Pipeline* p) {
         p->SetAudioQuality(internal::kVexaAudioQualitySpeech);
       },
       "vexa_api: SetAudioQuality [ quality:Speech]", 6200, "1"},
      {[](Pipeline* p) { p->MuteLocalAudio(true); },
       "vexa_api: MuteLocalAudio [mute:True]", 402, ""},
      {[](Pipeline* p) { p->SetRemoteAudioVolume("bob", 30); },
       "vexa_api: SetRemoteAudioVolume [user_id:bob|volume:30]", 0, ""},
      {[](Pipeline* p) { p->MuteRemoteAudio("bob", true); },
       "vexa_api: MuteRemoteAudio [user_id: bob|mute:True]", 403, ""},
      {[](Pipeline* p) { p->MuteAllRemoteAudio(false); },
       "vexa_api: MuteAllRemoteAudio [mute:False]", 404, ""},
      {[](Pipeline* p) { p->EnableAudioEarMonitoring(true); },
       "vexa_api: EnableAudioEarMonitoring [enable:1]", 0, ""},
      {[](Pipeline* p) { p->SetEarMonitoringVolume(70); },
       "vexa_api: SetEarMonitoringVolume [volume:70]", 0, ""},
      {[](Pipeline* p) {
         p->SetSystemVolumeType(audio::kSystemVolumeTypeMedia);
       },
       media_type.c_str(), 6826, ""},
      {[](Pipeline* p) { p->EnableCustomAudioCapture(false); },
       "vexa_api: EnableCustomAudioCapture [enable:0]", 0, ""},
      {[](Pipeline* p) { p->EnableCustomAudioRendering(true); },
       "vexa_api: EnableCustomAudioRendering [enable:True]", 0, ""},
      {[](Pipeline* p) { p->EnableMixExternalAudioFrame(true, false); },
       "vexa_api: EnableMixExternalAudioFrame "
       "[enable_publish:True|enable_playout:False]",
       0, ""},
      {[](Pipeline* p) { p->SetMixExternalAudioVolume(50, 60); },
       "vexa_api: SetMixExternalAudioVolume "
       "[publish_volume:50|playout_volume:60]",
       0, ""},
      {[selector](Pipeline* p) { p->SetRemoteAudioParallelParams(selector); },
       "vexa_api: SetRemoteAudioSelectorParams "
       "[max_count:3|include_users:{bob}{carol}|includeUsersCount:2]",
       0, ""},
      {[](Pipeline* p) { p->Enable3DSpatialAudioEffect(false); },
       "vexa_api: Enable3DSpatialAudioEffect [enable:False]", 0, ""},
      {[](Pipeline* p) { p->Set3DSpatialReceivingRange("bob", 12); },
       "vexa_api: Set3DSpatialReceivingRange [user_id:bob|range:12]", 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    mav_testing::ScopedLogRecorder& recorder = *recorder_;
    recorder.Clear();
    const size_t points_before = engine()->points().size();
    c.call(pipeline_.get());
    Sync();
    EXPECT_EQ(1, recorder.Count(c.line));
    std::vector<::vexa::KeyPathPoint> points = engine()->points();
    std::vector<std::string> api_points;
    for (size_t i = points_before; i < points.size(); ++i) {
      if (points[i].event == kApiCallKeyPathEvent) {
        api_points.push_back(std::to_string(points[i].code) + "/" +
                             points[i].message);
      }
    }
    EXPECT_EQ(c.point != 0 ? std::vector<std::string>{std::to_string(c.point) +
                                                      "/" + c.point_text}
                           : std::vector<std::string>(),
              api_points);
  }
}

// The audio operations alone, on virtual time: the host has only the
// remote audio manager (on the process's audio engine) and counts what it
// is asked.
class FakeAudioHost : public PipelineAudioOperations::Host {
 public:
  LocalAudioManager* GetLocalAudioManager() override { return nullptr; }
  RemoteAudioManager* GetRemoteAudioManager() override { return remote; }
  AudioCustomTrack* GetCustomTrack() override { return nullptr; }
  audio::AudioQualityManager* GetAudioQualityManager() override {
    return nullptr;
  }
  audio::AudioEngine* GetAudioEngine() override {
    return audio::AudioEngine::GetInstance();
  }
  ::vexa::Engine* GetEngine() override { return nullptr; }
  scoped_refptr<OnlineLogger> GetLogger() override { return nullptr; }
  void LogApi(const std::string& line) override { lines.push_back(line); }
  void LogApiLocal(const std::string& line) override { lines.push_back(line); }
  void AddApiKeyPathPoint(const ::vexa::KeyPathPoint&) override {}
  void DoAddKeyPathPoint(const ::vexa::KeyPathPoint&) override {}
  void DoAddMonitorEvent(uint32_t id, uint32_t first) override {}
  void SetMicRunning(bool running) override {}
  void SetCustomAudioCaptureRunning(bool running) override {}

  RemoteAudioManager* remote = nullptr;
  std::vector<std::string> lines;
};

class PipelineAudioOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lines merged by their call sites print on the test's virtual time.
    mav_logging::LogOperatorManagerInterface::InstallForTesting(
        &log_manager_);
    audio::AudioEngine::GetInstance()->Initialize();
    remote_ = std::make_unique<RemoteAudioManager>(
        audio::AudioEngine::GetInstance());
    host_.remote = remote_.get();
    operations_ = std::make_unique<PipelineAudioOperations>(&host_, runner_,
                                                            runner_->clock());
  }
  void TearDown() override {
    operations_.reset();
    remote_.reset();
    audio::AudioEngine::GetInstance()->Terminate();
    mav_logging::LogOperatorManagerInterface::InstallForTesting(nullptr);
    runner_->ClearPendingTasks();
  }
  // Calls `work` on another thread (the faces' threads), or here, on the
  // runner's own thread.
  static void Call(bool from_runner, const std::function<void()>& work) {
    if (from_runner) {
      work();
      return;
    }
    std::thread caller(work);
    caller.join();
  }

  // Made before the audio engine, which logs from its own threads.
  mav_testing::ScopedLogRecorder recorder_;
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  mav_logging::LogOperatorManagerImpl log_manager_{runner_, runner_->clock()};
  FakeAudioHost host_;
  std::unique_ptr<RemoteAudioManager> remote_;
  std::unique_ptr<PipelineAudioOperations> operations_;
};

TEST_F(PipelineAudioOperationsTest, BurstAppliesAndLogsItsFirstAndLastValue) {
  struct Case {
    const char* name;
    bool playout;
    bool from_runner;
  };
  const Case kCases[] = {{"DoSetAudioPlayoutVolume", true, false},
                         {"DoSetAudioPlayoutVolume", true, true},
                         {"DoSetAudioCaptureVolume", false, false},
                         {"DoSetAudioCaptureVolume", false, true}};
  audio::AudioEngine* audio = audio::AudioEngine::GetInstance();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + (c.from_runner ? " on the runner" : ""));
    // Each case starts in a quiet period.
    runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(1));
    recorder_.Clear();
    auto line = [&c](int volume) {
      return std::string("vexa_api: ") + c.name + " [volume:" +
             std::to_string(volume) + "]";
    };
    PipelineAudioOperations* operations = operations_.get();
    auto set = [operations, &c](int volume) {
      if (c.playout)
        operations->SetAudioPlayoutVolume(volume);
      else
        operations->SetAudioCaptureVolume(volume);
    };
    Call(c.from_runner, [&set] {
      set(50);
      set(60);
      set(70);
    });
    // The getter answers the newest value before anything reached the chain.
    EXPECT_EQ(70, c.playout ? operations_->GetAudioPlayoutVolume()
                            : operations_->GetAudioCaptureVolume());
    runner_->RunUntilIdle();
    EXPECT_EQ(1, recorder_.Count(line(50)));
    EXPECT_EQ(0, recorder_.Count(line(70)));
    if (c.playout) {
      EXPECT_EQ(50u, audio->GetPlayoutVolume());
    }
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(199));
    EXPECT_EQ(0, recorder_.Count(line(70)));
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(1));
    EXPECT_EQ(1, recorder_.Count(line(70)));
    EXPECT_EQ(0, recorder_.Count(line(60)));
    if (c.playout) {
      EXPECT_EQ(70u, audio->GetPlayoutVolume());
    }
    // A quiet period later a single value goes through at once, and only
    // once.
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(250));
    Call(c.from_runner, [&set] { set(80); });
    runner_->RunUntilIdle();
    EXPECT_EQ(1, recorder_.Count(line(80)));
    if (c.playout) {
      EXPECT_EQ(80u, audio->GetPlayoutVolume());
    }
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(300));
    EXPECT_EQ(1, recorder_.Count(line(80)));
  }
}

TEST_F(PipelineAudioOperationsTest, CleanedLimiterDeliversNothingPending) {
  audio::AudioEngine* audio = audio::AudioEngine::GetInstance();
  operations_->SetAudioPlayoutVolume(40);
  operations_->SetAudioPlayoutVolume(90);
  runner_->RunUntilIdle();
  EXPECT_EQ(40u, audio->GetPlayoutVolume());
  operations_->CleanVolumeLimiters();
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(1));
  EXPECT_EQ(40u, audio->GetPlayoutVolume());
  EXPECT_EQ(90, operations_->GetAudioPlayoutVolume());
}

TEST_F(PipelineAudioTest, RemoteMuteChangesTheSubscriptionEvenWithoutAStream) {
  pipeline_->MuteRemoteAudio("ghost", true);
  Sync();
  EXPECT_EQ(1, EngineCalls("Unsubscribe"));
  pipeline_->MuteRemoteAudio("ghost", false);
  Sync();
  EXPECT_EQ(1, EngineCalls("Subscribe"));
  EXPECT_EQ((std::vector<std::string>{"3002/1/-/ghost", "3002/0/-/ghost"}),
            Events(3002));
  pipeline_->MuteAllRemoteAudio(true);
  pipeline_->MuteAllRemoteAudio(false);
  Sync();
  EXPECT_EQ(2, EngineCalls("Unsubscribe"));
  EXPECT_EQ(2, EngineCalls("Subscribe"));
  EXPECT_EQ(2u, Events(3002).size());
}

TEST_F(PipelineAudioTest, SelectorWithTooFewSlotsIsRefusedSilently) {
  struct Case {
    uint32_t max_count;
    size_t users;
    bool passed;
  };
  const Case kCases[] = {
      {2, 2, false}, {2, 3, false}, {0, 3, true}, {3, 2, true}, {1, 0, true}};
  int passed = 0;
  for (const auto& c : kCases) {
    ::vexa::RemoteAudioSelectorParams params;
    params.max_count = c.max_count;
    for (size_t i = 0; i < c.users; ++i)
      params.default_selected_users.push_back("u" + std::to_string(i));
    mav_testing::ScopedLogRecorder recorder;
    pipeline_->SetRemoteAudioParallelParams(params);
    Sync();
    passed += c.passed;
    EXPECT_EQ(passed, EngineCalls("SetRemoteAudioSelectorParams"))
        << c.max_count << " " << c.users;
    EXPECT_EQ(c.passed ? 0 : 1,
              recorder.Count("DoSetRemoteAudioParallelParams params invalid! "
                             "max_count " +
                             std::to_string(c.max_count) +
                             " less than default_selected_users count " +
                             std::to_string(c.users)));
  }
  EXPECT_TRUE(client_->seen.empty());
}

TEST_F(PipelineAudioTest, StartRaisesItsEventEvenWhenCustomCaptureRuns) {
  pipeline_->EnableCustomAudioCapture(true);
  pipeline_->StartLocalAudio();
  Sync();
  LocalAudioManager* local = pipeline_->local_audio_manager_for_testing();
  bool started = true;
  bool custom = false;
  OnRunner([&] {
    started = local->started();
    custom = local->custom_capture_enabled();
  });
  EXPECT_FALSE(started);
  EXPECT_TRUE(custom);
  EXPECT_EQ(std::vector<std::string>{"3001/0/-/"}, Events(3001));
  bool mic_point = false;
  for (const auto& point : engine()->points())
    mic_point |= point.event == 30002;
  EXPECT_TRUE(mic_point);
  pipeline_->MuteLocalAudio(true);
  pipeline_->MuteLocalAudio(false);
  pipeline_->StopLocalAudio();
  Sync();
  EXPECT_EQ((std::vector<std::string>{"3001/0/-/", "3001/1/-/", "3001/3/-/",
                                      "3001/2/-/"}),
            Events(3001));
  // Custom capture ran, so nothing holds the exit back.
  pipeline_->ExitRoom(false);
  Sync();
  EXPECT_EQ(std::vector<std::string>{"OnExitRoom 0 "}, client_->seen);
}

TEST_F(PipelineAudioTest, ExternalMixingAnswersMinusOneUntilEnabled) {
  audio::AudioFrame frame;
  frame.SetSampleRate(48000);
  frame.SetChannels(1);
  frame.SetSize(960 * 2);
  EXPECT_EQ(-1, pipeline_->MixExternalAudioFrame(frame));
  pipeline_->EnableMixExternalAudioFrame(true, false);
  Sync();
  EXPECT_GE(pipeline_->MixExternalAudioFrame(frame), 0);
  EXPECT_NE(nullptr, pipeline_->GetAudioEffectManager());
  EXPECT_NE(nullptr, pipeline_->GetDeviceManager());
}

TEST_F(PipelineAudioTest, StartSetsTheQualityFirstOrKeepsIt) {
  LocalAudioManager* local = pipeline_->local_audio_manager_for_testing();
  auto quality = [&] {
    int q = -1;
    OnRunner([&] { q = local->GetQualityParams().audio_quality; });
    return q;
  };
  pipeline_->SetAudioQuality(internal::kVexaAudioQualitySpeech);
  Sync();
  EXPECT_EQ(audio::kAudioQualitySpeech, quality());
  // Without a quality the one set before stays.
  pipeline_->StartLocalAudio();
  Sync();
  EXPECT_EQ(audio::kAudioQualitySpeech, quality());
  pipeline_->StopLocalAudio();
  pipeline_->StartLocalAudio(internal::kVexaAudioQualityMusic);
  Sync();
  EXPECT_EQ(audio::kAudioQualityMusic, quality());
  bool started = false;
  OnRunner([&] { started = local->started(); });
  EXPECT_TRUE(started);
}

TEST_F(PipelineAudioTest, ExitAfterMicrophoneCaptureWaitsForItsStop) {
  pipeline_->StartLocalAudio();
  Sync();
  // The leave stops the capture; the device's stopped notice completes
  // the exit.
  pipeline_->ExitRoom(false);
  const int64_t begin = mav_base::TimeTicks::NowMs();
  while (client_->seen.empty() && mav_base::TimeTicks::NowMs() - begin < 3000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Sync();
  }
  EXPECT_EQ(std::vector<std::string>{"OnExitRoom 0 "}, client_->seen);
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
