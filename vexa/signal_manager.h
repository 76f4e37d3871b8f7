// SignalManager: the room engine's signalling client. It asks the signal
// servers for access (a stored token, or a key exchange), fetches the
// server configuration, enters the room on an access server, checks,
// decrypts and routes every received signal packet, sends every request
// as a signal task, and reports results to the engine through Client.
//
// The manager owns the session's state and dispatches to the parts that
// hold its code by concern (vexa/signal_manager/): the join flow, staying
// in the room, the receive path, server pushes, in-room requests and
// switches, publishing, and the stats collector's host.
//
// One per engine, created and owned by the engine and living on the
// engine's main business queue: every method runs there. The engine posts
// each received signal packet to DeliverPacket bound to GetWeakPtr(); the
// staggered queries and reconnects it posts to itself are bound the same
// way, so they are dropped once the manager is gone. No locks; the quit
// reason is atomic.
//
// The wire is kept as the servers speak it, weaknesses included: frame
// heads travel in clear, a body not longer than the tag is taken
// unauthenticated (a 1-byte body passes as it came), and an access answer
// can turn the access servers' encryption off. A request that cannot be
// sealed is never sent in clear. No log line carries the user signature,
// a token, a session or enter-room key, or the private map key.
#ifndef VEXA_SIGNAL_MANAGER_H_
#define VEXA_SIGNAL_MANAGER_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/functional/cancelable_callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/observer_list.h"
#include "base/optional.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/persist_storage.h"
#include "mavel_base/log/online_logger.h"
#include "net/base/ip_endpoint.h"
#include "vexa/app_terminate_manager.h"
#include "vexa/channel/remote_user_manager.h"
#include "vexa/common/rtt_observer.h"
#include "vexa/common/transport_protocol.h"
#include "vexa/crypto/packet_crypto.h"
#include "vexa/internal/biz_info_parser.h"
#include "vexa/internal/heartbeat_stats.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/media_records.h"
#include "vexa/internal/report_records.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stats_report_records.h"
#include "vexa/internal/user_info.h"
#include "vexa/internal/vexa_init_params.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/mixed_transcoding/mixed_transcoding_manager.h"
#include "vexa/mixed_transcoding/publish_media_stream_manager.h"
#include "vexa/qos/control_options.h"
#include "vexa/signal/signal_task.h"
#include "vexa/signal_manager/signal_room_state.h"
#include "vexa/signal_manager_interface.h"
#include "vexa/signal_server_resolver.h"
#include "vexa/signal_task_controller.h"
#include "vexa/stats/channel_stats.h"
#include "vexa/stats/function_request_stats_util.h"
#include "vexa/stats/room_stats.h"
#include "vexa/stats/stats_collector.h"
#include "vexa/switch_role_controller.h"

namespace vexa {

class SignalJoinFlow;
class SignalKeepAlive;
class SignalPushHandler;
class SignalInRoomRequests;
class SignalPublishing;
class SignalPacketReceiver;
class AccessC2SResponse;
class AccessChannelHeader;
class AccessS2CRequest;
class LocalChannelManager;
class RttObserver;
class S2CResponseHeader;
struct VideoQoSControl;
class PingTool;
class RemoteChannelManagerProxy;
class RemoteMessageChannel;
class SignalHeaderMessage;
class StorageProxy;
class TransportChannel;

// "Api", "SwitchNetType", "ChangeRole", "Timeout", "ChangeRoleError",
// "Redirect"; "None" otherwise.
const char* EnterRoomReasonToString(int32_t reason);

class SignalManager : public SignalManagerInterface,
                      public RemoteUserManager::Observer,
                      public AppTerminateManager::Observer,
                      public SignalServerResolver::Observer,
                      public MixedTranscodingManager::Client,
                      public SignalTask::Client,
                      public SignalTaskController::Client,
                      public PublishMediaStreamManager::Delegate,
                      public FunctionRequestStatsUtil::Client {
 public:
  // The engine side. Every call comes on the manager's sequence.
  class Client {
   public:
    virtual void OnError(NetworkError code, const std::string& message) {}
    virtual void OnJoinRoom(int32_t code,
                            const std::string& message,
                            VexaRole role) {}
    virtual void OnLeftRoom() {}
    virtual void OnKickOut(int32_t code, const std::string& message) {}
    virtual void OnSwitchRoom(int32_t code,
                              const std::string& message,
                              VexaRole role) {}
    virtual void OnSwitchRole(NetworkError code,
                              const std::string& message,
                              VexaRole role) {}
    virtual void OnConnectionStateChanged(uint32_t old_state,
                                          uint32_t new_state) {}
    virtual void OnUserOnline(const std::vector<UserInfo>& users) {}
    virtual void OnUserOffline(const std::vector<UserInfo>& users) {}
    virtual void OnServerConfig(const VexaServerConfig& config) {}
    virtual void OnCustomMessageSent(uint32_t stream_id, uint32_t seq) {}
    virtual void OnCustomMessageReceived(
        const internal::RecvCustomMessage& message) {}
    virtual void OnJoinOtherRoom(const CrossRoomLinkMicParams& params,
                                 NetworkError code,
                                 const std::string& message) {}
    virtual void OnLeftOtherRoom(const CrossRoomLinkMicParams& params,
                                 NetworkError code,
                                 const std::string& message) {}
    virtual void OnMixedTranscodingStarted(NetworkError code,
                                           const std::string& message) {}
    virtual void OnMixedTranscodingStopped(NetworkError code,
                                           const std::string& message) {}
    virtual void OnCdnPublishingStarted(uint32_t stream_type,
                                        NetworkError code,
                                        const std::string& message) {}
    virtual void OnCdnPublishingStopped(uint32_t stream_type,
                                        NetworkError code,
                                        const std::string& message) {}
    virtual void OnThirdPartyCdnPublishingStarted(const std::string& stream_id,
                                                  NetworkError code,
                                                  const std::string& message) {}
    virtual void OnThirdPartyCdnPublishingStopped(const std::string& stream_id,
                                                  NetworkError code,
                                                  const std::string& message) {}
    virtual void OnStartPublishMediaStream(const std::string& task_id,
                                           NetworkError code,
                                           const std::string& message,
                                           const std::string& extra_info) {}
    virtual void OnUpdatePublishMediaStream(const std::string& task_id,
                                            NetworkError code,
                                            const std::string& message,
                                            const std::string& extra_info) {}
    virtual void OnStopPublishMediaStream(const std::string& task_id,
                                          NetworkError code,
                                          const std::string& message,
                                          const std::string& extra_info) {}
    // `url` is the publish URL the push names.
    virtual void OnCdnStreamStateChanged(const std::string& url,
                                         int32_t state,
                                         NetworkError code,
                                         const std::string& message,
                                         const std::string& extra_info) {}
    virtual void OnStatsCollected(const VexaStats& stats) {}
    virtual void OnUpdateRoomStats(const RoomStats& stats) {}
    virtual AudioDeviceStats GetAudioDeviceStats() {
      return AudioDeviceStats();
    }
    virtual std::vector<EventReport> GetEventReports() { return {}; }
    // False when the completion reporter holds no such value.
    virtual bool GetCompletionReporterAccumulatedValue(uint32_t type,
                                                       uint64_t tinyid,
                                                       int32_t stream_type,
                                                       uint32_t* value) {
      return false;
    }
    // The local user's entry first (empty user id), then one per remote
    // user or anchor.
    virtual void OnNetworkQuality(const std::vector<VexaQualityInfo>& quality) {
    }
    virtual void OnKeyPathPointAdded(const KeyPathPoint& point) {}
    virtual void OnUserEnter(const std::vector<std::string>& user_ids) {}
    virtual void OnUserExit(const std::vector<std::string>& user_ids) {}
    virtual void OnFirstUserListReceived(const std::vector<UserInfo>& users) {}
    virtual void OnJoinRoomServerConfig(bool hevc_encode_on) {}
    virtual void OnRemoteUsersEmpty(bool empty) {}
    virtual void OnRequestAuxSeat(NetworkError code,
                                  const std::string& message) {}
    virtual ~Client() = default;
  };

  // What the probe's trace shows of a packet: one handed to the transport
  // (`sent`) or one dispatched after its checks. `auth` is "key" for a
  // key-exchange access query and "token" otherwise.
  struct TraceEvent {
    bool sent = false;
    uint32_t cmd = 0;
    uint32_t seq = 0;
    mav_net::IPEndPoint peer;
    TransportProtocol protocol = kTransportProtocolUdp;
    std::string auth;
    int32_t code = 0;
  };
  using TraceSink = std::function<void(const TraceEvent&)>;

  struct ServerCandidate {
    mav_net::IPEndPoint endpoint;
    uint8_t protocol = 0;  // 1 UDP, 2 TCP; 0: none
    bool reachable = true;
    bool tried = false;
  };

  // The signal servers to query, in order, and the ones being queried.
  struct SignalServerCandidate {
    SignalServerCandidate();
    ~SignalServerCandidate();

    void AppendToPrimaryCandidate(const std::vector<ServerCandidate>& add);
    void AppendToSecondaryCandidate(const std::vector<ServerCandidate>& add);
    ServerCandidate GetNextPrimaryCandidate();
    ServerCandidate GetNextSecondaryCandidate();
    bool RemoveRequestingPrimaryCandidate(const mav_net::IPEndPoint& e);
    bool RemoveRequestingSecondaryCandidate(const mav_net::IPEndPoint& e);
    bool IsAllPrimaryCandidateUnreachable(const mav_net::IPEndPoint& e);
    bool IsValidAddress(const mav_net::IPEndPoint& e) const;
    uint8_t GetAddressProtocol(const mav_net::IPEndPoint& e) const;
    bool IsValidCandidateServers(const ServerCandidate& c) const;
    void Reset();

    std::vector<ServerCandidate> primary;
    std::vector<ServerCandidate> secondary;
    std::list<ServerCandidate> requesting_primary;
    std::list<ServerCandidate> requesting_secondary;
    int local_ip_stack = 0;

   private:
    void AppendCandidates(std::vector<ServerCandidate>* list,
                          const std::vector<ServerCandidate>& add);
    ServerCandidate GetNextCandidate(std::vector<ServerCandidate>* list,
                                     std::list<ServerCandidate>* requesting,
                                     size_t limit);
  };

  // One transport connection made for a request; closed with it.
  class NetworkChannel {
   public:
    NetworkChannel(TransportChannel* transport,
                   const mav_net::IPEndPoint& endpoint,
                   TransportProtocol protocol,
                   scoped_refptr<mavel::OnlineLogger> logger);
    NetworkChannel(const NetworkChannel&) = delete;
    NetworkChannel& operator=(const NetworkChannel&) = delete;
    ~NetworkChannel();

    uint32_t id() const { return id_; }

   private:
    TransportChannel* const transport_;
    uint32_t id_ = 0;
  };

  struct CheckResult {
    int32_t code = 0;
    std::string message;
  };

  // The built-in signal-server key of this build (66 hex digits); empty
  // unless the build sets it.
  static const char kBuiltInSignalServerPublicKey[];

  SignalManager(Client* client,
                TransportChannel* transport,
                scoped_refptr<mavel::OnlineLogger> logger,
                SignalServerResolver* resolver,
                scoped_refptr<mavel::PersistStorage> storage,
                mavel::EnvironmentConfig* environment,
                PingTool* ping_tool);
  SignalManager(const SignalManager&) = delete;
  SignalManager& operator=(const SignalManager&) = delete;
  ~SignalManager() override;

  // Set by the engine after construction; may stay null.
  void set_remote_channel_manager(RemoteChannelManagerProxy* proxy) {
    remote_channel_manager_ = proxy;
  }
  void set_local_channel_manager(LocalChannelManager* manager) {
    local_channel_manager_ = manager;
    switch_role_controller_->set_local_channel_manager(manager);
  }

  mav_base::WeakPtr<SignalManager> GetWeakPtr() {
    return weak_factory_.GetWeakPtr();
  }

  // --- join ------------------------------------------------------------
  void JoinRoom(const VexaInitParams& params);
  CheckResult CheckJoinRoomParam(const VexaInitParams& params) const;
  bool CheckRoomId(uint32_t room_id, const std::string& str_room_id) const;
  static bool IsRoomIdValid(const std::string& str_room_id);
  void SetPreferLocalIPStack(int stack);
  void SetFixedTransportProtocol(TransportProtocol protocol);
  // The application encrypts its media itself.
  void SetCustomEncryption(bool enable) {
    room_state_.custom_encryption = enable;
  }

  // --- receiving -------------------------------------------------------
  void DeliverPacket(const mavel::CopyOnWriteBuffer& buffer,
                     const mav_net::IPEndPoint& source,
                     mav_base::TimeTicks receive_time);
  // 0 signal server, 1 access server, 3 unknown.
  int FromServer(const mav_net::IPEndPoint& endpoint) const;

  // --- state -----------------------------------------------------------
  uint32_t GetRoomState() override;
  uint32_t GetRtt() override;
  std::string ToString() const;
  void Reset(bool keep_enter_room, bool keep_remote_info);

  uint32_t connection_state() const { return room_state_.connection_state; }
  TransportProtocol transport_protocol() const { return room_state_.protocol; }
  mav_base::Optional<mav_net::IPEndPoint> access_server() const {
    return room_state_.access_server;
  }
  uint64_t tinyid() const { return room_state_.tinyid; }
  uint32_t room_index() const { return room_state_.room_index; }
  uint32_t room_id() const { return room_state_.room_id; }
  int32_t enter_room_reason() const { return room_state_.enter_room_reason; }

  // SignalManagerInterface (in-room requests; sent only once joined):
  void Subscribe(const std::set<UserInfo>& users) override;
  void RequestKeyFrame(uint64_t tinyid, uint32_t stream_type) override;
  void SendRpsAck(const internal::RpsAck& ack) override;
  void SendArq(const internal::ArqRequestData& request) override;
  void OnVideoDecodeAbilityChanged(const VideoDecodeAbility& ability) override;

  // RemoteUserManager::Observer:
  void OnUserListChanged(const std::vector<RemoteUserInfo>& entered,
                         const std::vector<RemoteUserInfo>& left) override;
  void OnAvUserStateChanged(const std::vector<UserInfo>& added,
                            const std::vector<UserInfo>& changed,
                            const std::vector<UserInfo>& removed) override;
  void OnAvUserListChanged(const std::vector<std::string>& added,
                           const std::vector<std::string>& removed) override;
  void OnRemoteUsersEmpty(bool empty) override;

  // AppTerminateManager::Observer:
  void OnAppTerminate() override;

  // SignalServerResolver::Observer:
  void OnAddressResolved(
      const std::vector<internal::ServerInfo>& servers) override;

  // MixedTranscodingManager::Client:
  void RequestStartMixedTranscoding(const MixedTranscodingConfig& config,
                                    const std::string& session_id,
                                    bool is_new_stream) override;
  void RequestStopMixedTranscoding(const std::string& session_id,
                                   bool is_new_stream) override;
  void OnMixedTranscodingResult(bool is_start,
                                int32_t code,
                                const std::string& message) override;

  // SignalTask::Client:
  void OnSignalPacketSend(SignalTask* task) override;
  void HandleSignalTimeout(SignalTask* task) override;
  void QueryRetryInterval(uint32_t cmd,
                          int32_t* retry_count,
                          int32_t* interval_ms,
                          uint32_t retry_index) override;
  void RemoveChannelIfNeeded(uint32_t channel_id) override;

  // SignalTaskController::Client:
  void OnTaskRunningNotify(const SignalTask* task) override;

  // PublishMediaStreamManager::Delegate:
  uint64_t SendPublishMediaStreamSignal(
      const std::string& task_id,
      const std::string& session_id,
      internal::PublishMediaStreamType type,
      const internal::PublishMediaStreamParams& params) override;
  void NotifyPublishMediaStreamResult(internal::PublishMediaStreamType type,
                                      const std::string& task_id,
                                      int32_t code,
                                      const std::string& message,
                                      const std::string& extra_info) override;
  void PutStringToStorage(const std::string& key,
                          const std::string& value) override;
  mav_base::Optional<std::string> GetStringFromStorage(
      const std::string& key) override;
  void ClearStringInStorage(const std::string& key) override;

  // FunctionRequestStatsUtil::Client:
  void OnTrackFunctionRequestStats(int32_t event,
                                   const std::string& json) override;

  // --- staying in the room ---------------------------------------------
  // Leaves the room. `quit_reason` 1: the application's leave (owes
  // OnLeftRoom), 2: the app ends, 4: a kick-out. `skip_clean_up` keeps the
  // session's settings for a join into another room.
  void LeaveRoom(uint32_t quit_reason, bool skip_clean_up);
  // The transport reports that `channel_id` failed.
  void OnTransportChannelError(uint32_t channel_id);
  // Media channels report received media.
  void OnMediaReceiving();
  // A non-empty key replaces the join's private map key.
  void UpdatePrivateMapKey(const std::string& key);
  // Asks the access server for the full user list of the room.
  void RequestFullSync(uint32_t sync_seq);
  // Whether the channel's user publishes its stream type (the remote user
  // manager's audio/video user table).
  bool IsDataFlagSet(const internal::InnerChannelId& id) const {
    return remote_user_manager_.IsDataFlagSet(id);
  }
  // 1 when the app is in the background, else 0.
  static int GetAppBackgroundState();
  // Observers are not owned and must outlive their registration.
  void AddRttObserver(RttObserver* observer);
  void RemoveRttObserver(RttObserver* observer);
  int network_quality() const { return room_state_.quality.quality; }
  int loss_percent() const { return room_state_.quality.loss; }
  const std::vector<UserInfo>& av_user_list() const {
    return room_state_.av_user_list;
  }
  size_t sub_packet_group_count() const;
  mav_base::Optional<uint32_t> entered_channel_id() const {
    return room_state_.entered_channel_id;
  }

  // --- publishing ------------------------------------------------------
  // Cloud mixing, relayed CDN publishing of the local streams, publishing
  // to an external CDN and the publish-media-stream tasks. Each request is
  // a sequenced task, so requests of one kind never overlap; results come
  // back through Client.
  void StartMixedTranscoding(const MixedTranscodingConfig& config);
  void StopMixedTranscoding();
  void StartCdnPublishing(const std::string& stream_id, StreamType type);
  void StopCdnPublishing();
  void StartThirdPartyCdnPublishing(const ThirdPartyCdnConfig& config);
  void StopThirdPartyCdnPublishing();
  void StartPublishMediaStream(
      const PublishTarget& target,
      const std::shared_ptr<StreamEncoderParam>& encoder_param,
      const std::shared_ptr<StreamMixingConfig>& mixing_config);
  void UpdatePublishMediaStream(
      const std::string& task_id,
      const PublishTarget& target,
      const std::shared_ptr<StreamEncoderParam>& encoder_param,
      const std::shared_ptr<StreamMixingConfig>& mixing_config);
  // An empty task id stops every started task.
  void StopPublishMediaStream(const std::string& task_id);
  void SetMixStreamSeiMode(MixStreamSeiMode mode);
  // The server's stream encode configuration when it gave one, else the
  // local channels' big (or sub) stream and audio settings.
  StreamEncoderParam GetDefaultStreamEncoderParam();
  static StreamEncoderParam DefaultStreamEncoderParam(
      const mav_base::Optional<internal::ServerStreamEncodeConfig>& server,
      const internal::AbilityOptionsSettings& options);
  // The identities by which the task controller drops repeated and
  // superseded requests.
  static uint64_t MixingRequestHash(const std::string& session_id, bool flag);
  static uint64_t CdnStartRequestHash(const std::string& stream_id,
                                      uint32_t type);
  static uint64_t ThirdPartyCdnRequestHash(const std::string& stream_id,
                                           const std::string& url,
                                           uint32_t type);

  // --- tests and the probe ---------------------------------------------
  // The monotonic clock of timers, tasks and key-path points, and the wall
  // clock (ms since 1970) of token expiry and overload deadlines. Call
  // before the first join; null / empty: the real clocks.
  void SetClocksForTesting(const mav_base::TickClock* tick_clock,
                           std::function<int64_t()> wall_ms);
  void SetLocalIPStackDetectorForTesting(std::function<int()> detect);
  void SetTraceSink(TraceSink sink) { trace_ = std::move(sink); }
  SwitchRoleController* switch_role_controller_for_testing() {
    return switch_role_controller_.get();
  }
  FunctionRequestStatsUtil* function_stats_for_testing() {
    return function_stats_.get();
  }
  PublishMediaStreamManager* publish_manager_for_testing() {
    return publish_manager_.get();
  }
  RemoteUserManager* remote_user_manager_for_testing() {
    return &remote_user_manager_;
  }
  void set_switching_room_for_testing(bool on) {
    room_state_.switching_room = on;
  }
  // Schedules a reconnect for `reason` at once, as a failure of that kind
  // does.
  void ReconnectForTesting(int32_t reason);
  // In the room on `access_server` without a join, encryption off: for the
  // fuzzer of received packets.
  void EnterRoomForTesting(const mav_net::IPEndPoint& access_server,
                           uint32_t room_index,
                           uint64_t tinyid);
  // The network type and background state the system reports (null: the
  // system's own).
  void SetSystemStateForTesting(std::function<uint32_t()> network_type,
                                std::function<int()> background);
  size_t network_channel_count_for_testing() const {
    return network_channels_.size();
  }
  const SignalServerCandidate& signal_candidates_for_testing() const {
    return signal_candidates_;
  }

  // --- the local channel manager's calls ---------------------------------
  uint32_t location_id() const { return room_state_.location_id; }
  // The media packet key of the joined room.
  internal::CryptoState GetCryptoState() const;
  void RequestAuxVideoSeat(internal::AuxVideoRequestType type);
  void RequestUpdateLocalMediaState(uint32_t media_state);
  // Answers a server ARQ request (0x2107) while in the room.
  void SendArqResponse(const internal::ServerArqResponseData& data);
  // Several notices within 500 ms send one change of abilities, 500 ms
  // after the last.
  void NotifyAbilityOptionsChanged();
  // The TCP path's rate and frame rate replace those of the stored
  // streaming-control entries of the same stream.
  void UpdateVideoQosForTcp(const VideoQoSControl& control);

  // --- in-room requests ------------------------------------------------
  // Sent only in JoinedRoom; elsewhere dropped without a callback, except
  // the change of abilities (owed until the next join as anchor) and the
  // statistics report (sent in any state once a server is entered).
  void RequestChangeAbility();
  void AllowReceiveSubVideo(bool allowed);
  // A reliable message is retried until answered; an unreliable one goes
  // once. Each answer reports OnCustomMessageSent.
  void SendCustomMessage(const CustomMessageParams& params);
  void SendJsonCmd(const std::string& cmd);
  // Carries the pending event reports; without a task while the app
  // terminates.
  void RequestStatsReport(
      const mav_base::Optional<LocalChannelStatsReport>& local,
      const std::vector<RemoteChannelStatsReport>& remotes);
  // What the device part of the statistics report reads of the process.
  struct DeviceValues {
    float app_cpu = 0;  // fractions of 1
    float sys_cpu = 0;
    uint32_t app_memory_mb = 0;
    uint32_t max_task_cost_ms = 0;
    uint32_t max_task_delay_us = 0;
  };
  // Null: the process's own values.
  void SetDeviceReaderForTesting(std::function<DeviceValues()> reader) {
    device_reader_ = std::move(reader);
  }
  const std::vector<internal::StreamSource>& key_frame_sources_for_testing()
      const {
    return room_state_.key_frame_sources;
  }
  const std::map<std::string, internal::AnchorNetInfo>&
  anchor_net_info_for_testing() const {
    return room_state_.anchor_net_info;
  }

  // --- settings --------------------------------------------------------
  // Ignored once the server configuration set the scene.
  void SetQosAppSceneByApi(uint32_t scene);
  void SetQosAppScene(uint32_t scene);
  // Between the live scene and the real-time ones as remote publishers go
  // and come; only in JoinedRoom.
  void SwitchQosSceneIfNeeded(bool remote_users_empty);
  void SetPerformanceMode(uint32_t mode);
  void EnterPerformanceMode();
  // Once per heartbeat: 13 low-performance heartbeats in a row enter the
  // performance mode, once per manager.
  void DoPerformanceCheck();
  void SetLogUploadMode(uint32_t mode);
  void EnableChorus(bool enable);
  void SetFramework(mav_base::Optional<uint32_t> framework,
                    mav_base::Optional<uint32_t> component);
  void ClearFunctionRequestStatsCache();
  uint32_t qos_app_scene() const { return room_state_.qos_app_scene; }
  uint32_t performance_mode() const { return room_state_.performance_mode; }
  bool performance_entered_automatically() const {
    return room_state_.performance_entered_automatically;
  }
  uint32_t log_upload_mode() const { return room_state_.log_upload_mode; }
  bool chorus_enabled() const { return room_state_.chorus; }
  const internal::PlatformSettings& platform_settings() const {
    return room_state_.platform_settings;
  }
  const ControlOptions& control_options() const {
    return room_state_.control_options;
  }
  StatsCollector* stats_collector_for_testing() {
    return stats_collector_.get();
  }
  // --- room and role switches, cross-room links ---------------------------
  // Leaves the room (when joined) and enters the one of `params` through a
  // new access query; the result comes as OnSwitchRoom.
  void SwitchRoom(const SwitchRoomParams& params);
  // Anchor (20) or audience (21), by command or by re-entering; the result
  // comes as OnSwitchRole.
  void SwitchRole(uint32_t role,
                  const std::string& private_map_key,
                  bool has_key);
  // The change-role request (0x201D, or 0x203D when a key was given).
  void RequestChangeRole(uint32_t role,
                         const std::string& private_map_key,
                         bool has_key);
  // Links with a user or a room elsewhere, and ends such a link; run one
  // at a time, in order. Results come as OnJoinOtherRoom / OnLeftOtherRoom.
  void JoinOtherRoom(const CrossRoomLinkMicParams& params);
  void LeaveOtherRoom(const CrossRoomLinkMicParams& params);
  // The numeric id in decimal when it is a room number, else `str_room_id`.
  static std::string ToStringRoomId(uint32_t room_id,
                                    const std::string& str_room_id);
  // True only in the room as anchor; else false with the refusal's text.
  bool CheckRequestOperationValid(std::string* message) const;
  VexaRole current_role() const { return role(); }

 private:
  // The switch-role controller reads and writes the manager's session
  // state directly, on its sequence; the parts reach it through their
  // Hosts.
  friend class SwitchRoleController;

  // --- stats collector's host ---
  // What the stats collector reads of the manager
  // (signal_manager/signal_stats_host.h).
  class StatsHost;
  // Creates the collector on the current tick clock.
  void CreateStatsCollector();

  // --- receive path's host ---
  // What the receive path reads of the manager and passes to it
  // (signal_manager/signal_packet_receiver_host.h).
  class PacketReceiverHost;
  // --- push handler's host ---
  // What the push handler reads of the manager and starts in it
  // (signal_manager/signal_push_handler_host.h).
  class PushHandlerHost;
  // --- publishing's host ---
  // What publishing reads of the manager and starts in it
  // (signal_manager/signal_publishing_host.h).
  class PublishingHost;
  // --- in-room requests' host ---
  // What the in-room requests read of the manager and start in it
  // (signal_manager/signal_in_room_requests_host.h).
  class InRoomRequestsHost;
  // --- keep-alive's host ---
  // What staying in the room reads of the manager and starts in it
  // (signal_manager/signal_keep_alive_host.h).
  class KeepAliveHost;
  // --- join flow's host ---
  // What the join reads of the manager and starts in it
  // (signal_manager/signal_join_flow_host.h).
  class JoinFlowHost;

  // --- answers, dispatched to the parts ---------------------------------
  void HandleC2SResponse(const AccessC2SResponse& header,
                         const mavel::CopyOnWriteBuffer& body,
                         const mav_net::IPEndPoint& source,
                         mav_base::TimeTicks time);
  void HandleC2SResponseSuccess(const AccessC2SResponse& header,
                                const mavel::CopyOnWriteBuffer& body,
                                const mav_net::IPEndPoint& source,
                                mav_base::TimeTicks time,
                                const SignalTask* task);
  void HandleC2SResponseError(const AccessC2SResponse& header,
                              const mavel::CopyOnWriteBuffer& body,
                              const SignalTask* task);

  // --- the switch-role controller's calls, passed to the parts ----------
  void EnsureFreshJoinRoom(const VexaInitParams& params);
  // The requests held back until the room is joined as anchor; after a
  // change to anchor their answers report them, after an enter the owed
  // callbacks of HandleCachedCallback do.
  void HandleCachedSignal();
  void ScheduleReconnect(mav_base::TimeDelta delay,
                         bool keep_enter_room,
                         bool keep_remote_info);
  void RequestLeaveRoom();

  // --- requests and answers of every part ---------------------------------
  // Seq, tinyid, room id, room index and location id; the app id.
  template <typename Builder>
  void SetRequestHeader(Builder* builder, uint32_t seq) const;
  // The head of an answer to the server's request `seq`.
  S2CResponseHeader BuildAnswerHeader(uint32_t seq,
                                      uint32_t cmd,
                                      uint64_t tinyid) const;
  // Frames `frame` and queues `task` with it and `hash`.
  void QueueInRoomTask(std::unique_ptr<SignalTask> task,
                       const mavel::Buffer& frame,
                       uint64_t hash);
  void SendOnServerChannel(const mavel::Buffer& frame,
                           uint32_t cmd,
                           uint32_t seq,
                           uint32_t index);

  // --- sending ---------------------------------------------------------
  // Empty when the packet key cannot seal it (nothing then goes out).
  mavel::CopyOnWriteBuffer BuildPacket(const uint8_t* data,
                                       size_t size,
                                       bool force_encrypt);
  void SendPacket(const mavel::CopyOnWriteBuffer& buffer, uint32_t channel_id);
  uint32_t CreateNetworkChannel(const mav_net::IPEndPoint& endpoint,
                                TransportProtocol protocol);
  void DestroyAllNetworkChannels();
  uint32_t NextSeq() { return ++next_seq_; }

  // --- helpers ---------------------------------------------------------
  void AddKeyPathPoint(uint32_t event, int64_t code = 0);
  void AddReceiveKeyPathPoint(int64_t code);
  void SetConnectionState(uint32_t state);
  bool IsFirstJoinOrSwitchingRoom() const {
    return room_state_.first_join || room_state_.switching_room;
  }
  VexaRole role() const {
    return static_cast<VexaRole>(room_state_.join_params.role);
  }
  mav_base::TimeTicks NowTicks() const;
  int64_t NowMs() const;
  int64_t NowWallMs() const;
  std::string Prefix() const;

  // Wiring.
  Client* const client_;
  TransportChannel* const transport_;
  PingTool* const ping_tool_;
  const scoped_refptr<mavel::OnlineLogger> logger_;
  SignalServerResolver* const resolver_;
  mavel::EnvironmentConfig* const environment_;
  RemoteChannelManagerProxy* remote_channel_manager_ = nullptr;
  LocalChannelManager* local_channel_manager_ = nullptr;
  RemoteUserManager remote_user_manager_;
  const mav_base::TickClock* tick_clock_ = nullptr;
  std::function<int64_t()> wall_ms_;
  std::function<int()> detect_ip_stack_;
  TraceSink trace_;

  // Sequencing.
  uint32_t next_seq_ = 0;

  // The session state the parts share (signal_manager/signal_room_state.h).
  SignalRoomState room_state_;

  // Crypto. The packet key is the one of `crypto_`.
  PacketCrypto crypto_;

  // Servers. The channel list outlives the tasks (declared before the
  // controller), whose destructors release their channels.
  std::list<std::unique_ptr<NetworkChannel>> network_channels_;
  SignalServerCandidate signal_candidates_;
  std::unique_ptr<SignalTask> access_query_task_;
  std::vector<ServerCandidate> access_candidates_;

  // Room.
  std::atomic<uint32_t> state_{internal::kRoomStateNone};
  std::atomic<uint32_t> quit_reason_{1};

  // Health.
  mav_base::OneShotTimer leave_timer_;

  // Users and media.
  std::unique_ptr<RemoteMessageChannel> message_channel_;

  // Parts.
  std::unique_ptr<MixedTranscodingManager> mixed_transcoding_;
  // The host outlives the collector that points to it.
  std::unique_ptr<StatsHost> stats_host_;
  std::unique_ptr<StatsCollector> stats_collector_;
  // Outlives the receiver that points to it.
  std::unique_ptr<PacketReceiverHost> receiver_host_;
  // Outlives the push handler that points to it.
  std::unique_ptr<PushHandlerHost> push_handler_host_;
  // Outlives the publishing part that points to it.
  std::unique_ptr<PublishingHost> publishing_host_;
  // Outlives the in-room requests part that points to it.
  std::unique_ptr<InRoomRequestsHost> in_room_host_;
  // Outlives the keep-alive part that points to it.
  std::unique_ptr<KeepAliveHost> keep_alive_host_;
  // Outlives the join flow that points to it.
  std::unique_ptr<JoinFlowHost> join_flow_host_;
  std::unique_ptr<SignalTaskController> task_controller_;
  std::unique_ptr<SwitchRoleController> switch_role_controller_;
  std::unique_ptr<PublishMediaStreamManager> publish_manager_;
  BizInfoParser biz_info_parser_;
  std::unique_ptr<StorageProxy> storage_proxy_;
  std::unique_ptr<FunctionRequestStatsUtil> function_stats_;

  // Settings.

  // Staying in the room: the test hooks for the network type and the
  // background state.
  std::function<uint32_t()> network_type_source_;
  std::function<int()> background_source_;

  // In-room requests and settings.
  std::function<DeviceValues()> device_reader_;

  // The parts, each on the manager's sequence. Declared last, so they go
  // first: the tasks they post are bound to their own weak pointers.
  std::unique_ptr<SignalJoinFlow> join_flow_;
  std::unique_ptr<SignalKeepAlive> keep_alive_;
  std::unique_ptr<SignalPushHandler> push_handler_;
  std::unique_ptr<SignalInRoomRequests> in_room_;
  std::unique_ptr<SignalPublishing> publishing_;
  std::unique_ptr<SignalPacketReceiver> receiver_;

  mav_base::WeakPtrFactory<SignalManager> weak_factory_{this};
};

template <typename Builder>
void SignalManager::SetRequestHeader(Builder* builder, uint32_t seq) const {
  SetSignalRequestHeader(room_state_, builder, seq);
}

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_H_
