// The pipeline's hand-over of itself to the audio effect manager: a music
// step runs on the pipeline's queue while the pipeline lives, and is dropped
// once it is gone.
#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "gtest/gtest.h"
#include "mavel_base/core/thread_manager.h"
#include "sdk/common/manager/audio_effect_manager.h"
#include "sdk/common/manager/device_manager.h"
#include "sdk/vexa/media/audio_quality_manager.h"
#include "sdk/vexa/test/fake_vexa_engine.h"
#include "sdk/vexa/test/pipeline_test_fixture.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace vexa {
namespace pipeline_managers_test {
namespace {

class RunnerCheckingObserver
    : public manager::AudioEffectManager::BgmStateObserver {
 public:
  explicit RunnerCheckingObserver(
      scoped_refptr<mav_base::SequencedTaskRunner> runner)
      : runner_(std::move(runner)) {}
  void OnFirstBgmStarted() override {
    calls.push_back(runner_->RunsTasksInCurrentSequence() ? "first on queue"
                                                          : "first elsewhere");
  }
  void OnAllBgmStopped() override {}

  std::vector<std::string> calls;  // On the pipeline's queue.

 private:
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
};

void Flush(mav_base::SequencedTaskRunner* runner) {
  mav_base::WaitableEvent done;
  runner->PostTask(FROM_HERE,
                   mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                      mav_base::Unretained(&done)));
  done.Wait();
}

void RunOn(mav_base::SequencedTaskRunner* runner, mav_base::OnceClosure work) {
  runner->PostTask(FROM_HERE, std::move(work));
  Flush(runner);
}

class PipelineManagersTest : public ::testing::Test {
 protected:
  void SetUp() override { UseEngineForTesting<FakeVexaEngine>(); }
  void TearDown() override {
    Flush(runner_.get());
    Pipeline::SetEngineFactoryForTesting(Pipeline::EngineFactory());
  }

  const scoped_refptr<mav_base::SequencedTaskRunner> runner_ =
      core::GetMainQueueTaskRunner();
};

TEST_F(PipelineManagersTest, MusicStepsRunOnTheQueueOnlyWhileThePipelineLives) {
  struct Case {
    const char* name;
    bool release_pipeline;
    std::vector<std::string> expected;
  };
  const Case kCases[] = {
      {"pipeline lives", false, {"first on queue"}},
      {"pipeline gone", true, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<Pipeline> pipeline = Pipeline::CreateNewPipeline();
    std::shared_ptr<manager::AudioEffectManager> aem =
        pipeline->GetAudioEffectManager();
    ASSERT_TRUE(aem);
    RunnerCheckingObserver observer(runner_);
    RunOn(runner_.get(),
          mav_base::BindOnce(
              [](manager::AudioEffectManager* m, RunnerCheckingObserver* o) {
                m->AddBgmStateObserver(o);
              },
              aem.get(), &observer));
    // Hold the queue so that the step is still waiting when the pipeline
    // goes.
    mav_base::WaitableEvent release;
    runner_->PostTask(FROM_HERE,
                      mav_base::BindOnce(&mav_base::WaitableEvent::Wait,
                                         mav_base::Unretained(&release)));
    manager::internal::AudioMusicParam param;
    param.id = 1;
    param.path = "/no/such/music.wav";
    aem->StartPlayMusic(param);
    if (c.release_pipeline)
      pipeline.reset();
    release.Signal();
    Flush(runner_.get());
    EXPECT_EQ(c.expected, observer.calls);
    RunOn(runner_.get(),
          mav_base::BindOnce(
              [](manager::AudioEffectManager* m, RunnerCheckingObserver* o) {
                m->RemoveBgmStateObserver(o);
              },
              aem.get(), &observer));
    pipeline.reset();
    aem.reset();
    Flush(runner_.get());
  }
}

// The device manager's system volume type reaches the pipeline's quality
// manager on the pipeline's queue.
TEST_F(PipelineManagersTest, SystemVolumeTypeReachesTheQualityManager) {
  std::shared_ptr<Pipeline> pipeline = Pipeline::CreateNewPipeline();
  std::shared_ptr<manager::DeviceManager> dm = pipeline->GetDeviceManager();
  ASSERT_TRUE(dm);
  dm->SetSystemVolumeType(manager::internal::kSystemVolumeTypeMedia);
  Flush(runner_.get());
  EXPECT_EQ(audio::kSystemVolumeTypeMedia,
            pipeline->audio_quality_manager_for_testing()
                ->GetQualityParams()
                .system_volume_type);
  pipeline.reset();
  dm.reset();
  Flush(runner_.get());
}

// The music manager learns the room it plays in at entry and switch (the
// decimal id unless it is 0 or the all-ones value, then the text id) and
// forgets it at exit.
TEST_F(PipelineManagersTest, TheMusicManagerKnowsTheRoom) {
  struct Case {
    const char* name;
    uint32_t room_id;
    const char* str_room_id;
    const char* entered;
  };
  const Case kCases[] = {
      {"numeric id", 1234, "", "1234"},
      {"numeric id wins", 1234, "hall", "1234"},
      {"text id", 0, "hall", "hall"},
      {"all-ones id", 4294967295u, "hall", "hall"},
  };
  mav_testing::ScopedLogRecorder log;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    std::shared_ptr<Pipeline> pipeline = Pipeline::CreateNewPipeline();
    internal::VexaParams params;
    params.sdk_app_id = 1400000001;
    params.user_id = "alice";
    params.user_sig = "sig-alice";
    params.room_id = c.room_id;
    params.str_room_id = c.str_room_id;
    pipeline->EnterRoom(params, internal::kVexaAppSceneLive);
    Flush(runner_.get());
    EXPECT_TRUE(log.Has(std::string("SetRoomInfo room_id ") + c.entered +
                        " user_id_ alice"));
    internal::VexaSwitchRoomConfig next;
    next.room_id = 77;
    pipeline->SwitchRoom(next);
    Flush(runner_.get());
    EXPECT_TRUE(log.Has("SetRoomInfo room_id 77 user_id_ alice"));
    pipeline->ExitRoom(false);
    Flush(runner_.get());
    EXPECT_TRUE(log.Has("SetRoomInfo room_id  user_id_ "));
    pipeline.reset();
    Flush(runner_.get());
  }
  // The pipeline's end posts the music manager's end: both are over before
  // the recorder stops taking lines.
  Flush(runner_.get());
  Flush(runner_.get());
}

}  // namespace
}  // namespace pipeline_managers_test
}  // namespace vexa
}  // namespace mavel
