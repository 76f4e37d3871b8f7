// The room fixture of the Objective-C face's tests: pipelines start with
// no engine base, room engine or audio engine and get a room engine that
// only notes its calls. A pipeline is deleted on the engine's main queue
// after its last owner lets go; the fixture waits for those deletions, so
// that no pipeline of a test still logs during the next one.
#ifndef SDK_VEXA_OBJC_TEST_VEXA_CLOUD_TEST_SUPPORT_H_
#define SDK_VEXA_OBJC_TEST_VEXA_CLOUD_TEST_SUPPORT_H_

#include <algorithm>
#include <mutex>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "gtest/gtest.h"
#include "mavel_base/core/thread_manager.h"
#include "sdk/vexa/test/fake_vexa_engine.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/dispatch/dispatch.h"

namespace vexa_objc_test {

class FakeRoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mavel::vexa::Pipeline::GlobalInitSteps steps;
    steps.start_base =
        mav_base::BindRepeating([](const mavel::MavBase::InitParams&) {});
    steps.start_room_engine = mav_base::BindRepeating([] {});
    steps.start_audio_engine = mav_base::BindRepeating([] {});
    mavel::vexa::Pipeline::SetGlobalInitStepsForTesting(steps);
    mavel::vexa::Pipeline::EngineFactory factory;
    factory.create = mav_base::BindRepeating(
        [](::vexa::Engine::Client* client,
           scoped_refptr<mavel::OnlineLogger>) -> ::vexa::Engine* {
          auto* engine = new mavel::vexa::FakeVexaEngine(client);
          std::lock_guard<std::mutex> lock(Engines().mutex);
          Engines().made.push_back(engine);
          return engine;
        });
    factory.destroy = mav_base::BindRepeating([](::vexa::Engine* engine) {
      std::lock_guard<std::mutex> lock(Engines().mutex);
      std::erase(Engines().made, engine);
      delete static_cast<mavel::vexa::FakeVexaEngine*>(engine);
    });
    mavel::vexa::Pipeline::SetEngineFactoryForTesting(factory);
  }

  void TearDown() override {
    // Twice: a deletion may hand work on to the queues once more.
    for (int i = 0; i < 2; ++i) {
      zy_shim::DispatchMainQueueDrain();
      mav_base::WaitableEvent done;
      core::GetMainQueueTaskRunner()->PostTask(
          FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                        mav_base::Unretained(&done)));
      done.Wait();
    }
    mavel::vexa::Pipeline::SetEngineFactoryForTesting(
        mavel::vexa::Pipeline::EngineFactory());
  }

  // Waits until the pipeline's runner has run what was posted before.
  static void Flush(mavel::vexa::PipelineInterface* pipeline) {
    pipeline->ExitRoomSync(2);
    zy_shim::DispatchMainQueueDrain();
  }

  struct EngineList {
    std::mutex mutex;
    std::vector<mavel::vexa::FakeVexaEngine*> made;
  };
  // Pipelines may go after their test: the list outlives every test.
  static EngineList& Engines() {
    static EngineList* engines = new EngineList;
    return *engines;
  }
};

}  // namespace vexa_objc_test

#endif  // SDK_VEXA_OBJC_TEST_VEXA_CLOUD_TEST_SUPPORT_H_
