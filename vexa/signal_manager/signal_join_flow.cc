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

SignalJoinFlow::SignalJoinFlow(Host* host) : host_(host) {}

SignalJoinFlow::~SignalJoinFlow() = default;

bool SignalJoinFlow::CheckRoomId(uint32_t room_id,
                                 const std::string& str_room_id) const {
  if (IsValidRoomNumber(room_id) || SignalManager::IsRoomIdValid(str_room_id))
    return true;
  LOG(WARNING) << host_->Prefix()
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
    return params.room_id == host_->state().room_id;
  return SignalManager::IsRoomIdValid(params.str_room_id) &&
         params.str_room_id == host_->state().join_params.str_room_id;
}

std::string SignalJoinFlow::RoomIdText() const {
  return host_->state().room_id != 0 ? std::to_string(host_->state().room_id)
                                     : host_->state().join_params.str_room_id;
}

void SignalJoinFlow::SetPreferLocalIPStack(int stack) {
  LOG(INFO) << host_->Prefix() << "SetPreferLocalIPStack: " << stack;
  prefer_local_ip_stack_ = stack;
}

void SignalJoinFlow::SetFixedTransportProtocol(TransportProtocol protocol) {
  host_->state().fixed_protocol = protocol;
  host_->state().protocol = protocol;
}

void SignalJoinFlow::JoinRoom(const VexaInitParams& input) {
  VexaInitParams params = input;
  const VexaRole input_role = static_cast<VexaRole>(params.role);
  const BizInfoParser::Result biz =
      host_->biz_info_parser().CheckAndUpdateBussInfo(&params);
  if (biz.code != 0) {
    if (host_->client())
      host_->client()->OnJoinRoom(biz.code, biz.message, input_role);
    return;
  }
  const SignalManager::CheckResult check = CheckJoinRoomParam(params);
  if (check.code != 0) {
    if (host_->client())
      host_->client()->OnJoinRoom(check.code, check.message, input_role);
    return;
  }
  if (biz.main_stream_id) {
    host_->state().main_cdn_stream_id = biz.main_stream_id;
    host_->mixed_transcoding()->SetPublishedCdnStreamId(*biz.main_stream_id,
                                                        kStreamTypeBigVideo);
  }
  if (biz.aux_stream_id) {
    host_->state().sub_cdn_stream_id = biz.aux_stream_id;
    host_->mixed_transcoding()->SetPublishedCdnStreamId(*biz.aux_stream_id,
                                                        kStreamTypeSubVideo);
  }
  if (host_->remote_channel_manager())
    host_->remote_channel_manager()->EnableServerAudioMix(biz.server_audio_mix);
  host_->state().platform_settings.InitPrivateSettings();

  SetEnvAndChangeDomains(params.sdk_app_id);
  const std::string env_key =
      host_->environment()->GetVexaEnvInfo().access_public_key;
  signal_public_key_ =
      env_key.empty()
          ? std::string(SignalManager::kBuiltInSignalServerPublicKey)
          : env_key;
  host_->state().signal_request_control =
      host_->storage_proxy()->GetSignalRequestControl(params.sdk_app_id);

  if (host_->room_state() == internal::kRoomStateJoinedRoom) {
    if (IsSameRoom(params)) {
      if (host_->client())
        host_->client()->OnJoinRoom(-3340, "Enter the same room.", input_role);
      return;
    }
    LOG(INFO) << host_->Prefix()
              << "Enter a new room, roomid:" << params.room_id
              << "Exit the old room !!! ";
    // Leaving the old room without its clean-up: the new join follows.
    host_->Reset(false, false);
    host_->DestroyAllNetworkChannels();
    host_->room_state() = internal::kRoomStateLeftRoom;
  } else if (host_->room_state() == internal::kRoomStateRequestingAccessInfo ||
             host_->room_state() == internal::kRoomStateRequestingJoinRoom) {
    if (IsSameRoom(params)) {
      LOG(INFO) << host_->Prefix()
                << "Improper operation: enter the same room while still in "
                   "the progress of the last joining room. Leaving pending:"
                << host_->state().leave_pending;
      host_->state().leave_pending = false;
      return;
    }
    LOG(INFO) << host_->Prefix()
              << "Improper operation: still in the progress of the last "
                 "joining room";
    host_->Reset(false, false);
  }

  if (IsValidRoomNumber(params.room_id)) {
    host_->state().room_id = params.room_id;
    params.str_room_id.clear();
  } else {
    host_->state().room_id = 0;
    params.room_id = 0;
  }
  if (host_->room_state() == internal::kRoomStateRequestingLeaveRoom) {
    host_->Reset(false, false);
    host_->room_state() = internal::kRoomStateLeftRoom;
  }

  host_->state().enter_room_reason = kEnterRoomReasonApi;
  host_->switch_role_controller()->ResetAllState();
  host_->state().first_join = true;
  host_->state().first_user_list_reported = false;
  if (host_->ping_tool())
    host_->ping_tool()->Start();
  host_->state().connection_state = kConnectionStateInit;
  host_->state().join_params = params;

  host_->AddKeyPathPoint(kKppJoinStart, 0);

  if (auto scene = host_->storage_proxy()->GetUint32("qos_app_scene"))
    SetQosAppSceneByServerConfig(*scene);
  if (auto dash =
          host_->storage_proxy()->GetUint32("dash_algorithm_disabled")) {
    if (host_->local_channel_manager())
      host_->local_channel_manager()->DisableVideoBitrateAdjustByDashAlgorithm(
          *dash != 0);
  }

  EnsureFreshJoinRoom(params);
  if (host_->state().left_room_callback_owed) {
    host_->state().left_room_callback_owed = false;
    if (host_->client())
      host_->client()->OnLeftRoom();
  }
}

void SignalJoinFlow::SetEnvAndChangeDomains(uint32_t sdk_app_id) {
  if (sdk_app_id != host_->state().join_params.sdk_app_id)
    internal::SetDefaultEnvironment(sdk_app_id);
  const int32_t env = host_->environment()->GetEnv();
  if (!env_dirty_ && env_id_ == env)
    return;
  LOG(INFO) << host_->Prefix() << "Environment type: "
            << mavel::EnvironmentConfig::EnvToString(
                   static_cast<mavel::EnvironmentConfig::EnvType>(env));
  if (host_->resolver())
    host_->resolver()->StartResolve(host_->environment()->GetVexaEnvInfo());
  if (host_->ping_tool())
    host_->ping_tool()->SetDefaultPingIpList(
        host_->environment()->GetPingEnvInfo().ip_list);
  env_id_ = env;
  env_dirty_ = false;
}

void SignalJoinFlow::EnsureFreshJoinRoom(const VexaInitParams& params) {
  host_->state().leave_pending = false;
  host_->state().first_reconnect_failure_time = mav_base::TimeTicks();
  host_->state().join_start_time = host_->NowTicks();
  host_->state().unlimited_gop_mask = params.unlimited_gop;
  if (!host_->state().main_cdn_stream_id)
    host_->mixed_transcoding()->SetPublishedCdnStreamId("",
                                                        kStreamTypeBigVideo);
  if (!host_->state().sub_cdn_stream_id)
    host_->mixed_transcoding()->SetPublishedCdnStreamId("",
                                                        kStreamTypeSubVideo);
  host_->message_channel() = std::make_unique<RemoteMessageChannel>(
      host_->client(), host_->logger(), host_->tick_clock());
  const std::string room_text = RoomIdText();
  host_->mixed_transcoding()->SetUserInfo(params.sdk_app_id, room_text,
                                          params.user_id, params.user_sig,
                                          params.private_map_key);
  host_->publish_manager()->SetUserInfo(params.sdk_app_id, room_text,
                                        params.user_id);
  if (host_->state().qos_app_scene == internal::kQosAppSceneUnknown) {
    host_->state().qos_app_scene = params.call_mode == 1
                                       ? internal::kQosAppSceneRtcAudioVideo
                                       : internal::kQosAppSceneRtcPureAudio;
  }
  if (!host_->state().fixed_protocol)
    host_->state().protocol = kTransportProtocolUdp;
  RequestAccessServerInfo(params);
}

void SignalJoinFlow::RestoreTokens() {
  mav_base::Optional<StorageProxy::TokenInfo> record =
      host_->storage_proxy()->GetToken(host_->state().join_params.sdk_app_id,
                                       host_->state().join_params.user_id);
  if (record) {
    host_->state().tag_length = static_cast<int>(record->tag_length);
    aes_key_ = record->key;
    token_ = record->token;
    token_expiry_wall_ms_ = Seconds1601ToWallMs(record->expire_seconds);
    host_->state().tinyid = record->tinyid;
  } else {
    aes_key_.clear();
    token_.clear();
    token_expiry_wall_ms_ = 0;
    host_->state().tinyid = 0;
  }
  if (!aes_key_.empty() && aes_key_.size() != 16) {
    LOG(WARNING) << host_->Prefix()
                 << "RestoreTokens#clear storage for aes key length != 16!! "
                    "Actual length:"
                 << aes_key_.size();
    aes_key_.clear();
    token_.clear();
    token_expiry_wall_ms_ = 0;
    host_->state().tinyid = 0;
    host_->state().tag_length = 8;
    host_->storage_proxy()->ClearTokenAsync(
        host_->state().join_params.sdk_app_id,
        host_->state().join_params.user_id);
  }
}

void SignalJoinFlow::RequestAccessServerInfo(const VexaInitParams& params) {
  host_->room_state() = internal::kRoomStateRequestingAccessInfo;
  host_->state().answering_signal_server.reset();
  host_->state().access_server.reset();
  host_->access_candidates().clear();
  host_->access_query_task().reset();
  host_->state().entered_protocol.reset();
  host_->state().entered_channel_id.reset();
  host_->DestroyAllNetworkChannels();
  host_->state().encryption_disabled = false;

  const uint32_t seq = host_->NextSeq();
  access_query_seq_ = seq;
  LOG(INFO) << host_->Prefix() << "RequestAccessServerInfo seq:" << seq;

  int64_t window_s = kTokenWindowS;
  if (host_->logger()) {
    mavel::OnlineLogger::AccountInfo account;
    account.sdk_app_id = params.sdk_app_id;
    account.room_id = RoomIdText();
    account.user_id = params.user_id;
    host_->logger()->SetAccountInfo(account);
  }
  RestoreTokens();
  if (host_->state().enter_room_reason == kEnterRoomReasonSwitchNetType)
    host_->state().redirect_code = 1;
  if (host_->state().enter_room_reason == kEnterRoomReasonApi)
    window_s = kTokenWindowApiS;

  const bool use_common_proxy =
      !host_->environment()->GetProxyEnvInfo().domain.empty();

  int stack = host_->detect_ip_stack() ? host_->detect_ip_stack()()
                                       : mav_net::LocalIPStackDetect();
  LOG(INFO) << host_->Prefix()
            << "Signal Local IP Stack Detect Result: " << stack;
  if (stack == mav_net::kLocalIPStackDual &&
      prefer_local_ip_stack_ == mav_net::kLocalIPStackIPv4) {
    stack = mav_net::kLocalIPStackIPv4;
  }

  QueryAccessRequest::Builder builder;
  builder.SetSeq(seq)
      .SetPlatformType(host_->state().platform_settings.platform_type)
      .SetSdkType(host_->state().platform_settings.sdk_type)
      .SetSdkAppId(params.sdk_app_id)
      .SetUserId(params.user_id)
      .SetSdkVersion(host_->state().platform_settings.sdk_version)
      .SetRoomId(host_->state().room_id)
      .SetRoomId(params.str_room_id)
      .SetPrivMapKey(params.private_map_key)
      .SetModeAndRole(params.mode, params.role)
      .SetQosAppScene(host_->state().chorus ? internal::kQosAppSceneOnlineChorus
                                            : host_->state().qos_app_scene)
      .SetDeviceName(host_->state().platform_settings.platform_name)
      .SetSdkAbility(3)
      .SetRedirectFlag(host_->state().redirect_code)
      .SetUseCommonProxy(use_common_proxy ? 1 : 0)
      .SetLocalIPStackInfoIfNeeded(static_cast<uint32_t>(stack));
  if (!host_->state().own_public_endpoint.address().IsZero() &&
      host_->state().own_public_endpoint.address().IsIPv4()) {
    const auto& bytes = host_->state().own_public_endpoint.address().bytes();
    uint32_t ip = 0;
    for (size_t i = 0; i < 4; ++i)
      ip |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    builder.SetClientIp(ip);
  }

  const int64_t now_wall = host_->NowWallMs();
  const bool use_token = !token_.empty() &&
                         now_wall + window_s * 1000 < token_expiry_wall_ms_ &&
                         !aes_key_.empty() && host_->state().tinyid != 0;
  host_->state().access_query_used_token = use_token;
  if (use_token) {
    LOG(INFO) << host_->Prefix()
              << "Signal: RequestAccessServer use storage token";
    builder.SetToken(token_).SetTinyId(host_->state().tinyid);
    host_->crypto().SetKey(aes_key_, host_->state().tag_length);
  } else {
    LOG(INFO) << host_->Prefix()
              << "Signal: RequestAccessServer, token invalid, use EcdhKey";
    std::string shared_key;
    std::string public_key;
    if (!EcdhKeyGenerator::Generate(signal_public_key_, &shared_key,
                                    &public_key)) {
      LOG(ERROR) << host_->Prefix() << "Signal: key exchange failed";
    }
    builder.SetEcdhKey(public_key).SetUserSig(params.user_sig);
    host_->crypto().SetKey(shared_key, 8);
  }

  QueryAccessRequest request = builder.Build();
  mavel::Buffer frame = request.TakeBuffer();
  mavel::CopyOnWriteBuffer packet =
      host_->BuildPacket(frame.data(), frame.size(), /*force_encrypt=*/true);

  host_->signal_candidates().Reset();
  host_->access_query_task() =
      std::make_unique<SignalTask>(host_->task_client(), seq, 0x3001,
                                   host_->logger(), false, host_->tick_clock());
  host_->access_query_task()->Init(packet, mav_net::IPEndPoint(), 0,
                                   kTransportProtocolUdp);

  SetupSignalServerCandidates(stack);
  host_->AddKeyPathPoint(kKppAccessQuery, 0);
  RequestInfoToAllServer(seq, 0x3001, packet);

  if (host_->remote_channel_manager()) {
    host_->remote_channel_manager()->SetStreamRecvMode(params.recv_mode);
    host_->remote_channel_manager()->SetAuxVideoAutoRecv(
        params.aux_video_auto_recv);
  }
  if (host_->state().enter_room_reason == kEnterRoomReasonTimeout) {
    // Each further attempt is reported again (2 to 2).
    const uint32_t old = host_->state().connection_state;
    host_->state().connection_state = kConnectionStateConnecting;
    if (host_->client())
      host_->client()->OnConnectionStateChanged(
          old, host_->state().connection_state);
  }
}

void SignalJoinFlow::SetupSignalServerCandidates(int local_ip_stack) {
  host_->signal_candidates().local_ip_stack = local_ip_stack;
  mav_base::Optional<std::string> anycast;
  const std::string prefix =
      mavel::EnvironmentConfig::EnvToString(host_->environment()->GetEnv());
  if (internal::IsInFormalEnv(host_->environment()->GetEnv()))
    anycast = host_->storage_proxy()->GetString(prefix + "anycast_ips");
  if (!host_->resolver())
    return;
  std::vector<SignalManager::ServerCandidate> primary;
  for (const mav_net::IPEndPoint& e :
       host_->resolver()->GetServers(host_->state().protocol, anycast))
    primary.push_back(
        {e, static_cast<uint8_t>(host_->state().protocol), true, false});
  host_->signal_candidates().AppendToPrimaryCandidate(primary);
  if (!host_->state().fixed_protocol &&
      host_->state().protocol == kTransportProtocolUdp) {
    std::vector<SignalManager::ServerCandidate> secondary;
    for (const mav_net::IPEndPoint& e :
         host_->resolver()->GetServers(kTransportProtocolTcp, anycast)) {
      secondary.push_back({e, kTransportProtocolTcp, true, false});
    }
    host_->signal_candidates().AppendToSecondaryCandidate(secondary);
  }
}

void SignalJoinFlow::OnAddressResolved(
    const std::vector<internal::ServerInfo>& servers) {
  if (host_->state().answering_signal_server)
    return;
  std::vector<SignalManager::ServerCandidate> primary;
  std::vector<SignalManager::ServerCandidate> secondary;
  for (const internal::ServerInfo& s : servers) {
    SignalManager::ServerCandidate c{
        s.endpoint, static_cast<uint8_t>(s.protocol), true, false};
    (s.protocol == host_->state().protocol ? primary : secondary).push_back(c);
  }
  host_->signal_candidates().AppendToPrimaryCandidate(primary);
  host_->signal_candidates().AppendToSecondaryCandidate(secondary);
}

void SignalJoinFlow::RequestInfoToAllServer(
    uint32_t seq,
    uint32_t cmd,
    const mavel::CopyOnWriteBuffer& packet) {
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner =
      mav_base::ThreadTaskRunnerHandle::Get();
  int k = 0;
  for (SignalManager::ServerCandidate c =
           host_->signal_candidates().GetNextPrimaryCandidate();
       c.protocol != 0;
       c = host_->signal_candidates().GetNextPrimaryCandidate()) {
    runner->PostDelayedTask(
        FROM_HERE,
        mav_base::BindOnce(&SignalJoinFlow::RequestInfoToServer,
                           weak_factory_.GetWeakPtr(), seq, cmd, packet, c),
        mav_base::TimeDelta::FromMilliseconds(k * kPrimaryStaggerMs));
    ++k;
  }
  mav_base::Optional<std::string> last = host_->storage_proxy()->GetString(
      mavel::EnvironmentConfig::EnvToString(host_->environment()->GetEnv()) +
      "access_enter_protocol");
  const int64_t base =
      last && *last == "tcp" ? kSecondaryDelayAfterTcpMs : kSecondaryDelayMs;
  k = 0;
  for (SignalManager::ServerCandidate c =
           host_->signal_candidates().GetNextSecondaryCandidate();
       c.protocol != 0;
       c = host_->signal_candidates().GetNextSecondaryCandidate()) {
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
  if (host_->room_state() != internal::kRoomStateRequestingAccessInfo ||
      !host_->signal_candidates().IsValidCandidateServers(candidate) ||
      seq < access_query_seq_) {
    return;
  }
  const int32_t overload_error =
      host_->state().join_params.role == kVexaRoleAudience ? -100022
      : host_->state().join_params.role == kVexaRoleAnchor ? -100021
                                                           : 0;
  const int64_t deadline = host_->state().join_params.role == kVexaRoleAudience
                               ? audience_overload_deadline_ms_
                               : anchor_overload_deadline_ms_;
  const int64_t now_wall = host_->NowWallMs();
  if (overload_error != 0 && deadline != 0 && deadline > now_wall &&
      deadline - now_wall < kOverloadGuardMs) {
    host_->task_controller()->RemoveTaskBySeq(seq);
    HandleEnterRoomSignalError(
        overload_error,
        mav_base::StringPrintf(
            "RequestACCIPandSign overload: %s!",
            RoleToString(host_->state().join_params.role).c_str()));
    return;
  }
  LOG(INFO) << host_->Prefix() << "Signal: " << RequestToString(cmd, seq)
            << " from: " << candidate.endpoint.ToString()
            << ", protocol:" << ProtocolName(candidate.protocol);
  const TransportProtocol protocol =
      static_cast<TransportProtocol>(candidate.protocol);
  const uint32_t channel_id =
      host_->CreateNetworkChannel(candidate.endpoint, protocol);
  auto task = std::make_unique<SignalTask>(
      host_->task_client(), seq, static_cast<int32_t>(cmd), host_->logger(),
      false, host_->tick_clock());
  task->Init(packet, candidate.endpoint, channel_id, protocol);
  host_->task_controller()->QueueTask(std::move(task));
}

void SignalJoinFlow::HandleQueryAccessResponse(
    const SignalHeaderMessage& head,
    const mavel::CopyOnWriteBuffer& body,
    const mav_net::IPEndPoint& source,
    mav_base::TimeTicks time,
    TransportProtocol protocol) {
  if (host_->room_state() != internal::kRoomStateRequestingAccessInfo) {
    LOG(INFO) << host_->Prefix()
              << "Signal: handleResponseACCIPandSign when not in requesting "
                 "state. Current state: "
              << internal::RoomStateToString(host_->room_state());
    return;
  }
  const int32_t code = head.GetErrorCode();
  if (code != 0) {
    host_->storage_proxy()->ClearTokenSync(
        host_->state().join_params.sdk_app_id,
        host_->state().join_params.user_id);
    const int64_t deadline =
        host_->NowWallMs() +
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
    host_->AddKeyPathPoint(kKppAccessResult, code);
    // The join has failed: the queries still out to other servers are moot
    // and must not time out into a reconnect.
    host_->task_controller()->RemoveTaskByCmd(0x3001);
    host_->access_query_task().reset();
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

  host_->state().protocol = protocol;
  host_->state().encryption_disabled = response.IsEncryptDisabled();
  host_->state().server_type = response.GetServerType();
  host_->state().bgp = response.IsBgpServer();
  client_public_ip_ = response.GetClientIp();

  host_->access_candidates().clear();
  for (const internal::ServerInfo& s : response.GetServers()) {
    const bool take = host_->state().fixed_protocol
                          ? s.protocol == *host_->state().fixed_protocol
                          : (s.protocol == kTransportProtocolUdp ||
                             s.protocol == kTransportProtocolTcp);
    if (!take)
      continue;
    LOG(INFO) << host_->Prefix() << "Signal: onRequestACCIP SUCC, ACC ip: "
              << s.endpoint.ToString() << " " << ProtocolName(s.protocol);
    host_->access_candidates().push_back(
        {s.endpoint, static_cast<uint8_t>(s.protocol), true, false});
  }
  if (host_->access_candidates().empty()) {
    HandleEnterRoomSignalError(-3301, "No available access server");
    return;
  }

  host_->task_controller()->RemoveTaskByCmd(0x3001);
  host_->access_query_task().reset();
  host_->state().answering_signal_server = source;
  LOG(INFO) << host_->Prefix()
            << "Signal: handleResponseACCIPandSign, Acc ip SUCC, Seq:"
            << head.GetSeq()
            << ", type:" << (host_->state().server_type ? "PROXY" : "ACCESS")
            << ", IsEncrypted: " << !host_->state().encryption_disabled
            << ", IsBgp: " << host_->state().bgp;

  if (host_->state().room_id == 0 &&
      SignalManager::IsRoomIdValid(host_->state().join_params.str_room_id) &&
      response.HasRoomId()) {
    host_->state().room_id = response.GetRoomId();
  }

  host_->AddKeyPathPoint(kKppAccessResult, 0);
  enter_room_key_ = response.GetKey();
  host_->state().tinyid = head.GetTinyid();
  host_->remote_user_manager().SetTinyid(host_->state().tinyid);
  if (host_->remote_channel_manager())
    host_->remote_channel_manager()->EnableDecryption(
        !host_->state().encryption_disabled);

  if (response.HasAesKey()) {
    host_->state().tag_length = static_cast<int>(response.GetTagLength());
    aes_key_ = mav_base::HexDecode(response.GetAesKey());
    host_->crypto().SetKey(aes_key_, host_->state().tag_length);
  }
  if (host_->remote_channel_manager())
    host_->remote_channel_manager()->SetKey(aes_key_,
                                            host_->state().tag_length);

  if (response.HasToken()) {
    token_ = response.GetToken();
    token_expiry_wall_ms_ =
        host_->NowWallMs() +
        static_cast<int64_t>(response.GetTokenValidity()) * 1000;
    if (response.HasAesKey()) {
      StorageProxy::TokenInfo record;
      record.tag_length = static_cast<uint32_t>(host_->state().tag_length);
      record.tinyid = host_->state().tinyid;
      record.expire_seconds =
          static_cast<uint64_t>(WallMsToSeconds1601(token_expiry_wall_ms_));
      record.token = token_;
      record.key = aes_key_;
      host_->storage_proxy()->PutToken(host_->state().join_params.sdk_app_id,
                                       host_->state().join_params.user_id,
                                       record);
    }
  }

  const std::string prefix =
      mavel::EnvironmentConfig::EnvToString(host_->environment()->GetEnv());
  if (internal::IsInFormalEnv(host_->environment()->GetEnv())) {
    const std::string anycast = response.GetAnyCastIp();
    host_->storage_proxy()->Put(prefix + "anycast_ips", anycast);
    LOG(INFO) << host_->Prefix() << "recv anycast ip:" << anycast;
  }
  host_->storage_proxy()->Put(prefix + "access_enter_protocol",
                              std::string(ProtocolName(protocol)));

  host_->state().signal_request_control = response.GetSignalRequestControl();
  if (host_->state().signal_request_control) {
    host_->storage_proxy()->PutSignalRequestControl(
        host_->state().join_params.sdk_app_id,
        *host_->state().signal_request_control);
    host_->task_controller()->SetFrequencyLimitInterval(
        host_->state().signal_request_control->frequency_limit_interval);
  }
  if (host_->ping_tool())
    host_->ping_tool()->SetPingPolicy(response.GetPingPolicy());

  RequestQueryConfig();
  host_->AddKeyPathPoint(kKppAccessAnswered, 0);
  SignalManager::ServerCandidate& first = host_->access_candidates().front();
  first.tried = true;
  RequestEnterRoom(first.endpoint,
                   static_cast<TransportProtocol>(first.protocol));
  host_->state().pending_event_reports.emplace_back(kEventAccessAnswered,
                                                    internal::GetNtpTime());
}

void SignalJoinFlow::RequestQueryConfig() {
  if (!host_->state().answering_signal_server)
    return;
  const uint32_t seq = host_->NextSeq();
  QueryConfigRequest::Builder builder;
  builder.SetSeq(seq)
      .SetToken(token_)
      .SetTinyId(host_->state().tinyid)
      .SetSdkAppId(host_->state().join_params.sdk_app_id)
      .SetRoomId(host_->state().room_id)
      .SetUserId(host_->state().join_params.user_id)
      .SetPlatformType(host_->state().platform_settings.platform_type)
      .SetSdkVersion(host_->state().platform_settings.sdk_version)
      .SetMode(host_->state().join_params.mode)
      .SetCallMode(host_->state().join_params.call_mode)
      .SetRole(host_->state().join_params.role)
      .SetDeviceName(host_->state().platform_settings.platform_name)
      .SetSystemVersion(host_->state().platform_settings.system_version)
      .SetManufacturer(mavel::SystemInfo::GetManufacturer());
  QueryConfigRequest request = builder.Build();
  mavel::Buffer frame = request.TakeBuffer();
  mavel::CopyOnWriteBuffer packet =
      host_->BuildPacket(frame.data(), frame.size(), /*force_encrypt=*/true);
  const mav_net::IPEndPoint target(
      host_->state().answering_signal_server->address(),
      host_->state().protocol == kTransportProtocolTcp ? kConfigPortTcp
                                                       : kConfigPortUdp);
  const uint32_t channel_id =
      host_->CreateNetworkChannel(target, host_->state().protocol);
  LOG(INFO) << host_->Prefix() << "RequestQueryConfig"
            << " from: " << target.ToString()
            << ",protocol:" << ProtocolName(host_->state().protocol);
  auto task =
      std::make_unique<SignalTask>(host_->task_client(), seq, 0x3003,
                                   host_->logger(), false, host_->tick_clock());
  task->Init(packet, target, channel_id, host_->state().protocol);
  host_->task_controller()->QueueTask(std::move(task));
}

void SignalJoinFlow::HandleQueryConfigResponse(
    const mavel::CopyOnWriteBuffer& body) {
  host_->task_controller()->RemoveTaskByCmd(0x3003);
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
  host_->state().stream_encode_config = response.GetStreamEncodeConfig();

  bool have_scene = false;
  bool have_dash = false;
  if (config.qos) {
    if (config.qos->qos_app_scene) {
      have_scene = true;
      SetQosAppSceneByServerConfig(*config.qos->qos_app_scene);
      host_->storage_proxy()->Put("qos_app_scene", *config.qos->qos_app_scene);
    }
    if (auto dash =
            config.qos->video_bitrate_adjusting_by_dash_algorithm_disabled) {
      have_dash = true;
      if (host_->local_channel_manager())
        host_->local_channel_manager()
            ->DisableVideoBitrateAdjustByDashAlgorithm(*dash);
      host_->storage_proxy()->Put("dash_algorithm_disabled", *dash ? 1u : 0u);
    }
  }
  if (!have_scene)
    host_->storage_proxy()->Clear("qos_app_scene");
  if (!have_dash)
    host_->storage_proxy()->Clear("dash_algorithm_disabled");

  LOG(INFO) << host_->Prefix() << "Network: onRequestQueryConfig:"
            << VexaServerConfigToString(config)
            << (host_->state().stream_encode_config
                    ? host_->state().stream_encode_config->ToString()
                    : "");

  if (host_->state().custom_encryption && config.audio)
    config.audio->common.reserved_flag_1 = false;
  if (config.video)
    host_->state().unlimited_gop_mask =
        static_cast<uint32_t>(config.video->unlimited_gop);

  if (host_->client())
    host_->client()->OnServerConfig(config);
  if (host_->local_channel_manager())
    host_->local_channel_manager()->OnServerConfig(config);
  if (host_->remote_channel_manager()) {
    host_->remote_channel_manager()->OnServerConfig(config);
    if (config.audio) {
      host_->remote_channel_manager()->SetMaxAudioChannelsToPlay(
          config.audio->common.max_stream_to_play);
    }
  }
  if (config.log_upload) {
    mavel::LogUploaderInterface::GetInstance()->SetUploadConfig(
        !config.log_upload->upload_forbidden,
        config.log_upload->max_upload_times, config.log_upload->max_log_size);
    if (host_->logger())
      host_->logger()->SetEnabled(config.log_upload->online_log_enabled);
  }
  if (config.base && !config.base->reserved_text_.empty()) {
    mavel::NtpService::GetInstance()->UpdateNtpServiceDomain(
        {config.base->reserved_text_});
  }
}

void SignalJoinFlow::SetQosAppSceneByServerConfig(uint32_t scene) {
  host_->state().qos_scene_from_server = true;
  host_->SetQosAppScene(scene);
}

internal::AbilityOptionsSettings SignalJoinFlow::GetAbilityOptions(
    bool with_join_params) {
  internal::AbilityOptionsSettings s =
      host_->local_channel_manager()
          ? host_->local_channel_manager()->GetAbilityOptions()
          : internal::AbilityOptionsSettings();
  if (with_join_params) {
    s.support_codec = host_->state().join_params.support_video_codec;
    s.expect_codec = host_->state().join_params.expect_video_codec;
    s.svc_enc = host_->state().join_params.svc_encode_mask;
    s.svc_dec = host_->state().join_params.svc_decode_mask;
  }
  s.support_codec |=
      host_->state().join_params.support_video_codec & (0x2 | 0x8);
  if (host_->state().video_decode_ability) {
    if (host_->state().video_decode_ability->second)
      s.support_codec |= 0x8;
    else
      s.support_codec &= ~0x8u;
  }
  s.qos_app_scene = host_->state().chorus ? internal::kQosAppSceneOnlineChorus
                                          : host_->state().qos_app_scene;
  LOG(INFO) << host_->Prefix()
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
  host_->room_state() = internal::kRoomStateRequestingJoinRoom;
  if (host_->local_channel_manager())
    host_->local_channel_manager()->SetVexaInitParam(
        host_->state().join_params);
  const internal::AbilityOptionsSettings settings = GetAbilityOptions(true);
  LOG(INFO) << host_->Prefix() << "Network Enterroom: "
            << internal::AbilityOptionsSettingsToString(settings);
  AbilityOptions built = BuildAbilityOptions(settings, settings.qos_app_scene);

  const uint32_t seq = host_->NextSeq();
  if (host_->state().third_party_cdn.app_id != 0) {
    host_->state().third_party_cdn_callback_owed = false;
    LOG(INFO) << host_->Prefix() << "publishCDN param streamId:"
              << host_->state().third_party_cdn.stream_id
              << " url:" << host_->state().third_party_cdn.url;
  }
  host_->state().ability_change_pending = false;
  // A held-back relayed start rides in the enter only while the join's
  // business information still names its streams (a later join replaces
  // it); otherwise it is sent on its own once in the room.
  if (host_->state().cdn_publishing_pending &&
      host_->publishing().EnterCarriesHeldBackCdnStart())
    host_->state().cdn_publishing_pending = false;

  EnterRoomRequest::Builder builder;
  builder.SetPlatformSettings(host_->state().platform_settings)
      .SetSeq(seq)
      .SetSdkAppId(host_->state().join_params.sdk_app_id)
      .SetUserId(host_->state().join_params.user_id)
      .SetTinyId(host_->state().tinyid)
      .SetKey(enter_room_key_)
      .SetToken(token_)
      .SetVideoRecvMode(
          static_cast<int32_t>(host_->state().join_params.recv_mode))
      .SetAuxRecvMode(host_->state().join_params.aux_video_auto_recv ? 1 : 0)
      .SetAbilityOptions(built.GetMessage())
      .SetRoomId(host_->state().room_id)
      .SetRoomId(host_->state().join_params.str_room_id)
      .SetRpsEnabled(host_->state().join_params.allow_rps &&
                             host_->state().join_params.mode == 1
                         ? 1
                         : 0)
      .SetUnlimitedGop(host_->state().join_params.unlimited_gop)
      .SetCdnPublishingSettings(host_->state().third_party_cdn)
      .SetBussinessInfo(host_->state().join_params.business_info)
      .SetInvisibility(host_->state().join_params.visible ? 0 : 1)
      .SetReason(host_->state().enter_room_reason)
      .SetRoomType(host_->state().join_params.room_type_flag ? 1 : 0);
  EnterRoomRequest request = builder.Build();
  mavel::Buffer frame = request.TakeBuffer();
  mavel::CopyOnWriteBuffer packet =
      host_->BuildPacket(frame.data(), frame.size(), /*force_encrypt=*/false);
  LOG(INFO) << host_->Prefix() << "Signal: " << RequestToString(0x2001, seq)
            << ", int_roomid:" << host_->state().room_id
            << ", string_roomid:" << host_->state().join_params.str_room_id
            << ", user_id:" << host_->state().join_params.user_id
            << ", bussinfo:" << host_->state().join_params.business_info
            << ", enter reason:"
            << EnterRoomReasonToString(host_->state().enter_room_reason)
            << ", to:" << endpoint.ToString()
            << ", protocol:" << ProtocolName(protocol);
  const uint32_t channel_id = host_->CreateNetworkChannel(endpoint, protocol);
  auto task =
      std::make_unique<SignalTask>(host_->task_client(), seq, 0x2001,
                                   host_->logger(), false, host_->tick_clock());
  task->Init(packet, endpoint, channel_id, protocol);
  host_->task_controller()->QueueTask(std::move(task));
}

bool SignalJoinFlow::TryEnterRoom() {
  for (SignalManager::ServerCandidate& c : host_->access_candidates()) {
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
    LOG(INFO) << host_->Prefix()
              << "Signal: EnterRoom redirect code: " << redirect;
    host_->state().redirect_code = redirect;
    host_->room_state() = internal::kRoomStateRequestingAccessInfo;
    host_->keep_alive().DoReconnect(false, true);
    return;
  }
  host_->state().room_index = response.GetRoomIndex();
  host_->state().location_id = response.GetLocationId();
  host_->state().access_server = source;
  if (task) {
    host_->state().entered_protocol = task->protocol();
    host_->state().entered_channel_id = task->channel_id();
  }
  if (host_->local_channel_manager() && task) {
    host_->local_channel_manager()->OnConnectionServerChanged(
        task->channel_id(), task->protocol());
  }
  host_->stats_collector()->NotifyJoinRoomSuccess();
  host_->state().first_reconnect_failure_time = mav_base::TimeTicks();
  host_->state().first_drop_time = host_->NowTicks();
  host_->state().decrypt_failure_reported = false;
  host_->mixed_transcoding()->SetHttpsMixedTranscodingEnabled(
      response.GetMixMode() == 0);
  if (header.HasClientIP())
    host_->state().own_public_endpoint = header.GetClientIP();
  const int entered =
      host_->state().entered_protocol.value_or(host_->state().protocol);
  LOG(INFO) << host_->Prefix() << "Network: Signal: EnterRoom successful"
            << ",protocol:" << ProtocolName(entered)
            << " RoomId: " << host_->state().room_index
            << " LocationId: " << host_->state().location_id
            << " Server: " << source.ToString()
            << " McuMix:" << response.GetMixMode()
            << " Self IP: " << host_->state().own_public_endpoint.ToString();
  std::vector<UserInfo> users;
  if (response.HasUserList()) {
    users = response.GetUserList(host_->state().tinyid);
    LOG(INFO) << host_->Prefix()
              << "RemoteUserList size by EnterRoomResp: " << users.size();
  } else {
    LOG(INFO) << host_->Prefix() << "Handle enter room, user list empty!!!!";
  }
  if (host_->remote_channel_manager()) {
    host_->remote_channel_manager()->Start();
    host_->remote_channel_manager()->SetConnectionInfo(
        source, host_->state().tinyid, host_->state().room_index);
  }
  if (host_->client())
    host_->client()->OnJoinRoomServerConfig(response.GetIsHevcEncOn());
  host_->room_state() = internal::kRoomStateJoinedRoom;
  host_->remote_user_manager().Start();
  host_->state().redirect_code = 0;
  if (host_->switch_role_controller()->IsSwitchingByReenter()) {
    host_->switch_role_controller()->FinishSwitchRole(0, "OK.", true);
  } else if (host_->state().switching_room) {
    host_->state().switching_room = false;
    if (host_->client())
      host_->client()->OnSwitchRoom(0, "OK.", host_->role());
  }
  if ((host_->state().join_params.mode == 1 ||
       host_->state().join_params.role == kVexaRoleAnchor) &&
      !host_->state().leave_pending && host_->local_channel_manager()) {
    host_->local_channel_manager()->Start();
  }
  host_->SetConnectionState(kConnectionStateConnected);
  if (host_->state().first_join && host_->client())
    host_->client()->OnJoinRoom(0, "OK.", host_->role());
  EventReport entered_report(kEventEntered, internal::GetNtpTime());
  entered_report.param1 = static_cast<uint32_t>(entered);
  host_->state().pending_event_reports.push_back(entered_report);
  if (host_->state().leave_pending) {
    LOG(INFO) << host_->Prefix() << "schedule the pending leave room request";
    host_->state().leave_pending = false;
    ++host_->state().leave_generation;
    host_->quit_reason().exchange(1);
    if (host_->local_channel_manager())
      host_->local_channel_manager()->Stop();
    host_->RequestLeaveRoom();
  } else {
    host_->keep_alive().StartHeartbeat();
    if (host_->state().log_upload_mode != kLogUploadModeSkip)
      host_->keep_alive().UploadLastFailedLog();
    // The owed callbacks follow the held-back requests they answer.
    host_->publishing().SendCachedSignals();
    host_->publishing().HandleCachedCallback();
    host_->AllowReceiveSubVideo(host_->state().join_params.aux_video_auto_recv);
    if (!users.empty()) {
      host_->state().av_user_list = users;
      host_->remote_user_manager().HandleAvUserlistPush(0, users);
      host_->mixed_transcoding()->SetRemoteUserInfo(users);
    } else {
      host_->SwitchQosSceneIfNeeded(true);
    }
  }
  host_->state().first_join = false;
}

void SignalJoinFlow::HandleEnterRoomSignalError(int32_t code,
                                                const std::string& message) {
  host_->room_state() = internal::kRoomStateNone;
  LOG(WARNING) << host_->Prefix() << message;
  if (host_->client()) {
    if (host_->state().first_join) {
      host_->client()->OnJoinRoom(code, message, host_->role());
    } else if (!host_->switch_role_controller()->IsSwitchingByReenter() &&
               !host_->state().switching_room) {
      host_->client()->OnError(-3301, message);
    }
  }
  if (host_->switch_role_controller()->IsSwitchingByReenter()) {
    host_->switch_role_controller()->HandleSwitchByReenterError(-7, message);
  } else if (host_->state().switching_room) {
    host_->state().switching_room = false;
    if (host_->client())
      host_->client()->OnSwitchRoom(-7, message, host_->role());
  }
}

}  // namespace vexa
