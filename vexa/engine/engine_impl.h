// EngineImpl: the one implementation of Engine, one per room session. It
// owns the engine's network thread ("Vexa_NetworkThread") and every part of
// the room engine core: the transport channel, the signal manager and its
// proxy, the local and remote channel managers, the completion reporter and,
// on demand, the speed test. It is the client or delegate of all of them and
// passes what they report on to its client through the callback wrapper.
//
// Lives on the thread that calls Init (its main runner): the signal
// manager, the local channel manager, the completion reporter and the speed
// test are touched there only. The transport channel and the remote channel
// manager live on the network thread, which calls the transport delegate and
// remote-manager client operations here; signal packets, transport errors
// and key-path points move to the main runner, bound to weak pointers. The
// last media notice is touched on the network thread only; the event store
// is guarded by `event_reports_lock_`.
#ifndef VEXA_ENGINE_ENGINE_IMPL_H_
#define VEXA_ENGINE_ENGINE_IMPL_H_

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/functional/cancelable_callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/thread.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/remote_channel_manager.h"
#include "vexa/engine/engine.h"
#include "vexa/engine/engine_callback_wrapper.h"
#include "vexa/internal/room_records.h"
#include "vexa/signal_manager.h"
#include "vexa/speed_test/speed_test.h"
#include "vexa/stats/completion_reporter.h"
#include "vexa/transport/transport_channel.h"

namespace vexa {

class PingTool;
class RemoteChannelManagerProxy;
class SignalManagerProxy;
class SignalServerResolver;

class EngineImpl : public Engine,
                   public mav_base::SupportsWeakPtr<EngineImpl>,
                   public SignalManager::Client,
                   public SpeedTest::Client,
                   public LocalChannelManager::Client,
                   public RemoteChannelManager::Client,
                   public TransportChannel::Delegate {
 public:
  // What tests and the probe replace; empty members take the real parts.
  struct TestHooks {
    TestHooks();
    TestHooks(const TestHooks&);
    TestHooks& operator=(const TestHooks&);
    ~TestHooks();

    // Times of key-path points and of the deferred release's delay.
    const mav_base::TickClock* clock = nullptr;
    // The resolver the signal manager reads; null: the process-wide one.
    SignalServerResolver* resolver = nullptr;
    // Where a deferred release waits; null: the main dispatch queue.
    scoped_refptr<mav_base::SingleThreadTaskRunner> release_runner;
    std::function<std::unique_ptr<CompletionReporter>(
        mav_base::WeakPtr<CompletionReporter::Host>,
        scoped_refptr<mavel::OnlineLogger>)>
        make_reporter;
    std::function<std::unique_ptr<RemoteChannelManager>(
        RemoteChannelManager::Client*,
        SignalManagerInterface*,
        scoped_refptr<mavel::OnlineLogger>)>
        make_remote_manager;
    std::function<std::unique_ptr<SpeedTest>(
        SpeedTest::Client*,
        scoped_refptr<mavel::OnlineLogger>)>
        make_speed_test;
    // Told once the signal manager exists (clocks, trace) and once the
    // engine's destructor has finished.
    std::function<void(SignalManager*)> on_signal_manager;
    std::function<void()> on_deleted;
  };

  // Engine::Create's factory, which also takes an app transport (may be
  // null) and the hooks: builds and initialises an engine on the current
  // thread with the process-wide parameters and services.
  static EngineImpl* Create(Engine::Client* client,
                            scoped_refptr<mavel::OnlineLogger> logger,
                            Engine::TransportDelegate* transport_delegate,
                            const TestHooks& hooks);

  // `transport_delegate` may be null (the engine's own sockets); a null
  // `logger` makes the engine create its own.
  EngineImpl(Engine::Client* client,
             Engine::TransportDelegate* transport_delegate,
             scoped_refptr<mavel::OnlineLogger> logger);
  EngineImpl(const EngineImpl&) = delete;
  EngineImpl& operator=(const EngineImpl&) = delete;

  // Once, right after construction, on the thread that is to be the main
  // runner. Always true.
  bool Init(const GlobalInitParams& params,
            mavel::EnvironmentConfig* environment,
            PingTool* ping_tool);
  // Before Init.
  void SetTestHooks(const TestHooks& hooks) { hooks_ = hooks; }
  // The only way an engine ends: callbacks stop at once; the engine is
  // deleted now, or, while a leave is under way and `force` is false, when
  // the leave completes or a second later. Called from inside one of its
  // own callbacks, the deletion waits for the next turn of the main runner.
  void ReleaseEngine(bool force);

  // Engine:
  int JoinRoom(const VexaInitParams& params) override;
  int LeaveRoom() override;
  void SwitchRoom(const SwitchRoomParams& params) override;
  void SwitchRole(VexaRole role,
                  const std::string& private_map_key,
                  bool update_private_map_key) override;
  void CreateAudioChannel(AudioSourceInterface* source) override;
  scoped_refptr<LocalChannelBase> CreateVideoChannel(
      std::weak_ptr<VideoSourceInterface> source,
      StreamType type) override;
  void DestroyChannel(StreamType type) override;
  void Subscribe(const std::string& user_id,
                 mav_base::Optional<StreamType> type,
                 bool flag) override;
  void Unsubscribe(const std::string& user_id,
                   StreamType type,
                   bool flag) override;
  void Subscribe(MediaType media) override;
  void Unsubscribe(MediaType media) override;
  void SetPreferredRemoteVideo(StreamType type) override;
  void SetUserPreferredRemoteVideo(const std::string& user_id,
                                   StreamType type) override;
  void SetQosConfigParams(const QosConfigParams& params) override;
  void DeliverPacket(const void* data,
                     size_t length,
                     const mav_net::IPEndPoint& sender,
                     TransportDelegate::Protocol protocol) override;
  void SendCustomMessage(const CustomMessageParams& params) override;
  void JoinOtherRoom(const CrossRoomLinkMicParams& params) override;
  void LeaveOtherRoom(const CrossRoomLinkMicParams& params) override;
  void StartSpeedTest(const SpeedTestParams& params) override;
  void StopSpeedTest() override;
  void SetRemoteAudioSelectorParams(
      const RemoteAudioSelectorParams& params) override;
  void StartCdnPublishing(const std::string& stream_id,
                          StreamType type) override;
  void StopCdnPublishing() override;
  void StartThirdPartyCdnPublishing(const ThirdPartyCdnConfig& config) override;
  void StopThirdPartyCdnPublishing() override;
  void StartMixedTranscoding(const MixedTranscodingConfig& config) override;
  void StopMixedTranscoding() override;
  void SetPerformanceMode(PerformanceMode mode) override;
  scoped_refptr<mavel::OnlineLogger> GetLogger() const override {
    return logger_;
  }
  void AddMonitorEvent(const EventReport& report) override;
  void AddKeyPathPoint(const KeyPathPoint& point) override;
  void SetSeiPayloadType(int payload_type) override;
  void EnableReceiveSeiMessage(int payload_type, bool enable) override;
  void SetFramework(mav_base::Optional<uint32_t> framework,
                    mav_base::Optional<uint32_t> component) override;
  void SetCacheParams(const CacheParams& params) override;
  void SetLogUploadMode(LogUploadMode mode) override;
  void SendJsonCmd(const std::string& json) override;
  void SetEncodedDataProcessingListener(
      const mav_base::Optional<std::weak_ptr<EncodedDataInterface>>& listener)
      override;
  void UpdatePrivateMapKey(const std::string& key) override;
  void SetChorusParam(const ChorusParam& param) override;
  void SetPreferLocalIPStack(int stack) override;
  void StartPublishMediaStream(
      const PublishTarget& target,
      const std::shared_ptr<StreamEncoderParam>& encoder,
      const std::shared_ptr<StreamMixingConfig>& mixing) override;
  void UpdatePublishMediaStream(
      const std::string& task_id,
      const PublishTarget& target,
      const std::shared_ptr<StreamEncoderParam>& encoder,
      const std::shared_ptr<StreamMixingConfig>& mixing) override;
  void StopPublishMediaStream(const std::string& task_id) override;
  void SetAudioPacketExtraDataListener(
      const mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>&
          listener) override;
  void SetMixStreamSeiMode(MixStreamSeiMode mode) override;
  void SetFixedTransportProtocol(TransportProtocol protocol) override;
  std::map<std::string, uint32_t> GetVolumeLevels() override;

  // SignalManager::Client (main runner):
  void OnError(NetworkError code, const std::string& message) override;
  void OnJoinRoom(int32_t code,
                  const std::string& message,
                  VexaRole role) override;
  void OnLeftRoom() override;
  void OnKickOut(int32_t code, const std::string& message) override;
  void OnSwitchRoom(int32_t code,
                    const std::string& message,
                    VexaRole role) override;
  void OnSwitchRole(NetworkError code,
                    const std::string& message,
                    VexaRole role) override;
  void OnConnectionStateChanged(uint32_t old_state,
                                uint32_t new_state) override;
  void OnUserOnline(const std::vector<UserInfo>& users) override;
  void OnUserOffline(const std::vector<UserInfo>& users) override;
  void OnServerConfig(const VexaServerConfig& config) override;
  void OnCustomMessageSent(uint32_t stream_id, uint32_t seq) override;
  void OnCustomMessageReceived(
      const internal::RecvCustomMessage& message) override;
  void OnJoinOtherRoom(const CrossRoomLinkMicParams& params,
                       NetworkError code,
                       const std::string& message) override;
  void OnLeftOtherRoom(const CrossRoomLinkMicParams& params,
                       NetworkError code,
                       const std::string& message) override;
  void OnMixedTranscodingStarted(NetworkError code,
                                 const std::string& message) override;
  void OnMixedTranscodingStopped(NetworkError code,
                                 const std::string& message) override;
  void OnCdnPublishingStarted(uint32_t stream_type,
                              NetworkError code,
                              const std::string& message) override;
  void OnCdnPublishingStopped(uint32_t stream_type,
                              NetworkError code,
                              const std::string& message) override;
  void OnThirdPartyCdnPublishingStarted(const std::string& stream_id,
                                        NetworkError code,
                                        const std::string& message) override;
  void OnThirdPartyCdnPublishingStopped(const std::string& stream_id,
                                        NetworkError code,
                                        const std::string& message) override;
  void OnStartPublishMediaStream(const std::string& task_id,
                                 NetworkError code,
                                 const std::string& message,
                                 const std::string& extra_info) override;
  void OnUpdatePublishMediaStream(const std::string& task_id,
                                  NetworkError code,
                                  const std::string& message,
                                  const std::string& extra_info) override;
  void OnStopPublishMediaStream(const std::string& task_id,
                                NetworkError code,
                                const std::string& message,
                                const std::string& extra_info) override;
  void OnCdnStreamStateChanged(const std::string& url,
                               int32_t state,
                               NetworkError code,
                               const std::string& message,
                               const std::string& extra_info) override;
  void OnStatsCollected(const VexaStats& stats) override;
  void OnUpdateRoomStats(const RoomStats& stats) override;
  AudioDeviceStats GetAudioDeviceStats() override;
  std::vector<EventReport> GetEventReports() override;
  bool GetCompletionReporterAccumulatedValue(uint32_t type,
                                             uint64_t tinyid,
                                             int32_t stream_type,
                                             uint32_t* value) override;
  void OnNetworkQuality(const std::vector<VexaQualityInfo>& quality) override;
  // Also LocalChannelManager::Client and RemoteChannelManager::Client: any
  // thread.
  void OnKeyPathPointAdded(const KeyPathPoint& point) override;
  void OnUserEnter(const std::vector<std::string>& user_ids) override;
  void OnUserExit(const std::vector<std::string>& user_ids) override;
  void OnFirstUserListReceived(const std::vector<UserInfo>& users) override;
  void OnJoinRoomServerConfig(bool hevc_encode_on) override;
  void OnRemoteUsersEmpty(bool empty) override;
  void OnRequestAuxSeat(NetworkError code, const std::string& message) override;

  // SpeedTest::Client (main runner):
  void OnSpeedTestProgress(const SpeedInfo& info,
                           unsigned index,
                           unsigned total) override;
  void OnSpeedTestFinished(const SpeedInfo& info) override;

  // LocalChannelManager::Client (main runner):
  void OnLocalChannelAdded(scoped_refptr<LocalChannel> channel) override;
  void OnLocalChannelRemoved(scoped_refptr<LocalChannel> channel) override;
  void OnSendFirstLocalFrame(StreamType type) override;

  // RemoteChannelManager::Client (network thread):
  void OnChannelAdded(scoped_refptr<RemoteChannel> channel) override;
  void OnChannelRemoved(scoped_refptr<RemoteChannel> channel,
                        RemoveReason reason) override;
  void OnVideoChannelSwitched(scoped_refptr<RemoteChannel> channel) override;
  void OnRecvFirstRemoteAudioFrame(uint64_t tinyid) override;
  void OnPlayFirstRemoteAudioFrame(const std::string& user_id) override;
  void OnVideoReferenceStrategy(uint64_t tinyid,
                                StreamType type,
                                uint32_t strategy) override;
  void OnChannelAvailable(const std::string& user_id,
                          StreamType type,
                          bool available) override;
  void OnStreamOutputStatusChanged(const StreamOutputStatus& status) override;
  void OnJitterBufferStatusChanged(const StreamOutputStatus& status) override;

  // TransportChannel::Delegate (network thread):
  void OnSignalPacketReceived(const mavel::CopyOnWriteBuffer& buffer,
                              const mav_net::IPEndPoint& from,
                              mav_base::TimeTicks arrival) override;
  void OnMediaPacketReceived(const mavel::CopyOnWriteBuffer& buffer,
                             const mav_net::IPEndPoint& from,
                             mav_base::TimeTicks arrival) override;
  void OnChannelError(uint32_t connection_id,
                      TransportProtocol protocol) override;

  const GlobalInitParams& global_params() const { return global_params_; }
  Engine::TransportDelegate* transport_delegate() const {
    return transport_delegate_;
  }
  // What the client is called through.
  EngineCallbackWrapper* callback() { return &callback_wrapper_; }
  bool leaving() const { return leaving_; }

  // --- tests and the probe ---
  SignalManager* signal_manager() const { return signal_manager_.get(); }
  LocalChannelManager* local_channel_manager() const {
    return local_channel_manager_.get();
  }
  RemoteChannelManagerProxy* remote_channel_manager_proxy() const {
    return remote_channel_manager_proxy_.get();
  }
  TransportChannel* transport_channel() const {
    return transport_channel_.get();
  }
  SpeedTest* speed_test() const { return speed_test_.get(); }
  scoped_refptr<mav_base::SingleThreadTaskRunner> network_runner() const {
    return network_runner_;
  }
  const mav_base::Thread& network_thread() const { return network_thread_; }
  bool release_pending() const { return !pending_release_.IsCancelled(); }
  // As between a leave in a room and the manager's left-room report.
  void set_leaving_for_testing(bool leaving) { leaving_ = leaving; }

 private:
  class ReportHost;

  ~EngineImpl() override;

  void InitOnMainQueue(mavel::EnvironmentConfig* environment,
                       PingTool* ping_tool);
  void CleanupOnNetworkThread();
  void OnJoinOrSwitchRoom(int32_t code,
                          const std::string& message,
                          bool is_switch);
  void AddKeyPathPointOnSignalThread(const KeyPathPoint& point);
  void PlayFirstRemoteAudioFrameOnMain(const std::string& user_id);
  // A point of `event` with `code` and the time.
  KeyPathPoint TimedPoint(uint32_t event, int64_t code = 0) const;
  uint64_t NowMs() const;
  bool OnMainRunner() const;

  EngineCallbackWrapper callback_wrapper_;
  Engine::TransportDelegate* const transport_delegate_;
  GlobalInitParams global_params_;
  scoped_refptr<mavel::OnlineLogger> logger_;
  scoped_refptr<mav_base::SingleThreadTaskRunner> main_runner_;
  mav_base::Thread network_thread_;
  scoped_refptr<mav_base::SingleThreadTaskRunner> network_runner_;
  std::unique_ptr<TransportChannel> transport_channel_;
  std::unique_ptr<SignalManager> signal_manager_;
  // Copied on the network thread for the tasks it posts to the manager.
  mav_base::WeakPtr<SignalManager> signal_manager_weak_;
  std::unique_ptr<SignalManagerProxy> signal_manager_proxy_;
  std::unique_ptr<LocalChannelManager> local_channel_manager_;
  std::unique_ptr<RemoteChannelManager> remote_channel_manager_;
  std::unique_ptr<RemoteChannelManagerProxy> remote_channel_manager_proxy_;
  std::unique_ptr<SpeedTest> speed_test_;
  mutable mav_base::Lock event_reports_lock_;
  std::unordered_set<EventReport, EventReportHash>
      event_reports_;  // Guarded by event_reports_lock_.
  // Network thread only.
  mav_base::TimeTicks last_media_notice_;
  // What the completion reporter reads of the signal manager.
  std::unique_ptr<ReportHost> report_host_;
  std::unique_ptr<CompletionReporter> completion_reporter_;
  bool leaving_ = false;
  mav_base::CancelableOnceClosure pending_release_;
  TestHooks hooks_;
  // Made at construction, so that other threads only copy it.
  const mav_base::WeakPtr<EngineImpl> weak_this_;
};

}  // namespace vexa

#endif  // VEXA_ENGINE_ENGINE_IMPL_H_
