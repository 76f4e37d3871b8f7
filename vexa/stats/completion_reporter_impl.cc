#include "vexa/stats/completion_reporter_impl.h"

#include <string.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "base/logging.h"
#include "base/memory/scoped_refptr.h"
#include "base/strings/string_number_conversions.h"
#include "base/time/default_tick_clock.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/core/pb_encoder.h"
#include "mavel_base/core/thread_manager.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/data_report/https/reliable_report_channel_https.h"
#include "mavel_base/log/log_uploader_interface.h"
#include "mavel_base/ntp_service.h"
#include "mavel_base/system/system_info.h"
#include "vexa/internal/internal_utils.h"
#include "vexa/stats/sso_request_packet.h"

namespace vexa {

namespace {

constexpr uint32_t kLocalCaptureKey = 40050000;
constexpr uint32_t kVideoReferenceStrategyKey = 40094000;
constexpr uint32_t kAnchorRole = 20;
constexpr uint32_t kAudienceRole = 21;
constexpr size_t kMaxErrorCodes = 10;
constexpr size_t kMaxReenterPaths = 10;
constexpr size_t kReenterPathsPerReport = 5;
constexpr size_t kMaxExceptionalThreads = 20;
constexpr uint32_t kRenderingBlockCapMs = 30000;
constexpr int64_t kJoinStartGraceMs = 1500;
constexpr uint64_t kSessionUsageMinMs = 60000;
constexpr uint32_t kIncompletePathMark = 4294967295u;
constexpr uint32_t kJitterBufferFlowing = 41001;
constexpr uint32_t kJitterBufferWaiting = 41002;
constexpr uint32_t kJitterBufferClosed = 41003;

// Quality types.
enum : uint32_t {
  kQtVideoBlockDuration = 40005,
  kQtSubscribeVideo = 40021,
  kQtRecvVideoPathState = 40022,
  kQtVideoBlockCount = 40030,
  kQtBackgroundAtSubscribe = 40042,
  kQtRemoteNonZeroAt = 40043,
  kQtRemoteZeroRun = 40044,
  kQtRemoteStalled = 40045,
  kQtVideoFeelingBlock = 40065,
  kQtVideoRenderingBlock = 40097,
  kQtJitterWaiting = 40098,
  kQtJitterBusy = 40099,
  kQtJitterChangeTime = 40100,
  kQtJitterLastState = 40101,
  kQtDecodableFrames = 40111,
  kQtTotalFrames = 40112,
  kQtRecvVideoRestarted = 40118,
  kQtRemoteVideoValid = 40119,
};

template <typename T>
void SetIfUnset(mav_base::Optional<T>& field, T value) {
  if (!field)
    field = value;
}

template <typename T, typename U>
void SumInto(mav_base::Optional<T>& target, U value) {
  target = static_cast<T>(target.value_or(0) + value);
}

void MinInto(mav_base::Optional<uint32_t>& target, uint32_t value) {
  target = target ? std::min(*target, value) : value;
}

void MaxInto(mav_base::Optional<uint32_t>& target, uint32_t value) {
  target = target ? std::max(*target, value) : value;
}

uint32_t PackIPv4(const mav_net::IPEndPoint& endpoint) {
  const auto& bytes = endpoint.address().bytes();
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i)
    value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return value;
}

mavel::CopyOnWriteBuffer EncodeMessage(
    const scoped_refptr<mavel::pb::PbEncoder>& encoder) {
  const uint32_t size = encoder->BytesSize();
  mavel::CopyOnWriteBuffer buffer(size);
  if (size != 0 && !encoder->Encode(buffer.data(), size))
    return mavel::CopyOnWriteBuffer();
  return buffer;
}

template <typename Record>
mavel::CopyOnWriteBuffer SerializeRecord(const Record& record) {
  auto encoder = mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
  Serialize(record, encoder);
  return EncodeMessage(encoder);
}

int64_t UnixEpochMs() {
  return mav_base::TimeTicks::UnixEpoch().ToInternalValue() / 1000;
}

void ToUnixMs(mav_base::Optional<uint64_t>& field) {
  if (field)
    *field =
        static_cast<uint64_t>(static_cast<int64_t>(*field) - UnixEpochMs());
}

}  // namespace

mavel::ReliableReportChannel* GetCompletionReportChannel() {
  static mavel::ReliableReportChannelHttps* const channel =
      new mavel::ReliableReportChannelHttps(
          kCompletionReportChannelName,
          mavel::EnvironmentConfig::GetInstance()
              ->GetCompletionReportEnvInfo()
              .end_report_url,
          443, false, false, nullptr);
  return channel;
}

bool CompletionReporter::Host::IsStreamAvailable(MediaState state,
                                                 uint32_t stream_type) const {
  return vexa::IsStreamAvailable(state, stream_type);
}

std::unique_ptr<CompletionReporter> CompletionReporter::Create(
    mav_base::WeakPtr<Host> host,
    scoped_refptr<mavel::OnlineLogger> logger) {
  return std::make_unique<CompletionReporterImpl>(
      std::move(host), std::move(logger), TestHooks());
}

std::unique_ptr<CompletionReporter> CompletionReporter::CreateForTesting(
    mav_base::WeakPtr<Host> host,
    scoped_refptr<mavel::OnlineLogger> logger,
    const TestHooks& hooks) {
  return std::make_unique<CompletionReporterImpl>(std::move(host),
                                                  std::move(logger), hooks);
}

CompletionReporterImpl::CompletionReporterImpl(
    mav_base::WeakPtr<Host> host,
    scoped_refptr<mavel::OnlineLogger> logger,
    const TestHooks& hooks)
    : host_(std::move(host)),
      logger_(std::move(logger)),
      clock_(hooks.clock ? hooks.clock
                         : mav_base::DefaultTickClock::GetInstance()),
      channel_for_testing_(hooks.channel),
      on_send_(hooks.on_send),
      on_discard_(hooks.on_discard),
      basic_level_detector_(1, 10000),
      quality_score_(logger_, clock_),
      random_(std::random_device()()) {}

CompletionReporterImpl::~CompletionReporterImpl() = default;

int64_t CompletionReporterImpl::NowMs() const {
  return clock_->NowMs();
}

mavel::ReliableReportChannel* CompletionReporterImpl::channel() const {
  return channel_for_testing_ ? channel_for_testing_
                              : GetCompletionReportChannel();
}

std::string CompletionReporterImpl::ToString() const {
  return "[local-vexa]" + (logger_ ? logger_->ToString() : std::string());
}

void CompletionReporterImpl::SetJoinRoomUserList(
    const std::vector<UserInfo>& users) {
  if (&users != &join_user_list_)
    join_user_list_ = users;
}

// Quality-value store.

mav_base::Optional<uint64_t> CompletionReporterImpl::GetQualityValue(
    uint32_t type,
    uint64_t tinyid,
    uint32_t stream_type,
    uint32_t index) const {
  auto user = quality_values_.find(tinyid);
  if (user == quality_values_.end())
    return mav_base::nullopt;
  auto it = user->second.find(QualityKey(type, stream_type, index));
  if (it == user->second.end())
    return mav_base::nullopt;
  return it->second;
}

void CompletionReporterImpl::SetQualityValue(uint32_t type,
                                             uint64_t tinyid,
                                             uint32_t stream_type,
                                             uint32_t index,
                                             uint64_t value) {
  quality_values_[tinyid][QualityKey(type, stream_type, index)] = value;
}

void CompletionReporterImpl::AddQualityValue(uint32_t type,
                                             uint64_t tinyid,
                                             uint32_t stream_type,
                                             uint32_t index,
                                             uint64_t value) {
  quality_values_[tinyid][QualityKey(type, stream_type, index)] += value;
}

void CompletionReporterImpl::ClearQualityValue(uint32_t type,
                                               uint64_t tinyid,
                                               uint32_t stream_type,
                                               uint32_t index) {
  auto user = quality_values_.find(tinyid);
  if (user != quality_values_.end())
    user->second.erase(QualityKey(type, stream_type, index));
}

uint32_t CompletionReporterImpl::SetAndGetAvgValue(uint64_t tinyid,
                                                   uint32_t key,
                                                   uint32_t value) {
  QualityItem& item = avg_values_[tinyid][key];
  item.sum += value;
  item.count += 1;
  return static_cast<uint32_t>(item.sum / item.count);
}

int32_t CompletionReporterImpl::UpdateLossLevelAndGetNetEvent(
    uint64_t tinyid,
    uint32_t key,
    uint32_t expected,
    uint32_t received) {
  uint32_t level = 0;
  if (expected != 0) {
    const uint64_t kept = static_cast<uint64_t>(received) * 1000 / expected;
    level = kept >= 1000 ? 0 : static_cast<uint32_t>(1000 - kept);
  }
  auto& detectors = loss_detectors_[tinyid];
  auto it = detectors.find(key);
  if (it == detectors.end())
    it = detectors.emplace(key, LevelDetector(50, 5000)).first;
  const uint32_t r = it->second.Update(NowMs(), level);
  if (r <= 50)
    return 0;
  if (r <= 150)
    return 1;
  if (r <= 300)
    return 2;
  return 3;
}

mav_base::Optional<uint32_t> CompletionReporterImpl::LocalRole() const {
  if (!report_.user || !report_.user->role)
    return mav_base::nullopt;
  return *report_.user->role;
}

// Key-path points.

PathEnterRoom& CompletionReporterImpl::EnterRoom() {
  if (!report_.enter_room)
    report_.enter_room.emplace();
  return *report_.enter_room;
}

void CompletionReporterImpl::AddKeyPathPoint(const KeyPathPoint& point) {
  quality_score_.HandleKeyPathPoint(point);
  const int32_t code = static_cast<int32_t>(point.code);
  const uint64_t time = point.time_ms;
  PathReenterRoom* reenter = current_reenter_path_.get();
  const bool reenter_open =
      reenter && reenter->reenter_start && !reenter->reenter_end;
  PathEnterRoom* enter = report_.enter_room ? &*report_.enter_room : nullptr;
  const bool enter_open = enter && enter->join_start && !enter->join_end;

  switch (point.event) {
    case 30001:
      HandleJoinRoomStart(time);
      break;
    case 30002:
      SetIfUnset(EnterRoom().mic_start_begin, time);
      break;
    case 30003:
      SetIfUnset(EnterRoom().camera_init_begin, time);
      break;
    case 30005:
      if (reenter_open && !reenter->access_request_start)
        reenter->access_request_start = time;
      if (enter_open && !enter->access_request_start) {
        enter->access_request_start = time;
        enter->access_request_end.reset();
        enter->access_result.reset();
      }
      break;
    case 30006:
      if (reenter_open && !reenter->enter_request_start)
        reenter->enter_request_start = time;
      if (enter_open && !enter->enter_request_start) {
        enter->enter_request_start = time;
        enter->enter_request_end.reset();
        enter->enter_result.reset();
      }
      break;
    case 30007: {
      PathEnterRoom& path = EnterRoom();
      if (path.join_start)
        SetIfUnset(path.first_video_frame_sent, time);
      break;
    }
    case 30008: {
      PathEnterRoom& path = EnterRoom();
      if (path.join_start)
        SetIfUnset(path.user_list_received, time);
      break;
    }
    case 30009:
      HandleReenterRoomEnd(code, time);
      HandleJoinRoomEnd(code, time);
      break;
    case 30010:
      HandleMicStartEnd(code, time);
      break;
    case 30011:
      SetIfUnset(EnterRoom().camera_init_end, time);
      break;
    case 30013:
      if (reenter_open && reenter->access_request_start) {
        reenter->access_request_end = time;
        reenter->access_result = code;
      }
      if (enter_open && enter->access_request_start &&
          !enter->access_request_end) {
        enter->access_request_end = time;
        enter->access_result = code;
      }
      break;
    case 30014:
      if (reenter_open && reenter->enter_request_start) {
        reenter->enter_request_end = time;
        reenter->enter_result = code;
      }
      if (enter_open && enter->enter_request_start &&
          !enter->enter_request_end) {
        enter->enter_request_end = time;
        enter->enter_result = code;
      }
      break;
    case 30015:
      EnterRoom().audio_api = code;
      break;
    case 31001:
      HandleExitRoomStart(time);
      break;
    case 31002:
      if (report_.exit_room && report_.exit_room->leave_start &&
          !report_.exit_room->leave_end &&
          !report_.exit_room->exit_request_start) {
        report_.exit_room->exit_request_start = time;
        report_.exit_room->exit_request_end.reset();
        report_.exit_room->exit_result.reset();
      }
      break;
    case 31006:
      HandleReqExitRoomEnd(code, time);
      break;
    case 32001: {
      DoRestatPathRecvVideoIfNeeded(point.tinyid, point.stream_type);
      PathRecvVideo* path =
          FindOrCreateRecvVideo(point.tinyid, point.stream_type);
      if (path && !path->first_packet && !path->first_frame_rendered)
        path->first_packet = time;
      break;
    }
    case 32002: {
      PathRecvVideo* path =
          FindOrCreateRecvVideo(point.tinyid, point.stream_type);
      if (path && !path->first_frame_assembled && !path->first_frame_rendered)
        path->first_frame_assembled = time;
      break;
    }
    case 32003: {
      PathRecvVideo* path =
          FindOrCreateRecvVideo(point.tinyid, point.stream_type);
      if (path && !path->first_frame_decoded && !path->first_frame_rendered)
        path->first_frame_decoded = time;
      break;
    }
    case 32004:
      HandleRenderFirstFrameVideo(point.tinyid, point.stream_type, time);
      break;
    case 32005: {
      PathRecvAudio* path = FindOrCreateRecvAudio(point.tinyid);
      if (!path)
        break;
      if (!path->first_packet)
        path->first_packet = time;
      else if (path->first_played)
        path->first_packet = uint64_t{0};
      break;
    }
    case 32006: {
      PathRecvAudio* path = FindOrCreateRecvAudio(point.tinyid);
      if (path && !path->first_played && path->first_packet)
        path->first_played = time;
      break;
    }
    case 32007:
      HandleSubscribeVideo(point.tinyid, point.stream_type, time);
      break;
    case 32008:
      SetQualityValue(kQtRemoteVideoValid, point.tinyid, point.stream_type, 0,
                      static_cast<uint64_t>(point.code));
      break;
    case 32009:
      if (FindRecvVideo(point.tinyid, point.stream_type) &&
          !IsPathRecvVideoComplete(point.tinyid, point.stream_type)) {
        SetQualityValue(kQtRecvVideoPathState, point.tinyid, point.stream_type,
                        0, 2);
      }
      break;
    case 34001:
      HandleReenterRoomStart(code, time);
      break;
    case 35001:
      if (report_.user)
        report_.user->role = static_cast<uint32_t>(code);
      break;
    case 35002:
      quality_values_[kLocalKey][kLocalCaptureKey] = 1;
      break;
    case 35003:
      quality_values_[kLocalKey][kLocalCaptureKey] = 0;
      break;
    case 35004:
      quality_values_[point.tinyid]
                     [kVideoReferenceStrategyKey + point.stream_type] =
                         static_cast<uint64_t>(point.code);
      break;
    case 36001:
      if (!report_.local_stats)
        report_.local_stats.emplace();
      SetIfUnset(report_.local_stats->field_27, static_cast<uint32_t>(code));
      break;
    case 37001:
      if (point.code == 1) {
        in_background_ = true;
        background_since_ms_ = static_cast<int64_t>(time);
      } else {
        in_background_ = false;
      }
      break;
    case 37002:
      last_connected_ms_ = static_cast<int64_t>(time);
      break;
    case 38001:
    case 38002:
    case 38003: {
      Host* host = host_.get();
      if (host && host->IsDataFlagSet(point.tinyid, point.stream_type))
        HandleVideoBlockPoint(point);
      break;
    }
    case 39001:
      HandleError(code, time);
      break;
    case 40001:
      function_using_monitor_.MonitorInvocation(code, point.message);
      break;
    case 41001:
    case 41002:
    case 41003:
      HandleVideoJitterBufferStatusChange(point.tinyid, point.stream_type,
                                          point.code, point.event);
      break;
    case 42001:
      if (enter && enter->join_start)
        SumInto(enter->abnormal_reenter_count, 1u);
      break;
    case 42002: {
      FunctionRequestStats stats(point.message);
      if (stats.event != kFunctionRequestStatsEventNone)
        function_request_stats_.insert_or_assign(stats.event, stats);
      break;
    }
    default:
      break;
  }
}

void CompletionReporterImpl::HandleJoinRoomStart(uint64_t time) {
  SendReenterRoomReport();
  SendReportWithDelay(3000);
  CreateNewReport();
  SetIfUnset(EnterRoom().join_start, time);
}

void CompletionReporterImpl::FillUserInfoFromHost() {
  Host* host = host_.get();
  if (!host || report_.user)
    return;
  const Host::JoinParams params = host->GetJoinParams();
  CompletionUserInfo user;
  user.user_id = params.user_id;
  user.role = params.role;
  user.tinyid = host->GetTinyid();
  report_.user = std::move(user);
}

void CompletionReporterImpl::FillAccessEndpoint() {
  Host* host = host_.get();
  if (!host)
    return;
  const mav_base::Optional<mav_net::IPEndPoint> endpoint =
      host->GetAccessEndpoint();
  if (endpoint && endpoint->address().IsIPv4()) {
    report_.access_ip = PackIPv4(*endpoint);
    report_.access_port = endpoint->port();
  }
}

void CompletionReporterImpl::HandleJoinRoomEnd(int32_t code, uint64_t time) {
  if (!report_.enter_room || !report_.enter_room->join_start ||
      report_.enter_room->join_end) {
    return;
  }
  Host* host = host_.get();
  if (!host)
    return;
  FillUserInfoFromHost();
  FillAccessEndpoint();
  report_.client_ip = host->GetClientAddress();
  PathEnterRoom& enter = *report_.enter_room;
  enter.join_end = time;
  enter.join_result = code;
  if (code != 0) {
    if (enter.access_result && *enter.access_result != 0)
      enter.join_result = *enter.access_result;
    else if (enter.enter_result && *enter.enter_result != 0)
      enter.join_result = *enter.enter_result;
    SendReportWithDelay(0);
  }
  channel()->FlushPacket();
}

void CompletionReporterImpl::HandleReenterRoomEnd(int32_t code, uint64_t time) {
  PathReenterRoom* path = current_reenter_path_.get();
  if (!path || !path->reenter_start || path->reenter_end)
    return;
  path->reenter_end = time;
  path->reenter_result = code;
  if (code != 0) {
    if (path->access_result && *path->access_result != 0)
      path->reenter_result = *path->access_result;
    else if (path->enter_result && *path->enter_result != 0)
      path->reenter_result = *path->enter_result;
  }
}

void CompletionReporterImpl::HandleReenterRoomStart(int32_t reason,
                                                    uint64_t time) {
  if (current_reenter_path_ &&
      finished_reenter_paths_.size() < kMaxReenterPaths) {
    finished_reenter_paths_.push_back(*current_reenter_path_);
  }
  current_reenter_path_ = std::make_unique<PathReenterRoom>();
  current_reenter_path_->reason = static_cast<uint32_t>(reason);
  current_reenter_path_->reenter_start = time;
}

void CompletionReporterImpl::HandleMicStartEnd(int32_t code, uint64_t time) {
  PathEnterRoom& path = EnterRoom();
  SetIfUnset(path.mic_start_end, time);
  SetIfUnset(path.mic_start_result, code);
}

void CompletionReporterImpl::HandleExitRoomStart(uint64_t time) {
  if (!report_.exit_room)
    report_.exit_room.emplace();
  if (!report_.enter_room || !report_.enter_room->join_start)
    return;
  PathExitRoom& exit = *report_.exit_room;
  exit.leave_start = time;
  if (report_.basic) {
    report_.basic->duration_ms =
        static_cast<uint32_t>(time - *report_.enter_room->join_start);
  }
  exit.exit_request_start.reset();
  exit.exit_request_end.reset();
  exit.leave_end.reset();
  exit.exit_result.reset();
  exit.exit_failed.reset();
}

void CompletionReporterImpl::HandleReqExitRoomEnd(int32_t code, uint64_t time) {
  if (!report_.exit_room)
    return;
  PathExitRoom& exit = *report_.exit_room;
  if (!exit.leave_start || !exit.exit_request_start || exit.leave_end ||
      exit.exit_request_end) {
    return;
  }
  exit.exit_request_end = time;
  exit.exit_result = code;
  exit.leave_end = time;
  exit.exit_failed = code != 0 ? 1 : 0;
  SendReenterRoomReport();
  SendReportWithDelay(0);
}

PathRecvVideo* CompletionReporterImpl::FindRecvVideo(uint64_t tinyid,
                                                     uint32_t stream_type) {
  for (PathRecvVideo& path : report_.recv_videos) {
    if (path.user.tinyid == tinyid && path.user.role == kAnchorRole &&
        path.stream_type == stream_type) {
      return &path;
    }
  }
  return nullptr;
}

PathRecvVideo* CompletionReporterImpl::FindOrCreateRecvVideo(
    uint64_t tinyid,
    uint32_t stream_type) {
  if (PathRecvVideo* path = FindRecvVideo(tinyid, stream_type))
    return path;
  Host* host = host_.get();
  if (!host)
    return nullptr;
  PathRecvVideo path;
  path.user.user_id = host->GetRemoteUserId(tinyid);
  path.user.tinyid = tinyid;
  path.user.role = kAnchorRole;
  path.stream_type = stream_type;
  report_.recv_videos.push_back(std::move(path));
  return &report_.recv_videos.back();
}

PathRecvAudio* CompletionReporterImpl::FindOrCreateRecvAudio(uint64_t tinyid) {
  for (PathRecvAudio& path : report_.recv_audios) {
    if (path.user && path.user->tinyid == tinyid &&
        path.user->role == kAnchorRole) {
      return &path;
    }
  }
  Host* host = host_.get();
  if (!host)
    return nullptr;
  PathRecvAudio path;
  path.user.emplace();
  path.user->user_id = host->GetRemoteUserId(tinyid);
  path.user->tinyid = tinyid;
  path.user->role = kAnchorRole;
  report_.recv_audios.push_back(std::move(path));
  return &report_.recv_audios.back();
}

bool CompletionReporterImpl::IsPathRecvVideoComplete(
    uint64_t tinyid,
    uint32_t stream_type) const {
  const auto restarted =
      GetQualityValue(kQtRecvVideoRestarted, tinyid, stream_type, 0);
  return GetQualityValue(kQtSubscribeVideo, tinyid, stream_type, 0) &&
         GetQualityValue(kQtRecvVideoPathState, tinyid, stream_type, 0) ==
             uint64_t{1} &&
         restarted && *restarted == 0;
}

void CompletionReporterImpl::DoRestatPathRecvVideoIfNeeded(
    uint64_t tinyid,
    uint32_t stream_type) {
  if (GetQualityValue(kQtRecvVideoPathState, tinyid, stream_type, 0) !=
      uint64_t{2}) {
    return;
  }
  ClearQualityValue(kQtRecvVideoPathState, tinyid, stream_type, 0);
  SetQualityValue(kQtRecvVideoRestarted, tinyid, stream_type, 0, 1);
  if (PathRecvVideo* path = FindRecvVideo(tinyid, stream_type)) {
    path->first_packet.reset();
    path->first_frame_assembled.reset();
    path->first_frame_decoded.reset();
    path->first_frame_rendered.reset();
  }
}

void CompletionReporterImpl::HandleRenderFirstFrameVideo(uint64_t tinyid,
                                                         uint32_t stream_type,
                                                         uint64_t time) {
  PathRecvVideo* path = FindOrCreateRecvVideo(tinyid, stream_type);
  if (!path || path->first_frame_rendered)
    return;
  path->first_frame_rendered = time;
  if (!GetQualityValue(kQtRecvVideoRestarted, tinyid, stream_type, 0)) {
    const auto subscribed =
        GetQualityValue(kQtSubscribeVideo, tinyid, stream_type, 0);
    if (subscribed &&
        static_cast<int64_t>(*subscribed) < background_since_ms_ &&
        background_since_ms_ < static_cast<int64_t>(time)) {
      SetQualityValue(kQtBackgroundAtSubscribe, tinyid, stream_type, 0, 1);
    }
  }
  if (path->first_packet && path->first_frame_assembled &&
      path->first_frame_decoded) {
    SetQualityValue(kQtRecvVideoPathState, tinyid, stream_type, 0, 1);
  }
}

void CompletionReporterImpl::HandleSubscribeVideo(uint64_t tinyid,
                                                  uint32_t stream_type,
                                                  uint64_t time) {
  DoRestatPathRecvVideoIfNeeded(tinyid, stream_type);
  if (IsPathRecvVideoComplete(tinyid, stream_type))
    return;
  SetQualityValue(kQtSubscribeVideo, tinyid, stream_type, 0, time);
  SetQualityValue(kQtBackgroundAtSubscribe, tinyid, stream_type, 0,
                  in_background_ ? 1 : 0);
  SetQualityValue(kQtRecvVideoRestarted, tinyid, stream_type, 0, 0);
}

void CompletionReporterImpl::HandleVideoBlockPoint(const KeyPathPoint& point) {
  if (point.event == 38001 || in_background_)
    return;
  const int64_t duration = point.code;
  const int64_t now = static_cast<int64_t>(point.time_ms);
  if (now - background_since_ms_ < duration)
    return;
  const mav_base::Optional<uint32_t> role = LocalRole();
  const bool felt = duration < now - last_connected_ms_;
  if (point.event == 38003) {
    if (felt) {
      if (duration != 0 && role) {
        AddQualityValue(kQtVideoRenderingBlock, point.tinyid, point.stream_type,
                        *role,
                        std::min<uint64_t>(static_cast<uint64_t>(duration),
                                           kRenderingBlockCapMs));
      }
    } else {
      mav_logging::LogConfig limit = mavel::LogMessage::DefaultConfig();
      limit.interval_ms = 10000;
      mavel::LogMessage(__FILE__, __LINE__, mavel::kLogMessageLevelInfo,
                        nullptr, "HandleVideoBlock", false, this, limit)
              .stream()
          << ToString() << " not set render block:" << duration
          << "last_connected_ts:" << last_connected_ms_ << "now:" << now;
    }
    return;
  }
  if (duration == 0 || !role)
    return;
  if (felt) {
    AddQualityValue(kQtVideoFeelingBlock, point.tinyid, point.stream_type,
                    *role, static_cast<uint64_t>(duration));
  }
  AddQualityValue(kQtVideoBlockDuration, point.tinyid, point.stream_type, *role,
                  static_cast<uint64_t>(duration));
  AddQualityValue(kQtVideoBlockCount, point.tinyid, point.stream_type, *role,
                  1);
}

void CompletionReporterImpl::HandleVideoJitterBufferStatusChange(
    uint64_t tinyid,
    uint32_t stream_type,
    int64_t time,
    uint32_t event) {
  const mav_base::Optional<uint32_t> role = LocalRole();
  if (!role)
    return;
  const uint64_t last =
      GetQualityValue(kQtJitterLastState, tinyid, stream_type, *role)
          .value_or(kJitterBufferClosed);
  const mav_base::Optional<uint64_t> since_value =
      GetQualityValue(kQtJitterChangeTime, tinyid, stream_type, *role);
  const int64_t since = static_cast<int64_t>(since_value.value_or(0));
  if (since_value && time < since)
    return;
  const uint64_t elapsed = static_cast<uint64_t>(time - since);
  if (last == kJitterBufferFlowing) {
    AddQualityValue(kQtJitterBusy, tinyid, stream_type, *role, elapsed);
  } else if (event == kJitterBufferFlowing && last == kJitterBufferWaiting) {
    AddQualityValue(kQtJitterBusy, tinyid, stream_type, *role, elapsed);
    AddQualityValue(kQtJitterWaiting, tinyid, stream_type, *role, elapsed);
  }
  SetQualityValue(kQtJitterChangeTime, tinyid, stream_type, *role,
                  static_cast<uint64_t>(time));
  SetQualityValue(kQtJitterLastState, tinyid, stream_type, *role, event);
}

void CompletionReporterImpl::HandleError(int32_t code, uint64_t time) {
  if (error_codes_.size() < kMaxErrorCodes)
    error_codes_.insert(code);
  if (code == 10001 || code == 10003 || code == 10004)
    HandleMicStartEnd(code, time);
}

std::string CompletionReporterImpl::RoomIdText() const {
  Host* host = host_.get();
  if (!host)
    return std::string();
  const Host::JoinParams params = host->GetJoinParams();
  return params.str_room_id.empty() ? mav_base::NumberToString(params.room_id)
                                    : params.str_room_id;
}

void CompletionReporterImpl::CreateNewReport() {
  Host* host = host_.get();
  if (!host)
    return;
  const Host::JoinParams params = host->GetJoinParams();
  report_.app_id = params.app_id;
  if (!report_.user) {
    CompletionUserInfo user;
    user.user_id = params.user_id;
    user.role = params.role;
    report_.user = std::move(user);
  }
  if (!report_.basic) {
    const internal::PlatformSettings platform = host->GetPlatformSettings();
    CompletionBasicInfo basic;
    basic.sdk_version = mavel::GetSDKVersion();
    basic.platform_number = platform.platform_type;
    basic.platform = platform.platform_name;
    basic.os_version = platform.system_version;
    basic.package_name = mavel::SystemInfo::GetAppPackageName();
    basic.network_number_1 = platform.value_1;
    basic.network_number_2 = platform.value_2;
    const bool room_plain = params.room_scene == 1;
    const bool app_plain = params.app_scene == 1;
    basic.scene = room_plain && app_plain ? 0
                  : app_plain             ? 1
                  : room_plain            ? 2
                                          : 3;
    report_.basic = std::move(basic);
  }
  report_.room_id = RoomIdText();
}

void CompletionReporterImpl::ClearReport() {
  report_ = CompletionReport();
  avg_values_.clear();
  quality_values_.clear();
  error_codes_.clear();
  in_background_ = false;
  background_since_ms_ = 0;
  last_connected_ms_ = 0;
  quality_score_.Reset();
  join_user_list_.clear();
  function_request_stats_.clear();
  if (Host* host = host_.get())
    host->ClearFunctionRequestStatsCache();
}

// Statistics accumulation.

mav_base::Optional<uint32_t> CompletionReporterImpl::GetAccumulatedStatsValue(
    uint32_t quality_type,
    uint64_t tinyid,
    uint32_t stream_type) const {
  const mav_base::Optional<uint32_t> role = LocalRole();
  if (!role)
    return mav_base::nullopt;
  for (const CompletionRemoteStatistics& entry : report_.remote_stats) {
    if (!entry.user || entry.user->tinyid != tinyid ||
        entry.user->role != *role || entry.field_20 != stream_type) {
      continue;
    }
    if (quality_type == 40008)
      return entry.field_9;
    if (quality_type == 40009)
      return entry.field_10;
    return mav_base::nullopt;
  }
  return mav_base::nullopt;
}

void CompletionReporterImpl::UpdateRoomStats(const RoomStats& stats) {
  quality_score_.UpdateRoomStats(stats);
  if (!stats.p1 || !stats.p1->user_id || !stats.p1->tinyid || !stats.p1->role)
    return;
  const RoomUserInfo& sample_user = *stats.p1;
  if (report_.user) {
    if (report_.user->user_id != sample_user.user_id)
      return;
    if (report_.user->tinyid && report_.user->tinyid != sample_user.tinyid)
      return;
  } else {
    report_.user.emplace();
    report_.user->user_id = sample_user.user_id;
    report_.user->tinyid = sample_user.tinyid;
  }
  if (!report_.user->tinyid)
    report_.user->tinyid = sample_user.tinyid;
  report_.user->role = sample_user.role;

  const uint64_t tinyid = *sample_user.tinyid;
  AccumulateBasic(tinyid, stats);
  AccumulateLocal(tinyid, stats);
  AccumulateRemote(stats);
  AccumulateRemoteAll(stats);
}

void CompletionReporterImpl::AccumulateBasic(uint64_t tinyid,
                                             const RoomStats& stats) {
  if (!report_.basic || !stats.p2)
    return;
  const RoomBasicInfo& s = *stats.p2;
  CompletionBasicInfo& b = *report_.basic;
  auto avg = [&](const mav_base::Optional<uint32_t>& source, uint32_t key,
                 mav_base::Optional<uint32_t>& target) {
    if (source)
      target = SetAndGetAvgValue(tinyid, key, *source);
  };
  avg(s.p1, 400012000, b.avg_app_cpu);
  avg(s.p2, 400013000, b.avg_sys_cpu);
  avg(s.p3, 40017000, b.avg_basic_3);
  if (s.p3) {
    MinInto(b.basic_3_lowest, *s.p3);
    MaxInto(b.basic_3_highest, basic_level_detector_.Update(NowMs(), *s.p3));
  }
  avg(s.p4, 40018000, b.avg_memory);
  avg(s.p5, 40019000, b.avg_basic_5);
  avg(s.p6, 40093000, b.avg_basic_6);
  avg(s.p7, 40025000, b.capture_thread_health);
  avg(s.p8, 40032000, b.play_thread_health);
  avg(s.p9, 40124000, b.device_play_delay);
  if (s.p10)
    b.network_type = s.p10;
  avg(s.p11, 40055000, b.avg_basic_11);
  avg(s.p12, 40056000, b.avg_basic_12);
  avg(s.p13, 40121000, b.main_thread_task_delay_us);
  avg(s.p14, 40122000, b.avg_thread_task_delay_us);
  avg(s.p15, 40123000, b.avg_thread_task_jitter_ms);
  if (s.p16)
    b.max_stuck_thread_num = s.p16;
  if (s.p17)
    b.is_memory_leak = s.p17;
}

void CompletionReporterImpl::AccumulateLocal(uint64_t tinyid,
                                             const RoomStats& stats) {
  if (report_.user->role == kAudienceRole)
    return;
  if (!report_.local_stats)
    report_.local_stats.emplace();
  if (!stats.p3)
    return;
  const RoomLocalStats& s = *stats.p3;
  CompletionLocalStatistics& l = *report_.local_stats;
  auto avg = [&](const mav_base::Optional<uint32_t>& source, uint32_t key,
                 mav_base::Optional<uint32_t>& target) {
    if (source)
      target = SetAndGetAvgValue(tinyid, key, *source);
  };
  l.field_2 = s.p1;
  avg(s.p2, 40034002, l.field_4);
  avg(s.p3, 40035002, l.field_5);
  if (s.p4)
    l.field_6 = l.field_6.value_or(0) | *s.p4;
  l.field_38 = s.p5;
  l.field_7 = s.p6;
  avg(s.p7, 40034007, l.field_8);
  avg(s.p8, 40035007, l.field_9);
  if (s.p9)
    l.field_10 = l.field_10.value_or(0) | *s.p9;
  l.field_39 = s.p10;
  l.field_11 = s.p11;
  if (GetQualityValue(40050, kLocalKey, 0, 0) == uint64_t{1})
    avg(s.p12, 40066000, l.field_14);
  avg(s.p13, 40102001, l.field_28);
  if (s.p14 && s.p15) {
    SumInto(l.field_42, *s.p14);
    SumInto(l.field_43, *s.p15);
    if (int32_t event =
            UpdateLossLevelAndGetNetEvent(tinyid, 1, *s.p14, *s.p15))
      l.bad_net_events.insert(event);
  }
  if (s.p21 && report_.enter_room)
    report_.enter_room->local_21 = s.p21;
  if (s.p23)
    l.field_34 = s.p23;
  if (s.p24)
    l.field_35 = s.p24;
  if (s.p25)
    l.field_36 = s.p25;

  for (const RoomLocalVideoExtraStats& e : s.p16) {
    if (!e.p1)
      continue;
    const uint32_t st = *e.p1;
    auto it = std::find_if(l.video_extras.begin(), l.video_extras.end(),
                           [st](const CompletionLocalVideoExtra& x) {
                             return x.stream_type == st;
                           });
    if (it == l.video_extras.end()) {
      CompletionLocalVideoExtra extra;
      extra.stream_type = st;
      l.video_extras.push_back(std::move(extra));
      it = l.video_extras.end() - 1;
    }
    CompletionLocalVideoExtra& x = *it;
    avg(e.p2, 40103000 + st, x.field_2);
    avg(e.p3, 40104000 + st, x.field_3);
    avg(e.p4, 40105000 + st, x.field_4);
    avg(e.p5, 40106000 + st, x.uplink_video_delay_ms);
    avg(e.p6, 40107000 + st, x.uplink_video_final_loss);
    if (e.p7 && *e.p7 != 0.0)
      x.field_7 = e.p7;
    if (e.p8 && *e.p8 != 0.0)
      x.fps_health = e.p8;
    if (e.p9 && *e.p9 != 0.0)
      x.bitrate_health = e.p9;
    if (e.p10 && *e.p10 != 0)
      x.uplink_time_cost = e.p10;
    if (e.p13 && e.p14) {
      SumInto(x.expected_packets, *e.p13);
      SumInto(x.received_packets, *e.p14);
      if (int32_t event =
              UpdateLossLevelAndGetNetEvent(tinyid, st, *e.p13, *e.p14)) {
        x.bad_net_events.insert(event);
      }
    }
  }

  if (stats.p2 && stats.p2->p7 && s.p18) {
    const uint32_t health = *stats.p2->p7;
    SumInto(l.field_1, s.p19 && *s.p19 != 0 ? 1u : 0u);
    SumInto(l.field_40, s.p20.value_or(0));
    SumInto(l.field_30, health > 2100 || health < 1900 ? 1u : 0u);
    SumInto(l.field_25, s.p17.value_or(0) & 1u);
    l.field_31 = SetAndGetAvgValue(tinyid, 40115000, *s.p18);
    SumInto(l.field_32, *s.p18 > 15 ? 1u : 0u);
    SumInto(l.field_33, 1u);
  }
}

void CompletionReporterImpl::AccumulateRemote(const RoomStats& stats) {
  const int64_t now = NowMs();
  for (const RoomRemoteStats& s : stats.p4) {
    if (!s.p1 || !s.p1->tinyid || !s.p1->role || !s.p13)
      continue;
    const uint64_t tinyid = *s.p1->tinyid;
    const uint32_t role = *s.p1->role;
    const uint32_t st = *s.p13;
    if (st != kStreamTypeAudio) {
      const auto valid = GetQualityValue(kQtRemoteVideoValid, tinyid, st, 0);
      if (!valid || *valid == 0)
        continue;
    }
    auto it =
        std::find_if(report_.remote_stats.begin(), report_.remote_stats.end(),
                     [&](const CompletionRemoteStatistics& r) {
                       return r.user && r.user->tinyid == tinyid &&
                              r.user->role == role && r.field_20 == st;
                     });
    if (it == report_.remote_stats.end()) {
      CompletionRemoteStatistics entry;
      entry.user.emplace();
      entry.user->user_id = s.p1->user_id;
      entry.user->tinyid = tinyid;
      entry.user->role = role;
      report_.remote_stats.push_back(std::move(entry));
      it = report_.remote_stats.end() - 1;
    }
    CompletionRemoteStatistics& r = *it;
    r.field_20 = st;
    if (s.p35 && s.p36) {
      AddQualityValue(kQtDecodableFrames, tinyid, st, role, *s.p35);
      AddQualityValue(kQtTotalFrames, tinyid, st, role, *s.p36);
    }
    const uint32_t role10 = 10 * role;
    if (s.p2) {
      if (!in_background_)
        r.field_2 = SetAndGetAvgValue(tinyid, 40001000 + st + role10, *s.p2);
      if (*s.p2 != 0) {
        SetQualityValue(kQtRemoteNonZeroAt, tinyid, st, 0,
                        static_cast<uint64_t>(now));
        SetQualityValue(kQtRemoteZeroRun, tinyid, st, 0, 0);
      } else if (!in_background_) {
        AddQualityValue(kQtRemoteZeroRun, tinyid, st, 0, 1);
        const uint64_t run = *GetQualityValue(kQtRemoteZeroRun, tinyid, st, 0);
        const int64_t since = static_cast<int64_t>(
            GetQualityValue(kQtRemoteNonZeroAt, tinyid, st, 0).value_or(0));
        if (run > 14 && now - since > 30000)
          SetQualityValue(kQtRemoteStalled, tinyid, st, 0, 1);
      }
    }
    auto avg = [&](const mav_base::Optional<uint32_t>& source, uint32_t key,
                   mav_base::Optional<uint32_t>& target) {
      if (source)
        target = SetAndGetAvgValue(tinyid, key, *source);
    };
    if (s.p3)
      r.field_3 = s.p3;
    if (s.p4)
      r.field_4 = s.p4;
    avg(s.p5, 40004000 + st + role10, r.field_5);
    if (s.p6)
      r.field_7 = s.p6;
    avg(s.p7, 40007000 + role, r.field_8);
    if (s.p8)
      SumInto(r.field_9, *s.p8);
    if (s.p9)
      SumInto(r.field_10, *s.p9);
    avg(s.p10, 40096000 + st + role10, r.field_15);
    avg(s.p11, 40095000 + role, r.field_16);
    avg(s.p12, 40020000 + st + role10, r.field_17);
    avg(s.p27, 40108000 + st + role10, r.field_56);
    avg(s.p28, 40109000 + st + role10, r.field_57);
    if (s.p14)
      r.field_21 = r.field_21.value_or(0) | *s.p14;
    r.field_63 = s.p15;
    if (s.p16)
      SumInto(r.field_27, *s.p16);
    avg(s.p17, 40031000 + role, r.field_28);
    avg(s.p18, 40051000 + role, r.field_33);
    avg(s.p20, 40067000 + role, r.field_43);
    avg(s.p29, 40110000 + st + role10, r.field_55);
    avg(s.p37, 40113000 + st + role10, r.field_61);
    avg(s.p38, 40114000 + st + role10, r.field_62);
    r.field_46 = s.p21;
    r.field_47 = s.p22;
    if (s.p30)
      r.field_58 = s.p30;
    if (s.p31)
      r.field_59 = s.p31;
    if (s.p32)
      r.field_64 = s.p32;
    if (s.p39 && s.p40) {
      SumInto(r.field_66, *s.p39);
      SumInto(r.field_67, *s.p40);
      if (int32_t event =
              UpdateLossLevelAndGetNetEvent(tinyid, st, *s.p39, *s.p40)) {
        r.bad_net_events.insert(event);
      }
    }
  }
}

void CompletionReporterImpl::AccumulateRemoteAll(const RoomStats& stats) {
  if (!report_.remote_all)
    report_.remote_all.emplace();
  CompletionRemoteAllStatistics& a = *report_.remote_all;
  const uint64_t tinyid = *stats.p1->tinyid;
  if (!stats.p4.empty()) {
    if (stats.p4[0].p33)
      a.field_12 = stats.p4[0].p33;
    if (stats.p4[0].p34)
      a.field_13 = stats.p4[0].p34;
  }
  if (!stats.p2 || !stats.p2->p8)
    return;
  mav_base::Optional<uint32_t> max8, max24, max25, max26, max11;
  uint32_t n = 0;
  uint64_t weight_sum = 0;
  uint64_t weighted = 0;
  bool had_zero = false;
  for (const RoomRemoteStats& s : stats.p4) {
    if (!s.p1 || !s.p1->tinyid || !s.p1->role || !s.p13)
      continue;
    if (s.p8)
      MaxInto(max8, *s.p8);
    if (s.p24)
      MaxInto(max24, *s.p24);
    if (s.p25)
      MaxInto(max25, *s.p25);
    if (s.p26)
      MaxInto(max26, *s.p26);
    if (s.p11)
      MaxInto(max11, *s.p11);
    if (s.p23) {
      ++n;
      const uint32_t w = s.p20.value_or(0);
      weight_sum += w;
      weighted += static_cast<uint64_t>(w) * *s.p23;
      had_zero = had_zero || *s.p23 == 0;
    }
  }
  mav_base::Optional<uint32_t> mean;
  if (n > 0) {
    const uint32_t health = *stats.p2->p8;
    SumInto(a.field_1, health > 2100 || health < 1900 ? 1u : 0u);
    a.participants = std::max(a.participants, n + 1);
    mean = weight_sum != 0 ? static_cast<uint32_t>(weighted / weight_sum)
                           : (had_zero ? 0u : 100u);
  }
  if (max8) {
    SetIfUnset(a.field_3, 0u);
    SetIfUnset(a.field_4, 0u);
    if (*max8 >= 500)
      *a.field_4 += 1;
    else if (*max8 >= kAudioDownlinkBlockMediumThresholdMs)
      *a.field_3 += 1;
    a.field_2 = SetAndGetAvgValue(tinyid, 40117000, *max8);
  }
  if (mean) {
    SetIfUnset(a.field_6, 0u);
    SetIfUnset(a.field_7, 0u);
    if (*mean <= kAudioSubjectiveScoreVeryBadThreshold)
      *a.field_7 += 1;
    else if (*mean <= kAudioSubjectiveScoreBadThreshold)
      *a.field_6 += 1;
    a.field_5 = SetAndGetAvgValue(tinyid, 40116000, *mean);
    SumInto(a.field_11, 1u);
  }
  if (max24)
    SumInto(a.field_8, *max24);
  if (max25)
    SumInto(a.field_9, *max25);
  if (max26)
    SumInto(a.field_10, *max26);
  if (max11) {
    uint32_t play_delay = 0;
    auto user = avg_values_.find(tinyid);
    if (user != avg_values_.end()) {
      auto it = user->second.find(40124000);
      if (it != user->second.end() && it->second.count != 0)
        play_delay = static_cast<uint32_t>(it->second.sum / it->second.count);
    }
    a.field_14 = SetAndGetAvgValue(tinyid, 40120000, *max11) + play_delay;
  }
}

// Preparation and sending.

bool CompletionReporterImpl::IsUserStreamAvailable(uint64_t tinyid,
                                                   uint32_t stream_type) const {
  Host* host = host_.get();
  if (!host)
    return false;
  for (const UserInfo& user : join_user_list_) {
    if (user.tinyid == tinyid)
      return host->IsStreamAvailable(user.media_state, stream_type);
  }
  return false;
}

void CompletionReporterImpl::PreparePathRecvAudioReport() {
  std::vector<PathRecvAudio> kept;
  for (PathRecvAudio& path : report_.recv_audios) {
    if (!path.user || !path.user->tinyid ||
        !IsUserStreamAvailable(*path.user->tinyid, kStreamTypeAudio) ||
        !path.first_packet || !path.first_played ||
        *path.first_played < *path.first_packet) {
      continue;
    }
    path.join_start =
        report_.enter_room ? report_.enter_room->join_start : mav_base::nullopt;
    kept.push_back(std::move(path));
  }
  report_.recv_audios = std::move(kept);
}

void CompletionReporterImpl::PreparePathRecvVideoReport(uint32_t mode) {
  std::vector<PathRecvVideo> kept;
  for (PathRecvVideo& path : report_.recv_videos) {
    const uint32_t st = path.stream_type;
    if (st == 0 || !path.user.tinyid)
      continue;
    const uint64_t tinyid = *path.user.tinyid;
    const auto subscribed = GetQualityValue(kQtSubscribeVideo, tinyid, st, 0);
    if (!subscribed || GetQualityValue(kQtBackgroundAtSubscribe, tinyid, st,
                                       0) == uint64_t{1}) {
      continue;
    }
    const bool all_times = path.first_packet && path.first_frame_assembled &&
                           path.first_frame_decoded &&
                           path.first_frame_rendered;
    if (all_times) {
      if (*path.first_frame_assembled < *path.first_packet ||
          *path.first_frame_decoded < *path.first_frame_assembled ||
          *path.first_frame_rendered < *path.first_frame_decoded) {
        continue;
      }
      const auto restarted =
          GetQualityValue(kQtRecvVideoRestarted, tinyid, st, 0);
      if (restarted && *restarted != 0)
        continue;
    }
    const mav_base::Optional<uint64_t> join_start =
        report_.enter_room ? report_.enter_room->join_start : mav_base::nullopt;
    if (mode == 1 && IsUserStreamAvailable(tinyid, st) && join_start &&
        *subscribed <= *join_start + kJoinStartGraceMs) {
      path.wait_start_join = *join_start;
    } else if (all_times && *path.first_packet < *subscribed) {
      path.wait_start_subscribe = *path.first_packet;
    } else {
      path.wait_start_subscribe = *subscribed;
    }
    ToUnixMs(path.first_packet);
    ToUnixMs(path.first_frame_assembled);
    ToUnixMs(path.first_frame_decoded);
    ToUnixMs(path.first_frame_rendered);
    ToUnixMs(path.wait_start_join);
    ToUnixMs(path.wait_start_subscribe);
    if (!all_times)
      path.first_frame_rendered = uint64_t{kIncompletePathMark};
    kept.push_back(std::move(path));
  }
  report_.recv_videos = std::move(kept);
}

void CompletionReporterImpl::PrepareNtpServiceCorrectionReport() {
  mavel::NtpService* ntp = mavel::NtpService::GetInstance();
  if (!ntp)
    return;
  const uint32_t uses = ntp->GetAndResetFunctionUsingMonitorCount();
  for (uint32_t i = 0; i < uses; ++i)
    AddKeyPathPoint(KeyPathPoint(40001, 1202, std::string()));
  for (const auto& [kind, entry] : ntp->GetAndResetRequestStats()) {
    FunctionRequestStats stats(static_cast<FunctionRequestStatsEvent>(1202));
    stats.avg_cost_ms = entry.avg_cost_ms;
    stats.max_cost_ms = entry.max_cost_ms;
    stats.request_count = entry.request_count;
    stats.success_count = entry.success_count;
    stats.error_codes[entry.is_default_domain ? 1 : 0] =
        static_cast<int32_t>(entry.fail_count);
    report_.function_request_stats.emplace_back(stats.event, stats);
  }
  if (ntp->CheckNtpErrorAndResetIfNeeded())
    AddKeyPathPoint(KeyPathPoint(39001, 30013, uint64_t{0}));
}

void CompletionReporterImpl::PrepareRemoteVideoStats() {
  const int64_t now = NowMs();
  std::vector<CompletionRemoteStatistics> kept;
  for (CompletionRemoteStatistics& r : report_.remote_stats) {
    const uint32_t st = r.field_20.value_or(0);
    const bool video = st == kStreamTypeBigVideo ||
                       st == kStreamTypeSmallVideo || st == kStreamTypeSubVideo;
    if (!video || !r.user || !r.user->tinyid || !r.user->role) {
      kept.push_back(std::move(r));
      continue;
    }
    const uint64_t tinyid = *r.user->tinyid;
    const uint32_t role = *r.user->role;
    if (!GetQualityValue(kQtSubscribeVideo, tinyid, st, 0))
      continue;
    auto value = [&](uint32_t type, uint32_t index) {
      return static_cast<uint32_t>(
          GetQualityValue(type, tinyid, st, index).value_or(0));
    };
    r.field_51 = value(40094, 0);
    r.field_6 = value(kQtVideoBlockDuration, role);
    r.field_26 = value(kQtVideoBlockCount, role);
    r.field_52 = value(kQtVideoRenderingBlock, role);
    const auto felt = GetQualityValue(kQtVideoFeelingBlock, tinyid, st, role);
    if (felt)
      r.field_42 = static_cast<uint32_t>(*felt);
    else
      r.field_42.reset();
    HandleVideoJitterBufferStatusChange(tinyid, st, now, kJitterBufferClosed);
    r.field_53 = value(kQtJitterWaiting, role);
    r.field_54 = value(kQtJitterBusy, role);
    const uint64_t decodable = value(kQtDecodableFrames, role);
    const uint64_t total = value(kQtTotalFrames, role);
    uint64_t ratio = 0;
    if (total != 0 && decodable <= total) {
      ratio = decodable * 1000 / total;
      r.field_60 = static_cast<uint32_t>(ratio);
    }
    mav_logging::LogConfig limit = mavel::LogMessage::DefaultConfig();
    limit.interval_ms = 1000;
    limit.lines_per_interval = 10;
    limit.max_total_lines = 100;
    mavel::LogMessage(__FILE__, __LINE__, mavel::kLogMessageLevelInfo, nullptr,
                      "PrepareReport", false, this, limit)
            .stream()
        << ToString() << " Network Decodable Frame Stat: (" << decodable
        << ", " << total << ") tiny: " << tinyid << " stream type: " << st
        << " ratio: " << ratio;
    kept.push_back(std::move(r));
  }
  report_.remote_stats = std::move(kept);
}

uint32_t CompletionReporterImpl::NextRandom() {
  return static_cast<uint32_t>(random_());
}

bool CompletionReporterImpl::PrepareReport() {
  Host* host = host_.get();
  if (!host)
    return false;
  if (!report_.enter_room || !report_.enter_room->join_start ||
      !report_.enter_room->join_end) {
    ClearReport();
    LOG(WARNING) << ToString()
                 << " enter room not complete! discard completion report";
    if (on_discard_)
      on_discard_();
    return false;
  }
  FillUserInfoFromHost();
  PreparePathRecvAudioReport();
  PreparePathRecvVideoReport(host->GetJoinParams().recv_mode);
  report_.function_request_stats.assign(function_request_stats_.begin(),
                                        function_request_stats_.end());
  PrepareNtpServiceCorrectionReport();
  report_.error_codes.assign(error_codes_.begin(), error_codes_.end());
  if (!report_.access_ip || !report_.access_port)
    FillAccessEndpoint();
  if (!report_.room_id)
    report_.room_id = RoomIdText();
  if (!report_.client_ip)
    report_.client_ip = host->GetClientAddress();
  report_.report_time_ms = internal::GetNtpTime();
  report_.random = NextRandom();
  PrepareRemoteVideoStats();

  uint32_t expected = 0;
  uint32_t successful = 0;
  if (mavel::LogUploaderInterface* uploader =
          mavel::LogUploaderInterface::GetInstance()) {
    for (const auto& stats : uploader->GetUploadStats()) {
      expected += stats.expected_upload_count;
      successful += stats.successful_upload_count;
    }
  }
  report_.success_rates.emplace_back(expected, successful);

  if (report_.basic && report_.basic->duration_ms &&
      *report_.basic->duration_ms > kSessionUsageMinMs) {
    report_.function_infos = function_using_monitor_.GetFunctionUsingInfos();
  }
  if (report_.basic) {
    for (const auto& info : core::ZyThreadManager::GetExceptionInfos()) {
      if (report_.basic->exceptional_threads.size() >= kMaxExceptionalThreads)
        break;
      CompletionExceptionalThreadsInfo record;
      record.business_id = static_cast<uint32_t>(info.business_id);
      record.watchdog_option = static_cast<uint32_t>(info.watch_option);
      record.value = info.max_value;
      record.count = info.count;
      report_.basic->exceptional_threads.push_back(record);
    }
  }
  quality_score_.FillQosScoreReport(report_);
  if (report_.remote_all && report_.remote_all->field_2 &&
      *report_.remote_all->field_2 > kAudioDownlinkBlockMaxThresholdMs) {
    report_.remote_all->field_2 = kAudioDownlinkBlockMaxThresholdMs;
  }
  return true;
}

mavel::CopyOnWriteBuffer CompletionReporterImpl::BuildSsoRequestPacketBuffer(
    const mavel::CopyOnWriteBuffer& payload) const {
  CompletionReportRequest request;
  request.app_id = report_.app_id.value_or(0);
  request.tinyid =
      report_.user && report_.user->tinyid ? *report_.user->tinyid : 0;
  request.time = static_cast<uint32_t>(report_.report_time_ms.value_or(0));
  request.random = report_.random.value_or(0);
  request.content.content_type = 1001;
  request.content.payload = payload;
  const mavel::CopyOnWriteBuffer body = SerializeRecord(request);

  SsoRequestPacket packet;
  packet.version = 2000;
  packet.flag = 2;
  packet.kind = 30;
  packet.header.seq = request.random & 0x7fffffff;
  packet.header.app_id = request.app_id;
  packet.header.id[0] = static_cast<uint8_t>(request.app_id >> 24);
  packet.header.id[1] = static_cast<uint8_t>(request.app_id >> 16);
  packet.header.id[2] = static_cast<uint8_t>(request.app_id >> 8);
  packet.header.id[3] = static_cast<uint8_t>(request.app_id);
  packet.header.command = kQualityReportCommand;
  packet.header.command_length =
      static_cast<uint32_t>(packet.header.command.size());
  packet.body = body;
  return PackSsoRequestPacket(packet);
}

void CompletionReporterImpl::SendReportWithDelay(int64_t delay_ms) {
  if (!PrepareReport())
    return;
  quality_score_.ReportQualityScore(report_);
  const mavel::CopyOnWriteBuffer payload = SerializeRecord(report_);
  const mavel::CopyOnWriteBuffer packet = BuildSsoRequestPacketBuffer(payload);
  if (packet.size() != 0) {
    const char* data = packet.cdata<char>();
    if (delay_ms == 0) {
      channel()->SendPacket(data, packet.size(), true, false);
    } else {
      channel()->SendPacketWithDelay(
          data, packet.size(), true,
          mav_base::TimeDelta::FromMilliseconds(delay_ms));
    }
    if (on_send_)
      on_send_("report", delay_ms, payload, packet);
  }
  function_using_monitor_.Clear();
  ClearReport();
}

void CompletionReporterImpl::SendReenterRoomReport() {
  Host* host = host_.get();
  if (!host || !current_reenter_path_)
    return;
  if (!report_.user) {
    finished_reenter_paths_.clear();
    current_reenter_path_.reset();
    return;
  }
  if (finished_reenter_paths_.size() < kMaxReenterPaths) {
    const mav_base::Optional<mav_net::IPEndPoint> endpoint =
        host->GetAccessEndpoint();
    if (endpoint && endpoint->address().IsIPv4()) {
      current_reenter_path_->access_ip = PackIPv4(*endpoint);
      current_reenter_path_->access_port = endpoint->port();
    }
    finished_reenter_paths_.push_back(*current_reenter_path_);
  }
  PathReenterRoomReport reenter_report;
  reenter_report.app_id = host->GetJoinParams().app_id;
  reenter_report.user = report_.user;
  reenter_report.basic = report_.basic;
  reenter_report.report_time_ms = internal::GetNtpTime();
  reenter_report.random = NextRandom();
  reenter_report.room_id = RoomIdText();
  size_t next = 0;
  while (next < finished_reenter_paths_.size()) {
    const size_t end =
        std::min(next + kReenterPathsPerReport, finished_reenter_paths_.size());
    reenter_report.reenters.assign(finished_reenter_paths_.begin() + next,
                                   finished_reenter_paths_.begin() + end);
    next = end;
    const mavel::CopyOnWriteBuffer payload = SerializeRecord(reenter_report);
    const mavel::CopyOnWriteBuffer packet =
        BuildSsoRequestPacketBuffer(payload);
    if (packet.size() == 0)
      continue;
    channel()->SendPacket(packet.cdata<char>(), packet.size(), true, false);
    if (on_send_)
      on_send_("reenter", 0, payload, packet);
  }
  finished_reenter_paths_.clear();
  current_reenter_path_.reset();
}

}  // namespace vexa
