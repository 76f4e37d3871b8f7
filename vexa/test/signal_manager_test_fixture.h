// The signal manager on virtual time against the in-process room simulator:
// the fixture its tests share.
#ifndef VEXA_TEST_SIGNAL_MANAGER_TEST_FIXTURE_H_
#define VEXA_TEST_SIGNAL_MANAGER_TEST_FIXTURE_H_

#include "vexa/signal_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/threading/thread_task_runner_handle.h"
#include "mavel_base/core/persist_storage_apple.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/test/scoped_sandbox_root.h"
#include "testing/mock_time_task_runner.h"
#include "testing/recording_log_uploader.h"
#include "testing/room_sim/room_sim_core.h"
#include "testing/room_sim/room_sim_link.h"
#include "testing/room_sim/wire.h"
#include "vexa/app_terminate_manager.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/remote_channel_manager_proxy.h"
#include "vexa/ping/ping_tool.h"
#include "vexa/storage_proxy.h"
#include "vexa/transport/transport_channel.h"

namespace vexa {
namespace sigtest {

using mav_net::IPAddress;
using mav_net::IPEndPoint;

constexpr uint32_t kApp = 1400000001;
constexpr uint32_t kSimIp = 0x7F00000A;          // 127.0.0.10
constexpr int64_t kWallStartMs = 1767225600000;  // 2026-01-01
constexpr int64_t kSeconds1601To1970 = 11644473600;

inline IPEndPoint ToIp(const room_sim::Endpoint& e) {
  return IPEndPoint(
      IPAddress(static_cast<uint8_t>(e.ip >> 24),
                static_cast<uint8_t>(e.ip >> 16),
                static_cast<uint8_t>(e.ip >> 8), static_cast<uint8_t>(e.ip)),
      e.port);
}

inline IPEndPoint Sim(uint16_t port) {
  return ToIp(room_sim::Endpoint{kSimIp, port});
}

// Everything the manager tells the engine, as text.
class RecordingClient : public SignalManager::Client {
 public:
  void OnError(NetworkError code, const std::string& message) override {
    events.push_back("OnError " + std::to_string(code) + " " + message);
  }
  void OnJoinRoom(int32_t code,
                  const std::string& message,
                  VexaRole role) override {
    joins.push_back({code, message, role});
  }
  void OnSwitchRoom(int32_t code,
                    const std::string& message,
                    VexaRole) override {
    events.push_back("OnSwitchRoom " + std::to_string(code) + " " + message);
  }
  void OnSwitchRole(NetworkError code,
                    const std::string& message,
                    VexaRole role) override {
    events.push_back("OnSwitchRole " + std::to_string(code) + " " + message +
                     " role=" + std::to_string(role));
  }
  void OnJoinOtherRoom(const CrossRoomLinkMicParams& p,
                       NetworkError code,
                       const std::string& message) override {
    events.push_back("OnJoinOtherRoom " + p.destination_room_id + "/" +
                     p.user_id + " " + std::to_string(code) + " " + message);
  }
  void OnLeftOtherRoom(const CrossRoomLinkMicParams&,
                       NetworkError code,
                       const std::string& message) override {
    events.push_back("OnLeftOtherRoom " + std::to_string(code) + " " + message);
  }
  void OnCustomMessageReceived(const internal::RecvCustomMessage& m) override {
    events.push_back("OnCustomMessageReceived " + std::to_string(m.stream_id) +
                     " " + std::to_string(m.seq) +
                     " missed=" + std::to_string(m.missed_count) +
                     " user=" + m.user_id + " " + m.data);
  }
  void OnConnectionStateChanged(uint32_t old_state,
                                uint32_t new_state) override {
    events.push_back("OnConnectionStateChanged " + std::to_string(old_state) +
                     "->" + std::to_string(new_state));
  }
  void OnServerConfig(const VexaServerConfig& c) override {
    configs.push_back(c);
  }
  void OnKeyPathPointAdded(const KeyPathPoint& point) override {
    points.push_back(point);
  }
  void OnLeftRoom() override { events.push_back("OnLeftRoom"); }
  void OnKickOut(int32_t code, const std::string& message) override {
    events.push_back("OnKickOut " + std::to_string(code) + " " + message);
  }
  static std::string Ids(const std::vector<std::string>& ids) {
    std::string out;
    for (const std::string& id : ids)
      out += (out.empty() ? "" : ",") + id;
    return out;
  }
  static std::string Ids(const std::vector<UserInfo>& users) {
    std::vector<std::string> ids;
    for (const UserInfo& u : users)
      ids.push_back(u.user_id);
    return Ids(ids);
  }
  void OnUserEnter(const std::vector<std::string>& ids) override {
    events.push_back("OnUserEnter " + Ids(ids));
  }
  void OnUserExit(const std::vector<std::string>& ids) override {
    events.push_back("OnUserExit " + Ids(ids));
  }
  void OnUserOnline(const std::vector<UserInfo>& users) override {
    events.push_back("OnUserOnline " + Ids(users));
  }
  void OnUserOffline(const std::vector<UserInfo>& users) override {
    events.push_back("OnUserOffline " + Ids(users));
  }
  void OnFirstUserListReceived(const std::vector<UserInfo>& users) override {
    events.push_back("OnFirstUserListReceived " + Ids(users));
  }
  void OnCustomMessageSent(uint32_t stream_id, uint32_t seq) override {
    events.push_back("OnCustomMessageSent " + std::to_string(stream_id) + " " +
                     std::to_string(seq));
  }
  void OnRequestAuxSeat(NetworkError code,
                        const std::string& message) override {
    events.push_back("OnRequestAuxSeat " + std::to_string(code) + " " +
                     message);
  }
  // Handed over once, as the engine does.
  std::vector<EventReport> GetEventReports() override {
    return std::exchange(event_reports, {});
  }
  std::vector<EventReport> event_reports;
  // Publishing results, one line each: the call's name and arguments.
  static std::string Line(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts)
      out += (out.empty() ? "" : " ") + p;
    return out;
  }
  void OnMixedTranscodingStarted(NetworkError code,
                                 const std::string& m) override {
    events.push_back(
        Line({"OnMixedTranscodingStarted", std::to_string(code), m}));
  }
  void OnMixedTranscodingStopped(NetworkError code,
                                 const std::string& m) override {
    events.push_back(
        Line({"OnMixedTranscodingStopped", std::to_string(code), m}));
  }
  void OnCdnPublishingStarted(uint32_t type,
                              NetworkError code,
                              const std::string& m) override {
    events.push_back(Line({"OnCdnPublishingStarted", std::to_string(type),
                           std::to_string(code), m}));
  }
  void OnCdnPublishingStopped(uint32_t type,
                              NetworkError code,
                              const std::string& m) override {
    events.push_back(Line({"OnCdnPublishingStopped", std::to_string(type),
                           std::to_string(code), m}));
  }
  void OnThirdPartyCdnPublishingStarted(const std::string& id,
                                        NetworkError code,
                                        const std::string& m) override {
    events.push_back(Line(
        {"OnThirdPartyCdnPublishingStarted", id, std::to_string(code), m}));
  }
  void OnThirdPartyCdnPublishingStopped(const std::string& id,
                                        NetworkError code,
                                        const std::string& m) override {
    events.push_back(Line(
        {"OnThirdPartyCdnPublishingStopped", id, std::to_string(code), m}));
  }
  void OnStartPublishMediaStream(const std::string& id,
                                 NetworkError code,
                                 const std::string& m,
                                 const std::string& extra) override {
    events.push_back(Line(
        {"OnStartPublishMediaStream", id, std::to_string(code), m, extra}));
  }
  void OnUpdatePublishMediaStream(const std::string& id,
                                  NetworkError code,
                                  const std::string& m,
                                  const std::string& extra) override {
    events.push_back(Line(
        {"OnUpdatePublishMediaStream", id, std::to_string(code), m, extra}));
  }
  void OnStopPublishMediaStream(const std::string& id,
                                NetworkError code,
                                const std::string& m,
                                const std::string& extra) override {
    events.push_back(
        Line({"OnStopPublishMediaStream", id, std::to_string(code), m, extra}));
  }
  void OnCdnStreamStateChanged(const std::string& url,
                               int32_t state,
                               NetworkError code,
                               const std::string& m,
                               const std::string& extra) override {
    events.push_back(
        Line({"OnCdnStreamStateChanged", url, std::to_string(state),
              std::to_string(code), m, extra}));
  }
  int CountEvent(const std::string& what) const {
    return static_cast<int>(std::count(events.begin(), events.end(), what));
  }

  struct Join {
    int32_t code;
    std::string message;
    VexaRole role;
  };
  int CountPoints(uint32_t event, int64_t code) const {
    return static_cast<int>(
        std::count_if(points.begin(), points.end(), [&](const KeyPathPoint& p) {
          return p.event == event && p.code == code;
        }));
  }

  std::vector<Join> joins;
  std::vector<std::string> events;
  std::vector<VexaServerConfig> configs;
  std::vector<KeyPathPoint> points;
};

class FakePingTool : public PingTool {
 public:
  void Initialize() override {}
  void Terminate() override {}
  void Start() override { ++starts; }
  void Stop() override {}
  void SetPingPolicy(const PingPolicy&) override {}
  void SetDefaultPingIpList(const std::vector<std::string>&) override {}
  void SignalTimeOut() override { ++signal_timeouts; }
  void UpdateNetworkQuality(uint32_t) override {}
  void RequestPingFromServer() override {}
  void ReportPingResult() override {}
  uint32_t GetGatewayRtt() override { return 0; }
  uint32_t GetIpListRtt() override { return 0; }
  int starts = 0;
  int signal_timeouts = 0;
};

// The app's transport: IPv4 packets go to the simulator through the link.
class LinkTransport : public Engine::TransportDelegate {
 public:
  void SendPacket(const void* data,
                  int length,
                  const IPEndPoint& destination,
                  Protocol) override {
    if (!link || !destination.address().IsIPv4())
      return;
    const auto& b = destination.address().bytes();
    const room_sim::Endpoint to{static_cast<uint32_t>(b[0]) << 24 |
                                    static_cast<uint32_t>(b[1]) << 16 |
                                    static_cast<uint32_t>(b[2]) << 8 | b[3],
                                destination.port()};
    link->FromClient(to, std::string(static_cast<const char*>(data),
                                     static_cast<size_t>(length)));
  }
  room_sim::RoomSimLink* link = nullptr;
};

// Posts every signal packet to the manager by weak pointer, as the engine.
class EngineSide : public TransportChannel::Delegate {
 public:
  void OnSignalPacketReceived(const mavel::CopyOnWriteBuffer& buffer,
                              const IPEndPoint& from,
                              mav_base::TimeTicks arrival) override {
    mav_base::ThreadTaskRunnerHandle::Get()->PostTask(
        FROM_HERE, mav_base::BindOnce(&SignalManager::DeliverPacket, manager,
                                      buffer, from, arrival));
  }
  void OnMediaPacketReceived(const mavel::CopyOnWriteBuffer&,
                             const IPEndPoint&,
                             mav_base::TimeTicks) override {}
  void OnChannelError(uint32_t, TransportProtocol) override {}
  mav_base::WeakPtr<SignalManager> manager;
};

struct Sent {
  int64_t ms;
  SignalManager::TraceEvent e;
};

class SignalManagerTest : public testing::Test {
 protected:
  SignalManagerTest() {
    mavel::LogUploaderInterface::SetInstanceForTesting(&uploader_);
    MakeSim(room_sim::SimOptions());
  }
  ~SignalManagerTest() override {
    manager_.reset();
    mavel::LogUploaderInterface::SetInstanceForTesting(nullptr);
    runner_->RunUntilIdle();
    transport_.reset();
    runner_->ClearPendingTasks();
  }

  void MakeSim(room_sim::SimOptions o) {
    manager_.reset();
    runner_->RunUntilIdle();
    transport_.reset();
    o.ip = kSimIp;
    if (o.access_ports.size() < 2)
      o.access_ports = {20001, 20002};
    link_.reset();
    core_ =
        std::make_unique<room_sim::RoomSimCore>(o, [this] { return NowMs(); });
    link_ = std::make_unique<room_sim::RoomSimLink>(
        core_.get(), room_sim::Endpoint{0x7F000001, 40000});
    external_.link = link_.get();
    SetEnv({"127.0.0.10"});
    // A token of an earlier simulator is unknown to this one.
    StorageProxy(std::string("[test]"), storage_).ClearTokenSync(kApp, "user1");
  }

  void SetEnv(const std::vector<std::string>& ips) {
    std::string list;
    for (const std::string& ip : ips)
      list += (list.empty() ? "\"" : ",\"") + ip + "\"";
    // No host name: nothing is resolved.
    const std::string json =
        "{\"vexa_env\":{\"access_host\":\"\",\"access_ip\":[" + list +
        "],\"access_public_key\":\"" + core_->PublicKeyHex() + "\"}}";
    ASSERT_EQ(0, mavel::EnvironmentConfig::GetInstance()->SetEnvByAPI(
                     kApp, json.c_str()));
  }

  int64_t NowMs() const {
    return (runner_->NowTicks() - mav_base::TimeTicks()).InMilliseconds();
  }
  int64_t ElapsedMs() const { return NowMs() - start_ms_; }

  // `client` null: the fixture's recording client.
  SignalManager* MakeManager(SignalManager::Client* client = nullptr) {
    // The channels' last tasks hold the transport plainly: run them first.
    manager_.reset();
    runner_->RunUntilIdle();
    transport_ = std::make_unique<TransportChannel>(
        &engine_, &external_, runner_, nullptr, runner_->clock());
    transport_->Init();
    resolver_ = std::make_unique<SignalServerResolver>();
    resolver_->InitializeWithTaskRunnerForTesting(runner_);
    manager_ = std::make_unique<SignalManager>(
        client ? client : &client_, transport_.get(), nullptr, resolver_.get(),
        storage_, nullptr, &ping_);
    manager_->SetClocksForTesting(runner_->clock(), [this] {
      return kWallStartMs + NowMs() + wall_offset_ms_;
    });
    if (ip_stack_ >= 0)
      manager_->SetLocalIPStackDetectorForTesting([this] { return ip_stack_; });
    manager_->set_local_channel_manager(&local_);
    manager_->set_remote_channel_manager(&remote_);
    manager_->SetTraceSink([this](const SignalManager::TraceEvent& e) {
      (e.sent ? sent_ : recv_).push_back({ElapsedMs(), e});
    });
    engine_.manager = manager_->GetWeakPtr();
    return manager_.get();
  }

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
    start_ms_ = NowMs();
    manager_->JoinRoom(p);
  }

  // Runs the manager and the simulator for `ms` of virtual time.
  void Pump(int64_t ms) {
    const int64_t end = NowMs() + ms;
    while (NowMs() < end) {
      runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(
          std::min<int64_t>(kStepMs, end - NowMs())));
      for (auto& d : link_->ToClient(NowMs())) {
        transport_->OnPacketReceived(
            mavel::CopyOnWriteBuffer(
                reinterpret_cast<const uint8_t*>(d.bytes.data()),
                d.bytes.size()),
            ToIp(d.sender), runner_->NowTicks());
      }
      runner_->RunUntilIdle();
    }
  }

  // A raw packet as if received from `from`.
  void Inject(const std::string& bytes, const IPEndPoint& from) {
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
      runner_->RunUntilIdle();
    }
  }

  static constexpr int64_t kStepMs = 5;

  mavel::test::ScopedSandboxRoot sandbox_;
  mav_testing::RecordingLogUploader uploader_;
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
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
    MakeManager();
    manager_->SetSystemStateForTesting([this] { return net_type_; },
                                       [this] { return background_; });
    Join(Params());
    Pump(1000);
    ASSERT_EQ(0, client_.joins.at(0).code);
    Pump(ms);
  }
  // Pumps in steps until `what` is reported; its time in ms, or -1.
  int64_t PumpUntil(const std::string& what, int64_t limit_ms) {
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
      if (e.rfind(prefix, 0) == 0)
        out.push_back(e);
    }
    return out;
  }

  uint32_t net_type_ = 1;
  int background_ = 0;
};

}  // namespace sigtest
}  // namespace vexa

#endif  // VEXA_TEST_SIGNAL_MANAGER_TEST_FIXTURE_H_
