// What the signal manager tests put around the manager: the engine client
// that records every call as text, the ping tool, and the transport and
// engine side that carry its packets to the in-process room simulator.
#ifndef VEXA_TEST_SIGNAL_MANAGER_TEST_FAKES_H_
#define VEXA_TEST_SIGNAL_MANAGER_TEST_FAKES_H_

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

// The environment, the stored tokens and the join parameters are all keyed by this id; with
// different ids the manager would not find its servers or its token.
constexpr uint32_t kApp = 1400000001;
// The first octet sits in the top byte, the order in which ToIp and LinkTransport::SendPacket
// shift. SetEnv gets the same address as text, so the two have to change together.
constexpr uint32_t kSimIp = 0x7F00000A;          // 127.0.0.10
// Milliseconds since 1970. The fixture's wall clock adds the virtual milliseconds and its own
// offset to this.
constexpr int64_t kWallStartMs = 1767225600000;  // 2026-01-01
// The gap between the two epochs is 369 years with 89 leap days: 134774 days of 86400 seconds.
constexpr int64_t kSeconds1601To1970 = 11644473600;

// Each cast keeps the low byte of the shifted value: 0x7F00000A gives 127, 0, 0 and 10. SendPacket
// below does the reverse.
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
  // The parts are joined with fixed blanks, so code 0 with an empty message gives "OnError 0 "
  // with a blank at the end. A test that compares whole texts has to include it.
  void OnError(NetworkError code, const std::string& message) override {
    events.push_back("OnError " + std::to_string(code) + " " + message);
  }
  // Kept as a record of its own and not in `events`, so neither CountEvent nor a search by prefix
  // finds a join; look in `joins`.
  void OnJoinRoom(int32_t code,
                  const std::string& message,
                  VexaRole role) override {
    joins.push_back({code, message, role});
  }
  // The role is left out of the text, so a test cannot check it here, unlike in OnSwitchRole.
  void OnSwitchRoom(int32_t code,
                    const std::string& message,
                    VexaRole) override {
    events.push_back("OnSwitchRoom " + std::to_string(code) + " " + message);
  }
  // A role of value 20 with code 0 and message "ok" gives "OnSwitchRole 0 ok role=20".
  void OnSwitchRole(NetworkError code,
                    const std::string& message,
                    VexaRole role) override {
    events.push_back("OnSwitchRole " + std::to_string(code) + " " + message +
                     " role=" + std::to_string(role));
  }
  // The target comes before the result: room r2, user u9, code 0 and message "ok" give
  // "OnJoinOtherRoom r2/u9 0 ok".
  void OnJoinOtherRoom(const CrossRoomLinkMicParams& p,
                       NetworkError code,
                       const std::string& message) override {
    events.push_back("OnJoinOtherRoom " + p.destination_room_id + "/" +
                     p.user_id + " " + std::to_string(code) + " " + message);
  }
  // The parameters are dropped, so the text does not tell which room was left.
  void OnLeftOtherRoom(const CrossRoomLinkMicParams&,
                       NetworkError code,
                       const std::string& message) override {
    events.push_back("OnLeftOtherRoom " + std::to_string(code) + " " + message);
  }
  // The payload goes last and unescaped, so blanks inside it cannot be confused with the fields
  // before it.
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
  // Copied whole, not as text, so a test can look at single fields.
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
  // Ids are parted by commas with none at the end: {"a", "b"} gives "a,b" and an empty list gives
  // "". The comma depends on the text so far, so an empty first id leaves no trace: {"", "b"}
  // gives "b".
  static std::string Ids(const std::vector<std::string>& ids) {
    std::string out;
    for (const std::string& id : ids)
      out += (out.empty() ? "" : ",") + id;
    return out;
  }
  // Reduces the users to their ids and hands them to the overload above; the order stays, the
  // other fields of UserInfo are lost.
  static std::string Ids(const std::vector<UserInfo>& users) {
    std::vector<std::string> ids;
    for (const UserInfo& u : users)
      ids.push_back(u.user_id);
    return Ids(ids);
  }
  // The order of the ids is part of the text: "a,b" and "b,a" are different events. An empty list
  // is still recorded, as the name and one blank.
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
  // An empty first list leaves "OnFirstUserListReceived " behind, which tells it from a list that
  // was not reported at all.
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
    // The exchange moves the reports out and leaves an empty list, so a second call returns
    // nothing until the test adds more.
    return std::exchange(event_reports, {});
  }
  // Filled by the test before the manager asks for it; the call above empties it.
  std::vector<EventReport> event_reports;
  // Publishing results, one line each: the call's name and arguments.
  static std::string Line(const std::vector<std::string>& parts) {
    // An empty part still adds its blank once there is text before it: {"A", "0", ""} gives "A 0
    // ". Results without a message therefore end in a blank.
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
  // The type stands before the code, so "OnCdnPublishingStarted 1 0 ok" means type 1 and code 0.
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
  // With both `m` and `extra` empty the text ends in two blanks, one for each part.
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
  // Two numbers follow the url, first the state and then the code; an expected text with them
  // swapped does not match.
  void OnCdnStreamStateChanged(const std::string& url,
                               int32_t state,
                               NetworkError code,
                               const std::string& m,
                               const std::string& extra) override {
    events.push_back(
        Line({"OnCdnStreamStateChanged", url, std::to_string(state),
              std::to_string(code), m, extra}));
  }
  // Compares whole texts: "OnError 1" does not count "OnError 1 denied". KeepAliveTest::Events
  // searches by prefix instead.
  int CountEvent(const std::string& what) const {
    return static_cast<int>(std::count(events.begin(), events.end(), what));
  }

  // OnJoinRoom fills this with a braced list, so the order of the fields has to match the order
  // there.
  struct Join {
    int32_t code;
    std::string message;
    VexaRole role;
  };
  // Both values have to match: a point with the same event but another code is not counted.
  int CountPoints(uint32_t event, int64_t code) const {
    return static_cast<int>(
        std::count_if(points.begin(), points.end(), [&](const KeyPathPoint& p) {
          return p.event == event && p.code == code;
        }));
  }

  // This list and the three below only grow. The fixture keeps one client for the whole test, so
  // after a second MakeManager the results of the first manager still come first.
  std::vector<Join> joins;
  std::vector<std::string> events;
  std::vector<VexaServerConfig> configs;
  std::vector<KeyPathPoint> points;
};

// Stands in for the real ping tool without sending anything: it counts starts and reported signal
// timeouts and ignores the other calls.
class FakePingTool : public PingTool {
 public:
  void Initialize() override {}
  void Terminate() override {}
  // Stop does not lower this, so it counts calls and does not say whether pinging is running.
  void Start() override { ++starts; }
  void Stop() override {}
  void SetPingPolicy(const PingPolicy&) override {}
  void SetDefaultPingIpList(const std::vector<std::string>&) override {}
  void SignalTimeOut() override { ++signal_timeouts; }
  void UpdateNetworkQuality(uint32_t) override {}
  void RequestPingFromServer() override {}
  void ReportPingResult() override {}
  // Both round trip times are a constant 0, so nothing a test sees can depend on a measured delay.
  uint32_t GetGatewayRtt() override { return 0; }
  uint32_t GetIpListRtt() override { return 0; }
  int starts = 0;
  int signal_timeouts = 0;
};

// The app's transport: IPv4 packets go to the simulator through the link.
class LinkTransport : public Engine::TransportDelegate {
 public:
  // The protocol is ignored: packets for UDP and TCP take the same way into the simulator.
  void SendPacket(const void* data,
                  int length,
                  const IPEndPoint& destination,
                  Protocol) override {
    // Such a packet is dropped without a word, and to the sender it looks lost on the way. The
    // check for IPv4 is needed because the code below would take the first four of sixteen IPv6
    // bytes for an address.
    if (!link || !destination.address().IsIPv4())
      return;
    const auto& b = destination.address().bytes();
    // Each byte is widened before its shift, as a byte of 128 or more shifted by 24 would not fit
    // a signed int. 127, 0, 0, 10 becomes 0x7F00000A.
    const room_sim::Endpoint to{static_cast<uint32_t>(b[0]) << 24 |
                                    static_cast<uint32_t>(b[1]) << 16 |
                                    static_cast<uint32_t>(b[2]) << 8 | b[3],
                                destination.port()};
    // The length is passed along, so zero bytes inside the packet do not cut it short.
    link->FromClient(to, std::string(static_cast<const char*>(data),
                                     static_cast<size_t>(length)));
  }
  // Not owned. MakeSim points it at each new link, after the transport that could still send
  // through the old one is gone.
  room_sim::RoomSimLink* link = nullptr;
};

// Posts every signal packet to the manager by weak pointer, as the engine.
class EngineSide : public TransportChannel::Delegate {
 public:
  // The manager gets the packet from a task of its own, not inside the transport's receive call.
  // That task runs at the next turn of the runner, which is why Pump ends each step with
  // RunUntilIdle.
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
  // Not passed on, so the manager does not learn of channel errors this way.
  void OnChannelError(uint32_t, TransportProtocol) override {}
  // Set by MakeManager for each new manager. A packet task that outlives its manager finds the
  // pointer invalid and is dropped.
  mav_base::WeakPtr<SignalManager> manager;
};

// One traced packet, used for received ones as well as sent ones. `ms` counts from the latest
// Join.
struct Sent {
  int64_t ms;
  SignalManager::TraceEvent e;
};

}  // namespace sigtest
}  // namespace vexa

#endif  // VEXA_TEST_SIGNAL_MANAGER_TEST_FAKES_H_
