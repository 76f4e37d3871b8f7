// RemoteChannelManager: owns every remote (received) media channel of one
// room, one per remote user and stream type. It takes every media packet of
// the room, drops what does not belong to the room, decrypts it, finds or
// creates the channel its sender and stream type name and hands the packet
// to it; it keeps one worker thread per remote user for that user's video
// channels and one audio/video sync bridge per user, fans configuration out
// to the channels, drives their ARQ timer and collects their statistics.
//
// Made by the engine on its main queue and used, and destroyed, on the
// network thread only; other threads reach it through
// RemoteChannelManagerProxy. The one exception is GetVolumeLevels, which
// copies the volume levels under `volume_lock_`. The client is called on
// the network thread.
//
// The subscription half (which streams the local user receives, the remote
// users' published media, the heartbeat that retries and times out streams
// and the stream output states) lives in remote_channel_subscriptions.cc;
// the configuration services (server configuration, cache limits, SEI
// types, ARQ timer, audio selection, volume levels) in
// remote_channel_services.cc. Until the video channel exists, video ids get
// a bare RemoteChannelBase that counts its packets.
#ifndef VEXA_CHANNEL_REMOTE_CHANNEL_MANAGER_H_
#define VEXA_CHANNEL_REMOTE_CHANNEL_MANAGER_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/observer_list.h"
#include "base/synchronization/lock.h"
#include "base/threading/thread.h"
#include "base/time/tick_clock.h"
#include "base/timer/timer.h"
#include "mavel_base/log/online_logger.h"
#include "net/base/ip_endpoint.h"
#include "vexa/audio/audio_channel_selector.h"
#include "vexa/channel/remote_channel_base.h"
#include "vexa/channel/remote_channel_manager_interface.h"
#include "vexa/common/loggable.h"
#include "vexa/crypto/packet_crypto.h"
#include "vexa/internal/cache_params.h"
#include "vexa/internal/neteq_params.h"
#include "vexa/internal/report_records.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stream_output_state.h"
#include "vexa/internal/user_info.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/signal_manager_interface.h"
#include "vexa/stats/channel_stats.h"
#include "vexa/sync/audio_sync_time_source_bridge.h"

namespace vexa {

// Why an announced channel went away.
enum RemoveReason : uint32_t {
  kRemoveReasonUnsubscribedByView = 1,
  kRemoveReasonUnsubscribedByMute = 2,
  kRemoveReasonUserExited = 3,
  kRemoveReasonStreamUnpublished = 4,
  kRemoveReasonStreamTimeout = 5,
  kRemoveReasonVideoSizeSwitched = 6,
};

// The stream the server mixes from the room's users.
inline constexpr uint64_t kServerMixTinyid = 0x7EEEEEEE22222222ull;
inline constexpr char kServerMixUserId[] = "vexa_server_audio_mix";

class RemoteChannelManager
    : public RemoteChannelManagerInterface,
      public mav_base::SupportsWeakPtr<RemoteChannelManager>,
      public Loggable {
 public:
  class Client {
   public:
    virtual void OnChannelAdded(scoped_refptr<RemoteChannel> channel) = 0;
    virtual void OnChannelRemoved(scoped_refptr<RemoteChannel> channel,
                                  RemoveReason reason) = 0;
    virtual void OnRecvFirstRemoteAudioFrame(uint64_t tinyid) = 0;
    virtual void OnPlayFirstRemoteAudioFrame(const std::string& user_id) = 0;
    virtual void OnKeyPathPointAdded(const KeyPathPoint& point) = 0;
    virtual void OnVideoReferenceStrategy(uint64_t tinyid,
                                          StreamType type,
                                          uint32_t strategy) = 0;
    virtual void OnChannelAvailable(const std::string& user_id,
                                    StreamType type,
                                    bool available) = 0;
    virtual void OnVideoChannelSwitched(
        scoped_refptr<RemoteChannel> channel) = 0;
    virtual void OnStreamOutputStatusChanged(
        const StreamOutputStatus& status) = 0;
    virtual void OnJitterBufferStatusChanged(
        const StreamOutputStatus& status) = 0;

   protected:
    virtual ~Client() = default;
  };

  // Why Dispatch left a packet, for the probe and the tests.
  enum DropReason : int {
    kDelivered = 0,
    kDroppedStopped,
    kDroppedEndpoint,
    kDroppedParse,
    kDroppedRoom,
    kDroppedDecrypt,
    // The channel exists but its user's audio is unsubscribed.
    kDroppedUnsubscribed,
  };
  struct ReceiveResult {
    DropReason reason = kDroppedParse;
    bool new_channel = false;
    PacketInfo info;
    // The channel's tinyid: the server-mix pseudo tinyid for mixed audio.
    uint64_t channel_tinyid = 0;
  };

  // `client` and `signal` (not owned) outlive the manager. `clock` (not
  // owned) is the process tick clock unless a test injects one; the
  // manager's timers and its channels run on it.
  RemoteChannelManager(Client* client,
                       SignalManagerInterface* signal,
                       scoped_refptr<mavel::OnlineLogger> logger,
                       const mav_base::TickClock* clock = nullptr);
  RemoteChannelManager(const RemoteChannelManager&) = delete;
  RemoteChannelManager& operator=(const RemoteChannelManager&) = delete;
  ~RemoteChannelManager() override;

  // RemoteChannelManagerInterface.
  void SetKey(const std::string& key, int tag_length) override;
  void EnableDecryption(bool enable) override;
  void Start() override;
  void SetConnectionInfo(const mav_net::IPEndPoint& server,
                         uint64_t tinyid,
                         uint32_t room_id) override;
  void Stop() override;
  void ResetState() override;
  void UpdateAVUserList(std::vector<UserInfo> entered,
                        std::vector<UserInfo> changed,
                        std::vector<UserInfo> exited) override;
  void UpdateHostUserList(const std::vector<RemoteUserInfo>& entered,
                          const std::vector<RemoteUserInfo>& exited) override;
  void UpdateMixingRobotList(
      const std::vector<MixingRobotInfo>& robots) override;
  void UpdateStreamOutputStatus(StreamOutputStatus status) override;
  void DeliverPacket(mavel::CopyOnWriteBuffer packet,
                     const mav_net::IPEndPoint& from,
                     mav_base::TimeTicks received) override;
  void SetSubscription(const std::string& user_id,
                       mav_base::Optional<StreamType> type,
                       bool on,
                       bool by_view) override;
  void SetAllUserSubscription(MediaType media_type, bool on) override;
  void SetPreferredRemoteVideo(StreamType type) override;
  void SetUserPreferredRemoteVideo(const std::string& user_id,
                                   StreamType type) override;
  void UpdateRtt(int rtt_ms) override;
  void DisableAVSync(bool disable) override { av_sync_disabled_ = disable; }
  void HandleArqResponse(
      const std::vector<internal::ArqResponseData>& responses) override;
  void DispatchForTesting(mavel::CopyOnWriteBuffer packet,
                          mav_base::TimeTicks received) override;
  void OnServerConfig(const VexaServerConfig& config) override;
  void SetMaxAudioChannelsToPlay(int count) override;
  void SetAudioSelectorParams(const RemoteAudioSelectorParams& params) override;
  void SetStreamRecvMode(StreamRecvMode mode) override {
    stream_recv_mode_ = mode;
  }
  void SetAuxVideoAutoRecv(bool enable) override {
    aux_video_auto_recv_ = enable;
  }
  void SetAudioPlayCacheType(VexaRole role) override;
  void CheckAndUpdateSubscription(bool force) override;
  void EnableServerAudioMix(bool enable) override {
    server_audio_mix_ = enable;
  }
  void SetSeiPayloadType(int type) override;
  void EnableReceiveSeiMessage(int type, bool on) override;
  void SetCacheParams(const CacheParams& params) override;
  void SetNetEQParams(const NetEQParams& params) override;
  void EnableChorus(bool on) override;
  void SetEncodedDataProcessingListener(
      mav_base::Optional<std::weak_ptr<EncodedDataInterface>> listener)
      override;
  void SetAudioPacketExtraDataListener(
      mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>> listener)
      override;
  void OnVideoDecodeAbilityChanged(const VideoDecodeAbility& ability) override;

  // Loggable: "[remote-vexa]" and the logger's prefix.
  std::string ToString() const override;

  // DeliverPacket with what became of the packet.
  ReceiveResult ReceivePacket(mavel::CopyOnWriteBuffer packet,
                              const mav_net::IPEndPoint& from,
                              mav_base::TimeTicks received);

  void EnsureArqProcessTimerStart() override;
  void UpdateRemoteAnchorInfo(
      std::map<std::string, internal::AnchorNetInfo> info) override;
  void NotifyFirstAudioFramePlay(const std::string& user_id) override;
  void SendArq(const internal::ArqRequestData& request) override;
  void AddKeyPathPoint(const KeyPathPoint& point) override;
  void NotifyVideoReferenceStrategy(uint64_t tinyid,
                                    StreamType type,
                                    uint32_t strategy) override;
  void RequestKeyFrame(const internal::InnerChannelId& id) override;
  void SendRpsAck(const internal::RpsAck& ack) override;
  void UpdateStreamDataAvailable(const internal::InnerChannelId& id,
                                 bool available) override;

  // Proxy, engine and channels (network thread unless said).
  std::vector<RemoteChannelStats> GetStats(bool flag);
  bool IsArqProcessTimerStart() const { return arq_timer_started_; }
  // Any thread.
  std::map<std::string, uint32_t> GetVolumeLevels() const;
  void UpdateAnchorVolumeData(const std::map<uint64_t, uint32_t>& volumes,
                              bool from_server_mix);
  void NotifyFirstAudioFrameRecv(uint64_t tinyid);
  bool QueryUserId(uint64_t tinyid, std::string* out) const;
  bool QueryTinyid(const std::string& user_id, uint64_t* out) const;
  bool QueryMixingUserId(uint64_t tinyid, std::string* out) const;
  // First step of every heartbeat: forgets users gone for over 5 s.
  void ClearExitUserInfo();
  // The 1-s heartbeat: re-requests wanted streams that do not arrive and
  // removes streams that stopped.
  void DoHeartbeat();

  // Tests and the probe.
  std::vector<scoped_refptr<RemoteChannelBase>> ChannelsForTesting() const;
  std::vector<std::string> WorkerThreadNamesForTesting() const;
  uint32_t state_for_testing() const { return state_; }
  uint64_t decrypt_failures() const { return decrypt_failures_; }
  // Sees what the services give each channel.
  class ServiceObserverForTesting {
   public:
    virtual void OnCacheApplied(const internal::InnerChannelId& id,
                                const CacheParams& params,
                                bool neteq_given) {}
    virtual void OnDefaultSelected(const internal::InnerChannelId& id,
                                   bool selected) {}

   protected:
    virtual ~ServiceObserverForTesting() = default;
  };
  void SetServiceObserverForTesting(ServiceObserverForTesting* observer) {
    service_observer_ = observer;
  }
  // Puts `channel` into the table under its id as if it had been added.
  void AddChannelForTesting(scoped_refptr<RemoteChannelBase> channel);
  const std::set<uint8_t>& sei_payload_types() const {
    return sei_payload_types_;
  }
  const CacheParams& cache_params() const { return cache_params_; }
  bool HasSubscriptionForTesting(const std::string& user_id) const {
    return subscriptions_.count(user_id) != 0;
  }

 private:
  ReceiveResult Dispatch(mavel::CopyOnWriteBuffer buffer,
                         mav_base::TimeTicks received,
                         bool loop_back);
  scoped_refptr<RemoteChannelBase> EnsureChannelAdded(
      const internal::InnerChannelId& id,
      bool* created);
  scoped_refptr<RemoteChannelBase> AddChannel(
      const internal::InnerChannelId& id);
  bool RemoveChannel(const internal::InnerChannelId& id, RemoveReason reason);
  void RemoveAllChannels();
  scoped_refptr<mav_base::SequencedTaskRunner> GetVideoTaskRunner(
      uint64_t tinyid);
  void AttachSyncBridge(RemoteChannelBase* channel);
  void DetachSyncBridge(RemoteChannelBase* channel);
  void AddChannelResetPoint(const internal::InnerChannelId& id);
  void DelayRemoveChannel(const internal::InnerChannelId& id,
                          RemoveReason reason);
  void PostDelayRemoveChannel(const internal::InnerChannelId& id,
                              RemoveReason reason);

  // Subscriptions (remote_channel_subscriptions.cc).
  bool IsDataFlagSet(const UserInfo& user, uint32_t type) const;
  bool IsDataFlagSet(const internal::InnerChannelId& id) const;
  bool IsPkUser(uint64_t tinyid) const;
  bool IsMixingRobot(uint64_t tinyid) const;
  uint32_t CheckAutoRecvAndUpdateSubscription(const UserInfo& user,
                                              uint32_t type,
                                              bool add);
  void StoreFreshSubscription(const std::string& user_id,
                              AvSubscriptionState state);
  uint32_t AdjustBySubscribeAllFlag(AvSubscriptionState* state,
                                    uint32_t type) const;
  bool IsStreamAutoRecv(uint32_t type) const;
  bool IsVideoStreamTypeExpected(const AvSubscriptionState& state,
                                 const UserInfo& user,
                                 uint32_t type) const;
  bool IsChannelReceiving(const internal::InnerChannelId& id,
                          mav_base::TimeTicks now,
                          int64_t threshold_us) const;
  static bool IsChannelAvailableChanged(const UserInfo& user, uint32_t type);
  bool ShouldUpdateSubscription(const UserInfo& user,
                                AvSubscriptionState& entry,
                                bool receiving,
                                uint32_t type);
  bool CheckAndRemoveTimeoutChannel(AvSubscriptionState& entry,
                                    uint32_t type,
                                    const UserInfo& user);
  void UpdateSubscription();
  void CheckSubscriptionChange(std::vector<UserInfo>* list,
                               std::set<UserInfo>* set);
  void DoSubscribe(const std::set<UserInfo>& set);
  bool IsInMixingSubscription(uint64_t tinyid, uint32_t type) const;
  void CheckPKChannel(const internal::InnerChannelId& id, uint32_t reason);
  void CheckAndUpdateStreamTypeSwitch(const std::string& user_id,
                                      uint32_t type);
  void CheckAndUpdateStreamTypeSwitch(
      uint64_t tinyid,
      const std::string& user_id,
      const scoped_refptr<RemoteChannelBase>& channel);
  void UpdateRemoteChannel(const UserInfo& user);
  void RemoveRemoteChannel(const UserInfo& user);
  enum UserOperation { kUserEntered, kUserExited, kUserChanged };
  void UpdateUserOutputStateByRemote(const UserInfo& user,
                                     UserOperation operation);
  void UpdateUserOutputStateByLocal(const std::string& user_id, uint32_t type);
  void ClearUserOutputState(const std::string& user_id);
  void SetAllUserSubsciptionOfOutputState(MediaType media_type);
  bool SetSubscriptionInternal(AvSubscriptionState* state,
                               uint32_t type,
                               bool on,
                               bool by_view,
                               bool known,
                               const std::string& user_id);
  static std::string UserListToString(const std::vector<UserInfo>& users);
  void ClearSubscriptionData();

  // Services (remote_channel_services.cc).
  void UpdateRemoteChannelServerConfig(RemoteChannelBase* channel);
  void UpdateRemoteChannelCache(RemoteChannelBase* channel);
  void ClearVolumeLevels();
  void DoProcessArq();
  void StopArqTimer();
  int64_t NowMs() const;

  Client* const client_;
  SignalManagerInterface* const signal_;
  const scoped_refptr<mavel::OnlineLogger> logger_;
  const mav_base::TickClock* const clock_;
  uint64_t own_tinyid_ = 0;
  uint32_t room_id_ = 0;
  std::unordered_map<internal::InnerChannelId,
                     scoped_refptr<RemoteChannelBase>,
                     internal::InnerChannelIdHash>
      channels_;
  mav_base::RepeatingTimer heartbeat_timer_;
  // 0 created, 1 started, 2 reset, 3 stopped.
  uint32_t state_ = 0;
  std::unique_ptr<PacketCrypto> packet_crypto_;
  bool decryption_enabled_ = false;
  mav_base::ObserverList<RttObserver> rtt_observers_;
  mav_net::IPEndPoint server_endpoint_;
  std::unordered_map<uint64_t, std::unique_ptr<AudioSyncTimeSourceBridge>>
      sync_bridges_;
  bool av_sync_disabled_ = false;
  const scoped_refptr<AudioChannelSelector> audio_selector_;
  StreamRecvMode stream_recv_mode_ = kStreamRecvModeNone;
  bool aux_video_auto_recv_ = false;
  bool server_audio_mix_ = false;
  std::unordered_map<uint64_t, std::string> tinyid_directory_;
  std::unordered_map<std::string, uint64_t> user_id_directory_;
  std::map<uint64_t, std::unique_ptr<mav_base::Thread>> worker_threads_;
  std::set<uint8_t> sei_payload_types_{243};
  mav_base::Optional<std::weak_ptr<EncodedDataInterface>>
      encoded_data_listener_;
  mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>
      extra_data_listener_;
  std::unordered_map<uint64_t, int64_t> exit_users_;
  std::map<uint64_t, std::string> mixing_members_;
  mutable mav_base::Lock volume_lock_;
  std::map<std::string, uint32_t> volume_levels_;  // Guarded by volume_lock_.
  bool arq_timer_started_ = false;
  mav_base::TimeTicks arq_idle_since_;
  mav_base::RepeatingTimer arq_timer_;
  uint64_t decrypt_failures_ = 0;

  // Subscription half. Ordered by tinyid so that every pass over the users
  // runs in one order.
  std::map<uint64_t, UserInfo> av_users_;
  std::vector<MixingRobotInfo> mixing_robots_;
  mav_base::TimeTicks robots_updated_at_;
  std::unordered_map<std::string, AvSubscriptionState> subscriptions_;
  uint32_t preferred_video_type_ = kStreamTypeBigVideo;
  // 0 not set, 1 all subscribed, 2 all unsubscribed.
  uint32_t all_user_audio_flag_ = 0;
  uint32_t all_user_video_flag_ = 0;
  mav_base::TimeTicks last_subscribe_at_;
  mav_base::OneShotTimer subscribe_timer_;
  std::vector<UserInfo> sent_list_;
  std::vector<UserInfo> working_list_;
  std::vector<uint64_t> retry_list_;
  std::unordered_map<std::string, UserStreamOutputState> output_states_;

  // Services.
  mavel::ServerAudioPlayConfig audio_play_config_;
  VexaRole cache_role_ = kVexaRoleAnchor;
  bool chorus_ = false;
  VexaServerConfig server_config_;
  NetEQParams neteq_params_;
  CacheParams cache_params_;
  ServiceObserverForTesting* service_observer_ = nullptr;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_REMOTE_CHANNEL_MANAGER_H_
