// CompletionReporterImpl: the key-path points and the report paths they
// fill (room entry and exit, re-entry, first frames, subscriptions, video
// blocks and the jitter buffer's states).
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
#include "mavel_base/data_report/https/reliable_report_channel_https.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/log/log_uploader_interface.h"
#include "mavel_base/ntp_service.h"
#include "mavel_base/system/system_info.h"
#include "vexa/internal/internal_utils.h"
#include "vexa/stats/completion_reporter_shared.h"
#include "vexa/stats/sso_request_packet.h"

namespace vexa {

using completion_report::kAnchorRole;
using completion_report::kJitterBufferClosed;
using completion_report::kJitterBufferFlowing;
using completion_report::kJitterBufferWaiting;
using completion_report::kLocalCaptureKey;
using completion_report::kMaxErrorCodes;
using completion_report::kMaxReenterPaths;
using completion_report::kQtBackgroundAtSubscribe;
using completion_report::kQtJitterBusy;
using completion_report::kQtJitterChangeTime;
using completion_report::kQtJitterLastState;
using completion_report::kQtJitterWaiting;
using completion_report::kQtRecvVideoPathState;
using completion_report::kQtRecvVideoRestarted;
using completion_report::kQtRemoteVideoValid;
using completion_report::kQtSubscribeVideo;
using completion_report::kQtVideoBlockCount;
using completion_report::kQtVideoBlockDuration;
using completion_report::kQtVideoFeelingBlock;
using completion_report::kQtVideoRenderingBlock;
using completion_report::kRenderingBlockCapMs;
using completion_report::kVideoReferenceStrategyKey;
using completion_report::PackIPv4;
using completion_report::SetIfUnset;
using completion_report::SumInto;

// Turns a stream of timed key-path points into the fields of report_. AddKeyPathPoint dispatches
// on the event number: simple points are stored inline, and the rest go to handlers for join,
// re-entry, exit, received video, blocks and jitter buffer. Most times are written once, so the
// first occurrence wins, and an end counts only after its start. Received-video handlers share
// small state values, stored per user and stream, that decide whether a path is complete or must
// be measured again. A join start calls the send functions before CreateNewReport fills report_
// for the next room.
PathEnterRoom& CompletionReporterImpl::EnterRoom() {
  if (!report_.enter_room)
    report_.enter_room.emplace();
  return *report_.enter_room;
}

// Passes the point to quality_score_ first, so that object also sees events that have no case
// below. The open flags describe the state before this point: a path is open once its start is set
// and its end is not. Access and enter requests that arrive outside an open join or re-entry are
// therefore ignored.
void CompletionReporterImpl::AddKeyPathPoint(const KeyPathPoint& point) {
  quality_score_.HandleKeyPathPoint(point);
  // Handlers of result codes take this 32-bit copy. The cases that use the code as a duration, a
  // time or a stored 64-bit value read point.code instead, so they keep the full width.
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
      // Only the first access request of an open join is timed. Its end and result are cleared
      // with it, because case 30013 accepts an answer only while the end is unset.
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
      // EnterRoom() creates the path if there is none, but the time is kept only once join_start
      // is set. A frame sent before any join leaves an empty path behind and no time.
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
      // One event ends both kinds of entry. Each handler checks its own start and end, so the
      // point closes whichever path is open and does nothing to the other.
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
      // For a re-entry a later answer replaces the earlier one, since the end is not checked here.
      // The join path below keeps its first answer.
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
      // The exit request is timed once, between leave start and leave end. HandleReqExitRoomEnd
      // later refuses an answer unless this time is set.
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
      // Must run before the time is stored. If the path was marked for a restart, this clears its
      // old times, and the packet then counts as the first one of the new measurement.
      DoRestatPathRecvVideoIfNeeded(point.tinyid, point.stream_type);
      PathRecvVideo* path =
          FindOrCreateRecvVideo(point.tinyid, point.stream_type);
      // Once a frame has been rendered the path is frozen, so late packet, assembly or decode
      // points can't fill a gap with a time after the render.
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
      // The first packet sets the time, and repeats before playback change nothing. A repeat after
      // playback stores 0, which is a present value, so later packet points never put a real time
      // there again.
      if (!path->first_packet)
        path->first_packet = time;
      else if (path->first_played)
        path->first_packet = uint64_t{0};
      break;
    }
    case 32006: {
      PathRecvAudio* path = FindOrCreateRecvAudio(point.tinyid);
      // Playback counts only after a packet was seen, so first_played is not set on a path without
      // first_packet.
      if (path && !path->first_played && path->first_packet)
        path->first_played = time;
      break;
    }
    case 32007:
      HandleSubscribeVideo(point.tinyid, point.stream_type, time);
      break;
    case 32008:
      // AccumulateRemote reads this value back, also with role 0, and skips a video stream whose
      // value is absent or 0.
      SetQualityValue(kQtRemoteVideoValid, point.tinyid, point.stream_type, 0,
                      static_cast<uint64_t>(point.code));
      break;
    case 32009:
      // State 2 asks for the path to be measured again. It is set only on an existing path that is
      // not complete, and DoRestatPathRecvVideoIfNeeded consumes it at the next first-packet or
      // subscribe point.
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
      // Written straight into the map under a ready-made key. kLocalCaptureKey is 40050 times
      // 1000, and 40050 is the type AccumulateLocal asks for under kLocalKey before it averages
      // p12.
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
      // Leaving the background clears only the flag. background_since_ms_ stays, because
      // HandleVideoBlockPoint still needs it to drop blocks that began before the last switch.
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
      // Blocks are counted only for streams whose data flag the host reports as set. Without a
      // host the point is dropped.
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
      // The code, not time_ms, is passed as the time that the handler compares and subtracts. The
      // event number itself is passed as the new buffer state.
      HandleVideoJitterBufferStatusChange(point.tinyid, point.stream_type,
                                          point.code, point.event);
      break;
    case 42001:
      if (enter && enter->join_start)
        SumInto(enter->abnormal_reenter_count, 1u);
      break;
    case 42002: {
      // One entry is kept per stats event, and a newer message replaces the older one. A message
      // that yields kFunctionRequestStatsEventNone is ignored.
      FunctionRequestStats stats(point.message);
      if (stats.event != kFunctionRequestStatsEventNone)
        function_request_stats_.insert_or_assign(stats.event, stats);
      break;
    }
    default:
      break;
  }
}

// Both sends are called before CreateNewReport, which overwrites app_id and room_id in the same
// report_. In the other order, data of the previous room could go out under the new room's ids. An
// existing join_start is kept.
void CompletionReporterImpl::HandleJoinRoomStart(uint64_t time) {
  SendReenterRoomReport();
  SendReportWithDelay(3000);
  CreateNewReport();
  SetIfUnset(EnterRoom().join_start, time);
}

// Fills the user only when the report has none. A user already stored by CreateNewReport has no
// tinyid set there and is left untouched here; UpdateRoomStats adds the tinyid from the first
// matching sample.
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

// Records the endpoint only for IPv4, since PackIPv4 reads exactly four address bytes. With
// another address family, or no endpoint, the access fields keep what they held.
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

// Closes the join once: without a start, or after an end, the point is ignored. A missing host
// also leaves the join open, because the return comes before join_end is written.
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
  // A failed join reports the code of the step that failed, with access checked before enter. With
  // code 7, access_result 0 and enter_result 5, join_result becomes 5. If neither step has a
  // nonzero result, 7 stays.
  if (code != 0) {
    if (enter.access_result && *enter.access_result != 0)
      enter.join_result = *enter.access_result;
    else if (enter.enter_result && *enter.enter_result != 0)
      enter.join_result = *enter.enter_result;
    // A failed join asks for the report without delay, whereas a successful one leaves that to the
    // exit or the next join start.
    SendReportWithDelay(0);
  }
  channel()->FlushPacket();
}

// Closes the open re-entry with the same choice of result as HandleJoinRoomEnd, but sends nothing.
// The finished path stays in current_reenter_path_, where a later re-entry start picks it up.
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
  // The previous path is archived whether or not it ended. Once ten are stored, the previous path
  // is dropped instead, and the new one still becomes the current path.
  if (current_reenter_path_ &&
      finished_reenter_paths_.size() < kMaxReenterPaths) {
    finished_reenter_paths_.push_back(*current_reenter_path_);
  }
  current_reenter_path_ = std::make_unique<PathReenterRoom>();
  current_reenter_path_->reason = static_cast<uint32_t>(reason);
  current_reenter_path_->reenter_start = time;
}

// Time and result are both write-once. HandleError also calls this for three error codes, so if
// such an error comes first, its code stays as the microphone result and a later 30010 changes
// nothing.
void CompletionReporterImpl::HandleMicStartEnd(int32_t code, uint64_t time) {
  PathEnterRoom& path = EnterRoom();
  SetIfUnset(path.mic_start_end, time);
  SetIfUnset(path.mic_start_result, code);
}

// Starts the leave and measures the stay. exit_room is created before the join check, so an exit
// without a join leaves a new section with no leave_start, and the later exit points then ignore
// it.
void CompletionReporterImpl::HandleExitRoomStart(uint64_t time) {
  if (!report_.exit_room)
    report_.exit_room.emplace();
  if (!report_.enter_room || !report_.enter_room->join_start)
    return;
  PathExitRoom& exit = *report_.exit_room;
  exit.leave_start = time;
  if (report_.basic) {
    // The stay runs from join start, not join end: a join at 5000 and a leave at 65000 give 60000
    // ms. The 32-bit field can hold a little over 49 days.
    report_.basic->duration_ms =
        static_cast<uint32_t>(time - *report_.enter_room->join_start);
  }
  // A repeated leave starts over. Without these resets, an old request time or leave end would
  // make the next request and its answer be refused.
  exit.exit_request_start.reset();
  exit.exit_request_end.reset();
  exit.leave_end.reset();
  exit.exit_result.reset();
  exit.exit_failed.reset();
}

// Ends the exit only for a request that was sent and is still unanswered, so a duplicate answer
// can't send the report twice. The answer's time serves as the end of both the request and the
// leave, and any nonzero code sets exit_failed to 1.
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

// A path is identified by user, stream type and the anchor role. The pointer refers into report_,
// so it must not be kept across ClearReport.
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

// The host is needed only to look up the user id for a new path. Callers must handle nullptr,
// which means that no path existed and the host is gone.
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

// Same scheme as the video lookup, but without a stream type. The user of an audio path is
// optional, hence the test before it is read.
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

// Complete means subscribed, state 1 (rendered with all earlier steps seen) and a restart flag
// that is present and 0. An absent flag is not enough, so a path that was never subscribed to
// isn't complete, nor is one restarted since its last subscription.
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

// Acts only on state 2, then clears it, so one request causes one restart. The entry stays in the
// list with its user and loses its four times. The flag value 1 keeps the path from counting as
// complete until the next subscribe point sets it to 0.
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
  // Only a render that follows all three earlier steps sets state 1. If decoding was never
  // reported, for example, the render time is still stored but the path stays incomplete.
  if (path->first_packet && path->first_frame_assembled &&
      path->first_frame_decoded) {
    SetQualityValue(kQtRecvVideoPathState, tinyid, stream_type, 0, 1);
  }
}

// The restart check comes first, so that state 2 is consumed before completeness is judged. A
// complete path keeps its original subscribe time, while an incomplete one takes the time of the
// latest request.
void CompletionReporterImpl::HandleSubscribeVideo(uint64_t tinyid,
                                                  uint32_t stream_type,
                                                  uint64_t time) {
  DoRestatPathRecvVideoIfNeeded(tinyid, stream_type);
  if (IsPathRecvVideoComplete(tinyid, stream_type))
    return;
  SetQualityValue(kQtSubscribeVideo, tinyid, stream_type, 0, time);
  SetQualityValue(kQtBackgroundAtSubscribe, tinyid, stream_type, 0,
                  in_background_ ? 1 : 0);
  // The 0 is stored on purpose rather than left absent, because IsPathRecvVideoComplete requires a
  // present 0.
  SetQualityValue(kQtRecvVideoRestarted, tinyid, stream_type, 0, 0);
}

// Adds finished blocks to per-stream totals under the local role. Event 38001 adds nothing, and
// neither does any block reported while the app is in the background.
void CompletionReporterImpl::HandleVideoBlockPoint(const KeyPathPoint& point) {
  if (point.event == 38001 || in_background_)
    return;
  const int64_t duration = point.code;
  const int64_t now = static_cast<int64_t>(point.time_ms);
  // Drops a block that began before the last switch to the background. With the switch at 10000,
  // now 12000 and a duration of 3000, the block began at 9000: 2000 is less than 3000, so it is
  // ignored.
  if (now - background_since_ms_ < duration)
    return;
  const mav_base::Optional<uint32_t> role = LocalRole();
  // True when the block began after the last connection. With a connection at 10000 and now 12000,
  // a duration of 1500 counts as felt, while 2000 or 3000 does not.
  const bool felt = duration < now - last_connected_ms_;
  if (point.event == 38003) {
    if (felt) {
      if (duration != 0 && role) {
        // The cap applies to each block, not to the total, so a block of 45000 ms adds 30000.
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
  // The feeling total takes only blocks that began after the connection. Duration and count below
  // take both kinds and always grow together, which keeps an average over them meaningful.
  if (felt) {
    AddQualityValue(kQtVideoFeelingBlock, point.tinyid, point.stream_type,
                    *role, static_cast<uint64_t>(duration));
  }
  AddQualityValue(kQtVideoBlockDuration, point.tinyid, point.stream_type, *role,
                  static_cast<uint64_t>(duration));
  AddQualityValue(kQtVideoBlockCount, point.tinyid, point.stream_type, *role,
                  1);
}

// Charges the time since the last change to the state that is now ending. With 41001 at 1000,
// 41002 at 5000, 41001 at 5600 and 41003 at 8000, busy gets 4000 + 600 + 2400 = 7000 and waiting
// gets 600.
void CompletionReporterImpl::HandleVideoJitterBufferStatusChange(
    uint64_t tinyid,
    uint32_t stream_type,
    int64_t time,
    uint32_t event) {
  const mav_base::Optional<uint32_t> role = LocalRole();
  if (!role)
    return;
  // With no stored state the buffer counts as closed, so the first event adds no time. That
  // matters because the change time then defaults to 0 and the elapsed value would be the whole
  // clock reading.
  const uint64_t last =
      GetQualityValue(kQtJitterLastState, tinyid, stream_type, *role)
          .value_or(kJitterBufferClosed);
  const mav_base::Optional<uint64_t> since_value =
      GetQualityValue(kQtJitterChangeTime, tinyid, stream_type, *role);
  const int64_t since = static_cast<int64_t>(since_value.value_or(0));
  // An event older than the stored change is dropped, since the unsigned elapsed time would
  // otherwise become huge.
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

// Keeps at most ten codes and drops further ones. The three microphone codes end the microphone
// start even when the code list is full.
void CompletionReporterImpl::HandleError(int32_t code, uint64_t time) {
  if (error_codes_.size() < kMaxErrorCodes)
    error_codes_.insert(code);
  if (code == 10001 || code == 10003 || code == 10004)
    HandleMicStartEnd(code, time);
}

// The text room id wins when there is one; otherwise the numeric id is written as decimal text.
// Without a host the result is empty.
std::string CompletionReporterImpl::RoomIdText() const {
  Host* host = host_.get();
  if (!host)
    return std::string();
  const Host::JoinParams params = host->GetJoinParams();
  return params.str_room_id.empty() ? mav_base::NumberToString(params.room_id)
                                    : params.str_room_id;
}

// Does not start from a blank report: an existing user and basic section are kept, while app_id
// and room_id are always overwritten. ClearReport is what empties the report. Without a host
// nothing changes.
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
    // Folds two settings into one number: both equal to 1 gives 0, only app_scene gives 1, only
    // room_scene gives 2, and neither gives 3.
    basic.scene = room_plain && app_plain ? 0
                  : app_plain             ? 1
                  : room_plain            ? 2
                                          : 3;
    report_.basic = std::move(basic);
  }
  report_.room_id = RoomIdText();
}

// Empties the report together with the averages, states and clocks that feed it, so that old
// samples don't leak into new averages. The current and finished re-entry paths are not touched
// here.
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

}  // namespace vexa
