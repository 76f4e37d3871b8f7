#include "vexa/signal_manager/signal_in_room_requests.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/rand_util.h"
#include "base/threading/thread_task_runner_handle.h"
#include "mavel_base/core/cpu_usage.h"
#include "mavel_base/core/mav_base.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/remote_channel_manager_proxy.h"
#include "vexa/internal/internal_utils.h"
#include "vexa/internal/vexa_conversions.h"
#include "vexa/signal/ability_options.h"
#include "vexa/signal/change_role_request.h"
#include "vexa/signal/control_requests.h"
#include "vexa/signal/custom_message_request.h"
#include "vexa/signal/enter_room_request.h"
#include "vexa/signal/enter_room_response.h"
#include "vexa/signal/heartbeat_request.h"
#include "vexa/signal/publish_cdn_stream_requests.h"
#include "vexa/signal/query_access_response.h"
#include "vexa/signal/query_config_response.h"
#include "vexa/signal/s2c_response_header.h"
#include "vexa/signal/sdk_type.h"
#include "vexa/signal/server_arq_response.h"
#include "vexa/signal/server_requests.h"
#include "vexa/signal/session_requests.h"
#include "vexa/signal/stats_report_request.h"
#include "vexa/signal_manager/signal_join_flow.h"
#include "vexa/signal_manager/signal_keep_alive.h"
#include "vexa/signal_manager/signal_manager_common.h"

namespace vexa {

using namespace signal_manager_internal;

SignalInRoomRequests::SignalInRoomRequests(SignalManager* manager)
    : manager_(manager) {}

SignalInRoomRequests::~SignalInRoomRequests() = default;

namespace {

constexpr int64_t kAbilityChangeDelayMs = 500;
constexpr int32_t kArqUnavailableRun = 20;
constexpr int kArqUnavailableMaxRttMs = 1999;
constexpr int64_t kReceiveCodeArqUnavailable = 30005;
constexpr int64_t kAnchorPushIntervalMs = 1000;
constexpr int64_t kTaskDelayAfterJoinUs = 10000000;
constexpr uint32_t kLowPerformanceHeartbeats = 13;
constexpr uint32_t kStreamSeqMax = 0x3fff;

uint32_t Percent(float fraction) {
  return fraction > 0 ? static_cast<uint32_t>(fraction * 100) : 0;
}

// The device report holds the memory as bytes in 32 bits: from 4 GiB on
// the shifted value would wrap to a small figure, so it stops at the
// largest one.
uint32_t MemoryBytes(uint32_t megabytes) {
  const uint64_t bytes = static_cast<uint64_t>(megabytes) << 20;
  return static_cast<uint32_t>(
      std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

bool SignalInRoomRequests::CanSendInRoom() const {
  return manager_->state_ == internal::kRoomStateJoinedRoom &&
         manager_->room_state_.entered_channel_id &&
         manager_->room_state_.access_server;
}

void SignalInRoomRequests::Subscribe(const std::set<UserInfo>& users) {
  if (!CanSendInRoom())
    return;
  const uint32_t seq = manager_->NextSeq();
  SubscribeRequest::Builder builder;
  manager_->SetRequestHeader(&builder, seq);
  builder.SetSubscription(users);
  uint64_t hash = 0;
  for (const UserInfo& user : users)
    hash ^= user.tinyid ^ (static_cast<uint64_t>(user.media_state) * 2);
  manager_->QueueInRoomTask(
      std::make_unique<SignalTask>(manager_, seq, SubscribeRequest::kCmd,
                                   manager_->logger_, false,
                                   manager_->tick_clock_),
      builder.Build().TakeBuffer(), hash);
}

void SignalInRoomRequests::RequestKeyFrame(uint64_t tinyid,
                                           uint32_t stream_type) {
  if (!CanSendInRoom())
    return;
  const internal::StreamSource source{tinyid, stream_type};
  const bool first =
      std::none_of(manager_->room_state_.key_frame_sources.begin(),
                   manager_->room_state_.key_frame_sources.end(),
                   [&](const internal::StreamSource& s) {
                     return s.tinyid == tinyid && s.stream_type == stream_type;
                   });
  // Only the first demand of a stream within a room stay is retried.
  if (first)
    manager_->room_state_.key_frame_sources.push_back(source);
  SendKeyFrameRequest(source, first);
}

void SignalInRoomRequests::SendKeyFrameRequest(
    const internal::StreamSource& source,
    bool task) {
  const uint32_t seq = manager_->NextSeq();
  VideoControlRequest::Builder builder;
  manager_->SetRequestHeader(&builder, seq);
  builder.SetKeyFrameRequest({source});
  mavel::Buffer frame = builder.Build().TakeBuffer();
  if (!task) {
    manager_->SendOnServerChannel(frame, VideoControlRequest::kCmd, seq, 0);
    return;
  }
  manager_->QueueInRoomTask(
      std::make_unique<SignalTask>(manager_, seq, VideoControlRequest::kCmd,
                                   manager_->logger_, false,
                                   manager_->tick_clock_),
      frame, source.tinyid ^ (static_cast<uint64_t>(source.stream_type) * 2));
}

void SignalInRoomRequests::SendRpsAck(const internal::RpsAck& ack) {
  if (!CanSendInRoom())
    return;
  const uint32_t seq = manager_->NextSeq();
  VideoControlRequest::Builder builder;
  manager_->SetRequestHeader(&builder, seq);
  builder.SetRpsAck({ack});
  manager_->SendOnServerChannel(builder.Build().TakeBuffer(),
                                VideoControlRequest::kCmd, seq, 0);
}

void SignalInRoomRequests::SendArq(const internal::ArqRequestData& request) {
  if (!CanSendInRoom())
    return;
  const uint32_t seq = manager_->NextSeq();
  ArqRequest::Builder builder;
  manager_->SetRequestHeader(&builder, seq);
  builder.SetArq(request);
  manager_->SendOnServerChannel(builder.Build().TakeBuffer(), ArqRequest::kCmd,
                                seq, 0);
}

void SignalInRoomRequests::OnVideoDecodeAbilityChanged(
    const VideoDecodeAbility& ability) {
  manager_->room_state_.video_decode_ability = ability;
  NotifyAbilityOptionsChanged();
}

void SignalInRoomRequests::HandleArqResponse(
    const mavel::CopyOnWriteBuffer& body) {
  ArqResponse response;
  if (!response.Init(body))
    return;
  if (manager_->remote_channel_manager_)
    manager_->remote_channel_manager_->HandleArqResponse(response.GetArq());
  // A long run of answers in which nothing can be resent, on a path that
  // is not slow, is worth one key-path point per run.
  if (response.IsAllPacketUnavailable() &&
      manager_->room_state_.rtt_ms <= kArqUnavailableMaxRttMs &&
      arq_unavailable_count_ <= kArqUnavailableRun) {
    if (arq_unavailable_count_++ == kArqUnavailableRun)
      manager_->AddKeyPathPoint(kKppReceive, kReceiveCodeArqUnavailable);
  } else {
    arq_unavailable_count_ = 0;
  }
}

void SignalInRoomRequests::AllowReceiveSubVideo(bool allowed) {
  if (!manager_->room_state_.entered_channel_id ||
      !manager_->room_state_.access_server)
    return;
  const uint32_t seq = manager_->NextSeq();
  AllowSubVideoRequest::Builder builder;
  manager_->SetRequestHeader(&builder, seq);
  builder.SetAllowed(allowed);
  manager_->QueueInRoomTask(
      std::make_unique<SignalTask>(manager_, seq, AllowSubVideoRequest::kCmd,
                                   manager_->logger_, allowed,
                                   manager_->tick_clock_),
      builder.Build().TakeBuffer(), allowed ? 1 : 0);
}

void SignalInRoomRequests::HandleAuxVideoSeatResponse(
    internal::AuxVideoRequestType type,
    int32_t code,
    const std::string& message) {
  if (manager_->local_channel_manager_)
    manager_->local_channel_manager_->OnRequestAuxVideoSeat(type, code == 0);
  if (type == internal::kAuxVideoRequestSending && manager_->client_)
    manager_->client_->OnRequestAuxSeat(code, message);
}

void SignalInRoomRequests::RequestChangeAbility() {
  if (manager_->state_ != internal::kRoomStateJoinedRoom) {
    manager_->room_state_.ability_change_pending = true;
    return;
  }
  const internal::AbilityOptionsSettings settings =
      manager_->join_flow_->GetAbilityOptions(false);
  LOG(INFO) << manager_->Prefix() << "Network: "
            << internal::AbilityOptionsSettingsToString(settings);
  AbilityOptions built = SignalJoinFlow::BuildAbilityOptions(
      settings, manager_->room_state_.chorus
                    ? internal::kQosAppSceneOnlineChorus
                    : manager_->room_state_.qos_app_scene);
  const uint32_t seq = manager_->NextSeq();
  ChangeAbilityRequest::Builder builder;
  manager_->SetRequestHeader(&builder, seq);
  builder.SetNetType(manager_->keep_alive_->CurrentNetworkType())
      .SetAbilityOptions(built.GetMessage());
  manager_->QueueInRoomTask(
      std::make_unique<SignalTask>(manager_, seq, ChangeAbilityRequest::kCmd,
                                   manager_->logger_, false,
                                   manager_->tick_clock_),
      builder.Build().TakeBuffer(), 0);
}

uint32_t SignalInRoomRequests::GetStreamSeq(uint32_t stream_id) {
  auto it = stream_seqs_.find(stream_id);
  if (it == stream_seqs_.end()) {
    const uint32_t first =
        static_cast<uint32_t>(mav_base::RandInt(0, kStreamSeqMax));
    stream_seqs_[stream_id] = first;
    return first;
  }
  return ++it->second;
}

void SignalInRoomRequests::SendCustomMessage(
    const CustomMessageParams& params) {
  if (!CanSendInRoom())
    return;
  const uint32_t seq = manager_->NextSeq();
  const uint32_t stream_seq = GetStreamSeq(params.stream_id);
  // The packet nonce is taken from the head's length and its first eight
  // bytes, which here end with the first byte of the sequence number: only
  // its low 7 bits (and none at all for a stream id of 128 or more) vary,
  // so one stream's messages repeat a GCM nonce within 128 requests. The
  // access servers read this layout; it is kept as they expect it.
  CustomMessageRequest::Builder builder;
  builder.SetStreamId(params.stream_id)
      .SetSeq(seq)
      .SetTinyId(manager_->room_state_.tinyid)
      .SetRoomId(manager_->room_state_.room_id)
      .SetRoomIndex(manager_->room_state_.room_index)
      .SetLocationId(manager_->room_state_.location_id)
      .SetReliable(params.reliable)
      .SetOrdered(params.ordered)
      .SetStreamSeq(stream_seq)
      .SetSdkAppId(manager_->room_state_.join_params.sdk_app_id);
  builder.SetMessage(params.message);
  mavel::Buffer frame = builder.Build().TakeBuffer();
  if (!params.reliable) {
    manager_->SendOnServerChannel(frame, CustomMessageRequest::kCmd, seq, 0);
    return;
  }
  manager_->QueueInRoomTask(
      std::make_unique<SignalTask>(manager_, seq, CustomMessageRequest::kCmd,
                                   manager_->logger_, false,
                                   manager_->tick_clock_),
      frame, 0);
}

void SignalInRoomRequests::SendJsonCmd(const std::string& cmd) {
  if (!CanSendInRoom())
    return;
  const uint32_t seq = manager_->NextSeq();
  AbstractCmdRequest::Builder builder;
  manager_->SetRequestHeader(&builder, seq);
  builder.SetCmd(cmd);
  manager_->QueueInRoomTask(
      std::make_unique<SignalTask>(manager_, seq, AbstractCmdRequest::kCmd,
                                   manager_->logger_, false,
                                   manager_->tick_clock_),
      builder.Build().TakeBuffer(), std::hash<std::string>()(cmd));
}

SignalManager::DeviceValues SignalInRoomRequests::ReadDeviceValues() const {
  if (manager_->device_reader_)
    return manager_->device_reader_();
  SignalManager::DeviceValues v;
  v.app_cpu = mavel::CpuUsage::GetAppUsage();
  v.sys_cpu = mavel::CpuUsage::GetSysUsage();
  v.app_memory_mb = internal::GetAppMemoryUsage();
  v.max_task_cost_ms = core::ZyThreadManager::GetMaxTaskCostMsInLastRound();
  v.max_task_delay_us = core::ZyThreadManager::GetMaxDelayUsInLastRound();
  return v;
}

void SignalInRoomRequests::RequestStatsReport(
    const mav_base::Optional<LocalChannelStatsReport>& local,
    const std::vector<RemoteChannelStatsReport>& remotes) {
  if (!manager_->room_state_.entered_channel_id)
    return;
  const uint64_t sampling_time = internal::GetNtpTime();
  const uint32_t seq = manager_->NextSeq();
  const SignalManager::DeviceValues values = ReadDeviceValues();
  internal::DeviceInfoReport device;
  device.platform_type = manager_->room_state_.platform_settings.platform_type;
  device.device_name = manager_->room_state_.platform_settings.platform_name;
  device.system_version =
      manager_->room_state_.platform_settings.system_version;
  device.network_type = manager_->keep_alive_->CurrentNetworkType();
  device.app_cpu = Percent(values.app_cpu);
  device.system_cpu = Percent(values.sys_cpu);
  device.app_memory = MemoryBytes(values.app_memory_mb);
  device.background_state = static_cast<uint32_t>(
      manager_->background_source_ ? manager_->background_source_()
                                   : manager_->GetAppBackgroundState());
  device.task_cost_ms = values.max_task_cost_ms;
  if (local && local->audio) {
    device.audio_value = local->audio->field_33;
    device.task_cost_ms = std::max(device.task_cost_ms, local->audio->field_30);
  }
  if (!remotes.empty())
    device.remote_value = remotes.front().network.field_31;
  if ((manager_->NowTicks() - manager_->room_state_.join_start_time)
          .InMicroseconds() > kTaskDelayAfterJoinUs)
    device.task_delay_us = values.max_task_delay_us;

  if (manager_->client_) {
    std::vector<EventReport> events = manager_->client_->GetEventReports();
    manager_->room_state_.pending_event_reports.insert(
        manager_->room_state_.pending_event_reports.end(), events.begin(),
        events.end());
  }
  std::vector<EventReport> events;
  events.swap(manager_->room_state_.pending_event_reports);

  StatsReportRequest::Builder builder;
  manager_->SetRequestHeader(&builder, seq);
  builder.SetSdkVersion(mavel::GetSDKVersion())
      .SetSamplingTime(sampling_time)
      .SetAccessServerIp(
          manager_->room_state_.access_server
              ? manager_->room_state_.access_server->ToStringWithoutPort()
              : std::string())
      .SetClientIp(
          manager_->room_state_.own_public_endpoint.ToStringWithoutPort())
      .SetStrRoomId(manager_->room_state_.join_params.str_room_id.empty()
                        ? std::to_string(manager_->room_state_.room_id)
                        : manager_->room_state_.join_params.str_room_id)
      .SetUserId(manager_->room_state_.join_params.user_id)
      .SetLocalChannelStats(local)
      .SetRemoteChannelStats(remotes)
      .SetDeviceInfo(device)
      .SetEventMessage(events);
  mavel::Buffer frame = builder.Build().TakeBuffer();
  // While the app terminates no answer can be awaited.
  if (manager_->quit_reason_.load() == 2) {
    manager_->SendOnServerChannel(frame, StatsReportRequest::kCmd, seq, 0);
    return;
  }
  manager_->QueueInRoomTask(
      std::make_unique<SignalTask>(manager_, seq, StatsReportRequest::kCmd,
                                   manager_->logger_, false,
                                   manager_->tick_clock_),
      frame, 0);
}

void SignalInRoomRequests::HandleStatsReportResponse(
    const mavel::CopyOnWriteBuffer& body) {
  StatsReportResponse response;
  if (!response.Init(body))
    return;
  manager_->room_state_.anchor_net_info.clear();
  for (const internal::AnchorNetInfo& info :
       response.GetRemoteAnchorNetInfo()) {
    if (info.tinyid == 0)
      continue;
    auto it = manager_->room_state_.tinyid_to_user_id.find(info.tinyid);
    if (it != manager_->room_state_.tinyid_to_user_id.end())
      manager_->room_state_.anchor_net_info[it->second] = info;
  }
  const int64_t now = manager_->NowMs();
  if (anchor_pushed_ && now - last_anchor_push_ms_ <= kAnchorPushIntervalMs)
    return;
  anchor_pushed_ = true;
  last_anchor_push_ms_ = now;
  if (manager_->remote_channel_manager_)
    manager_->remote_channel_manager_->UpdateRemoteAnchorInfo(
        manager_->room_state_.anchor_net_info);
}

void SignalInRoomRequests::SetQosAppSceneByApi(uint32_t scene) {
  if (manager_->room_state_.qos_scene_from_server) {
    LOG(WARNING) << manager_->Prefix()
                 << "QosAppScene has been set by server config, api set is "
                    "invalid";
    return;
  }
  SetQosAppScene(scene);
}

void SignalInRoomRequests::SetQosAppScene(uint32_t scene) {
  LOG(INFO) << manager_->Prefix()
            << "SetQosAppScene: " << internal::QosAppSceneToString(scene);
  manager_->room_state_.qos_app_scene = scene;
  manager_->room_state_.explicit_qos_app_scene = scene;
  if (manager_->local_channel_manager_) {
    manager_->local_channel_manager_->SetQosAppScene(
        static_cast<internal::QosAppScene>(scene));
  }
  NotifyAbilityOptionsChanged();
}

void SignalInRoomRequests::SwitchQosScene(uint32_t scene) {
  manager_->room_state_.qos_app_scene = scene;
  if (manager_->local_channel_manager_) {
    manager_->local_channel_manager_->SetQosAppScene(
        static_cast<internal::QosAppScene>(scene));
  }
  NotifyAbilityOptionsChanged();
  LOG(INFO) << manager_->Prefix() << "Qos app scene auto switch to "
            << internal::QosAppSceneToString(scene);
}

void SignalInRoomRequests::SwitchQosSceneIfNeeded(bool remote_users_empty) {
  if (manager_->state_ != internal::kRoomStateJoinedRoom)
    return;
  const bool live =
      manager_->room_state_.qos_app_scene == internal::kQosAppSceneLive;
  if (remote_users_empty) {
    const bool explicit_live = manager_->room_state_.explicit_qos_app_scene ==
                               internal::kQosAppSceneLive;
    const bool live_room_anchor =
        manager_->room_state_.join_params.mode == 2 &&
        manager_->room_state_.explicit_qos_app_scene ==
            internal::kQosAppSceneUnknown &&
        manager_->room_state_.join_params.role == kVexaRoleAnchor &&
        !manager_->room_state_.join_params.room_type_flag;
    if (!live && (explicit_live || live_room_anchor))
      SwitchQosScene(internal::kQosAppSceneLive);
    return;
  }
  if (live) {
    SwitchQosScene(manager_->room_state_.join_params.call_mode == 1
                       ? internal::kQosAppSceneRtcAudioVideo
                       : internal::kQosAppSceneRtcPureAudio);
  }
}

void SignalInRoomRequests::SetPerformanceMode(uint32_t mode) {
  manager_->room_state_.performance_mode = mode;
  if (mode == kPerformanceModeHighPerformance)
    EnterPerformanceMode();
}

void SignalInRoomRequests::EnterPerformanceMode() {
  if (manager_->room_state_.performance_mode == kPerformanceModeHighQuality)
    return;
  LOG(INFO) << manager_->Prefix() << "Network: Enter performance mode:"
            << PerformanceModeToString(manager_->room_state_.performance_mode);
  if (manager_->local_channel_manager_) {
    manager_->local_channel_manager_->EnterPerformanceMode(
        static_cast<PerformanceMode>(manager_->room_state_.performance_mode));
  }
  NotifyAbilityOptionsChanged();
}

void SignalInRoomRequests::DoPerformanceCheck() {
  if (manager_->room_state_.performance_entered_automatically ||
      manager_->room_state_.performance_mode != kPerformanceModeDefault) {
    return;
  }
  const std::vector<LocalChannelStats> local =
      manager_->local_channel_manager_
          ? manager_->local_channel_manager_->GetStats()
          : std::vector<LocalChannelStats>();
  if (!manager_->stats_collector_->IsLowPerformance(local, {})) {
    low_performance_count_ = 0;
    return;
  }
  if (++low_performance_count_ < kLowPerformanceHeartbeats)
    return;
  manager_->room_state_.performance_entered_automatically = true;
  EnterPerformanceMode();
}

void SignalInRoomRequests::SetLogUploadMode(uint32_t mode) {
  manager_->room_state_.log_upload_mode = mode;
  LOG(INFO) << manager_->Prefix()
            << "SetLogUploadMode: " << LogUploadModeToString(mode);
}

void SignalInRoomRequests::EnableChorus(bool enable) {
  LOG(INFO) << manager_->Prefix() << "EnableChorus: " << (enable ? 1 : 0);
  manager_->room_state_.chorus = enable;
  manager_->stats_collector_->EnableChorus(enable);
  NotifyAbilityOptionsChanged();
}

void SignalInRoomRequests::SetFramework(
    mav_base::Optional<uint32_t> framework,
    mav_base::Optional<uint32_t> component) {
  if (framework)
    manager_->room_state_.platform_settings.value_1 = *framework;
  if (component)
    manager_->room_state_.platform_settings.value_2 = *component;
  if (framework && (*framework == 3 || *framework == 9))
    manager_->room_state_.platform_settings.sdk_type = 3;
  LOG(INFO) << manager_->Prefix() << "SetFramework, framework:"
            << manager_->room_state_.platform_settings.value_1
            << " component:" << manager_->room_state_.platform_settings.value_2
            << ", sdk_type:"
            << proto::SDKTypeToString(static_cast<proto::SDKType>(
                   manager_->room_state_.platform_settings.sdk_type));
}

void SignalInRoomRequests::ClearFunctionRequestStatsCache() {
  manager_->function_stats_->Clear();
}

internal::CryptoState SignalInRoomRequests::GetCryptoState() const {
  internal::CryptoState state;
  state.enabled = !manager_->room_state_.encryption_disabled &&
                  !manager_->crypto_.key().empty();
  if (state.enabled) {
    state.key = manager_->crypto_.key();
    state.tag_length =
        static_cast<uint32_t>(std::max(manager_->room_state_.tag_length, 0));
  }
  return state;
}

void SignalInRoomRequests::RequestAuxVideoSeat(
    internal::AuxVideoRequestType type) {
  if (!CanSendInRoom())
    return;
  const uint32_t seq = manager_->NextSeq();
  AuxVideoRequest::Builder builder;
  manager_->SetRequestHeader(&builder, seq);
  builder.SetAuxVideoRequestType(type);
  manager_->QueueInRoomTask(
      std::make_unique<AuxVideoSeatTask>(manager_, seq, AuxVideoRequest::kCmd,
                                         type, manager_->logger_, false,
                                         manager_->tick_clock_),
      builder.Build().TakeBuffer(), static_cast<uint64_t>(type));
}

void SignalInRoomRequests::RequestUpdateLocalMediaState(uint32_t media_state) {
  UserInfo own;
  own.user_id = manager_->room_state_.join_params.user_id;
  own.tinyid = manager_->room_state_.tinyid;
  own.media_state = media_state;
  Subscribe({own});
}

void SignalInRoomRequests::SendArqResponse(
    const internal::ServerArqResponseData& data) {
  if (manager_->state_ != internal::kRoomStateJoinedRoom ||
      !manager_->room_state_.entered_channel_id)
    return;
  const S2CResponseHeader header = manager_->BuildAnswerHeader(
      data.seq, ServerArqResponse::kCmd, data.tinyid);
  ServerArqResponse::Builder builder;
  ServerArqResponse response =
      builder.SetSdkAppId(manager_->room_state_.join_params.sdk_app_id)
          .SetHeader(&header)
          .SetArqResponse(data.responses)
          .Build();
  const mavel::Buffer& bytes = response.buffer();
  manager_->SendPacket(manager_->BuildPacket(bytes.data(), bytes.size(), false),
                       *manager_->room_state_.entered_channel_id);
}

void SignalInRoomRequests::NotifyAbilityOptionsChanged() {
  pending_ability_change_.Reset(mav_base::BindOnce(
      &SignalInRoomRequests::RequestChangeAbility, weak_factory_.GetWeakPtr()));
  mav_base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE, pending_ability_change_.callback(),
      mav_base::TimeDelta::FromMilliseconds(kAbilityChangeDelayMs));
}

void SignalInRoomRequests::UpdateVideoQosForTcp(
    const VideoQoSControl& control) {
  for (VideoQoSControl& entry :
       manager_->room_state_.control_options.video_controls) {
    if (entry.stream_type != control.stream_type)
      continue;
    entry.encode_bitrate = control.encode_bitrate;
    entry.frame_rate = control.frame_rate;
  }
}

namespace {

// Whether the room ids of a link are numbers (the JSON keys say so).
const char* ConnectKey(bool numeric) {
  return numeric ? "connectRoomId" : "connectStrRoomId";
}
const char* ConnectedKey(bool numeric) {
  return numeric ? "connectedRoomId" : "connectedStrRoomId";
}

uint64_t StringHash(const std::string& text) {
  return static_cast<uint64_t>(std::hash<std::string>()(text));
}

// The link's hash for the repeat filter: room to room by both rooms, a
// user link by user and room; 0 for any other type.
uint64_t LinkHash(const CrossRoomLinkMicParams& p) {
  if (p.link_type == kCrossRoomLinkRoom)
    return StringHash(p.origin_room_id) ^
           (StringHash(p.destination_room_id) * 2);
  if (p.link_type == kCrossRoomLinkUser)
    return StringHash(p.user_id) ^ (StringHash(p.destination_room_id) * 2);
  return 0;
}

}  // namespace

bool SignalInRoomRequests::CheckRequestOperationValid(
    std::string* message) const {
  if (manager_->state_ != internal::kRoomStateJoinedRoom) {
    *message = "You haven't joined room";
    return false;
  }
  if (manager_->room_state_.join_params.role != kVexaRoleAnchor) {
    *message = "You are not an anchor role";
    return false;
  }
  return true;
}

void SignalInRoomRequests::SwitchRoom(const SwitchRoomParams& params) {
  LOG(INFO) << manager_->Prefix() << "SwitchRoom to roomid:" << params.room_id
            << ", str_roomid:" << params.str_room_id
            << ", state:" << internal::RoomStateToString(manager_->state_);
  if (!manager_->CheckRoomId(params.room_id, params.str_room_id)) {
    if (manager_->client_)
      manager_->client_->OnSwitchRoom(-3318, "Room id is invalid!",
                                      manager_->role());
    return;
  }
  if ((IsValidRoomNumber(params.room_id) &&
       params.room_id == manager_->room_state_.room_id) ||
      (manager_->IsRoomIdValid(params.str_room_id) &&
       params.str_room_id == manager_->room_state_.join_params.str_room_id)) {
    if (manager_->client_)
      manager_->client_->OnSwitchRoom(0, "Switch to the same room.",
                                      manager_->role());
    return;
  }
  switch (manager_->state_) {
    case internal::kRoomStateRequestingAccessInfo:
      manager_->task_controller_->RemoveTaskByCmd(0x3001);
      break;
    case internal::kRoomStateRequestingJoinRoom:
      if (manager_->room_state_.leave_pending) {
        if (manager_->client_)
          manager_->client_->OnSwitchRoom(-4, "You haven't joined room.",
                                          manager_->role());
        return;
      }
      manager_->task_controller_->RemoveTaskByCmd(0x2001);
      break;
    case internal::kRoomStateJoinedRoom:
      manager_->AddKeyPathPoint(kKppLeave);
      manager_->quit_reason_.store(1);
      manager_->RequestLeaveRoom();
      break;
    case internal::kRoomStateReconnectScheduled:
      break;
    default:
      if (manager_->client_)
        manager_->client_->OnSwitchRoom(-4, "You haven't joined room.",
                                        manager_->role());
      return;
  }
  if (manager_->switch_role_controller_->IsSwitchingByReenter() ||
      manager_->switch_role_controller_->IsSwitchingByCmd()) {
    manager_->switch_role_controller_->FinishSwitchRole(0, "OK.", false);
  }
  manager_->room_state_.first_join = false;
  manager_->room_state_.enter_room_reason = kEnterRoomReasonApi;
  manager_->room_state_.connection_state = kConnectionStateInit;

  manager_->room_state_.join_params.room_id = params.room_id;
  manager_->room_state_.join_params.str_room_id = params.str_room_id;
  if (IsValidRoomNumber(params.room_id)) {
    manager_->room_state_.join_params.str_room_id.clear();
    manager_->room_state_.room_id = params.room_id;
  } else {
    manager_->room_state_.room_id = 0;
    manager_->room_state_.join_params.room_id = 0;
  }
  if (!params.user_sig.empty())
    manager_->room_state_.join_params.user_sig = params.user_sig;
  if (!params.private_map_key.empty())
    manager_->room_state_.join_params.private_map_key = params.private_map_key;

  manager_->room_state_.switching_room = true;
  manager_->room_state_.join_start_time = manager_->NowTicks();
  if (manager_->local_channel_manager_)
    manager_->local_channel_manager_->Pause();
  manager_->Reset(false, false);

  const std::string room_text =
      manager_->ToStringRoomId(manager_->room_state_.join_params.room_id,
                               manager_->room_state_.join_params.str_room_id);
  manager_->mixed_transcoding_->SetUserInfo(
      manager_->room_state_.join_params.sdk_app_id, room_text,
      manager_->room_state_.join_params.user_id,
      manager_->room_state_.join_params.user_sig,
      manager_->room_state_.join_params.private_map_key);
  manager_->publish_manager_->SetUserInfo(
      manager_->room_state_.join_params.sdk_app_id, room_text,
      manager_->room_state_.join_params.user_id);
  manager_->AddKeyPathPoint(kKppJoinStart);
  manager_->join_flow_->RequestAccessServerInfo(
      manager_->room_state_.join_params);
}

void SignalInRoomRequests::SwitchRole(uint32_t role,
                                      const std::string& private_map_key,
                                      bool has_key) {
  // An audience relays to no external CDN: a later join must not restart
  // it from the cached signals.
  if (role == kVexaRoleAudience)
    manager_->room_state_.third_party_cdn = ThirdPartyCdnConfig();
  manager_->switch_role_controller_->SwitchRole(role, private_map_key, has_key);
}

void SignalInRoomRequests::RequestChangeRole(uint32_t role,
                                             const std::string& private_map_key,
                                             bool has_key) {
  const uint32_t seq = manager_->NextSeq();
  ChangeRoleRequest::Builder builder(has_key);
  manager_->SetRequestHeader(&builder, seq);
  builder.SetRole(static_cast<int32_t>(role))
      .SetPrivMapKey(private_map_key)
      .SetPrivMap(255);
  mavel::Buffer frame = builder.Build(has_key).TakeBuffer();
  const int32_t cmd = ChangeRoleRequest::GetCmd(has_key);
  LOG(INFO) << manager_->Prefix() << "Signal: " << RequestToString(cmd, seq)
            << ", role:" << role << ", with key:" << has_key;
  manager_->QueueInRoomTask(
      std::make_unique<SignalTask>(manager_, seq, cmd, manager_->logger_, false,
                                   manager_->tick_clock_),
      frame, role ^ (StringHash(private_map_key) * 2));
}

void SignalInRoomRequests::JoinOtherRoom(const CrossRoomLinkMicParams& params) {
  if (manager_->state_ != internal::kRoomStateJoinedRoom) {
    NotifyJoinOtherRoomResult(params, -4, "You haven't joined room");
    return;
  }
  if (manager_->room_state_.join_params.role != kVexaRoleAnchor) {
    NotifyJoinOtherRoomResult(params, -3330, "You are not an anchor role");
    return;
  }
  const bool missing =
      params.link_type == kCrossRoomLinkRoom
          ? params.origin_room_id.empty() || params.destination_room_id.empty()
      : params.link_type == kCrossRoomLinkUser
          ? params.destination_room_id.empty() || params.user_id.empty()
          : false;
  if (missing) {
    NotifyJoinOtherRoomResult(params, -3328, "Invalid parameter");
    return;
  }
  const uint32_t seq = manager_->NextSeq();
  JoinOtherRoomRequest::Builder builder;
  manager_->SetRequestHeader(&builder, seq);
  builder.SetLinkType(params.link_type == kCrossRoomLinkRoom ? 1 : 0)
      .SetSignature(params.sign)
      .SetDestinationRoomId(params.destination_room_id);
  if (params.link_type == kCrossRoomLinkUser)
    builder.SetDestinationUserId(params.user_id);
  else
    builder.SetOriginRoomId(params.origin_room_id);
  mavel::Buffer frame = builder.Build().TakeBuffer();
  LOG(INFO) << manager_->Prefix() << "Signal: " << RequestToString(0x2017, seq)
            << ", type:" << params.link_type
            << ", origin:" << params.origin_room_id
            << ", destination:" << params.destination_room_id
            << ", user:" << params.user_id;
  manager_->QueueInRoomTask(std::make_unique<CrossRoomLinkMicTask>(
                                manager_, seq, 0x2017, params,
                                manager_->logger_, true, manager_->tick_clock_),
                            frame, LinkHash(params));
}

void SignalInRoomRequests::LeaveOtherRoom(
    const CrossRoomLinkMicParams& params) {
  std::string message;
  if (!CheckRequestOperationValid(&message)) {
    NotifyLeaveOtherRoomResult(params, -4, message);
    return;
  }
  const bool room_link = params.link_type == kCrossRoomLinkRoom;
  if (room_link &&
      (params.origin_room_id.empty() || params.destination_room_id.empty())) {
    NotifyLeaveOtherRoomResult(params, -3328, "Invalid parameter");
    return;
  }
  const uint32_t seq = manager_->NextSeq();
  QuitOtherRoomRequest::Builder builder;
  manager_->SetRequestHeader(&builder, seq);
  // A user link is ended by the server as a whole: no further field.
  if (room_link) {
    builder.SetOriginRoomId(params.origin_room_id)
        .SetDestinationRoomId(params.destination_room_id)
        .SetSignature(params.sign);
  }
  mavel::Buffer frame = builder.Build().TakeBuffer();
  LOG(INFO) << manager_->Prefix() << "Signal: " << RequestToString(0x2019, seq)
            << ", type:" << params.link_type;
  manager_->QueueInRoomTask(std::make_unique<CrossRoomLinkMicTask>(
                                manager_, seq, 0x2019, params,
                                manager_->logger_, true, manager_->tick_clock_),
                            frame, room_link ? LinkHash(params) : 0);
}

CrossRoomLinkMicParams SignalInRoomRequests::CrossRoomParamsOf(
    const SignalTask* task) {
  const auto* link = dynamic_cast<const CrossRoomLinkMicTask*>(task);
  return link ? link->params() : CrossRoomLinkMicParams();
}

namespace {

// The result text of a room-to-room link: both rooms and the message, as
// JSON; false when it cannot be written.
bool LinkResultJson(const CrossRoomLinkMicParams& params,
                    const std::string& message,
                    std::string* json) {
  mav_base::Value dict(mav_base::Value::Type::DICTIONARY);
  dict.SetStringKey(ConnectKey(params.numeric_room_id), params.origin_room_id);
  dict.SetStringKey(ConnectedKey(params.numeric_room_id),
                    params.destination_room_id);
  dict.SetStringKey("errMsg", message);
  return mav_base::JSONWriter::Write(dict, json, 200);
}

}  // namespace

void SignalInRoomRequests::NotifyJoinOtherRoomResult(
    const CrossRoomLinkMicParams& params,
    int32_t code,
    const std::string& message) {
  LOG(INFO) << manager_->Prefix() << "JoinOtherRoom result:" << code << " "
            << message;
  NotifyLinkResult(&SignalManager::Client::OnJoinOtherRoom, params, code,
                   message);
}

void SignalInRoomRequests::NotifyLeaveOtherRoomResult(
    const CrossRoomLinkMicParams& params,
    int32_t code,
    const std::string& message) {
  LOG(INFO) << manager_->Prefix() << "LeaveOtherRoom result:" << code << " "
            << message;
  NotifyLinkResult(&SignalManager::Client::OnLeftOtherRoom, params, code,
                   message);
}

void SignalInRoomRequests::NotifyLinkResult(
    SignalManager::LinkResultCallback report,
    const CrossRoomLinkMicParams& params,
    int32_t code,
    const std::string& message) {
  if (!manager_->client_)
    return;
  // A user link reports its own parameters; a room link only its type, with
  // the result as JSON.
  if (params.link_type == kCrossRoomLinkUser) {
    (manager_->client_->*report)(params, code, message);
    return;
  }
  std::string json;
  if (!LinkResultJson(params, message, &json))
    return;
  CrossRoomLinkMicParams none;
  none.link_type = params.link_type;
  (manager_->client_->*report)(none, code, json);
}

}  // namespace vexa
