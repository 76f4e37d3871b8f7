// LocalChannelManager: the owner of a room session's local (sending)
// channels: at most one audio channel and one video channel per video
// stream type (big 2, small 3, custom data 4, sub 7). It creates the
// channels on worker threads of their kind ("Vexa_LocalAudioChannel",
// "Vexa_LocalVideoChannel"; each ends with the last channel of its kind),
// starts, pauses and stops them as the signal manager enters, leaves and
// re-enters rooms, hands them the UDT header identity, the packet key, the
// ARQ cache time and the chorus settings, answers the server's
// retransmission requests, steers them with the QoS controller, and keeps
// what they share: the UDT sequence counters and video frame ids of every
// local stream and the hand-over of finished packets to the transport.
//
// Created by the room engine on its main queue (`main_task_runner_`); every
// operation runs there except the channels' side (SendPacket, the sequence
// counters, NextVideoFrameId, NotifyFirstFrameSent, AddKeyPathPoint, the
// audio frame pts, GetTransportSendCacheSize and the Notify* posts), which
// the channels call from their worker threads. Each stream's counters and
// frame ids are used by its channel's thread only; the main queue advances
// them only while that channel is stopped. `rtt_ms_`, `connection_id_` and
// `last_audio_frame_pts_` are atomics.
//
// The audio channel is a LocalAudioChannel and each video channel a
// LocalVideoChannel unless a factory given with SetChannelFactory makes the
// channels (tests and the probe tool fill it with channels built on
// LocalChannelBase).
#ifndef VEXA_CHANNEL_LOCAL_CHANNEL_MANAGER_H_
#define VEXA_CHANNEL_LOCAL_CHANNEL_MANAGER_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/cancelable_callback.h"
#include "base/mavel_base/base/throtter.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/optional.h"
#include "base/task/single_thread_task_runner.h"
#include "base/timer/timer.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/channel/local_channel_base.h"
#include "vexa/channel/remote_qos_stats.h"
#include "vexa/common/loggable.h"
#include "vexa/common/rtt_observer.h"
#include "vexa/common/transport_protocol.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/media_records.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stream_type.h"
#include "vexa/internal/vexa_conversions.h"
#include "vexa/internal/vexa_init_params.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/pacing/pacing_sync_bridge.h"
#include "vexa/qos/control_options.h"
#include "vexa/qos/qos_delegate.h"
#include "vexa/udt/udt_packet.h"
#include "vexa/udt/udt_sequence_producer.h"

namespace mav_base {
class Thread;
class TickClock;
}  // namespace mav_base

namespace vexa {

class AudioSourceInterface;
class HeartbeatResponse;
class QosController;
class SignalManager;
class TransportChannel;
class VideoSourceInterface;

class LocalChannelManager
    : public QosDelegate,
      public mav_base::SupportsWeakPtr<LocalChannelManager>,
      public RttObserver,
      public Loggable {
 public:
  // The room engine's side; called on the main queue.
  class Client {
   public:
    // The audio channel was started for the first time and can be fed.
    virtual void OnLocalChannelAdded(scoped_refptr<LocalChannel> channel) = 0;
    // The audio channel is being destroyed.
    virtual void OnLocalChannelRemoved(scoped_refptr<LocalChannel> channel) = 0;
    // The first packet of a stream went out (from a channel thread).
    virtual void OnSendFirstLocalFrame(StreamType type) = 0;
    virtual void OnKeyPathPointAdded(const KeyPathPoint& point) = 0;
    virtual ~Client() = default;
  };

  // Makes one local channel of `type` for `manager` on `task_runner`.
  using ChannelFactory = std::function<scoped_refptr<LocalChannelBase>(
      LocalChannelManager* manager,
      PacingSyncInterface* pacing_sync,
      StreamType type,
      scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner,
      scoped_refptr<mavel::OnlineLogger> logger)>;

  // `client` and `transport` (not owned, either may be null) outlive the
  // manager. `tick_clock` (not owned; null: the process clock) drives the
  // timers, the QoS controller and key-path times.
  LocalChannelManager(Client* client,
                      mav_base::WeakPtr<SignalManager> signal_manager,
                      TransportChannel* transport,
                      scoped_refptr<mav_base::SingleThreadTaskRunner> runner,
                      scoped_refptr<mavel::OnlineLogger> logger,
                      const mav_base::TickClock* tick_clock = nullptr);
  // Without client and signal manager, on the current thread's runner (if
  // any): for the QoS strategies and the channels' own tests.
  explicit LocalChannelManager(TransportChannel* transport = nullptr);
  LocalChannelManager(const LocalChannelManager&) = delete;
  LocalChannelManager& operator=(const LocalChannelManager&) = delete;

  // QosDelegate:
  void OnAudioQosChanged(const AudioQoSControl& control) override;
  void OnVideoQosChanged(const VideoQoSControl& control) override;
  ~LocalChannelManager() override;
  // RttObserver (any thread):
  void OnRttUpdated(int rtt_ms) override;
  // Loggable:
  std::string ToString() const override;

  void SetChannelFactory(ChannelFactory factory) {
    factory_ = std::move(factory);
  }

  // --- lifecycle and channels (main queue) ---
  void SetVexaInitParam(const VexaInitParams& params);
  void Start();
  // The local streams stop until the next Start (redirect, reconnect, room
  // or role switch).
  void Pause();
  void Stop();
  void CreateAudioChannel(AudioSourceInterface* source);
  scoped_refptr<LocalChannelBase> CreateVideoChannel(
      std::weak_ptr<VideoSourceInterface> source,
      StreamType type);
  void DestroyChannel(StreamType type);
  // Any thread; posted to the main queue from elsewhere.
  void EnableVideoChannel(StreamType type, bool enable);
  scoped_refptr<LocalChannelBase> GetChannelByStreamType(StreamType type);
  scoped_refptr<LocalChannelBase> GetVideoChannelByStreamType(
      StreamType type,
      bool enabled_only);

  // --- server events and settings (main queue) ---
  void OnConnectionServerChanged(uint32_t connection_id,
                                 TransportProtocol protocol);
  void OnServerConfig(const VexaServerConfig& config);
  void OnArqRequest(const internal::ServerArqRequestData& request);
  void OnControlOptionsChanged(const ControlOptions& options);
  void OnKeyFrameRequest(const std::vector<internal::StreamSource>& sources);
  void OnRpsAck(const std::vector<internal::RpsAck>& acks);
  // Reading the answer decodes its records, hence not const.
  void OnRemoteStatsReceived(HeartbeatResponse* response);
  // The server's figures of the answer for the QoS controller.
  RemoteQosStats MakeRemoteQosStats(HeartbeatResponse* response);
  void UpdateLoss(int loss);
  void OnMediaStateUpdated(uint32_t media_state);
  void OnMediaSeatCleared();
  uint32_t GetExpectMediaState() const;
  void OnRequestAuxVideoSeat(internal::AuxVideoRequestType type, bool ok);
  void EnterPerformanceMode(PerformanceMode mode);
  void SetQosAppScene(internal::QosAppScene scene);
  void DisableVideoBitrateAdjustByDashAlgorithm(bool disabled);
  void OnRemoteUsersEmpty(bool empty);
  void SetChorusParam(const ChorusParam& param);
  void SetEncodedDataProcessingListener(
      const mav_base::Optional<std::weak_ptr<EncodedDataInterface>>& listener);
  void SetAudioPacketExtraDataListener(
      const mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>&
          listener);
  void SetQosConfigParams(const QosConfigParams& params);
  // The audio channel's record first, then each enabled video channel's in
  // stream-type order.
  std::vector<LocalChannelStats> GetStats();
  internal::AbilityOptionsSettings GetAbilityOptions() const;

  // --- the channels' side (their worker threads) ---
  // Hands the packet's bytes to the transport as a UDT v3 media packet on
  // the current connection.
  virtual void SendPacket(std::unique_ptr<udt::UdtPacket> packet);
  // The next value of the stream's counter: 1 on the first call; 0, with
  // nothing counted, for a type without counters.
  uint32_t NextRawSequence(StreamType type);
  uint32_t NextFecSequence(StreamType type);
  uint32_t NextMixedSequence(StreamType type);
  // Main sequence, while the stream's channel is stopped: moves its three
  // counters on (+50), so that a receiver takes the resumed stream as new.
  void AdvanceSequence(StreamType type);
  // The (frame id, sub id) of the stream's next video frame. A key frame
  // (type 0), or a frame after sub id 255, starts a new frame id (255 wraps
  // to 1: 0 is never used) with sub id 0; any other frame takes the next
  // sub id; a frame id still 0 (a delta frame before any key frame) becomes 1.
  // (0, 0), with nothing counted, for a type without frame ids.
  std::pair<uint8_t, uint8_t> NextVideoFrameId(StreamType type,
                                               int32_t frame_type);
  void NotifyFirstFrameSent(StreamType type);
  void AddKeyPathPoint(const KeyPathPoint& point);
  void SetLastAudioFramePts(uint32_t pts) { last_audio_frame_pts_.store(pts); }
  uint32_t GetLastAudioFramePts() const { return last_audio_frame_pts_.load(); }
  // Bytes waiting in the send cache of the current connection; absent while
  // the transport has no network channel for it.
  virtual std::optional<uint64_t> GetTransportSendCacheSize();
  // Post to the main queue.
  void NotifyAbilityOptionsChanged();
  void NotifyMediaStateChanged();

  // The last round-trip time given to OnRttUpdated (0 before).
  int rtt_ms() const { return rtt_ms_.load(std::memory_order_relaxed); }

  // --- media state and sub-video seat (main queue) ---
  // Takes the media-state and seat requests in place of the signal manager,
  // and counts as a live one (tests).
  class SignalRequestSink {
   public:
    virtual void RequestUpdateLocalMediaState(MediaState state) = 0;
    virtual void RequestAuxVideoSeat(internal::AuxVideoRequestType type) = 0;

   protected:
    virtual ~SignalRequestSink() = default;
  };
  // Not owned; null gives the requests back to the signal manager.
  void SetSignalRequestSinkForTesting(SignalRequestSink* sink) {
    signal_request_sink_ = sink;
  }
  MediaState media_state_for_testing() const { return media_state_; }
  bool aux_seat_timer_running_for_testing() const {
    return aux_seat_timer_.IsRunning();
  }

  // --- tests and the probe ---
  // The room identity and packet key the next Start gives the channels
  // when there is no signal manager to take them from.
  void SetSessionForTesting(const internal::SelfSettings& settings,
                            const internal::CryptoState& crypto) {
    self_settings_ = settings;
    crypto_state_ = crypto;
  }
  // Receives every ARQ answer besides the signal manager.
  void SetArqResponseObserverForTesting(
      std::function<void(const internal::ServerArqResponseData&)> observer) {
    arq_response_observer_ = std::move(observer);
  }
  int32_t state_for_testing() const { return state_; }
  const mav_base::Optional<VexaServerConfig>& server_config_for_testing()
      const {
    return server_config_;
  }
  QosController* qos_controller_for_testing() const {
    return qos_controller_.get();
  }
  mav_base::Thread* audio_thread_for_testing() const {
    return audio_thread_.get();
  }
  mav_base::Thread* video_thread_for_testing() const {
    return video_thread_.get();
  }
  uint32_t failed_arq_request_count_for_testing() const {
    return failed_arq_request_count_;
  }

 private:
  enum State : int32_t {
    kStateNew = 0,
    kStateStarted = 1,
    kStateStopped = 2,
    kStatePaused = 3,
  };

  struct FrameId {
    uint8_t frame_id = 0;
    uint8_t sub_id = 0;
  };
  // Null for a type without frame ids.
  FrameId* FrameIdOf(StreamType type);

  scoped_refptr<mav_base::SingleThreadTaskRunner> GetAudioTaskRunner();
  scoped_refptr<mav_base::SingleThreadTaskRunner> GetVideoTaskRunner();
  uint32_t ArqCacheDurationMs() const {
    return remote_users_empty_ ? 4000 : 2000;
  }
  void UpdateQosSettings();
  void TellQosEncodeSettings();
  void StartVideoChannelInternal(LocalChannelBase* channel);
  void DoEnableVideoChannel(StreamType type, bool enable);
  void UpdatePacingSyncSourceIfNeeded();
  // Media state and sub-video seat. `by_local`: a local change, which
  // skips the 2-s gate.
  void RequestUpdateLocalMediaStateIfNeeded(bool by_local);
  void DoRequestUpdateLocalMediaState(MediaState state);
  void RequestAuxVideoSeat(internal::AuxVideoRequestType type);
  void CheckAuxVideoSeat();
  void SendArqResponse(const internal::ServerArqResponseData& data);
  bool OnMainQueue() const;

  Client* const client_ = nullptr;
  const mav_base::WeakPtr<SignalManager> signal_manager_;
  TransportChannel* const transport_ = nullptr;
  // The transport connection in use.
  std::atomic<uint32_t> connection_id_{0};
  TransportProtocol transport_protocol_ = kTransportProtocolUdp;
  const scoped_refptr<mav_base::SingleThreadTaskRunner> main_task_runner_;
  int32_t state_ = kStateNew;
  scoped_refptr<LocalChannelBase> audio_channel_;
  std::map<StreamType, scoped_refptr<LocalChannelBase>> video_channels_;
  internal::SelfSettings self_settings_;
  internal::CryptoState crypto_state_;
  UdtSequenceProducer sequence_producer_;
  QosConfigParams qos_config_;
  std::unique_ptr<QosController> qos_controller_;
  std::atomic<int> rtt_ms_{0};
  // Big, small, sub and custom-data video.
  FrameId frame_ids_[4];
  uint32_t media_state_ = 0;
  mav_base::RepeatingTimer media_state_timer_;
  uint32_t failed_arq_request_count_ = 0;
  mav_base::Optional<VexaServerConfig> server_config_;
  const scoped_refptr<mavel::OnlineLogger> logger_;
  VexaInitParams init_params_;
  bool fec_allowed_ = true;
  bool rps_allowed_ = true;
  bool svc_allowed_ = true;
  mav_base::Optional<std::weak_ptr<EncodedDataInterface>>
      encoded_data_listener_;
  mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>
      audio_extra_data_listener_;
  uint32_t pacing_strategy_ = 4;
  std::atomic<uint32_t> last_audio_frame_pts_{0};
  bool remote_users_empty_ = true;
  ChorusParam chorus_param_;
  uint32_t chorus_bgm_delay_ms_ = 50;
  std::unique_ptr<mav_base::Thread> audio_thread_;
  std::unique_ptr<mav_base::Thread> video_thread_;
  internal::QosAppScene qos_app_scene_ = internal::kQosAppSceneUnknown;
  mav_base::Optional<bool> disable_dash_bitrate_adjust_;
  std::unique_ptr<PacingSyncBridge> pacing_bridge_;
  const mav_base::TickClock* const tick_clock_;
  ChannelFactory factory_;
  // Made at construction, so that the channel threads only copy it.
  mav_base::WeakPtr<LocalChannelManager> weak_this_;
  std::function<void(const internal::ServerArqResponseData&)>
      arq_response_observer_;

  // Media state and sub-video seat.
  int64_t last_media_state_request_ms_ = 0;
  // The correction waiting out its 300 ms; a newer one replaces it.
  mav_base::CancelableOnceClosure pending_media_state_request_;
  mav_base::RepeatingTimer aux_seat_timer_{tick_clock_};
  // The sub channel was started and not stopped since: a seat grant (the
  // check asks again while the server's state lacks the seat) must not
  // restart it, which would drop its queue and wait for a new key frame.
  bool sub_channel_started_ = false;
  mavel::Throtter aux_seat_log_throttle_{5000, tick_clock_};
  SignalRequestSink* signal_request_sink_ = nullptr;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_LOCAL_CHANNEL_MANAGER_H_
