/*
 * Runs Pipeline over fake engines and checks on which thread its work happens, what it asks of the
 * engine and what its client hears. The fixture swaps the engine factory, so the engines made and
 * destroyed are noted in one EngineLog. VexaPipelineTest looks at start, sharing and end of
 * pipelines; PipelineRoomTest adds a runner thread, a client and an entered room. Pipeline calls
 * are finished by posted tasks, so a test flushes the runner, then drains the main dispatch queue,
 * before it reads results. The join record tests call static helpers and need no pipeline.
 */
#include "sdk/vexa/vexa_pipeline.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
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
#include "mavel_base/cdn_config/cdn_config_dec_key.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/thread_manager.h"
#include "sdk/vexa/media/remote_audio_manager.h"
#include "sdk/vexa/media/test/fake_remote_audio_channel.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "sdk/vexa/test/fake_vexa_engine.h"
#include "sdk/vexa/test/null_pipeline_client.h"
#include "shims/dispatch/dispatch.h"
#include "testing/scoped_log_recorder.h"
#include "vexa/channel/remote_channel_manager.h"
#include "vexa/internal/vexa_conversions.h"
#include "vexa/internal/vexa_server_config.h"
#include "video/capturer/capturer1/camera_device_manager.h"

namespace mavel {
namespace vexa {
namespace {

// Notes the room results as "Name code message".
class RoomClient : public NullPipelineClient {
 public:
  // Has no lock; the tests read it after the runner is flushed and the main dispatch queue is
  // drained.
  std::vector<std::string> seen;

  void OnEnterRoom(int result, const std::string& message) override {
    seen.push_back("OnEnterRoom " + std::to_string(result) + " " + message);
  }
  // With an empty message the line still ends in the space, so a plain exit reads "OnExitRoom 0 ".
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

// Every engine the pipelines of a test made, in order, and what became of
// them.
struct EngineLog {
  // The factory callbacks run on the pipeline's runner while the test reads from its own thread,
  // so access to the log goes through this mutex.
  std::mutex mutex;
  // Entries stay after their engine is deleted. The size thus counts all engines made, but a
  // pointer may be followed only while its pipeline lives.
  std::vector<FakeVexaEngine*> made;
  std::vector<std::string> destroyed_after;  // the calls before Destroy
  int destroyed = 0;
};

class VexaPipelineTest : public ::testing::Test {
 protected:
  // Both callbacks hold a raw pointer to log_, so the factory has to be replaced again before the
  // fixture goes; TearDown() does that.
  void SetUp() override {
    Pipeline::EngineFactory factory;
    factory.create = mav_base::BindRepeating(
        [](EngineLog* log, ::vexa::Engine::Client* client,
           scoped_refptr<OnlineLogger>) -> ::vexa::Engine* {
          // Ownership passes through the pipeline to the destroy callback, which deletes the
          // engine.
          auto* engine = new FakeVexaEngine(client);
          std::lock_guard<std::mutex> lock(log->mutex);
          log->made.push_back(engine);
          return engine;
        },
        &log_);
    factory.destroy = mav_base::BindRepeating(
        [](EngineLog* log, ::vexa::Engine* engine) {
          // The downcast holds because the create callback above makes nothing but FakeVexaEngine
          // objects.
          auto* fake = static_cast<FakeVexaEngine*>(engine);
          std::lock_guard<std::mutex> lock(log->mutex);
          // The calls are copied out now, as they end with the engine. Engines add to the same
          // list, so an exact comparison needs a test with a single pipeline.
          for (const std::string& call : fake->calls())
            log->destroyed_after.push_back(call);
          ++log->destroyed;
          delete fake;
        },
        &log_);
    Pipeline::SetEngineFactoryForTesting(factory);
  }

  void TearDown() override {
    // Pipelines end on the main queue. Deletions still waiting there must reach the fake destroy
    // callback before the factory is reset.
    FlushMainQueue();
    Pipeline::SetEngineFactoryForTesting(Pipeline::EngineFactory());
  }

  // Tasks of a sequence run in order, so once the signal arrives all that was posted before it has
  // run. Calling this on the runner itself would wait forever. The unretained pointer holds
  // because done outlives the wait.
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
  // Shared by the six callers and the hooks, hence the mutex around the list.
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
  // Asked before the variable is planted: if the environment already brings a key, that one may
  // win, and the key check at the end is skipped.
  const bool env_has_key =
      !EnvironmentConfig::GetInstance()->GetCdnConfigEnvInfo().dec_key.empty();
  // Set before the threads start and removed after they are joined, since changing the environment
  // is not thread-safe.
  setenv(cdn::kCdnConfigDecKeyVariable, "planted-key", 1);

  Pipeline::GlobalInitParams params;
  params.log_dir = "/tmp/first";
  std::vector<std::thread> callers;
  std::atomic<int> returned_early{0};
  for (int i = 0; i < 6; ++i) {
    callers.emplace_back([&] {
      Pipeline::Initialize(params);
      std::lock_guard<std::mutex> lock(steps.mutex);
      // A caller that lost the race must wait for the winner to finish all the steps; coming back
      // with fewer than three counts as early.
      if (steps.order.size() != 3)
        ++returned_early;
    });
  }
  for (auto& caller : callers)
    caller.join();
  Pipeline::GlobalInitParams second;
  second.log_dir = "/tmp/second";
  // A later call with other parameters must change nothing: the list keeps its three steps and the
  // log path stays /tmp/first.
  Pipeline::Initialize(second);
  unsetenv(cdn::kCdnConfigDecKeyVariable);

  EXPECT_EQ((std::vector<std::string>{"base", "room", "audio"}), steps.order);
  EXPECT_EQ(0, returned_early.load());
  EXPECT_EQ("/tmp/first", steps.log_path);
  if (!env_has_key) {
    EXPECT_EQ("planted-key", steps.key);
  }
}

// Sharing lasts as long as someone holds the singleton: the pipeline must end with its last
// outside owner, and the next request makes a new one.
TEST_F(VexaPipelineTest, SingletonIsSharedWhileHeldAndRenewedAfter) {
  std::shared_ptr<Pipeline> first = Pipeline::GetSingleton();
  std::shared_ptr<Pipeline> again = Pipeline::GetSingleton();
  EXPECT_EQ(first.get(), again.get());
  std::shared_ptr<Pipeline> sub = Pipeline::CreateNewPipeline();
  EXPECT_NE(first.get(), sub.get());
  FlushMainQueue();
  // Three handles but two engines, as the first two handles share one. The flush comes first
  // because the engine is made in a task on the main queue.
  EXPECT_EQ(2u, made());

  first.reset();
  again.reset();
  FlushMainQueue();
  // If the singleton's own record held a counted reference, this would still be 0.
  EXPECT_EQ(1, destroyed());
  std::shared_ptr<Pipeline> renewed = Pipeline::GetSingleton();
  FlushMainQueue();
  EXPECT_EQ(3u, made());
  // The first singleton is no use for comparison here: it is gone, and its address may be used
  // again.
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
  // Blocks the main queue inside a task, so whatever the reset below posts has to wait behind it.
  core::GetMainQueueTaskRunner()->PostTask(
      FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Wait,
                                    mav_base::Unretained(&hold)));
  pipeline.reset();
  // The last owner let go here, but the queue is busy: nothing ended yet.
  EXPECT_EQ(0, destroyed());
  // Has to come before the flush, which would otherwise wait behind the blocked task for good.
  hold.Signal();
  FlushMainQueue();
  EXPECT_EQ(1, destroyed());
}

// Construction has two halves. On the runner the second runs inside the constructor, so the engine
// exists on return; elsewhere it is posted, so the engine comes later but still before any work
// the caller posts afterwards.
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
    // Off the runner, the runner is held while the caller looks, so that
    // the posted second half cannot have run yet.
    mav_base::WaitableEvent hold;
    if (c.on_runner) {
      runner.task_runner()->PostTask(FROM_HERE, mav_base::BindOnce(make));
      // Waits for the build, because make writes to locals of this loop and the next steps use the
      // pipeline.
      Flush(runner.task_runner().get());
    } else {
      runner.task_runner()->PostTask(
          FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Wait,
                                        mav_base::Unretained(&hold)));
      make();
      hold.Signal();
    }
    // Posted after the constructor returned, as a real caller would do; it must find the engine in
    // both cases.
    runner.task_runner()->PostTask(
        FROM_HERE,
        mav_base::BindOnce(
            [](Pipeline* p, bool* seen) { *seen = p->engine_created(); },
            pipeline.get(), &engine_for_later_work));
    Flush(runner.task_runner().get());
    EXPECT_EQ(c.engine_at_return, engine_at_return) << c.on_runner;
    EXPECT_TRUE(engine_for_later_work) << c.on_runner;
    // The runner takes ownership and deletes the pipeline on its own thread. The flush lets that
    // happen before the thread stops.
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
  // An assertion, because the list compared below is filled only when the engine is destroyed.
  ASSERT_EQ(1, destroyed());
  std::lock_guard<std::mutex> lock(log_.mutex);
  // The local video streams' channels (big, small, sub, custom data) from
  // the build; leaving, then local audio's stop report, then the engine
  // ends.
  EXPECT_EQ((std::vector<std::string>{
                "CreateVideoChannel", "CreateVideoChannel",
                "CreateVideoChannel", "CreateVideoChannel", "LeaveRoom",
                "AddMonitorEvent"}),
            log_.destroyed_after);
}

TEST_F(VexaPipelineTest, WatchesTheCamerasFromItsSecondHalfToItsTeardown) {
  video::CameraDeviceManager* cameras =
      video::CameraDeviceManager::GetInstance();
  // The camera manager is shared by the whole process and may have other observers, so the test
  // compares with the count before and not with zero.
  const size_t before = cameras->ObserverCountForTesting();
  std::shared_ptr<Pipeline> pipeline = Pipeline::CreateNewPipeline();
  FlushMainQueue();
  // The pipeline and its device manager.
  EXPECT_EQ(before + 2, cameras->ObserverCountForTesting());
  pipeline.reset();
  FlushMainQueue();
  EXPECT_EQ(before, cameras->ObserverCountForTesting());
}

// Nothing is flushed before the reads: the getters have to answer with their defaults whether or
// not the engine is there yet.
TEST_F(VexaPipelineTest, VolumesReadAsUnityUntilSet) {
  std::shared_ptr<Pipeline> pipeline = Pipeline::CreateNewPipeline();
  EXPECT_EQ(100, pipeline->GetAudioCaptureVolume());
  EXPECT_EQ(100, pipeline->GetAudioPlayoutVolume());
  EXPECT_FALSE(pipeline->UsesNewProducerAndConsumer());
}

TEST(PipelineJoinRecordTest, RoleAndSceneKinds) {
  struct Case {
    // A plain int, so that a value which is no known role can be tried too.
    int role;
    internal::VexaAppScene scene;
    uint32_t role_sent;
    uint32_t call_mode;
    uint32_t push_mode;
  };
  // Role 7 is sent as 21. The scene splits in two: the calls give call_mode 1 and the rooms 2,
  // while scenes with video give push_mode 1 and those with audio only 2.
  const Case kCases[] = {
      {20, internal::kVexaAppSceneVideoCall, 20, 1, 1},
      {21, internal::kVexaAppSceneLive, 21, 2, 1},
      {7, internal::kVexaAppSceneAudioCall, 21, 1, 2},
      {20, internal::kVexaAppSceneVoiceChatRoom, 20, 2, 2},
  };
  for (const auto& c : kCases) {
    internal::VexaParams params;
    params.user_id = "alice";
    params.user_sig = "sig-alice";
    params.room_id = 1234;
    params.role = static_cast<internal::VexaRoleType>(c.role);
    ::vexa::VexaInitParams record =
        Pipeline::BuildJoinRecord(params, c.scene, 3, 1);
    EXPECT_EQ(c.role_sent, record.role) << c.role;
    EXPECT_EQ(c.call_mode, record.call_mode) << c.scene;
    EXPECT_EQ(c.push_mode, record.push_mode) << c.scene;
    // The 3 passed to BuildJoinRecord() comes back unchanged.
    EXPECT_EQ(3u, record.recv_mode);
    EXPECT_TRUE(record.room_type_flag);
    EXPECT_EQ("sig-alice", record.user_sig);
    EXPECT_EQ(1234u, record.room_id);
  }
}

// A pipeline on its own runner thread, entered as `role`.
class PipelineRoomTest : public VexaPipelineTest {
 protected:
  // Call this from the test thread, once per test. The runner starts first because the constructor
  // posts to it, and the client is added before the entry so that no callback is missed. On return
  // the entry has run.
  void Enter(internal::VexaRoleType role) {
    runner_.Start();
    pipeline_ = std::make_unique<Pipeline>(runner_.task_runner());
    pipeline_->AddClient(client_);
    internal::VexaParams params;
    params.sdk_app_id = 1400000001;
    params.user_id = "alice";
    params.user_sig = "sig-alice";
    params.private_map_key = "pmk-alice";
    params.room_id = 1234;
    params.role = role;
    pipeline_->EnterRoom(params, internal::kVexaAppSceneLive);
    Sync();
  }
  // Posts the task and waits for it, so what it wrote through pointers to the caller's locals can
  // be read right after.
  void OnRunner(mav_base::OnceClosure task) {
    runner_.task_runner()->PostTask(FROM_HERE, std::move(task));
    Sync();
  }
  // The order matters: tasks on the runner can queue client callbacks, which the drain then
  // delivers on this thread.
  void Sync() {
    Flush(runner_.task_runner().get());
    zy_shim::DispatchMainQueueDrain();
  }
  // Also fits a test that never called Enter(): there is then no pipeline and the runner was not
  // started. The base goes last, since the engine still has to end through the fake factory.
  void TearDown() override {
    if (pipeline_) {
      runner_.task_runner()->DeleteSoon(FROM_HERE, pipeline_.release());
      Sync();
      runner_.Stop();
    }
    VexaPipelineTest::TearDown();
  }
  // Reads the newest engine, which in this fixture is that of pipeline_. The result is a copy, so
  // it can be searched without the lock.
  std::vector<std::string> EngineCalls() {
    std::lock_guard<std::mutex> lock(log_.mutex);
    return log_.made.empty() ? std::vector<std::string>()
                             : log_.made.back()->calls();
  }

  mav_base::Thread runner_{"pipeline_room"};
  std::shared_ptr<RoomClient> client_ = std::make_shared<RoomClient>();
  std::unique_ptr<Pipeline> pipeline_;
};

TEST_F(PipelineRoomTest, ExitWaitsForTheMicrophoneAsAnchorOnly) {
  // done_at_once means that OnExitRoom has arrived by the time the first wait is over, before the
  // engine reports that the room was left.
  struct Case {
    internal::VexaRoleType role;
    bool mic_running;
    bool done_at_once;
  };
  const Case kCases[] = {
      {internal::kVexaRoleAudience, true, false},
      {internal::kVexaRoleAnchor, false, true},
      {internal::kVexaRoleAnchor, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.role << " " << c.mic_running);
    // Every row has its own thread and pipeline, so no running flag or pending exit carries over.
    // The fixture's Enter() and runner_ are not used here.
    mav_base::Thread runner("pipeline_exit");
    runner.Start();
    auto client = std::make_shared<RoomClient>();
    auto pipeline = std::make_unique<Pipeline>(runner.task_runner());
    pipeline->AddClient(client);
    internal::VexaParams params;
    params.user_id = "alice";
    params.room_id = 1;
    params.role = c.role;
    pipeline->EnterRoom(params, internal::kVexaAppSceneLive);
    Pipeline* p = pipeline.get();
    // Queued ahead of the exit, so the leave already sees the microphone flag.
    runner.task_runner()->PostTask(
        FROM_HERE,
        mav_base::BindOnce(&Pipeline::DoSetModuleRunningFlag,
                           mav_base::Unretained(p),
                           Pipeline::ExitRoomHelper::kStartMic, c.mic_running));
    // An audience member's wait ends when the leave starts, whatever the
    // microphone does.
    const int64_t begin = mav_base::TimeTicks::NowMs();
    // The || binds before the ?:, so the limit is 0 only for the anchor whose microphone runs:
    // that exit cannot finish yet, and the call must simply come back.
    pipeline->ExitRoomSync(c.done_at_once || c.role == 21 ? 2 : 0);
    EXPECT_LT(mav_base::TimeTicks::NowMs() - begin, 1000);
    Flush(runner.task_runner().get());
    zy_shim::DispatchMainQueueDrain();
    // For the audience row the wait is over but the client has heard nothing: the end of the wait
    // and the end of the exit are two separate things.
    EXPECT_EQ(c.done_at_once ? std::vector<std::string>{"OnExitRoom 0 "}
                             : std::vector<std::string>(),
              client->seen);
    // The capture stopped: the engine's left-room notice completes the exit.
    runner.task_runner()->PostTask(
        FROM_HERE,
        mav_base::BindOnce(&Pipeline::DoSetModuleRunningFlag,
                           mav_base::Unretained(p),
                           Pipeline::ExitRoomHelper::kStartMic, false));
    pipeline->OnLeftRoom();
    // A second notice after the completion does nothing.
    pipeline->OnLeftRoom();
    Flush(runner.task_runner().get());
    zy_shim::DispatchMainQueueDrain();
    // Holds for all rows, so the exit that was done at once must not be reported again by the late
    // notices.
    EXPECT_EQ(std::vector<std::string>{"OnExitRoom 0 "}, client->seen);
    runner.task_runner()->DeleteSoon(FROM_HERE, pipeline.release());
    Flush(runner.task_runner().get());
    runner.Stop();
  }
}

TEST_F(PipelineRoomTest, KeptAudioCaptureEndsTheExitWithoutTheMicrophone) {
  Enter(internal::kVexaRoleAnchor);
  OnRunner(mav_base::BindOnce(&Pipeline::DoSetModuleRunningFlag,
                              mav_base::Unretained(pipeline_.get()),
                              Pipeline::ExitRoomHelper::kStartMic, true));
  // Has to come before the exit, which decides by it whether the running microphone counts.
  pipeline_->KeepCapturingAfterExiting(true, false);
  pipeline_->ExitRoomSync(2);
  Sync();
  // The microphone goes on running and the room is left all the same.
  EXPECT_EQ(std::vector<std::string>{"OnExitRoom 0 "}, client_->seen);
}

// A wait on the runner would block the one thread that can finish the exit, and would use up the
// whole limit. The call must start the leave and return.
TEST_F(PipelineRoomTest, ExitSyncOnTheRunnerDoesNotWaitForItself) {
  Enter(internal::kVexaRoleAnchor);
  OnRunner(mav_base::BindOnce(&Pipeline::DoSetModuleRunningFlag,
                              mav_base::Unretained(pipeline_.get()),
                              Pipeline::ExitRoomHelper::kStartMic, true));
  // Stays -1 if the task never ran, which the first check below would show.
  int64_t elapsed = -1;
  OnRunner(mav_base::BindOnce(
      [](Pipeline* p, int64_t* elapsed) {
        const int64_t begin = mav_base::TimeTicks::NowMs();
        p->ExitRoomSync(2);
        *elapsed = mav_base::TimeTicks::NowMs() - begin;
      },
      pipeline_.get(), &elapsed));
  EXPECT_GE(elapsed, 0);
  EXPECT_LT(elapsed, 1000);
  // The exit is started but not complete: the microphone still runs and no left-room notice came.
  EXPECT_TRUE(client_->seen.empty());
  std::vector<std::string> calls = EngineCalls();
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "LeaveRoom"));
}

TEST_F(PipelineRoomTest, KickOutEndsInOnExitRoomWithItsCode) {
  Enter(internal::kVexaRoleAnchor);
  // The test never asks to leave. The code and the message of the kick must reach the exit
  // callback unchanged.
  pipeline_->OnKickOut(static_cast<::vexa::KickOutError>(-102),
                       "kicked by admin");
  Sync();
  EXPECT_EQ(std::vector<std::string>{"OnExitRoom -102 kicked by admin"},
            client_->seen);
}

TEST_F(PipelineRoomTest, SwitchRoomWithoutRoomIdsIsAnError) {
  Enter(internal::kVexaRoleAnchor);
  // A default config names no room in either form, so the call must end in an error before it gets
  // to the engine.
  pipeline_->SwitchRoom(internal::VexaSwitchRoomConfig());
  Sync();
  EXPECT_EQ(std::vector<std::string>{"OnError -2 [API][SwitchRoom]:invalid "
                                     "param room_id or str_room_id"},
            client_->seen);
  std::vector<std::string> calls = EngineCalls();
  EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "SwitchRoom"));
}

TEST_F(PipelineRoomTest, EntryLogsItsLineWithoutSecretsAndRecordsItsPoint) {
  // Made before the entry, because the line checked below is logged during it.
  mav_testing::ScopedLogRecorder recorder;
  Enter(internal::kVexaRoleAnchor);
  pipeline_->SwitchRole(internal::kVexaRoleAudience, "pmk-bob");
  Sync();
  EXPECT_TRUE(
      recorder.Has("vexa_api: EnterRoom [sdkAppId:1400000001|"
                   "user_id:alice|room_id:1234|"));
  // Looks for the prefix shared by the planted values, so a signature or map key cut short behind
  // it is found as well.
  EXPECT_FALSE(recorder.Has("sig-"));
  EXPECT_FALSE(recorder.Has("pmk-"));
  std::vector<int64_t> codes;
  {
    std::lock_guard<std::mutex> lock(log_.mutex);
    for (const auto& point : log_.made.back()->points())
      codes.push_back(point.code);
  }
  // The whole list is compared, so a missing, surplus or misplaced point fails.
  EXPECT_EQ((std::vector<int64_t>{200, 210}), codes);
}

TEST_F(PipelineRoomTest, EntryResultsCarryTheElapsedTimeOrTheError) {
  struct Case {
    bool check_duplicate;
    int code;
    const char* expected;  // null: no callback
  };
  // The code -3340 reaches the client only while the duplicate check is on; -100, with the same
  // message, gets through with the check off.
  const Case kCases[] = {
      {false, 0, "OnEnterRoom "},
      {false, -3340, nullptr},
      {true, -3340, "OnEnterRoom -3340 Enter the same room."},
      {false, -100, "OnEnterRoom -100 Enter the same room."},
  };
  Enter(internal::kVexaRoleAnchor);
  for (const auto& c : kCases) {
    client_->seen.clear();
    pipeline_->SetCheckDuplicateEnterRoom(c.check_duplicate);
    // The setting is carried to the runner first, so the result that follows is judged by it.
    Sync();
    pipeline_->OnJoinRoom(c.code, "Enter the same room.");
    Sync();
    if (!c.expected) {
      EXPECT_TRUE(client_->seen.empty()) << c.code;
      continue;
    }
    // Ends the test on an empty list, as the next check reads the first entry. That check compares
    // a prefix, because the elapsed time differs from run to run.
    ASSERT_EQ(1u, client_->seen.size()) << c.code;
    // A success reports the elapsed ms of an entry requested once: the
    // first result takes it, later ones report 0.
    EXPECT_EQ(0u, client_->seen[0].rfind(c.expected, 0)) << client_->seen[0];
  }
  client_->seen.clear();
  // The time was used up by the first success above, so here the line can be compared exactly.
  pipeline_->OnJoinRoom(0, "");
  Sync();
  EXPECT_EQ(std::vector<std::string>{"OnEnterRoom 0 "}, client_->seen);
}

TEST_F(PipelineRoomTest, ConnectionStateRows) {
  struct Case {
    ::vexa::ConnectionState from;
    ::vexa::ConnectionState to;
    const char* expected;  // null: no callback
  };
  // The client hears of a connection only after the initial state is left: connecting from Init is
  // a first attempt and not a reconnect, so those rows give no callback.
  const Case kCases[] = {
      {::vexa::kConnectionStateDisconnected, ::vexa::kConnectionStateConnecting,
       "OnTryToReconnect"},
      {::vexa::kConnectionStateConnecting, ::vexa::kConnectionStateConnecting,
       "OnTryToReconnect"},
      {::vexa::kConnectionStateConnecting, ::vexa::kConnectionStateConnected,
       "OnConnectionRecovery"},
      {::vexa::kConnectionStateConnected, ::vexa::kConnectionStateDisconnected,
       "OnConnectionLost"},
      {::vexa::kConnectionStateInit, ::vexa::kConnectionStateConnecting,
       nullptr},
      {::vexa::kConnectionStateInit, ::vexa::kConnectionStateConnected,
       nullptr},
  };
  Enter(internal::kVexaRoleAnchor);
  for (const auto& c : kCases) {
    client_->seen.clear();
    pipeline_->OnConnectionStateChanged(c.from, c.to);
    Sync();
    EXPECT_EQ(c.expected ? std::vector<std::string>{c.expected}
                         : std::vector<std::string>(),
              client_->seen)
        << c.from << "->" << c.to;
  }
}

TEST_F(PipelineRoomTest, UserTableKeepsTheFirstEntryAndOfflineGivesTheReason) {
  Enter(internal::kVexaRoleAnchor);
  ::vexa::RemoteUserInfo bob(7, "bob", 20);
  ::vexa::RemoteUserInfo carol(8, "carol", 21);
  pipeline_->OnUserOnline({bob, carol});
  // A user announced twice: the table keeps two entries, but the client is told again.
  pipeline_->OnUserOnline({bob});
  Sync();
  size_t count = 0;
  // The count is read in a task on the runner, so it cannot meet a change of the table halfway.
  OnRunner(mav_base::BindOnce(
      [](Pipeline* p, size_t* count) {
        *count = p->RemoteUserCountForTesting();
      },
      pipeline_.get(), &count));
  EXPECT_EQ(2u, count);
  // Set for bob alone; carol keeps the default, so her line ends in 0.
  bob.leave_reason = 1;
  pipeline_->OnUserOffline({bob, carol});
  Sync();
  OnRunner(mav_base::BindOnce(
      [](Pipeline* p, size_t* count) {
        *count = p->RemoteUserCountForTesting();
      },
      pipeline_.get(), &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ((std::vector<std::string>{"OnUserOnline bob", "OnUserOnline carol",
                                      "OnUserOnline bob", "OnUserOffline bob 1",
                                      "OnUserOffline carol 0"}),
            client_->seen);
}

TEST(PipelineJoinRecordTest, CodecAbilitiesAddHevcAndSvcBits) {
  ::vexa::VexaServerConfig config;
  config.video = ServerVideoConfig();
  config.video->svc = 0x30;
  config.extra_ability = ServerExtraAbilityConfig();
  config.extra_ability->value_added_services = 0x4;
  ::vexa::VexaServerConfig no_svc;
  struct Case {
    uint32_t encode;
    uint32_t decode;
    bool server_svc;
    uint32_t codecs;
    uint32_t svc_encode;
    uint32_t svc_decode;
  };
  // The codec mask starts at 3. The 0x100 bit adds 4 when encoding has it and 8 when decoding has
  // it, so the fourth row gives 3 | 4 | 8 = 15. The 0x10000 bit takes over the server's 0x30, and
  // without a server value the masks stay 0.
  const Case kCases[] = {
      {0, 0, true, 3, 0, 0},
      {0x100, 0, true, 3 | 4, 0, 0},
      {0, 0x100, true, 3 | 8, 0, 0},
      {0x10101, 0x10100, true, 3 | 4 | 8, 0x30, 0x30},
      {0x10000, 0x10000, false, 3, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.encode << " " << c.decode
                                      << " " << c.server_svc);
    ::vexa::VexaInitParams record;
    Pipeline::AddCodecAbilities(&record, c.encode, c.decode, 2,
                                c.server_svc ? config : no_svc);
    EXPECT_EQ(c.codecs, record.support_video_codec);
    EXPECT_EQ(2u, record.expect_video_codec);
    EXPECT_EQ(c.svc_encode, record.svc_encode_mask);
    EXPECT_EQ(c.svc_decode, record.svc_decode_mask);
  }
}

TEST(PipelineJoinRecordTest, MusicRoomTextPrefersTheNumericId) {
  struct Case {
    uint32_t room_id;
    const char* str_room_id;
    const char* text;
  };
  // Zero and the largest 32-bit value both count as no numeric id, so the text id is taken; with
  // neither, the result is empty.
  const Case kCases[] = {
      {1234, "abc", "1234"},
      {4294967295u, "abc", "abc"},
      {0, "abc", "abc"},
      {0, "", ""},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.text, Pipeline::BgmRoomText(c.room_id, c.str_room_id));
}

TEST_F(PipelineRoomTest, ExitSyncWithoutLimitWaitsForTheCompletion) {
  Enter(internal::kVexaRoleAnchor);
  OnRunner(mav_base::BindOnce(&Pipeline::DoSetModuleRunningFlag,
                              mav_base::Unretained(pipeline_.get()),
                              Pipeline::ExitRoomHelper::kStartMic, true));
  std::atomic<bool> returned{false};
  // The call blocks until the exit is complete, so it needs a thread of its own while the test
  // completes it from here.
  std::thread caller([&] {
    pipeline_->ExitRoomSync(-1);
    returned = true;
  });
  // Gives the call time to return wrongly; with the microphone running it must still be waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned.load());
  OnRunner(mav_base::BindOnce(&Pipeline::DoSetModuleRunningFlag,
                              mav_base::Unretained(pipeline_.get()),
                              Pipeline::ExitRoomHelper::kStartMic, false));
  // Both are needed for the end of the exit, the stopped microphone and this notice. If the call
  // did not return then, the join below would hang.
  pipeline_->OnLeftRoom();
  caller.join();
  EXPECT_TRUE(returned.load());
  Sync();
  EXPECT_EQ(std::vector<std::string>{"OnExitRoom 0 "}, client_->seen);
}

TEST_F(PipelineRoomTest, QosPreferenceReachesTheEngineOnceAndIsReported) {
  Enter(internal::kVexaRoleAnchor);
  // Picks the event under test from all reports of the newest engine, as pairs of its two
  // parameters.
  auto qos_events = [this] {
    std::vector<std::pair<uint32_t, uint32_t>> events;
    std::lock_guard<std::mutex> lock(log_.mutex);
    for (const auto& report : log_.made.back()->reports()) {
      if (report.event_id == 6001)
        events.emplace_back(*report.param1, *report.param2);
    }
    return events;
  };
  // A successful entry reports the QoS mode with no preference and the
  // scene of the entry (LIVE).
  pipeline_->OnJoinRoom(0, "");
  Sync();
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{100, 1}}),
            qos_events());
  internal::VexaNetworkQosParam param;
  param.preference = internal::kVexaVideoQosPreferenceSmooth;
  pipeline_->SetNetworkQosParam(param);
  // The same value again: it must cause no second engine call and no second report.
  pipeline_->SetNetworkQosParam(param);
  Sync();
  std::vector<std::string> calls = EngineCalls();
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "SetQosConfigParams"));
  // The report carries 100 plus the preference, so the expected figure is made with the same
  // conversion and not written out.
  const uint32_t smooth = static_cast<uint32_t>(
      TransferVexaVideoQosPreference(internal::kVexaVideoQosPreferenceSmooth));
  EXPECT_EQ(
      (std::vector<std::pair<uint32_t, uint32_t>>{{100, 1}, {100 + smooth, 1}}),
      qos_events());
  std::vector<std::string> texts;
  {
    std::lock_guard<std::mutex> lock(log_.mutex);
    for (const auto& point : log_.made.back()->points()) {
      if (point.code == 306)
        texts.push_back(point.message);
    }
  }
  // Two points are recorded although the engine was told only once.
  EXPECT_EQ((std::vector<std::string>{"1", "1"}), texts);
}

TEST_F(PipelineRoomTest, ServerConfigIsStoredThenShapesTheNextEntry) {
  struct Case {
    uint32_t value_added;
    int32_t unlimited_gop;
    bool allow_rps;
  };
  // Each entry after the first reads what the room before it stored.
  const Case kCases[] = {{0x1, 0, false}, {0x3, 5, true}, {0x1, 2, false}};
  Enter(internal::kVexaRoleAnchor);
  internal::VexaParams params;
  params.sdk_app_id = 1400000001;
  params.user_id = "alice";
  params.room_id = 1234;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value_added);
    ::vexa::VexaServerConfig config;
    config.video = ServerVideoConfig();
    config.video->unlimited_gop = c.unlimited_gop;
    config.extra_ability = ServerExtraAbilityConfig();
    config.extra_ability->value_added_services = c.value_added;
    // Must be stored before the next entry is built, hence the flush between the two.
    pipeline_->OnServerConfig(config);
    Sync();
    pipeline_->EnterRoom(params, internal::kVexaAppSceneLive);
    Sync();
    std::vector<::vexa::VexaInitParams> joins;
    {
      std::lock_guard<std::mutex> lock(log_.mutex);
      joins = log_.made.back()->joins();
    }
    // Guards the back() calls below, which need at least one join.
    ASSERT_FALSE(joins.empty());
    EXPECT_EQ(c.allow_rps, joins.back().allow_rps);
    // The config has a signed value and the join record an unsigned one, so the cast keeps the
    // comparison within one type.
    EXPECT_EQ(static_cast<uint32_t>(c.unlimited_gop),
              joins.back().unlimited_gop);
  }
}

// A remote audio channel the engine hands over makes its user's stream in
// the remote audio manager, bound to it; its removal unbinds the stream.
// Video channels never reach the audio manager.
TEST_F(PipelineRoomTest, RemoteAudioChannelsAreHandedToTheRemoteAudioManager) {
  Enter(internal::kVexaRoleAnchor);
  auto audio = mav_base::MakeRefCounted<FakeRemoteChannel>(
      "bob", ::vexa::kStreamTypeAudio);
  auto video = mav_base::MakeRefCounted<FakeRemoteChannel>(
      "carol", ::vexa::kStreamTypeBigVideo);
  // Both channels go the same way into the pipeline; the stream type alone decides that only bob's
  // gets to the audio manager.
  pipeline_->OnRemoteChannelAdded(audio);
  pipeline_->OnRemoteChannelAdded(video);
  Sync();
  // A pointer into the pipeline, usable while pipeline_ lives.
  RemoteAudioManager* remote = pipeline_->remote_audio_manager_for_testing();
  std::vector<RemoteAudioManager::StreamSummary> streams = remote->Summaries();
  ASSERT_EQ(1u, streams.size());
  EXPECT_EQ("bob", streams[0].user_id);
  EXPECT_TRUE(streams[0].bound);

  pipeline_->OnRemoteChannelRemoved(audio, ::vexa::kRemoveReasonUserExited);
  Sync();
  // Accepts a stream that is kept but unbound as well as one that is gone.
  for (const RemoteAudioManager::StreamSummary& stream : remote->Summaries())
    EXPECT_FALSE(stream.bound) << stream.user_id;
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
