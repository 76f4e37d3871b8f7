// SignalManager::StatsHost: what the stats collector reads of the signal
// manager and reaches through it. Owned by the manager, which outlives the
// collector pointing to it; called on the manager's sequence only.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_STATS_HOST_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_STATS_HOST_H_

#include <algorithm>

#include "vexa/ping/ping_tool.h"
#include "vexa/signal_manager.h"
#include "vexa/transport/transport_channel.h"

namespace vexa {

// Answers the stats collector by reading the signal manager's live members at each call, so
// nothing is cached here and two successive calls may see different states. Being nested in
// SignalManager, it can reach the manager's private members directly. Room figures are copied out
// of room_state_, while transport_, ping_tool_ and client_ may be null and are tested on each use,
// a missing one giving zero, false or a default value. Results flow the other way: they are passed
// on to client_ and dropped when there is none, except that report requests go to the manager
// itself.
class SignalManager::StatsHost : public StatsCollector::Host {
 public:
  explicit StatsHost(SignalManager* manager) : manager_(manager) {}

  int GetRoomState() const override {
    return static_cast<int>(manager_->state_.load());
  }
  int GetConnectionState() const override {
    return static_cast<int>(manager_->room_state_.connection_state);
  }
  uint32_t GetRtt() const override {
    // The clamp comes before the cast because a negative rtt_ms would turn into a huge unsigned
    // value: -1 would be reported as 4294967295, but here gives 0.
    return static_cast<uint32_t>(std::max(manager_->room_state_.rtt_ms, 0));
  }
  uint32_t GetUpstreamExpectedPackets() const override {
    return manager_->room_state_.expected_packets;
  }
  uint32_t GetUpstreamReceivedPackets() const override {
    return manager_->room_state_.received_packets;
  }
  std::string GetUserId() const override {
    return manager_->room_state_.join_params.user_id;
  }
  uint64_t GetTinyid() const override { return manager_->room_state_.tinyid; }
  uint32_t GetRole() const override {
    return manager_->room_state_.join_params.role;
  }
  std::map<uint64_t, MediaState> GetUserMediaStates() const override {
    return manager_->remote_user_manager_.GetUserMediaStates();
  }
  std::map<std::string, internal::AnchorNetInfo> GetAnchorNetInfo()
      const override {
    // Returned by value, so the collector's map does not change when the manager later updates
    // room_state_.
    return manager_->room_state_.anchor_net_info;
  }
  VexaQualityInfo GetOwnQuality() const override {
    return VexaQualityInfo(
        std::string(),
        static_cast<uint32_t>(manager_->room_state_.quality.quality));
  }
  mav_base::Optional<AudioQoSControl> GetAudioQosControl() const override {
    return manager_->room_state_.control_options.audio_control;
  }
  mav_base::Optional<mav_net::IPEndPoint> GetServerEndpoint() const override {
    return manager_->room_state_.access_server;
  }
  // Nothing in the manager carries these yet.
  uint32_t GetRoomBasicValue3() const override { return 0; }
  uint32_t GetRoomBasicValue5() const override { return 0; }
  std::pair<uint32_t, uint32_t> GetStreamServerValues(
      int32_t /*stream_type*/) const override {
    return {0, 0};
  }

  uint32_t GetEstimatedBandwidth() override {
    // A result of 0 can mean either that there is no transport or that the transport itself
    // reports 0; the collector cannot tell them apart.
    return manager_->transport_ ? manager_->transport_->GetEstimatedBandwidth()
                                : 0;
  }
  // The transport's statistics name no value for the server reports.
  uint32_t GetTransportValue() override { return 0; }
  uint64_t GetSentBytes() override {
    // The total falls back to 0 whenever transport_ is null, so a reader that subtracts successive
    // values must allow for a smaller one.
    return manager_->transport_ ? manager_->transport_->GetStats().sent_bytes
                                : 0;
  }
  uint64_t GetReceivedBytes() override {
    return manager_->transport_ ? manager_->transport_->GetStats().recv_bytes
                                : 0;
  }
  uint32_t GetGatewayRtt() override {
    return manager_->ping_tool_ ? manager_->ping_tool_->GetGatewayRtt() : 0;
  }
  uint32_t GetIpListRtt() override {
    return manager_->ping_tool_ ? manager_->ping_tool_->GetIpListRtt() : 0;
  }

  void RequestStatsReport(
      const mav_base::Optional<LocalChannelStatsReport>& local,
      const std::vector<RemoteChannelStatsReport>& remote) override {
    // Handed over without a client_ check, so a request still reaches the manager when no client
    // is set.
    manager_->RequestStatsReport(local, remote);
  }

  AudioDeviceStats GetAudioDeviceStats() override {
    return manager_->client_ ? manager_->client_->GetAudioDeviceStats()
                             : AudioDeviceStats();
  }
  void OnUpdateRoomStats(const RoomStats& stats) override {
    if (manager_->client_)
      manager_->client_->OnUpdateRoomStats(stats);
  }
  bool GetCompletionReporterAccumulatedValue(uint32_t type,
                                             uint64_t tinyid,
                                             int32_t stream_type,
                                             uint32_t* value) override {
    // Without a client the && stops early: the result is false and *value is left unwritten, so
    // callers must look at the result before reading it.
    return manager_->client_ &&
           manager_->client_->GetCompletionReporterAccumulatedValue(
               type, tinyid, stream_type, value);
  }
  void OnNetworkQuality(const std::vector<VexaQualityInfo>& quality) override {
    if (manager_->client_)
      manager_->client_->OnNetworkQuality(quality);
  }
  void OnStatsCollected(const VexaStats& stats) override {
    if (manager_->client_)
      manager_->client_->OnStatsCollected(stats);
  }

  std::string ToString() const override { return manager_->ToString(); }

 private:
  // Set once and not tested for null by the methods, so the constructor must be given a valid
  // manager.
  SignalManager* const manager_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_STATS_HOST_H_
