// PipelineAudioTest: the fixture of the pipeline's audio tests: an entered
// pipeline on its own runner thread, on a fake room engine and the
// process's audio engine, reporting to an AudioRecordingClient. The test
// thread drains the dispatcher's queue in Sync().
#ifndef SDK_VEXA_TEST_PIPELINE_AUDIO_TEST_FIXTURE_H_
#define SDK_VEXA_TEST_PIPELINE_AUDIO_TEST_FIXTURE_H_

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "sdk/vexa/test/audio_recording_client.h"
#include "sdk/vexa/test/fake_vexa_engine.h"
#include "sdk/vexa/test/pipeline_test_fixture.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/dispatch/dispatch.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace vexa {

// The fake room engine with the volume levels a test sets.
class VolumeLevelsEngine : public FakeVexaEngine {
 public:
  using FakeVexaEngine::FakeVexaEngine;
  std::map<std::string, uint32_t> GetVolumeLevels() override {
    std::lock_guard<std::mutex> lock(levels_mutex_);
    return levels_;
  }
  void SetVolumeLevels(std::map<std::string, uint32_t> levels) {
    std::lock_guard<std::mutex> lock(levels_mutex_);
    levels_ = std::move(levels);
  }

 private:
  std::mutex levels_mutex_;
  std::map<std::string, uint32_t> levels_;
};

// An entered pipeline on its own runner, on a fake room engine and the
// process's audio engine.
class PipelineAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    audio::AudioEngine::GetInstance()->Initialize();
    Pipeline::EngineFactory factory;
    factory.create = mav_base::BindRepeating(
        [](PipelineAudioTest* self, ::vexa::Engine::Client* client,
           scoped_refptr<OnlineLogger>) -> ::vexa::Engine* {
          std::lock_guard<std::mutex> lock(self->mutex_);
          self->engine_ = new VolumeLevelsEngine(client);
          return self->engine_;
        },
        this);
    factory.destroy = mav_base::BindRepeating([](::vexa::Engine* engine) {
      delete static_cast<VolumeLevelsEngine*>(engine);
    });
    Pipeline::SetEngineFactoryForTesting(factory);
    runner_.Start();
    pipeline_ = std::make_unique<Pipeline>(runner_.task_runner());
    pipeline_->AddClient(client_);
    Enter();
  }
  void Enter() {
    internal::VexaParams params;
    params.sdk_app_id = 1400000001;
    params.user_id = "alice";
    params.room_id = 1234;
    params.role = internal::kVexaRoleAnchor;
    pipeline_->EnterRoom(params, internal::kVexaAppSceneLive);
    Sync();
  }
  void TearDown() override {
    runner_.task_runner()->DeleteSoon(FROM_HERE, pipeline_.release());
    Sync();
    runner_.Stop();
    Pipeline::SetEngineFactoryForTesting(Pipeline::EngineFactory());
    audio::AudioEngine::GetInstance()->Terminate();
  }
  void Sync() { SyncPipelineRunner(runner_); }
  void OnRunner(std::function<void()> work) {
    runner_.task_runner()->PostTask(
        FROM_HERE,
        mav_base::BindOnce([](std::function<void()> w) { w(); }, work));
    Sync();
  }
  VolumeLevelsEngine* engine() {
    std::lock_guard<std::mutex> lock(mutex_);
    return engine_;
  }
  int EngineCalls(const std::string& name) {
    std::vector<std::string> calls = engine()->calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
  }
  // "id/first/second/text" of every monitor event with `id`.
  std::vector<std::string> Events(uint32_t id) {
    std::vector<std::string> out;
    for (const auto& r : engine()->reports()) {
      if (r.event_id != id)
        continue;
      out.push_back(std::to_string(r.event_id) + "/" +
                    (r.param1 ? std::to_string(*r.param1) : "-") + "/" +
                    (r.param2 ? std::to_string(*r.param2) : "-") + "/" +
                    r.message);
    }
    return out;
  }

  // Set by fixtures that record the log while the device runs: made
  // before the audio engine and ended after it (members go after
  // TearDown), since the device logs from its own threads.
  std::unique_ptr<mav_testing::ScopedLogRecorder> recorder_;
  std::mutex mutex_;
  VolumeLevelsEngine* engine_ = nullptr;
  mav_base::Thread runner_{"pipeline_audio"};
  std::shared_ptr<AudioRecordingClient> client_ =
      std::make_shared<AudioRecordingClient>();
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_TEST_PIPELINE_AUDIO_TEST_FIXTURE_H_
