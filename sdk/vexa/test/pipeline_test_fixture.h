// The pieces of the tests that drive a whole pipeline: the engine factory
// that makes a test's fake room engine, the wait for what a pipeline's
// runner and the dispatcher hold, and fixtures with a pipeline on its own
// runner thread (PipelineOnRunnerTest), with recording video producers
// under its local streams (PipelineVideoTest) and with no HEVC answer of
// the server stored (PipelineVideoNoHevcAnswerTest). The test thread drives
// them.
#ifndef SDK_VEXA_TEST_PIPELINE_TEST_FIXTURE_H_
#define SDK_VEXA_TEST_PIPELINE_TEST_FIXTURE_H_

#include <memory>
#include <mutex>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/test/scoped_sandbox_root.h"
#include "sdk/vexa/media/local_video_stream.h"
#include "sdk/vexa/media/test/local_video_test_doubles.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/dispatch/dispatch.h"
#include "testing/video_producer/recording_video_producer.h"

namespace mavel {
namespace vexa {

// Has every pipeline made from now on run on a new `EngineT`, noted in
// `*made` when given (written on the pipeline's runner), until the factory
// is reset.
template <typename EngineT>
void UseEngineForTesting(EngineT** made = nullptr) {
  Pipeline::EngineFactory factory;
  factory.create = mav_base::BindRepeating(
      [](EngineT** made, ::vexa::Engine::Client* client,
         scoped_refptr<OnlineLogger>) -> ::vexa::Engine* {
        auto* engine = new EngineT(client);
        if (made)
          *made = engine;
        return engine;
      },
      made);
  factory.destroy = mav_base::BindRepeating(
      [](::vexa::Engine* engine) { delete static_cast<EngineT*>(engine); });
  Pipeline::SetEngineFactoryForTesting(factory);
}

// Waits until `runner` has run what it held, then runs what the dispatcher
// holds (the clients' callbacks those tasks posted).
inline void SyncPipelineRunner(mav_base::Thread& runner) {
  mav_base::WaitableEvent done;
  runner.task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                    mav_base::Unretained(&done)));
  done.Wait();
  zy_shim::DispatchMainQueueDrain();
}

// A pipeline on its own runner thread, on a new `EngineT` (engine_).
template <typename EngineT>
class PipelineOnRunnerTest : public ::testing::Test {
 protected:
  explicit PipelineOnRunnerTest(const char* runner_name)
      : runner_(runner_name) {}

  void SetUp() override {
    UseEngineForTesting<EngineT>(&engine_);
    runner_.Start();
    pipeline_ = std::make_unique<Pipeline>(runner_.task_runner());
    Sync();
  }
  void TearDown() override {
    runner_.task_runner()->DeleteSoon(FROM_HERE, pipeline_.release());
    Sync();
    runner_.Stop();
    Pipeline::SetEngineFactoryForTesting(Pipeline::EngineFactory());
  }
  void Sync() { SyncPipelineRunner(runner_); }

  mav_base::Thread runner_;
  std::unique_ptr<Pipeline> pipeline_;
  EngineT* engine_ = nullptr;
};

// A pipeline on its own runner with a channel-making engine and recording
// producers, in the order the pipeline makes them (the big stream's first,
// the sub stream's second).
class PipelineVideoTest : public PipelineOnRunnerTest<ChannelEngine> {
 protected:
  using Recorder = scoped_refptr<video::RecordingVideoProducer>;

  using PipelineOnRunnerTest::PipelineOnRunnerTest;

  void SetUp() override {
    video::RecordingVideoProducer::Install([this](Recorder producer) {
      std::lock_guard<std::mutex> hold(mutex_);
      made_.push_back(producer);
    });
    PipelineOnRunnerTest::SetUp();
  }
  void TearDown() override {
    PipelineOnRunnerTest::TearDown();
    video::RecordingVideoProducer::Uninstall();
  }
  Recorder producer(size_t index) {
    std::lock_guard<std::mutex> hold(mutex_);
    return made_.at(index);
  }

  std::mutex mutex_;
  std::vector<Recorder> made_;
};

// PipelineVideoTest with the server's HEVC answer cleared from the process's
// store before and after, since the streams read it when they are made.
class PipelineVideoNoHevcAnswerTest : public PipelineVideoTest {
 protected:
  using PipelineVideoTest::PipelineVideoTest;

  void SetUp() override {
    ClearHevcAnswer();
    PipelineVideoTest::SetUp();
  }
  void TearDown() override {
    PipelineVideoTest::TearDown();
    ClearHevcAnswer();
  }
  static void ClearHevcAnswer() {
    PersistStorageFactory::GetStorage(PersistStorageFactory::kGlobalDomain)
        ->Clear(kHevcByServerStorageKey);
  }

 private:
  // The answer is kept in the global store, a file: in a sandbox of its
  // own, so that test processes running at once (ctest -j) do not clear
  // or set each other's answer.
  test::ScopedSandboxRoot sandbox_;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_TEST_PIPELINE_TEST_FIXTURE_H_
