#include "vexa/engine/engine_impl.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/values.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/thread_manager.h"
#include "vexa/channel/local_channel.h"
#include "vexa/channel/remote_channel_manager_proxy.h"
#include "vexa/internal/error_to_string.h"
#include "vexa/internal/internal_utils.h"
#include "vexa/internal/stream_output_status.h"
#include "vexa/internal/vexa_conversions.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/signal_manager_proxy.h"
#include "vexa/signal_server_resolver.h"
#include "vexa/stats/channel_stats.h"

namespace vexa {

namespace {

// Join and switch failures the client sees under their own code.
bool IsPassThroughJoinError(int32_t code) {
  switch (code) {
    case -3340:
    case -3320:
    case -3319:
    case -3318:
    case -3317:
    case -3308:
    case -3307:
    case -3301:
    case -100018:
    case -100013:
    case -100006:
    case -4:
      return true;
    default:
      return false;
  }
}

constexpr int32_t kJoinErrorGeneric = -3301;
constexpr NetworkWarning kWarningErrorPointReported = 6006;
constexpr int64_t kMediaNoticeIntervalUs = 2000001;

std::vector<RemoteUserInfo> ToRemoteUsers(const std::vector<UserInfo>& users) {
  std::vector<RemoteUserInfo> out;
  out.reserve(users.size());
  for (const UserInfo& user : users)
    out.emplace_back(user.tinyid, user.user_id, 0);
  return out;
}

}  // namespace

// What the completion reporter reads of the signal manager; lives beside
// it on the main runner.
class EngineImpl::ReportHost : public CompletionReporter::Host {
 public:
  explicit ReportHost(SignalManager* manager) : manager_(manager) {}

  mav_base::WeakPtr<CompletionReporter::Host> GetWeakPtr() {
    return weak_factory_.GetWeakPtr();
  }

  JoinParams GetJoinParams() const override {
    JoinParams params;
    params.room_id = manager_->room_id();
    return params;
  }
  uint64_t GetTinyid() const override { return manager_->tinyid(); }
  mav_base::Optional<mav_net::IPEndPoint> GetAccessEndpoint() const override {
    return manager_->access_server();
  }
  mav_base::Optional<uint32_t> GetClientAddress() const override {
    return mav_base::nullopt;
  }
  internal::PlatformSettings GetPlatformSettings() const override {
    return manager_->platform_settings();
  }
  std::string GetRemoteUserId(uint64_t tinyid) const override {
    for (const UserInfo& user : manager_->av_user_list()) {
      if (user.tinyid == tinyid)
        return user.user_id;
    }
    return std::string();
  }
  bool IsDataFlagSet(uint64_t, uint32_t) const override { return false; }
  void ClearFunctionRequestStatsCache() override {
    manager_->ClearFunctionRequestStatsCache();
  }

 private:
  SignalManager* const manager_;
  mav_base::WeakPtrFactory<ReportHost> weak_factory_{this};
};

EngineImpl::TestHooks::TestHooks() = default;
EngineImpl::TestHooks::TestHooks(const TestHooks&) = default;
EngineImpl::TestHooks& EngineImpl::TestHooks::operator=(const TestHooks&) =
    default;
EngineImpl::TestHooks::~TestHooks() = default;

EngineImpl::EngineImpl(Engine::Client* client,
                       Engine::TransportDelegate* transport_delegate,
                       scoped_refptr<mavel::OnlineLogger> logger)
    : callback_wrapper_(client),
      transport_delegate_(transport_delegate),
      logger_(logger ? std::move(logger)
                     : mavel::OnlineLogger::CreateOnlineLogger(0)),
      network_thread_("Vexa_NetworkThread"),
      weak_this_(AsWeakPtr()) {}

EngineImpl::~EngineImpl() {
  // The remote channel manager ends on its own thread, and the stop joins
  // only once that cleanup has run: no network task outlives this line.
  if (network_runner_) {
    network_runner_->PostTask(
        FROM_HERE, mav_base::BindOnce(&EngineImpl::CleanupOnNetworkThread,
                                      mav_base::Unretained(this)));
  }
  network_thread_.Stop();
  completion_reporter_.reset();
  report_host_.reset();
  local_channel_manager_.reset();
  signal_manager_.reset();
  transport_channel_.reset();
  std::function<void()> on_deleted = std::move(hooks_.on_deleted);
  // The rest goes in reverse order of declaration; the wrapper last.
  if (on_deleted)
    on_deleted();
}

bool EngineImpl::Init(const GlobalInitParams& params,
                      mavel::EnvironmentConfig* environment,
                      PingTool* ping_tool) {
  global_params_ = params;
  // Taken before the network thread starts, which reads it.
  main_runner_ = mav_base::ThreadTaskRunnerHandle::Get();
  mav_base::Thread::Options options;
  if (transport_delegate_) {
    LOG(INFO) << "Use TransportDelegate, create Default MessagePump for "
                 "NetworkThread";
    options.message_pump_type = mav_base::MessagePumpType::DEFAULT;
  } else {
    options.message_pump_type = mav_base::MessagePumpType::IO;
  }
  network_thread_.StartWithOptions(options);
  network_runner_ = network_thread_.task_runner();
  transport_channel_ = std::make_unique<TransportChannel>(
      this, transport_delegate_, network_runner_, logger_);
  transport_channel_->Init();
  InitOnMainQueue(environment, ping_tool);
  return true;
}

void EngineImpl::InitOnMainQueue(mavel::EnvironmentConfig* environment,
                                 PingTool* ping_tool) {
  SignalServerResolver* resolver =
      hooks_.resolver ? hooks_.resolver : SignalServerResolver::GetInstance();
  signal_manager_ = std::make_unique<SignalManager>(
      this, transport_channel_.get(), logger_, resolver, global_params_.storage,
      environment, ping_tool);
  signal_manager_weak_ = signal_manager_->GetWeakPtr();
  if (hooks_.on_signal_manager)
    hooks_.on_signal_manager(signal_manager_.get());
  if (transport_delegate_)
    signal_manager_->SetFixedTransportProtocol(kTransportProtocolUdp);
  signal_manager_proxy_ = std::make_unique<SignalManagerProxy>(
      signal_manager_->GetWeakPtr(), main_runner_);
  local_channel_manager_ = std::make_unique<LocalChannelManager>(
      this, signal_manager_->GetWeakPtr(), transport_channel_.get(),
      main_runner_, logger_, hooks_.clock);
  // Also the role-switch controller's link.
  signal_manager_->set_local_channel_manager(local_channel_manager_.get());
  report_host_ = std::make_unique<ReportHost>(signal_manager_.get());
  completion_reporter_ =
      hooks_.make_reporter
          ? hooks_.make_reporter(report_host_->GetWeakPtr(), logger_)
          : CompletionReporter::Create(report_host_->GetWeakPtr(), logger_);
  remote_channel_manager_ =
      hooks_.make_remote_manager
          ? hooks_.make_remote_manager(this, signal_manager_proxy_.get(),
                                       logger_)
          : std::make_unique<RemoteChannelManager>(
                this, signal_manager_proxy_.get(), logger_);
  remote_channel_manager_proxy_ = std::make_unique<RemoteChannelManagerProxy>(
      remote_channel_manager_.get(), network_runner_);
  signal_manager_->set_remote_channel_manager(
      remote_channel_manager_proxy_.get());
}

void EngineImpl::CleanupOnNetworkThread() {
  remote_channel_manager_.reset();
  transport_channel_->Close();
}

void EngineImpl::ReleaseEngine(bool force) {
  callback_wrapper_.EnableCallback(false);
  if (force || !leaving_) {
    pending_release_.Cancel();
    if (callback_wrapper_.InCallbackOnCurrentThread()) {
      // The engine's own code is still on the stack below the client.
      main_runner_->PostTask(
          FROM_HERE,
          mav_base::BindOnce(&EngineImpl::ReleaseEngine, weak_this_, true));
      return;
    }
    delete this;
    return;
  }
  if (!pending_release_.IsCancelled())
    return;
  pending_release_.Reset(
      mav_base::BindOnce(&EngineImpl::ReleaseEngine, weak_this_, true));
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner =
      hooks_.release_runner ? hooks_.release_runner
                            : core::GetMainQueueTaskRunner();
  runner->PostDelayedTask(FROM_HERE, pending_release_.callback(),
                          mav_base::TimeDelta::FromMicroseconds(1000000));
}

bool EngineImpl::OnMainRunner() const {
  return main_runner_ && main_runner_->RunsTasksInCurrentSequence();
}

uint64_t EngineImpl::NowMs() const {
  const mav_base::TimeTicks now =
      hooks_.clock ? hooks_.clock->NowTicks() : mav_base::TimeTicks::Now();
  return static_cast<uint64_t>((now - mav_base::TimeTicks()).InMilliseconds());
}

KeyPathPoint EngineImpl::TimedPoint(uint32_t event, int64_t code) const {
  return KeyPathPoint(event, code, NowMs());
}

// --- operations (main runner) ---

int EngineImpl::JoinRoom(const VexaInitParams& params) {
  signal_manager_->JoinRoom(params);
  // The remote side's AV-sync switch and play cache follow the remote
  // channel manager.
  return 0;
}

int EngineImpl::LeaveRoom() {
  leaving_ = true;
  signal_manager_->LeaveRoom(1, false);
  return 0;
}

void EngineImpl::SwitchRoom(const SwitchRoomParams& params) {
  signal_manager_->SwitchRoom(params);
}

void EngineImpl::SwitchRole(VexaRole role,
                            const std::string& private_map_key,
                            bool update_key) {
  remote_channel_manager_proxy_->SetAudioPlayCacheType(role);
  signal_manager_->SwitchRole(role, private_map_key, update_key);
}

void EngineImpl::CreateAudioChannel(AudioSourceInterface* source) {
  LOG(INFO) << "Local-Network: start AddUpStream: Audio";
  local_channel_manager_->CreateAudioChannel(source);
}

scoped_refptr<LocalChannelBase> EngineImpl::CreateVideoChannel(
    std::weak_ptr<VideoSourceInterface> source,
    StreamType type) {
  LOG(INFO) << "Local-Network: start AddUpStream: " << StreamTypeToString(type);
  return local_channel_manager_->CreateVideoChannel(std::move(source), type);
}

void EngineImpl::DestroyChannel(StreamType type) {
  LOG(INFO) << "Local-Network: RemoveUpStream with stream_type: "
            << StreamTypeToString(type);
  local_channel_manager_->DestroyChannel(type);
}

// Subscriptions and preferred streams are the remote channels' work; the
// remote channel manager has none yet.
void EngineImpl::Subscribe(const std::string& user_id,
                           mav_base::Optional<StreamType> type,
                           bool flag) {
  remote_channel_manager_proxy_->SetSubscription(user_id, type, true, flag);
}

void EngineImpl::Unsubscribe(const std::string& user_id,
                             StreamType type,
                             bool flag) {
  remote_channel_manager_proxy_->SetSubscription(user_id, type, false, flag);
}

void EngineImpl::Subscribe(MediaType media) {
  remote_channel_manager_proxy_->SetAllUserSubscription(media, true);
}

void EngineImpl::Unsubscribe(MediaType media) {
  remote_channel_manager_proxy_->SetAllUserSubscription(media, false);
}

void EngineImpl::SetPreferredRemoteVideo(StreamType type) {
  remote_channel_manager_proxy_->SetPreferredRemoteVideo(type);
}

void EngineImpl::SetUserPreferredRemoteVideo(const std::string& user_id,
                                             StreamType type) {
  remote_channel_manager_proxy_->SetUserPreferredRemoteVideo(user_id, type);
}

void EngineImpl::SetQosConfigParams(const QosConfigParams& params) {
  if (params.preference)
    local_channel_manager_->SetQosConfigParams(params);
  if (params.app_scene)
    signal_manager_->SetQosAppSceneByApi(*params.app_scene);
}

void EngineImpl::DeliverPacket(const void* data,
                               size_t length,
                               const mav_net::IPEndPoint& sender,
                               TransportDelegate::Protocol protocol) {
  if (!transport_delegate_) {
    // The engine's own sockets feed the transport on the network thread;
    // bytes from elsewhere would race them.
    LOG(ERROR) << "Check failed: transport_delegate_ != nullptr. "
               << "DeliverPacket w/o TransportDelegate";
    return;
  }
  if (protocol != TransportDelegate::kProtocolUdt)
    return;
  mavel::CopyOnWriteBuffer buffer(static_cast<const uint8_t*>(data), length);
  transport_channel_->OnPacketReceived(buffer, sender,
                                       mav_base::TimeTicks::Now());
}

void EngineImpl::SendCustomMessage(const CustomMessageParams& params) {
  signal_manager_->SendCustomMessage(params);
}

void EngineImpl::JoinOtherRoom(const CrossRoomLinkMicParams& params) {
  signal_manager_->JoinOtherRoom(params);
}

void EngineImpl::LeaveOtherRoom(const CrossRoomLinkMicParams& params) {
  signal_manager_->LeaveOtherRoom(params);
}

void EngineImpl::StartSpeedTest(const SpeedTestParams& params) {
  if (!speed_test_) {
    speed_test_ = hooks_.make_speed_test
                      ? hooks_.make_speed_test(this, logger_)
                      : std::make_unique<SpeedTest>(this, logger_);
  }
  speed_test_->Start(params);
}

void EngineImpl::StopSpeedTest() {
  if (!speed_test_)
    return;
  speed_test_->Stop();
  speed_test_.reset();
}

void EngineImpl::SetRemoteAudioSelectorParams(
    const RemoteAudioSelectorParams& params) {
  LOG(INFO) << "Set remote audio selector with params: " << params.ToString();
}

void EngineImpl::StartCdnPublishing(const std::string& stream_id,
                                    StreamType type) {
  signal_manager_->StartCdnPublishing(stream_id, type);
}

void EngineImpl::StopCdnPublishing() {
  signal_manager_->StopCdnPublishing();
}

void EngineImpl::StartThirdPartyCdnPublishing(
    const ThirdPartyCdnConfig& config) {
  signal_manager_->StartThirdPartyCdnPublishing(config);
}

void EngineImpl::StopThirdPartyCdnPublishing() {
  signal_manager_->StopThirdPartyCdnPublishing();
}

void EngineImpl::StartMixedTranscoding(const MixedTranscodingConfig& config) {
  signal_manager_->StartMixedTranscoding(config);
}

void EngineImpl::StopMixedTranscoding() {
  signal_manager_->StopMixedTranscoding();
}

void EngineImpl::SetPerformanceMode(PerformanceMode mode) {
  signal_manager_->SetPerformanceMode(mode);
}

void EngineImpl::AddMonitorEvent(const EventReport& report) {
  mav_base::AutoLock lock(event_reports_lock_);
  event_reports_.insert(report);
}

void EngineImpl::AddKeyPathPoint(const KeyPathPoint& point) {
  if (OnMainRunner()) {
    AddKeyPathPointOnSignalThread(point);
    return;
  }
  main_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&EngineImpl::AddKeyPathPointOnSignalThread,
                                    weak_this_, point));
}

void EngineImpl::SetSeiPayloadType(int) {}
void EngineImpl::EnableReceiveSeiMessage(int, bool) {}

void EngineImpl::SetFramework(mav_base::Optional<uint32_t> framework,
                              mav_base::Optional<uint32_t> component) {
  signal_manager_->SetFramework(framework, component);
}

void EngineImpl::SetCacheParams(const CacheParams& params) {
  remote_channel_manager_proxy_->SetCacheParams(params);
}

void EngineImpl::SetLogUploadMode(LogUploadMode mode) {
  signal_manager_->SetLogUploadMode(mode);
}

void EngineImpl::SendJsonCmd(const std::string& json) {
  signal_manager_->SendJsonCmd(json);
}

void EngineImpl::SetEncodedDataProcessingListener(
    const mav_base::Optional<std::weak_ptr<EncodedDataInterface>>& listener) {
  local_channel_manager_->SetEncodedDataProcessingListener(listener);
  signal_manager_->SetCustomEncryption(listener.has_value());
}

void EngineImpl::UpdatePrivateMapKey(const std::string& key) {
  signal_manager_->UpdatePrivateMapKey(key);
}

void EngineImpl::SetChorusParam(const ChorusParam& param) {
  LOG(INFO) << "Local-Network: EnableChorus: " << param.enabled
            << " with audio type: " << param.value;
  local_channel_manager_->SetChorusParam(param);
  remote_channel_manager_proxy_->EnableChorus(param.enabled);
  signal_manager_->EnableChorus(param.enabled);
}

void EngineImpl::SetPreferLocalIPStack(int stack) {
  signal_manager_->SetPreferLocalIPStack(stack);
}

void EngineImpl::StartPublishMediaStream(
    const PublishTarget& target,
    const std::shared_ptr<StreamEncoderParam>& encoder_param,
    const std::shared_ptr<StreamMixingConfig>& mixing_config) {
  signal_manager_->StartPublishMediaStream(target, encoder_param,
                                           mixing_config);
}

void EngineImpl::UpdatePublishMediaStream(
    const std::string& task_id,
    const PublishTarget& target,
    const std::shared_ptr<StreamEncoderParam>& encoder_param,
    const std::shared_ptr<StreamMixingConfig>& mixing_config) {
  signal_manager_->UpdatePublishMediaStream(task_id, target, encoder_param,
                                            mixing_config);
}

void EngineImpl::StopPublishMediaStream(const std::string& task_id) {
  signal_manager_->StopPublishMediaStream(task_id);
}

void EngineImpl::SetAudioPacketExtraDataListener(
    const mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>&
        listener) {
  local_channel_manager_->SetAudioPacketExtraDataListener(listener);
  remote_channel_manager_proxy_->SetAudioPacketExtraDataListener(listener);
}

void EngineImpl::SetMixStreamSeiMode(MixStreamSeiMode mode) {
  signal_manager_->SetMixStreamSeiMode(mode);
}

void EngineImpl::SetFixedTransportProtocol(TransportProtocol protocol) {
  signal_manager_->SetFixedTransportProtocol(protocol);
}

std::map<std::string, uint32_t> EngineImpl::GetVolumeLevels() {
  return remote_channel_manager_ ? remote_channel_manager_->GetVolumeLevels()
                                 : std::map<std::string, uint32_t>();
}

// --- signal manager events (main runner) ---

void EngineImpl::OnError(NetworkError code, const std::string& message) {
  AddKeyPathPointOnSignalThread(TimedPoint(39001, code));
  callback_wrapper_.OnError(code, message);
}

void EngineImpl::OnJoinRoom(int32_t code,
                            const std::string& message,
                            VexaRole) {
  OnJoinOrSwitchRoom(code, message, false);
}

void EngineImpl::OnSwitchRoom(int32_t code,
                              const std::string& message,
                              VexaRole) {
  OnJoinOrSwitchRoom(code, message, true);
}

void EngineImpl::OnJoinOrSwitchRoom(int32_t code,
                                    const std::string& message,
                                    bool is_switch) {
  if (code == 0) {
    AddKeyPathPointOnSignalThread(TimedPoint(30014, 0));
    AddKeyPathPointOnSignalThread(TimedPoint(30009, 0));
    if (is_switch)
      callback_wrapper_.OnSwitchRoom(0, std::string());
    else
      callback_wrapper_.OnJoinRoom(0, std::string());
    return;
  }
  const bool pass = IsPassThroughJoinError(code);
  const int32_t reported = pass ? code : kJoinErrorGeneric;
  const std::string text = pass ? message : ErrorToString(code, message);
  if (is_switch) {
    callback_wrapper_.OnSwitchRoom(reported, text);
  } else {
    callback_wrapper_.OnJoinRoom(reported, text);
    callback_wrapper_.OnError(reported, text);
  }
  switch (code) {
    case -3340:
      break;
    case -3320:
    case -3319:
    case -3318:
    case -3317:
      AddKeyPathPointOnSignalThread(TimedPoint(30009, code));
      break;
    case -3307:
      AddKeyPathPointOnSignalThread(TimedPoint(30013, code));
      AddKeyPathPointOnSignalThread(TimedPoint(30009, code));
      break;
    default:
      AddKeyPathPointOnSignalThread(TimedPoint(30014, code));
      AddKeyPathPointOnSignalThread(TimedPoint(30009, code));
      break;
  }
}

void EngineImpl::OnLeftRoom() {
  leaving_ = false;
  callback_wrapper_.OnLeftRoom();
  if (pending_release_.IsCancelled())
    return;
  pending_release_.Cancel();
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner =
      hooks_.release_runner ? hooks_.release_runner
                            : core::GetMainQueueTaskRunner();
  runner->PostTask(FROM_HERE, mav_base::BindOnce(&EngineImpl::ReleaseEngine,
                                                 weak_this_, true));
}

void EngineImpl::OnKickOut(int32_t code, const std::string& message) {
  if (code == 1 || code == 2)
    callback_wrapper_.OnKickOut(code, message);
  else
    callback_wrapper_.OnKickOut(0, ErrorToString(code, message));
  signal_manager_->LeaveRoom(4, false);
}

void EngineImpl::OnSwitchRole(NetworkError code,
                              const std::string& message,
                              VexaRole role) {
  const std::string text = message + " Current Role:" + RoleToString(role);
  if (code == 0)
    AddKeyPathPointOnSignalThread(TimedPoint(35001, role));
  callback_wrapper_.OnSwitchRole(code, text, role);
}

void EngineImpl::OnConnectionStateChanged(uint32_t old_state,
                                          uint32_t new_state) {
  if (old_state != new_state) {
    LOG(INFO) << "Connection state changed from "
              << ConnectionStateToString(old_state) << " to "
              << ConnectionStateToString(new_state);
  }
  if (old_state != kConnectionStateConnected &&
      new_state == kConnectionStateConnected) {
    AddKeyPathPoint(TimedPoint(37002));
  }
  callback_wrapper_.OnConnectionStateChanged(
      static_cast<ConnectionState>(old_state),
      static_cast<ConnectionState>(new_state));
}

void EngineImpl::OnUserOnline(const std::vector<UserInfo>& users) {
  callback_wrapper_.OnUserOnline(ToRemoteUsers(users));
}

void EngineImpl::OnUserOffline(const std::vector<UserInfo>& users) {
  callback_wrapper_.OnUserOffline(ToRemoteUsers(users));
}

void EngineImpl::OnServerConfig(const VexaServerConfig& config) {
  callback_wrapper_.OnServerConfig(config);
}

void EngineImpl::OnCustomMessageSent(uint32_t stream_id, uint32_t seq) {
  callback_wrapper_.OnCustomMessageSent(stream_id, seq);
}

void EngineImpl::OnCustomMessageReceived(
    const internal::RecvCustomMessage& message) {
  callback_wrapper_.OnCustomMessageReceived(
      message.user_id, message.stream_id, message.seq, message.data,
      static_cast<uint32_t>(message.data.size()));
  if (message.ordered && message.missed_count != 0) {
    callback_wrapper_.OnCustomMessageMissed(message.user_id, message.stream_id,
                                            -1, message.missed_count);
  }
}

void EngineImpl::OnJoinOtherRoom(const CrossRoomLinkMicParams& params,
                                 NetworkError code,
                                 const std::string& message) {
  callback_wrapper_.OnJoinOtherRoom(params.destination_room_id, params.user_id,
                                    code, message);
}

void EngineImpl::OnLeftOtherRoom(const CrossRoomLinkMicParams&,
                                 NetworkError code,
                                 const std::string& message) {
  callback_wrapper_.OnLeftOtherRoom(code, message);
}

void EngineImpl::OnMixedTranscodingStarted(NetworkError code,
                                           const std::string& message) {
  callback_wrapper_.OnMixedTranscodingStarted(code, message);
}

void EngineImpl::OnMixedTranscodingStopped(NetworkError code,
                                           const std::string& message) {
  callback_wrapper_.OnMixedTranscodingStopped(code, message);
}

void EngineImpl::OnCdnPublishingStarted(uint32_t stream_type,
                                        NetworkError code,
                                        const std::string& message) {
  callback_wrapper_.OnCdnPublishingStarted(static_cast<StreamType>(stream_type),
                                           code, message);
}

void EngineImpl::OnCdnPublishingStopped(uint32_t stream_type,
                                        NetworkError code,
                                        const std::string& message) {
  callback_wrapper_.OnCdnPublishingStopped(static_cast<StreamType>(stream_type),
                                           code, message);
}

void EngineImpl::OnThirdPartyCdnPublishingStarted(const std::string& stream_id,
                                                  NetworkError code,
                                                  const std::string& message) {
  callback_wrapper_.OnThirdPartyCdnPublishingStarted(stream_id, code, message);
}

void EngineImpl::OnThirdPartyCdnPublishingStopped(const std::string& stream_id,
                                                  NetworkError code,
                                                  const std::string& message) {
  callback_wrapper_.OnThirdPartyCdnPublishingStopped(stream_id, code, message);
}

void EngineImpl::OnStartPublishMediaStream(const std::string& task_id,
                                           NetworkError code,
                                           const std::string& message,
                                           const std::string& extra_info) {
  callback_wrapper_.OnStartPublishMediaStream(task_id, code, message,
                                              extra_info);
}

void EngineImpl::OnUpdatePublishMediaStream(const std::string& task_id,
                                            NetworkError code,
                                            const std::string& message,
                                            const std::string& extra_info) {
  callback_wrapper_.OnUpdatePublishMediaStream(task_id, code, message,
                                               extra_info);
}

void EngineImpl::OnStopPublishMediaStream(const std::string& task_id,
                                          NetworkError code,
                                          const std::string& message,
                                          const std::string& extra_info) {
  callback_wrapper_.OnStopPublishMediaStream(task_id, code, message,
                                             extra_info);
}

void EngineImpl::OnCdnStreamStateChanged(const std::string& url,
                                         int32_t state,
                                         NetworkError code,
                                         const std::string& message,
                                         const std::string& extra_info) {
  callback_wrapper_.OnCdnStreamStateChanged(url, static_cast<uint32_t>(state),
                                            code, message, extra_info);
}

void EngineImpl::OnStatsCollected(const VexaStats& stats) {
  callback_wrapper_.OnStatsCollected(stats);
}

void EngineImpl::OnUpdateRoomStats(const RoomStats& stats) {
  if (completion_reporter_)
    completion_reporter_->UpdateRoomStats(stats);
}

AudioDeviceStats EngineImpl::GetAudioDeviceStats() {
  return callback_wrapper_.GetAudioDeviceStats();
}

std::vector<EventReport> EngineImpl::GetEventReports() {
  std::unordered_set<EventReport, EventReportHash> taken;
  {
    mav_base::AutoLock lock(event_reports_lock_);
    taken.swap(event_reports_);
  }
  return std::vector<EventReport>(taken.begin(), taken.end());
}

bool EngineImpl::GetCompletionReporterAccumulatedValue(uint32_t type,
                                                       uint64_t tinyid,
                                                       int32_t stream_type,
                                                       uint32_t* value) {
  if (!completion_reporter_)
    return false;
  const mav_base::Optional<uint32_t> found =
      completion_reporter_->GetAccumulatedStatsValue(
          type, tinyid, static_cast<uint32_t>(stream_type));
  if (!found)
    return false;
  if (value)
    *value = *found;
  return true;
}

void EngineImpl::OnNetworkQuality(const std::vector<VexaQualityInfo>& quality) {
  callback_wrapper_.OnNetworkQuality(quality);
}

void EngineImpl::OnKeyPathPointAdded(const KeyPathPoint& point) {
  AddKeyPathPoint(point);
  if (point.event == 39001 && point.code == 30009) {
    callback_wrapper_.OnWarning(kWarningErrorPointReported, point.message,
                                mav_base::Value());
  }
}

void EngineImpl::OnUserEnter(const std::vector<std::string>& user_ids) {
  std::vector<std::string> ids = user_ids;
  callback_wrapper_.OnUserEnter(ids);
}

void EngineImpl::OnUserExit(const std::vector<std::string>& user_ids) {
  std::vector<std::string> ids = user_ids;
  callback_wrapper_.OnUserExit(ids);
}

void EngineImpl::OnFirstUserListReceived(const std::vector<UserInfo>& users) {
  if (completion_reporter_)
    completion_reporter_->SetJoinRoomUserList(users);
}

void EngineImpl::OnJoinRoomServerConfig(bool hevc_encode_on) {
  JoinRoomServerConfig config;
  config.hevc_encode_on = hevc_encode_on;
  callback_wrapper_.OnJoinRoomServerConfig(config);
}

void EngineImpl::OnRemoteUsersEmpty(bool empty) {
  local_channel_manager_->OnRemoteUsersEmpty(empty);
}

void EngineImpl::OnRequestAuxSeat(NetworkError code,
                                  const std::string& message) {
  callback_wrapper_.OnRequestAuxSeat(code, message);
}

// --- speed test (main runner) ---

void EngineImpl::OnSpeedTestProgress(const SpeedInfo& info,
                                     unsigned index,
                                     unsigned total) {
  callback_wrapper_.OnSpeedTest(info, index, total);
}

void EngineImpl::OnSpeedTestFinished(const SpeedInfo& info) {
  callback_wrapper_.OnSpeedTest(info);
}

// --- local channels (main runner) ---

void EngineImpl::OnLocalChannelAdded(scoped_refptr<LocalChannel> channel) {
  LOG(INFO) << "Local-Network: AddUpStream success with stream_type: "
            << StreamTypeToString(channel->GetType());
  if (channel->GetType() == kStreamTypeAudio)
    AddKeyPathPoint(KeyPathPoint(35002));
  callback_wrapper_.OnLocalChannelAdded(std::move(channel));
}

void EngineImpl::OnLocalChannelRemoved(scoped_refptr<LocalChannel> channel) {
  LOG(INFO) << "Local-Network: RemoveUpstream success with stream_type: "
            << StreamTypeToString(channel->GetType());
  if (channel->GetType() == kStreamTypeAudio)
    AddKeyPathPoint(KeyPathPoint(35003));
  callback_wrapper_.OnLocalChannelRemoved(std::move(channel));
}

void EngineImpl::OnSendFirstLocalFrame(StreamType type) {
  switch (type) {
    case kStreamTypeAudio:
      AddMonitorEvent(EventReport(5009, internal::GetNtpTime()));
      break;
    case kStreamTypeBigVideo:
      AddKeyPathPoint(TimedPoint(30007));
      AddMonitorEvent(EventReport(5004, internal::GetNtpTime()));
      break;
    case kStreamTypeSmallVideo:
    case kStreamTypeCustomData:
    case kStreamTypeSubVideo:
      AddMonitorEvent(EventReport(5004, internal::GetNtpTime()));
      break;
    default:
      break;
  }
  callback_wrapper_.OnSendFirstLocalFrame(type);
}

// --- remote channels (network thread) ---

void EngineImpl::OnRecvFirstRemoteAudioFrame(uint64_t tinyid) {
  KeyPathPoint point = TimedPoint(32005);
  point.stream_type = kStreamTypeAudio;
  point.tinyid = tinyid;
  AddKeyPathPoint(point);
}

void EngineImpl::OnPlayFirstRemoteAudioFrame(const std::string& user_id) {
  main_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&EngineImpl::PlayFirstRemoteAudioFrameOnMain,
                         weak_this_, user_id));
}

void EngineImpl::PlayFirstRemoteAudioFrameOnMain(const std::string& user_id) {
  KeyPathPoint point = TimedPoint(32006);
  point.stream_type = kStreamTypeAudio;
  point.user_id = user_id;
  AddKeyPathPointOnSignalThread(point);
  callback_wrapper_.OnPlayFirstRemoteAudioFrame(user_id);
}

void EngineImpl::OnVideoReferenceStrategy(uint64_t tinyid,
                                          StreamType type,
                                          uint32_t strategy) {
  KeyPathPoint point(35004);
  point.code = strategy;
  point.tinyid = tinyid;
  point.stream_type = type;
  AddKeyPathPoint(point);
}

void EngineImpl::OnChannelAdded(scoped_refptr<RemoteChannel> channel) {
  LOG(INFO) << "Remote-Network: AddDownStream with "
            << channel->GetId().ToString();
  callback_wrapper_.OnRemoteChannelAdded(std::move(channel));
}

void EngineImpl::OnChannelRemoved(scoped_refptr<RemoteChannel> channel,
                                  RemoveReason reason) {
  LOG(INFO) << "Remote-Network: RemoveDownStream with "
            << channel->GetId().ToString();
  callback_wrapper_.OnRemoteChannelRemoved(std::move(channel), reason);
}

void EngineImpl::OnVideoChannelSwitched(scoped_refptr<RemoteChannel> channel) {
  LOG(INFO) << "Remote-Network: DownStream - switched to:"
            << StreamTypeToString(channel->GetType())
            << " user_id:" << channel->GetId().user_id;
  callback_wrapper_.OnRemoteVideoChannelSwitched(std::move(channel));
}

void EngineImpl::OnChannelAvailable(const std::string& user_id,
                                    StreamType type,
                                    bool available) {
  // The room state is atomic in the signal manager: it changes on the main
  // runner while this runs on the network thread.
  const uint32_t state = signal_manager_->GetRoomState();
  const bool leaving_room = state == internal::kRoomStateLeftRoom ||
                            state == internal::kRoomStateRequestingLeaveRoom;
  LOG(INFO) << "Remote-Network: DownStream - " << StreamTypeToString(type)
            << " available:" << available << " user_id:" << user_id
            << (leaving_room ? "  ignore for not joined room!" : "");
  if (leaving_room)
    return;
  callback_wrapper_.OnRemoteChannelAvailable(user_id, type, available);
}

void EngineImpl::OnStreamOutputStatusChanged(const StreamOutputStatus& status) {
  if (status.stream_type == kStreamTypeAudio)
    callback_wrapper_.OnRemoteAudioOutputStatusUpdate(status);
  else
    callback_wrapper_.OnRemoteVideoOutputStatusUpdate(status);
}

void EngineImpl::OnJitterBufferStatusChanged(const StreamOutputStatus& status) {
  if (status.stream_type == kStreamTypeAudio)
    return;
  uint32_t event = 0;
  switch (status.status) {
    case 1:
      event = 41002;
      break;
    case 2:
      event = 41001;
      break;
    case 3:
      event = 41003;
      break;
    default:
      return;
  }
  KeyPathPoint point(event);
  point.tinyid = status.tinyid;
  point.stream_type = status.stream_type;
  point.code = static_cast<int64_t>(status.time_ms);
  AddKeyPathPoint(point);
}

void EngineImpl::AddKeyPathPointOnSignalThread(const KeyPathPoint& point) {
  if (!completion_reporter_)
    return;
  if (point.tinyid == 0 && !point.user_id.empty()) {
    KeyPathPoint copy = point;
    for (const UserInfo& user : signal_manager_->av_user_list()) {
      if (user.user_id == point.user_id) {
        copy.tinyid = user.tinyid;
        break;
      }
    }
    completion_reporter_->AddKeyPathPoint(copy);
    return;
  }
  completion_reporter_->AddKeyPathPoint(point);
}

// --- transport (network thread) ---

void EngineImpl::OnSignalPacketReceived(const mavel::CopyOnWriteBuffer& buffer,
                                        const mav_net::IPEndPoint& from,
                                        mav_base::TimeTicks arrival) {
  main_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&SignalManager::DeliverPacket, signal_manager_weak_,
                         buffer, from, arrival));
}

void EngineImpl::OnMediaPacketReceived(const mavel::CopyOnWriteBuffer& buffer,
                                       const mav_net::IPEndPoint& from,
                                       mav_base::TimeTicks arrival) {
  if (remote_channel_manager_)
    remote_channel_manager_->DeliverPacket(buffer, from, arrival);
  if ((arrival - last_media_notice_).InMicroseconds() < kMediaNoticeIntervalUs)
    return;
  last_media_notice_ = arrival;
  main_runner_->PostTask(FROM_HERE,
                         mav_base::BindOnce(&SignalManager::OnMediaReceiving,
                                            signal_manager_weak_));
}

void EngineImpl::OnChannelError(uint32_t connection_id, TransportProtocol) {
  main_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&SignalManager::OnTransportChannelError,
                                    signal_manager_weak_, connection_id));
}

}  // namespace vexa
