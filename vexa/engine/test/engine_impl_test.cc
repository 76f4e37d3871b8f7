/*
 * Drives a real EngineImpl from a mock-time main runner, with its network thread real and its
 * reporter, remote manager, resolver and clocks replaced through test hooks. A test calls
 * MakeEngine, then an operation or an event, and compares what reached the client, the reporter or
 * the remote proxy; TakeCalls and TakePoints hand out just what is new since the last look.
 * Network work goes through RunOnNetwork, which blocks until it is done, while work posted to the
 * main runner stays queued until the test runs runner_. The engine ends through ReleaseEngine,
 * called by the test or by the fixture's destructor, and the on_deleted hook then clears engine_.
 */
#include "vexa/engine/engine_impl.h"

#include <dirent.h>
#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/functional/bind.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread_task_runner_handle.h"
#include "mavel_base/core/persist_storage_apple.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/test/scoped_sandbox_root.h"
#include "testing/mock_time_task_runner.h"
#include "testing/recording_log_uploader.h"
#include "vexa/channel/local_channel.h"
#include "vexa/channel/remote_channel_manager_proxy.h"
#include "vexa/engine/test/recording_engine_client.h"
#include "vexa/internal/cache_params.h"
#include "vexa/internal/stream_output_status.h"
#include "vexa/signal_server_resolver.h"
#include "vexa/test/signal_manager_test_fixture.h"

namespace vexa {
namespace {

using engine_test::RecordingClient;

// What the reporter was handed, shared with the test (the engine owns the
// reporter).
struct ReporterRecord {
  // Returns a copy made under the lock, so the caller can compare it while the engine goes on
  // adding points.
  std::vector<std::string> Points() {
    mav_base::AutoLock hold(mu);
    return points;
  }

  mav_base::Lock mu;
  // "event code tinyid user stream".
  std::vector<std::string> points;
};

class RecordingReporter : public CompletionReporter {
 public:
  explicit RecordingReporter(std::shared_ptr<ReporterRecord> record)
      : record_(std::move(record)) {}

  void UpdateRoomStats(const RoomStats&) override {}
  // Flattens a point into one string. An empty user id leaves two spaces in a row, as in "35002 0
  // 0  0", and the expected strings have to keep both.
  void AddKeyPathPoint(const KeyPathPoint& p) override {
    mav_base::AutoLock hold(record_->mu);
    record_->points.push_back(std::to_string(p.event) + " " +
                              std::to_string(p.code) + " " +
                              std::to_string(p.tinyid) + " " + p.user_id + " " +
                              std::to_string(p.stream_type));
  }
  void SetJoinRoomUserList(const std::vector<UserInfo>&) override {}
  // One audio block time: 120 ms for tinyid 77.
  mav_base::Optional<uint32_t> GetAccumulatedStatsValue(
      uint32_t type,
      uint64_t tinyid,
      uint32_t stream_type) const override {
    if (type == 40008 && tinyid == 77 && stream_type == 1)
      return 120u;
    // For any other key the engine's lookup returns false and leaves the caller's value as it was,
    // which StatsCollectorCallsReachReporterAndClient checks.
    return mav_base::nullopt;
  }
  std::string ToString() const override { return "[recording-reporter]"; }

 private:
  const std::shared_ptr<ReporterRecord> record_;
};

// Where and how the remote channel manager ended.
struct RemoteRecord {
  // Atomic because the manager writes these on the network thread while the test reads them on the
  // main one.
  std::atomic<bool> destroyed{false};
  std::atomic<bool> destroyed_on_network{false};
  std::atomic<int> delivered{0};
  scoped_refptr<mav_base::SingleThreadTaskRunner> network_runner;
};

class RecordingRemoteManager : public RemoteChannelManager {
 public:
  RecordingRemoteManager(Client* client,
                         SignalManagerInterface* signal_manager,
                         std::shared_ptr<RemoteRecord> record)
      : RemoteChannelManager(client, signal_manager, nullptr),
        record_(std::move(record)) {}
  // Stores the thread check before destroyed, so that a reader who sees destroyed as true also
  // sees the final answer about the thread. Without a network_runner the answer is false, which is
  // why MakeEngine fills it in.
  ~RecordingRemoteManager() override {
    record_->destroyed_on_network =
        record_->network_runner &&
        record_->network_runner->RunsTasksInCurrentSequence();
    record_->destroyed = true;
  }
  void DeliverPacket(mavel::CopyOnWriteBuffer,
                     const mav_net::IPEndPoint&,
                     mav_base::TimeTicks) override {
    ++record_->delivered;
  }

 private:
  const std::shared_ptr<RemoteRecord> record_;
};

// A local channel that has only its stream type.
class TypedLocalChannel : public LocalChannel {
 public:
  explicit TypedLocalChannel(StreamType type) : type_(type) {}

  std::string ToString() const override { return "[typed]"; }
  StreamType GetType() const override { return type_; }
  void SetAudioEncodeParams(const mavel::audio::AudioEncodeParams&) override {}
  void SetAudioEncodeBitrate(int) override {}
  void SendFrame(std::unique_ptr<mavel::audio::AudioPacket>) override {}
  void SendFrame(std::unique_ptr<mavel::video::VideoFrame>) override {}
  void SetAbilityOptions(const AudioAbilityOptions&) override {}
  void SetAbilityOptions(const VideoAbilityOptions&) override {}
  void MuteAudio(bool, const mav_base::Optional<AudioMuteSettings>&) override {}
  void MuteVideo(bool, const mav_base::Optional<VideoMuteSettings>&) override {}
  void EnableVideo(bool) override {}
  bool GetVideoEnabled() override { return true; }
  void SendSeiMessage(const mavel::CopyOnWriteBuffer&,
                      const SeiSendOptions&) override {}
  LocalChannelStats GetStats() const override { return LocalChannelStats(); }

 private:
  // Private, so that a channel ends by losing its last reference and cannot be made on the stack
  // or deleted by hand.
  ~TypedLocalChannel() override = default;

  const StreamType type_;
};

// Counts the app transport's sends.
class CountingTransport : public Engine::TransportDelegate {
 public:
  // Drops the packet. The tests need a delegate only to be there, since its presence is what puts
  // the engine into app transport.
  void SendPacket(const void*,
                  int,
                  const mav_net::IPEndPoint&,
                  Protocol) override {}
};

// Threads of this process whose name begins with `prefix`.
int CountThreads(const std::string& prefix) {
  // Returns -1 where the directory cannot be opened, so that a failure to look is not mistaken for
  // zero threads.
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir)
    return -1;
  while (dirent* entry = readdir(dir)) {
    // Passes over the "." and ".." entries, which are not threads.
    if (entry->d_name[0] == '.')
      continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name +
                       "/comm");
    // A thread that ends between the listing and the open leaves this string empty, and it then
    // fails to match a prefix that isn't empty. Searching with rfind from position 0 can match at
    // the very start alone, which makes it a test for "begins with".
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) == 0)
      ++count;
  }
  closedir(dir);
  return count;
}

class EngineImplTest : public testing::Test {
 protected:
  // The uploader and the resolver's runner are in place before any engine exists, so an engine
  // made by a test finds both from its first step.
  EngineImplTest() {
    mavel::LogUploaderInterface::SetInstanceForTesting(&uploader_);
    resolver_.InitializeWithTaskRunnerForTesting(runner_);
  }
  ~EngineImplTest() override {
    // A test that has ended its engine already has engine_ null here through the on_deleted hook.
    if (engine_)
      engine_->ReleaseEngine(true);
    // Left-over tasks run in the destructor's body because the client, the records and the
    // resolver are members and still exist at this point. Tasks set for later are dropped rather
    // than run.
    runner_->RunUntilIdle();
    runner_->ClearPendingTasks();
    mavel::LogUploaderInterface::SetInstanceForTesting(nullptr);
  }

  EngineImpl* MakeEngine(Engine::TransportDelegate* delegate = nullptr) {
    // Nothing here owns the engine: it is deleted by way of ReleaseEngine, and engine_ is a plain
    // pointer to it. Calling MakeEngine again is meant for after the last engine was released,
    // since the old pointer is overwritten.
    engine_ = new EngineImpl(&client_, delegate, nullptr);
    EngineImpl::TestHooks hooks;
    hooks.clock = runner_->clock();
    hooks.resolver = &resolver_;
    hooks.release_runner = runner_;
    // The factories below capture their own shared pointers to the records instead of the fixture,
    // so the reporter and the remote manager keep their records alive by themselves.
    std::shared_ptr<ReporterRecord> record = record_;
    hooks.make_reporter = [record](mav_base::WeakPtr<CompletionReporter::Host>,
                                   scoped_refptr<mavel::OnlineLogger>) {
      return std::make_unique<RecordingReporter>(record);
    };
    std::shared_ptr<RemoteRecord> remote = remote_;
    hooks.make_remote_manager = [remote](RemoteChannelManager::Client* client,
                                         SignalManagerInterface* manager,
                                         scoped_refptr<mavel::OnlineLogger>) {
      return std::make_unique<RecordingRemoteManager>(client, manager, remote);
    };
    hooks.on_signal_manager = [this](SignalManager* manager) {
      // Ties the signal manager's wall clock to the mock ticks so that the two move together. With
      // the mock ticks at 1500 ms the wall clock reads kWallStartMs + 1500, and fast-forwarding by
      // 1000 ms adds 1000 to both.
      manager->SetClocksForTesting(runner_->clock(), [this] {
        return sigtest::kWallStartMs +
               (runner_->NowTicks() - mav_base::TimeTicks()).InMilliseconds();
      });
    };
    // Runs once the engine is gone. Clearing engine_ keeps the fixture's destructor from releasing
    // it twice, and the count lets a test tell zero, one or more deletions apart.
    hooks.on_deleted = [this] {
      engine_ = nullptr;
      ++deleted_;
    };
    // The hooks go in before Init, because the parts that Init sets up are to come from them.
    engine_->SetTestHooks(hooks);
    Engine::GlobalInitParams params;
    params.storage = storage_;
    engine_->Init(params, nullptr, &ping_);
    // The runner can be asked for only after Init. The recording manager compares against it when
    // it is destroyed.
    remote_->network_runner = engine_->network_runner();
    return engine_;
  }

  // Runs `task` on the engine's network thread and waits for it.
  void RunOnNetwork(std::function<void()> task) {
    // The posted task holds pointers into this stack frame, which stay valid because Wait does not
    // return before the signal. For the same reason this must not be called from the network
    // thread, which would wait for itself, nor for a stopped thread, which refuses the task so
    // that the signal never comes.
    mav_base::WaitableEvent ran;
    engine_->network_runner()->PostTask(
        FROM_HERE,
        mav_base::BindOnce(
            [](std::function<void()>* task, mav_base::WaitableEvent* ran) {
              (*task)();
              ran->Signal();
            },
            &task, &ran));
    ran.Wait();
  }

  // Remembers how many calls were handed out and returns the rest: with 3 seen and 5 recorded it
  // returns the last 2 and moves the mark to 5. Whoever clears the client must also set
  // seen_calls_ back to 0, or begin() + seen_calls_ points past the end of the shorter list.
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls = client_.Calls();
    std::vector<std::string> fresh(calls.begin() + seen_calls_, calls.end());
    seen_calls_ = calls.size();
    return fresh;
  }
  // Works like TakeCalls, on the reporter's record. The record is shared by the engines a test
  // makes one after another, so the mark runs on across them, and it can still be read after the
  // engine has ended.
  std::vector<std::string> TakePoints() {
    std::vector<std::string> points = record_->Points();
    std::vector<std::string> fresh(points.begin() + seen_points_, points.end());
    seen_points_ = points.size();
    return fresh;
  }

  mavel::test::ScopedSandboxRoot sandbox_;
  mav_testing::RecordingLogUploader uploader_;
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  // Makes runner_ the current thread's runner for as long as the fixture lives. It must stay below
  // runner_, which it is built from, and above the members that may ask for a current runner.
  mav_base::ThreadTaskRunnerHandle handle_{runner_};
  scoped_refptr<mavel::PersistStorage> storage_ =
      mav_base::MakeRefCounted<mavel::PersistStorageApple>(
          mavel::PersistStorageFactory::kGlobalDomain);
  SignalServerResolver resolver_;
  sigtest::FakePingTool ping_;
  RecordingClient client_;
  std::shared_ptr<ReporterRecord> record_ = std::make_shared<ReporterRecord>();
  std::shared_ptr<RemoteRecord> remote_ = std::make_shared<RemoteRecord>();
  EngineImpl* engine_ = nullptr;
  int deleted_ = 0;
  size_t seen_calls_ = 0;
  size_t seen_points_ = 0;
};

// --- tree, threads and lifecycle ---

TEST_F(EngineImplTest, OwnsOneNetworkThreadAndEndsItsPartsInOrder) {
  // Linux keeps 15 characters of a thread's name, and this prefix is exactly 15 long. The count
  // taken before the engine is made allows for threads of the same name that are already running.
  const int before = CountThreads("Vexa_NetworkThr");
  MakeEngine();
  // Named by itself once running.
  RunOnNetwork([] {});
  EXPECT_EQ(before + 1, CountThreads("Vexa_NetworkThr"));
  ASSERT_TRUE(engine_->signal_manager());
  ASSERT_TRUE(engine_->local_channel_manager());
  ASSERT_TRUE(engine_->transport_channel());
  // Without an app transport the protocol is left to the servers.
  EXPECT_EQ(kTransportProtocolUdp,
            engine_->signal_manager()->transport_protocol());

  // Packets in flight while the engine goes.
  scoped_refptr<mav_base::SingleThreadTaskRunner> network =
      engine_->network_runner();
  // Counts the posted tasks that ran. It has to reach 100, which shows that the network thread
  // works off its queue before it stops instead of dropping what is left.
  std::atomic<int> ran{0};
  for (int i = 0; i < 100; ++i) {
    network->PostTask(FROM_HERE,
                      mav_base::BindOnce([](std::atomic<int>* ran) { ++*ran; },
                                         mav_base::Unretained(&ran)));
  }
  // With no leave under way the engine ends inside this call: deleted_ is 1 before the main runner
  // has had a turn. The thread count back at its old value shows that the thread has been waited
  // for, not merely told to stop.
  engine_->ReleaseEngine(false);
  EXPECT_EQ(1, deleted_);
  EXPECT_TRUE(remote_->destroyed);
  EXPECT_TRUE(remote_->destroyed_on_network);
  EXPECT_EQ(100, ran.load());
  EXPECT_EQ(before, CountThreads("Vexa_NetworkThr"));
  // The stopped thread takes no more work.
  EXPECT_FALSE(network->PostTask(FROM_HERE, mav_base::BindOnce([] {})));
  runner_->RunUntilIdle();
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(EngineImplTest, AnAppTransportFixesTheProtocolToUdp) {
  CountingTransport transport;
  MakeEngine(&transport);
  // This setting is made on the first engine's signal manager and goes with it; the second engine
  // starts from UDP again.
  engine_->signal_manager()->SetFixedTransportProtocol(kTransportProtocolTcp);
  engine_->ReleaseEngine(true);
  MakeEngine(&transport);
  EXPECT_EQ(kTransportProtocolUdp,
            engine_->signal_manager()->transport_protocol());
}

TEST_F(EngineImplTest, DestroyAfterALeaveWaitsForTheLeftRoomReportOrOneSecond) {
  struct Case {
    const char* name;
    bool left_report;
    int64_t deleted_after_ms;
  };
  const Case kCases[] = {
      {"left-room report", true, 0},
      {"no report", false, 1000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Counts afresh for each case, since both cases go through the same fixture.
    deleted_ = 0;
    MakeEngine();
    // A manager in no room reports the leave at once.
    EXPECT_EQ(0, engine_->LeaveRoom());
    runner_->RunUntilIdle();
    EXPECT_FALSE(engine_->leaving());
    EXPECT_EQ(std::vector<std::string>{"OnLeftRoom"}, TakeCalls());
    // Between a leave in a room and its report.
    EngineImpl* engine = engine_;
    // A manager in no room finishes its leave at once, so the state between the leave and its
    // report is set by hand. The local pointer is used from here on because engine_ turns null
    // when the engine is deleted.
    engine->set_leaving_for_testing(true);
    engine->ReleaseEngine(false);
    EXPECT_EQ(0, deleted_);
    EXPECT_TRUE(engine->release_pending());
    // Callbacks are off already.
    engine->OnError(-1, "late");
    if (c.left_report) {
      // The report only posts the deletion. Deleting right here would destroy the engine while one
      // of its own methods is still running, hence 0 now and 1 after the runner's turn.
      engine->OnLeftRoom();
      EXPECT_EQ(0, deleted_);
      runner_->RunUntilIdle();
      EXPECT_EQ(1, deleted_);
    } else {
      // Steps to 999 ms and then one more, so that a wait both shorter and longer than 1000 ms
      // would fail.
      runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(999));
      EXPECT_EQ(0, deleted_);
      runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(1));
      EXPECT_EQ(1, deleted_);
    }
    // The other road fires late and finds nothing.
    runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(2));
    EXPECT_EQ(1, deleted_);
    EXPECT_TRUE(TakeCalls().empty());
  }
}

TEST_F(EngineImplTest, DestroyInsideACallbackEndsTheEngineOnTheNextTurn) {
  MakeEngine();
  // The hook gets the text of a call and picks out the join result by how it begins. It then
  // releases the engine while the engine is still inside that callback.
  client_.hook = [this](const std::string& call) {
    if (call.rfind("OnJoinRoom", 0) == 0)
      engine_->ReleaseEngine(false);
  };
  // A failed join normally gives OnJoinRoom and then OnError. The release in between turns the
  // callbacks off, so the second is missing, whereas both path points are still recorded.
  engine_->OnJoinRoom(-5, "abc", kVexaRoleAnchor);
  // The hook uses engine_, which becomes null when the engine is deleted below.
  client_.hook = nullptr;
  // The error after the join result is swallowed; the points still count.
  EXPECT_EQ(std::vector<std::string>{"OnJoinRoom(-3301,[-5]abc)"}, TakeCalls());
  EXPECT_EQ(2u, TakePoints().size());
  EXPECT_EQ(0, deleted_);
  runner_->RunUntilIdle();
  EXPECT_EQ(1, deleted_);
}

// --- operations ---

// What an operation reached: the signal manager's settings, the remote
// proxy's calls, the client's events and the transport's receive count.
std::string Reached(EngineImpl* engine, RecordingClient* client) {
  SignalManager* sm = engine->signal_manager();
  // The order of the fields is part of the test: EachOperationReachesItsPart compares everything
  // in front of the changed field as well. The two call lists come last because they are the ones
  // that grow.
  std::string out =
      "perf=" + std::to_string(sm->performance_mode()) +
      " log=" + std::to_string(sm->log_upload_mode()) +
      " chorus=" + std::to_string(sm->chorus_enabled()) +
      " scene=" + std::to_string(sm->qos_app_scene()) +
      " proto=" + std::to_string(sm->transport_protocol()) + " recv=" +
      std::to_string(engine->transport_channel()->GetStats().recv_packets) +
      " rcmp=";
  for (const std::string& call :
       engine->remote_channel_manager_proxy()->calls())
    out += call + ";";
  out += " client=";
  for (const std::string& call : client->Calls())
    out += call + ";";
  return out;
}

TEST_F(EngineImplTest, EachOperationReachesItsPart) {
  const uint8_t kBytes[] = {0x7B, 0, 0, 0, 0, 0, 0, 0, 0, 0x7D};
  const mav_net::IPEndPoint kFrom(mav_net::IPAddress(127, 0, 0, 10), 9000);
  struct Case {
    const char* name;
    bool app_transport;
    std::function<void(EngineImpl*)> op;
    // The part of Reached() that changes; the rest stays as made.
    std::string changed_from;
    // Compared over its own length only, so it may stop in the middle of a call:
    // "client=OnJoinRoom(-3318," leaves the message open.
    std::string changed_to;
  };
  // A changed_from with a value, such as "perf=0", also pins the value at the start, while a bare
  // "log=" leaves it open. An empty pair means that nothing at all may change.
  const Case kCases[] = {
      {"SetPerformanceMode", false,
       [](EngineImpl* e) {
         e->SetPerformanceMode(kPerformanceModeHighQuality);
       },
       "perf=0", "perf=2"},
      {"SetLogUploadMode", false,
       [](EngineImpl* e) { e->SetLogUploadMode(kLogUploadModeOnQuitRoom); },
       "log=", "log=2"},
      {"SetChorusParam", false,
       [](EngineImpl* e) {
         ChorusParam p;
         p.enabled = true;
         e->SetChorusParam(p);
       },
       "chorus=0", "chorus=1"},
      {"SetQosConfigParams scene only", false,
       [](EngineImpl* e) {
         QosConfigParams p;
         p.app_scene = 2;
         e->SetQosConfigParams(p);
       },
       "scene=", "scene=2"},
      {"SetFixedTransportProtocol", false,
       [](EngineImpl* e) {
         e->SetFixedTransportProtocol(kTransportProtocolTcp);
       },
       "proto=1", "proto=2"},
      {"DeliverPacket app transport", true,
       [kBytes, kFrom](EngineImpl* e) {
         // The packet is counted because the engine has a delegate and the protocol is
         // kProtocolUdt. The next two cases take away one of these conditions each and expect no
         // change.
         e->DeliverPacket(kBytes, sizeof(kBytes), kFrom,
                          Engine::TransportDelegate::kProtocolUdt);
       },
       "recv=0", "recv=1"},
      {"DeliverPacket other protocol", true,
       [kBytes, kFrom](EngineImpl* e) {
         e->DeliverPacket(kBytes, sizeof(kBytes), kFrom,
                          static_cast<Engine::TransportDelegate::Protocol>(1));
       },
       "", ""},
      {"DeliverPacket without app transport", false,
       [kBytes, kFrom](EngineImpl* e) {
         e->DeliverPacket(kBytes, sizeof(kBytes), kFrom,
                          Engine::TransportDelegate::kProtocolUdt);
       },
       "", ""},
      {"JoinRoom refused", false,
       [](EngineImpl* e) { EXPECT_EQ(0, e->JoinRoom(VexaInitParams())); },
       "client=", "client=OnJoinRoom(-3318,"},
      {"LeaveRoom", false, [](EngineImpl* e) { EXPECT_EQ(0, e->LeaveRoom()); },
       "rcmp=", "rcmp=Stop();ResetState(); client=OnLeftRoom;"},
      {"StopSpeedTest without a test", false,
       [](EngineImpl* e) { e->StopSpeedTest(); }, "", ""},
      {"publishing, switches and links: refused by the signal manager outside "
       "a "
       "room",
       false,
       [](EngineImpl* e) {
         // These calls are made in the order of the expected events. The CDN and mixed-transcoding
         // calls have no event in the expected text, which goes straight from OnLeftOtherRoom to
         // OnStartPublishMediaStream.
         e->SwitchRoom(SwitchRoomParams());
         e->SwitchRole(kVexaRoleAudience, "", false);
         e->JoinOtherRoom(CrossRoomLinkMicParams());
         e->LeaveOtherRoom(CrossRoomLinkMicParams());
         e->StartCdnPublishing("s", kStreamTypeBigVideo);
         e->StopCdnPublishing();
         e->StartThirdPartyCdnPublishing(ThirdPartyCdnConfig());
         e->StopThirdPartyCdnPublishing();
         e->StartMixedTranscoding(MixedTranscodingConfig());
         e->StopMixedTranscoding();
         e->StartPublishMediaStream(PublishTarget(), nullptr, nullptr);
         e->UpdatePublishMediaStream("t", PublishTarget(), nullptr, nullptr);
         e->StopPublishMediaStream("t");
         e->SetMixStreamSeiMode(kMixStreamSeiModeKeepAll);
         EXPECT_TRUE(e->GetVolumeLevels().empty());
       },
       "client=",
       "client=OnSwitchRoom(-3318,Room id is invalid!);"
       "OnSwitchRole(-4,You haven't joined room. Current Role:none,0);"
       "OnJoinOtherRoom(,,-4,You haven't joined room);"
       "OnLeftOtherRoom(-4,You haven't joined room);"
       "OnStartPublishMediaStream(,-4,You are not an anchor role,);"
       "OnUpdatePublishMediaStream(t,-4,You are not an anchor role,);"
       "OnStopPublishMediaStream(t,-4,You are not an anchor role,);"},
  };
  CountingTransport transport;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets an engine of its own, so a setting made by one case cannot show up in the
    // next one's starting state.
    MakeEngine(c.app_transport ? &transport : nullptr);
    const std::string before = Reached(engine_, &client_);
    c.op(engine_);
    runner_->RunUntilIdle();
    const std::string after = Reached(engine_, &client_);
    if (c.changed_from.empty()) {
      EXPECT_EQ(before, after);
    } else {
      std::string expected = before;
      const size_t at = expected.find(c.changed_from);
      ASSERT_NE(std::string::npos, at) << before;
      // Compare up to the end of the changed field.
      EXPECT_EQ(before.substr(0, at), after.substr(0, at));
      // Compares just as many characters as changed_to has: for "perf=2" that is six, and whatever
      // follows is not looked at.
      EXPECT_EQ(c.changed_to, after.substr(at, c.changed_to.size()));
    }
    engine_->ReleaseEngine(true);
    runner_->RunUntilIdle();
    // The list and the mark are reset together, because the mark counts entries of that list.
    client_.Clear();
    seen_calls_ = 0;
  }
}

TEST_F(EngineImplTest, ChannelOperationsReachTheLocalChannelManager) {
  MakeEngine();
  std::vector<uint32_t> asked;
  engine_->local_channel_manager()->SetChannelFactory(
      [&asked](LocalChannelManager*, PacingSyncInterface*, StreamType type,
               scoped_refptr<mav_base::SingleThreadTaskRunner>,
               scoped_refptr<mavel::OnlineLogger>) {
        // Notes the type and returns no channel. That is enough to see the request arrive, and it
        // makes CreateVideoChannel return false.
        asked.push_back(type);
        return scoped_refptr<LocalChannelBase>();
      });
  engine_->CreateAudioChannel(nullptr);
  EXPECT_FALSE(engine_->CreateVideoChannel(
      std::weak_ptr<VideoSourceInterface>(), kStreamTypeSmallVideo));
  // Destroying a stream type that has no channel does not ask the factory for one, so the list
  // stays at two entries.
  engine_->DestroyChannel(kStreamTypeSmallVideo);
  EXPECT_EQ((std::vector<uint32_t>{kStreamTypeAudio, kStreamTypeSmallVideo}),
            asked);
}

TEST_F(EngineImplTest, ChorusAndCacheParamsReachTheRemoteSide) {
  MakeEngine();
  ChorusParam chorus;
  chorus.enabled = true;
  engine_->SetChorusParam(chorus);
  CacheParams cache;
  cache.min_cache = 100;
  cache.max_cache = 800;
  engine_->SetCacheParams(cache);
  // Neither runner is run before this check: the proxy has recorded both calls, in their order, by
  // the time the setters return.
  EXPECT_EQ(
      (std::vector<std::string>{"EnableChorus(1)", "SetCacheParams(100,800)"}),
      engine_->remote_channel_manager_proxy()->calls());
}

TEST_F(EngineImplTest, SubscriptionsReachTheRemoteSide) {
  MakeEngine();
  // Subscribe and Unsubscribe end in the same proxy call and differ in its third field, 1 or 0. A
  // missing stream type is written as "all", and the last field is the flag passed in, so
  // Unsubscribe for bob's audio with true gives "SetSubscription(bob,1,0,1)".
  engine_->Subscribe("ann", mav_base::nullopt, true);
  engine_->Subscribe("ann", kStreamTypeSmallVideo, false);
  engine_->Unsubscribe("bob", kStreamTypeAudio, true);
  engine_->Subscribe(kMediaTypeVideo);
  engine_->Unsubscribe(kMediaTypeAudio);
  EXPECT_EQ((std::vector<std::string>{
                "SetSubscription(ann,all,1,1)", "SetSubscription(ann,3,1,0)",
                "SetSubscription(bob,1,0,1)",
                "SetAllUserSubscription(" + std::to_string(kMediaTypeVideo) +
                    ",1)",
                "SetAllUserSubscription(" + std::to_string(kMediaTypeAudio) +
                    ",0)"}),
            engine_->remote_channel_manager_proxy()->calls());
}

TEST_F(EngineImplTest, AudioExtraDataListenerReachesTheRemoteSide) {
  // The local side's copy is the local channel manager's test.
  MakeEngine();
  // An empty weak pointer still counts as setting a listener and gives 1. Only nullopt takes the
  // listener away and gives 0.
  engine_->SetAudioPacketExtraDataListener(
      std::weak_ptr<AudioPacketExtraDataInterface>());
  engine_->SetAudioPacketExtraDataListener(mav_base::nullopt);
  EXPECT_EQ((std::vector<std::string>{"SetAudioPacketExtraDataListener(1)",
                                      "SetAudioPacketExtraDataListener(0)"}),
            engine_->remote_channel_manager_proxy()->calls());
}

// --- events ---

TEST_F(EngineImplTest, JoinAndSwitchResultsFoldIntoTheClientsCodes) {
  struct Case {
    bool is_switch;
    int32_t code;
    const char* message;
    std::vector<std::string> calls;
    std::vector<std::string> points;
  };
  // Success drops the message. Codes such as -5 and 7 reach the client as -3301 with the original
  // in brackets in front of the text, but the points keep the original code. In these cases a
  // failed join adds OnError and a failed switch does not. The points vary with the code: -3307
  // gives 30013 in place of 30014, -3318 gives 30009 alone, and -3340 gives none.
  const Case kCases[] = {
      {false,
       0,
       "ignored",
       {"OnJoinRoom(0,)"},
       {"30014 0 0  0", "30009 0 0  0"}},
      {true, 0, "", {"OnSwitchRoom(0,)"}, {"30014 0 0  0", "30009 0 0  0"}},
      {false,
       -3307,
       "timeout",
       {"OnJoinRoom(-3307,timeout)", "OnError(-3307,timeout)"},
       {"30013 -3307 0  0", "30009 -3307 0  0"}},
      {false,
       -5,
       "abc",
       {"OnJoinRoom(-3301,[-5]abc)", "OnError(-3301,[-5]abc)"},
       {"30014 -5 0  0", "30009 -5 0  0"}},
      {true,
       -3318,
       "Room id is invalid!",
       {"OnSwitchRoom(-3318,Room id is invalid!)"},
       {"30009 -3318 0  0"}},
      {false,
       -3340,
       "Enter the same room.",
       {"OnJoinRoom(-3340,Enter the same room.)",
        "OnError(-3340,Enter the same room.)"},
       {}},
      {false,
       -100013,
       "m",
       {"OnJoinRoom(-100013,m)", "OnError(-100013,m)"},
       {"30014 -100013 0  0", "30009 -100013 0  0"}},
      {true,
       7,
       "x",
       {"OnSwitchRoom(-3301,[7]x)"},
       {"30014 7 0  0", "30009 7 0  0"}},
  };
  // One engine serves the whole table; taking the calls and points after each case keeps the
  // results apart.
  MakeEngine();
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.code) + (c.is_switch ? " switch" : " join"));
    if (c.is_switch)
      engine_->OnSwitchRoom(c.code, c.message, kVexaRoleAnchor);
    else
      engine_->OnJoinRoom(c.code, c.message, kVexaRoleAnchor);
    EXPECT_EQ(c.calls, TakeCalls());
    EXPECT_EQ(c.points, TakePoints());
  }
}

TEST_F(EngineImplTest, KickOutFoldsItsCodeAndLeavesTheRoom) {
  struct Case {
    int32_t code;
    const char* expected;
  };
  // Codes 1 and 2 pass through unchanged. Code 3 is turned into 0, and the original moves into the
  // message as "[3]abc".
  const Case kCases[] = {
      {1, "OnKickOut(1,abc)"},
      {2, "OnKickOut(2,abc)"},
      {3, "OnKickOut(0,[3]abc)"},
  };
  MakeEngine();
  for (const Case& c : kCases) {
    engine_->OnKickOut(c.code, "abc");
    EXPECT_EQ(std::vector<std::string>{c.expected}, TakeCalls());
    // The manager, in no room, is left at once; a kick-out owes no report.
    EXPECT_EQ(internal::kRoomStateLeftRoom,
              engine_->signal_manager()->GetRoomState());
  }
}

TEST_F(EngineImplTest, RoleConnectionAndErrorEvents) {
  MakeEngine();
  engine_->OnSwitchRole(0, "ok", kVexaRoleAudience);
  engine_->OnSwitchRole(-1, "no", kVexaRoleAnchor);
  engine_->OnConnectionStateChanged(kConnectionStateConnecting,
                                    kConnectionStateConnected);
  // The state does not change here, yet the client is told all the same.
  engine_->OnConnectionStateChanged(kConnectionStateConnected,
                                    kConnectionStateConnected);
  engine_->OnError(-1300, "bad");
  EXPECT_EQ(
      (std::vector<std::string>{
          "OnSwitchRole(0,ok Current Role:" + RoleToString(kVexaRoleAudience) +
              "," + std::to_string(kVexaRoleAudience) + ")",
          "OnSwitchRole(-1,no Current Role:" + RoleToString(kVexaRoleAnchor) +
              "," + std::to_string(kVexaRoleAnchor) + ")",
          "OnConnectionStateChanged(2,3)", "OnConnectionStateChanged(3,3)",
          "OnError(-1300,bad)"}),
      TakeCalls());
  // Fewer points than client calls: the refused role switch leaves none, and the two connection
  // notices leave a single 37002 between them. The 35001 point carries the new role as its code.
  EXPECT_EQ((std::vector<std::string>{
                "35001 " + std::to_string(kVexaRoleAudience) + " 0  0",
                "37002 0 0  0", "39001 -1300 0  0"}),
            TakePoints());
}

TEST_F(EngineImplTest, StatsCollectorCallsReachReporterAndClient) {
  MakeEngine();
  struct Case {
    uint32_t type;
    uint64_t tinyid;
    int32_t stream;
    bool found;
  };
  // The first case matches the reporter's one entry. Each of the others changes a single part of
  // the key, namely the type, the tinyid or the stream, so all three must be compared.
  for (const Case& c : {Case{40008, 77, 1, true}, Case{40009, 77, 1, false},
                        Case{40008, 78, 1, false}, Case{40008, 77, 2, false}}) {
    // Starts at 9, so that a value written despite a failed lookup would be noticed.
    uint32_t value = 9;
    EXPECT_EQ(c.found, engine_->GetCompletionReporterAccumulatedValue(
                           c.type, c.tinyid, c.stream, &value))
        << c.type << " " << c.tinyid << " " << c.stream;
    EXPECT_EQ(c.found ? 120u : 9u, value);
  }
  // The whole list goes through, the local user's entry first.
  engine_->OnNetworkQuality({VexaQualityInfo("", 2), VexaQualityInfo("u2", 4)});
  EXPECT_EQ((std::vector<std::string>{"OnNetworkQuality(2)"}), TakeCalls());
}

TEST_F(EngineImplTest, RemoteChannelEventsOnTheNetworkThread) {
  MakeEngine();
  StreamOutputStatus audio;
  audio.stream_type = kStreamTypeAudio;
  audio.status = 2;
  StreamOutputStatus video;
  video.stream_type = kStreamTypeBigVideo;
  video.tinyid = 77;
  video.time_ms = 1234;
  // Capturing by reference works here because RunOnNetwork does not return until the lambda has
  // finished.
  RunOnNetwork([&] {
    engine_->OnChannelAvailable("u1", kStreamTypeBigVideo, true);
    engine_->OnStreamOutputStatusChanged(audio);
    engine_->OnStreamOutputStatusChanged(video);
    // Five states go in and three points come out, 41002, 41001 and 41003, each with the status's
    // time_ms of 1234 as its code and 77 as its tinyid. The audio status after the loop adds no
    // point.
    for (uint32_t state : {0u, 1u, 2u, 3u, 4u}) {
      video.status = state;
      engine_->OnJitterBufferStatusChanged(video);
    }
    engine_->OnJitterBufferStatusChanged(audio);
    engine_->OnVideoReferenceStrategy(77, kStreamTypeSmallVideo, 2);
    engine_->OnRecvFirstRemoteAudioFrame(55);
    engine_->OnPlayFirstRemoteAudioFrame("u2");
  });
  // Reported on the network thread at once; the played-audio notice and
  // the points wait for the main runner.
  EXPECT_EQ((std::vector<std::string>{"OnRemoteChannelAvailable(u1,2,1)",
                                      "OnRemoteAudioOutputStatusUpdate(*)",
                                      "OnRemoteVideoOutputStatusUpdate(*)"}),
            TakeCalls());
  EXPECT_TRUE(TakePoints().empty());
  runner_->RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>{"OnPlayFirstRemoteAudioFrame(u2)"},
            TakeCalls());
  EXPECT_EQ((std::vector<std::string>{"41002 1234 77  2", "41001 1234 77  2",
                                      "41003 1234 77  2", "35004 2 77  3",
                                      "32005 0 55  1", "32006 0 0 u2 1"}),
            TakePoints());

  // Once the room is being left, availability notices are dropped.
  engine_->LeaveRoom();
  // Throws away what the leave itself reported, so that the empty list below speaks for the
  // availability notice alone.
  TakeCalls();
  RunOnNetwork(
      [&] { engine_->OnChannelAvailable("u1", kStreamTypeBigVideo, false); });
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(EngineImplTest, MediaPacketsGoToTheRemoteSideAndNoticeEveryTwoSeconds) {
  MakeEngine();
  runner_->RunUntilIdle();
  // The notices are counted as tasks queued on the main runner and never run, so the number
  // already waiting has to be subtracted.
  const size_t pending = runner_->NumPendingTasks();
  const mav_base::TimeTicks start =
      mav_base::TimeTicks() + mav_base::TimeDelta::FromSeconds(100);
  RunOnNetwork([&] {
    // Every 10 ms for 5 s: notices at 0, 2.01 and 4.02 s.
    for (int i = 0; i < 500; ++i) {
      engine_->OnMediaPacketReceived(
          mavel::CopyOnWriteBuffer(), mav_net::IPEndPoint(),
          start + mav_base::TimeDelta::FromMilliseconds(10 * i));
    }
  });
  EXPECT_EQ(500, remote_->delivered.load());
  // A notice needs more than 2 s since the last one. After the one at 0, the packet at 2.00 s is
  // too early and the one at 2.01 s brings the next; 4.01 s is again exactly 2 s later, so the
  // third comes at 4.02 s. A fourth would need 6.03 s, past the last packet at 4.99 s.
  EXPECT_EQ(pending + 3, runner_->NumPendingTasks());
}

TEST_F(EngineImplTest, KeyPathPointsFromAnyThreadReachTheReporterOnMain) {
  MakeEngine();
  KeyPathPoint by_user(32006);
  by_user.user_id = "nobody";
  // Added on the main thread, this point reaches the reporter at once and is there before the
  // runner has run. Points from other threads are posted and wait for it.
  engine_->AddKeyPathPoint(KeyPathPoint(1));
  RunOnNetwork([&] {
    engine_->AddKeyPathPoint(KeyPathPoint(2));
    engine_->AddKeyPathPoint(by_user);
  });
  std::thread other([&] { engine_->AddKeyPathPoint(KeyPathPoint(3)); });
  // The join fixes the order of the posted points: the network task has finished before this
  // thread starts, and this one ends before the list is read.
  other.join();
  EXPECT_EQ(std::vector<std::string>{"1 0 0  0"}, TakePoints());
  runner_->RunUntilIdle();
  // An unknown user's tinyid stays 0.
  EXPECT_EQ(
      (std::vector<std::string>{"2 0 0  0", "32006 0 0 nobody 0", "3 0 0  0"}),
      TakePoints());
}

TEST_F(EngineImplTest, ErrorPointsOfCode30009WarnWith6006) {
  struct Case {
    uint32_t event;
    int64_t code;
    bool warns;
  };
  // The warning needs both event 39001 and code 30009; each of the other cases changes one of the
  // two.
  const Case kCases[] = {
      {39001, 30009, true},
      {39001, 30008, false},
      {39002, 30009, false},
  };
  MakeEngine();
  for (const Case& c : kCases) {
    KeyPathPoint point(c.event, c.code, std::string("why"));
    engine_->OnKeyPathPointAdded(point);
    runner_->RunUntilIdle();
    EXPECT_EQ(c.warns ? std::vector<std::string>{"OnWarning(6006,why,*)"}
                      : std::vector<std::string>{},
              TakeCalls());
    // The point reaches the reporter whether or not it causes a warning.
    EXPECT_EQ(1u, TakePoints().size());
  }
}

TEST_F(EngineImplTest, MonitorEventsAreKeptOncePerIdentity) {
  MakeEngine();
  EventReport first(5004, 1000);
  first.message = "m";
  // Differs from first in its time alone, and the time does not count towards the identity, so it
  // is dropped and the entry with 1000 stays. The third report differs in param1, which does
  // count, and is kept as a second entry.
  EventReport later = first;
  later.time_ms = 2000;
  EventReport other = first;
  other.param1 = 7u;
  engine_->AddMonitorEvent(first);
  std::thread producer([&] { engine_->AddMonitorEvent(later); });
  // Waiting here makes sure that first is already stored when later is tried and that both are
  // settled before the reports are fetched.
  producer.join();
  engine_->AddMonitorEvent(other);
  std::vector<EventReport> reports = engine_->GetEventReports();
  ASSERT_EQ(2u, reports.size());
  for (const EventReport& r : reports) {
    if (!r.param1) {
      EXPECT_EQ(1000u, r.time_ms);
    }
  }
  // Fetching the reports also empties the store, so a second fetch finds nothing.
  EXPECT_TRUE(engine_->GetEventReports().empty());
}

TEST_F(EngineImplTest, LocalAudioChannelsMarkTheirPoints) {
  MakeEngine();
  for (StreamType type : {kStreamTypeAudio, kStreamTypeBigVideo}) {
    scoped_refptr<LocalChannel> channel =
        mav_base::MakeRefCounted<TypedLocalChannel>(type);
    engine_->OnLocalChannelAdded(channel);
    engine_->OnLocalChannelRemoved(channel);
  }
  // Two channels, each added and removed, give four client calls. Points come from the audio
  // channel alone, one for each step, so the video channel leaves no trace below.
  EXPECT_EQ(4u, TakeCalls().size());
  EXPECT_EQ((std::vector<std::string>{"35002 0 0  0", "35003 0 0  0"}),
            TakePoints());
}

TEST_F(EngineImplTest, FirstLocalFramesAddMonitorEventsAndPoints) {
  MakeEngine();
  for (StreamType type : {kStreamTypeAudio, kStreamTypeBigVideo,
                          kStreamTypeSmallVideo, kStreamTypeCustomData,
                          kStreamTypeSubVideo, static_cast<StreamType>(9)}) {
    engine_->OnSendFirstLocalFrame(type);
  }
  std::vector<uint32_t> ids;
  for (const EventReport& r : engine_->GetEventReports())
    ids.push_back(r.event_id);
  // Sorted so that the check does not depend on the order in which the reports are handed out.
  std::sort(ids.begin(), ids.end());
  // Equal identities are one entry.
  EXPECT_EQ((std::vector<uint32_t>{5004, 5009}), ids);
  // Six first frames reach the client as six calls, but they leave two distinct monitor events and
  // one point.
  EXPECT_EQ(std::vector<std::string>{"30007 0 0  0"}, TakePoints());
  EXPECT_EQ(6u, TakeCalls().size());
}

}  // namespace
}  // namespace vexa
