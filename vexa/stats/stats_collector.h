// StatsCollector turns the statistics records of a room's channels into
// what leaves the room engine as statistics: the values of each heartbeat,
// the periodic stats reports to the access server, the statistics and
// network-quality callbacks of the application and the room statistics the
// completion reporter accumulates.
//
// The signal manager owns one collector for its lifetime and calls it on its
// own sequence (the engine's main queue); the collector reads the signal
// manager, and reaches the transport, the ping tool and the engine client,
// only through the Host interface below. It keeps almost no state of its own
// and takes no lock.
#ifndef VEXA_STATS_STATS_COLLECTOR_H_
#define VEXA_STATS_STATS_COLLECTOR_H_

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/optional.h"
#include "mavel_base/core/thread_manager.h"
#include "net/base/ip_endpoint.h"
#include "vexa/internal/heartbeat_stats.h"
#include "vexa/internal/report_records.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stats_report_records.h"
#include "vexa/internal/stream_type.h"
#include "vexa/qos/control_options.h"
#include "vexa/stats/channel_stats.h"
#include "vexa/stats/room_stats.h"

namespace mav_base {
class TickClock;
}  // namespace mav_base

namespace vexa {

// The application's stage as the signal manager reports it.
enum AppStageEvent : int32_t {
  kAppStageForeground = 0,
  kAppStageBackground = 1,
};

// The codec number of the reports for a mavel::video::VideoCodec: c + 1,
// or 0 for a codec above 3.
uint32_t ConvertCodecType(uint32_t codec);

class StatsCollector {
 public:
  // What the collector reads of the signal manager and reaches through it.
  // Called on the signal manager's sequence only.
  class Host {
   public:
    virtual ~Host() = default;

    // 3 = entered.
    virtual int GetRoomState() const = 0;
    // 3 = connected.
    virtual int GetConnectionState() const = 0;
    virtual uint32_t GetRtt() const = 0;
    // The server's upstream packet counters: expected and received.
    virtual uint32_t GetUpstreamExpectedPackets() const = 0;
    virtual uint32_t GetUpstreamReceivedPackets() const = 0;
    virtual std::string GetUserId() const = 0;
    virtual uint64_t GetTinyid() const = 0;
    virtual uint32_t GetRole() const = 0;
    // The media state of every remote user, by tinyid.
    virtual std::map<uint64_t, MediaState> GetUserMediaStates() const = 0;
    // Anchor network information by user id; `jitter` holds the anchor's
    // round-trip time.
    virtual std::map<std::string, internal::AnchorNetInfo> GetAnchorNetInfo()
        const = 0;
    // The local user's quality entry.
    virtual VexaQualityInfo GetOwnQuality() const = 0;
    virtual mav_base::Optional<AudioQoSControl> GetAudioQosControl() const = 0;
    virtual mav_base::Optional<mav_net::IPEndPoint> GetServerEndpoint()
        const = 0;
    // Room basic information positions 3 and 5.
    virtual uint32_t GetRoomBasicValue3() const = 0;
    virtual uint32_t GetRoomBasicValue5() const = 0;
    // The server's two values for one local stream: first, second.
    virtual std::pair<uint32_t, uint32_t> GetStreamServerValues(
        int32_t stream_type) const = 0;

    // Transport channel.
    virtual uint32_t GetEstimatedBandwidth() = 0;
    // The value of the transport's statistics the server reports carry.
    virtual uint32_t GetTransportValue() = 0;
    virtual uint64_t GetSentBytes() = 0;
    virtual uint64_t GetReceivedBytes() = 0;
    // Ping tool.
    virtual uint32_t GetGatewayRtt() = 0;
    virtual uint32_t GetIpListRtt() = 0;

    virtual void RequestStatsReport(
        const mav_base::Optional<LocalChannelStatsReport>& local,
        const std::vector<RemoteChannelStatsReport>& remote) = 0;

    // Engine client.
    virtual AudioDeviceStats GetAudioDeviceStats() = 0;
    virtual void OnUpdateRoomStats(const RoomStats& stats) = 0;
    // False when the completion reporter holds no such value.
    virtual bool GetCompletionReporterAccumulatedValue(uint32_t type,
                                                       uint64_t tinyid,
                                                       int32_t stream_type,
                                                       uint32_t* value) = 0;
    virtual void OnNetworkQuality(
        const std::vector<VexaQualityInfo>& quality) = 0;
    virtual void OnStatsCollected(const VexaStats& stats) = 0;

    virtual std::string ToString() const = 0;
  };

  // Process and system values; the real ones by default.
  struct SystemValues {
    float app_cpu = 0;  // fractions of 1
    float sys_cpu = 0;
    uint32_t app_memory = 0;  // MiB
    uint32_t network_type = 0;
    core::ZyThreadManager::QueueStatusSummary queues;
  };
  using SystemReader = std::function<SystemValues()>;

  struct StatsForHeartbeat {
    uint32_t expected_packets = 0;
    uint32_t received_packets = 0;
    uint32_t estimated_bandwidth = 0;
    uint32_t system_cpu = 0;  // percent
    // Set, and `audio_values` filled, only with a local audio channel.
    mav_base::Optional<uint32_t> audio_bitrate;
    // N9, N12, N10, N11.
    uint32_t audio_values[4] = {};
    // Stream type, V2, V3, V8, ConvertCodecType(V9), L16, L14, L15.
    std::vector<VideoStats> video_stats;
  };

  // Completion reporter value types read for the application's statistics.
  static constexpr uint32_t kAudioBlockTime = 40008;
  static constexpr uint32_t kAudioBlockBase = 40009;

  // Without a host (a collector not yet bound to a signal manager) every
  // operation that needs one does nothing and reports zeros.
  StatsCollector();
  // `host` and `clock` are not owned and outlive the collector; a null
  // clock is the default tick clock.
  explicit StatsCollector(Host* host,
                          const mav_base::TickClock* clock = nullptr);
  StatsCollector(const StatsCollector&) = delete;
  StatsCollector& operator=(const StatsCollector&) = delete;
  ~StatsCollector();

  void SetSystemReaderForTesting(SystemReader reader);

  StatsForHeartbeat GetStatsForHeartbeat(
      const std::vector<LocalChannelStats>& local,
      const std::vector<RemoteChannelStats>& remote);
  // With the channel statistics of every odd heartbeat: adds the local
  // streams' sent and received packets to `stream_packets_`.
  void CollectLocalStreamPacketStats(
      const std::vector<LocalChannelStats>& local);
  // With every fourth heartbeat: the reports, the room statistics and the
  // callbacks.
  void CollectStats(const std::vector<LocalChannelStats>& local,
                    const std::vector<RemoteChannelStats>& remote);
  // System CPU at 85 % or more.
  bool IsLowPerformance(const std::vector<LocalChannelStats>& local,
                        const std::vector<RemoteChannelStats>& remote);

  void SetAppStage(AppStageEvent stage);
  void NotifyJoinRoomSuccess();
  void EnableChorus(bool enable);

  std::string ToString() const;

  // The steps of CollectStats, for tests.
  mav_base::Optional<LocalChannelStatsReport> GetLocalChannelStatsReport(
      const std::vector<LocalChannelStats>& local);
  std::vector<RemoteChannelStatsReport> GetRemoteChannelStatsReport(
      const std::vector<RemoteChannelStats>& remote);
  void DoRemoteChannelsReport(std::vector<RemoteChannelStatsReport> reports);
  RoomStats GetRoomStats(
      const std::vector<LocalChannelStats>& local,
      const std::vector<RemoteChannelStats>& remote,
      const mav_base::Optional<LocalChannelStatsReport>& local_report);
  VexaStats GetVexaStats(
      const std::vector<LocalChannelStats>& local,
      const std::vector<RemoteChannelStats>& remote,
      const mav_base::Optional<LocalChannelStatsReport>& local_report,
      const std::vector<RemoteChannelStatsReport>& remote_reports);
  std::vector<VexaQualityInfo> GetVexaQualityInfo(
      const std::vector<VexaRemoteStats>& remote_list);

  void set_audio_device_stats_for_testing(const AudioDeviceStats& stats) {
    audio_device_stats_ = stats;
  }

 private:
  int64_t NowMs() const;
  SystemValues ReadSystem() const;
  uint32_t UpstreamLoss() const;
  void AddRemoteVideoValues(const RemoteChannelStats& record,
                            RemoteChannelStatsReport* report) const;
  void TakeStreamPackets(int32_t stream_type,
                         mav_base::Optional<uint32_t>* sent,
                         mav_base::Optional<uint32_t>* received);

  Host* const host_;
  const mav_base::TickClock* const clock_;
  SystemReader system_reader_;

  int32_t app_stage_ = kAppStageForeground;
  int64_t foreground_time_ = 0;
  int64_t join_time_ = 0;
  AudioDeviceStats audio_device_stats_;
  // Per local stream type: packets sent and received since the room
  // statistics last took them.
  std::unordered_map<int32_t, std::pair<uint32_t, uint32_t>> stream_packets_;
  bool chorus_ = false;
};

}  // namespace vexa

#endif  // VEXA_STATS_STATS_COLLECTOR_H_
