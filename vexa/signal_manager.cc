#include "vexa/signal_manager.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/rand_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/threading/thread_task_runner_handle.h"
#include "mavel_base/core/cpu_usage.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/log/log_uploader_interface.h"
#include "mavel_base/ntp_service.h"
#include "mavel_base/system/system_info.h"
#include "net/socket/local_ip_stack_detect.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/remote_channel_manager_proxy.h"
#include "vexa/channel/remote_message_channel.h"
#include "vexa/crypto/ecdh_key_generator.h"
#include "vexa/internal/error_to_string.h"
#include "vexa/internal/internal_utils.h"
#include "vexa/internal/vexa_conversions.h"
#include "vexa/ping/ping_tool.h"
#include "vexa/signal/ability_options.h"
#include "vexa/signal/access_header_message.h"
#include "vexa/signal/change_role_request.h"
#include "vexa/signal/control_requests.h"
#include "vexa/signal/custom_message_request.h"
#include "vexa/signal/enter_room_request.h"
#include "vexa/signal/enter_room_response.h"
#include "vexa/signal/heartbeat_request.h"
#include "vexa/signal/mixed_transcoding_requests.h"
#include "vexa/signal/publish_cdn_requests.h"
#include "vexa/signal/publish_cdn_stream_requests.h"
#include "vexa/signal/query_access_request.h"
#include "vexa/signal/query_access_response.h"
#include "vexa/signal/query_config_request.h"
#include "vexa/signal/query_config_response.h"
#include "vexa/signal/s2c_response_header.h"
#include "vexa/signal/sdk_type.h"
#include "vexa/signal/server_arq_response.h"
#include "vexa/signal/server_requests.h"
#include "vexa/signal/session_requests.h"
#include "vexa/signal/signal_command.h"
#include "vexa/signal/signal_header_message.h"
#include "vexa/signal/stats_report_request.h"
#include "vexa/storage_proxy.h"
#include "vexa/transport/transport_channel.h"
#include "vexa/udt/udt_packet_reader.h"

#ifndef VEXA_SIGNAL_SERVER_PUBLIC_KEY
#define VEXA_SIGNAL_SERVER_PUBLIC_KEY ""
#endif

namespace vexa {

namespace {

constexpr uint16_t kConfigPortUdp = 9000;
constexpr uint16_t kConfigPortTcp = 37528;
constexpr int64_t kPrimaryStaggerMs = 300;
constexpr int64_t kSecondaryDelayMs = 2500;
constexpr int64_t kSecondaryDelayAfterTcpMs = 1000;
constexpr int64_t kJoinDeadlineMs = 20000;
constexpr int64_t kReconnectGiveUpMs = 1800 * 1000;
// Log upload mode 3 leaves the room's logs where they are: no upload at the
// enter or at the leave.
constexpr uint32_t kLogUploadModeSkip = 3;
constexpr uint32_t kLastFailedLogDelayMs = 2000;
constexpr int64_t kDroppedWatchUs = 90000000;
constexpr int64_t kOverloadGuardMs = 120000;
constexpr int64_t kTokenWindowApiS = 172800;
constexpr int64_t kTokenWindowS = 7200;
// Seconds from 1601-01-01 to 1970-01-01 (UTC).
constexpr int64_t kSeconds1601To1970 = 11644473600;
constexpr char kRequestTimeout[] = "Request Timeout.";
constexpr char kAuxSeatTimeout[] = "[-3309]Sub video apply failed.";
constexpr char kParseAccessFailed[] = "Failed to parse requestaccess response";

// Key-path events.
constexpr uint32_t kKppJoinStart = 30001;
constexpr uint32_t kKppAccessQuery = 30005;
constexpr uint32_t kKppAccessAnswered = 30006;
constexpr uint32_t kKppAccessResult = 30013;
constexpr uint32_t kKppReconnect = 34001;
constexpr uint32_t kKppReceive = 39001;
constexpr uint32_t kKppFunctionStats = 42002;
constexpr int64_t kReceiveCodeDropped = 30002;
constexpr int64_t kReceiveCodeUndecodable = 30003;

constexpr uint32_t kEventAccessAnswered = 5002;
constexpr uint32_t kEventEntered = 5010;

constexpr int64_t kHeartbeatIntervalMs = 500;
constexpr int64_t kHeartbeatStaleMs = 1000;
constexpr uint32_t kHeartbeatMissesUdp = 16;
constexpr uint32_t kHeartbeatMissesTcp = 32;
constexpr int64_t kNoPacketRejoinMs = 5000;
constexpr int64_t kNetTypeRejoinMs = 100;
constexpr int64_t kLeaveHoldMs = 500;
constexpr int64_t kWrongRoomIndexUs = 90000000;
constexpr int kBadRttMs = 1000;
constexpr size_t kMaxSubPacketGroups = 32;
// A group past these bounds is a sender's fault, not a large packet: no
// signal packet needs more pieces or more bytes.
constexpr uint32_t kMaxSubPacketCount = 1024;
constexpr size_t kMaxSubPacketGroupBytes = 1024 * 1024;

constexpr uint32_t kKppTimeoutRejoin = 42001;
constexpr uint32_t kKppBackground = 37001;
constexpr uint32_t kKppLeave = 31001;
constexpr uint32_t kKppQuitSent = 31002;
constexpr uint32_t kKppLeft = 31006;
constexpr uint32_t kKppUserList = 30008;
constexpr int64_t kReceiveCodeWrongIndex = 30004;
constexpr uint32_t kEventHeartbeatTimeout = 5005;
constexpr uint32_t kEventBackground = 2001;
constexpr uint32_t kEventQuit = 5008;

const char* NetworkTypeName(uint32_t type) {
  switch (type) {
    case 1:
      return "wifi";
    case 2:
      return "4G";
    case 3:
      return "3G";
    case 4:
      return "2G";
    case 5:
      return "cable";
    case 6:
      return "5G";
    default:
      return "unknown";
  }
}

int64_t WallMsToSeconds1601(int64_t wall_ms) {
  return wall_ms / 1000 + kSeconds1601To1970;
}

int64_t Seconds1601ToWallMs(uint64_t seconds) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (seconds < static_cast<uint64_t>(kSeconds1601To1970))
    return 0;
  const uint64_t since_1970 = seconds - kSeconds1601To1970;
  if (since_1970 > static_cast<uint64_t>(kMax / 1000))
    return kMax;
  return static_cast<int64_t>(since_1970) * 1000;
}

bool IsHex32(const std::string& text) {
  if (text.size() != 32)
    return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
           (c >= 'A' && c <= 'F');
  });
}

bool IsValidRoomNumber(uint32_t id) {
  return id != 0 && id != kInvalidRoomId;
}

const char* ProtocolName(int protocol) {
  return protocol == kTransportProtocolTcp ? "tcp" : "udp";
}

// Head and body of a parsed signal frame.
struct FrameParts {
  mavel::CopyOnWriteBuffer head;
  mavel::CopyOnWriteBuffer body;
};

bool SplitFrame(const mavel::CopyOnWriteBuffer& packet, FrameParts* out) {
  PacketInfo info;
  if (!ParsePacket(packet, &info) || info.kind != kPacketTypeSignal)
    return false;
  out->head = packet.Slice(info.head_offset, info.head_length);
  out->body = packet.Slice(static_cast<size_t>(info.payload_offset),
                           static_cast<size_t>(info.payload_length));
  return true;
}

}  // namespace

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

// --- SignalServerCandidate ----------------------------------------------

SignalManager::SignalServerCandidate::SignalServerCandidate() = default;
SignalManager::SignalServerCandidate::~SignalServerCandidate() = default;

void SignalManager::SignalServerCandidate::AppendCandidates(
    std::vector<ServerCandidate>* list,
    const std::vector<ServerCandidate>& add) {
  for (const ServerCandidate& c : add) {
    const bool known =
        std::any_of(list->begin(), list->end(), [&c](const ServerCandidate& o) {
          return o.endpoint == c.endpoint && o.protocol == c.protocol;
        });
    if (!known)
      list->push_back(c);
  }
  if (local_ip_stack == mav_net::kLocalIPStackIPv6) {
    std::stable_sort(list->begin(), list->end(),
                     [](const ServerCandidate& a, const ServerCandidate& b) {
                       return a.endpoint.address().IsIPv6() &&
                              !b.endpoint.address().IsIPv6();
                     });
  }
}

void SignalManager::SignalServerCandidate::AppendToPrimaryCandidate(
    const std::vector<ServerCandidate>& add) {
  AppendCandidates(&primary, add);
}

void SignalManager::SignalServerCandidate::AppendToSecondaryCandidate(
    const std::vector<ServerCandidate>& add) {
  AppendCandidates(&secondary, add);
}

SignalManager::ServerCandidate
SignalManager::SignalServerCandidate::GetNextCandidate(
    std::vector<ServerCandidate>* list,
    std::list<ServerCandidate>* requesting,
    size_t limit) {
  if (requesting->size() >= limit)
    return ServerCandidate();
  for (ServerCandidate& c : *list) {
    if (c.reachable && !c.tried) {
      c.tried = true;
      requesting->push_back(c);
      return c;
    }
  }
  return ServerCandidate();
}

SignalManager::ServerCandidate
SignalManager::SignalServerCandidate::GetNextPrimaryCandidate() {
  return GetNextCandidate(&primary, &requesting_primary, 2);
}

SignalManager::ServerCandidate
SignalManager::SignalServerCandidate::GetNextSecondaryCandidate() {
  return GetNextCandidate(&secondary, &requesting_secondary, 1);
}

namespace {
bool RemoveFirst(std::list<SignalManager::ServerCandidate>* list,
                 const mav_net::IPEndPoint& e) {
  for (auto it = list->begin(); it != list->end(); ++it) {
    if (it->endpoint == e) {
      list->erase(it);
      return true;
    }
  }
  return false;
}
}  // namespace

bool SignalManager::SignalServerCandidate::RemoveRequestingPrimaryCandidate(
    const mav_net::IPEndPoint& e) {
  return RemoveFirst(&requesting_primary, e);
}

bool SignalManager::SignalServerCandidate::RemoveRequestingSecondaryCandidate(
    const mav_net::IPEndPoint& e) {
  return RemoveFirst(&requesting_secondary, e);
}

bool SignalManager::SignalServerCandidate::IsAllPrimaryCandidateUnreachable(
    const mav_net::IPEndPoint& e) {
  bool any_reachable = false;
  for (ServerCandidate& c : primary) {
    if (c.endpoint == e)
      c.reachable = false;
    any_reachable |= c.reachable;
  }
  return !any_reachable;
}

bool SignalManager::SignalServerCandidate::IsValidAddress(
    const mav_net::IPEndPoint& e) const {
  auto matches = [&e](const ServerCandidate& c) {
    return c.endpoint == e ||
           (c.endpoint.address() == e.address() &&
            (e.port() == kConfigPortUdp || e.port() == kConfigPortTcp));
  };
  return std::any_of(primary.begin(), primary.end(), matches) ||
         std::any_of(secondary.begin(), secondary.end(), matches);
}

uint8_t SignalManager::SignalServerCandidate::GetAddressProtocol(
    const mav_net::IPEndPoint& e) const {
  for (const ServerCandidate& c : primary) {
    if (c.endpoint == e)
      return c.protocol;
  }
  for (const ServerCandidate& c : secondary) {
    if (c.endpoint == e)
      return c.protocol;
  }
  return kTransportProtocolUdp;
}

bool SignalManager::SignalServerCandidate::IsValidCandidateServers(
    const ServerCandidate& c) const {
  auto same = [&c](const ServerCandidate& o) {
    return o.endpoint == c.endpoint;
  };
  return std::any_of(primary.begin(), primary.end(), same) ||
         std::any_of(secondary.begin(), secondary.end(), same);
}

void SignalManager::SignalServerCandidate::Reset() {
  primary.clear();
  secondary.clear();
  requesting_primary.clear();
  requesting_secondary.clear();
  local_ip_stack = 0;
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

// --- stats collector's host ---

class SignalManager::StatsHost : public StatsCollector::Host {
 public:
  explicit StatsHost(SignalManager* manager) : manager_(manager) {}

  int GetRoomState() const override {
    return static_cast<int>(manager_->state_.load());
  }
  int GetConnectionState() const override {
    return static_cast<int>(manager_->connection_state_);
  }
  uint32_t GetRtt() const override {
    return static_cast<uint32_t>(std::max(manager_->rtt_ms_, 0));
  }
  uint32_t GetUpstreamExpectedPackets() const override {
    return manager_->expected_packets_;
  }
  uint32_t GetUpstreamReceivedPackets() const override {
    return manager_->received_packets_;
  }
  std::string GetUserId() const override {
    return manager_->join_params_.user_id;
  }
  uint64_t GetTinyid() const override { return manager_->tinyid_; }
  uint32_t GetRole() const override { return manager_->join_params_.role; }
  std::map<uint64_t, MediaState> GetUserMediaStates() const override {
    return manager_->remote_user_manager_.GetUserMediaStates();
  }
  std::map<std::string, internal::AnchorNetInfo> GetAnchorNetInfo()
      const override {
    return manager_->anchor_net_info_;
  }
  VexaQualityInfo GetOwnQuality() const override {
    return VexaQualityInfo(std::string(),
                           static_cast<uint32_t>(manager_->quality_.quality));
  }
  mav_base::Optional<AudioQoSControl> GetAudioQosControl() const override {
    return manager_->control_options_.audio_control;
  }
  mav_base::Optional<mav_net::IPEndPoint> GetServerEndpoint() const override {
    return manager_->access_server_;
  }
  // Nothing in the manager carries these yet.
  uint32_t GetRoomBasicValue3() const override { return 0; }
  uint32_t GetRoomBasicValue5() const override { return 0; }
  std::pair<uint32_t, uint32_t> GetStreamServerValues(
      int32_t /*stream_type*/) const override {
    return {0, 0};
  }

  uint32_t GetEstimatedBandwidth() override {
    return manager_->transport_ ? manager_->transport_->GetEstimatedBandwidth()
                                : 0;
  }
  // The transport's statistics name no value for the server reports.
  uint32_t GetTransportValue() override { return 0; }
  uint64_t GetSentBytes() override {
    return manager_->transport_ ? manager_->transport_->GetStats().sent_bytes
                                : 0;
  }
  uint64_t GetReceivedBytes() override {
    return manager_->transport_ ? manager_->transport_->GetStats().recv_bytes
                                : 0;
  }
  uint32_t GetGatewayRtt() override {
    return manager_->ping_tool_ ? manager_->ping_tool_->GetGatewayRtt() : 0;
  }
  uint32_t GetIpListRtt() override {
    return manager_->ping_tool_ ? manager_->ping_tool_->GetIpListRtt() : 0;
  }

  void RequestStatsReport(
      const mav_base::Optional<LocalChannelStatsReport>& local,
      const std::vector<RemoteChannelStatsReport>& remote) override {
    manager_->RequestStatsReport(local, remote);
  }

  AudioDeviceStats GetAudioDeviceStats() override {
    return manager_->client_ ? manager_->client_->GetAudioDeviceStats()
                             : AudioDeviceStats();
  }
  void OnUpdateRoomStats(const RoomStats& stats) override {
    if (manager_->client_)
      manager_->client_->OnUpdateRoomStats(stats);
  }
  bool GetCompletionReporterAccumulatedValue(uint32_t type,
                                             uint64_t tinyid,
                                             int32_t stream_type,
                                             uint32_t* value) override {
    return manager_->client_ &&
           manager_->client_->GetCompletionReporterAccumulatedValue(
               type, tinyid, stream_type, value);
  }
  void OnNetworkQuality(const std::vector<VexaQualityInfo>& quality) override {
    if (manager_->client_)
      manager_->client_->OnNetworkQuality(quality);
  }
  void OnStatsCollected(const VexaStats& stats) override {
    if (manager_->client_)
      manager_->client_->OnStatsCollected(stats);
  }

  std::string ToString() const override { return manager_->ToString(); }

 private:
  SignalManager* const manager_;
};

void SignalManager::CreateStatsCollector() {
  // The collector goes first: it points to the host.
  stats_collector_.reset();
  if (!stats_host_)
    stats_host_ = std::make_unique<StatsHost>(this);
  stats_collector_ =
      std::make_unique<StatsCollector>(stats_host_.get(), tick_clock_);
  stats_collector_->EnableChorus(chorus_);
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
  return static_cast<uint32_t>(std::max(rtt_ms_, 0));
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
  const uint32_t old = connection_state_;
  connection_state_ = state;
  if (client_ && old != state)
    client_->OnConnectionStateChanged(old, state);
}

// --- join -----------------------------------------------------------------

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

bool SignalManager::CheckRoomId(uint32_t room_id,
                                const std::string& str_room_id) const {
  if (IsValidRoomNumber(room_id) || IsRoomIdValid(str_room_id))
    return true;
  LOG(WARNING) << Prefix()
               << "CheckRoomId() failed! Neither room_id nor str_room_id "
                  "valid.";
  return false;
}

SignalManager::CheckResult SignalManager::CheckJoinRoomParam(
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

bool SignalManager::IsSameRoom(const VexaInitParams& params) const {
  if (IsValidRoomNumber(params.room_id))
    return params.room_id == room_id_;
  return IsRoomIdValid(params.str_room_id) &&
         params.str_room_id == join_params_.str_room_id;
}

std::string SignalManager::RoomIdText() const {
  return room_id_ != 0 ? std::to_string(room_id_) : join_params_.str_room_id;
}

void SignalManager::SetPreferLocalIPStack(int stack) {
  LOG(INFO) << Prefix() << "SetPreferLocalIPStack: " << stack;
  prefer_local_ip_stack_ = stack;
}

void SignalManager::SetFixedTransportProtocol(TransportProtocol protocol) {
  fixed_protocol_ = protocol;
  protocol_ = protocol;
}

void SignalManager::JoinRoom(const VexaInitParams& input) {
  VexaInitParams params = input;
  const VexaRole input_role = static_cast<VexaRole>(params.role);
  const BizInfoParser::Result biz =
      biz_info_parser_.CheckAndUpdateBussInfo(&params);
  if (biz.code != 0) {
    if (client_)
      client_->OnJoinRoom(biz.code, biz.message, input_role);
    return;
  }
  const CheckResult check = CheckJoinRoomParam(params);
  if (check.code != 0) {
    if (client_)
      client_->OnJoinRoom(check.code, check.message, input_role);
    return;
  }
  if (biz.main_stream_id) {
    main_cdn_stream_id_ = biz.main_stream_id;
    mixed_transcoding_->SetPublishedCdnStreamId(*biz.main_stream_id,
                                                kStreamTypeBigVideo);
  }
  if (biz.aux_stream_id) {
    sub_cdn_stream_id_ = biz.aux_stream_id;
    mixed_transcoding_->SetPublishedCdnStreamId(*biz.aux_stream_id,
                                                kStreamTypeSubVideo);
  }
  if (remote_channel_manager_)
    remote_channel_manager_->EnableServerAudioMix(biz.server_audio_mix);
  platform_settings_.InitPrivateSettings();

  SetEnvAndChangeDomains(params.sdk_app_id);
  const std::string env_key = environment_->GetVexaEnvInfo().access_public_key;
  signal_public_key_ =
      env_key.empty() ? std::string(kBuiltInSignalServerPublicKey) : env_key;
  signal_request_control_ =
      storage_proxy_->GetSignalRequestControl(params.sdk_app_id);

  if (state_ == internal::kRoomStateJoinedRoom) {
    if (IsSameRoom(params)) {
      if (client_)
        client_->OnJoinRoom(-3340, "Enter the same room.", input_role);
      return;
    }
    LOG(INFO) << Prefix() << "Enter a new room, roomid:" << params.room_id
              << "Exit the old room !!! ";
    // Leaving the old room without its clean-up: the new join follows.
    Reset(false, false);
    DestroyAllNetworkChannels();
    state_ = internal::kRoomStateLeftRoom;
  } else if (state_ == internal::kRoomStateRequestingAccessInfo ||
             state_ == internal::kRoomStateRequestingJoinRoom) {
    if (IsSameRoom(params)) {
      LOG(INFO) << Prefix()
                << "Improper operation: enter the same room while still in "
                   "the progress of the last joining room. Leaving pending:"
                << leave_pending_;
      leave_pending_ = false;
      return;
    }
    LOG(INFO) << Prefix()
              << "Improper operation: still in the progress of the last "
                 "joining room";
    Reset(false, false);
  }

  if (IsValidRoomNumber(params.room_id)) {
    room_id_ = params.room_id;
    params.str_room_id.clear();
  } else {
    room_id_ = 0;
    params.room_id = 0;
  }
  if (state_ == internal::kRoomStateRequestingLeaveRoom) {
    Reset(false, false);
    state_ = internal::kRoomStateLeftRoom;
  }

  enter_room_reason_ = kEnterRoomReasonApi;
  switch_role_controller_->ResetAllState();
  first_join_ = true;
  first_user_list_reported_ = false;
  if (ping_tool_)
    ping_tool_->Start();
  connection_state_ = kConnectionStateInit;
  join_params_ = params;

  AddKeyPathPoint(kKppJoinStart);

  if (auto scene = storage_proxy_->GetUint32("qos_app_scene"))
    SetQosAppSceneByServerConfig(*scene);
  if (auto dash = storage_proxy_->GetUint32("dash_algorithm_disabled")) {
    if (local_channel_manager_)
      local_channel_manager_->DisableVideoBitrateAdjustByDashAlgorithm(*dash !=
                                                                       0);
  }

  EnsureFreshJoinRoom(params);
  if (left_room_callback_owed_) {
    left_room_callback_owed_ = false;
    if (client_)
      client_->OnLeftRoom();
  }
}

void SignalManager::SetEnvAndChangeDomains(uint32_t sdk_app_id) {
  if (sdk_app_id != join_params_.sdk_app_id)
    internal::SetDefaultEnvironment(sdk_app_id);
  const int32_t env = environment_->GetEnv();
  if (!env_dirty_ && env_id_ == env)
    return;
  LOG(INFO) << Prefix() << "Environment type: "
            << mavel::EnvironmentConfig::EnvToString(
                   static_cast<mavel::EnvironmentConfig::EnvType>(env));
  if (resolver_)
    resolver_->StartResolve(environment_->GetVexaEnvInfo());
  if (ping_tool_)
    ping_tool_->SetDefaultPingIpList(environment_->GetPingEnvInfo().ip_list);
  env_id_ = env;
  env_dirty_ = false;
}

void SignalManager::EnsureFreshJoinRoom(const VexaInitParams& params) {
  leave_pending_ = false;
  first_reconnect_failure_time_ = mav_base::TimeTicks();
  join_start_time_ = NowTicks();
  unlimited_gop_mask_ = params.unlimited_gop;
  if (!main_cdn_stream_id_)
    mixed_transcoding_->SetPublishedCdnStreamId("", kStreamTypeBigVideo);
  if (!sub_cdn_stream_id_)
    mixed_transcoding_->SetPublishedCdnStreamId("", kStreamTypeSubVideo);
  message_channel_ =
      std::make_unique<RemoteMessageChannel>(client_, logger_, tick_clock_);
  const std::string room_text = RoomIdText();
  mixed_transcoding_->SetUserInfo(params.sdk_app_id, room_text, params.user_id,
                                  params.user_sig, params.private_map_key);
  publish_manager_->SetUserInfo(params.sdk_app_id, room_text, params.user_id);
  if (qos_app_scene_ == internal::kQosAppSceneUnknown) {
    qos_app_scene_ = params.call_mode == 1 ? internal::kQosAppSceneRtcAudioVideo
                                           : internal::kQosAppSceneRtcPureAudio;
  }
  if (!fixed_protocol_)
    protocol_ = kTransportProtocolUdp;
  RequestAccessServerInfo(params);
}

void SignalManager::RestoreTokens() {
  mav_base::Optional<StorageProxy::TokenInfo> record =
      storage_proxy_->GetToken(join_params_.sdk_app_id, join_params_.user_id);
  if (record) {
    tag_length_ = static_cast<int>(record->tag_length);
    aes_key_ = record->key;
    token_ = record->token;
    token_expiry_wall_ms_ = Seconds1601ToWallMs(record->expire_seconds);
    tinyid_ = record->tinyid;
  } else {
    aes_key_.clear();
    token_.clear();
    token_expiry_wall_ms_ = 0;
    tinyid_ = 0;
  }
  if (!aes_key_.empty() && aes_key_.size() != 16) {
    LOG(WARNING) << Prefix()
                 << "RestoreTokens#clear storage for aes key length != 16!! "
                    "Actual length:"
                 << aes_key_.size();
    aes_key_.clear();
    token_.clear();
    token_expiry_wall_ms_ = 0;
    tinyid_ = 0;
    tag_length_ = 8;
    storage_proxy_->ClearTokenAsync(join_params_.sdk_app_id,
                                    join_params_.user_id);
  }
}

void SignalManager::RequestAccessServerInfo(const VexaInitParams& params) {
  state_ = internal::kRoomStateRequestingAccessInfo;
  answering_signal_server_.reset();
  access_server_.reset();
  access_candidates_.clear();
  access_query_task_.reset();
  entered_protocol_.reset();
  entered_channel_id_.reset();
  DestroyAllNetworkChannels();
  encryption_disabled_ = false;

  const uint32_t seq = NextSeq();
  access_query_seq_ = seq;
  LOG(INFO) << Prefix() << "RequestAccessServerInfo seq:" << seq;

  int64_t window_s = kTokenWindowS;
  if (logger_) {
    mavel::OnlineLogger::AccountInfo account;
    account.sdk_app_id = params.sdk_app_id;
    account.room_id = RoomIdText();
    account.user_id = params.user_id;
    logger_->SetAccountInfo(account);
  }
  RestoreTokens();
  if (enter_room_reason_ == kEnterRoomReasonSwitchNetType)
    redirect_code_ = 1;
  if (enter_room_reason_ == kEnterRoomReasonApi)
    window_s = kTokenWindowApiS;

  const bool use_common_proxy = !environment_->GetProxyEnvInfo().domain.empty();

  int stack =
      detect_ip_stack_ ? detect_ip_stack_() : mav_net::LocalIPStackDetect();
  LOG(INFO) << Prefix() << "Signal Local IP Stack Detect Result: " << stack;
  if (stack == mav_net::kLocalIPStackDual &&
      prefer_local_ip_stack_ == mav_net::kLocalIPStackIPv4) {
    stack = mav_net::kLocalIPStackIPv4;
  }

  QueryAccessRequest::Builder builder;
  builder.SetSeq(seq)
      .SetPlatformType(platform_settings_.platform_type)
      .SetSdkType(platform_settings_.sdk_type)
      .SetSdkAppId(params.sdk_app_id)
      .SetUserId(params.user_id)
      .SetSdkVersion(platform_settings_.sdk_version)
      .SetRoomId(room_id_)
      .SetRoomId(params.str_room_id)
      .SetPrivMapKey(params.private_map_key)
      .SetModeAndRole(params.mode, params.role)
      .SetQosAppScene(chorus_ ? internal::kQosAppSceneOnlineChorus
                              : qos_app_scene_)
      .SetDeviceName(platform_settings_.platform_name)
      .SetSdkAbility(3)
      .SetRedirectFlag(redirect_code_)
      .SetUseCommonProxy(use_common_proxy ? 1 : 0)
      .SetLocalIPStackInfoIfNeeded(static_cast<uint32_t>(stack));
  if (!own_public_endpoint_.address().IsZero() &&
      own_public_endpoint_.address().IsIPv4()) {
    const auto& bytes = own_public_endpoint_.address().bytes();
    uint32_t ip = 0;
    for (size_t i = 0; i < 4; ++i)
      ip |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    builder.SetClientIp(ip);
  }

  const int64_t now_wall = NowWallMs();
  const bool use_token = !token_.empty() &&
                         now_wall + window_s * 1000 < token_expiry_wall_ms_ &&
                         !aes_key_.empty() && tinyid_ != 0;
  access_query_used_token_ = use_token;
  if (use_token) {
    LOG(INFO) << Prefix() << "Signal: RequestAccessServer use storage token";
    builder.SetToken(token_).SetTinyId(tinyid_);
    crypto_.SetKey(aes_key_, tag_length_);
  } else {
    LOG(INFO) << Prefix()
              << "Signal: RequestAccessServer, token invalid, use EcdhKey";
    std::string shared_key;
    std::string public_key;
    if (!EcdhKeyGenerator::Generate(signal_public_key_, &shared_key,
                                    &public_key)) {
      LOG(ERROR) << Prefix() << "Signal: key exchange failed";
    }
    builder.SetEcdhKey(public_key).SetUserSig(params.user_sig);
    crypto_.SetKey(shared_key, 8);
  }

  QueryAccessRequest request = builder.Build();
  mavel::Buffer frame = request.TakeBuffer();
  mavel::CopyOnWriteBuffer packet =
      BuildPacket(frame.data(), frame.size(), /*force_encrypt=*/true);

  signal_candidates_.Reset();
  access_query_task_ = std::make_unique<SignalTask>(this, seq, 0x3001, logger_,
                                                    false, tick_clock_);
  access_query_task_->Init(packet, mav_net::IPEndPoint(), 0,
                           kTransportProtocolUdp);

  SetupSignalServerCandidates(stack);
  AddKeyPathPoint(kKppAccessQuery);
  RequestInfoToAllServer(seq, 0x3001, packet);

  if (remote_channel_manager_) {
    remote_channel_manager_->SetStreamRecvMode(params.recv_mode);
    remote_channel_manager_->SetAuxVideoAutoRecv(params.aux_video_auto_recv);
  }
  if (enter_room_reason_ == kEnterRoomReasonTimeout) {
    // Each further attempt is reported again (2 to 2).
    const uint32_t old = connection_state_;
    connection_state_ = kConnectionStateConnecting;
    if (client_)
      client_->OnConnectionStateChanged(old, connection_state_);
  }
}

void SignalManager::SetupSignalServerCandidates(int local_ip_stack) {
  signal_candidates_.local_ip_stack = local_ip_stack;
  mav_base::Optional<std::string> anycast;
  const std::string prefix =
      mavel::EnvironmentConfig::EnvToString(environment_->GetEnv());
  if (internal::IsInFormalEnv(environment_->GetEnv()))
    anycast = storage_proxy_->GetString(prefix + "anycast_ips");
  if (!resolver_)
    return;
  std::vector<ServerCandidate> primary;
  for (const mav_net::IPEndPoint& e : resolver_->GetServers(protocol_, anycast))
    primary.push_back({e, static_cast<uint8_t>(protocol_), true, false});
  signal_candidates_.AppendToPrimaryCandidate(primary);
  if (!fixed_protocol_ && protocol_ == kTransportProtocolUdp) {
    std::vector<ServerCandidate> secondary;
    for (const mav_net::IPEndPoint& e :
         resolver_->GetServers(kTransportProtocolTcp, anycast)) {
      secondary.push_back({e, kTransportProtocolTcp, true, false});
    }
    signal_candidates_.AppendToSecondaryCandidate(secondary);
  }
}

void SignalManager::OnAddressResolved(
    const std::vector<internal::ServerInfo>& servers) {
  if (answering_signal_server_)
    return;
  std::vector<ServerCandidate> primary;
  std::vector<ServerCandidate> secondary;
  for (const internal::ServerInfo& s : servers) {
    ServerCandidate c{s.endpoint, static_cast<uint8_t>(s.protocol), true,
                      false};
    (s.protocol == protocol_ ? primary : secondary).push_back(c);
  }
  signal_candidates_.AppendToPrimaryCandidate(primary);
  signal_candidates_.AppendToSecondaryCandidate(secondary);
}

void SignalManager::RequestInfoToAllServer(
    uint32_t seq,
    uint32_t cmd,
    const mavel::CopyOnWriteBuffer& packet) {
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner =
      mav_base::ThreadTaskRunnerHandle::Get();
  int k = 0;
  for (ServerCandidate c = signal_candidates_.GetNextPrimaryCandidate();
       c.protocol != 0; c = signal_candidates_.GetNextPrimaryCandidate()) {
    runner->PostDelayedTask(
        FROM_HERE,
        mav_base::BindOnce(&SignalManager::RequestInfoToServer, GetWeakPtr(),
                           seq, cmd, packet, c),
        mav_base::TimeDelta::FromMilliseconds(k * kPrimaryStaggerMs));
    ++k;
  }
  mav_base::Optional<std::string> last = storage_proxy_->GetString(
      mavel::EnvironmentConfig::EnvToString(environment_->GetEnv()) +
      "access_enter_protocol");
  const int64_t base =
      last && *last == "tcp" ? kSecondaryDelayAfterTcpMs : kSecondaryDelayMs;
  k = 0;
  for (ServerCandidate c = signal_candidates_.GetNextSecondaryCandidate();
       c.protocol != 0; c = signal_candidates_.GetNextSecondaryCandidate()) {
    runner->PostDelayedTask(
        FROM_HERE,
        mav_base::BindOnce(&SignalManager::RequestInfoToServer, GetWeakPtr(),
                           seq, cmd, packet, c),
        mav_base::TimeDelta::FromMilliseconds(base + k * kPrimaryStaggerMs));
    ++k;
  }
}

void SignalManager::RequestInfoToServer(uint32_t seq,
                                        uint32_t cmd,
                                        const mavel::CopyOnWriteBuffer& packet,
                                        const ServerCandidate& candidate) {
  if (state_ != internal::kRoomStateRequestingAccessInfo ||
      !signal_candidates_.IsValidCandidateServers(candidate) ||
      seq < access_query_seq_) {
    return;
  }
  const int32_t overload_error =
      join_params_.role == kVexaRoleAudience ? -100022
      : join_params_.role == kVexaRoleAnchor ? -100021
                                             : 0;
  const int64_t deadline = join_params_.role == kVexaRoleAudience
                               ? audience_overload_deadline_ms_
                               : anchor_overload_deadline_ms_;
  const int64_t now_wall = NowWallMs();
  if (overload_error != 0 && deadline != 0 && deadline > now_wall &&
      deadline - now_wall < kOverloadGuardMs) {
    task_controller_->RemoveTaskBySeq(seq);
    HandleEnterRoomSignalError(
        overload_error,
        mav_base::StringPrintf("RequestACCIPandSign overload: %s!",
                               RoleToString(join_params_.role).c_str()));
    return;
  }
  LOG(INFO) << Prefix() << "Signal: " << RequestToString(cmd, seq)
            << " from: " << candidate.endpoint.ToString()
            << ", protocol:" << ProtocolName(candidate.protocol);
  const TransportProtocol protocol =
      static_cast<TransportProtocol>(candidate.protocol);
  const uint32_t channel_id =
      CreateNetworkChannel(candidate.endpoint, protocol);
  auto task = std::make_unique<SignalTask>(this, seq, static_cast<int32_t>(cmd),
                                           logger_, false, tick_clock_);
  task->Init(packet, candidate.endpoint, channel_id, protocol);
  task_controller_->QueueTask(std::move(task));
}

void SignalManager::HandleQueryAccessResponse(
    const SignalHeaderMessage& head,
    const mavel::CopyOnWriteBuffer& body,
    const mav_net::IPEndPoint& source,
    mav_base::TimeTicks time,
    TransportProtocol protocol) {
  if (state_ != internal::kRoomStateRequestingAccessInfo) {
    LOG(INFO) << Prefix()
              << "Signal: handleResponseACCIPandSign when not in requesting "
                 "state. Current state: "
              << internal::RoomStateToString(state_);
    return;
  }
  const int32_t code = head.GetErrorCode();
  if (code != 0) {
    storage_proxy_->ClearTokenSync(join_params_.sdk_app_id,
                                   join_params_.user_id);
    const int64_t deadline =
        NowWallMs() +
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
    AddKeyPathPoint(kKppAccessResult, code);
    // The join has failed: the queries still out to other servers are moot
    // and must not time out into a reconnect.
    task_controller_->RemoveTaskByCmd(0x3001);
    access_query_task_.reset();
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

  protocol_ = protocol;
  encryption_disabled_ = response.IsEncryptDisabled();
  server_type_ = response.GetServerType();
  bgp_ = response.IsBgpServer();
  client_public_ip_ = response.GetClientIp();

  access_candidates_.clear();
  for (const internal::ServerInfo& s : response.GetServers()) {
    const bool take = fixed_protocol_ ? s.protocol == *fixed_protocol_
                                      : (s.protocol == kTransportProtocolUdp ||
                                         s.protocol == kTransportProtocolTcp);
    if (!take)
      continue;
    LOG(INFO) << Prefix() << "Signal: onRequestACCIP SUCC, ACC ip: "
              << s.endpoint.ToString() << " " << ProtocolName(s.protocol);
    access_candidates_.push_back(
        {s.endpoint, static_cast<uint8_t>(s.protocol), true, false});
  }
  if (access_candidates_.empty()) {
    HandleEnterRoomSignalError(-3301, "No available access server");
    return;
  }

  task_controller_->RemoveTaskByCmd(0x3001);
  access_query_task_.reset();
  answering_signal_server_ = source;
  LOG(INFO) << Prefix()
            << "Signal: handleResponseACCIPandSign, Acc ip SUCC, Seq:"
            << head.GetSeq() << ", type:" << (server_type_ ? "PROXY" : "ACCESS")
            << ", IsEncrypted: " << !encryption_disabled_
            << ", IsBgp: " << bgp_;

  if (room_id_ == 0 && IsRoomIdValid(join_params_.str_room_id) &&
      response.HasRoomId()) {
    room_id_ = response.GetRoomId();
  }

  AddKeyPathPoint(kKppAccessResult, 0);
  enter_room_key_ = response.GetKey();
  tinyid_ = head.GetTinyid();
  remote_user_manager_.SetTinyid(tinyid_);
  if (remote_channel_manager_)
    remote_channel_manager_->EnableDecryption(!encryption_disabled_);

  if (response.HasAesKey()) {
    tag_length_ = static_cast<int>(response.GetTagLength());
    aes_key_ = mav_base::HexDecode(response.GetAesKey());
    crypto_.SetKey(aes_key_, tag_length_);
  }
  if (remote_channel_manager_)
    remote_channel_manager_->SetKey(aes_key_, tag_length_);

  if (response.HasToken()) {
    token_ = response.GetToken();
    token_expiry_wall_ms_ =
        NowWallMs() + static_cast<int64_t>(response.GetTokenValidity()) * 1000;
    if (response.HasAesKey()) {
      StorageProxy::TokenInfo record;
      record.tag_length = static_cast<uint32_t>(tag_length_);
      record.tinyid = tinyid_;
      record.expire_seconds =
          static_cast<uint64_t>(WallMsToSeconds1601(token_expiry_wall_ms_));
      record.token = token_;
      record.key = aes_key_;
      storage_proxy_->PutToken(join_params_.sdk_app_id, join_params_.user_id,
                               record);
    }
  }

  const std::string prefix =
      mavel::EnvironmentConfig::EnvToString(environment_->GetEnv());
  if (internal::IsInFormalEnv(environment_->GetEnv())) {
    const std::string anycast = response.GetAnyCastIp();
    storage_proxy_->Put(prefix + "anycast_ips", anycast);
    LOG(INFO) << Prefix() << "recv anycast ip:" << anycast;
  }
  storage_proxy_->Put(prefix + "access_enter_protocol",
                      std::string(ProtocolName(protocol)));

  signal_request_control_ = response.GetSignalRequestControl();
  if (signal_request_control_) {
    storage_proxy_->PutSignalRequestControl(join_params_.sdk_app_id,
                                            *signal_request_control_);
    task_controller_->SetFrequencyLimitInterval(
        signal_request_control_->frequency_limit_interval);
  }
  if (ping_tool_)
    ping_tool_->SetPingPolicy(response.GetPingPolicy());

  RequestQueryConfig();
  AddKeyPathPoint(kKppAccessAnswered);
  ServerCandidate& first = access_candidates_.front();
  first.tried = true;
  RequestEnterRoom(first.endpoint,
                   static_cast<TransportProtocol>(first.protocol));
  pending_event_reports_.emplace_back(kEventAccessAnswered,
                                      internal::GetNtpTime());
}

// --- configuration and entering ------------------------------------------

void SignalManager::RequestQueryConfig() {
  if (!answering_signal_server_)
    return;
  const uint32_t seq = NextSeq();
  QueryConfigRequest::Builder builder;
  builder.SetSeq(seq)
      .SetToken(token_)
      .SetTinyId(tinyid_)
      .SetSdkAppId(join_params_.sdk_app_id)
      .SetRoomId(room_id_)
      .SetUserId(join_params_.user_id)
      .SetPlatformType(platform_settings_.platform_type)
      .SetSdkVersion(platform_settings_.sdk_version)
      .SetMode(join_params_.mode)
      .SetCallMode(join_params_.call_mode)
      .SetRole(join_params_.role)
      .SetDeviceName(platform_settings_.platform_name)
      .SetSystemVersion(platform_settings_.system_version)
      .SetManufacturer(mavel::SystemInfo::GetManufacturer());
  QueryConfigRequest request = builder.Build();
  mavel::Buffer frame = request.TakeBuffer();
  mavel::CopyOnWriteBuffer packet =
      BuildPacket(frame.data(), frame.size(), /*force_encrypt=*/true);
  const mav_net::IPEndPoint target(
      answering_signal_server_->address(),
      protocol_ == kTransportProtocolTcp ? kConfigPortTcp : kConfigPortUdp);
  const uint32_t channel_id = CreateNetworkChannel(target, protocol_);
  LOG(INFO) << Prefix() << "RequestQueryConfig"
            << " from: " << target.ToString()
            << ",protocol:" << ProtocolName(protocol_);
  auto task = std::make_unique<SignalTask>(this, seq, 0x3003, logger_, false,
                                           tick_clock_);
  task->Init(packet, target, channel_id, protocol_);
  task_controller_->QueueTask(std::move(task));
}

void SignalManager::HandleQueryConfigResponse(
    const mavel::CopyOnWriteBuffer& body) {
  task_controller_->RemoveTaskByCmd(0x3003);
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
  stream_encode_config_ = response.GetStreamEncodeConfig();

  bool have_scene = false;
  bool have_dash = false;
  if (config.qos) {
    if (config.qos->qos_app_scene) {
      have_scene = true;
      SetQosAppSceneByServerConfig(*config.qos->qos_app_scene);
      storage_proxy_->Put("qos_app_scene", *config.qos->qos_app_scene);
    }
    if (auto dash =
            config.qos->video_bitrate_adjusting_by_dash_algorithm_disabled) {
      have_dash = true;
      if (local_channel_manager_)
        local_channel_manager_->DisableVideoBitrateAdjustByDashAlgorithm(*dash);
      storage_proxy_->Put("dash_algorithm_disabled", *dash ? 1u : 0u);
    }
  }
  if (!have_scene)
    storage_proxy_->Clear("qos_app_scene");
  if (!have_dash)
    storage_proxy_->Clear("dash_algorithm_disabled");

  LOG(INFO) << Prefix() << "Network: onRequestQueryConfig:"
            << VexaServerConfigToString(config)
            << (stream_encode_config_ ? stream_encode_config_->ToString() : "");

  if (custom_encryption_ && config.audio)
    config.audio->common.reserved_flag_1 = false;
  if (config.video)
    unlimited_gop_mask_ = static_cast<uint32_t>(config.video->unlimited_gop);

  if (client_)
    client_->OnServerConfig(config);
  if (local_channel_manager_)
    local_channel_manager_->OnServerConfig(config);
  if (remote_channel_manager_) {
    remote_channel_manager_->OnServerConfig(config);
    if (config.audio) {
      remote_channel_manager_->SetMaxAudioChannelsToPlay(
          config.audio->common.max_stream_to_play);
    }
  }
  if (config.log_upload) {
    mavel::LogUploaderInterface::GetInstance()->SetUploadConfig(
        !config.log_upload->upload_forbidden,
        config.log_upload->max_upload_times, config.log_upload->max_log_size);
    if (logger_)
      logger_->SetEnabled(config.log_upload->online_log_enabled);
  }
  if (config.base && !config.base->reserved_text_.empty()) {
    mavel::NtpService::GetInstance()->UpdateNtpServiceDomain(
        {config.base->reserved_text_});
  }
}

void SignalManager::SetQosAppSceneByServerConfig(uint32_t scene) {
  qos_scene_from_server_ = true;
  SetQosAppScene(scene);
}

internal::AbilityOptionsSettings SignalManager::GetAbilityOptions(
    bool with_join_params) {
  internal::AbilityOptionsSettings s =
      local_channel_manager_ ? local_channel_manager_->GetAbilityOptions()
                             : internal::AbilityOptionsSettings();
  if (with_join_params) {
    s.support_codec = join_params_.support_video_codec;
    s.expect_codec = join_params_.expect_video_codec;
    s.svc_enc = join_params_.svc_encode_mask;
    s.svc_dec = join_params_.svc_decode_mask;
  }
  s.support_codec |= join_params_.support_video_codec & (0x2 | 0x8);
  if (video_decode_ability_) {
    if (video_decode_ability_->second)
      s.support_codec |= 0x8;
    else
      s.support_codec &= ~0x8u;
  }
  s.qos_app_scene =
      chorus_ ? internal::kQosAppSceneOnlineChorus : qos_app_scene_;
  LOG(INFO) << Prefix() << "[VideoCodecAbility] support: " << s.support_codec
            << " expect: " << s.expect_codec;
  return s;
}

void SignalManager::RequestEnterRoom(const mav_net::IPEndPoint& endpoint,
                                     TransportProtocol protocol) {
  state_ = internal::kRoomStateRequestingJoinRoom;
  if (local_channel_manager_)
    local_channel_manager_->SetVexaInitParam(join_params_);
  const internal::AbilityOptionsSettings settings = GetAbilityOptions(true);
  LOG(INFO) << Prefix() << "Network Enterroom: "
            << internal::AbilityOptionsSettingsToString(settings);
  AbilityOptions::Builder options;
  options.SetAudioLimits(settings.audio_limits)
      .SetVideoLimits(settings)
      .SetAudioSettings(settings)
      .SetVideoSettings(settings.video_settings)
      .SetQosPreference(settings.qos_preference)
      .SetQosAppScene(settings.qos_app_scene)
      .SetExtraFecRatio(settings.extra_fec_ratio);
  AbilityOptions built = options.Build();

  const uint32_t seq = NextSeq();
  if (third_party_cdn_.app_id != 0) {
    third_party_cdn_callback_owed_ = false;
    LOG(INFO) << Prefix()
              << "publishCDN param streamId:" << third_party_cdn_.stream_id
              << " url:" << third_party_cdn_.url;
  }
  ability_change_pending_ = false;
  // A held-back relayed start rides in the enter only while the join's
  // business information still names its streams (a later join replaces
  // it); otherwise it is sent on its own once in the room.
  if (cdn_publishing_pending_ && EnterCarriesHeldBackCdnStart())
    cdn_publishing_pending_ = false;

  EnterRoomRequest::Builder builder;
  builder.SetPlatformSettings(platform_settings_)
      .SetSeq(seq)
      .SetSdkAppId(join_params_.sdk_app_id)
      .SetUserId(join_params_.user_id)
      .SetTinyId(tinyid_)
      .SetKey(enter_room_key_)
      .SetToken(token_)
      .SetVideoRecvMode(static_cast<int32_t>(join_params_.recv_mode))
      .SetAuxRecvMode(join_params_.aux_video_auto_recv ? 1 : 0)
      .SetAbilityOptions(built.GetMessage())
      .SetRoomId(room_id_)
      .SetRoomId(join_params_.str_room_id)
      .SetRpsEnabled(join_params_.allow_rps && join_params_.mode == 1 ? 1 : 0)
      .SetUnlimitedGop(join_params_.unlimited_gop)
      .SetCdnPublishingSettings(third_party_cdn_)
      .SetBussinessInfo(join_params_.business_info)
      .SetInvisibility(join_params_.visible ? 0 : 1)
      .SetReason(enter_room_reason_)
      .SetRoomType(join_params_.room_type_flag ? 1 : 0);
  EnterRoomRequest request = builder.Build();
  mavel::Buffer frame = request.TakeBuffer();
  mavel::CopyOnWriteBuffer packet =
      BuildPacket(frame.data(), frame.size(), /*force_encrypt=*/false);
  LOG(INFO) << Prefix() << "Signal: " << RequestToString(0x2001, seq)
            << ", int_roomid:" << room_id_
            << ", string_roomid:" << join_params_.str_room_id
            << ", user_id:" << join_params_.user_id
            << ", bussinfo:" << join_params_.business_info
            << ", enter reason:" << EnterRoomReasonToString(enter_room_reason_)
            << ", to:" << endpoint.ToString()
            << ", protocol:" << ProtocolName(protocol);
  const uint32_t channel_id = CreateNetworkChannel(endpoint, protocol);
  auto task = std::make_unique<SignalTask>(this, seq, 0x2001, logger_, false,
                                           tick_clock_);
  task->Init(packet, endpoint, channel_id, protocol);
  task_controller_->QueueTask(std::move(task));
}

bool SignalManager::EnterCarriesHeldBackCdnStart() const {
  VexaInitParams enter = join_params_;
  const BizInfoParser::Result carried =
      biz_info_parser_.CheckAndUpdateBussInfo(&enter);
  auto names = [](const mav_base::Optional<std::string>& held,
                  const mav_base::Optional<std::string>& sent) {
    return !held || held->empty() || (sent && *sent == *held);
  };
  return names(main_cdn_stream_id_, carried.main_stream_id) &&
         names(sub_cdn_stream_id_, carried.aux_stream_id);
}

bool SignalManager::TryEnterRoom() {
  for (ServerCandidate& c : access_candidates_) {
    if (c.tried)
      continue;
    c.tried = true;
    RequestEnterRoom(c.endpoint, static_cast<TransportProtocol>(c.protocol));
    return true;
  }
  return false;
}

void SignalManager::HandleEnterRoomResponse(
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
    LOG(INFO) << Prefix() << "Signal: EnterRoom redirect code: " << redirect;
    redirect_code_ = redirect;
    state_ = internal::kRoomStateRequestingAccessInfo;
    DoReconnect(false, true);
    return;
  }
  room_index_ = response.GetRoomIndex();
  location_id_ = response.GetLocationId();
  access_server_ = source;
  if (task) {
    entered_protocol_ = task->protocol();
    entered_channel_id_ = task->channel_id();
  }
  if (local_channel_manager_ && task) {
    local_channel_manager_->OnConnectionServerChanged(task->channel_id(),
                                                      task->protocol());
  }
  stats_collector_->NotifyJoinRoomSuccess();
  first_reconnect_failure_time_ = mav_base::TimeTicks();
  first_drop_time_ = NowTicks();
  decrypt_failure_reported_ = false;
  mixed_transcoding_->SetHttpsMixedTranscodingEnabled(response.GetMixMode() ==
                                                      0);
  if (header.HasClientIP())
    own_public_endpoint_ = header.GetClientIP();
  const int entered = entered_protocol_.value_or(protocol_);
  LOG(INFO) << Prefix() << "Network: Signal: EnterRoom successful"
            << ",protocol:" << ProtocolName(entered)
            << " RoomId: " << room_index_ << " LocationId: " << location_id_
            << " Server: " << source.ToString()
            << " McuMix:" << response.GetMixMode()
            << " Self IP: " << own_public_endpoint_.ToString();
  std::vector<UserInfo> users;
  if (response.HasUserList()) {
    users = response.GetUserList(tinyid_);
    LOG(INFO) << Prefix()
              << "RemoteUserList size by EnterRoomResp: " << users.size();
  } else {
    LOG(INFO) << Prefix() << "Handle enter room, user list empty!!!!";
  }
  if (remote_channel_manager_) {
    remote_channel_manager_->Start();
    remote_channel_manager_->SetConnectionInfo(source, tinyid_, room_index_);
  }
  if (client_)
    client_->OnJoinRoomServerConfig(response.GetIsHevcEncOn());
  state_ = internal::kRoomStateJoinedRoom;
  remote_user_manager_.Start();
  redirect_code_ = 0;
  if (switch_role_controller_->IsSwitchingByReenter()) {
    switch_role_controller_->FinishSwitchRole(0, "OK.", true);
  } else if (switching_room_) {
    switching_room_ = false;
    if (client_)
      client_->OnSwitchRoom(0, "OK.", role());
  }
  if ((join_params_.mode == 1 || join_params_.role == kVexaRoleAnchor) &&
      !leave_pending_ && local_channel_manager_) {
    local_channel_manager_->Start();
  }
  SetConnectionState(kConnectionStateConnected);
  if (first_join_ && client_)
    client_->OnJoinRoom(0, "OK.", role());
  EventReport entered_report(kEventEntered, internal::GetNtpTime());
  entered_report.param1 = static_cast<uint32_t>(entered);
  pending_event_reports_.push_back(entered_report);
  if (leave_pending_) {
    LOG(INFO) << Prefix() << "schedule the pending leave room request";
    leave_pending_ = false;
    ++leave_generation_;
    quit_reason_.exchange(1);
    if (local_channel_manager_)
      local_channel_manager_->Stop();
    RequestLeaveRoom();
  } else {
    StartHeartbeat();
    if (log_upload_mode_ != kLogUploadModeSkip)
      UploadLastFailedLog();
    // The owed callbacks follow the held-back requests they answer.
    SendCachedSignals();
    HandleCachedCallback();
    AllowReceiveSubVideo(join_params_.aux_video_auto_recv);
    if (!users.empty()) {
      av_user_list_ = users;
      remote_user_manager_.HandleAvUserlistPush(0, users);
      mixed_transcoding_->SetRemoteUserInfo(users);
    } else {
      SwitchQosSceneIfNeeded(true);
    }
  }
  first_join_ = false;
}

void SignalManager::HandleEnterRoomSignalError(int32_t code,
                                               const std::string& message) {
  state_ = internal::kRoomStateNone;
  LOG(WARNING) << Prefix() << message;
  if (client_) {
    if (first_join_) {
      client_->OnJoinRoom(code, message, role());
    } else if (!switch_role_controller_->IsSwitchingByReenter() &&
               !switching_room_) {
      client_->OnError(-3301, message);
    }
  }
  if (switch_role_controller_->IsSwitchingByReenter()) {
    switch_role_controller_->HandleSwitchByReenterError(-7, message);
  } else if (switching_room_) {
    switching_room_ = false;
    if (client_)
      client_->OnSwitchRoom(-7, message, role());
  }
}

void SignalManager::HandleCachedSignal() {
  // Without an enter the answers of the starts sent now are their reports.
  if (join_params_.role == kVexaRoleAnchor && cdn_publishing_pending_)
    cdn_callback_owed_ = false;
  SendCachedSignals();
}

void SignalManager::SendCachedSignals() {
  if (join_params_.role != kVexaRoleAnchor)
    return;
  if (cdn_publishing_pending_) {
    cdn_publishing_pending_ = false;
    if (main_cdn_stream_id_ && !main_cdn_stream_id_->empty())
      SendCdnPublishingStart(*main_cdn_stream_id_, kStreamTypeBigVideo);
    if (sub_cdn_stream_id_ && !sub_cdn_stream_id_->empty())
      SendCdnPublishingStart(*sub_cdn_stream_id_, kStreamTypeSubVideo);
  }
  if (third_party_cdn_pending_ && third_party_cdn_.app_id != 0) {
    third_party_cdn_pending_ = false;
    third_party_cdn_callback_owed_ = false;
    SendThirdPartyCdnPublishingStart();
  }
  if (ability_change_pending_) {
    ability_change_pending_ = false;
    NotifyAbilityOptionsChanged();
  }
  mixed_transcoding_->TriggerMixedTranscoding();
  publish_manager_->TriggerPublishMediaStream();
}

void SignalManager::HandleCachedCallback() {
  if (join_params_.role != kVexaRoleAnchor)
    return;
  const std::string message = "Send to server successfully";
  if (cdn_callback_owed_) {
    cdn_callback_owed_ = false;
    if (client_)
      client_->OnCdnPublishingStarted(0, 0, message);
  }
  if (third_party_cdn_callback_owed_) {
    third_party_cdn_callback_owed_ = false;
    if (client_)
      client_->OnThirdPartyCdnPublishingStarted("", 0, message);
  }
}

// --- receiving ----------------------------------------------------------

int SignalManager::FromServer(const mav_net::IPEndPoint& endpoint) const {
  if (signal_candidates_.IsValidAddress(endpoint))
    return 0;
  for (const ServerCandidate& c : access_candidates_) {
    if (c.endpoint == endpoint)
      return 1;
  }
  return 3;
}

void SignalManager::WatchDroppedPackets() {
  const mav_base::TimeTicks now = NowTicks();
  if (first_drop_time_.is_null()) {
    first_drop_time_ = now;
    return;
  }
  if ((now - first_drop_time_).InMicroseconds() > kDroppedWatchUs) {
    first_drop_time_ = mav_base::TimeTicks();
    AddReceiveKeyPathPoint(kReceiveCodeDropped);
  }
}

void SignalManager::DeliverPacket(const mavel::CopyOnWriteBuffer& buffer,
                                  const mav_net::IPEndPoint& source,
                                  mav_base::TimeTicks receive_time) {
  if (state_ == internal::kRoomStateLeftRoom)
    return;
  const int kind = FromServer(source);
  if (kind == 3) {
    LOG(INFO) << Prefix()
              << "Drop packets from unknown server:" << source.ToString();
    WatchDroppedPackets();
    return;
  }
  if (kind == 0 && answering_signal_server_ &&
      source != *answering_signal_server_ &&
      !(source.address() == answering_signal_server_->address() &&
        (source.port() == kConfigPortUdp || source.port() == kConfigPortTcp))) {
    LOG(INFO) << Prefix()
              << "Drop packets from unexpected server:" << source.ToString();
    WatchDroppedPackets();
    return;
  }
  if (kind == 1 && access_server_ && source != *access_server_) {
    LOG(INFO) << Prefix()
              << "Drop packets from unexpected server:" << source.ToString();
    WatchDroppedPackets();
    return;
  }
  FrameParts parts;
  if (!SplitFrame(buffer, &parts)) {
    if (!decrypt_failure_reported_) {
      decrypt_failure_reported_ = true;
      AddReceiveKeyPathPoint(kReceiveCodeUndecodable);
    }
    return;
  }
  mavel::CopyOnWriteBuffer packet = buffer;
  const bool skip_decrypt =
      (kind == 1 && encryption_disabled_) || parts.body.empty() ||
      parts.body.size() <= static_cast<size_t>(std::max(tag_length_, 0));
  if (!skip_decrypt) {
    if (!crypto_.Decrypt(&packet) || !SplitFrame(packet, &parts)) {
      if (!decrypt_failure_reported_) {
        LOG(WARNING) << Prefix() << "Decrypt data failed. payload_len["
                     << parts.body.size() << "] tag_len[" << tag_length_ << "]";
        decrypt_failure_reported_ = true;
        AddReceiveKeyPathPoint(kReceiveCodeUndecodable);
      }
      return;
    }
  }
  if (receive_time > last_packet_receive_time_)
    last_packet_receive_time_ = receive_time;
  if (kind == 1)
    DispatchSignalFromAccessServer(packet, source, receive_time);
  else
    DispatchSignalFromSignalServer(packet, source, receive_time);
}

void SignalManager::DispatchSignalFromAccessServer(
    const mavel::CopyOnWriteBuffer& packet,
    const mav_net::IPEndPoint& source,
    mav_base::TimeTicks time) {
  FrameParts parts;
  if (!SplitFrame(packet, &parts))
    return;
  AccessHeaderMessage head;
  if (!head.Init(parts.head.data(), parts.head.size()))
    return;
  switch (head.GetType()) {
    case kAccessC2SResponse:
      if (head.HasC2SResponse())
        HandleC2SResponse(head.GetC2SResponse(), parts.body, source, time);
      break;
    case kAccessS2CRequest:
      if (head.HasS2CRequest())
        HandleS2CRequest(head.GetS2CRequest(), parts.body, source, time);
      break;
    case kAccessChannelMessage: {
      if (!head.HasChannelHeader())
        return;
      AccessChannelHeader channel = head.GetChannelHeader();
      if (channel.GetRoomIndex() != room_index_)
        return;
      if (trace_) {
        TraceEvent e;
        e.cmd = static_cast<uint32_t>(channel.GetCmd());
        e.seq = channel.GetSeq();
        e.peer = source;
        e.protocol = entered_protocol_.value_or(protocol_);
        e.code = channel.GetReturnCode();
        trace_(e);
      }
      HandleCustomMessage(channel, parts.body);
      break;
    }
    default:
      break;
  }
}

void SignalManager::DispatchSignalFromSignalServer(
    const mavel::CopyOnWriteBuffer& packet,
    const mav_net::IPEndPoint& source,
    mav_base::TimeTicks time) {
  if (state_ == internal::kRoomStateRequestingLeaveRoom)
    return;
  FrameParts parts;
  if (!SplitFrame(packet, &parts))
    return;
  SignalHeaderMessage head;
  if (!head.Init(parts.head.data(), parts.head.size())) {
    LOG(WARNING) << Prefix() << "Failed to parse header";
    return;
  }
  const uint32_t cmd = head.GetCmd();
  if (head.GetErrorCode() != 0) {
    LOG(WARNING) << Prefix() << "Signal: Seq: " << head.GetSeq()
                 << ", Command: " << CommandToString(cmd)
                 << ", Tinyid: " << head.GetTinyid()
                 << ", ErrorCode: " << head.GetErrorCode()
                 << ", Reason: " << head.GetErrorReason();
  }
  if (trace_) {
    TraceEvent e;
    e.cmd = cmd;
    e.seq = head.GetSeq();
    e.peer = source;
    e.protocol = static_cast<TransportProtocol>(
        signal_candidates_.GetAddressProtocol(source));
    e.code = head.GetErrorCode();
    trace_(e);
  }
  std::unique_ptr<SignalTask> task =
      task_controller_->RemoveTaskBySeq(head.GetSeq());
  if (!task && IsRepeatableCommand(cmd))
    return;
  if (cmd == 0x3004) {
    HandleQueryConfigResponse(parts.body);
  } else if (cmd == 0x3002) {
    HandleQueryAccessResponse(
        head, parts.body, source, time,
        static_cast<TransportProtocol>(
            signal_candidates_.GetAddressProtocol(source)));
  }
}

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
    e.protocol = entered_protocol_.value_or(protocol_);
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
      HandleEnterRoomResponse(header, body, source, time, task);
      break;
    case 0x2004:
      HandleHeartbeatResponse(body, time);
      break;
    case 0x2006:
      if (task && task->cmd() == AuxVideoRequest::kCmd) {
        HandleAuxVideoSeatResponse(
            static_cast<const AuxVideoSeatTask*>(task)->request_type(), 0,
            "OK.");
      }
      break;
    case 0x2010:
      HandleArqResponse(body);
      break;
    case 0x2012:
      HandleStatsReportResponse(body);
      break;
    case 0x200E:
      HandleQuitRoomResponse();
      break;
    case 0x210D:
      HandleFullSyncResponse(body);
      break;
    case 0x2018:
      NotifyJoinOtherRoomResult(CrossRoomParamsOf(task), 0, "OK.");
      break;
    case 0x201A:
      NotifyLeaveOtherRoomResult(CrossRoomParamsOf(task), 0, "OK.");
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
      HandlePublishingResponse(header, body, task);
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
          TryEnterRoom()) {
        return;
      }
      HandleEnterRoomSignalError(code, reason);
      break;
    case 0x2006:
      if (task && task->cmd() == AuxVideoRequest::kCmd) {
        const auto type =
            static_cast<const AuxVideoSeatTask*>(task)->request_type();
        if (code == -102016 || code == -102015)
          HandleAuxVideoSeatResponse(type, code, reason);
        else
          HandleAuxVideoSeatResponse(type, -102015,
                                     ErrorToString(code, reason));
      }
      break;
    case 0x2018:
      NotifyJoinOtherRoomResult(CrossRoomParamsOf(task), -7,
                                ErrorToString(code, reason));
      break;
    case 0x201A:
      NotifyLeaveOtherRoomResult(CrossRoomParamsOf(task), -7,
                                 ErrorToString(code, reason));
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
      HandlePublishingResponse(header, body, task);
      break;
    default:
      break;
  }
}

// --- failures and reconnects --------------------------------------------

void SignalManager::HandleSignalTimeout(SignalTask* task) {
  const std::string message = kRequestTimeout;
  const uint32_t seq = task->seq();
  const int32_t cmd = task->cmd();
  function_stats_->TrackCompletionFunctionRequestStats(cmd, false);
  if (cmd == 0x3001) {
    const mav_net::IPEndPoint endpoint = task->server();
    if (state_ != internal::kRoomStateRequestingAccessInfo) {
      // A query outliving its join (failed or answered) moves nothing on.
      task_controller_->RemoveQueryAccessTask(seq, endpoint);
      return;
    }
    bool all = false;
    if (IsFirstJoinOrSwitchingRoom() &&
        (NowTicks() - join_start_time_).InMilliseconds() > kJoinDeadlineMs) {
      state_ = internal::kRoomStateNone;
      if (switching_room_) {
        switching_room_ = false;
        if (client_)
          client_->OnSwitchRoom(-3307, message, role());
      } else if (client_) {
        client_->OnJoinRoom(-3307, message, role());
      }
      // The join has failed: the first join ends here, so no later
      // time-out of another candidate reports it again.
      first_join_ = false;
      switch_role_controller_->HandleSwitchByReenterTimeout(-3307, message);
      all = true;
    } else if (signal_candidates_.IsAllPrimaryCandidateUnreachable(endpoint)) {
      LOG(WARNING) << Prefix() << "All primary candidate unreachable, current:"
                   << endpoint.ToString() << " seq:" << seq;
      switch_role_controller_->HandleSwitchByReenterTimeout(-3307, message);
      if (!fixed_protocol_) {
        protocol_ = protocol_ == kTransportProtocolUdp ? kTransportProtocolTcp
                                                       : kTransportProtocolUdp;
      }
      state_ = internal::kRoomStateNone;
      ScheduleReconnect(mav_base::TimeDelta::FromSeconds(1), false, true);
      all = true;
    } else {
      RequestToNextServer(endpoint);
    }
    LOG(INFO) << Prefix() << "Remove QUERY_ACCESS_REQUEST. all:" << all
              << ", seq: " << seq << ", addr:" << endpoint.ToString();
    if (!all) {
      task_controller_->RemoveQueryAccessTask(seq, endpoint);
    } else {
      // Every query of this join is over: none may time out later.
      access_query_task_.reset();
      task_controller_->RemoveTaskByCmd(0x3001);
    }
    return;
  }
  if (cmd == 0x2001) {
    HandleEnterRoomTimeout(message);
  } else if (cmd == AuxVideoRequest::kCmd) {
    HandleAuxVideoSeatResponse(
        static_cast<AuxVideoSeatTask*>(task)->request_type(), -102015,
        kAuxSeatTimeout);
  } else if (cmd == 0x200D) {
    if (state_ != internal::kRoomStateRequestingAccessInfo &&
        state_ != internal::kRoomStateRequestingJoinRoom) {
      LOG(WARNING) << Prefix() << "RequestQuitRoom timeout";
      if (quit_reason_.load() != 3) {
        AddKeyPathPoint(kKppLeft, -6);
        state_ = internal::kRoomStateLeftRoom;
        OnLeftRoomIfOwed();
        // The task goes with every channel: nothing is left to remove.
        task_controller_->ClearTasks(false);
        DestroyAllNetworkChannels();
        return;
      }
    }
  } else if (cmd == 0x2017) {
    NotifyJoinOtherRoomResult(CrossRoomParamsOf(task), -3326, message);
  } else if (cmd == 0x2019) {
    NotifyLeaveOtherRoomResult(CrossRoomParamsOf(task), -3327, message);
  } else if (cmd == 0x201D || cmd == 0x203D) {
    switch_role_controller_->HandleChangeRoleResponse(-6, message);
  } else if (cmd == 0x2025 || cmd == 0x2027) {
    mixed_transcoding_->ProcessMixedTranscodingResponse(
        cmd == 0x2025, static_cast<MixedTranscodingErrorCode>(5), message);
  } else if (cmd == 0x2021 || cmd == 0x2023 || cmd == 0x2029 || cmd == 0x202B ||
             cmd == 0x2033 || cmd == 0x2035 || cmd == 0x2037) {
    HandlePublishingTimeout(task);
  }
  std::unique_ptr<SignalTask> owned = task_controller_->RemoveTaskBySeq(seq);
  task_controller_->ExecuteNextSequencedTaskIfNeeded(owned.get());
}

void SignalManager::RequestToNextServer(const mav_net::IPEndPoint& endpoint) {
  ServerCandidate next;
  if (signal_candidates_.RemoveRequestingPrimaryCandidate(endpoint))
    next = signal_candidates_.GetNextPrimaryCandidate();
  else if (signal_candidates_.RemoveRequestingSecondaryCandidate(endpoint))
    next = signal_candidates_.GetNextSecondaryCandidate();
  if (next.protocol != 0 && access_query_task_) {
    RequestInfoToServer(access_query_task_->seq(),
                        static_cast<uint32_t>(access_query_task_->cmd()),
                        access_query_task_->packet(), next);
    return;
  }
  LOG(INFO) << Prefix()
            << "Stop to request to next server, address:" << endpoint.ToString()
            << (access_query_task_ ? "" : " no pendding");
}

void SignalManager::HandleEnterRoomTimeout(const std::string& message) {
  if (leave_pending_) {
    if (local_channel_manager_)
      local_channel_manager_->Stop();
    leave_pending_ = false;
    state_ = internal::kRoomStateLeftRoom;
    if (quit_reason_.load() != 3 && left_room_callback_owed_) {
      left_room_callback_owed_ = false;
      if (client_)
        client_->OnLeftRoom();
    }
    return;
  }
  if (TryEnterRoom())
    return;
  state_ = internal::kRoomStateNone;
  if (IsFirstJoinOrSwitchingRoom() &&
      (NowTicks() - join_start_time_).InMilliseconds() > kJoinDeadlineMs) {
    if (switching_room_) {
      switching_room_ = false;
      if (client_)
        client_->OnSwitchRoom(-3308, message, role());
    } else if (client_) {
      client_->OnJoinRoom(-3308, message, role());
    }
    first_join_ = false;
    switch_role_controller_->HandleSwitchByReenterTimeout(-3308, message);
    if (ping_tool_)
      ping_tool_->SignalTimeOut();
    return;
  }
  switch_role_controller_->HandleSwitchByReenterTimeout(-3308, message);
  ScheduleReconnect(mav_base::TimeDelta::FromSeconds(1), false, true);
}

void SignalManager::ScheduleReconnect(mav_base::TimeDelta delay,
                                      bool keep_enter_room,
                                      bool keep_remote_info) {
  LOG(INFO) << Prefix() << "EnterRoom reason: "
            << EnterRoomReasonToString(enter_room_reason_)
            << " state:" << internal::RoomStateToString(state_);
  if (state_ == internal::kRoomStateLeftRoom ||
      state_ == internal::kRoomStateReconnectScheduled) {
    return;
  }
  const mav_base::TimeTicks now = NowTicks();
  if (first_reconnect_failure_time_.is_null()) {
    first_reconnect_failure_time_ = now;
  } else if ((now - first_reconnect_failure_time_).InMilliseconds() >
             kReconnectGiveUpMs) {
    GiveUpReconnecting();
    return;
  }
  state_ = internal::kRoomStateReconnectScheduled;
  if (local_channel_manager_)
    local_channel_manager_->Pause();
  mav_base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&SignalManager::DoReconnect, GetWeakPtr(),
                         keep_enter_room, keep_remote_info),
      delay);
  AddKeyPathPoint(kKppReconnect, enter_room_reason_);
}

void SignalManager::GiveUpReconnecting() {
  LOG(ERROR) << Prefix()
             << "Network: reconnection continues to fail, room left";
  // Left for good: a later failure finds LeftRoom and schedules nothing,
  // so the error below is told once.
  Reset(false, false);
  if (local_channel_manager_)
    local_channel_manager_->Stop();
  DestroyAllNetworkChannels();
  state_ = internal::kRoomStateLeftRoom;
  if (client_)
    client_->OnError(-3301, "reconnection continues to fail");
}

void SignalManager::ReconnectForTesting(int32_t reason) {
  enter_room_reason_ = reason;
  ScheduleReconnect(mav_base::TimeDelta(), false, true);
}

void SignalManager::DoReconnect(bool keep_enter_room, bool keep_remote_info) {
  // The reset drops every in-room request. The publishing ones end as their
  // time-outs would, as the publish-media-stream tasks do inside the reset:
  // each is reported, once the reset is done.
  std::vector<std::unique_ptr<SignalTask>> dropped = TakePublishingTasks();
  Reset(keep_enter_room, keep_remote_info);
  for (const std::unique_ptr<SignalTask>& task : dropped)
    EndDroppedPublishingTask(task.get());
  dropped.clear();
  RequestAccessServerInfo(join_params_);
}

std::vector<std::unique_ptr<SignalTask>> SignalManager::TakePublishingTasks() {
  std::vector<std::unique_ptr<SignalTask>> taken;
  for (uint32_t seq : publishing_seqs_) {
    if (std::unique_ptr<SignalTask> task =
            task_controller_->RemoveTaskBySeq(seq)) {
      taken.push_back(std::move(task));
    }
  }
  publishing_seqs_.clear();
  return taken;
}

void SignalManager::EndDroppedPublishingTask(const SignalTask* task) {
  const int32_t cmd = task->cmd();
  LOG(WARNING) << Prefix()
               << "Signal: " << CommandToString(static_cast<uint32_t>(cmd))
               << " seq:" << task->seq() << " dropped by the reconnect";
  if (cmd == 0x2025 || cmd == 0x2027) {
    mixed_transcoding_->ProcessMixedTranscodingResponse(
        cmd == 0x2025, kMixedTranscodingTimeout, kRequestTimeout);
  } else {
    HandlePublishingTimeout(task);
  }
}

void SignalManager::QueryRetryInterval(uint32_t cmd,
                                       int32_t* retry_count,
                                       int32_t* interval_ms,
                                       uint32_t retry_index) {
  if (!signal_request_control_)
    return;
  const internal::SignalRequestControl& control = *signal_request_control_;
  if (control.default_interval == 0xFFFFFFFF) {
    *retry_count = 0;
    return;
  }
  int64_t candidate = *interval_ms;
  if (control.default_interval != 0)
    candidate = control.default_interval;
  for (const internal::SignalControl& entry : control.controls) {
    if (entry.cmd != cmd)
      continue;
    if (entry.interval == 0xFFFFFFFF) {
      *retry_count = 0;
      return;
    }
    if (entry.interval != 0) {
      candidate = entry.interval;
    } else if (!entry.interval_list.empty()) {
      const size_t length = entry.interval_list.size();
      if (retry_index == 0) {
        *retry_count = static_cast<int32_t>(length);
        candidate = entry.interval_list[0];
      } else if (length >= retry_index) {
        candidate = entry.interval_list[length - retry_index];
      }
    }
    break;
  }
  if (candidate >= 100 && candidate <= 10000)
    *interval_ms = static_cast<int32_t>(candidate);
}

void SignalManager::RemoveChannelIfNeeded(uint32_t channel_id) {
  if (entered_channel_id_ && *entered_channel_id_ == channel_id &&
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
            << ", keep_remote_info:" << keep_remote_info
            << ", reason:" << EnterRoomReasonToString(enter_room_reason_)
            << ", state:" << internal::RoomStateToString(state_);
  if (task_controller_)
    task_controller_->ClearTasks(keep_enter_room);
  StopHeartbeat();
  server_type_ = 1;
  remote_user_manager_.ResetSeq();
  if (mixed_transcoding_) {
    if (keep_remote_info) {
      mixed_transcoding_->ResetRequesting(false);
      // Their tasks are gone with the others.
      if (publish_manager_)
        publish_manager_->OnSignalsDropped();
    } else {
      if (!switching_room_) {
        av_user_list_.clear();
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
  bgp_ = false;
  qos_app_scene_ = explicit_qos_app_scene_;
  qos_scene_from_server_ = false;
  first_drop_time_ = mav_base::TimeTicks();
  last_wrong_room_index_time_ = mav_base::TimeTicks();
  decrypt_failure_reported_ = false;
}

// --- sending -------------------------------------------------------------

mavel::CopyOnWriteBuffer SignalManager::BuildPacket(const uint8_t* data,
                                                    size_t size,
                                                    bool force_encrypt) {
  const size_t tag = static_cast<size_t>(std::max(crypto_.tag_length(), 0));
  mavel::CopyOnWriteBuffer packet(data, size, size + tag);
  if (encryption_disabled_ && !force_encrypt)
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
    e.auth =
        task->cmd() == 0x3001 && !access_query_used_token_ ? "key" : "token";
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

// --- the parts' callbacks -------------------------------------------------

void SignalManager::OnUserListChanged(
    const std::vector<RemoteUserInfo>& entered,
    const std::vector<RemoteUserInfo>& left) {
  AddKeyPathPoint(kKppUserList, NowMs());
  std::vector<UserInfo> online;
  for (const RemoteUserInfo& user : entered) {
    tinyid_to_user_id_[user.tinyid] = user.user_id;
    UserInfo info;
    info.tinyid = user.tinyid;
    info.user_id = user.user_id;
    online.push_back(info);
  }
  if (!online.empty() && client_)
    client_->OnUserOnline(online);
  std::vector<UserInfo> offline;
  for (const RemoteUserInfo& user : left) {
    tinyid_to_user_id_.erase(user.tinyid);
    UserInfo info;
    info.tinyid = user.tinyid;
    info.user_id = user.user_id;
    offline.push_back(info);
  }
  if (!offline.empty() && client_)
    client_->OnUserOffline(offline);
  if (remote_channel_manager_)
    remote_channel_manager_->UpdateHostUserList(entered, left);
}

void SignalManager::OnAvUserStateChanged(const std::vector<UserInfo>& entered,
                                         const std::vector<UserInfo>& changed,
                                         const std::vector<UserInfo>& exited) {
  if (remote_channel_manager_)
    remote_channel_manager_->UpdateAVUserList(entered, changed, exited);
}

void SignalManager::OnAvUserListChanged(
    const std::vector<std::string>& added,
    const std::vector<std::string>& removed) {
  if (!client_)
    return;
  if (!added.empty())
    client_->OnUserEnter(added);
  if (!removed.empty())
    client_->OnUserExit(removed);
}

void SignalManager::OnRemoteUsersEmpty(bool empty) {
  SwitchQosSceneIfNeeded(empty);
  if (client_)
    client_->OnRemoteUsersEmpty(empty);
}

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

bool SignalManager::CanSendInRoom() const {
  return state_ == internal::kRoomStateJoinedRoom && entered_channel_id_ &&
         access_server_;
}

template <typename Builder>
void SignalManager::SetRequestHeader(Builder* builder, uint32_t seq) const {
  builder->sdk_app_id = join_params_.sdk_app_id;
  builder->SetSeq(seq)
      .SetTinyId(tinyid_)
      .SetRoomId(room_id_)
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_);
}

void SignalManager::QueueInRoomTask(std::unique_ptr<SignalTask> task,
                                    const mavel::Buffer& frame,
                                    uint64_t hash) {
  if (!entered_channel_id_ || !access_server_)
    return;
  mavel::CopyOnWriteBuffer packet =
      BuildPacket(frame.data(), frame.size(), /*force_encrypt=*/false);
  if (packet.empty())
    return;
  task->Init(packet, *access_server_, *entered_channel_id_,
             entered_protocol_.value_or(protocol_));
  task->set_request_hash(hash);
  task_controller_->QueueTask(std::move(task));
}

void SignalManager::Subscribe(const std::set<UserInfo>& users) {
  if (!CanSendInRoom())
    return;
  const uint32_t seq = NextSeq();
  SubscribeRequest::Builder builder;
  SetRequestHeader(&builder, seq);
  builder.SetSubscription(users);
  uint64_t hash = 0;
  for (const UserInfo& user : users)
    hash ^= user.tinyid ^ (static_cast<uint64_t>(user.media_state) * 2);
  QueueInRoomTask(
      std::make_unique<SignalTask>(this, seq, SubscribeRequest::kCmd, logger_,
                                   false, tick_clock_),
      builder.Build().TakeBuffer(), hash);
}

void SignalManager::RequestKeyFrame(uint64_t tinyid, uint32_t stream_type) {
  if (!CanSendInRoom())
    return;
  const internal::StreamSource source{tinyid, stream_type};
  const bool first =
      std::none_of(key_frame_sources_.begin(), key_frame_sources_.end(),
                   [&](const internal::StreamSource& s) {
                     return s.tinyid == tinyid && s.stream_type == stream_type;
                   });
  // Only the first demand of a stream within a room stay is retried.
  if (first)
    key_frame_sources_.push_back(source);
  SendKeyFrameRequest(source, first);
}

void SignalManager::SendKeyFrameRequest(const internal::StreamSource& source,
                                        bool task) {
  const uint32_t seq = NextSeq();
  VideoControlRequest::Builder builder;
  SetRequestHeader(&builder, seq);
  builder.SetKeyFrameRequest({source});
  mavel::Buffer frame = builder.Build().TakeBuffer();
  if (!task) {
    SendOnServerChannel(frame, VideoControlRequest::kCmd, seq, 0);
    return;
  }
  QueueInRoomTask(
      std::make_unique<SignalTask>(this, seq, VideoControlRequest::kCmd,
                                   logger_, false, tick_clock_),
      frame, source.tinyid ^ (static_cast<uint64_t>(source.stream_type) * 2));
}

void SignalManager::SendRpsAck(const internal::RpsAck& ack) {
  if (!CanSendInRoom())
    return;
  const uint32_t seq = NextSeq();
  VideoControlRequest::Builder builder;
  SetRequestHeader(&builder, seq);
  builder.SetRpsAck({ack});
  SendOnServerChannel(builder.Build().TakeBuffer(), VideoControlRequest::kCmd,
                      seq, 0);
}

void SignalManager::SendArq(const internal::ArqRequestData& request) {
  if (!CanSendInRoom())
    return;
  const uint32_t seq = NextSeq();
  ArqRequest::Builder builder;
  SetRequestHeader(&builder, seq);
  builder.SetArq(request);
  SendOnServerChannel(builder.Build().TakeBuffer(), ArqRequest::kCmd, seq, 0);
}

void SignalManager::OnVideoDecodeAbilityChanged(
    const VideoDecodeAbility& ability) {
  video_decode_ability_ = ability;
  NotifyAbilityOptionsChanged();
}

void SignalManager::HandleArqResponse(const mavel::CopyOnWriteBuffer& body) {
  ArqResponse response;
  if (!response.Init(body))
    return;
  if (remote_channel_manager_)
    remote_channel_manager_->HandleArqResponse(response.GetArq());
  // A long run of answers in which nothing can be resent, on a path that
  // is not slow, is worth one key-path point per run.
  if (response.IsAllPacketUnavailable() && rtt_ms_ <= kArqUnavailableMaxRttMs &&
      arq_unavailable_count_ <= kArqUnavailableRun) {
    if (arq_unavailable_count_++ == kArqUnavailableRun)
      AddKeyPathPoint(kKppReceive, kReceiveCodeArqUnavailable);
  } else {
    arq_unavailable_count_ = 0;
  }
}

void SignalManager::AllowReceiveSubVideo(bool allowed) {
  if (!entered_channel_id_ || !access_server_)
    return;
  const uint32_t seq = NextSeq();
  AllowSubVideoRequest::Builder builder;
  SetRequestHeader(&builder, seq);
  builder.SetAllowed(allowed);
  QueueInRoomTask(
      std::make_unique<SignalTask>(this, seq, AllowSubVideoRequest::kCmd,
                                   logger_, allowed, tick_clock_),
      builder.Build().TakeBuffer(), allowed ? 1 : 0);
}

void SignalManager::HandleAuxVideoSeatResponse(
    internal::AuxVideoRequestType type,
    int32_t code,
    const std::string& message) {
  if (local_channel_manager_)
    local_channel_manager_->OnRequestAuxVideoSeat(type, code == 0);
  if (type == internal::kAuxVideoRequestSending && client_)
    client_->OnRequestAuxSeat(code, message);
}

void SignalManager::RequestChangeAbility() {
  if (state_ != internal::kRoomStateJoinedRoom) {
    ability_change_pending_ = true;
    return;
  }
  const internal::AbilityOptionsSettings settings = GetAbilityOptions(false);
  LOG(INFO) << Prefix() << "Network: "
            << internal::AbilityOptionsSettingsToString(settings);
  AbilityOptions::Builder options;
  options.SetAudioLimits(settings.audio_limits)
      .SetVideoLimits(settings)
      .SetAudioSettings(settings)
      .SetVideoSettings(settings.video_settings)
      .SetQosPreference(settings.qos_preference)
      .SetQosAppScene(chorus_ ? internal::kQosAppSceneOnlineChorus
                              : qos_app_scene_)
      .SetExtraFecRatio(settings.extra_fec_ratio);
  AbilityOptions built = options.Build();
  const uint32_t seq = NextSeq();
  ChangeAbilityRequest::Builder builder;
  SetRequestHeader(&builder, seq);
  builder.SetNetType(CurrentNetworkType())
      .SetAbilityOptions(built.GetMessage());
  QueueInRoomTask(
      std::make_unique<SignalTask>(this, seq, ChangeAbilityRequest::kCmd,
                                   logger_, false, tick_clock_),
      builder.Build().TakeBuffer(), 0);
}

uint32_t SignalManager::GetStreamSeq(uint32_t stream_id) {
  auto it = stream_seqs_.find(stream_id);
  if (it == stream_seqs_.end()) {
    const uint32_t first =
        static_cast<uint32_t>(mav_base::RandInt(0, kStreamSeqMax));
    stream_seqs_[stream_id] = first;
    return first;
  }
  return ++it->second;
}

void SignalManager::SendCustomMessage(const CustomMessageParams& params) {
  if (!CanSendInRoom())
    return;
  const uint32_t seq = NextSeq();
  const uint32_t stream_seq = GetStreamSeq(params.stream_id);
  // The packet nonce is taken from the head's length and its first eight
  // bytes, which here end with the first byte of the sequence number: only
  // its low 7 bits (and none at all for a stream id of 128 or more) vary,
  // so one stream's messages repeat a GCM nonce within 128 requests. The
  // access servers read this layout; it is kept as they expect it.
  CustomMessageRequest::Builder builder;
  builder.SetStreamId(params.stream_id)
      .SetSeq(seq)
      .SetTinyId(tinyid_)
      .SetRoomId(room_id_)
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_)
      .SetReliable(params.reliable)
      .SetOrdered(params.ordered)
      .SetStreamSeq(stream_seq)
      .SetSdkAppId(join_params_.sdk_app_id);
  builder.SetMessage(params.message);
  mavel::Buffer frame = builder.Build().TakeBuffer();
  if (!params.reliable) {
    SendOnServerChannel(frame, CustomMessageRequest::kCmd, seq, 0);
    return;
  }
  QueueInRoomTask(
      std::make_unique<SignalTask>(this, seq, CustomMessageRequest::kCmd,
                                   logger_, false, tick_clock_),
      frame, 0);
}

void SignalManager::SendJsonCmd(const std::string& cmd) {
  if (!CanSendInRoom())
    return;
  const uint32_t seq = NextSeq();
  AbstractCmdRequest::Builder builder;
  SetRequestHeader(&builder, seq);
  builder.SetCmd(cmd);
  QueueInRoomTask(
      std::make_unique<SignalTask>(this, seq, AbstractCmdRequest::kCmd, logger_,
                                   false, tick_clock_),
      builder.Build().TakeBuffer(), std::hash<std::string>()(cmd));
}

SignalManager::DeviceValues SignalManager::ReadDeviceValues() const {
  if (device_reader_)
    return device_reader_();
  DeviceValues v;
  v.app_cpu = mavel::CpuUsage::GetAppUsage();
  v.sys_cpu = mavel::CpuUsage::GetSysUsage();
  v.app_memory_mb = internal::GetAppMemoryUsage();
  v.max_task_cost_ms = core::ZyThreadManager::GetMaxTaskCostMsInLastRound();
  v.max_task_delay_us = core::ZyThreadManager::GetMaxDelayUsInLastRound();
  return v;
}

void SignalManager::RequestStatsReport(
    const mav_base::Optional<LocalChannelStatsReport>& local,
    const std::vector<RemoteChannelStatsReport>& remotes) {
  if (!entered_channel_id_)
    return;
  const uint64_t sampling_time = internal::GetNtpTime();
  const uint32_t seq = NextSeq();
  const DeviceValues values = ReadDeviceValues();
  internal::DeviceInfoReport device;
  device.platform_type = platform_settings_.platform_type;
  device.device_name = platform_settings_.platform_name;
  device.system_version = platform_settings_.system_version;
  device.network_type = CurrentNetworkType();
  device.app_cpu = Percent(values.app_cpu);
  device.system_cpu = Percent(values.sys_cpu);
  device.app_memory = MemoryBytes(values.app_memory_mb);
  device.background_state = static_cast<uint32_t>(
      background_source_ ? background_source_() : GetAppBackgroundState());
  device.task_cost_ms = values.max_task_cost_ms;
  if (local && local->audio) {
    device.audio_value = local->audio->field_33;
    device.task_cost_ms = std::max(device.task_cost_ms, local->audio->field_30);
  }
  if (!remotes.empty())
    device.remote_value = remotes.front().network.field_31;
  if ((NowTicks() - join_start_time_).InMicroseconds() > kTaskDelayAfterJoinUs)
    device.task_delay_us = values.max_task_delay_us;

  if (client_) {
    std::vector<EventReport> events = client_->GetEventReports();
    pending_event_reports_.insert(pending_event_reports_.end(), events.begin(),
                                  events.end());
  }
  std::vector<EventReport> events;
  events.swap(pending_event_reports_);

  StatsReportRequest::Builder builder;
  SetRequestHeader(&builder, seq);
  builder.SetSdkVersion(mavel::GetSDKVersion())
      .SetSamplingTime(sampling_time)
      .SetAccessServerIp(access_server_ ? access_server_->ToStringWithoutPort()
                                        : std::string())
      .SetClientIp(own_public_endpoint_.ToStringWithoutPort())
      .SetStrRoomId(join_params_.str_room_id.empty() ? std::to_string(room_id_)
                                                     : join_params_.str_room_id)
      .SetUserId(join_params_.user_id)
      .SetLocalChannelStats(local)
      .SetRemoteChannelStats(remotes)
      .SetDeviceInfo(device)
      .SetEventMessage(events);
  mavel::Buffer frame = builder.Build().TakeBuffer();
  // While the app terminates no answer can be awaited.
  if (quit_reason_.load() == 2) {
    SendOnServerChannel(frame, StatsReportRequest::kCmd, seq, 0);
    return;
  }
  QueueInRoomTask(
      std::make_unique<SignalTask>(this, seq, StatsReportRequest::kCmd, logger_,
                                   false, tick_clock_),
      frame, 0);
}

void SignalManager::HandleStatsReportResponse(
    const mavel::CopyOnWriteBuffer& body) {
  StatsReportResponse response;
  if (!response.Init(body))
    return;
  anchor_net_info_.clear();
  for (const internal::AnchorNetInfo& info :
       response.GetRemoteAnchorNetInfo()) {
    if (info.tinyid == 0)
      continue;
    auto it = tinyid_to_user_id_.find(info.tinyid);
    if (it != tinyid_to_user_id_.end())
      anchor_net_info_[it->second] = info;
  }
  const int64_t now = NowMs();
  if (anchor_pushed_ && now - last_anchor_push_ms_ <= kAnchorPushIntervalMs)
    return;
  anchor_pushed_ = true;
  last_anchor_push_ms_ = now;
  if (remote_channel_manager_)
    remote_channel_manager_->UpdateRemoteAnchorInfo(anchor_net_info_);
}

// --- settings ---------------------------------------------------------------

void SignalManager::SetQosAppSceneByApi(uint32_t scene) {
  if (qos_scene_from_server_) {
    LOG(WARNING) << Prefix()
                 << "QosAppScene has been set by server config, api set is "
                    "invalid";
    return;
  }
  SetQosAppScene(scene);
}

void SignalManager::SetQosAppScene(uint32_t scene) {
  LOG(INFO) << Prefix()
            << "SetQosAppScene: " << internal::QosAppSceneToString(scene);
  qos_app_scene_ = scene;
  explicit_qos_app_scene_ = scene;
  if (local_channel_manager_) {
    local_channel_manager_->SetQosAppScene(
        static_cast<internal::QosAppScene>(scene));
  }
  NotifyAbilityOptionsChanged();
}

void SignalManager::SwitchQosScene(uint32_t scene) {
  qos_app_scene_ = scene;
  if (local_channel_manager_) {
    local_channel_manager_->SetQosAppScene(
        static_cast<internal::QosAppScene>(scene));
  }
  NotifyAbilityOptionsChanged();
  LOG(INFO) << Prefix() << "Qos app scene auto switch to "
            << internal::QosAppSceneToString(scene);
}

void SignalManager::SwitchQosSceneIfNeeded(bool remote_users_empty) {
  if (state_ != internal::kRoomStateJoinedRoom)
    return;
  const bool live = qos_app_scene_ == internal::kQosAppSceneLive;
  if (remote_users_empty) {
    const bool explicit_live =
        explicit_qos_app_scene_ == internal::kQosAppSceneLive;
    const bool live_room_anchor =
        join_params_.mode == 2 &&
        explicit_qos_app_scene_ == internal::kQosAppSceneUnknown &&
        join_params_.role == kVexaRoleAnchor && !join_params_.room_type_flag;
    if (!live && (explicit_live || live_room_anchor))
      SwitchQosScene(internal::kQosAppSceneLive);
    return;
  }
  if (live) {
    SwitchQosScene(join_params_.call_mode == 1
                       ? internal::kQosAppSceneRtcAudioVideo
                       : internal::kQosAppSceneRtcPureAudio);
  }
}

void SignalManager::SetPerformanceMode(uint32_t mode) {
  performance_mode_ = mode;
  if (mode == kPerformanceModeHighPerformance)
    EnterPerformanceMode();
}

void SignalManager::EnterPerformanceMode() {
  if (performance_mode_ == kPerformanceModeHighQuality)
    return;
  LOG(INFO) << Prefix() << "Network: Enter performance mode:"
            << PerformanceModeToString(performance_mode_);
  if (local_channel_manager_) {
    local_channel_manager_->EnterPerformanceMode(
        static_cast<PerformanceMode>(performance_mode_));
  }
  NotifyAbilityOptionsChanged();
}

void SignalManager::DoPerformanceCheck() {
  if (performance_entered_automatically_ ||
      performance_mode_ != kPerformanceModeDefault) {
    return;
  }
  const std::vector<LocalChannelStats> local =
      local_channel_manager_ ? local_channel_manager_->GetStats()
                             : std::vector<LocalChannelStats>();
  if (!stats_collector_->IsLowPerformance(local, {})) {
    low_performance_count_ = 0;
    return;
  }
  if (++low_performance_count_ < kLowPerformanceHeartbeats)
    return;
  performance_entered_automatically_ = true;
  EnterPerformanceMode();
}

void SignalManager::SetLogUploadMode(uint32_t mode) {
  log_upload_mode_ = mode;
  LOG(INFO) << Prefix() << "SetLogUploadMode: " << LogUploadModeToString(mode);
}

void SignalManager::EnableChorus(bool enable) {
  LOG(INFO) << Prefix() << "EnableChorus: " << (enable ? 1 : 0);
  chorus_ = enable;
  stats_collector_->EnableChorus(enable);
  NotifyAbilityOptionsChanged();
}

void SignalManager::SetFramework(mav_base::Optional<uint32_t> framework,
                                 mav_base::Optional<uint32_t> component) {
  if (framework)
    platform_settings_.value_1 = *framework;
  if (component)
    platform_settings_.value_2 = *component;
  if (framework && (*framework == 3 || *framework == 9))
    platform_settings_.sdk_type = 3;
  LOG(INFO) << Prefix()
            << "SetFramework, framework:" << platform_settings_.value_1
            << " component:" << platform_settings_.value_2 << ", sdk_type:"
            << proto::SDKTypeToString(
                   static_cast<proto::SDKType>(platform_settings_.sdk_type));
}

void SignalManager::ClearFunctionRequestStatsCache() {
  function_stats_->Clear();
}
// --- the local channel manager's calls -----------------------------------

internal::CryptoState SignalManager::GetCryptoState() const {
  internal::CryptoState state;
  state.enabled = !encryption_disabled_ && !crypto_.key().empty();
  if (state.enabled) {
    state.key = crypto_.key();
    state.tag_length = static_cast<uint32_t>(std::max(tag_length_, 0));
  }
  return state;
}

void SignalManager::RequestAuxVideoSeat(internal::AuxVideoRequestType type) {
  if (!CanSendInRoom())
    return;
  const uint32_t seq = NextSeq();
  AuxVideoRequest::Builder builder;
  SetRequestHeader(&builder, seq);
  builder.SetAuxVideoRequestType(type);
  QueueInRoomTask(
      std::make_unique<AuxVideoSeatTask>(this, seq, AuxVideoRequest::kCmd, type,
                                         logger_, false, tick_clock_),
      builder.Build().TakeBuffer(), static_cast<uint64_t>(type));
}

void SignalManager::RequestUpdateLocalMediaState(uint32_t media_state) {
  UserInfo own;
  own.user_id = join_params_.user_id;
  own.tinyid = tinyid_;
  own.media_state = media_state;
  Subscribe({own});
}

void SignalManager::SendArqResponse(
    const internal::ServerArqResponseData& data) {
  if (state_ != internal::kRoomStateJoinedRoom || !entered_channel_id_)
    return;
  S2CResponseHeader::Builder header_builder;
  header_builder.SetSeq(data.seq)
      .SetCmd(ServerArqResponse::kCmd)
      .SetTinyId(data.tinyid)
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_);
  const S2CResponseHeader header = header_builder.Build();
  ServerArqResponse::Builder builder;
  ServerArqResponse response = builder.SetSdkAppId(join_params_.sdk_app_id)
                                   .SetHeader(&header)
                                   .SetArqResponse(data.responses)
                                   .Build();
  const mavel::Buffer& bytes = response.buffer();
  SendPacket(BuildPacket(bytes.data(), bytes.size(), false),
             *entered_channel_id_);
}

void SignalManager::NotifyAbilityOptionsChanged() {
  pending_ability_change_.Reset(
      mav_base::BindOnce(&SignalManager::RequestChangeAbility, GetWeakPtr()));
  mav_base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE, pending_ability_change_.callback(),
      mav_base::TimeDelta::FromMilliseconds(kAbilityChangeDelayMs));
}

void SignalManager::UpdateVideoQosForTcp(const VideoQoSControl& control) {
  for (VideoQoSControl& entry : control_options_.video_controls) {
    if (entry.stream_type != control.stream_type)
      continue;
    entry.encode_bitrate = control.encode_bitrate;
    entry.frame_rate = control.frame_rate;
  }
}

// --- room and role switches, cross-room links ------------------------------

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

std::string SignalManager::ToStringRoomId(uint32_t room_id,
                                          const std::string& str_room_id) {
  return IsValidRoomNumber(room_id) ? std::to_string(room_id) : str_room_id;
}

bool SignalManager::CheckRequestOperationValid(std::string* message) const {
  if (state_ != internal::kRoomStateJoinedRoom) {
    *message = "You haven't joined room";
    return false;
  }
  if (join_params_.role != kVexaRoleAnchor) {
    *message = "You are not an anchor role";
    return false;
  }
  return true;
}

void SignalManager::SwitchRoom(const SwitchRoomParams& params) {
  LOG(INFO) << Prefix() << "SwitchRoom to roomid:" << params.room_id
            << ", str_roomid:" << params.str_room_id
            << ", state:" << internal::RoomStateToString(state_);
  if (!CheckRoomId(params.room_id, params.str_room_id)) {
    if (client_)
      client_->OnSwitchRoom(-3318, "Room id is invalid!", role());
    return;
  }
  if ((IsValidRoomNumber(params.room_id) && params.room_id == room_id_) ||
      (IsRoomIdValid(params.str_room_id) &&
       params.str_room_id == join_params_.str_room_id)) {
    if (client_)
      client_->OnSwitchRoom(0, "Switch to the same room.", role());
    return;
  }
  switch (state_) {
    case internal::kRoomStateRequestingAccessInfo:
      task_controller_->RemoveTaskByCmd(0x3001);
      break;
    case internal::kRoomStateRequestingJoinRoom:
      if (leave_pending_) {
        if (client_)
          client_->OnSwitchRoom(-4, "You haven't joined room.", role());
        return;
      }
      task_controller_->RemoveTaskByCmd(0x2001);
      break;
    case internal::kRoomStateJoinedRoom:
      AddKeyPathPoint(kKppLeave);
      quit_reason_.store(1);
      RequestLeaveRoom();
      break;
    case internal::kRoomStateReconnectScheduled:
      break;
    default:
      if (client_)
        client_->OnSwitchRoom(-4, "You haven't joined room.", role());
      return;
  }
  if (switch_role_controller_->IsSwitchingByReenter() ||
      switch_role_controller_->IsSwitchingByCmd()) {
    switch_role_controller_->FinishSwitchRole(0, "OK.", false);
  }
  first_join_ = false;
  enter_room_reason_ = kEnterRoomReasonApi;
  connection_state_ = kConnectionStateInit;

  join_params_.room_id = params.room_id;
  join_params_.str_room_id = params.str_room_id;
  if (IsValidRoomNumber(params.room_id)) {
    join_params_.str_room_id.clear();
    room_id_ = params.room_id;
  } else {
    room_id_ = 0;
    join_params_.room_id = 0;
  }
  if (!params.user_sig.empty())
    join_params_.user_sig = params.user_sig;
  if (!params.private_map_key.empty())
    join_params_.private_map_key = params.private_map_key;

  switching_room_ = true;
  join_start_time_ = NowTicks();
  if (local_channel_manager_)
    local_channel_manager_->Pause();
  Reset(false, false);

  const std::string room_text =
      ToStringRoomId(join_params_.room_id, join_params_.str_room_id);
  mixed_transcoding_->SetUserInfo(join_params_.sdk_app_id, room_text,
                                  join_params_.user_id, join_params_.user_sig,
                                  join_params_.private_map_key);
  publish_manager_->SetUserInfo(join_params_.sdk_app_id, room_text,
                                join_params_.user_id);
  AddKeyPathPoint(kKppJoinStart);
  RequestAccessServerInfo(join_params_);
}

void SignalManager::SwitchRole(uint32_t role,
                               const std::string& private_map_key,
                               bool has_key) {
  // An audience relays to no external CDN: a later join must not restart
  // it from the cached signals.
  if (role == kVexaRoleAudience)
    third_party_cdn_ = ThirdPartyCdnConfig();
  switch_role_controller_->SwitchRole(role, private_map_key, has_key);
}

void SignalManager::RequestChangeRole(uint32_t role,
                                      const std::string& private_map_key,
                                      bool has_key) {
  const uint32_t seq = NextSeq();
  ChangeRoleRequest::Builder builder(has_key);
  builder.sdk_app_id = join_params_.sdk_app_id;
  builder.SetSeq(seq)
      .SetTinyId(tinyid_)
      .SetRoomId(room_id_)
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_);
  builder.SetRole(static_cast<int32_t>(role))
      .SetPrivMapKey(private_map_key)
      .SetPrivMap(255);
  mavel::Buffer frame = builder.Build(has_key).TakeBuffer();
  const int32_t cmd = ChangeRoleRequest::GetCmd(has_key);
  LOG(INFO) << Prefix() << "Signal: " << RequestToString(cmd, seq)
            << ", role:" << role << ", with key:" << has_key;
  QueueInRoomTask(
      std::make_unique<SignalTask>(this, seq, cmd, logger_, false, tick_clock_),
      frame, role ^ (StringHash(private_map_key) * 2));
}

void SignalManager::JoinOtherRoom(const CrossRoomLinkMicParams& params) {
  if (state_ != internal::kRoomStateJoinedRoom) {
    NotifyJoinOtherRoomResult(params, -4, "You haven't joined room");
    return;
  }
  if (join_params_.role != kVexaRoleAnchor) {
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
  const uint32_t seq = NextSeq();
  JoinOtherRoomRequest::Builder builder;
  builder.sdk_app_id = join_params_.sdk_app_id;
  builder.SetSeq(seq)
      .SetTinyId(tinyid_)
      .SetRoomId(room_id_)
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_);
  builder.SetLinkType(params.link_type == kCrossRoomLinkRoom ? 1 : 0)
      .SetSignature(params.sign)
      .SetDestinationRoomId(params.destination_room_id);
  if (params.link_type == kCrossRoomLinkUser)
    builder.SetDestinationUserId(params.user_id);
  else
    builder.SetOriginRoomId(params.origin_room_id);
  mavel::Buffer frame = builder.Build().TakeBuffer();
  LOG(INFO) << Prefix() << "Signal: " << RequestToString(0x2017, seq)
            << ", type:" << params.link_type
            << ", origin:" << params.origin_room_id
            << ", destination:" << params.destination_room_id
            << ", user:" << params.user_id;
  QueueInRoomTask(std::make_unique<CrossRoomLinkMicTask>(
                      this, seq, 0x2017, params, logger_, true, tick_clock_),
                  frame, LinkHash(params));
}

void SignalManager::LeaveOtherRoom(const CrossRoomLinkMicParams& params) {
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
  const uint32_t seq = NextSeq();
  QuitOtherRoomRequest::Builder builder;
  builder.sdk_app_id = join_params_.sdk_app_id;
  builder.SetSeq(seq)
      .SetTinyId(tinyid_)
      .SetRoomId(room_id_)
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_);
  // A user link is ended by the server as a whole: no further field.
  if (room_link) {
    builder.SetOriginRoomId(params.origin_room_id)
        .SetDestinationRoomId(params.destination_room_id)
        .SetSignature(params.sign);
  }
  mavel::Buffer frame = builder.Build().TakeBuffer();
  LOG(INFO) << Prefix() << "Signal: " << RequestToString(0x2019, seq)
            << ", type:" << params.link_type;
  QueueInRoomTask(std::make_unique<CrossRoomLinkMicTask>(
                      this, seq, 0x2019, params, logger_, true, tick_clock_),
                  frame, room_link ? LinkHash(params) : 0);
}

CrossRoomLinkMicParams SignalManager::CrossRoomParamsOf(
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

void SignalManager::NotifyJoinOtherRoomResult(
    const CrossRoomLinkMicParams& params,
    int32_t code,
    const std::string& message) {
  LOG(INFO) << Prefix() << "JoinOtherRoom result:" << code << " " << message;
  NotifyLinkResult(&Client::OnJoinOtherRoom, params, code, message);
}

void SignalManager::NotifyLeaveOtherRoomResult(
    const CrossRoomLinkMicParams& params,
    int32_t code,
    const std::string& message) {
  LOG(INFO) << Prefix() << "LeaveOtherRoom result:" << code << " " << message;
  NotifyLinkResult(&Client::OnLeftOtherRoom, params, code, message);
}

void SignalManager::NotifyLinkResult(LinkResultCallback report,
                                     const CrossRoomLinkMicParams& params,
                                     int32_t code,
                                     const std::string& message) {
  if (!client_)
    return;
  // A user link reports its own parameters; a room link only its type, with
  // the result as JSON.
  if (params.link_type == kCrossRoomLinkUser) {
    (client_->*report)(params, code, message);
    return;
  }
  std::string json;
  if (!LinkResultJson(params, message, &json))
    return;
  CrossRoomLinkMicParams none;
  none.link_type = params.link_type;
  (client_->*report)(none, code, json);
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
  access_server_ = server;
  room_index_ = room_index;
  tinyid_ = tinyid;
  remote_user_manager_.SetTinyid(tinyid);
  entered_protocol_ = kTransportProtocolUdp;
  entered_channel_id_ = CreateNetworkChannel(server, kTransportProtocolUdp);
  encryption_disabled_ = true;
  server_type_ = 0;
  if (!message_channel_) {
    message_channel_ =
        std::make_unique<RemoteMessageChannel>(client_, logger_, tick_clock_);
  }
  state_ = internal::kRoomStateJoinedRoom;
  connection_state_ = kConnectionStateConnected;
}

uint32_t SignalManager::CurrentNetworkType() const {
  return network_type_source_ ? network_type_source_()
                              : mavel::SystemInfo::GetNetworkType();
}

void SignalManager::AddRttObserver(RttObserver* observer) {
  if (observer && !rtt_observers_.HasObserver(observer))
    rtt_observers_.AddObserver(observer);
}

void SignalManager::RemoveRttObserver(RttObserver* observer) {
  rtt_observers_.RemoveObserver(observer);
}

void SignalManager::NotifyRtt(int rtt) {
  smoothed_rtt_ms_ = smoothed_rtt_ms_ == 0
                         ? rtt
                         : static_cast<int>(0.5 * rtt + 0.5 * smoothed_rtt_ms_);
  if (remote_channel_manager_)
    remote_channel_manager_->UpdateRtt(smoothed_rtt_ms_);
  for (RttObserver& observer : rtt_observers_)
    observer.OnRttUpdated(smoothed_rtt_ms_);
}

void SignalManager::StartHeartbeat() {
  rtt_ms_ = 0;
  expected_packets_ = received_packets_ = 0;
  last_heartbeat_answer_ms_ = 0;
  server_time_ = 0;
  heartbeat_misses_ = 0;
  heartbeat_ticks_ = 0;
  const uint64_t generation = ++heartbeat_generation_;
  mav_base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&SignalManager::DoHeartbeat, GetWeakPtr(), generation),
      mav_base::TimeDelta::FromMilliseconds(kHeartbeatIntervalMs));
}

void SignalManager::StopHeartbeat() {
  ++heartbeat_generation_;
  rtt_ms_ = 0;
  expected_packets_ = received_packets_ = 0;
  last_heartbeat_answer_ms_ = 0;
  server_time_ = 0;
  heartbeat_misses_ = 0;
  heartbeat_ticks_ = 0;
}

void SignalManager::DoHeartbeat(uint64_t generation) {
  if (generation != heartbeat_generation_)
    return;
  mav_base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&SignalManager::DoHeartbeat, GetWeakPtr(), generation),
      mav_base::TimeDelta::FromMilliseconds(kHeartbeatIntervalMs));
  CheckNetworkQuality();
  const int64_t now = NowMs();
  if (now - last_heartbeat_answer_ms_ > kHeartbeatStaleMs)
    ++heartbeat_misses_;
  const bool tcp =
      entered_protocol_.value_or(protocol_) == kTransportProtocolTcp;
  const int64_t since_packet =
      last_packet_receive_time_.is_null()
          ? std::numeric_limits<int64_t>::max()
          : (NowTicks() - last_packet_receive_time_).InMilliseconds();
  if (heartbeat_misses_ >= (tcp ? kHeartbeatMissesTcp : kHeartbeatMissesUdp) &&
      connection_state_ == kConnectionStateConnected &&
      since_packet > kNoPacketRejoinMs) {
    LOG(WARNING) << Prefix()
                 << "Network: Heartbeat timeout observed, schedule to re-join";
    SetConnectionState(kConnectionStateDisconnected);
    enter_room_reason_ = kEnterRoomReasonTimeout;
    ScheduleReconnect(mav_base::TimeDelta(), false, true);
    if (ping_tool_)
      ping_tool_->SignalTimeOut();
    pending_event_reports_.emplace_back(kEventHeartbeatTimeout,
                                        internal::GetNtpTime());
    AddKeyPathPoint(kKppTimeoutRejoin);
    return;
  }
  UpdateNetworkType();
  if (state_ != internal::kRoomStateJoinedRoom)
    return;
  const int background =
      background_source_ ? background_source_() : GetAppBackgroundState();
  if (background != app_background_state_) {
    app_background_state_ = background;
    EventReport report(kEventBackground, internal::GetNtpTime());
    report.param1 = static_cast<uint32_t>(background);
    pending_event_reports_.push_back(report);
    AddKeyPathPoint(kKppBackground, background);
    stats_collector_->SetAppStage(static_cast<AppStageEvent>(background));
  }
  const uint8_t ticks_before = heartbeat_ticks_++;
  if (connection_state_ == kConnectionStateConnected &&
      remote_channel_manager_) {
    remote_channel_manager_->GetStats(
        mav_base::BindOnce(
            [](mav_base::WeakPtr<SignalManager> weak,
               std::vector<RemoteChannelStats> stats) {
              if (weak)
                weak->OnGotRemoteChannelStats(stats);
            },
            GetWeakPtr()),
        ticks_before < 3);
  } else {
    OnGotRemoteChannelStats({});
  }
  DoPerformanceCheck();
}

void SignalManager::OnGotRemoteChannelStats(
    const std::vector<RemoteChannelStats>& remotes) {
  if (state_ != internal::kRoomStateJoinedRoom || !entered_channel_id_)
    return;
  const std::vector<LocalChannelStats> locals =
      local_channel_manager_ ? local_channel_manager_->GetStats()
                             : std::vector<LocalChannelStats>();
  DoHeartbeatReport(remotes, locals);
  // Packet statistics every second, the full set every 2 s.
  if (heartbeat_ticks_ % 2 == 1)
    stats_collector_->CollectLocalStreamPacketStats(locals);
  if (heartbeat_ticks_ > 3) {
    heartbeat_ticks_ = 0;
    stats_collector_->CollectStats(locals, remotes);
  }
}

NetStats SignalManager::GetNetStats(uint32_t value1, uint32_t value2) {
  NetStats net;
  if (transport_) {
    const TransportChannel::TrafficStats traffic = transport_->GetStats();
    net.send_bps = static_cast<uint32_t>(
        std::min<uint64_t>(traffic.send_rate, 0xFFFFFFFFu));
    net.recv_bps = static_cast<uint32_t>(
        std::min<uint64_t>(traffic.recv_rate, 0xFFFFFFFFu));
  }
  net.rtt_ms = static_cast<uint32_t>(std::max(rtt_ms_, 0));
  net.remote_counter_1 = value1;
  net.remote_counter_2 = value2;
  return net;
}

void SignalManager::DoHeartbeatReport(
    const std::vector<RemoteChannelStats>& remotes,
    const std::vector<LocalChannelStats>& locals) {
  if (!entered_channel_id_)
    return;
  const StatsCollector::StatsForHeartbeat stats =
      stats_collector_->GetStatsForHeartbeat(locals, remotes);
  mav_base::Optional<AudioStats> audio;
  if (stats.audio_bitrate) {
    AudioStats a;
    a.values[0] = *stats.audio_bitrate;
    for (int i = 0; i < 4; ++i)
      a.values[i + 1] = stats.audio_values[i];
    audio = a;
  }
  BandwidthStats bandwidth;
  bandwidth.bandwidth = stats.estimated_bandwidth;
  SysLoadStats load;
  load.cpu_load = stats.system_cpu;
  // The heartbeat report: the RTT record and the network figures.
  internal::RttRequest rtt;
  rtt.server_time = server_time_;
  rtt.since_response_ms =
      last_heartbeat_answer_ms_ == 0
          ? 0
          : static_cast<uint32_t>(NowMs() - last_heartbeat_answer_ms_);
  rtt.send_time_ms = static_cast<uint64_t>(NowMs());
  const NetStats net =
      GetNetStats(stats.expected_packets, stats.received_packets);
  HeartbeatRequest::Builder builder;
  builder.sdk_app_id = join_params_.sdk_app_id;
  const uint32_t seq = NextSeq();
  builder.SetSeq(seq)
      .SetTinyId(tinyid_)
      .SetRoomId(room_id_)
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_);
  builder.SetAudioStats(audio)
      .SetVideoStats(stats.video_stats)
      .SetNetStats(net)
      .SetSysLoadStats(load)
      .SetBandwidthStats(bandwidth)
      .SetRttRequest(rtt);
  SendOnServerChannel(builder.Build().TakeBuffer(), 0x2003, seq, 0);
}

void SignalManager::HandleHeartbeatResponse(
    const mavel::CopyOnWriteBuffer& body,
    mav_base::TimeTicks time) {
  HeartbeatResponse response;
  if (!response.Init(body))
    return;
  const uint64_t counters = response.GetPacketRecvStats();
  expected_packets_ = static_cast<uint32_t>(counters);
  received_packets_ = static_cast<uint32_t>(counters >> 32);
  last_heartbeat_answer_ms_ = (time - mav_base::TimeTicks()).InMilliseconds();
  const RttResponse record = response.GetRttResponse();
  server_time_ = record.server_time;
  int32_t rtt = static_cast<int32_t>(
      static_cast<uint32_t>(last_heartbeat_answer_ms_) -
      static_cast<uint32_t>(record.send_time_ms) - record.holding_ms);
  if (rtt < 0 || rtt > kBadRttMs) {
    LOG(WARNING) << Prefix() << "Bad rtt(ms): " << rtt;
    if (rtt < 0)
      rtt = 10;
  }
  NotifyRtt(rtt);
  rtt_ms_ = rtt;
  quality_.rtt = rtt;
  int loss = 0;
  if (expected_packets_ > received_packets_) {
    loss = static_cast<int>(
        static_cast<uint64_t>(expected_packets_ - received_packets_) * 100 /
        expected_packets_);
  }
  quality_.loss = loss;
  if (local_channel_manager_)
    local_channel_manager_->UpdateLoss(loss);
  heartbeat_misses_ = 0;
  if (server_type_ != 1 && local_channel_manager_)
    local_channel_manager_->OnRemoteStatsReceived(&response);
}

void SignalManager::CheckNetworkQuality() {
  const int level = chorus_ ? quality_.CalculateQualityInChorusScene()
                            : quality_.CalculateQualityInGeneralScene();
  quality_.quality = internal::CalculateNetworkQuality(
      last_heartbeat_answer_ms_, level, NowMs());
  if (ping_tool_)
    ping_tool_->UpdateNetworkQuality(static_cast<uint32_t>(quality_.quality));
}

void SignalManager::UpdateNetworkType() {
  if (bgp_)
    return;
  const uint32_t type = CurrentNetworkType();
  if (!network_type_known_) {
    network_type_known_ = true;
    network_type_ = type;
    return;
  }
  if (type == network_type_)
    return;
  if (type != 0 && network_type_ != 0) {
    LOG(INFO) << Prefix() << "Reenterroom for network type changed";
    enter_room_reason_ = kEnterRoomReasonSwitchNetType;
    ScheduleReconnect(mav_base::TimeDelta::FromMilliseconds(kNetTypeRejoinMs),
                      false, true);
  }
  LOG(INFO) << Prefix() << "Network: NetType switch from "
            << NetworkTypeName(network_type_) << " to "
            << NetworkTypeName(type);
  network_type_ = type;
}

void SignalManager::OnMediaReceiving() {
  last_packet_receive_time_ = NowTicks();
}

void SignalManager::UpdatePrivateMapKey(const std::string& key) {
  if (key.empty())
    return;
  join_params_.private_map_key = key;
}

void SignalManager::OnTransportChannelError(uint32_t channel_id) {
  if (!entered_channel_id_ || *entered_channel_id_ != channel_id ||
      state_ != internal::kRoomStateJoinedRoom) {
    if (SignalTask* task = task_controller_->PeekTaskByChannelId(channel_id))
      HandleSignalTimeout(task);
    return;
  }
  LOG(WARNING) << Prefix()
               << "Network: Channel error observed, schedule to re-join";
  SetConnectionState(kConnectionStateDisconnected);
  enter_room_reason_ = kEnterRoomReasonTimeout;
  ScheduleReconnect(mav_base::TimeDelta(), false, true);
  AddKeyPathPoint(kKppTimeoutRejoin);
}

void SignalManager::OnLeftRoomIfOwed() {
  if (!left_room_callback_owed_)
    return;
  left_room_callback_owed_ = false;
  if (client_)
    client_->OnLeftRoom();
}

void SignalManager::LeaveRoom(uint32_t quit_reason, bool skip_clean_up) {
  AddKeyPathPoint(kKppLeave);
  switching_room_ = false;
  if (quit_reason == 1)
    left_room_callback_owed_ = true;
  if (state_ == internal::kRoomStateRequestingJoinRoom) {
    LOG(INFO) << Prefix() << "Joining - Hold the leave request";
    Reset(true, false);
    leave_pending_ = true;
    const uint64_t generation = ++leave_generation_;
    mav_base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
        FROM_HERE,
        mav_base::BindOnce(&SignalManager::QuitLeavePending, GetWeakPtr(),
                           generation),
        mav_base::TimeDelta::FromMilliseconds(kLeaveHoldMs));
  } else if (state_ == internal::kRoomStateJoinedRoom) {
    Reset(false, false);
    quit_reason_.exchange(quit_reason);
    RequestLeaveRoom();
    if (quit_reason == 1) {
      if (log_upload_mode_ != kLogUploadModeSkip)
        StartLogUploading();
      AddKeyPathPoint(kKppLeft, 0);
    }
  } else {
    LOG(INFO) << Prefix() << "Not Joined/Joining - OnLeftRoom()";
    AddKeyPathPoint(kKppLeft, 5101);
    Reset(false, false);
    state_ = internal::kRoomStateLeftRoom;
    OnLeftRoomIfOwed();
  }
  if (!skip_clean_up)
    CleanUpOnLeaveRoom();
}

void SignalManager::RequestLeaveRoom() {
  state_ = internal::kRoomStateRequestingLeaveRoom;
  const uint32_t seq = NextSeq();
  const uint32_t reason = quit_reason_.load();
  QuitRoomRequest::Builder builder;
  builder.sdk_app_id = join_params_.sdk_app_id;
  builder.SetSeq(seq)
      .SetTinyId(tinyid_)
      .SetRoomId(room_id_)
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_);
  builder.SetReason(static_cast<int32_t>(reason));
  mavel::Buffer frame = builder.Build().TakeBuffer();
  AddKeyPathPoint(kKppQuitSent);
  if (reason == 2) {
    SendOnServerChannel(frame, 0x200D, seq, 0);
  } else if (entered_channel_id_ && access_server_) {
    mavel::CopyOnWriteBuffer packet =
        BuildPacket(frame.data(), frame.size(), /*force_encrypt=*/false);
    auto task = std::make_unique<SignalTask>(this, seq, 0x200D, logger_, false,
                                             tick_clock_);
    task->Init(packet, *access_server_, *entered_channel_id_,
               entered_protocol_.value_or(protocol_));
    task_controller_->QueueTask(std::move(task));
  }
  if (reason != 3) {
    pending_event_reports_.emplace_back(kEventQuit, internal::GetNtpTime());
    RequestStatsReport(mav_base::nullopt, {});
  }
}

void SignalManager::QuitLeavePending(uint64_t generation) {
  if (generation != leave_generation_)
    return;
  if (leave_pending_) {
    leave_pending_ = false;
    Reset(false, false);
    state_ = internal::kRoomStateLeftRoom;
    CleanUpOnLeaveRoom();
  }
  OnLeftRoomIfOwed();
}

void SignalManager::CleanUpOnLeaveRoom() {
  if (logger_)
    logger_->Reset();
  qos_app_scene_ = 0;
  explicit_qos_app_scene_ = 0;
  qos_scene_from_server_ = false;
  first_reconnect_failure_time_ = mav_base::TimeTicks();
  if (chorus_) {
    chorus_ = false;
    if (remote_channel_manager_)
      remote_channel_manager_->EnableChorus(false);
    stats_collector_->EnableChorus(false);
  }
  if (local_channel_manager_)
    local_channel_manager_->Stop();
  message_channel_.reset();
  if (ping_tool_)
    ping_tool_->Stop();
  main_cdn_stream_id_.reset();
  sub_cdn_stream_id_.reset();
  cdn_publishing_pending_ = false;
  third_party_cdn_pending_ = false;
  ability_change_pending_ = false;
  cdn_callback_owed_ = false;
  third_party_cdn_callback_owed_ = false;
  third_party_cdn_ = ThirdPartyCdnConfig();
  key_frame_sources_.clear();
  const internal::PlatformSettings defaults;
  platform_settings_.value_1 = defaults.value_1;
  platform_settings_.value_2 = defaults.value_2;
  switch_role_controller_->ResetAllState();
  signal_candidates_.Reset();
  // A leave held during the enter keeps its timer: it is what ends it.
  if (!leave_pending_)
    ++leave_generation_;
}

void SignalManager::UploadLastFailedLog() {
  AppTerminateManager::SetInstanceInfo(
      join_params_.sdk_app_id, RoomIdText(), join_params_.user_id,
      join_params_.role == kVexaRoleAnchor ? "Anchor" : "Audience");
  if (log_upload_mode_ != kLogUploadModeOnJoinAndQuitRoom)
    return;
  if (mavel::LogUploaderInterface* uploader =
          mavel::LogUploaderInterface::GetInstance()) {
    uploader->UploadLastFailedLogFile(kLastFailedLogDelayMs);
  }
}

void SignalManager::StartLogUploading() {
  const std::string role =
      join_params_.role == kVexaRoleAnchor ? "Anchor" : "Audience";
  AppTerminateManager::RemoveInstanceInfo(join_params_.sdk_app_id, RoomIdText(),
                                          join_params_.user_id, role);
  mavel::LogUploaderInterface* uploader =
      mavel::LogUploaderInterface::GetInstance();
  if (!uploader)
    return;
  mavel::LogUploaderInterface::InstanceInfo info;
  info.sdkappid = join_params_.sdk_app_id;
  info.main_key = RoomIdText();
  info.sub_key = join_params_.user_id;
  info.role = role;
  uploader->StartUploading(info);
}

void SignalManager::HandleQuitRoomResponse() {
  if (state_ != internal::kRoomStateRequestingLeaveRoom)
    return;
  state_ = internal::kRoomStateLeftRoom;
  EventReport report(kEventQuit, internal::GetNtpTime());
  report.param1 = 2;
  pending_event_reports_.push_back(report);
  RequestStatsReport(mav_base::nullopt, {});
  task_controller_->ClearTasks(false);
  DestroyAllNetworkChannels();
  AddKeyPathPoint(kKppLeft, 0);
  OnLeftRoomIfOwed();
}

void SignalManager::RequestFullSync(uint32_t sync_seq) {
  if (state_ != internal::kRoomStateJoinedRoom || !entered_channel_id_ ||
      !access_server_) {
    return;
  }
  const uint32_t seq = NextSeq();
  FullSyncRequest::Builder builder;
  builder.sdk_app_id = join_params_.sdk_app_id;
  builder.SetSeq(seq)
      .SetTinyId(tinyid_)
      .SetRoomId(room_id_)
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_);
  builder.SetSyncSeq(sync_seq);
  mavel::Buffer frame = builder.Build().TakeBuffer();
  mavel::CopyOnWriteBuffer packet =
      BuildPacket(frame.data(), frame.size(), /*force_encrypt=*/false);
  auto task = std::make_unique<SignalTask>(this, seq, 0x210C, logger_, false,
                                           tick_clock_);
  task->Init(packet, *access_server_, *entered_channel_id_,
             entered_protocol_.value_or(protocol_));
  task_controller_->QueueTask(std::move(task));
}

void SignalManager::HandleFullSyncResponse(
    const mavel::CopyOnWriteBuffer& body) {
  FullSyncResponse response;
  if (!response.Init(body))
    return;
  remote_user_manager_.HandleFullSyncResponse(&response);
}

// --- server requests -------------------------------------------------------

void SignalManager::SendOnServerChannel(const mavel::Buffer& frame,
                                        uint32_t cmd,
                                        uint32_t seq,
                                        uint32_t index) {
  if (!entered_channel_id_)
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
    if (access_server_)
      e.peer = *access_server_;
    e.protocol = entered_protocol_.value_or(protocol_);
    trace_(e);
  }
  SendPacket(packet, *entered_channel_id_);
}

void SignalManager::SendEmptyResponse(const AccessS2CRequest& request,
                                      uint32_t cmd) {
  S2CResponseHeader::Builder header;
  header.SetSeq(request.GetSeq())
      .SetCmd(cmd)
      .SetTinyId(request.GetTinyid())
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_);
  S2CResponseHeader built = header.Build();
  EmptyResponse::Builder builder;
  builder.SetSdkAppId(join_params_.sdk_app_id).SetHeader(&built);
  SendOnServerChannel(builder.Build().TakeBuffer(), cmd, request.GetSeq(), 0);
}

void SignalManager::HandleS2CRequest(const AccessS2CRequest& request,
                                     const mavel::CopyOnWriteBuffer& body,
                                     const mav_net::IPEndPoint& source,
                                     mav_base::TimeTicks time) {
  const uint32_t cmd = request.GetCmd();
  if (IsNeedToLogResponse(cmd)) {
    LOG(INFO) << Prefix() << "Signal: S2CRequest " << CommandToString(cmd)
              << ", seq:" << request.GetSeq()
              << ", tinyid:" << request.GetTinyid();
  }
  if (cmd == 0x2300) {
    HandleServerSubPacketRequest(request, body, source, time);
    return;
  }
  if (state_ != internal::kRoomStateJoinedRoom)
    return;
  if (request.GetRoomIndex() != room_index_) {
    LOG(WARNING) << Prefix()
                 << "S2CRequest, error room index: " << request.GetRoomIndex()
                 << " " << room_index_;
    const mav_base::TimeTicks now = NowTicks();
    if (last_wrong_room_index_time_.is_null()) {
      last_wrong_room_index_time_ = now;
    } else if ((now - last_wrong_room_index_time_).InMicroseconds() >
               kWrongRoomIndexUs) {
      AddReceiveKeyPathPoint(kReceiveCodeWrongIndex);
      last_wrong_room_index_time_ = now;
    }
    return;
  }
  switch (cmd) {
    case 0x2039:
      HandleServerPublishCDNStreamStateRequest(request, body);
      break;
    case 0x2100:
      HandleStreamingControlRequest(request, body);
      break;
    case 0x2102:
      HandleHostPushRequest(request, body);
      break;
    case 0x2108:
      HandleIncSyncRequest(request, body);
      break;
    case 0x210A:
      HandleServerKickOutRequest(request, body);
      break;
    case 0x210E:
      HandleServerPingPushRequest(request);
      break;
    case 0x2112:
      HandleServerRedirectPushRequest(request, body);
      break;
    case 0x2104:
      HandleServerVideoControlRequest(request, body);
      break;
    case 0x2106:
      // The local channel manager answers through SendArqResponse.
      HandleServerArqRequest(request, body);
      break;
    default:
      break;
  }
}

void SignalManager::HandleHostPushRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  HostPushRequest push;
  const bool decoded = push.Init(body);
  // A push that lists nobody says that nobody publishes any more: kept as
  // it was, the last publisher to stop would never be reported gone.
  const bool lists_users =
      decoded && (push.HasAvUserList() || push.HasMixingRobotList());
  if (decoded && !first_user_list_reported_ && !lists_users) {
    first_user_list_reported_ = true;
    if (client_)
      client_->OnFirstUserListReceived({});
  }
  if (lists_users) {
    bool robots_changed = false;
    if (push.HasMixingRobotList()) {
      std::vector<MixingRobotInfo> robots = push.GetMixingRobotList();
      if (remote_user_manager_.CheckIfMixingRobotListChanged(robots)) {
        mixing_robots_ = std::move(robots);
        robots_changed = true;
        if (remote_channel_manager_)
          remote_channel_manager_->UpdateMixingRobotList(mixing_robots_);
      }
    } else if (!mixing_robots_.empty()) {
      mixing_robots_.clear();
      if (remote_channel_manager_)
        remote_channel_manager_->UpdateMixingRobotList(mixing_robots_);
    }
    {
      std::vector<UserInfo> users = push.GetAvUserList(tinyid_);
      bool unchanged = users.size() == av_user_list_.size();
      for (size_t i = 0; unchanged && i < users.size(); ++i) {
        unchanged = users[i].tinyid == av_user_list_[i].tinyid &&
                    users[i].media_state == av_user_list_[i].media_state;
      }
      if (unchanged) {
        if (robots_changed) {
          remote_user_manager_.UpdateMixingRobotList(mixing_robots_);
          remote_user_manager_.HandleAvUserlistPush(request.GetSeq(),
                                                    av_user_list_);
        }
      } else {
        av_user_list_ = std::move(users);
        remote_user_manager_.UpdateMixingRobotList(mixing_robots_);
        remote_user_manager_.HandleAvUserlistPush(request.GetSeq(),
                                                  av_user_list_);
        mixed_transcoding_->SetRemoteUserInfo(av_user_list_);
      }
    }
    if (local_channel_manager_) {
      mav_base::Optional<UserInfo> self = push.GetSelf(tinyid_);
      if (self)
        local_channel_manager_->OnMediaStateUpdated(self->media_state);
      else
        local_channel_manager_->OnMediaSeatCleared();
    }
    if (!first_user_list_reported_) {
      first_user_list_reported_ = true;
      if (client_)
        client_->OnFirstUserListReceived(av_user_list_);
    }
  } else if (!av_user_list_.empty()) {
    LOG(INFO) << Prefix() << "HostPushRequest with empty userlist";
    av_user_list_.clear();
    if (!mixing_robots_.empty()) {
      mixing_robots_.clear();
      if (remote_channel_manager_)
        remote_channel_manager_->UpdateMixingRobotList(mixing_robots_);
      remote_user_manager_.UpdateMixingRobotList(mixing_robots_);
    }
    remote_user_manager_.HandleAvUserlistPush(request.GetSeq(), {});
    mixed_transcoding_->SetRemoteUserInfo({});
  }
  if (!lists_users && local_channel_manager_)
    local_channel_manager_->OnMediaSeatCleared();
  if (local_channel_manager_) {
    mixed_transcoding_->SetLocalMediaState(
        static_cast<MediaState>(local_channel_manager_->GetExpectMediaState()));
  }
  SendEmptyResponse(request, 0x2103);
}

void SignalManager::HandleIncSyncRequest(const AccessS2CRequest& request,
                                         const mavel::CopyOnWriteBuffer& body) {
  IncSyncRequest push;
  if (!push.Init(body))
    return;
  mav_base::Optional<UserSyncState> state = push.GetUserSyncState();
  if (state && state->tinyid != tinyid_) {
    remote_user_manager_.HandleIncSyncRequest(request.GetSeq(),
                                              push.GetSyncSeq(), *state);
  }
  SendEmptyResponse(request, 0x2109);
}

void SignalManager::HandleStreamingControlRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  if (server_type_ == 1)
    return;
  StreamingControlRequest push;
  if (push.Init(body)) {
    control_options_ = push.GetControlOptions();
    for (VideoQoSControl& c : control_options_.video_controls) {
      if (join_params_.mode == 1 && c.encoder_option_switch != 0)
        c.pacing_send_bitrate = 0;
      if (c.encoder_mode == -1)
        c.encoder_mode = IsUnlimitedGopEnabled(c.stream_type) ? 1 : 0;
    }
    if (local_channel_manager_)
      local_channel_manager_->OnControlOptionsChanged(control_options_);
    // In a chorus the jitter buffers keep the chorus settings.
    if (!chorus_ && remote_channel_manager_) {
      if (push.HasCacheParams())
        remote_channel_manager_->SetCacheParams(push.GetCacheParams());
      if (push.HasNetEQParams())
        remote_channel_manager_->SetNetEQParams(push.GetNetEQParams());
    }
  }
  SendEmptyResponse(request, 0x2101);
}

void SignalManager::HandleServerKickOutRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  KickOutRequest push;
  if (!push.Init(body))
    return;
  const int32_t code = push.GetCode();
  const std::string reason = push.GetReason();
  LOG(WARNING) << Prefix() << "Network: onReceiveKickOutPush. RoomID: "
               << request.GetRoomId() << " tinyid: " << request.GetTinyid()
               << " code: " << code << " reason: " << reason;
  if (client_)
    client_->OnKickOut(code, reason);
  SendEmptyResponse(request, 0x210B);
}

void SignalManager::HandleServerArqRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  ServerArqRequest push;
  if (!push.Init(body) || !local_channel_manager_)
    return;
  internal::ServerArqRequestData data;
  data.requests = push.GetArqs();
  data.seq = request.GetSeq();
  data.tinyid = request.GetTinyid();
  local_channel_manager_->OnArqRequest(data);
}

void SignalManager::HandleServerVideoControlRequest(
    const AccessS2CRequest&,
    const mavel::CopyOnWriteBuffer& body) {
  ServerVideoControlRequest push;
  if (!push.Init(body) || !local_channel_manager_)
    return;
  if (push.GetOptions()) {
    local_channel_manager_->OnRpsAck(push.GetRpsAck());
    return;
  }
  LOG(INFO) << Prefix() << "Received Server KeyFrameRequest";
  local_channel_manager_->OnKeyFrameRequest(push.GetKeyFrameRequest());
}

bool SignalManager::IsUnlimitedGopEnabled(uint32_t stream_type) const {
  const uint32_t bit = internal::StreamTypeToVideoSupportBitMask(stream_type);
  return bit != 0 && (unlimited_gop_mask_ & bit) != 0;
}

void SignalManager::HandleServerPingPushRequest(
    const AccessS2CRequest& request) {
  SendEmptyResponse(request, 0x210F);
  if (ping_tool_)
    ping_tool_->RequestPingFromServer();
}

void SignalManager::HandleServerRedirectPushRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  RoomRedirectRequest push;
  if (!push.Init(body))
    return;
  SendEmptyResponse(request, 0x2113);
  LOG(INFO) << Prefix() << "Network: Server redirect push occurred, reason: "
            << push.GetRedirectReason();
  redirect_code_ = static_cast<uint32_t>(push.GetRedirectCode());
  enter_room_reason_ = kEnterRoomReasonRedirect;
  if (local_channel_manager_)
    local_channel_manager_->Pause();
  ScheduleReconnect(mav_base::TimeDelta(), false, true);
  AddKeyPathPoint(kKppTimeoutRejoin);
}

void SignalManager::HandleServerPublishCDNStreamStateRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body) {
  PublishCdnStreamStateRequest push;
  if (!push.Init(body))
    return;
  if (client_) {
    client_->OnCdnStreamStateChanged(push.GetPublishUrl(),
                                     push.GetPublishCdnStreamState(), 0,
                                     push.GetErrorMsg(), std::string());
  }
  SendEmptyResponse(request, 0x203A);
}

void SignalManager::HandleServerSubPacketRequest(
    const AccessS2CRequest& request,
    const mavel::CopyOnWriteBuffer& body,
    const mav_net::IPEndPoint& source,
    mav_base::TimeTicks time) {
  SubPacketRequest push;
  if (!push.Init(body))
    return;
  internal::SubPacketInfo info;
  info.group_id = push.GetPacketGroupId();
  info.total_count = push.GetPacketTotalCount();
  info.index = push.GetPacketIndex();
  info.body = push.GetPacketBody();
  // A piece that cannot belong to any packet is dropped like one that does
  // not decode.
  if (info.total_count == 0 || info.total_count > kMaxSubPacketCount ||
      info.index >= info.total_count) {
    return;
  }
  internal::SubPacketKey key;
  key.group_id = info.group_id;
  key.sender = source;
  auto it = sub_packet_groups_.find(key);
  if (it == sub_packet_groups_.end()) {
    it = sub_packet_groups_
             .emplace(key, std::make_pair(
                               time, std::vector<internal::SubPacketInfo>()))
             .first;
  }
  std::vector<internal::SubPacketInfo>& pieces = it->second.second;
  // The group keeps the count of its first piece (every kept piece carries
  // it): a piece telling another count belongs to no packet of this group.
  if (!pieces.empty() && pieces.front().total_count != info.total_count) {
    LOG(WARNING) << Prefix() << "Sub packet of group " << info.group_id
                 << " index " << info.index << " counts " << info.total_count
                 << " pieces, the group " << pieces.front().total_count
                 << ": dropped";
    return;
  }
  // A repeated index keeps the piece first received.
  auto at = std::lower_bound(pieces.begin(), pieces.end(), info);
  if (at == pieces.end() || !(*at == info))
    pieces.insert(at, info);
  size_t bytes = 0;
  for (const internal::SubPacketInfo& piece : pieces)
    bytes += piece.body.size();
  if (bytes > kMaxSubPacketGroupBytes) {
    // No answer: the sender learns nothing from a group it overran.
    sub_packet_groups_.erase(it);
    return;
  }
  // Distinct indices, each below the count: complete when all are here.
  if (pieces.size() == info.total_count) {
    std::string whole;
    whole.reserve(bytes);
    for (const internal::SubPacketInfo& piece : pieces)
      whole += piece.body;
    sub_packet_groups_.erase(it);
    mavel::CopyOnWriteBuffer packet(
        reinterpret_cast<const uint8_t*>(whole.data()), whole.size());
    FrameParts parts;
    if (!SplitFrame(packet, &parts))
      return;
    DispatchSignalFromAccessServer(packet, source, time);
  }
  SendServerSubPacketResponse(request, info.group_id, info.index, 0x2301);
  if (sub_packet_groups_.size() > kMaxSubPacketGroups) {
    auto oldest = sub_packet_groups_.begin();
    for (auto g = sub_packet_groups_.begin(); g != sub_packet_groups_.end();
         ++g) {
      if (g->second.first < oldest->second.first)
        oldest = g;
    }
    sub_packet_groups_.erase(oldest);
  }
}

void SignalManager::SendServerSubPacketResponse(const AccessS2CRequest& request,
                                                uint32_t group_id,
                                                uint32_t packet_index,
                                                uint32_t cmd) {
  if (!entered_channel_id_)
    return;
  S2CResponseHeader::Builder header;
  header.SetSeq(request.GetSeq())
      .SetCmd(cmd)
      .SetTinyId(request.GetTinyid())
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_);
  S2CResponseHeader built = header.Build();
  SubPacketResponse::Builder builder;
  builder.SetSdkAppId(join_params_.sdk_app_id)
      .SetHeader(&built)
      .SetPacketGroupId(group_id)
      .SetPacketIndex(packet_index);
  SendOnServerChannel(builder.Build().TakeBuffer(), cmd, request.GetSeq(),
                      packet_index);
}

// --- custom messages -------------------------------------------------------

void SignalManager::HandleCustomMessage(const AccessChannelHeader& header,
                                        const mavel::CopyOnWriteBuffer& body) {
  if (state_ != internal::kRoomStateJoinedRoom)
    return;
  if (header.GetCmd() == 0x2403)
    HandleSendCustomMsgPushRequest(header, body);
  else if (header.GetCmd() == 0x2402)
    HandleSendCustomMsgResponse(header);
}

void SignalManager::HandleSendCustomMsgPushRequest(
    const AccessChannelHeader& header,
    const mavel::CopyOnWriteBuffer& body) {
  CustomMessagePushRequest push;
  if (!push.Init(body))
    return;
  const std::string user_id = tinyid_to_user_id_[header.GetTinyid()];
  if (message_channel_)
    message_channel_->HandleS2CPushCustomMsg(header, push, user_id);
  SendCustomMsgPushResponse(header);
}

void SignalManager::HandleSendCustomMsgResponse(
    const AccessChannelHeader& header) {
  if (SignalTask* task = task_controller_->PeekTask(header.GetSeq())) {
    if (!(task->sequenced() && task->retries_left() > 0 &&
          header.GetReturnCode() == -102078)) {
      std::unique_ptr<SignalTask> owned =
          task_controller_->RemoveTaskBySeq(header.GetSeq());
      task_controller_->ExecuteNextSequencedTaskIfNeeded(owned.get());
    } else {
      return;
    }
  }
  if (client_)
    client_->OnCustomMessageSent(header.GetStreamId(), header.GetStreamSeq());
}

void SignalManager::SendCustomMsgPushResponse(
    const AccessChannelHeader& header) {
  CustomMessagePushResponse::Builder builder;
  builder.SetSeq(header.GetSeq())
      .SetSdkAppId(join_params_.sdk_app_id)
      .SetTinyId(tinyid_)
      .SetRoomId(room_id_)
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_)
      .SetStreamId(header.GetStreamId())
      .SetReliable(false)
      .SetOrdered(false)
      .SetStreamSeq(header.GetStreamSeq());
  builder.SetReturnCode(0).SetReturnMsg("OK");
  builder.SetBodyTinyId(header.GetTinyid())
      .SetBodyStreamId(header.GetStreamId())
      .SetBodyStreamSeq(header.GetStreamSeq());
  SendOnServerChannel(builder.Build().TakeBuffer(), 0x2404, header.GetSeq(), 0);
}

// --- publishing -----------------------------------------------------------

// static
uint64_t SignalManager::MixingRequestHash(const std::string& session_id,
                                          bool flag) {
  return std::hash<std::string>()(session_id) ^
         (static_cast<uint64_t>(flag) * 2);
}

// static
uint64_t SignalManager::CdnStartRequestHash(const std::string& stream_id,
                                            uint32_t type) {
  return static_cast<uint64_t>(type) ^
         (std::hash<std::string>()(stream_id) * 2);
}

// static
uint64_t SignalManager::ThirdPartyCdnRequestHash(const std::string& stream_id,
                                                 const std::string& url,
                                                 uint32_t type) {
  return (std::hash<std::string>()(stream_id) * 2) ^
         (std::hash<std::string>()(url) * 4) ^ static_cast<uint64_t>(type);
}

void SignalManager::QueuePublishingTask(std::unique_ptr<SignalTask> task,
                                        mavel::Buffer frame) {
  if (!access_server_ || !entered_channel_id_) {
    LOG(WARNING) << Prefix() << "Signal: no room server for "
                 << CommandToString(static_cast<uint32_t>(task->cmd()));
    return;
  }
  const uint64_t hash = task->request_hash();
  const int32_t cmd = task->cmd();
  const uint32_t seq = task->seq();
  QueueInRoomTask(std::move(task), frame, hash);
  // The publish-media-stream tasks are the publish manager's to end.
  if (cmd == 0x2033 || cmd == 0x2035 || cmd == 0x2037)
    return;
  // Those answered, timed out or filtered out are no longer there.
  std::erase_if(publishing_seqs_, [this](uint32_t queued) {
    return !task_controller_->PeekTask(queued);
  });
  if (task_controller_->PeekTask(seq))
    publishing_seqs_.push_back(seq);
}

void SignalManager::StartMixedTranscoding(
    const MixedTranscodingConfig& config) {
  if (!internal::IsURLEncoded(config.stream_id, false)) {
    if (client_)
      client_->OnMixedTranscodingStarted(-2, "Stream_id is not URL encoded");
    return;
  }
  mix_start_pending_ = true;
  mixed_transcoding_->StartMixedTranscoding(config);
}

void SignalManager::StopMixedTranscoding() {
  mix_stop_pending_ = true;
  mixed_transcoding_->StopMixedTranscoding();
}

void SignalManager::RequestStartMixedTranscoding(
    const MixedTranscodingConfig& config,
    const std::string& session_id,
    bool is_new_stream) {
  if (state_ != internal::kRoomStateJoinedRoom) {
    const std::string message = "You haven't joined room.";
    LOG(WARNING) << Prefix() << "Retry RequestStartMixedTranscoding later. "
                 << message;
    mixed_transcoding_->ProcessMixedTranscodingResponse(
        true, kMixedTranscodingNotInRoom, message);
    return;
  }
  if (join_params_.role != kVexaRoleAnchor) {
    const std::string message = "You are not an anchor role";
    LOG(WARNING) << Prefix() << "Fail to RequestStartMixedTranscoding. "
                 << message;
    mixed_transcoding_->ProcessMixedTranscodingResponse(
        true, kMixedTranscodingNotAnchor, message);
    return;
  }
  const uint32_t seq = NextSeq();
  StartMixedTranscodingRequest::Builder builder;
  builder.sdk_app_id = join_params_.sdk_app_id;
  builder.SetSeq(seq)
      .SetTinyId(tinyid_)
      .SetRoomId(room_id_)
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_);
  builder.SetStringRoomId(RoomIdText())
      .SetMixedTranscodingConfig(config, session_id, is_new_stream);
  auto task = std::make_unique<SignalTask>(this, seq, 0x2025, logger_, true,
                                           tick_clock_);
  task->set_request_hash(MixingRequestHash(session_id, is_new_stream));
  QueuePublishingTask(std::move(task), builder.Build().TakeBuffer());
}

void SignalManager::RequestStopMixedTranscoding(const std::string& session_id,
                                                bool is_new_stream) {
  if (state_ != internal::kRoomStateJoinedRoom) {
    const std::string message = "You haven't joined room";
    LOG(WARNING) << Prefix() << "Retry RequestStopMixedTranscoding later. "
                 << message;
    mixed_transcoding_->ProcessMixedTranscodingResponse(
        false, kMixedTranscodingNotInRoom, message);
    return;
  }
  if (join_params_.role != kVexaRoleAnchor) {
    mixed_transcoding_->ProcessMixedTranscodingResponse(
        false, kMixedTranscodingNotAnchor, "You are not an anchor role");
    return;
  }
  const uint32_t seq = NextSeq();
  StopMixedTranscodingRequest::Builder builder;
  builder.sdk_app_id = join_params_.sdk_app_id;
  builder.SetSeq(seq)
      .SetTinyId(tinyid_)
      .SetRoomId(room_id_)
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_);
  builder.SetMixedTranscodingInfo(session_id, is_new_stream);
  auto task = std::make_unique<SignalTask>(this, seq, 0x2027, logger_, true,
                                           tick_clock_);
  task->set_request_hash(MixingRequestHash(session_id, is_new_stream));
  QueuePublishingTask(std::move(task), builder.Build().TakeBuffer());
}

void SignalManager::OnMixedTranscodingResult(bool is_start,
                                             int32_t code,
                                             const std::string& message) {
  // Each engine operation is answered once; a result nobody waits for is
  // dropped.
  bool& pending = is_start ? mix_start_pending_ : mix_stop_pending_;
  if (!pending)
    return;
  pending = false;
  if (!client_)
    return;
  if (is_start)
    client_->OnMixedTranscodingStarted(code, message);
  else
    client_->OnMixedTranscodingStopped(code, message);
}

void SignalManager::StartCdnPublishing(const std::string& stream_id,
                                       StreamType type) {
  if (stream_id.empty() || !internal::IsURLEncoded(stream_id, false)) {
    if (client_) {
      client_->OnCdnPublishingStarted(type, -2,
                                      stream_id.empty()
                                          ? "Stream_id is empty"
                                          : "Stream_id is not URL encoded");
    }
    return;
  }
  if (type == kStreamTypeSubVideo)
    biz_info_parser_.SetOrUpdateAuxStreamId(&join_params_, stream_id);
  else if (type == kStreamTypeBigVideo)
    biz_info_parser_.SetOrUpdateMainStreamId(&join_params_, stream_id);
  std::string reason;
  if (CheckRequestOperationValid(&reason)) {
    SendCdnPublishingStart(stream_id, type);
    return;
  }
  if (type == kStreamTypeSubVideo)
    sub_cdn_stream_id_ = stream_id;
  else if (type == kStreamTypeBigVideo)
    main_cdn_stream_id_ = stream_id;
  cdn_publishing_pending_ = true;
  cdn_callback_owed_ = true;
}

void SignalManager::SendCdnPublishingStart(const std::string& stream_id,
                                           StreamType type) {
  const uint32_t seq = NextSeq();
  StartPublishCdnRequest::Builder builder;
  builder.sdk_app_id = join_params_.sdk_app_id;
  builder.SetSeq(seq)
      .SetTinyId(tinyid_)
      .SetRoomId(room_id_)
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_);
  builder.SetStreamId(stream_id)
      .SetStreamType(type)
      .SetUserId(join_params_.user_id)
      .SetStringRoomId(RoomIdText());
  auto task = std::make_unique<CdnPublishingTask>(this, seq, 0x2029, type,
                                                  stream_id, std::string(),
                                                  logger_, true, tick_clock_);
  task->set_request_hash(CdnStartRequestHash(stream_id, type));
  QueuePublishingTask(std::move(task), builder.Build().TakeBuffer());
}

void SignalManager::StopCdnPublishing() {
  cdn_publishing_pending_ = false;
  cdn_callback_owed_ = false;
  std::string reason;
  if (!CheckRequestOperationValid(&reason))
    return;
  main_cdn_stream_id_.reset();
  sub_cdn_stream_id_.reset();
  biz_info_parser_.RemoveAllStreamId(&join_params_);
  const uint32_t seq = NextSeq();
  StopPublishCdnRequest::Builder builder;
  builder.sdk_app_id = join_params_.sdk_app_id;
  builder.SetSeq(seq)
      .SetTinyId(tinyid_)
      .SetRoomId(room_id_)
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_);
  builder.SetStreamType(kStreamTypeBigVideo)
      .SetUserId(join_params_.user_id)
      .SetStringRoomId(RoomIdText());
  auto task = std::make_unique<CdnPublishingTask>(
      this, seq, 0x202B, kStreamTypeBigVideo, std::string(), std::string(),
      logger_, true, tick_clock_);
  task->set_request_hash(2);
  QueuePublishingTask(std::move(task), builder.Build().TakeBuffer());
}

void SignalManager::StartThirdPartyCdnPublishing(
    const ThirdPartyCdnConfig& config) {
  third_party_cdn_ = config;
  std::string reason;
  if (CheckRequestOperationValid(&reason)) {
    SendThirdPartyCdnPublishingStart();
    return;
  }
  third_party_cdn_pending_ = true;
  third_party_cdn_callback_owed_ = true;
}

void SignalManager::SendThirdPartyCdnPublishingStart() {
  const ThirdPartyCdnConfig& c = third_party_cdn_;
  const uint32_t seq = NextSeq();
  StartPublishThirdPartyCdnRequest::Builder builder;
  builder.sdk_app_id = join_params_.sdk_app_id;
  builder.SetSeq(seq)
      .SetTinyId(tinyid_)
      .SetRoomId(room_id_)
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_);
  builder.SetAppId(c.app_id)
      .SetBizid(c.biz_id)
      .SetUrl(c.url)
      .SetStreamType(c.stream_type)
      .SetStreamId(c.stream_id);
  auto task = std::make_unique<CdnPublishingTask>(
      this, seq, 0x2021, static_cast<StreamType>(c.stream_type), c.stream_id,
      c.url, logger_, true, tick_clock_);
  task->set_request_hash(
      ThirdPartyCdnRequestHash(c.stream_id, c.url, c.stream_type));
  QueuePublishingTask(std::move(task), builder.Build().TakeBuffer());
}

void SignalManager::StopThirdPartyCdnPublishing() {
  third_party_cdn_pending_ = false;
  third_party_cdn_callback_owed_ = false;
  std::string reason;
  if (!CheckRequestOperationValid(&reason)) {
    LOG(INFO) << Prefix()
              << "No need to StopThirdPartyCdnPublishing, reason: " << reason;
    return;
  }
  const ThirdPartyCdnConfig& c = third_party_cdn_;
  const uint32_t seq = NextSeq();
  StopPublishThirdPartyCdnRequest::Builder builder;
  builder.sdk_app_id = join_params_.sdk_app_id;
  builder.SetSeq(seq)
      .SetTinyId(tinyid_)
      .SetRoomId(room_id_)
      .SetRoomIndex(room_index_)
      .SetLocationId(location_id_);
  builder.SetAppId(c.app_id).SetBizid(c.biz_id).SetUrl(c.url).SetStreamType(
      kStreamTypeBigVideo);
  auto task = std::make_unique<CdnPublishingTask>(
      this, seq, 0x2023, kStreamTypeBigVideo, c.stream_id, c.url, logger_, true,
      tick_clock_);
  task->set_request_hash(
      ThirdPartyCdnRequestHash(c.stream_id, c.url, kStreamTypeBigVideo));
  QueuePublishingTask(std::move(task), builder.Build().TakeBuffer());
  third_party_cdn_ = ThirdPartyCdnConfig();
}

void SignalManager::StartPublishMediaStream(
    const PublishTarget& target,
    const std::shared_ptr<StreamEncoderParam>& encoder_param,
    const std::shared_ptr<StreamMixingConfig>& mixing_config) {
  if (join_params_.role != kVexaRoleAnchor) {
    if (client_)
      client_->OnStartPublishMediaStream("", -4, "You are not an anchor role",
                                         "");
    return;
  }
  publish_manager_->StartPublishMediaStream(
      target, encoder_param, mixing_config, GetDefaultStreamEncoderParam());
}

void SignalManager::UpdatePublishMediaStream(
    const std::string& task_id,
    const PublishTarget& target,
    const std::shared_ptr<StreamEncoderParam>& encoder_param,
    const std::shared_ptr<StreamMixingConfig>& mixing_config) {
  if (join_params_.role != kVexaRoleAnchor) {
    if (client_) {
      client_->OnUpdatePublishMediaStream(task_id, -4,
                                          "You are not an anchor role", "");
    }
    return;
  }
  publish_manager_->UpdatePublishMediaStream(task_id, target, encoder_param,
                                             mixing_config,
                                             GetDefaultStreamEncoderParam());
}

void SignalManager::StopPublishMediaStream(const std::string& task_id) {
  if (join_params_.role != kVexaRoleAnchor) {
    if (client_) {
      client_->OnStopPublishMediaStream(task_id, -4,
                                        "You are not an anchor role", "");
    }
    return;
  }
  publish_manager_->StopPublishMediaStream(task_id);
}

void SignalManager::SetMixStreamSeiMode(MixStreamSeiMode mode) {
  mix_stream_sei_mode_ = mode;
  LOG(INFO) << Prefix()
            << "set mix stream sei mode to:" << MixStreamSeiModeToString(mode);
}

StreamEncoderParam SignalManager::GetDefaultStreamEncoderParam() {
  if (stream_encode_config_)
    return DefaultStreamEncoderParam(stream_encode_config_, {});
  return DefaultStreamEncoderParam(stream_encode_config_,
                                   GetAbilityOptions(false));
}

// static
StreamEncoderParam SignalManager::DefaultStreamEncoderParam(
    const mav_base::Optional<internal::ServerStreamEncodeConfig>& server,
    const internal::AbilityOptionsSettings& options) {
  StreamEncoderParam p;
  if (server) {
    p.width = server->video_encode_width;
    p.height = server->video_encode_height;
    p.fps = server->video_encode_fps;
    p.gop = server->video_encode_gop;
    p.video_kbps = server->video_encode_kbps;
    p.sample_rate = server->audio_encode_sample_rate;
    p.channels = server->audio_encode_channel_num;
    p.audio_kbps = server->audio_encode_kbps;
    p.audio_codec = server->audio_encode_codec_type;
    return p;
  }
  const internal::VideoSettings* big = nullptr;
  const internal::VideoSettings* sub = nullptr;
  for (const internal::VideoSettings& v : options.video_settings) {
    if (v.stream_type == kStreamTypeBigVideo)
      big = &v;
    else if (v.stream_type == kStreamTypeSubVideo)
      sub = &v;
  }
  if (const internal::VideoSettings* video = big ? big : sub) {
    p.video_kbps = video->encode_bitrate / 1024;
    p.fps = video->frame_rate;
    p.width = video->width;
    p.height = video->height;
  }
  p.sample_rate = options.audio_sample_rate;
  p.audio_kbps = options.audio_bitrate / 1024;
  p.channels = options.audio_channels;
  return p;
}

uint64_t SignalManager::SendPublishMediaStreamSignal(
    const std::string& task_id,
    const std::string& session_id,
    internal::PublishMediaStreamType type,
    const internal::PublishMediaStreamParams& params) {
  const uint32_t seq = NextSeq();
  const uint64_t sequence_number = static_cast<uint64_t>(NowMs());
  mavel::Buffer frame;
  int32_t cmd = 0;
  switch (type) {
    case internal::kPublishMediaStreamStart: {
      StartPublishCdnStreamRequest::Builder builder;
      builder.sdk_app_id = join_params_.sdk_app_id;
      builder.SetSeq(seq)
          .SetTinyId(tinyid_)
          .SetRoomId(room_id_)
          .SetRoomIndex(room_index_)
          .SetLocationId(location_id_);
      builder.SetUserInfo(join_params_.user_id, RoomIdText(), room_id_ != 0)
          .SetEnableNtpSync(chorus_)
          .SetSequenceNumber(sequence_number)
          .SetPublishCdnStreamConfig(mix_stream_sei_mode_, session_id,
                                     params.target, params.encoder_param,
                                     params.mixing_config);
      frame = builder.Build().TakeBuffer();
      cmd = 0x2033;
      break;
    }
    case internal::kPublishMediaStreamUpdate: {
      UpdatePublishCdnStreamRequest::Builder builder;
      builder.sdk_app_id = join_params_.sdk_app_id;
      builder.SetSeq(seq)
          .SetTinyId(tinyid_)
          .SetRoomId(room_id_)
          .SetRoomIndex(room_index_)
          .SetLocationId(location_id_);
      builder.SetUserInfo(join_params_.user_id)
          .SetEnableNtpSync(chorus_)
          .SetSequenceNumber(sequence_number)
          .SetPublishCdnStreamConfig(mix_stream_sei_mode_, task_id,
                                     params.target, params.encoder_param,
                                     params.mixing_config);
      frame = builder.Build().TakeBuffer();
      cmd = 0x2035;
      break;
    }
    case internal::kPublishMediaStreamStop: {
      StopPublishCdnStreamRequest::Builder builder;
      builder.sdk_app_id = join_params_.sdk_app_id;
      builder.SetSeq(seq)
          .SetTinyId(tinyid_)
          .SetRoomId(room_id_)
          .SetRoomIndex(room_index_)
          .SetLocationId(location_id_);
      builder.SetTaskId(task_id);
      frame = builder.Build().TakeBuffer();
      cmd = 0x2037;
      break;
    }
    default:
      return sequence_number;
  }
  QueuePublishingTask(std::make_unique<PublishCDNStreamTask>(
                          this, seq, cmd, task_id, session_id, type, params,
                          logger_, true, tick_clock_),
                      std::move(frame));
  return sequence_number;
}

void SignalManager::NotifyPublishMediaStreamResult(
    internal::PublishMediaStreamType type,
    const std::string& task_id,
    int32_t code,
    const std::string& message,
    const std::string& extra_info) {
  if (!client_)
    return;
  switch (type) {
    case internal::kPublishMediaStreamStart:
      client_->OnStartPublishMediaStream(task_id, code, message, extra_info);
      break;
    case internal::kPublishMediaStreamUpdate:
      client_->OnUpdatePublishMediaStream(task_id, code, message, extra_info);
      break;
    case internal::kPublishMediaStreamStop:
      client_->OnStopPublishMediaStream(task_id, code, message, extra_info);
      break;
    default:
      break;
  }
}

void SignalManager::HandlePublishingResponse(
    const AccessC2SResponse& header,
    const mavel::CopyOnWriteBuffer& body,
    const SignalTask* task) {
  const uint32_t cmd = header.GetCmd();
  const int32_t code = header.GetErrorCode();
  const std::string text = code == 0
                               ? std::string("OK.")
                               : ErrorToString(code, header.GetErrorReason());
  if (cmd == 0x2034 || cmd == 0x2036 || cmd == 0x2038) {
    const auto* publish = dynamic_cast<const PublishCDNStreamTask*>(task);
    if (!publish)
      return;
    std::string task_id = publish->task_id();
    if (cmd == 0x2034) {
      StartPublishCdnStreamResponse response;
      const bool decoded = response.Init(body);
      if (code == 0 && !decoded)
        return;
      task_id = code == 0 || (code == 4007 && decoded) ? response.GetTaskId()
                                                       : std::string();
    }
    publish_manager_->ProcessPublishMediaStreamResponse(
        task_id, publish->session_id(), publish->publish_type(),
        publish->params(), code == 0 ? 0 : -7, text);
    return;
  }
  const auto* cdn = dynamic_cast<const CdnPublishingTask*>(task);
  if (!cdn)
    return;
  switch (cmd) {
    case 0x2022:
      if (client_) {
        client_->OnThirdPartyCdnPublishingStarted(cdn->stream_id(),
                                                  code == 0 ? 0 : -3323, text);
      }
      break;
    case 0x2024:
      if (client_) {
        client_->OnThirdPartyCdnPublishingStopped(cdn->stream_id(),
                                                  code == 0 ? 0 : -3323, text);
      }
      break;
    case 0x202A:
      if (code == 0) {
        mixed_transcoding_->SetPublishedCdnStreamId(cdn->stream_id(),
                                                    cdn->stream_type());
      }
      if (client_) {
        client_->OnCdnPublishingStarted(cdn->stream_type(),
                                        code == 0 ? 0 : -3334, text);
      }
      break;
    case 0x202C:
      if (code == 0)
        mixed_transcoding_->SetPublishedCdnStreamId("", cdn->stream_type());
      if (client_) {
        client_->OnCdnPublishingStopped(cdn->stream_type(),
                                        code == 0 ? 0 : -3336, text);
      }
      break;
    default:
      break;
  }
}

void SignalManager::HandlePublishingTimeout(const SignalTask* task) {
  const std::string message = kRequestTimeout;
  if (const auto* publish = dynamic_cast<const PublishCDNStreamTask*>(task)) {
    publish_manager_->ProcessPublishMediaStreamResponse(
        publish->task_id(), publish->session_id(), publish->publish_type(),
        publish->params(), -6, message);
    return;
  }
  const auto* cdn = dynamic_cast<const CdnPublishingTask*>(task);
  if (!cdn || !client_)
    return;
  switch (cdn->cmd()) {
    case 0x2021:
      client_->OnThirdPartyCdnPublishingStarted(cdn->stream_id(), -3321,
                                                message);
      break;
    case 0x2023:
      client_->OnThirdPartyCdnPublishingStopped(cdn->stream_id(), -3321,
                                                message);
      break;
    case 0x2029:
      client_->OnCdnPublishingStarted(cdn->stream_type(), -3333, message);
      break;
    case 0x202B:
      client_->OnCdnPublishingStopped(cdn->stream_type(), -3335, message);
      break;
    default:
      break;
  }
}

}  // namespace vexa
