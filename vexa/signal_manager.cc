#include "vexa/signal_manager.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/rand_util.h"
#include "base/threading/thread_task_runner_handle.h"
#include "mavel_base/core/cpu_usage.h"
#include "mavel_base/system/system_info.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/remote_channel_manager_proxy.h"
#include "vexa/channel/remote_message_channel.h"
#include "vexa/internal/error_to_string.h"
#include "vexa/internal/vexa_conversions.h"
#include "vexa/ping/ping_tool.h"
#include "vexa/signal/access_header_message.h"
#include "vexa/signal/change_role_request.h"
#include "vexa/signal/control_requests.h"
#include "vexa/signal/custom_message_request.h"
#include "vexa/signal/enter_room_response.h"
#include "vexa/signal/heartbeat_request.h"
#include "vexa/signal/publish_cdn_stream_requests.h"
#include "vexa/signal/query_access_response.h"
#include "vexa/signal/query_config_response.h"
#include "vexa/signal/s2c_response_header.h"
#include "vexa/signal/server_arq_response.h"
#include "vexa/signal/server_requests.h"
#include "vexa/signal/session_requests.h"
#include "vexa/signal/stats_report_request.h"
#include "vexa/signal_manager/signal_in_room_requests.h"
#include "vexa/signal_manager/signal_in_room_requests_host.h"
#include "vexa/signal_manager/signal_join_flow.h"
#include "vexa/signal_manager/signal_join_flow_host.h"
#include "vexa/signal_manager/signal_keep_alive.h"
#include "vexa/signal_manager/signal_keep_alive_host.h"
#include "vexa/signal_manager/signal_manager_common.h"
#include "vexa/signal_manager/signal_packet_receiver.h"
#include "vexa/signal_manager/signal_packet_receiver_host.h"
#include "vexa/signal_manager/signal_publishing.h"
#include "vexa/signal_manager/signal_publishing_host.h"
#include "vexa/signal_manager/signal_push_handler.h"
#include "vexa/signal_manager/signal_push_handler_host.h"
#include "vexa/signal_manager/signal_stats_host.h"
#include "vexa/storage_proxy.h"
#include "vexa/transport/transport_channel.h"
#include "vexa/udt/udt_packet_reader.h"

#ifndef VEXA_SIGNAL_SERVER_PUBLIC_KEY
#define VEXA_SIGNAL_SERVER_PUBLIC_KEY ""
#endif

namespace vexa {

using namespace signal_manager_internal;

const char SignalManager::kBuiltInSignalServerPublicKey[] =
    VEXA_SIGNAL_SERVER_PUBLIC_KEY;

const char* EnterRoomReasonToString(int32_t reason) {
  switch (reason) {
    case 1:
      return "Api";
    case 2:
      return "SwitchNetType";
    case 3:
      return "ChangeRole";
    case 4:
      return "Timeout";
    case 5:
      return "ChangeRoleError";
    case 6:
      return "Redirect";
    default:
      return "None";
  }
}

// --- NetworkChannel -------------------------------------------------------

SignalManager::NetworkChannel::NetworkChannel(
    TransportChannel* transport,
    const mav_net::IPEndPoint& endpoint,
    TransportProtocol protocol,
    scoped_refptr<mavel::OnlineLogger> logger)
    : transport_(transport) {
  if (transport_)
    id_ = transport_->CreateChannel(endpoint, protocol, std::move(logger));
}

SignalManager::NetworkChannel::~NetworkChannel() {
  if (transport_)
    transport_->DestroyChannel(id_);
}

// --- construction ---------------------------------------------------------

void SignalManager::CreateStatsCollector() {
  // The collector goes first: it points to the host.
  stats_collector_.reset();
  if (!stats_host_)
    stats_host_ = std::make_unique<StatsHost>(this);
  stats_collector_ =
      std::make_unique<StatsCollector>(stats_host_.get(), tick_clock_);
  stats_collector_->EnableChorus(room_state_.chorus);
}

SignalManager::SignalManager(Client* client,
                             TransportChannel* transport,
                             scoped_refptr<mavel::OnlineLogger> logger,
                             SignalServerResolver* resolver,
                             scoped_refptr<mavel::PersistStorage> storage,
                             mavel::EnvironmentConfig* environment,
                             PingTool* ping_tool)
    : client_(client),
      transport_(transport),
      ping_tool_(ping_tool),
      logger_(std::move(logger)),
      resolver_(resolver),
      environment_(environment ? environment
                               : mavel::EnvironmentConfig::GetInstance()),
      remote_user_manager_(this,
                           [this](uint32_t seq) { RequestFullSync(seq); }),
      // The host application's generator is left alone: the first
      // sequence number comes from the process-wide one of mav_base.
      next_seq_(static_cast<uint32_t>(
          mav_base::RandInt(0, std::numeric_limits<int>::max()))),
      biz_info_parser_(Prefix()) {
  join_flow_host_ = std::make_unique<JoinFlowHost>(this);
  join_flow_ = std::make_unique<SignalJoinFlow>(join_flow_host_.get());
  keep_alive_host_ = std::make_unique<KeepAliveHost>(this);
  keep_alive_ = std::make_unique<SignalKeepAlive>(keep_alive_host_.get());
  push_handler_host_ = std::make_unique<PushHandlerHost>(this);
  push_handler_ = std::make_unique<SignalPushHandler>(push_handler_host_.get());
  in_room_host_ = std::make_unique<InRoomRequestsHost>(this);
  in_room_ = std::make_unique<SignalInRoomRequests>(in_room_host_.get());
  publishing_host_ = std::make_unique<PublishingHost>(this);
  publishing_ = std::make_unique<SignalPublishing>(publishing_host_.get());
  receiver_host_ = std::make_unique<PacketReceiverHost>(this);
  receiver_ = std::make_unique<SignalPacketReceiver>(receiver_host_.get());
  if (resolver_)
    resolver_->AddObserver(this);
  AppTerminateManager::AddObserver(this);
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner;
  if (mav_base::ThreadTaskRunnerHandle::IsSet())
    runner = mav_base::ThreadTaskRunnerHandle::Get();
  mixed_transcoding_ =
      std::make_unique<MixedTranscodingManager>(this, logger_, runner);
  task_controller_ = std::make_unique<SignalTaskController>(this, Prefix());
  switch_role_controller_ = std::make_unique<SwitchRoleController>(this);
  publish_manager_ = std::make_unique<PublishMediaStreamManager>(this, logger_);
  storage_proxy_ = std::make_unique<StorageProxy>(Prefix(), std::move(storage));
  function_stats_ = std::make_unique<FunctionRequestStatsUtil>(this);
  CreateStatsCollector();
}

SignalManager::~SignalManager() {
  if (resolver_)
    resolver_->RemoveObserver(this);
  AppTerminateManager::RemoveObserver(this);
  Reset(false, false);
  leave_timer_.Stop();
  access_query_task_.reset();
  function_stats_.reset();
  storage_proxy_.reset();
  publish_manager_.reset();
  switch_role_controller_.reset();
  task_controller_.reset();
  mixed_transcoding_.reset();
}

void SignalManager::SetClocksForTesting(const mav_base::TickClock* tick_clock,
                                        std::function<int64_t()> wall_ms) {
  tick_clock_ = tick_clock;
  remote_user_manager_.SetTickClockForTesting(tick_clock);
  wall_ms_ = std::move(wall_ms);
  task_controller_ =
      std::make_unique<SignalTaskController>(this, Prefix(), tick_clock_);
  storage_proxy_->SetClocksForTesting(tick_clock_, wall_ms_);
  function_stats_->SetTickClockForTesting(tick_clock_);
  CreateStatsCollector();
}

void SignalManager::SetLocalIPStackDetectorForTesting(
    std::function<int()> detect) {
  detect_ip_stack_ = std::move(detect);
}

std::string SignalManager::Prefix() const {
  return std::string("[local-vexa]") + (logger_ ? logger_->ToString() : "");
}

std::string SignalManager::ToString() const {
  return Prefix();
}

mav_base::TimeTicks SignalManager::NowTicks() const {
  return tick_clock_ ? tick_clock_->NowTicks() : mav_base::TimeTicks::Now();
}

int64_t SignalManager::NowMs() const {
  return (NowTicks() - mav_base::TimeTicks()).InMilliseconds();
}

int64_t SignalManager::NowWallMs() const {
  return wall_ms_ ? wall_ms_() : mav_base::Time::Now().ToJavaTime();
}

uint32_t SignalManager::GetRoomState() {
  return state_;
}

uint32_t SignalManager::GetRtt() {
  return static_cast<uint32_t>(std::max(room_state_.rtt_ms, 0));
}

void SignalManager::AddKeyPathPoint(uint32_t event, int64_t code) {
  if (client_) {
    client_->OnKeyPathPointAdded(
        KeyPathPoint(event, code, static_cast<uint64_t>(NowMs())));
  }
}

void SignalManager::AddReceiveKeyPathPoint(int64_t code) {
  if (client_)
    client_->OnKeyPathPointAdded(KeyPathPoint(kKppReceive, code, uint64_t{0}));
}

void SignalManager::SetConnectionState(uint32_t state) {
  const uint32_t old = room_state_.connection_state;
  room_state_.connection_state = state;
  if (client_ && old != state)
    client_->OnConnectionStateChanged(old, state);
}

// --- room ids -------------------------------------------------------------

bool SignalManager::IsRoomIdValid(const std::string& s) {
  if (s.empty() || s.size() > 64)
    return false;
  for (unsigned char c : s) {
    if (c < 32 || c > 126)
      return false;
    if (c == '"' || c == '\'' || c == '*' || c == '/' || c == '\\' ||
        c == '`') {
      return false;
    }
  }
  return true;
}

// --- answers --------------------------------------------------------------

void SignalManager::HandleC2SResponse(const AccessC2SResponse& header,
                                      const mavel::CopyOnWriteBuffer& body,
                                      const mav_net::IPEndPoint& source,
                                      mav_base::TimeTicks time) {
  const uint32_t cmd = header.GetCmd();
  const int32_t code = header.GetErrorCode();
  if (IsNeedToLogResponse(cmd)) {
    LOG(INFO) << Prefix() << "Signal: " << CommandToString(cmd)
              << ", seq:" << header.GetSeq()
              << ", tinyid:" << header.GetTinyid() << ", errorCode:" << code;
  }
  if (state_ == internal::kRoomStateRequestingLeaveRoom && cmd != 0x200E &&
      cmd != 0x2002) {
    return;
  }
  if (trace_) {
    TraceEvent e;
    e.cmd = cmd;
    e.seq = header.GetSeq();
    e.peer = source;
    e.protocol = room_state_.entered_protocol.value_or(room_state_.protocol);
    e.code = code;
    trace_(e);
  }
  std::unique_ptr<SignalTask> task;
  if (IsRepeatableCommand(cmd)) {
    SignalTask* peeked = task_controller_->PeekTask(header.GetSeq());
    if (!peeked)
      return;
    if (peeked->sequenced() && code == -102078 && peeked->retries_left() > 0)
      return;
    if (code != 0 && IsNeedRetryRequest(peeked->cmd(), code) &&
        peeked->retries_left() > 0) {
      LOG(INFO) << Prefix() << "retry request:" << CommandToString(cmd)
                << ",err_code:" << code;
      return;
    }
    task = task_controller_->RemoveTaskBySeq(header.GetSeq());
    task_controller_->ExecuteNextSequencedTaskIfNeeded(task.get());
  }
  function_stats_->TrackCompletionFunctionRequestStats(
      static_cast<int32_t>(cmd), code == 0);
  if (code != 0)
    HandleC2SResponseError(header, body, task.get());
  else
    HandleC2SResponseSuccess(header, body, source, time, task.get());
}

void SignalManager::HandleC2SResponseSuccess(
    const AccessC2SResponse& header,
    const mavel::CopyOnWriteBuffer& body,
    const mav_net::IPEndPoint& source,
    mav_base::TimeTicks time,
    const SignalTask* task) {
  switch (header.GetCmd()) {
    case 0x2002:
      join_flow_->HandleEnterRoomResponse(header, body, source, time, task);
      break;
    case 0x2004:
      keep_alive_->HandleHeartbeatResponse(body, time);
      break;
    case 0x2006:
      if (task && task->cmd() == AuxVideoRequest::kCmd) {
        in_room_->HandleAuxVideoSeatResponse(
            static_cast<const AuxVideoSeatTask*>(task)->request_type(), 0,
            "OK.");
      }
      break;
    case 0x2010:
      in_room_->HandleArqResponse(body);
      break;
    case 0x2012:
      in_room_->HandleStatsReportResponse(body);
      break;
    case 0x200E:
      keep_alive_->HandleQuitRoomResponse();
      break;
    case 0x210D:
      keep_alive_->HandleFullSyncResponse(body);
      break;
    case 0x2018:
      in_room_->NotifyJoinOtherRoomResult(in_room_->CrossRoomParamsOf(task), 0,
                                          "OK.");
      break;
    case 0x201A:
      in_room_->NotifyLeaveOtherRoomResult(in_room_->CrossRoomParamsOf(task), 0,
                                           "OK.");
      break;
    case 0x201E:
    case 0x203E:
      switch_role_controller_->HandleChangeRoleResponse(0, "OK.");
      break;
    case 0x2026:
    case 0x2028:
      mixed_transcoding_->ProcessMixedTranscodingResponse(
          header.GetCmd() == 0x2026, static_cast<MixedTranscodingErrorCode>(0),
          "OK.");
      break;
    case 0x2022:
    case 0x2024:
    case 0x202A:
    case 0x202C:
    case 0x2034:
    case 0x2036:
    case 0x2038:
      publishing_->HandlePublishingResponse(header, body, task);
      break;
    default:
      break;
  }
}

void SignalManager::HandleC2SResponseError(const AccessC2SResponse& header,
                                           const mavel::CopyOnWriteBuffer& body,
                                           const SignalTask* task) {
  const int32_t code = header.GetErrorCode();
  const std::string reason = header.GetErrorReason();
  LOG(ERROR) << Prefix() << CommandToString(header.GetCmd())
             << " errorCode: " << code << " Reason: " << reason;
  switch (header.GetCmd()) {
    case 0x2002:
      if ((code == -102006 || code == -101008 || code == -102002) &&
          join_flow_->TryEnterRoom()) {
        return;
      }
      join_flow_->HandleEnterRoomSignalError(code, reason);
      break;
    case 0x2006:
      if (task && task->cmd() == AuxVideoRequest::kCmd) {
        const auto type =
            static_cast<const AuxVideoSeatTask*>(task)->request_type();
        if (code == -102016 || code == -102015)
          in_room_->HandleAuxVideoSeatResponse(type, code, reason);
        else
          in_room_->HandleAuxVideoSeatResponse(type, -102015,
                                               ErrorToString(code, reason));
      }
      break;
    case 0x2018:
      in_room_->NotifyJoinOtherRoomResult(in_room_->CrossRoomParamsOf(task), -7,
                                          ErrorToString(code, reason));
      break;
    case 0x201A:
      in_room_->NotifyLeaveOtherRoomResult(in_room_->CrossRoomParamsOf(task),
                                           -7, ErrorToString(code, reason));
      break;
    case 0x201E:
    case 0x203E:
      switch_role_controller_->HandleChangeRoleResponse(
          -7, ErrorToString(code, reason));
      break;
    case 0x2026:
    case 0x2028:
      mixed_transcoding_->ProcessMixedTranscodingResponse(
          header.GetCmd() == 0x2026, static_cast<MixedTranscodingErrorCode>(4),
          ErrorToString(code, reason));
      break;
    case 0x2022:
    case 0x2024:
    case 0x202A:
    case 0x202C:
    case 0x2034:
    case 0x2036:
    case 0x2038:
      publishing_->HandlePublishingResponse(header, body, task);
      break;
    default:
      break;
  }
}

// --- failures and reconnects --------------------------------------------

void SignalManager::ReconnectForTesting(int32_t reason) {
  room_state_.enter_room_reason = reason;
  ScheduleReconnect(mav_base::TimeDelta(), false, true);
}

void SignalManager::RemoveChannelIfNeeded(uint32_t channel_id) {
  if (room_state_.entered_channel_id &&
      *room_state_.entered_channel_id == channel_id &&
      state_ != internal::kRoomStateLeftRoom) {
    return;
  }
  network_channels_.remove_if(
      [channel_id](const std::unique_ptr<NetworkChannel>& c) {
        return c->id() == channel_id;
      });
}

void SignalManager::Reset(bool keep_enter_room, bool keep_remote_info) {
  LOG(INFO) << Prefix() << "Reset. keep_enter_room:" << keep_enter_room
            << ", keep_remote_info:" << keep_remote_info << ", reason:"
            << EnterRoomReasonToString(room_state_.enter_room_reason)
            << ", state:" << internal::RoomStateToString(state_);
  if (task_controller_)
    task_controller_->ClearTasks(keep_enter_room);
  keep_alive_->StopHeartbeat();
  room_state_.server_type = 1;
  remote_user_manager_.ResetSeq();
  if (mixed_transcoding_) {
    if (keep_remote_info) {
      mixed_transcoding_->ResetRequesting(false);
      // Their tasks are gone with the others.
      if (publish_manager_)
        publish_manager_->OnSignalsDropped();
    } else {
      if (!room_state_.switching_room) {
        room_state_.av_user_list.clear();
        if (remote_channel_manager_)
          remote_channel_manager_->Stop();
        remote_user_manager_.Stop();
      }
      mixed_transcoding_->ResetRequesting(true);
      if (publish_manager_)
        publish_manager_->Reset();
    }
  }
  if (remote_channel_manager_)
    remote_channel_manager_->ResetState();
  room_state_.bgp = false;
  room_state_.qos_app_scene = room_state_.explicit_qos_app_scene;
  room_state_.qos_scene_from_server = false;
  room_state_.first_drop_time = mav_base::TimeTicks();
  room_state_.last_wrong_room_index_time = mav_base::TimeTicks();
  room_state_.decrypt_failure_reported = false;
}

// --- sending -------------------------------------------------------------

mavel::CopyOnWriteBuffer SignalManager::BuildPacket(const uint8_t* data,
                                                    size_t size,
                                                    bool force_encrypt) {
  const size_t tag = static_cast<size_t>(std::max(crypto_.tag_length(), 0));
  mavel::CopyOnWriteBuffer packet(data, size, size + tag);
  if (room_state_.encryption_disabled && !force_encrypt)
    return packet;
  if (!crypto_.Encrypt(&packet)) {
    // Never a request in clear where it should be sealed.
    LOG(ERROR) << Prefix() << "Signal: packet not sealed, not sent";
    return mavel::CopyOnWriteBuffer();
  }
  return packet;
}

void SignalManager::SendPacket(const mavel::CopyOnWriteBuffer& buffer,
                               uint32_t channel_id) {
  if (buffer.empty() || !transport_)
    return;
  transport_->SendPacket(channel_id, kPacketTypeSignal, buffer);
}

void SignalManager::OnSignalPacketSend(SignalTask* task) {
  if (trace_ && !task->packet().empty()) {
    TraceEvent e;
    e.sent = true;
    e.cmd = static_cast<uint32_t>(task->cmd());
    e.seq = task->seq();
    e.peer = task->server();
    e.protocol = task->protocol();
    e.auth = task->cmd() == 0x3001 && !room_state_.access_query_used_token
                 ? "key"
                 : "token";
    trace_(e);
  }
  SendPacket(task->packet(), task->channel_id());
}

void SignalManager::OnTaskRunningNotify(const SignalTask* task) {
  function_stats_->BeginCompletionFunctionRequestStats(task->cmd());
}

uint32_t SignalManager::CreateNetworkChannel(
    const mav_net::IPEndPoint& endpoint,
    TransportProtocol protocol) {
  network_channels_.push_back(std::make_unique<NetworkChannel>(
      transport_, endpoint, protocol, logger_));
  return network_channels_.back()->id();
}

void SignalManager::DestroyAllNetworkChannels() {
  network_channels_.clear();
}

S2CResponseHeader SignalManager::BuildAnswerHeader(uint32_t seq,
                                                   uint32_t cmd,
                                                   uint64_t tinyid) const {
  S2CResponseHeader::Builder header;
  header.SetSeq(seq)
      .SetCmd(cmd)
      .SetTinyId(tinyid)
      .SetRoomIndex(room_state_.room_index)
      .SetLocationId(room_state_.location_id);
  return header.Build();
}

// --- the parts' callbacks -------------------------------------------------

void SignalManager::OnAppTerminate() {
  if (!AppTerminateManager::IsLeaveRoomOnterminateEnable() ||
      state_ != internal::kRoomStateJoinedRoom) {
    return;
  }
  LOG(INFO) << Prefix() << "Network: onTerminate, requestQuitRoom";
  quit_reason_.exchange(2);
  RequestLeaveRoom();
}

void SignalManager::PutStringToStorage(const std::string& key,
                                       const std::string& value) {
  storage_proxy_->Put(key, value);
}

mav_base::Optional<std::string> SignalManager::GetStringFromStorage(
    const std::string& key) {
  return storage_proxy_->GetString(key);
}

void SignalManager::ClearStringInStorage(const std::string& key) {
  storage_proxy_->Clear(key);
}

void SignalManager::OnTrackFunctionRequestStats(int32_t event,
                                                const std::string& json) {
  if (client_) {
    KeyPathPoint point(kKppFunctionStats, event, json);
    point.time_ms = static_cast<uint64_t>(NowMs());
    client_->OnKeyPathPointAdded(point);
  }
}

// --- in-room requests -----------------------------------------------------

void SignalManager::QueueInRoomTask(std::unique_ptr<SignalTask> task,
                                    const mavel::Buffer& frame,
                                    uint64_t hash) {
  if (!room_state_.entered_channel_id || !room_state_.access_server)
    return;
  mavel::CopyOnWriteBuffer packet =
      BuildPacket(frame.data(), frame.size(), /*force_encrypt=*/false);
  if (packet.empty())
    return;
  task->Init(packet, *room_state_.access_server,
             *room_state_.entered_channel_id,
             room_state_.entered_protocol.value_or(room_state_.protocol));
  task->set_request_hash(hash);
  task_controller_->QueueTask(std::move(task));
}

// --- room and role switches, cross-room links ------------------------------

std::string SignalManager::ToStringRoomId(uint32_t room_id,
                                          const std::string& str_room_id) {
  return IsValidRoomNumber(room_id) ? std::to_string(room_id) : str_room_id;
}

// --- staying in the room ---------------------------------------------------

int SignalManager::GetAppBackgroundState() {
  return mavel::SystemInfo::GetAppBackgroundState() ? 1 : 0;
}

void SignalManager::SetSystemStateForTesting(
    std::function<uint32_t()> network_type,
    std::function<int()> background) {
  network_type_source_ = std::move(network_type);
  background_source_ = std::move(background);
}

void SignalManager::EnterRoomForTesting(const mav_net::IPEndPoint& server,
                                        uint32_t room_index,
                                        uint64_t tinyid) {
  DestroyAllNetworkChannels();
  ServerCandidate candidate;
  candidate.endpoint = server;
  candidate.protocol = kTransportProtocolUdp;
  candidate.tried = true;
  access_candidates_ = {candidate};
  room_state_.access_server = server;
  room_state_.room_index = room_index;
  room_state_.tinyid = tinyid;
  remote_user_manager_.SetTinyid(tinyid);
  room_state_.entered_protocol = kTransportProtocolUdp;
  room_state_.entered_channel_id =
      CreateNetworkChannel(server, kTransportProtocolUdp);
  room_state_.encryption_disabled = true;
  room_state_.server_type = 0;
  if (!message_channel_) {
    message_channel_ =
        std::make_unique<RemoteMessageChannel>(client_, logger_, tick_clock_);
  }
  state_ = internal::kRoomStateJoinedRoom;
  room_state_.connection_state = kConnectionStateConnected;
}

// --- the server channel ---------------------------------------------------

void SignalManager::SendOnServerChannel(const mavel::Buffer& frame,
                                        uint32_t cmd,
                                        uint32_t seq,
                                        uint32_t index) {
  if (!room_state_.entered_channel_id)
    return;
  mavel::CopyOnWriteBuffer packet =
      BuildPacket(frame.data(), frame.size(), /*force_encrypt=*/false);
  if (packet.empty())
    return;
  if (trace_) {
    TraceEvent e;
    e.sent = true;
    e.cmd = cmd;
    e.seq = seq;
    e.code = static_cast<int32_t>(index);
    if (room_state_.access_server)
      e.peer = *room_state_.access_server;
    e.protocol = room_state_.entered_protocol.value_or(room_state_.protocol);
    trace_(e);
  }
  SendPacket(packet, *room_state_.entered_channel_id);
}

// --- passed to SignalJoinFlow ----------------------------------------------

bool SignalManager::CheckRoomId(uint32_t room_id,
                                const std::string& str_room_id) const {
  return join_flow_->CheckRoomId(room_id, str_room_id);
}

SignalManager::CheckResult SignalManager::CheckJoinRoomParam(
    const VexaInitParams& params) const {
  return join_flow_->CheckJoinRoomParam(params);
}

void SignalManager::SetPreferLocalIPStack(int stack) {
  join_flow_->SetPreferLocalIPStack(stack);
}

void SignalManager::SetFixedTransportProtocol(TransportProtocol protocol) {
  join_flow_->SetFixedTransportProtocol(protocol);
}

void SignalManager::JoinRoom(const VexaInitParams& input) {
  join_flow_->JoinRoom(input);
}

void SignalManager::EnsureFreshJoinRoom(const VexaInitParams& params) {
  join_flow_->EnsureFreshJoinRoom(params);
}

void SignalManager::OnAddressResolved(
    const std::vector<internal::ServerInfo>& servers) {
  join_flow_->OnAddressResolved(servers);
}

// --- passed to SignalKeepAlive ---------------------------------------------

void SignalManager::HandleSignalTimeout(SignalTask* task) {
  keep_alive_->HandleSignalTimeout(task);
}

void SignalManager::ScheduleReconnect(mav_base::TimeDelta delay,
                                      bool keep_enter_room,
                                      bool keep_remote_info) {
  keep_alive_->ScheduleReconnect(delay, keep_enter_room, keep_remote_info);
}

void SignalManager::QueryRetryInterval(uint32_t cmd,
                                       int32_t* retry_count,
                                       int32_t* interval_ms,
                                       uint32_t retry_index) {
  keep_alive_->QueryRetryInterval(cmd, retry_count, interval_ms, retry_index);
}

void SignalManager::AddRttObserver(RttObserver* observer) {
  keep_alive_->AddRttObserver(observer);
}

void SignalManager::RemoveRttObserver(RttObserver* observer) {
  keep_alive_->RemoveRttObserver(observer);
}

void SignalManager::OnMediaReceiving() {
  keep_alive_->OnMediaReceiving();
}

void SignalManager::UpdatePrivateMapKey(const std::string& key) {
  keep_alive_->UpdatePrivateMapKey(key);
}

void SignalManager::OnTransportChannelError(uint32_t channel_id) {
  keep_alive_->OnTransportChannelError(channel_id);
}

void SignalManager::LeaveRoom(uint32_t quit_reason, bool skip_clean_up) {
  keep_alive_->LeaveRoom(quit_reason, skip_clean_up);
}

void SignalManager::RequestLeaveRoom() {
  keep_alive_->RequestLeaveRoom();
}

void SignalManager::RequestFullSync(uint32_t sync_seq) {
  keep_alive_->RequestFullSync(sync_seq);
}

// --- passed to SignalPushHandler -------------------------------------------

void SignalManager::OnUserListChanged(
    const std::vector<RemoteUserInfo>& entered,
    const std::vector<RemoteUserInfo>& left) {
  push_handler_->OnUserListChanged(entered, left);
}

void SignalManager::OnAvUserStateChanged(const std::vector<UserInfo>& entered,
                                         const std::vector<UserInfo>& changed,
                                         const std::vector<UserInfo>& exited) {
  push_handler_->OnAvUserStateChanged(entered, changed, exited);
}

void SignalManager::OnAvUserListChanged(
    const std::vector<std::string>& added,
    const std::vector<std::string>& removed) {
  push_handler_->OnAvUserListChanged(added, removed);
}

void SignalManager::OnRemoteUsersEmpty(bool empty) {
  push_handler_->OnRemoteUsersEmpty(empty);
}

// --- passed to SignalInRoomRequests ----------------------------------------

void SignalManager::Subscribe(const std::set<UserInfo>& users) {
  in_room_->Subscribe(users);
}

void SignalManager::RequestKeyFrame(uint64_t tinyid, uint32_t stream_type) {
  in_room_->RequestKeyFrame(tinyid, stream_type);
}

void SignalManager::SendRpsAck(const internal::RpsAck& ack) {
  in_room_->SendRpsAck(ack);
}

void SignalManager::SendArq(const internal::ArqRequestData& request) {
  in_room_->SendArq(request);
}

void SignalManager::OnVideoDecodeAbilityChanged(
    const VideoDecodeAbility& ability) {
  in_room_->OnVideoDecodeAbilityChanged(ability);
}

void SignalManager::AllowReceiveSubVideo(bool allowed) {
  in_room_->AllowReceiveSubVideo(allowed);
}

void SignalManager::RequestChangeAbility() {
  in_room_->RequestChangeAbility();
}

void SignalManager::SendCustomMessage(const CustomMessageParams& params) {
  in_room_->SendCustomMessage(params);
}

void SignalManager::SendJsonCmd(const std::string& cmd) {
  in_room_->SendJsonCmd(cmd);
}

void SignalManager::RequestStatsReport(
    const mav_base::Optional<LocalChannelStatsReport>& local,
    const std::vector<RemoteChannelStatsReport>& remotes) {
  in_room_->RequestStatsReport(local, remotes);
}

void SignalManager::SetQosAppSceneByApi(uint32_t scene) {
  in_room_->SetQosAppSceneByApi(scene);
}

void SignalManager::SetQosAppScene(uint32_t scene) {
  in_room_->SetQosAppScene(scene);
}

void SignalManager::SwitchQosSceneIfNeeded(bool remote_users_empty) {
  in_room_->SwitchQosSceneIfNeeded(remote_users_empty);
}

void SignalManager::SetPerformanceMode(uint32_t mode) {
  in_room_->SetPerformanceMode(mode);
}

void SignalManager::EnterPerformanceMode() {
  in_room_->EnterPerformanceMode();
}

void SignalManager::DoPerformanceCheck() {
  in_room_->DoPerformanceCheck();
}

void SignalManager::SetLogUploadMode(uint32_t mode) {
  in_room_->SetLogUploadMode(mode);
}

void SignalManager::EnableChorus(bool enable) {
  in_room_->EnableChorus(enable);
}

void SignalManager::SetFramework(mav_base::Optional<uint32_t> framework,
                                 mav_base::Optional<uint32_t> component) {
  in_room_->SetFramework(framework, component);
}

void SignalManager::ClearFunctionRequestStatsCache() {
  in_room_->ClearFunctionRequestStatsCache();
}

internal::CryptoState SignalManager::GetCryptoState() const {
  return in_room_->GetCryptoState();
}

void SignalManager::RequestAuxVideoSeat(internal::AuxVideoRequestType type) {
  in_room_->RequestAuxVideoSeat(type);
}

void SignalManager::RequestUpdateLocalMediaState(uint32_t media_state) {
  in_room_->RequestUpdateLocalMediaState(media_state);
}

void SignalManager::SendArqResponse(
    const internal::ServerArqResponseData& data) {
  in_room_->SendArqResponse(data);
}

void SignalManager::NotifyAbilityOptionsChanged() {
  in_room_->NotifyAbilityOptionsChanged();
}

void SignalManager::UpdateVideoQosForTcp(const VideoQoSControl& control) {
  in_room_->UpdateVideoQosForTcp(control);
}

bool SignalManager::CheckRequestOperationValid(std::string* message) const {
  return in_room_->CheckRequestOperationValid(message);
}

void SignalManager::SwitchRoom(const SwitchRoomParams& params) {
  in_room_->SwitchRoom(params);
}

void SignalManager::SwitchRole(uint32_t role,
                               const std::string& private_map_key,
                               bool has_key) {
  in_room_->SwitchRole(role, private_map_key, has_key);
}

void SignalManager::RequestChangeRole(uint32_t role,
                                      const std::string& private_map_key,
                                      bool has_key) {
  in_room_->RequestChangeRole(role, private_map_key, has_key);
}

void SignalManager::JoinOtherRoom(const CrossRoomLinkMicParams& params) {
  in_room_->JoinOtherRoom(params);
}

void SignalManager::LeaveOtherRoom(const CrossRoomLinkMicParams& params) {
  in_room_->LeaveOtherRoom(params);
}

// --- passed to SignalPublishing --------------------------------------------

void SignalManager::HandleCachedSignal() {
  publishing_->HandleCachedSignal();
}

uint64_t SignalManager::MixingRequestHash(const std::string& session_id,
                                          bool flag) {
  return SignalPublishing::MixingRequestHash(session_id, flag);
}

uint64_t SignalManager::CdnStartRequestHash(const std::string& stream_id,
                                            uint32_t type) {
  return SignalPublishing::CdnStartRequestHash(stream_id, type);
}

uint64_t SignalManager::ThirdPartyCdnRequestHash(const std::string& stream_id,
                                                 const std::string& url,
                                                 uint32_t type) {
  return SignalPublishing::ThirdPartyCdnRequestHash(stream_id, url, type);
}

void SignalManager::StartMixedTranscoding(
    const MixedTranscodingConfig& config) {
  publishing_->StartMixedTranscoding(config);
}

void SignalManager::StopMixedTranscoding() {
  publishing_->StopMixedTranscoding();
}

void SignalManager::RequestStartMixedTranscoding(
    const MixedTranscodingConfig& config,
    const std::string& session_id,
    bool is_new_stream) {
  publishing_->RequestStartMixedTranscoding(config, session_id, is_new_stream);
}

void SignalManager::RequestStopMixedTranscoding(const std::string& session_id,
                                                bool is_new_stream) {
  publishing_->RequestStopMixedTranscoding(session_id, is_new_stream);
}

void SignalManager::OnMixedTranscodingResult(bool is_start,
                                             int32_t code,
                                             const std::string& message) {
  publishing_->OnMixedTranscodingResult(is_start, code, message);
}

void SignalManager::StartCdnPublishing(const std::string& stream_id,
                                       StreamType type) {
  publishing_->StartCdnPublishing(stream_id, type);
}

void SignalManager::StopCdnPublishing() {
  publishing_->StopCdnPublishing();
}

void SignalManager::StartThirdPartyCdnPublishing(
    const ThirdPartyCdnConfig& config) {
  publishing_->StartThirdPartyCdnPublishing(config);
}

void SignalManager::StopThirdPartyCdnPublishing() {
  publishing_->StopThirdPartyCdnPublishing();
}

void SignalManager::StartPublishMediaStream(
    const PublishTarget& target,
    const std::shared_ptr<StreamEncoderParam>& encoder_param,
    const std::shared_ptr<StreamMixingConfig>& mixing_config) {
  publishing_->StartPublishMediaStream(target, encoder_param, mixing_config);
}

void SignalManager::UpdatePublishMediaStream(
    const std::string& task_id,
    const PublishTarget& target,
    const std::shared_ptr<StreamEncoderParam>& encoder_param,
    const std::shared_ptr<StreamMixingConfig>& mixing_config) {
  publishing_->UpdatePublishMediaStream(task_id, target, encoder_param,
                                        mixing_config);
}

void SignalManager::StopPublishMediaStream(const std::string& task_id) {
  publishing_->StopPublishMediaStream(task_id);
}

void SignalManager::SetMixStreamSeiMode(MixStreamSeiMode mode) {
  publishing_->SetMixStreamSeiMode(mode);
}

StreamEncoderParam SignalManager::GetDefaultStreamEncoderParam() {
  return publishing_->GetDefaultStreamEncoderParam();
}

StreamEncoderParam SignalManager::DefaultStreamEncoderParam(
    const mav_base::Optional<internal::ServerStreamEncodeConfig>& server,
    const internal::AbilityOptionsSettings& options) {
  return SignalPublishing::DefaultStreamEncoderParam(server, options);
}

uint64_t SignalManager::SendPublishMediaStreamSignal(
    const std::string& task_id,
    const std::string& session_id,
    internal::PublishMediaStreamType type,
    const internal::PublishMediaStreamParams& params) {
  return publishing_->SendPublishMediaStreamSignal(task_id, session_id, type,
                                                   params);
}

void SignalManager::NotifyPublishMediaStreamResult(
    internal::PublishMediaStreamType type,
    const std::string& task_id,
    int32_t code,
    const std::string& message,
    const std::string& extra_info) {
  publishing_->NotifyPublishMediaStreamResult(type, task_id, code, message,
                                              extra_info);
}

size_t SignalManager::sub_packet_group_count() const {
  return push_handler_->sub_packet_group_count();
}

// --- passed to SignalPacketReceiver ----------------------------------------

int SignalManager::FromServer(const mav_net::IPEndPoint& endpoint) const {
  return receiver_->FromServer(endpoint);
}

void SignalManager::DeliverPacket(const mavel::CopyOnWriteBuffer& buffer,
                                  const mav_net::IPEndPoint& source,
                                  mav_base::TimeTicks receive_time) {
  receiver_->DeliverPacket(buffer, source, receive_time);
}

}  // namespace vexa
