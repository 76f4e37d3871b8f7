/*
 * Checks the engine's process-wide start-up state with a fake set of services that writes its
 * calls into a string list, so that both the calls and their order can be compared. The fixture
 * gives the fake to an EngineGlobals of its own; the tests start it up, set the environment and
 * read the kept parameters back. What a test expects depends on whether the start-up has finished
 * and on the environment set before. The last test goes through Engine::Create and the shared
 * instance, with a mock-time runner as the main runner.
 */
#include "vexa/engine/engine_globals.h"

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/synchronization/lock.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/values.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/test/scoped_sandbox_root.h"
#include "testing/mock_time_task_runner.h"
#include "testing/recording_log_uploader.h"
#include "vexa/engine/engine_impl.h"
#include "vexa/engine/test/recording_engine_client.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stream_output_status.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/stats/channel_stats.h"

namespace vexa {
namespace {

// Records the services' calls in order.
class RecordingServices : public EngineGlobals::Services {
 public:
  explicit RecordingServices(std::vector<std::string>* calls,
                             scoped_refptr<mavel::PersistStorage> global)
      : calls_(calls), global_(std::move(global)) {}

  void InitializePingTool() override {
    Record("ping");
    // Record has let go of lock_ by now, so the hook may wait for another thread that records too.
    // Holding the lock across the hook would deadlock.
    if (on_ping)
      on_ping();
  }
  void InitializeSignalServerResolver() override { Record("resolver"); }
  void StartTimeService() override { Record("ntp"); }
  void InitializeCompletionReportChannel() override {
    Record("completion_report");
  }
  scoped_refptr<mavel::PersistStorage> GetGlobalStorage() override {
    return global_;
  }
  void SetEnvByApi(uint32_t sdk_app_id, const char* name) override {
    Record("env " + std::to_string(sdk_app_id) + " " + name);
  }
  void ResolveSignalServers() override { Record("resolve"); }

  // Runs inside the ping tool's start-up, with the start-up under way.
  std::function<void()> on_ping;

 private:
  // Locked because SetEnvDuringInitialize records from a second thread. TakeCalls reads the list
  // without this lock, so a test must join its threads before it looks.
  void Record(const std::string& call) {
    mav_base::AutoLock lock(lock_);
    calls_->push_back(call);
  }

  mav_base::Lock lock_;
  std::vector<std::string>* const calls_;
  const scoped_refptr<mavel::PersistStorage> global_;
};

class EngineGlobalsTest : public testing::Test {
 protected:
  EngineGlobalsTest()
      : global_(mavel::PersistStorageFactory::GetStorage(
            mavel::PersistStorageFactory::kGlobalDomain)),
        services_(new RecordingServices(&calls_, global_)),
        globals_(std::unique_ptr<EngineGlobals::Services>(services_)) {}

  // The calls since the last look.
  std::vector<std::string> TakeCalls() { return std::exchange(calls_, {}); }

  // The order of these members counts: services_ is built from calls_ and global_, and globals_
  // from services_. On the way out globals_ goes first and takes the services with it while calls_
  // still exists.
  std::vector<std::string> calls_;
  const scoped_refptr<mavel::PersistStorage> global_;
  RecordingServices* const services_;  // Owned by globals_.
  EngineGlobals globals_;
};

TEST_F(EngineGlobalsTest, InitializeOnceWithTheGlobalStorageByDefault) {
  EXPECT_FALSE(globals_.initialized());
  Engine::GlobalInitParams params;
  params.disable_av_sync = true;
  globals_.Initialize(params);
  EXPECT_TRUE(globals_.initialized());
  EXPECT_EQ((std::vector<std::string>{"ping", "resolver", "ntp",
                                      "completion_report"}),
            TakeCalls());
  EXPECT_EQ(global_, globals_.params().storage);
  EXPECT_TRUE(globals_.params().disable_av_sync);

  Engine::GlobalInitParams other;
  other.storage = mavel::PersistStorageFactory::GetStorage("engine.test.other");
  globals_.Initialize(other);
  // A second start-up is ignored as a whole: no service is called, and neither the other storage
  // nor the default disable_av_sync replaces what the first one kept.
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_EQ(global_, globals_.params().storage);
  EXPECT_TRUE(globals_.params().disable_av_sync);
  EXPECT_EQ(global_, globals_.ParamsForCreate().storage);
}

TEST_F(EngineGlobalsTest, GivenStorageIsKept) {
  Engine::GlobalInitParams params;
  params.storage = mavel::PersistStorageFactory::GetStorage("engine.test.own");
  globals_.Initialize(params);
  EXPECT_EQ(params.storage, globals_.params().storage);
  EXPECT_EQ(params.storage, globals_.ParamsForCreate().storage);
}

TEST_F(EngineGlobalsTest, CreateBeforeInitializeGetsTheGlobalStorage) {
  const Engine::GlobalInitParams params = globals_.ParamsForCreate();
  EXPECT_EQ(global_, params.storage);
  // The start-up has still not run, and still chooses its own storage.
  EXPECT_FALSE(globals_.initialized());
  // ParamsForCreate fills the storage into the copy it returns, not into the kept parameters.
  EXPECT_FALSE(globals_.params().storage);
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(EngineGlobalsTest, SetEnvNamesAndCustomRefused) {
  globals_.Initialize(Engine::GlobalInitParams());
  TakeCalls();
  const struct {
    ServerEnv env;
    std::vector<std::string> calls;
  } cases[] = {
      {kServerEnvDevelopment, {"env 5 Development", "resolve"}},
      {kServerEnvExperimental, {"env 5 Experience", "resolve"}},
      {kServerEnvPstn, {"env 5 PSTN", "resolve"}},
      {kServerEnvOldOfficial, {"env 5 default_old", "resolve"}},
      {kServerEnvOversea, {"env 5 GDPR", "resolve"}},
      {kServerEnvOfficial, {"env 5 default", "resolve"}},
      // The same environment again after start-up: no new resolve.
      {kServerEnvOfficial, {"env 5 default"}},
      // Custom: the configuration is left alone; the environment changed,
      // so the servers are resolved again.
      {kServerEnvCustom, {"resolve"}},
      {kServerEnvCustom, {}},
  };
  // The cases share one globals_ and are judged against the environment the case before left, so
  // their order is part of the test. The second kServerEnvOfficial, for example, expects no
  // resolve only because the first came right before it.
  for (const auto& c : cases) {
    globals_.SetEnv(5, c.env);
    EXPECT_EQ(c.calls, TakeCalls()) << c.env;
    EXPECT_EQ(c.env, globals_.current_env());
  }
}

TEST_F(EngineGlobalsTest, SetEnvBeforeStartUpAlwaysResolves) {
  globals_.SetEnv(9, kServerEnvOfficial);
  globals_.SetEnv(9, kServerEnvOfficial);
  globals_.SetEnv(9, kServerEnvCustom);
  EXPECT_EQ((std::vector<std::string>{"env 9 default", "resolve",
                                      "env 9 default", "resolve", "resolve"}),
            TakeCalls());
}

// The environment may be chosen on another thread while the start-up runs:
// it does not wait for it, and counts as before the start-up.
TEST_F(EngineGlobalsTest, SetEnvDuringInitialize) {
  // The hook joins the thread inside the start-up, so the test would hang here if SetEnv waited
  // for Initialize to end.
  services_->on_ping = [this] {
    std::thread other([this] { globals_.SetEnv(3, kServerEnvOfficial); });
    other.join();
  };
  globals_.Initialize(Engine::GlobalInitParams());
  EXPECT_EQ((std::vector<std::string>{"ping", "env 3 default", "resolve",
                                      "resolver", "ntp", "completion_report"}),
            TakeCalls());
  // The environment set during the start-up was remembered: setting it again now writes the
  // configuration but does not resolve.
  globals_.SetEnv(3, kServerEnvOfficial);
  EXPECT_EQ(std::vector<std::string>{"env 3 default"}, TakeCalls());
}

// Through the process-wide state, which no test here starts up.
TEST(EngineCreateTest, CreateBeforeInitializeStillHasStorage) {
  // Had the shared instance been started up, its kept storage would satisfy the check below
  // without the fallback being used.
  ASSERT_FALSE(EngineGlobals::GetInstance()->initialized());
  mavel::test::ScopedSandboxRoot sandbox;
  mav_testing::RecordingLogUploader uploader;
  mavel::LogUploaderInterface::SetInstanceForTesting(&uploader);
  // Create runs on the engine's main runner.
  scoped_refptr<mav_base::MockTimeTaskRunner> runner =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  mav_base::ThreadTaskRunnerHandle handle(runner);
  engine_test::RecordingClient client;
  Engine* engine = Engine::Create(&client, nullptr);
  auto* impl = static_cast<EngineImpl*>(engine);
  EXPECT_EQ(mavel::PersistStorageFactory::GetStorage(
                mavel::PersistStorageFactory::kGlobalDomain),
            impl->global_params().storage);
  EXPECT_TRUE(impl->GetLogger());
  EXPECT_FALSE(impl->transport_delegate());
  EngineCallbackWrapper* callback = impl->callback();
  callback->OnLeftRoom();
  EXPECT_EQ(std::vector<std::string>{"OnLeftRoom"}, client.Calls());
  Engine::Destroy(engine);
  // Runs what Destroy may have posted while the client and the uploader, both locals of this test,
  // still exist. The global uploader pointer is cleared for the same reason.
  runner->RunUntilIdle();
  runner->ClearPendingTasks();
  mavel::LogUploaderInterface::SetInstanceForTesting(nullptr);
}

}  // namespace
}  // namespace vexa
