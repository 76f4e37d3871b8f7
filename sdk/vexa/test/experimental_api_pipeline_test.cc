// The pipeline's side of the experimental API: which thread a request runs
// on, and what is left of it once the pipeline is gone.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "mavel_base/core/thread_manager.h"
#include "sdk/vexa/test/fake_vexa_engine.h"
#include "sdk/vexa/test/pipeline_test_fixture.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/dispatch/dispatch.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace vexa {
namespace {

class ExperimentalApiPipelineTest : public ::testing::Test {
 public:
  void SetUp() override {
    Pipeline::EngineFactory factory;
    factory.create = mav_base::BindRepeating(
        [](ExperimentalApiPipelineTest* test, ::vexa::Engine::Client* client,
           scoped_refptr<OnlineLogger>) -> ::vexa::Engine* {
          auto* engine = new FakeVexaEngine(client);
          std::lock_guard<std::mutex> hold(test->mutex_);
          test->engine_ = engine;
          return engine;
        },
        this);
    factory.destroy = mav_base::BindRepeating(
        [](ExperimentalApiPipelineTest* test, ::vexa::Engine* engine) {
          auto* fake = static_cast<FakeVexaEngine*>(engine);
          std::lock_guard<std::mutex> hold(test->mutex_);
          test->calls_at_end_ = fake->calls();
          test->engine_ = nullptr;
          delete fake;
        },
        this);
    Pipeline::SetEngineFactoryForTesting(factory);
    runner_.Start();
    pipeline_ = std::make_unique<Pipeline>(runner_.task_runner());
    Sync();
  }

  void TearDown() override {
    if (pipeline_)
      DeletePipeline();
    runner_.Stop();
    Pipeline::SetEngineFactoryForTesting(Pipeline::EngineFactory());
  }

  void DeletePipeline() {
    runner_.task_runner()->DeleteSoon(FROM_HERE, pipeline_.release());
    Sync();
  }

  void Sync() { SyncPipelineRunner(runner_); }

  int EngineCount(const std::string& call) {
    std::lock_guard<std::mutex> hold(mutex_);
    const std::vector<std::string> calls =
        engine_ ? engine_->calls() : calls_at_end_;
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }

  mav_base::Thread runner_{"experimental_pipeline"};
  std::unique_ptr<Pipeline> pipeline_;
  std::mutex mutex_;
  FakeVexaEngine* engine_ = nullptr;
  std::vector<std::string> calls_at_end_;
};

TEST_F(ExperimentalApiPipelineTest, CallerThreadForFiveNamesRunnerForTheRest) {
  mav_testing::ScopedLogRecorder log;
  // Answered at once on this thread, with no line.
  EXPECT_EQ(pipeline_->CallExperimentalAPI(R"({"api":"getEchoDelayInMS"})"),
            "0");
  pipeline_->CallExperimentalAPI(
      R"({"api":"WendixLog","params":{"level":0,"line":1,"file":"x.cc",)"
      R"("message":"here"}})");
  EXPECT_TRUE(log.Has("Wendix: here"));
  EXPECT_FALSE(log.Has("vexa_api: CallExperimentalApi"));

  // Posted from here: the engine hears it on the runner, after the return.
  mav_base::WaitableEvent release;
  runner_.task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Wait,
                                    mav_base::Unretained(&release)));
  const std::string key_request =
      R"({"api":"updatePrivateMapKey","params":{"privateMapKey":"PMK-9"}})";
  EXPECT_EQ(pipeline_->CallExperimentalAPI(key_request), "");
  EXPECT_EQ(EngineCount("UpdatePrivateMapKey"), 0);
  release.Signal();
  Sync();
  EXPECT_EQ(EngineCount("UpdatePrivateMapKey"), 1);

  // On the runner: at once, the result dropped.
  std::string result = "unset";
  int seen = -1;
  runner_.task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(
                     [](ExperimentalApiPipelineTest* test, std::string* result,
                        int* seen) {
                       *result = test->pipeline_->CallExperimentalAPI(
                           R"({"api":"setFixedTransportProtocol",)"
                           R"("params":{"protocol":2}})");
                       *seen = test->EngineCount("SetFixedTransportProtocol");
                     },
                     this, &result, &seen));
  Sync();
  EXPECT_EQ(result, "");
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(log.Has("[msg:ok|api:updatePrivateMapKey]"));
  EXPECT_FALSE(log.Has("PMK-9"));
}

TEST_F(ExperimentalApiPipelineTest, RequestPostedBeforeTheEndIsDropped) {
  // The runner is held; the request waits behind the pipeline's deletion.
  mav_base::WaitableEvent release;
  runner_.task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Wait,
                                    mav_base::Unretained(&release)));
  Pipeline* pipeline = pipeline_.release();
  runner_.task_runner()->DeleteSoon(FROM_HERE, pipeline);
  pipeline->CallExperimentalAPI(
      R"({"api":"setFixedTransportProtocol","params":{"protocol":2}})");
  release.Signal();
  Sync();
  EXPECT_EQ(EngineCount("SetFixedTransportProtocol"), 0);
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
