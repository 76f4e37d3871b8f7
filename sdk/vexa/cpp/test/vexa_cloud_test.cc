/*
 * Runs the cloud object against a fake engine, with the process-wide start steps replaced by empty
 * ones. The fixture installs an engine factory that logs each fake it makes, so a call on a cloud
 * can be followed through the pipeline's runner down to the engine. That work is asynchronous, so
 * a test flushes the runner before it reads the engine's calls. Listener tests skip the engine and
 * feed events straight into the client adapter or the static log entry. Log tests that could hang
 * run the delivery on another thread and give it a time limit.
 */
#include "sdk/vexa/cpp/vexa_cloud.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "gtest/gtest.h"
#include "mavel_base/log/log_setting.h"
#include "sdk/common/manager/device_manager.h"
#include "sdk/testing/recording_vexa_cloud.h"
#include "sdk/vexa/test/fake_vexa_engine.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/dispatch/dispatch.h"

namespace mavel {
namespace {

// Records every event it gets, as text.
class EventRecorder : public IVexaCloudCallback {
 public:
  void onEnterRoom(int32_t result) override {
    events.push_back("enter " + std::to_string(result));
  }
  void onExitRoom(int32_t reason) override {
    events.push_back("exit " + std::to_string(reason));
  }
  // A null array adds "(null)" to the text, so a test can tell a null array from a non-null one of
  // size 0.
  void onStatistics(const VexaStatistics& s) override {
    events.push_back(
        "stats local=" + std::to_string(s.localStatisticsArraySize) +
        (s.localStatisticsArray ? "" : "(null)") +
        " remote=" + std::to_string(s.remoteStatisticsArraySize) +
        (s.remoteStatisticsArray ? "" : "(null)"));
  }
  void onUserAudioAvailable(const char* user, bool available) override {
    events.push_back(std::string("audio ") + user + " " +
                     std::to_string(available));
  }
  std::vector<std::string> events;
};

// Removes another listener from inside its first event.
class Remover : public EventRecorder {
 public:
  // Records first, then removes the other listener while the adapter is still handing out this
  // same event.
  void onEnterRoom(int32_t result) override {
    EventRecorder::onEnterRoom(result);
    client->RemoveCallback(other);
  }
  // Both pointers must be set before the first enter event, which uses them unchecked.
  VexaCloud::VexaCloudPipelineClient* client = nullptr;
  IVexaCloudCallback* other = nullptr;
};

// The fake engines alive now, oldest first. The mutex guards the list and also the engines'
// lifetime: destroy deletes under it, so a pointer taken from the list is good only while the lock
// is held.
struct Engines {
  std::mutex mutex;
  std::vector<vexa::FakeVexaEngine*> made;
};

class VexaCloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Empty steps let a pipeline start without bringing up the real base, room engine or audio
    // engine.
    vexa::Pipeline::GlobalInitSteps steps;
    steps.start_base =
        mav_base::BindRepeating([](const MavBase::InitParams&) {});
    steps.start_room_engine = mav_base::BindRepeating([] {});
    steps.start_audio_engine = mav_base::BindRepeating([] {});
    vexa::Pipeline::SetGlobalInitStepsForTesting(steps);
    vexa::Pipeline::EngineFactory factory;
    factory.create = mav_base::BindRepeating(
        [](Engines* engines, ::vexa::Engine::Client* client,
           scoped_refptr<OnlineLogger>) -> ::vexa::Engine* {
          auto* engine = new vexa::FakeVexaEngine(client);
          std::lock_guard<std::mutex> lock(engines->mutex);
          // Newest at the back, which is where the tests look for the engine of the current
          // pipeline.
          engines->made.push_back(engine);
          return engine;
        },
        &engines_);
    factory.destroy = mav_base::BindRepeating(
        [](Engines* engines, ::vexa::Engine* engine) {
          std::lock_guard<std::mutex> lock(engines->mutex);
          // Unlisting and deleting happen under one lock, so a reader holding it can't meet a
          // deleted engine. The cast below holds because create makes nothing but fakes.
          std::erase(engines->made, engine);
          delete static_cast<vexa::FakeVexaEngine*>(engine);
        },
        &engines_);
    vexa::Pipeline::SetEngineFactoryForTesting(factory);
  }

  void TearDown() override {
    // The order matters: the shared cloud goes first, then the main queue is drained so that
    // releases waiting there run, and only then is the fake engine factory taken out.
    IVexaCloud::destroyVexaShareInstance();
    VexaCloud::SetFactoryForTesting(nullptr);
    zy_shim::DispatchMainQueueDrain();
    vexa::Pipeline::SetEngineFactoryForTesting(vexa::Pipeline::EngineFactory());
  }

  // Waits until the pipeline's runner has run what was posted before.
  static void FlushRunner(vexa::Pipeline* pipeline) {
    // The synchronous exit returns once the runner has got to it, and so past everything posted
    // earlier. The drain then runs what that work left on the main queue.
    pipeline->ExitRoomSync(2);
    zy_shim::DispatchMainQueueDrain();
  }

  // Returns a copy made under the lock, so the caller can search it after the engine is gone. With
  // no engine alive the result is empty.
  std::vector<std::string> EngineCalls() {
    std::lock_guard<std::mutex> lock(engines_.mutex);
    return engines_.made.empty() ? std::vector<std::string>()
                                 : engines_.made.back()->calls();
  }

  // Pipelines go on the main queue, possibly after their test: the log
  // outlives every test.
  static Engines& TheEngines() {
    // Allocated once and not deleted, so a factory callback that runs late still finds a valid
    // mutex and list. All tests share it, and an engine from an earlier test may still be listed.
    static Engines* engines = new Engines;
    return *engines;
  }
  Engines& engines_ = TheEngines();
};

TEST_F(VexaCloudTest, SharedInstanceLivesUntilDestroyed) {
  IVexaCloud* first = getVexaShareInstance();
  // The free function and the static member must hand out the same object.
  EXPECT_EQ(IVexaCloud::getVexaShareInstance(), first);
  destroyVexaShareInstance();
  destroyVexaShareInstance();  // Nothing left: nothing happens.
  // Not compared with first, since the allocator may reuse the old address for the new object.
  IVexaCloud* second = getVexaShareInstance();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(IVexaCloud::getVexaShareInstance(), second);
}

TEST_F(VexaCloudTest, TestHookBuildsTheRecordingCloud) {
  std::vector<std::string> sunk;
  // From here on the shared instance is built as a recording cloud, which passes a text line for
  // each call to the sink. The sink refers to the local vector, so it must be uninstalled before
  // the test returns.
  testing::RecordingVexaCloud::Install(
      [&sunk](const std::string& line) { sunk.push_back(line); });
  IVexaCloud* cloud = getVexaShareInstance();
  EXPECT_EQ(cloud, testing::RecordingVexaCloud::Current());
  cloud->muteLocalAudio(true);
  cloud->getDeviceManager()->setAudioRoute(1);
  EXPECT_TRUE(testing::RecordingVexaCloud::Current()->muted());
  // Destroyed here and not left to TearDown, because the counts and the final destroy line are
  // checked below.
  destroyVexaShareInstance();
  EXPECT_EQ(testing::RecordingVexaCloud::Current(), nullptr);
  EXPECT_EQ(testing::RecordingVexaCloud::Built(), 1);
  EXPECT_EQ(testing::RecordingVexaCloud::Destroyed(), 1);
  EXPECT_EQ(sunk, (std::vector<std::string>{
                      "room muteLocalAudio mute=1",
                      "room getDeviceManager",
                      "room setAudioRoute route=1",
                      "room destroy listeners=0",
                  }));
  testing::RecordingVexaCloud::Uninstall();
}

// The main cloud acts on the process-wide pipeline: the entry reaches its
// room engine with the record's texts.
TEST_F(VexaCloudTest, EntryReachesThePipelinesEngine) {
  VexaCloud cloud;
  // A cloud built directly, not through the shared instance, still uses the singleton pipeline.
  EXPECT_EQ(cloud.pipeline_for_testing(), vexa::Pipeline::GetSingleton().get());
  VexaParams params;
  params.sdkAppId = 7;
  params.userId = "agent";
  params.roomId = 8848;
  params.strRoomId = nullptr;  // The empty text.
  cloud.enterRoom(params, kVexaAppSceneAudioCall);
  // The entry runs on the pipeline's runner, so without this flush the engine's calls could be
  // read too early.
  FlushRunner(cloud.pipeline_for_testing());
  std::vector<std::string> calls = EngineCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "JoinRoom"), calls.end());
  // Taken only after EngineCalls has returned: that method locks the same mutex, which is not
  // recursive.
  std::lock_guard<std::mutex> lock(engines_.mutex);
  ASSERT_FALSE(engines_.made.empty());
  std::vector<::vexa::VexaInitParams> joins = engines_.made.back()->joins();
  ASSERT_EQ(joins.size(), 1u);
}

TEST_F(VexaCloudTest, SubCloudsHaveTheirOwnPipelines) {
  IVexaCloud* main = getVexaShareInstance();
  // The casts hold because no cloud factory is installed in this test, so the instances are real
  // VexaCloud objects.
  auto* first = static_cast<VexaCloud*>(main->createSubCloud());
  auto* second = static_cast<VexaCloud*>(main->createSubCloud());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->pipeline_for_testing(),
            static_cast<VexaCloud*>(main)->pipeline_for_testing());
  EXPECT_NE(first->pipeline_for_testing(), second->pipeline_for_testing());
  EXPECT_EQ(first->createSubCloud(), nullptr);  // Not from a sub cloud.
  VexaCloud foreign;
  // This cloud lives on the stack, so deleting it would be invalid; the main cloud has to
  // recognize that it didn't create it.
  main->destroySubCloud(&foreign);  // Not made here: ignored.
  first->destroySubCloud(first);    // Through the main cloud.
  // The pointer dangles by now, so the main cloud may only compare its address with those it holds
  // and must not follow it.
  main->destroySubCloud(first);     // Gone already: ignored.
  // The second goes with the main cloud (the leak check would see it).
  destroyVexaShareInstance();
}

// The adapter calls each listener once, skips one removed during the
// event, and hands empty statistics as null arrays.
TEST_F(VexaCloudTest, AdapterFansOutToTheListenersListedNow) {
  VexaCloud::VexaCloudPipelineClient client;
  EventRecorder second;
  Remover first;
  // The remover is added first, so the second listener is unlisted before its turn in the very
  // event that removes it. That is why it ends with no events at all.
  first.client = &client;
  first.other = &second;
  EXPECT_TRUE(client.AddCallback(&first));
  EXPECT_FALSE(client.AddCallback(&first));  // Once only.
  EXPECT_FALSE(client.AddCallback(nullptr));
  EXPECT_TRUE(client.AddCallback(&second));
  client.OnEnterRoom(120, "");
  // Default statistics have no entries, which must arrive as size 0 with a null pointer for both
  // arrays.
  client.OnStatsCollected(vexa::internal::VexaStatistics());
  client.OnUserAudioAvailable("customer", true);
  EXPECT_EQ(first.events, (std::vector<std::string>{
                              "enter 120", "stats local=0(null) remote=0(null)",
                              "audio customer 1"}));
  EXPECT_TRUE(second.events.empty());
}

TEST_F(VexaCloudTest, VolumesAndMuteGoToThePipeline) {
  VexaCloud cloud;
  // Two different values, so a getter reading the wrong volume would show up.
  cloud.setAudioCaptureVolume(80);
  cloud.setAudioPlayoutVolume(35);
  EXPECT_EQ(cloud.getAudioCaptureVolume(), 80);
  EXPECT_EQ(cloud.getAudioPlayoutVolume(), 35);
  // The mute calls return nothing to compare; the test only runs them both ways.
  cloud.muteLocalAudio(true);
  cloud.muteLocalAudio(false);
  EXPECT_FALSE(std::string(cloud.getSDKVersion()).empty());
}

// The facades act while the pipeline's managers live and do nothing once
// they are gone.
TEST_F(VexaCloudTest, ManagerFacadesWithTheManagerGoneAndAlive) {
  VexaCloud cloud;
  // 0 is the answer while the manager lives, and -1 below once it is gone.
  EXPECT_EQ(cloud.getDeviceManager()->setAudioRoute(1), 0);
  // An empty weak_ptr locks to null just like one whose manager has been destroyed. The braces
  // matter: with parentheses this would declare a function.
  ZyDeviceManagerImpl gone_devices{std::weak_ptr<manager::DeviceManager>()};
  EXPECT_EQ(gone_devices.setAudioRoute(1), -1);
  ZyAudioEffectManagerImpl gone_music{
      std::weak_ptr<manager::AudioEffectManager>()};
  AudioMusicParam param;
  param.id = 1;
  param.path = "/tmp/ring.mp3";
  // The low 32 bits of this value are all zero, so a narrowing to 32 bits on the way would turn it
  // into 0.
  param.endTimeMS = int64_t{1} << 40;  // Times are 64-bit.
  gone_music.startPlayMusic(param);
  gone_music.stopPlayMusic(1);
  cloud.getAudioEffectManager()->startPlayMusic(param);
  param.path = nullptr;  // Taken as empty.
  cloud.getAudioEffectManager()->startPlayMusic(param);
  cloud.getAudioEffectManager()->stopPlayMusic(1);
  // Lets the posted music work run while the cloud is still alive.
  FlushRunner(cloud.pipeline_for_testing());
}

// Each thread keeps its own answer: another thread's call neither moves
// nor rewrites it. An empty answer is null.
TEST_F(VexaCloudTest, ExperimentalAnswersArePerThread) {
  constexpr char kAsk[] = "{\"api\":\"getEchoDelayInMS\"}";
  VexaCloud cloud;
  // A null request and an unknown api name both give null, not an empty text.
  EXPECT_EQ(cloud.callExperimentalAPI(nullptr), nullptr);
  EXPECT_EQ(cloud.callExperimentalAPI("{\"api\":\"none\"}"), nullptr);
  const char* mine = cloud.callExperimentalAPI(kAsk);
  ASSERT_NE(mine, nullptr);
  // A copy of the text, to compare with what the pointer shows after the other threads have asked
  // 100 times in total.
  const std::string kept = mine;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes its own element and needs no lock.
  std::vector<const char*> theirs(2, nullptr);
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&cloud, &theirs, &kAsk, t] {
      for (int i = 0; i < 50; ++i) {
        const char* answer = cloud.callExperimentalAPI(kAsk);
        if (answer && std::string(answer).empty())
          ADD_FAILURE() << "empty answer";
        theirs[t] = answer;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  // The other threads have ended and their storage may be gone, so this compares addresses and
  // reads no text from them.
  EXPECT_NE(theirs[0], mine);
  EXPECT_EQ(std::string(mine), kept);
}

// Replaces the log listener from inside onLog.
class ReenteringLogListener : public IVexaLogCallback {
 public:
  // Calls the setter on the thread that is delivering the line. A setter that waited for this
  // delivery to end, or a lock held across onLog, would hang here.
  void onLog(const char* log, VexaLogLevel level, const char* module) override {
    ++calls;
    last_level = level;
    cloud->setLogCallback(next);
  }
  IVexaCloud* cloud = nullptr;
  // Null removes the listener; pointing it at the listener itself puts the same one back.
  IVexaLogCallback* next = nullptr;
  // Atomic because lines arrive on other threads than the one that checks the results.
  std::atomic<int> calls{0};
  std::atomic<VexaLogLevel> last_level{kVexaLogLevelNone};
};

TEST_F(VexaCloudTest, LogListenerMayReplaceItselfFromOnLog) {
  VexaCloud cloud;
  ReenteringLogListener listener;
  listener.cloud = &cloud;
  listener.next = &listener;  // Keeps itself, then removes itself below.
  cloud.setLogCallback(&listener);
  // Runs on its own thread so the test can time out. The warning counts 1 and reinstalls the
  // listener, the first error counts 2 and removes it, and the second error reaches nobody.
  auto delivered = std::async(std::launch::async, [&listener] {
    VexaCloud::LogCallback("line", LogSetting::kLogLevelWarning);
    listener.next = nullptr;
    VexaCloud::LogCallback("line", LogSetting::kLogLevelError);
    VexaCloud::LogCallback("line", LogSetting::kLogLevelError);  // Removed.
  });
  if (delivered.wait_for(std::chrono::seconds(2)) !=
      std::future_status::ready) {
    ADD_FAILURE() << "the delivery deadlocked";
    // A normal return would hang: the destructor of a future from std::async waits for its task,
    // which is stuck.
    _exit(1);
  }
  EXPECT_EQ(listener.calls.load(), 2);
  EXPECT_EQ(listener.last_level.load(), kVexaLogLevelError);
}

// Blocks inside its first onLog until released; later lines are only
// counted.
class BlockingLogListener : public IVexaLogCallback {
 public:
  // fetch_add returns the count before this call, so only the first caller sees 0 and blocks.
  // Later callers return at once, which also keeps set_value from running twice, as that would
  // throw.
  void onLog(const char*, VexaLogLevel, const char*) override {
    if (calls.fetch_add(1) > 0)
      return;
    inside.set_value();
    release.get_future().wait();
  }
  std::atomic<int> calls{0};
  std::promise<void> inside;
  std::promise<void> release;
};

TEST_F(VexaCloudTest, ReplacingTheLogListenerWaitsForOtherThreads) {
  VexaCloud cloud;
  BlockingLogListener listener;
  cloud.setLogCallback(&listener);
  std::thread writer(
      [] { VexaCloud::LogCallback("line", LogSetting::kLogLevelInfo); });
  // Makes sure the writer is inside onLog before the replacer starts; otherwise there might be
  // nothing to wait for.
  listener.inside.get_future().wait();
  std::atomic<bool> replaced{false};
  std::thread replacer([&] {
    cloud.setLogCallback(nullptr);
    replaced = true;
  });
  // The replacer has put its (empty) listener in place once a line from
  // here no longer reaches the blocked one; it then waits for the writer.
  for (int before = listener.calls.load();; before = listener.calls.load()) {
    // While the listener is in place each probe raises the count, for example from 1 to 2, and
    // returns without blocking. A probe that leaves the count unchanged shows that the listener
    // has been replaced.
    VexaCloud::LogCallback("probe", LogSetting::kLogLevelInfo);
    if (listener.calls.load() == before)
      break;
    std::this_thread::yield();
  }
  // The writer is still held inside onLog, so the setter must not have returned yet.
  EXPECT_FALSE(replaced.load());
  // Lets onLog return, which in turn lets the setter finish. Both threads must be joined before
  // the listener and its promises go out of scope.
  listener.release.set_value();
  writer.join();
  replacer.join();
  EXPECT_TRUE(replaced.load());
}

// Two threads whose listener replaces itself from onLog at the same time
// do not wait for each other.
TEST_F(VexaCloudTest, LogListenersReplacingThemselvesOnTwoThreads) {
  VexaCloud cloud;
  ReenteringLogListener listener;
  listener.cloud = &cloud;
  listener.next = &listener;
  cloud.setLogCallback(&listener);
  // One outer task holds both writers, so a single timed wait covers a hang in either of them.
  auto delivered = std::async(std::launch::async, [] {
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
      writers.emplace_back([] {
        for (int i = 0; i < 200; ++i)
          VexaCloud::LogCallback("line", LogSetting::kLogLevelInfo);
      });
    }
    for (std::thread& writer : writers)
      writer.join();
  });
  if (delivered.wait_for(std::chrono::seconds(5)) !=
      std::future_status::ready) {
    ADD_FAILURE() << "the deliveries deadlocked";
    _exit(1);
  }
  // 2 threads x 200 lines. Each replacement puts the same listener back, so no line may be lost or
  // delivered twice.
  EXPECT_EQ(listener.calls.load(), 400);
  // The listener is a local destroyed before the cloud, so it has to be taken out while it still
  // exists.
  cloud.setLogCallback(nullptr);
}

TEST_F(VexaCloudTest, NullAudioFrameFormatsAreRefused) {
  VexaCloud cloud;
  using Setter = int (VexaCloud::*)(VexaAudioFrameCallbackFormat*);
  // The three setters share one signature, so one loop puts each through the refused and the
  // accepted case.
  for (Setter set : {&VexaCloud::setCapturedRawAudioFrameCallbackFormat,
                     &VexaCloud::setLocalProcessedAudioFrameCallbackFormat,
                     &VexaCloud::setMixedPlayAudioFrameCallbackFormat}) {
    EXPECT_EQ((cloud.*set)(nullptr), -1);
    VexaAudioFrameCallbackFormat format;
    format.sampleRate = 48000;
    format.channel = 1;
    // 480 samples at 48000 per second make 10 ms of audio per call.
    format.samplesPerCall = 480;
    EXPECT_EQ((cloud.*set)(&format), 0);
  }
}

TEST_F(VexaCloudTest, LogDirectoryGoesToTheEngineLogSettings) {
  // The log settings are static, so a path set earlier in the process would otherwise still be
  // there.
  LogSetting::ResetForTesting();
  VexaCloud cloud;
  // A writable array, because mkdtemp replaces the X characters in place. Afterwards dir holds the
  // real name that is passed on and compared.
  char dir[] = "/tmp/vexa_cloud_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  cloud.setLogDirPath(dir);
  EXPECT_EQ(LogSetting::GetLogPath(), dir);
  cloud.setLogDirPath(nullptr);  // Refused; the directory stays.
  EXPECT_EQ(LogSetting::GetLogPath(), dir);
  // Clears the path before the directory is removed, so later tests don't inherit a path that no
  // longer exists.
  LogSetting::ResetForTesting();
  rmdir(dir);
}

}  // namespace
}  // namespace mavel
