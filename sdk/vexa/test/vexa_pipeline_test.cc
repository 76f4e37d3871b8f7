#include "sdk/vexa/vexa_pipeline.h"

#include <stdlib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "mavel_base/cdn_config/cdn_config_dec_key.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/thread_manager.h"
#include "sdk/vexa/test/fake_vexa_engine.h"

namespace mavel {
namespace vexa {
namespace {

// Every engine the pipelines of a test made, in order, and what became of
// them.
struct EngineLog {
  std::mutex mutex;
  std::vector<FakeVexaEngine*> made;
  std::vector<std::string> destroyed_after;  // the calls before Destroy
  int destroyed = 0;
};

class VexaPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Pipeline::EngineFactory factory;
    factory.create = mav_base::BindRepeating(
        [](EngineLog* log, ::vexa::Engine::Client* client,
           scoped_refptr<OnlineLogger>) -> ::vexa::Engine* {
          auto* engine = new FakeVexaEngine(client);
          std::lock_guard<std::mutex> lock(log->mutex);
          log->made.push_back(engine);
          return engine;
        },
        &log_);
    factory.destroy = mav_base::BindRepeating(
        [](EngineLog* log, ::vexa::Engine* engine) {
          auto* fake = static_cast<FakeVexaEngine*>(engine);
          std::lock_guard<std::mutex> lock(log->mutex);
          for (const std::string& call : fake->calls())
            log->destroyed_after.push_back(call);
          ++log->destroyed;
          delete fake;
        },
        &log_);
    Pipeline::SetEngineFactoryForTesting(factory);
  }

  void TearDown() override {
    FlushMainQueue();
    Pipeline::SetEngineFactoryForTesting(Pipeline::EngineFactory());
  }

  static void Flush(mav_base::SequencedTaskRunner* runner) {
    mav_base::WaitableEvent done;
    runner->PostTask(FROM_HERE,
                     mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                        mav_base::Unretained(&done)));
    done.Wait();
  }
  static void FlushMainQueue() { Flush(core::GetMainQueueTaskRunner().get()); }

  int destroyed() {
    std::lock_guard<std::mutex> lock(log_.mutex);
    return log_.destroyed;
  }
  size_t made() {
    std::lock_guard<std::mutex> lock(log_.mutex);
    return log_.made.size();
  }

  EngineLog log_;
};

TEST_F(VexaPipelineTest, InitializeStartsOnceInOrderAlsoWhenRacing) {
  struct Steps {
    std::mutex mutex;
    std::vector<std::string> order;
    std::string key;
    std::string log_path;
  } steps;
  auto note = [](Steps* s, const char* step) {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->order.push_back(step);
  };
  Pipeline::GlobalInitSteps hooks;
  hooks.start_base = mav_base::BindRepeating(
      [](Steps* s, const MavBase::InitParams& params) {
        // Slow enough that the other callers arrive while it runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> lock(s->mutex);
        s->order.push_back("base");
        s->key = params.server_config_key;
        s->log_path = params.log_path;
      },
      &steps);
  hooks.start_room_engine = mav_base::BindRepeating(note, &steps, "room");
  hooks.start_audio_engine = mav_base::BindRepeating(note, &steps, "audio");
  Pipeline::SetGlobalInitStepsForTesting(hooks);
  const bool env_has_key =
      !EnvironmentConfig::GetInstance()->GetCdnConfigEnvInfo().dec_key.empty();
  setenv(cdn::kCdnConfigDecKeyVariable, "planted-key", 1);

  Pipeline::GlobalInitParams params;
  params.log_dir = "/tmp/first";
  std::vector<std::thread> callers;
  std::atomic<int> returned_early{0};
  for (int i = 0; i < 6; ++i) {
    callers.emplace_back([&] {
      Pipeline::Initialize(params);
      std::lock_guard<std::mutex> lock(steps.mutex);
      if (steps.order.size() != 3)
        ++returned_early;
    });
  }
  for (auto& caller : callers)
    caller.join();
  Pipeline::GlobalInitParams second;
  second.log_dir = "/tmp/second";
  Pipeline::Initialize(second);
  unsetenv(cdn::kCdnConfigDecKeyVariable);

  EXPECT_EQ((std::vector<std::string>{"base", "room", "audio"}), steps.order);
  EXPECT_EQ(0, returned_early.load());
  EXPECT_EQ("/tmp/first", steps.log_path);
  if (!env_has_key) {
    EXPECT_EQ("planted-key", steps.key);
  }
}

TEST_F(VexaPipelineTest, SingletonIsSharedWhileHeldAndRenewedAfter) {
  std::shared_ptr<Pipeline> first = Pipeline::GetSingleton();
  std::shared_ptr<Pipeline> again = Pipeline::GetSingleton();
  EXPECT_EQ(first.get(), again.get());
  std::shared_ptr<Pipeline> sub = Pipeline::CreateNewPipeline();
  EXPECT_NE(first.get(), sub.get());
  FlushMainQueue();
  EXPECT_EQ(2u, made());

  first.reset();
  again.reset();
  FlushMainQueue();
  EXPECT_EQ(1, destroyed());
  std::shared_ptr<Pipeline> renewed = Pipeline::GetSingleton();
  FlushMainQueue();
  EXPECT_EQ(3u, made());
  EXPECT_NE(sub.get(), renewed.get());
  sub.reset();
  renewed.reset();
  FlushMainQueue();
  EXPECT_EQ(3, destroyed());
}

TEST_F(VexaPipelineTest, DeletionRunsOnTheMainQueue) {
  std::shared_ptr<Pipeline> pipeline = Pipeline::CreateNewPipeline();
  FlushMainQueue();
  mav_base::WaitableEvent hold;
  core::GetMainQueueTaskRunner()->PostTask(
      FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Wait,
                                    mav_base::Unretained(&hold)));
  pipeline.reset();
  // The last owner let go here, but the queue is busy: nothing ended yet.
  EXPECT_EQ(0, destroyed());
  hold.Signal();
  FlushMainQueue();
  EXPECT_EQ(1, destroyed());
}

TEST_F(VexaPipelineTest, SecondHalfRunsBeforeLaterWork) {
  struct Case {
    bool on_runner;
    bool engine_at_return;
  };
  const Case kCases[] = {{true, true}, {false, false}};
  for (const auto& c : kCases) {
    mav_base::Thread runner("pipeline_runner");
    ASSERT_TRUE(runner.Start());
    std::unique_ptr<Pipeline> pipeline;
    bool engine_at_return = false;
    bool engine_for_later_work = false;
    auto make = [&] {
      pipeline = std::make_unique<Pipeline>(runner.task_runner());
      engine_at_return = pipeline->engine_created();
    };
    if (c.on_runner) {
      runner.task_runner()->PostTask(FROM_HERE, mav_base::BindOnce(make));
      Flush(runner.task_runner().get());
    } else {
      make();
    }
    runner.task_runner()->PostTask(
        FROM_HERE,
        mav_base::BindOnce(
            [](Pipeline* p, bool* seen) { *seen = p->engine_created(); },
            pipeline.get(), &engine_for_later_work));
    Flush(runner.task_runner().get());
    EXPECT_EQ(c.engine_at_return, engine_at_return) << c.on_runner;
    EXPECT_TRUE(engine_for_later_work) << c.on_runner;
    runner.task_runner()->DeleteSoon(FROM_HERE, pipeline.release());
    Flush(runner.task_runner().get());
    runner.Stop();
  }
  EXPECT_EQ(2, destroyed());
}

TEST_F(VexaPipelineTest, TeardownLeavesTheRoomBeforeTheEngineEnds) {
  std::shared_ptr<Pipeline> pipeline = Pipeline::CreateNewPipeline();
  FlushMainQueue();
  pipeline.reset();
  FlushMainQueue();
  ASSERT_EQ(1, destroyed());
  std::lock_guard<std::mutex> lock(log_.mutex);
  EXPECT_EQ((std::vector<std::string>{"LeaveRoom"}), log_.destroyed_after);
}

TEST_F(VexaPipelineTest, VolumesReadAsUnityUntilSet) {
  std::shared_ptr<Pipeline> pipeline = Pipeline::CreateNewPipeline();
  EXPECT_EQ(100, pipeline->GetAudioCaptureVolume());
  EXPECT_EQ(100, pipeline->GetAudioPlayoutVolume());
  EXPECT_FALSE(pipeline->UsesNewProducerAndConsumer());
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
