// The signal manager on virtual time against the in-process room simulator:
// the fixture its tests share.
#ifndef VEXA_TEST_SIGNAL_MANAGER_TEST_FIXTURE_H_
#define VEXA_TEST_SIGNAL_MANAGER_TEST_FIXTURE_H_

#include "vexa/test/signal_manager_test_fakes.h"

#include <gtest/gtest.h>

namespace vexa {
namespace sigtest {

// A test calls MakeManager, then Join, then Pump, and reads what client_, sent_ and recv_ have
// gathered. A test that needs other simulator options calls MakeSim before MakeManager, because
// MakeSim drops the manager.
class SignalManagerTest : public testing::Test {
 protected:
  SignalManagerTest() {
    mavel::LogUploaderInterface::SetInstanceForTesting(&uploader_);
    MakeSim(room_sim::SimOptions());
  }
  ~SignalManagerTest() override {
    // The manager holds plain pointers to the transport, so it goes first. The tasks it left
    // behind then run while the transport still exists, and only after them is the transport
    // freed.
    manager_.reset();
    mavel::LogUploaderInterface::SetInstanceForTesting(nullptr);
    runner_->RunUntilIdle();
    transport_.reset();
    // RunUntilIdle does not advance time, so delayed tasks are still queued; they are dropped
    // here, before the members they may refer to are destroyed.
    runner_->ClearPendingTasks();
  }

  // The options are taken by value, as the address and perhaps the ports are overwritten here.
  void MakeSim(room_sim::SimOptions o) {
    manager_.reset();
    runner_->RunUntilIdle();
    transport_.reset();
    o.ip = kSimIp;
    // With fewer than two ports the whole list is replaced: {5000} becomes {20001, 20002} and 5000
    // is lost.
    if (o.access_ports.size() < 2)
      o.access_ports = {20001, 20002};
    // The link holds a plain pointer to the core, so it goes before the core is replaced.
    link_.reset();
    // The simulator reads the same virtual clock as the manager, so its delays pass only while a
    // test pumps.
    core_ =
        std::make_unique<room_sim::RoomSimCore>(o, [this] { return NowMs(); });
    link_ = std::make_unique<room_sim::RoomSimLink>(
        core_.get(), room_sim::Endpoint{0x7F000001, 40000});
    external_.link = link_.get();
    // Has to follow the creation of the core, whose public key goes into the environment.
    SetEnv({"127.0.0.10"});
    // A token of an earlier simulator is unknown to this one.
    StorageProxy(std::string("[test]"), storage_).ClearTokenSync(kApp, "user1");
  }

  void SetEnv(const std::vector<std::string>& ips) {
    // Builds the inside of a JSON array: two addresses a and b become "a","b" with their quotes.
    // Nothing is escaped, so the texts must not hold quotes.
    std::string list;
    for (const std::string& ip : ips)
      list += (list.empty() ? "\"" : ",\"") + ip + "\"";
    // No host name: nothing is resolved.
    const std::string json =
        "{\"vexa_env\":{\"access_host\":\"\",\"access_ip\":[" + list +
        "],\"access_public_key\":\"" + core_->PublicKeyHex() + "\"}}";
    // A failed ASSERT leaves only this function; the caller goes on, with the test marked as
    // failed.
    ASSERT_EQ(0, mavel::EnvironmentConfig::GetInstance()->SetEnvByAPI(
                     kApp, json.c_str()));
  }

  int64_t NowMs() const {
    return (runner_->NowTicks() - mav_base::TimeTicks()).InMilliseconds();
  }
  // Before the first Join start_ms_ is 0, so this equals NowMs.
  int64_t ElapsedMs() const { return NowMs() - start_ms_; }

  // `client` null: the fixture's recording client.
  SignalManager* MakeManager(SignalManager::Client* client = nullptr) {
    // The channels' last tasks hold the transport plainly: run them first.
    manager_.reset();
    // Only after this may the old transport be replaced below.
    runner_->RunUntilIdle();
    transport_ = std::make_unique<TransportChannel>(
        &engine_, &external_, runner_, nullptr, runner_->clock());
    transport_->Init();
    resolver_ = std::make_unique<SignalServerResolver>();
    // Lookups run as tasks on the virtual runner, so they make progress only when the test runs
    // it.
    resolver_->InitializeWithTaskRunnerForTesting(runner_);
    // Apart from the storage these are plain pointers, so what they point to has to outlive the
    // manager.
    manager_ = std::make_unique<SignalManager>(
        client ? client : &client_, transport_.get(), nullptr, resolver_.get(),
        storage_, nullptr, &ping_);
    // Timers and wall time advance together, but the offset is read at each call: changing
    // wall_offset_ms_ during a test makes the wall clock jump while the timers go on evenly.
    manager_->SetClocksForTesting(runner_->clock(), [this] {
      return kWallStartMs + NowMs() + wall_offset_ms_;
    });
    // A negative value set before MakeManager leaves the manager's own detection in place.
    // Otherwise the value is read at each call and can change during the test.
    if (ip_stack_ >= 0)
      manager_->SetLocalIPStackDetectorForTesting([this] { return ip_stack_; });
    manager_->set_local_channel_manager(&local_);
    manager_->set_remote_channel_manager(&remote_);
    // Neither list is cleared for a new manager, so packets of an earlier one stay in front.
    manager_->SetTraceSink([this](const SignalManager::TraceEvent& e) {
      (e.sent ? sent_ : recv_).push_back({ElapsedMs(), e});
    });
    engine_.manager = manager_->GetWeakPtr();
    return manager_.get();
  }

  // The user id is the one under which MakeSim, StoredToken and StoreToken handle the token; with
  // another id those helpers do not see what the manager stores.
  static VexaInitParams Params(uint32_t room = 1234,
                               uint32_t role = kVexaRoleAnchor) {
    VexaInitParams p;
    p.sdk_app_id = kApp;
    p.user_id = "user1";
    p.user_sig = "sig-of-user1";
    p.room_id = room;
    p.role = role;
    p.mode = 1;
    return p;
  }

  void Join(const VexaInitParams& p) {
    // Set before the call, so packets sent from within JoinRoom are already timed from this join.
    start_ms_ = NowMs();
    manager_->JoinRoom(p);
  }

  // Runs the manager and the simulator for `ms` of virtual time.
  void Pump(int64_t ms) {
    // The end is fixed first and the last step is cut to fit: Pump(12) advances by 5, 5 and 2.
    // Pump(0) does nothing and does not even run tasks that are waiting.
    const int64_t end = NowMs() + ms;
    while (NowMs() < end) {
      runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(
          std::min<int64_t>(kStepMs, end - NowMs())));
      // The link is asked only at the end of a step, so a packet ready at 7 ms is handed over at
      // 10.
      for (auto& d : link_->ToClient(NowMs())) {
        transport_->OnPacketReceived(
            mavel::CopyOnWriteBuffer(
                reinterpret_cast<const uint8_t*>(d.bytes.data()),
                d.bytes.size()),
            ToIp(d.sender), runner_->NowTicks());
      }
      // Runs the delivery tasks EngineSide has just posted; without this those of the last step
      // would wait for the next Pump.
      runner_->RunUntilIdle();
    }
  }

  // A raw packet as if received from `from`.
  void Inject(const std::string& bytes, const IPEndPoint& from) {
    // Goes straight to the manager, past the transport and the posted task, so no Pump is needed
    // to deliver it.
    manager_->DeliverPacket(
        mavel::CopyOnWriteBuffer(reinterpret_cast<const uint8_t*>(bytes.data()),
                                 bytes.size()),
        from, runner_->NowTicks());
  }

  std::vector<Sent> SentOf(uint32_t cmd) const {
    std::vector<Sent> out;
    for (const Sent& s : sent_) {
      if (s.e.cmd == cmd)
        out.push_back(s);
    }
    return out;
  }
  // The first send of `cmd` to `peer`, or -1.
  int64_t FirstSendMs(uint32_t cmd, const IPEndPoint& peer) const {
    // The list is in the order of sending, so the first match is the earliest. 0 is a real result,
    // for a send at the moment of the join.
    for (const Sent& s : sent_) {
      if (s.e.cmd == cmd && s.e.peer == peer)
        return s.ms;
    }
    return -1;
  }

  mav_base::Optional<StorageProxy::TokenInfo> StoredToken() {
    StorageProxy reader("[test]", storage_);
    return reader.GetToken(kApp, "user1");
  }
  void StoreToken(const StorageProxy::TokenInfo& info) {
    {
      StorageProxy writer("[test]", storage_);
      writer.PutToken(kApp, "user1", info);
      // Lets whatever PutToken queued finish while the writer still exists.
      runner_->RunUntilIdle();
    }
  }

  // Also the grain of the times PumpUntil returns.
  static constexpr int64_t kStepMs = 5;

  // Declared first, so it is in place before the storage is created and goes away after it.
  mavel::test::ScopedSandboxRoot sandbox_;
  mav_testing::RecordingLogUploader uploader_;
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  // Makes the virtual runner the current one of this thread; EngineSide posts through it. It has
  // to follow runner_.
  mav_base::ThreadTaskRunnerHandle handle_{runner_};
  scoped_refptr<mavel::PersistStorage> storage_ =
      mav_base::MakeRefCounted<mavel::PersistStorageApple>(
          mavel::PersistStorageFactory::kGlobalDomain);
  int64_t start_ms_ = 0;
  int64_t wall_offset_ms_ = 0;
  int ip_stack_ = 1;
  std::unique_ptr<room_sim::RoomSimCore> core_;
  std::unique_ptr<room_sim::RoomSimLink> link_;
  LinkTransport external_;
  EngineSide engine_;
  RecordingClient client_;
  FakePingTool ping_;
  LocalChannelManager local_;
  RemoteChannelManagerProxy remote_;
  std::unique_ptr<SignalServerResolver> resolver_;
  std::unique_ptr<TransportChannel> transport_;
  std::unique_ptr<SignalManager> manager_;
  std::vector<Sent> sent_;
  std::vector<Sent> recv_;
};

class KeepAliveTest : public SignalManagerTest {
 protected:
  // Joins room 1234 and runs `ms` more.
  void JoinAndRun(int64_t ms = 1000) {
    // The first second is for the join and `ms` comes on top, so by default the test goes on at
    // 2000 ms.
    MakeManager();
    // Both are read at each call, so a test changes the network or the background state by setting
    // the member.
    manager_->SetSystemStateForTesting([this] { return net_type_; },
                                       [this] { return background_; });
    Join(Params());
    Pump(1000);
    // at(0) throws if no result came within the second. It is the first join of the whole test, so
    // a second call would check the old result again.
    ASSERT_EQ(0, client_.joins.at(0).code);
    Pump(ms);
  }
  // Pumps in steps until `what` is reported; its time in ms, or -1.
  int64_t PumpUntil(const std::string& what, int64_t limit_ms) {
    // Events from before the call do not count. The time is rounded up to a step: one reported at
    // 12 ms gives 15. The limit is checked before each step, so a limit of 12 also runs until 15.
    const int64_t start = NowMs();
    const size_t seen = client_.events.size();
    while (NowMs() - start < limit_ms) {
      Pump(kStepMs);
      for (size_t i = seen; i < client_.events.size(); ++i) {
        if (client_.events[i] == what)
          return NowMs() - start;
      }
    }
    return -1;
  }
  room_sim::Tree HostPushBody(uint64_t tinyid,
                              const std::string& user,
                              uint32_t media) {
    room_sim::Tree entry;
    entry.AddVarint(1, tinyid).AddBytes(2, user).AddVarint(4, media);
    room_sim::Tree list;
    list.AddTree(1, entry);
    return list;
  }
  // The receiver is the tinyid the manager holds at the time of the call. On failure only false
  // comes back; the error text is dropped.
  bool Push(uint32_t cmd,
            const room_sim::Tree& body,
            int split = 1,
            const std::vector<int>& order = {},
            std::optional<uint32_t> room_index = std::nullopt) {
    std::string error;
    return core_->Push(manager_->tinyid(), cmd, body, room_index, split, order,
                       &error);
  }

  // A simulator rule for `cmd` on `server`: answered with `error` (none:
  // as usual), or not at all; `count` times (-1: always), `delay_ms` late.
  void AddRule(const std::string& server,
               uint32_t cmd,
               std::optional<int32_t> error,
               bool silent = false,
               int count = -1,
               int64_t delay_ms = 0) {
    room_sim::Rule rule;
    rule.server = server;
    rule.cmd = cmd;
    rule.error = error;
    rule.reason = "denied";
    rule.silent = silent;
    rule.count = count;
    rule.delay_ms = delay_ms;
    core_->AddRule(rule);
  }
  // The events that start with `prefix`, in order.
  std::vector<std::string> Events(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : client_.events) {
      // The search is tied to position 0, so later matches do not count. "OnError 1" also finds
      // "OnError 10 ...", so end a code with a blank to pin it down.
      if (e.rfind(prefix, 0) == 0)
        out.push_back(e);
    }
    return out;
  }

  uint32_t net_type_ = 1;
  int background_ = 0;
};

// Staying in the room and pushes, further cases.
class KeepAlive2Test : public KeepAliveTest {
 protected:
  // Counts from the start of the test; to check a span, compare the counts before and after it.
  size_t RecvOf(uint32_t cmd) const {
    size_t n = 0;
    for (const Sent& r : recv_)
      n += r.e.cmd == cmd ? 1 : 0;
    return n;
  }
  static CrossRoomLinkMicParams UserLink() {
    CrossRoomLinkMicParams p;
    p.link_type = kCrossRoomLinkUser;
    p.destination_room_id = "r2";
    p.user_id = "u9";
    return p;
  }
  // Looks for an equal entry, not for a part of one: `call` has to be the full recorded text.
  bool CountContains(const std::string& call) const {
    const auto& calls = remote_.calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
};

}  // namespace sigtest
}  // namespace vexa

#endif  // VEXA_TEST_SIGNAL_MANAGER_TEST_FIXTURE_H_
