#include "vexa/signal_manager/signal_join_flow.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/threading/thread_task_runner_handle.h"
#include "mavel_base/log/log_uploader_interface.h"
#include "mavel_base/ntp_service.h"
#include "mavel_base/system/system_info.h"
#include "net/socket/local_ip_stack_detect.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/remote_channel_manager_proxy.h"
#include "vexa/channel/remote_message_channel.h"
#include "vexa/crypto/ecdh_key_generator.h"
#include "vexa/internal/internal_utils.h"
#include "vexa/internal/vexa_conversions.h"
#include "vexa/ping/ping_tool.h"
#include "vexa/signal/ability_options.h"
#include "vexa/signal/access_header_message.h"
#include "vexa/signal/enter_room_request.h"
#include "vexa/signal/enter_room_response.h"
#include "vexa/signal/query_access_request.h"
#include "vexa/signal/query_access_response.h"
#include "vexa/signal/query_config_request.h"
#include "vexa/signal/query_config_response.h"
#include "vexa/signal/signal_header_message.h"
#include "vexa/signal_manager/signal_keep_alive.h"
#include "vexa/signal_manager/signal_manager_common.h"
#include "vexa/signal_manager/signal_publishing.h"
#include "vexa/storage_proxy.h"

namespace vexa {

using namespace signal_manager_internal;

SignalJoinFlow::SignalJoinFlow(SignalManager* manager) : manager_(manager) {}

SignalJoinFlow::~SignalJoinFlow() = default;

bool SignalJoinFlow::CheckRoomId(uint32_t room_id,
                                 const std::string& str_room_id) const {
  if (IsValidRoomNumber(room_id) || manager_->IsRoomIdValid(str_room_id))
    return true;
  LOG(WARNING) << manager_->Prefix()
               << "CheckRoomId() failed! Neither room_id nor str_room_id "
                  "valid.";
  return false;
}

SignalManager::CheckResult SignalJoinFlow::CheckJoinRoomParam(
    const VexaInitParams& params) const {
  if (!CheckRoomId(params.room_id, params.str_room_id))
    return {-3318, "Room id is invalid!"};
  if (params.sdk_app_id == 0)
    return {-3317, "Sdk app id invalid!"};
  if (params.user_id.empty())
    return {-3319, "User id invalid!"};
  if (params.user_sig.empty())
    return {-3320, "User sig invalid!"};
  return {};
}

bool SignalJoinFlow::IsSameRoom(const VexaInitParams& params) const {
  if (IsValidRoomNumber(params.room_id))
    return params.room_id == manager_->room_state_.room_id;
  return manager_->IsRoomIdValid(params.str_room_id) &&
         params.str_room_id == manager_->room_state_.join_params.str_room_id;
}

std::string SignalJoinFlow::RoomIdText() const {
  return manager_->room_state_.room_id != 0
             ? std::to_string(manager_->room_state_.room_id)
             : manager_->room_state_.join_params.str_room_id;
}

void SignalJoinFlow::SetPreferLocalIPStack(int stack) {
  LOG(INFO) << manager_->Prefix() << "SetPreferLocalIPStack: " << stack;
  prefer_local_ip_stack_ = stack;
}

void SignalJoinFlow::SetFixedTransportProtocol(TransportProtocol protocol) {
  manager_->room_state_.fixed_protocol = protocol;
  manager_->room_state_.protocol = protocol;
}

void SignalJoinFlow::JoinRoom(const VexaInitParams& input) {
  VexaInitParams params = input;
  const VexaRole input_role = static_cast<VexaRole>(params.role);
  const BizInfoParser::Result biz =
      manager_->biz_info_parser_.CheckAndUpdateBussInfo(&params);
  if (biz.code != 0) {
    if (manager_->client_)
      manager_->client_->OnJoinRoom(biz.code, biz.message, input_role);
    return;
  }
  const SignalManager::CheckResult check = CheckJoinRoomParam(params);
  if (check.code != 0) {
    if (manager_->client_)
      manager_->client_->OnJoinRoom(check.code, check.message, input_role);
    return;
  }
  if (biz.main_stream_id) {
    manager_->room_state_.main_cdn_stream_id = biz.main_stream_id;
    manager_->mixed_transcoding_->SetPublishedCdnStreamId(*biz.main_stream_id,
                                                          kStreamTypeBigVideo);
  }
  if (biz.aux_stream_id) {
    manager_->room_state_.sub_cdn_stream_id = biz.aux_stream_id;
    manager_->mixed_transcoding_->SetPublishedCdnStreamId(*biz.aux_stream_id,
                                                          kStreamTypeSubVideo);
  }
  if (manager_->remote_channel_manager_)
    manager_->remote_channel_manager_->EnableServerAudioMix(
        biz.server_audio_mix);
  manager_->room_state_.platform_settings.InitPrivateSettings();

  SetEnvAndChangeDomains(params.sdk_app_id);
  const std::string env_key =
      manager_->environment_->GetVexaEnvInfo().access_public_key;
  signal_public_key_ =
      env_key.empty()
          ? std::string(SignalManager::kBuiltInSignalServerPublicKey)
          : env_key;
  manager_->room_state_.signal_request_control =
      manager_->storage_proxy_->GetSignalRequestControl(params.sdk_app_id);

  if (manager_->state_ == internal::kRoomStateJoinedRoom) {
    if (IsSameRoom(params)) {
      if (manager_->client_)
        manager_->client_->OnJoinRoom(-3340, "Enter the same room.",
                                      input_role);
      return;
    }
    LOG(INFO) << manager_->Prefix()
              << "Enter a new room, roomid:" << params.room_id
              << "Exit the old room !!! ";
    // Leaving the old room without its clean-up: the new join follows.
    manager_->Reset(false, false);
    manager_->DestroyAllNetworkChannels();
    manager_->state_ = internal::kRoomStateLeftRoom;
  } else if (manager_->state_ == internal::kRoomStateRequestingAccessInfo ||
             manager_->state_ == internal::kRoomStateRequestingJoinRoom) {
    if (IsSameRoom(params)) {
      LOG(INFO) << manager_->Prefix()
                << "Improper operation: enter the same room while still in "
                   "the progress of the last joining room. Leaving pending:"
                << manager_->room_state_.leave_pending;
      manager_->room_state_.leave_pending = false;
      return;
    }
    LOG(INFO) << manager_->Prefix()
              << "Improper operation: still in the progress of the last "
                 "joining room";
    manager_->Reset(false, false);
  }

  if (IsValidRoomNumber(params.room_id)) {
    manager_->room_state_.room_id = params.room_id;
    params.str_room_id.clear();
  } else {
    manager_->room_state_.room_id = 0;
    params.room_id = 0;
  }
  if (manager_->state_ == internal::kRoomStateRequestingLeaveRoom) {
    manager_->Reset(false, false);
    manager_->state_ = internal::kRoomStateLeftRoom;
  }

  manager_->room_state_.enter_room_reason = kEnterRoomReasonApi;
  manager_->switch_role_controller_->ResetAllState();
  manager_->room_state_.first_join = true;
  manager_->room_state_.first_user_list_reported = false;
  if (manager_->ping_tool_)
    manager_->ping_tool_->Start();
  manager_->room_state_.connection_state = kConnectionStateInit;
  manager_->room_state_.join_params = params;

  manager_->AddKeyPathPoint(kKppJoinStart);

  if (auto scene = manager_->storage_proxy_->GetUint32("qos_app_scene"))
    SetQosAppSceneByServerConfig(*scene);
  if (auto dash =
          manager_->storage_proxy_->GetUint32("dash_algorithm_disabled")) {
    if (manager_->local_channel_manager_)
      manager_->local_channel_manager_
          ->DisableVideoBitrateAdjustByDashAlgorithm(*dash != 0);
  }

  EnsureFreshJoinRoom(params);
  if (manager_->room_state_.left_room_callback_owed) {
    manager_->room_state_.left_room_callback_owed = false;
    if (manager_->client_)
      manager_->client_->OnLeftRoom();
  }
}

void SignalJoinFlow::SetEnvAndChangeDomains(uint32_t sdk_app_id) {
  if (sdk_app_id != manager_->room_state_.join_params.sdk_app_id)
    internal::SetDefaultEnvironment(sdk_app_id);
  const int32_t env = manager_->environment_->GetEnv();
  if (!env_dirty_ && env_id_ == env)
    return;
  LOG(INFO) << manager_->Prefix() << "Environment type: "
            << mavel::EnvironmentConfig::EnvToString(
                   static_cast<mavel::EnvironmentConfig::EnvType>(env));
  if (manager_->resolver_)
    manager_->resolver_->StartResolve(manager_->environment_->GetVexaEnvInfo());
  if (manager_->ping_tool_)
    manager_->ping_tool_->SetDefaultPingIpList(
        manager_->environment_->GetPingEnvInfo().ip_list);
  env_id_ = env;
  env_dirty_ = false;
}

void SignalJoinFlow::EnsureFreshJoinRoom(const VexaInitParams& params) {
  manager_->room_state_.leave_pending = false;
  manager_->room_state_.first_reconnect_failure_time = mav_base::TimeTicks();
  manager_->room_state_.join_start_time = manager_->NowTicks();
  manager_->room_state_.unlimited_gop_mask = params.unlimited_gop;
  if (!manager_->room_state_.main_cdn_stream_id)
    manager_->mixed_transcoding_->SetPublishedCdnStreamId("",
                                                          kStreamTypeBigVideo);
  if (!manager_->room_state_.sub_cdn_stream_id)
    manager_->mixed_transcoding_->SetPublishedCdnStreamId("",
                                                          kStreamTypeSubVideo);
  manager_->message_channel_ = std::make_unique<RemoteMessageChannel>(
      manager_->client_, manager_->logger_, manager_->tick_clock_);
  const std::string room_text = RoomIdText();
  manager_->mixed_transcoding_->SetUserInfo(params.sdk_app_id, room_text,
                                            params.user_id, params.user_sig,
                                            params.private_map_key);
  manager_->publish_manager_->SetUserInfo(params.sdk_app_id, room_text,
                                          params.user_id);
  if (manager_->room_state_.qos_app_scene == internal::kQosAppSceneUnknown) {
    manager_->room_state_.qos_app_scene =
        params.call_mode == 1 ? internal::kQosAppSceneRtcAudioVideo
                              : internal::kQosAppSceneRtcPureAudio;
  }
  if (!manager_->room_state_.fixed_protocol)
    manager_->room_state_.protocol = kTransportProtocolUdp;
  RequestAccessServerInfo(params);
}

void SignalJoinFlow::RestoreTokens() {
  mav_base::Optional<StorageProxy::TokenInfo> record =
      manager_->storage_proxy_->GetToken(
          manager_->room_state_.join_params.sdk_app_id,
          manager_->room_state_.join_params.user_id);
  if (record) {
    manager_->room_state_.tag_length = static_cast<int>(record->tag_length);
    aes_key_ = record->key;
    token_ = record->token;
    token_expiry_wall_ms_ = Seconds1601ToWallMs(record->expire_seconds);
    manager_->room_state_.tinyid = record->tinyid;
  } else {
    aes_key_.clear();
    token_.clear();
    token_expiry_wall_ms_ = 0;
    manager_->room_state_.tinyid = 0;
  }
  if (!aes_key_.empty() && aes_key_.size() != 16) {
    LOG(WARNING) << manager_->Prefix()
                 << "RestoreTokens#clear storage for aes key length != 16!! "
                    "Actual length:"
                 << aes_key_.size();
    aes_key_.clear();
    token_.clear();
    token_expiry_wall_ms_ = 0;
    manager_->room_state_.tinyid = 0;
    manager_->room_state_.tag_length = 8;
    manager_->storage_proxy_->ClearTokenAsync(
        manager_->room_state_.join_params.sdk_app_id,
        manager_->room_state_.join_params.user_id);
  }
}

void SignalJoinFlow::RequestAccessServerInfo(const VexaInitParams& params) {
  manager_->state_ = internal::kRoomStateRequestingAccessInfo;
  manager_->room_state_.answering_signal_server.reset();
  manager_->room_state_.access_server.reset();
  manager_->access_candidates_.clear();
  manager_->access_query_task_.reset();
  manager_->room_state_.entered_protocol.reset();
  manager_->room_state_.entered_channel_id.reset();
  manager_->DestroyAllNetworkChannels();
  manager_->room_state_.encryption_disabled = false;

  const uint32_t seq = manager_->NextSeq();
  access_query_seq_ = seq;
  LOG(INFO) << manager_->Prefix() << "RequestAccessServerInfo seq:" << seq;

  int64_t window_s = kTokenWindowS;
  if (manager_->logger_) {
    mavel::OnlineLogger::AccountInfo account;
    account.sdk_app_id = params.sdk_app_id;
    account.room_id = RoomIdText();
    account.user_id = params.user_id;
    manager_->logger_->SetAccountInfo(account);
  }
  RestoreTokens();
  if (manager_->room_state_.enter_room_reason == kEnterRoomReasonSwitchNetType)
    manager_->room_state_.redirect_code = 1;
  if (manager_->room_state_.enter_room_reason == kEnterRoomReasonApi)
    window_s = kTokenWindowApiS;

  const bool use_common_proxy =
      !manager_->environment_->GetProxyEnvInfo().domain.empty();

  int stack = manager_->detect_ip_stack_ ? manager_->detect_ip_stack_()
                                         : mav_net::LocalIPStackDetect();
  LOG(INFO) << manager_->Prefix()
            << "Signal Local IP Stack Detect Result: " << stack;
  if (stack == mav_net::kLocalIPStackDual &&
      prefer_local_ip_stack_ == mav_net::kLocalIPStackIPv4) {
    stack = mav_net::kLocalIPStackIPv4;
  }

  QueryAccessRequest::Builder builder;
  builder.SetSeq(seq)
      .SetPlatformType(manager_->room_state_.platform_settings.platform_type)
      .SetSdkType(manager_->room_state_.platform_settings.sdk_type)
      .SetSdkAppId(params.sdk_app_id)
      .SetUserId(params.user_id)
      .SetSdkVersion(manager_->room_state_.platform_settings.sdk_version)
      .SetRoomId(manager_->room_state_.room_id)
      .SetRoomId(params.str_room_id)
      .SetPrivMapKey(params.private_map_key)
      .SetModeAndRole(params.mode, params.role)
      .SetQosAppScene(manager_->room_state_.chorus
                          ? internal::kQosAppSceneOnlineChorus
                          : manager_->room_state_.qos_app_scene)
      .SetDeviceName(manager_->room_state_.platform_settings.platform_name)
      .SetSdkAbility(3)
      .SetRedirectFlag(manager_->room_state_.redirect_code)
      .SetUseCommonProxy(use_common_proxy ? 1 : 0)
      .SetLocalIPStackInfoIfNeeded(static_cast<uint32_t>(stack));
  if (!manager_->room_state_.own_public_endpoint.address().IsZero() &&
      manager_->room_state_.own_public_endpoint.address().IsIPv4()) {
    const auto& bytes =
        manager_->room_state_.own_public_endpoint.address().bytes();
    uint32_t ip = 0;
    for (size_t i = 0; i < 4; ++i)
      ip |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    builder.SetClientIp(ip);
  }

  const int64_t now_wall = manager_->NowWallMs();
  const bool use_token = !token_.empty() &&
                         now_wall + window_s * 1000 < token_expiry_wall_ms_ &&
                         !aes_key_.empty() && manager_->room_state_.tinyid != 0;
  manager_->access_query_used_token_ = use_token;
  if (use_token) {
    LOG(INFO) << manager_->Prefix()
              << "Signal: RequestAccessServer use storage token";
    builder.SetToken(token_).SetTinyId(manager_->room_state_.tinyid);
    manager_->crypto_.SetKey(aes_key_, manager_->room_state_.tag_length);
  } else {
    LOG(INFO) << manager_->Prefix()
              << "Signal: RequestAccessServer, token invalid, use EcdhKey";
    std::string shared_key;
    std::string public_key;
    if (!EcdhKeyGenerator::Generate(signal_public_key_, &shared_key,
                                    &public_key)) {
      LOG(ERROR) << manager_->Prefix() << "Signal: key exchange failed";
    }
    builder.SetEcdhKey(public_key).SetUserSig(params.user_sig);
    manager_->crypto_.SetKey(shared_key, 8);
  }

  QueryAccessRequest request = builder.Build();
  mavel::Buffer frame = request.TakeBuffer();
  mavel::CopyOnWriteBuffer packet =
      manager_->BuildPacket(frame.data(), frame.size(), /*force_encrypt=*/true);

  manager_->signal_candidates_.Reset();
  manager_->access_query_task_ = std::make_unique<SignalTask>(
      manager_, seq, 0x3001, manager_->logger_, false, manager_->tick_clock_);
  manager_->access_query_task_->Init(packet, mav_net::IPEndPoint(), 0,
                                     kTransportProtocolUdp);

  SetupSignalServerCandidates(stack);
  manager_->AddKeyPathPoint(kKppAccessQuery);
  RequestInfoToAllServer(seq, 0x3001, packet);

  if (manager_->remote_channel_manager_) {
    manager_->remote_channel_manager_->SetStreamRecvMode(params.recv_mode);
    manager_->remote_channel_manager_->SetAuxVideoAutoRecv(
        params.aux_video_auto_recv);
  }
  if (manager_->room_state_.enter_room_reason == kEnterRoomReasonTimeout) {
    // Each further attempt is reported again (2 to 2).
    const uint32_t old = manager_->room_state_.connection_state;
    manager_->room_state_.connection_state = kConnectionStateConnecting;
    if (manager_->client_)
      manager_->client_->OnConnectionStateChanged(
          old, manager_->room_state_.connection_state);
  }
}

void SignalJoinFlow::SetupSignalServerCandidates(int local_ip_stack) {
  manager_->signal_candidates_.local_ip_stack = local_ip_stack;
  mav_base::Optional<std::string> anycast;
  const std::string prefix =
      mavel::EnvironmentConfig::EnvToString(manager_->environment_->GetEnv());
  if (internal::IsInFormalEnv(manager_->environment_->GetEnv()))
    anycast = manager_->storage_proxy_->GetString(prefix + "anycast_ips");
  if (!manager_->resolver_)
    return;
  std::vector<SignalManager::ServerCandidate> primary;
  for (const mav_net::IPEndPoint& e :
       manager_->resolver_->GetServers(manager_->room_state_.protocol, anycast))
    primary.push_back(
        {e, static_cast<uint8_t>(manager_->room_state_.protocol), true, false});
  manager_->signal_candidates_.AppendToPrimaryCandidate(primary);
  if (!manager_->room_state_.fixed_protocol &&
      manager_->room_state_.protocol == kTransportProtocolUdp) {
    std::vector<SignalManager::ServerCandidate> secondary;
    for (const mav_net::IPEndPoint& e :
         manager_->resolver_->GetServers(kTransportProtocolTcp, anycast)) {
      secondary.push_back({e, kTransportProtocolTcp, true, false});
    }
    manager_->signal_candidates_.AppendToSecondaryCandidate(secondary);
  }
}

void SignalJoinFlow::OnAddressResolved(
    const std::vector<internal::ServerInfo>& servers) {
  if (manager_->room_state_.answering_signal_server)
    return;
  std::vector<SignalManager::ServerCandidate> primary;
  std::vector<SignalManager::ServerCandidate> secondary;
  for (const internal::ServerInfo& s : servers) {
    SignalManager::ServerCandidate c{
        s.endpoint, static_cast<uint8_t>(s.protocol), true, false};
    (s.protocol == manager_->room_state_.protocol ? primary : secondary)
        .push_back(c);
  }
  manager_->signal_candidates_.AppendToPrimaryCandidate(primary);
  manager_->signal_candidates_.AppendToSecondaryCandidate(secondary);
}

void SignalJoinFlow::RequestInfoToAllServer(
    uint32_t seq,
    uint32_t cmd,
    const mavel::CopyOnWriteBuffer& packet) {
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner =
      mav_base::ThreadTaskRunnerHandle::Get();
  int k = 0;
  for (SignalManager::ServerCandidate c =
           manager_->signal_candidates_.GetNextPrimaryCandidate();
       c.protocol != 0;
       c = manager_->signal_candidates_.GetNextPrimaryCandidate()) {
    runner->PostDelayedTask(
        FROM_HERE,
        mav_base::BindOnce(&SignalJoinFlow::RequestInfoToServer,
                           weak_factory_.GetWeakPtr(), seq, cmd, packet, c),
        mav_base::TimeDelta::FromMilliseconds(k * kPrimaryStaggerMs));
    ++k;
  }
  mav_base::Optional<std::string> last = manager_->storage_proxy_->GetString(
      mavel::EnvironmentConfig::EnvToString(manager_->environment_->GetEnv()) +
      "access_enter_protocol");
  const int64_t base =
      last && *last == "tcp" ? kSecondaryDelayAfterTcpMs : kSecondaryDelayMs;
  k = 0;
  for (SignalManager::ServerCandidate c =
           manager_->signal_candidates_.GetNextSecondaryCandidate();
       c.protocol != 0;
       c = manager_->signal_candidates_.GetNextSecondaryCandidate()) {
    runner->PostDelayedTask(
        FROM_HERE,
        mav_base::BindOnce(&SignalJoinFlow::RequestInfoToServer,
                           weak_factory_.GetWeakPtr(), seq, cmd, packet, c),
        mav_base::TimeDelta::FromMilliseconds(base + k * kPrimaryStaggerMs));
    ++k;
  }
}

void SignalJoinFlow::RequestInfoToServer(
    uint32_t seq,
    uint32_t cmd,
    const mavel::CopyOnWriteBuffer& packet,
    const SignalManager::ServerCandidate& candidate) {
  if (manager_->state_ != internal::kRoomStateRequestingAccessInfo ||
      !manager_->signal_candidates_.IsValidCandidateServers(candidate) ||
      seq < access_query_seq_) {
    return;
  }
  const int32_t overload_error =
      manager_->room_state_.join_params.role == kVexaRoleAudience ? -100022
      : manager_->room_state_.join_params.role == kVexaRoleAnchor ? -100021
                                                                  : 0;
  const int64_t deadline =
      manager_->room_state_.join_params.role == kVexaRoleAudience
          ? audience_overload_deadline_ms_
          : anchor_overload_deadline_ms_;
  const int64_t now_wall = manager_->NowWallMs();
  if (overload_error != 0 && deadline != 0 && deadline > now_wall &&
      deadline - now_wall < kOverloadGuardMs) {
    manager_->task_controller_->RemoveTaskBySeq(seq);
    HandleEnterRoomSignalError(
        overload_error,
        mav_base::StringPrintf(
            "RequestACCIPandSign overload: %s!",
            RoleToString(manager_->room_state_.join_params.role).c_str()));
    return;
  }
  LOG(INFO) << manager_->Prefix() << "Signal: " << RequestToString(cmd, seq)
            << " from: " << candidate.endpoint.ToString()
            << ", protocol:" << ProtocolName(candidate.protocol);
  const TransportProtocol protocol =
      static_cast<TransportProtocol>(candidate.protocol);
  const uint32_t channel_id =
      manager_->CreateNetworkChannel(candidate.endpoint, protocol);
  auto task = std::make_unique<SignalTask>(
      manager_, seq, static_cast<int32_t>(cmd), manager_->logger_, false,
      manager_->tick_clock_);
  task->Init(packet, candidate.endpoint, channel_id, protocol);
  manager_->task_controller_->QueueTask(std::move(task));
}

void SignalJoinFlow::HandleQueryAccessResponse(
    const SignalHeaderMessage& head,
    const mavel::CopyOnWriteBuffer& body,
    const mav_net::IPEndPoint& source,
    mav_base::TimeTicks time,
    TransportProtocol protocol) {
  if (manager_->state_ != internal::kRoomStateRequestingAccessInfo) {
    LOG(INFO) << manager_->Prefix()
              << "Signal: handleResponseACCIPandSign when not in requesting "
                 "state. Current state: "
              << internal::RoomStateToString(manager_->state_);
    return;
  }
  const int32_t code = head.GetErrorCode();
  if (code != 0) {
    manager_->storage_proxy_->ClearTokenSync(
        manager_->room_state_.join_params.sdk_app_id,
        manager_->room_state_.join_params.user_id);
    const int64_t deadline =
        manager_->NowWallMs() +
        static_cast<int64_t>(head.GetOverloadNoRetryTime()) * 1000;
    switch (code) {
      case -100019:
      case -100020:
        anchor_overload_deadline_ms_ = deadline;
        audience_overload_deadline_ms_ = deadline;
        break;
      case -100022:
        audience_overload_deadline_ms_ = deadline;
        break;
      case -100021:
        anchor_overload_deadline_ms_ = deadline;
        break;
      default:
        anchor_overload_deadline_ms_ = 0;
        audience_overload_deadline_ms_ = 0;
        break;
    }
    manager_->AddKeyPathPoint(kKppAccessResult, code);
    // The join has failed: the queries still out to other servers are moot
    // and must not time out into a reconnect.
    manager_->task_controller_->RemoveTaskByCmd(0x3001);
    manager_->access_query_task_.reset();
    HandleEnterRoomSignalError(code, head.GetErrorReason());
    return;
  }

  QueryAccessResponse response;
  bool decoded = response.Init(body);
  // A packet key that is not 32 hex digits, or a tag length the crypto
  // cannot use, is as unusable as an undecodable answer.
  if (decoded && response.HasAesKey() &&
      (!IsHex32(response.GetAesKey()) || response.GetTagLength() < 4 ||
       response.GetTagLength() > 16)) {
    decoded = false;
  }
  if (!decoded) {
    HandleEnterRoomSignalError(-3301, kParseAccessFailed);
    return;
  }

  manager_->room_state_.protocol = protocol;
  manager_->room_state_.encryption_disabled = response.IsEncryptDisabled();
  manager_->room_state_.server_type = response.GetServerType();
  manager_->room_state_.bgp = response.IsBgpServer();
  client_public_ip_ = response.GetClientIp();

  manager_->access_candidates_.clear();
  for (const internal::ServerInfo& s : response.GetServers()) {
    const bool take = manager_->room_state_.fixed_protocol
                          ? s.protocol == *manager_->room_state_.fixed_protocol
                          : (s.protocol == kTransportProtocolUdp ||
                             s.protocol == kTransportProtocolTcp);
    if (!take)
      continue;
    LOG(INFO) << manager_->Prefix() << "Signal: onRequestACCIP SUCC, ACC ip: "
              << s.endpoint.ToString() << " " << ProtocolName(s.protocol);
    manager_->access_candidates_.push_back(
        {s.endpoint, static_cast<uint8_t>(s.protocol), true, false});
  }
  if (manager_->access_candidates_.empty()) {
    HandleEnterRoomSignalError(-3301, "No available access server");
    return;
  }

  manager_->task_controller_->RemoveTaskByCmd(0x3001);
  manager_->access_query_task_.reset();
  manager_->room_state_.answering_signal_server = source;
  LOG(INFO) << manager_->Prefix()
            << "Signal: handleResponseACCIPandSign, Acc ip SUCC, Seq:"
            << head.GetSeq() << ", type:"
            << (manager_->room_state_.server_type ? "PROXY" : "ACCESS")
            << ", IsEncrypted: " << !manager_->room_state_.encryption_disabled
            << ", IsBgp: " << manager_->room_state_.bgp;

  if (manager_->room_state_.room_id == 0 &&
      manager_->IsRoomIdValid(manager_->room_state_.join_params.str_room_id) &&
      response.HasRoomId()) {
    manager_->room_state_.room_id = response.GetRoomId();
  }

  manager_->AddKeyPathPoint(kKppAccessResult, 0);
  enter_room_key_ = response.GetKey();
  manager_->room_state_.tinyid = head.GetTinyid();
  manager_->remote_user_manager_.SetTinyid(manager_->room_state_.tinyid);
  if (manager_->remote_channel_manager_)
    manager_->remote_channel_manager_->EnableDecryption(
        !manager_->room_state_.encryption_disabled);

  if (response.HasAesKey()) {
    manager_->room_state_.tag_length =
        static_cast<int>(response.GetTagLength());
    aes_key_ = mav_base::HexDecode(response.GetAesKey());
    manager_->crypto_.SetKey(aes_key_, manager_->room_state_.tag_length);
  }
  if (manager_->remote_channel_manager_)
    manager_->remote_channel_manager_->SetKey(aes_key_,
                                              manager_->room_state_.tag_length);

  if (response.HasToken()) {
    token_ = response.GetToken();
    token_expiry_wall_ms_ =
        manager_->NowWallMs() +
        static_cast<int64_t>(response.GetTokenValidity()) * 1000;
    if (response.HasAesKey()) {
      StorageProxy::TokenInfo record;
      record.tag_length =
          static_cast<uint32_t>(manager_->room_state_.tag_length);
      record.tinyid = manager_->room_state_.tinyid;
      record.expire_seconds =
          static_cast<uint64_t>(WallMsToSeconds1601(token_expiry_wall_ms_));
      record.token = token_;
      record.key = aes_key_;
      manager_->storage_proxy_->PutToken(
          manager_->room_state_.join_params.sdk_app_id,
          manager_->room_state_.join_params.user_id, record);
    }
  }

  const std::string prefix =
      mavel::EnvironmentConfig::EnvToString(manager_->environment_->GetEnv());
  if (internal::IsInFormalEnv(manager_->environment_->GetEnv())) {
    const std::string anycast = response.GetAnyCastIp();
    manager_->storage_proxy_->Put(prefix + "anycast_ips", anycast);
    LOG(INFO) << manager_->Prefix() << "recv anycast ip:" << anycast;
  }
  manager_->storage_proxy_->Put(prefix + "access_enter_protocol",
                                std::string(ProtocolName(protocol)));

  manager_->room_state_.signal_request_control =
      response.GetSignalRequestControl();
  if (manager_->room_state_.signal_request_control) {
    manager_->storage_proxy_->PutSignalRequestControl(
        manager_->room_state_.join_params.sdk_app_id,
        *manager_->room_state_.signal_request_control);
    manager_->task_controller_->SetFrequencyLimitInterval(
        manager_->room_state_.signal_request_control->frequency_limit_interval);
  }
  if (manager_->ping_tool_)
    manager_->ping_tool_->SetPingPolicy(response.GetPingPolicy());

  RequestQueryConfig();
  manager_->AddKeyPathPoint(kKppAccessAnswered);
  SignalManager::ServerCandidate& first = manager_->access_candidates_.front();
  first.tried = true;
  RequestEnterRoom(first.endpoint,
                   static_cast<TransportProtocol>(first.protocol));
  manager_->room_state_.pending_event_reports.emplace_back(
      kEventAccessAnswered, internal::GetNtpTime());
}

void SignalJoinFlow::RequestQueryConfig() {
  if (!manager_->room_state_.answering_signal_server)
    return;
  const uint32_t seq = manager_->NextSeq();
  QueryConfigRequest::Builder builder;
  builder.SetSeq(seq)
      .SetToken(token_)
      .SetTinyId(manager_->room_state_.tinyid)
      .SetSdkAppId(manager_->room_state_.join_params.sdk_app_id)
      .SetRoomId(manager_->room_state_.room_id)
      .SetUserId(manager_->room_state_.join_params.user_id)
      .SetPlatformType(manager_->room_state_.platform_settings.platform_type)
      .SetSdkVersion(manager_->room_state_.platform_settings.sdk_version)
      .SetMode(manager_->room_state_.join_params.mode)
      .SetCallMode(manager_->room_state_.join_params.call_mode)
      .SetRole(manager_->room_state_.join_params.role)
      .SetDeviceName(manager_->room_state_.platform_settings.platform_name)
      .SetSystemVersion(manager_->room_state_.platform_settings.system_version)
      .SetManufacturer(mavel::SystemInfo::GetManufacturer());
  QueryConfigRequest request = builder.Build();
  mavel::Buffer frame = request.TakeBuffer();
  mavel::CopyOnWriteBuffer packet =
      manager_->BuildPacket(frame.data(), frame.size(), /*force_encrypt=*/true);
  const mav_net::IPEndPoint target(
      manager_->room_state_.answering_signal_server->address(),
      manager_->room_state_.protocol == kTransportProtocolTcp ? kConfigPortTcp
                                                              : kConfigPortUdp);
  const uint32_t channel_id =
      manager_->CreateNetworkChannel(target, manager_->room_state_.protocol);
  LOG(INFO) << manager_->Prefix() << "RequestQueryConfig"
            << " from: " << target.ToString()
            << ",protocol:" << ProtocolName(manager_->room_state_.protocol);
  auto task = std::make_unique<SignalTask>(
      manager_, seq, 0x3003, manager_->logger_, false, manager_->tick_clock_);
  task->Init(packet, target, channel_id, manager_->room_state_.protocol);
  manager_->task_controller_->QueueTask(std::move(task));
}

void SignalJoinFlow::HandleQueryConfigResponse(
    const mavel::CopyOnWriteBuffer& body) {
  manager_->task_controller_->RemoveTaskByCmd(0x3003);
  QueryConfigResponse response;
  if (!response.Init(body))
    return;
  VexaServerConfig config;
  config.audio = response.GetAudioConfig();
  config.video = response.GetVideoConfig();
  config.log_upload = response.GetLogUploadConfig();
  config.audio_play = response.GetAudioPlayConfig();
  config.qos = response.GetQosConfig();
  config.base = response.GetBaseConfig();
  config.extra_ability = response.GetExtraAbilityConfig();

  if (config.extra_ability && config.extra_ability->value_added_services) {
    const uint32_t value = *config.extra_ability->value_added_services;
    if (config.audio && config.audio->common.ai_3a_enable_strategy == 0)
      config.audio->common.ai_3a_enable_strategy = (value & 0x1) ? 1 : 2;
    if (config.video) {
      config.video->disable_nature_beauty_filter = (value & 0x8) != 0;
      config.video->enable_vui = (value & 0x10) != 0;
    }
  }
  manager_->room_state_.stream_encode_config = response.GetStreamEncodeConfig();

  bool have_scene = false;
  bool have_dash = false;
  if (config.qos) {
    if (config.qos->qos_app_scene) {
      have_scene = true;
      SetQosAppSceneByServerConfig(*config.qos->qos_app_scene);
      manager_->storage_proxy_->Put("qos_app_scene",
                                    *config.qos->qos_app_scene);
    }
    if (auto dash =
            config.qos->video_bitrate_adjusting_by_dash_algorithm_disabled) {
      have_dash = true;
      if (manager_->local_channel_manager_)
        manager_->local_channel_manager_
            ->DisableVideoBitrateAdjustByDashAlgorithm(*dash);
      manager_->storage_proxy_->Put("dash_algorithm_disabled", *dash ? 1u : 0u);
    }
  }
  if (!have_scene)
    manager_->storage_proxy_->Clear("qos_app_scene");
  if (!have_dash)
    manager_->storage_proxy_->Clear("dash_algorithm_disabled");

  LOG(INFO) << manager_->Prefix() << "Network: onRequestQueryConfig:"
            << VexaServerConfigToString(config)
            << (manager_->room_state_.stream_encode_config
                    ? manager_->room_state_.stream_encode_config->ToString()
                    : "");

  if (manager_->custom_encryption_ && config.audio)
    config.audio->common.reserved_flag_1 = false;
  if (config.video)
    manager_->room_state_.unlimited_gop_mask =
        static_cast<uint32_t>(config.video->unlimited_gop);

  if (manager_->client_)
    manager_->client_->OnServerConfig(config);
  if (manager_->local_channel_manager_)
    manager_->local_channel_manager_->OnServerConfig(config);
  if (manager_->remote_channel_manager_) {
    manager_->remote_channel_manager_->OnServerConfig(config);
    if (config.audio) {
      manager_->remote_channel_manager_->SetMaxAudioChannelsToPlay(
          config.audio->common.max_stream_to_play);
    }
  }
  if (config.log_upload) {
    mavel::LogUploaderInterface::GetInstance()->SetUploadConfig(
        !config.log_upload->upload_forbidden,
        config.log_upload->max_upload_times, config.log_upload->max_log_size);
    if (manager_->logger_)
      manager_->logger_->SetEnabled(config.log_upload->online_log_enabled);
  }
  if (config.base && !config.base->reserved_text_.empty()) {
    mavel::NtpService::GetInstance()->UpdateNtpServiceDomain(
        {config.base->reserved_text_});
  }
}

void SignalJoinFlow::SetQosAppSceneByServerConfig(uint32_t scene) {
  manager_->room_state_.qos_scene_from_server = true;
  manager_->SetQosAppScene(scene);
}

internal::AbilityOptionsSettings SignalJoinFlow::GetAbilityOptions(
    bool with_join_params) {
  internal::AbilityOptionsSettings s =
      manager_->local_channel_manager_
          ? manager_->local_channel_manager_->GetAbilityOptions()
          : internal::AbilityOptionsSettings();
  if (with_join_params) {
    s.support_codec = manager_->room_state_.join_params.support_video_codec;
    s.expect_codec = manager_->room_state_.join_params.expect_video_codec;
    s.svc_enc = manager_->room_state_.join_params.svc_encode_mask;
    s.svc_dec = manager_->room_state_.join_params.svc_decode_mask;
  }
  s.support_codec |=
      manager_->room_state_.join_params.support_video_codec & (0x2 | 0x8);
  if (manager_->room_state_.video_decode_ability) {
    if (manager_->room_state_.video_decode_ability->second)
      s.support_codec |= 0x8;
    else
      s.support_codec &= ~0x8u;
  }
  s.qos_app_scene = manager_->room_state_.chorus
                        ? internal::kQosAppSceneOnlineChorus
                        : manager_->room_state_.qos_app_scene;
  LOG(INFO) << manager_->Prefix()
            << "[VideoCodecAbility] support: " << s.support_codec
            << " expect: " << s.expect_codec;
  return s;
}

AbilityOptions SignalJoinFlow::BuildAbilityOptions(
    const internal::AbilityOptionsSettings& settings,
    uint32_t qos_app_scene) {
  AbilityOptions::Builder options;
  options.SetAudioLimits(settings.audio_limits)
      .SetVideoLimits(settings)
      .SetAudioSettings(settings)
      .SetVideoSettings(settings.video_settings)
      .SetQosPreference(settings.qos_preference)
      .SetQosAppScene(qos_app_scene)
      .SetExtraFecRatio(settings.extra_fec_ratio);
  return options.Build();
}

void SignalJoinFlow::RequestEnterRoom(const mav_net::IPEndPoint& endpoint,
                                      TransportProtocol protocol) {
  manager_->state_ = internal::kRoomStateRequestingJoinRoom;
  if (manager_->local_channel_manager_)
    manager_->local_channel_manager_->SetVexaInitParam(
        manager_->room_state_.join_params);
  const internal::AbilityOptionsSettings settings = GetAbilityOptions(true);
  LOG(INFO) << manager_->Prefix() << "Network Enterroom: "
            << internal::AbilityOptionsSettingsToString(settings);
  AbilityOptions built = BuildAbilityOptions(settings, settings.qos_app_scene);

  const uint32_t seq = manager_->NextSeq();
  if (manager_->room_state_.third_party_cdn.app_id != 0) {
    manager_->room_state_.third_party_cdn_callback_owed = false;
    LOG(INFO) << manager_->Prefix() << "publishCDN param streamId:"
              << manager_->room_state_.third_party_cdn.stream_id
              << " url:" << manager_->room_state_.third_party_cdn.url;
  }
  manager_->room_state_.ability_change_pending = false;
  // A held-back relayed start rides in the enter only while the join's
  // business information still names its streams (a later join replaces
  // it); otherwise it is sent on its own once in the room.
  if (manager_->room_state_.cdn_publishing_pending &&
      manager_->publishing_->EnterCarriesHeldBackCdnStart())
    manager_->room_state_.cdn_publishing_pending = false;

  EnterRoomRequest::Builder builder;
  builder.SetPlatformSettings(manager_->room_state_.platform_settings)
      .SetSeq(seq)
      .SetSdkAppId(manager_->room_state_.join_params.sdk_app_id)
      .SetUserId(manager_->room_state_.join_params.user_id)
      .SetTinyId(manager_->room_state_.tinyid)
      .SetKey(enter_room_key_)
      .SetToken(token_)
      .SetVideoRecvMode(
          static_cast<int32_t>(manager_->room_state_.join_params.recv_mode))
      .SetAuxRecvMode(manager_->room_state_.join_params.aux_video_auto_recv ? 1
                                                                            : 0)
      .SetAbilityOptions(built.GetMessage())
      .SetRoomId(manager_->room_state_.room_id)
      .SetRoomId(manager_->room_state_.join_params.str_room_id)
      .SetRpsEnabled(manager_->room_state_.join_params.allow_rps &&
                             manager_->room_state_.join_params.mode == 1
                         ? 1
                         : 0)
      .SetUnlimitedGop(manager_->room_state_.join_params.unlimited_gop)
      .SetCdnPublishingSettings(manager_->room_state_.third_party_cdn)
      .SetBussinessInfo(manager_->room_state_.join_params.business_info)
      .SetInvisibility(manager_->room_state_.join_params.visible ? 0 : 1)
      .SetReason(manager_->room_state_.enter_room_reason)
      .SetRoomType(manager_->room_state_.join_params.room_type_flag ? 1 : 0);
  EnterRoomRequest request = builder.Build();
  mavel::Buffer frame = request.TakeBuffer();
  mavel::CopyOnWriteBuffer packet = manager_->BuildPacket(
      frame.data(), frame.size(), /*force_encrypt=*/false);
  LOG(INFO) << manager_->Prefix() << "Signal: " << RequestToString(0x2001, seq)
            << ", int_roomid:" << manager_->room_state_.room_id
            << ", string_roomid:"
            << manager_->room_state_.join_params.str_room_id
            << ", user_id:" << manager_->room_state_.join_params.user_id
            << ", bussinfo:" << manager_->room_state_.join_params.business_info
            << ", enter reason:"
            << EnterRoomReasonToString(manager_->room_state_.enter_room_reason)
            << ", to:" << endpoint.ToString()
            << ", protocol:" << ProtocolName(protocol);
  const uint32_t channel_id =
      manager_->CreateNetworkChannel(endpoint, protocol);
  auto task = std::make_unique<SignalTask>(
      manager_, seq, 0x2001, manager_->logger_, false, manager_->tick_clock_);
  task->Init(packet, endpoint, channel_id, protocol);
  manager_->task_controller_->QueueTask(std::move(task));
}

bool SignalJoinFlow::TryEnterRoom() {
  for (SignalManager::ServerCandidate& c : manager_->access_candidates_) {
    if (c.tried)
      continue;
    c.tried = true;
    RequestEnterRoom(c.endpoint, static_cast<TransportProtocol>(c.protocol));
    return true;
  }
  return false;
}

void SignalJoinFlow::HandleEnterRoomResponse(
    const AccessC2SResponse& header,
    const mavel::CopyOnWriteBuffer& body,
    const mav_net::IPEndPoint& source,
    mav_base::TimeTicks,
    const SignalTask* task) {
  EnterRoomResponse response;
  if (!response.Init(body)) {
    HandleEnterRoomSignalError(-3301, "Failed to parse enterroom response");
    return;
  }
  if (const uint32_t redirect = response.GetRedirectFlag()) {
    LOG(INFO) << manager_->Prefix()
              << "Signal: EnterRoom redirect code: " << redirect;
    manager_->room_state_.redirect_code = redirect;
    manager_->state_ = internal::kRoomStateRequestingAccessInfo;
    manager_->keep_alive_->DoReconnect(false, true);
    return;
  }
  manager_->room_state_.room_index = response.GetRoomIndex();
  manager_->room_state_.location_id = response.GetLocationId();
  manager_->room_state_.access_server = source;
  if (task) {
    manager_->room_state_.entered_protocol = task->protocol();
    manager_->room_state_.entered_channel_id = task->channel_id();
  }
  if (manager_->local_channel_manager_ && task) {
    manager_->local_channel_manager_->OnConnectionServerChanged(
        task->channel_id(), task->protocol());
  }
  manager_->stats_collector_->NotifyJoinRoomSuccess();
  manager_->room_state_.first_reconnect_failure_time = mav_base::TimeTicks();
  manager_->room_state_.first_drop_time = manager_->NowTicks();
  manager_->room_state_.decrypt_failure_reported = false;
  manager_->mixed_transcoding_->SetHttpsMixedTranscodingEnabled(
      response.GetMixMode() == 0);
  if (header.HasClientIP())
    manager_->room_state_.own_public_endpoint = header.GetClientIP();
  const int entered = manager_->room_state_.entered_protocol.value_or(
      manager_->room_state_.protocol);
  LOG(INFO) << manager_->Prefix() << "Network: Signal: EnterRoom successful"
            << ",protocol:" << ProtocolName(entered)
            << " RoomId: " << manager_->room_state_.room_index
            << " LocationId: " << manager_->room_state_.location_id
            << " Server: " << source.ToString()
            << " McuMix:" << response.GetMixMode() << " Self IP: "
            << manager_->room_state_.own_public_endpoint.ToString();
  std::vector<UserInfo> users;
  if (response.HasUserList()) {
    users = response.GetUserList(manager_->room_state_.tinyid);
    LOG(INFO) << manager_->Prefix()
              << "RemoteUserList size by EnterRoomResp: " << users.size();
  } else {
    LOG(INFO) << manager_->Prefix() << "Handle enter room, user list empty!!!!";
  }
  if (manager_->remote_channel_manager_) {
    manager_->remote_channel_manager_->Start();
    manager_->remote_channel_manager_->SetConnectionInfo(
        source, manager_->room_state_.tinyid, manager_->room_state_.room_index);
  }
  if (manager_->client_)
    manager_->client_->OnJoinRoomServerConfig(response.GetIsHevcEncOn());
  manager_->state_ = internal::kRoomStateJoinedRoom;
  manager_->remote_user_manager_.Start();
  manager_->room_state_.redirect_code = 0;
  if (manager_->switch_role_controller_->IsSwitchingByReenter()) {
    manager_->switch_role_controller_->FinishSwitchRole(0, "OK.", true);
  } else if (manager_->room_state_.switching_room) {
    manager_->room_state_.switching_room = false;
    if (manager_->client_)
      manager_->client_->OnSwitchRoom(0, "OK.", manager_->role());
  }
  if ((manager_->room_state_.join_params.mode == 1 ||
       manager_->room_state_.join_params.role == kVexaRoleAnchor) &&
      !manager_->room_state_.leave_pending &&
      manager_->local_channel_manager_) {
    manager_->local_channel_manager_->Start();
  }
  manager_->SetConnectionState(kConnectionStateConnected);
  if (manager_->room_state_.first_join && manager_->client_)
    manager_->client_->OnJoinRoom(0, "OK.", manager_->role());
  EventReport entered_report(kEventEntered, internal::GetNtpTime());
  entered_report.param1 = static_cast<uint32_t>(entered);
  manager_->room_state_.pending_event_reports.push_back(entered_report);
  if (manager_->room_state_.leave_pending) {
    LOG(INFO) << manager_->Prefix()
              << "schedule the pending leave room request";
    manager_->room_state_.leave_pending = false;
    ++manager_->room_state_.leave_generation;
    manager_->quit_reason_.exchange(1);
    if (manager_->local_channel_manager_)
      manager_->local_channel_manager_->Stop();
    manager_->RequestLeaveRoom();
  } else {
    manager_->keep_alive_->StartHeartbeat();
    if (manager_->room_state_.log_upload_mode != kLogUploadModeSkip)
      manager_->keep_alive_->UploadLastFailedLog();
    // The owed callbacks follow the held-back requests they answer.
    manager_->publishing_->SendCachedSignals();
    manager_->publishing_->HandleCachedCallback();
    manager_->AllowReceiveSubVideo(
        manager_->room_state_.join_params.aux_video_auto_recv);
    if (!users.empty()) {
      manager_->room_state_.av_user_list = users;
      manager_->remote_user_manager_.HandleAvUserlistPush(0, users);
      manager_->mixed_transcoding_->SetRemoteUserInfo(users);
    } else {
      manager_->SwitchQosSceneIfNeeded(true);
    }
  }
  manager_->room_state_.first_join = false;
}

void SignalJoinFlow::HandleEnterRoomSignalError(int32_t code,
                                                const std::string& message) {
  manager_->state_ = internal::kRoomStateNone;
  LOG(WARNING) << manager_->Prefix() << message;
  if (manager_->client_) {
    if (manager_->room_state_.first_join) {
      manager_->client_->OnJoinRoom(code, message, manager_->role());
    } else if (!manager_->switch_role_controller_->IsSwitchingByReenter() &&
               !manager_->room_state_.switching_room) {
      manager_->client_->OnError(-3301, message);
    }
  }
  if (manager_->switch_role_controller_->IsSwitchingByReenter()) {
    manager_->switch_role_controller_->HandleSwitchByReenterError(-7, message);
  } else if (manager_->room_state_.switching_room) {
    manager_->room_state_.switching_room = false;
    if (manager_->client_)
      manager_->client_->OnSwitchRoom(-7, message, manager_->role());
  }
}

}  // namespace vexa
