/*
 * Keeps the cloud mix in step with what the application last asked for, holding back new requests
 * while one is in flight. A start trims the stored config through template_, derives a session id
 * and goes to the HTTPS handler or, when that is off, to client_. The answer comes back through
 * ProcessMixedTranscodingResponse, which posts it to task_runner_. There last_state_ becomes 1
 * (started) or 2 (stopped), and a request held in pending_request_ as 1 (start) or 2 (stop) is
 * dealt with before a result is reported. The state has no lock, so other calls belong on that
 * runner's sequence.
 */
#include "vexa/mixed_transcoding/mixed_transcoding_manager.h"

#include <stdio.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/md5.h"

namespace vexa {

namespace {

// In these modes a change of local media, remote users or CDN ids sends the mix again by itself;
// the other modes wait for an explicit start or trigger.
bool IsAutomatic(uint32_t mode) {
  return mode == kMixedModePureAudio || mode == kMixedModePreset ||
         mode == kMixedModeScreenShare;
}

// A not-in-room answer is retried before it gets this far, so of the named codes only
// kMixedTranscodingNotAnchor ends up in the default.
int32_t ToClientCode(MixedTranscodingErrorCode code) {
  switch (code) {
    case kMixedTranscodingOk:
      return 0;
    case kMixedTranscodingInvalidParams:
      return -2;
    case kMixedTranscodingServerError:
      return -3324;
    case kMixedTranscodingTimeout:
      return -3322;
    default:
      return -4;
  }
}

}  // namespace

MixedTranscodingManager::MixedTranscodingManager(
    Client* client,
    scoped_refptr<mavel::OnlineLogger> logger,
    scoped_refptr<mav_base::SingleThreadTaskRunner> runner)
    : client_(client),
      logger_(std::move(logger)),
      task_runner_(std::move(runner)) {
  // Made once, so that the handler's thread only copies the pointer. It is dereferenced when the
  // posted task runs on task_runner_, and a task that outlives the manager is dropped.
  weak_this_ = weak_factory_.GetWeakPtr();
}

MixedTranscodingManager::~MixedTranscodingManager() {
  // Joins the handler's thread: no result can reach this object afterwards.
  https_handler_.reset();
}

std::string MixedTranscodingManager::ToString() const {
  return std::string("[local-vexa]") + (logger_ ? logger_->ToString() : "");
}

// The HTTPS handler receives this identity only in SetHttpsMixedTranscodingEnabled(true), so that
// call has to come after this one.
void MixedTranscodingManager::SetUserInfo(uint32_t app_id,
                                          const std::string& room_id,
                                          const std::string& user_id,
                                          const std::string& user_sig,
                                          const std::string& private_map_key) {
  user_info_ = {app_id, room_id, user_id, user_sig, private_map_key};
  template_.SetUserInfo(user_info_);
}

bool MixedTranscodingManager::IsAutomaticMode() const {
  return IsAutomatic(app_config_.mixed_mode);
}

void MixedTranscodingManager::SetLocalMediaState(MediaState state) {
  // Compared before the overwrite; template_ then gets the new state before the restart, which
  // trims the config with it.
  bool changed = state != local_media_state_;
  local_media_state_ = state;
  template_.SetLocalMediaState(state);
  if (changed && IsAutomaticMode())
    StartMixedTranscodingInternal();
}

void MixedTranscodingManager::SetRemoteUserInfo(
    const std::vector<UserInfo>& users) {
  // A size mismatch sets the flag before the loop and so keeps remote_users_[i] in range. The
  // comparison goes by position, so the same users in another order count as a change.
  bool changed = users.size() != remote_users_.size();
  for (size_t i = 0; !changed && i < users.size(); ++i) {
    changed = users[i].tinyid != remote_users_[i].tinyid ||
              users[i].media_state != remote_users_[i].media_state;
  }
  remote_users_ = users;
  template_.SetRemoteUserInfo(users);
  if (changed && IsAutomaticMode())
    StartMixedTranscodingInternal();
}

void MixedTranscodingManager::SetPublishedCdnStreamId(const std::string& id,
                                                      uint32_t stream_type) {
  // Stays null for stream types other than sub and big video, whose ids are ignored.
  std::string* slot = nullptr;
  if (stream_type == kStreamTypeSubVideo)
    slot = &sub_cdn_id_;
  else if (stream_type == kStreamTypeBigVideo)
    slot = &main_cdn_id_;
  if (!slot)
    return;
  bool changed = *slot != id;
  *slot = id;
  // The handler must have the id before the restart below, since its tasks are posted to its
  // thread in call order.
  if (https_enabled_ && https_handler_) {
    if (stream_type == kStreamTypeSubVideo)
      https_handler_->SetAuxVideoCdnStreamId(id);
    else
      https_handler_->SetHighVideoCdnStreamId(id);
  }
  if (changed && IsAutomaticMode())
    StartMixedTranscodingInternal();
}

// Disabling keeps the handler alive but routes requests to client_. Ids published meanwhile are
// not forwarded to it, which is why enabling hands over the identity and both ids every time.
void MixedTranscodingManager::SetHttpsMixedTranscodingEnabled(bool enabled) {
  https_enabled_ = enabled;
  if (!enabled)
    return;
  if (!https_handler_) {
    https_handler_ = std::make_unique<HttpsMixedTranscodingHandler>(
        this, logger_, https_settings_);
  }
  https_handler_->SetUserInfo(user_info_);
  https_handler_->SetHighVideoCdnStreamId(main_cdn_id_);
  https_handler_->SetAuxVideoCdnStreamId(sub_cdn_id_);
}

void MixedTranscodingManager::StartMixedTranscoding(
    const MixedTranscodingConfig& config) {
  app_config_ = config;
  wanted_ = true;
  StartMixedTranscodingInternal();
}

void MixedTranscodingManager::StopMixedTranscoding() {
  // wanted_ has three states: when unset, before the first start or stop, a stop is still sent;
  // when already false, the repeat is ignored without a result.
  if (wanted_.has_value() && !*wanted_)
    return;
  wanted_ = false;
  // The slot holds one request, so a later one replaces it: start, then stop, while a request is
  // in flight leaves just the stop.
  if (requesting_) {
    pending_request_ = 2;
    LOG(INFO) << ToString() << "Pending StopMixedTranscoding";
    return;
  }
  // Reached when a start after a completed stop did not succeed: wanted_ was true again, but the
  // mix is still stopped.
  if (last_state_ == 2) {
    if (client_) {
      client_->OnMixedTranscodingResult(
          false, -4,
          "No use to StopMixedTranscoding. because it has been done last "
          "time");
    }
    return;
  }
  requesting_ = true;
  DoStopMixedTranscodingInternal();
}

void MixedTranscodingManager::TriggerMixedTranscoding() {
  if (wanted_.has_value() && *wanted_)
    StartMixedTranscodingInternal();
}

// Common entry for explicit, triggered and automatic starts. Without a wanted mix it does nothing,
// so media or user changes before the first start send no request.
void MixedTranscodingManager::StartMixedTranscodingInternal() {
  if (!wanted_.has_value() || !*wanted_)
    return;
  if (requesting_) {
    pending_request_ = 1;
    LOG(INFO) << ToString() << "Pending StartMixedTranscoding";
    return;
  }
  MixedTranscodingConfig trimmed =
      template_.TrimMixedTranscodingConfig(app_config_);
  bool is_new = IsNewStreamId(trimmed);
  std::string session = GetSessionId(trimmed);
  requesting_ = true;
  // A running mix under another session id has to be stopped first. The start stays pending, and
  // CheckAndRunPendingRequest sends it once the stop is answered.
  if (last_state_ == 1 && session != current_session_id_) {
    DoStopMixedTranscodingInternal();
    pending_request_ = 1;
    return;
  }
  DoStartMixedTranscodingInternalWith(trimmed, session, is_new);
}

// static
bool MixedTranscodingManager::IsMixedTranscodingConfigValid(
    const MixedTranscodingConfig& c,
    std::string* error) {
  // Widened to 64 bits so that the sums below cannot wrap: x 4294967295 plus width 2 would be 1 in
  // 32 bits and pass as inside the canvas.
  const uint64_t w_max = c.width;
  const uint64_t h_max = c.height;
  for (const MixedUserConfig& u : c.users) {
    if (u.is_pure_audio)
      continue;
    // Touching the edge is allowed: on a 1280 wide canvas, x 640 with width 640 ends at 1280 and
    // passes, while width 641 is refused. Pure audio inputs have no picture and skip this test.
    if (u.x <= w_max && u.y <= h_max &&
        static_cast<uint64_t>(u.x) + u.width <= w_max &&
        static_cast<uint64_t>(u.y) + u.height <= h_max) {
      continue;
    }
    char text[512];
    snprintf(text, sizeof(text),
             "Layout param error, mix user:%s, rect(%d,%d,%d,%d), out video "
             "resolution(%d*%d)",
             u.user_id.c_str(), static_cast<int>(u.x), static_cast<int>(u.y),
             static_cast<int>(u.width), static_cast<int>(u.height),
             static_cast<int>(c.width), static_cast<int>(c.height));
    *error = text;
    return false;
  }
  return true;
}

void MixedTranscodingManager::DoStartMixedTranscodingInternalWith(
    const MixedTranscodingConfig& c,
    const std::string& session_id,
    bool is_new_stream) {
  std::string error;
  if (!IsMixedTranscodingConfigValid(c, &error)) {
    LOG(WARNING) << ToString() << "Mixed transcoding config is invalid. "
                 << error;
    // Posted rather than called directly, so the failure takes the same path as a service answer:
    // it clears requesting_ or runs a pending request, without re-entering the caller.
    task_runner_->PostTask(
        FROM_HERE,
        mav_base::BindOnce(
            &MixedTranscodingManager::ProcessMixedTranscodingResponseInternal,
            weak_this_, true, kMixedTranscodingInvalidParams, error));
    return;
  }
  retry_.Cancel();
  LOG(INFO) << ToString() << "StartMixedTranscoding session_id:" << session_id
            << " is_new_stream:" << (is_new_stream ? "true" : "false")
            << " config:" << c.ToString();
  // Kept apart from the current_ pair until the start is confirmed, because a stop must name the
  // session that was last accepted.
  requested_session_id_ = session_id;
  requested_new_stream_ = is_new_stream;
  if (https_enabled_ && https_handler_)
    https_handler_->StartMixedTranscoding(c, session_id);
  else if (client_)
    client_->RequestStartMixedTranscoding(c, session_id, is_new_stream);
}

void MixedTranscodingManager::DoStartMixedTranscodingInternal() {
  MixedTranscodingConfig trimmed =
      template_.TrimMixedTranscodingConfig(app_config_);
  DoStartMixedTranscodingInternalWith(trimmed, GetSessionId(trimmed),
                                      IsNewStreamId(trimmed));
}

// Ends the last confirmed session, not the one most recently requested. The HTTPS handler is given
// no session id; client_ gets a computed one when no start has been confirmed yet.
void MixedTranscodingManager::DoStopMixedTranscodingInternal() {
  LOG(INFO) << ToString()
            << "StopMixedTranscoding session_id:" << current_session_id_;
  retry_.Cancel();
  if (https_enabled_ && https_handler_) {
    https_handler_->StopMixedTranscoding();
  } else if (client_) {
    if (current_session_id_.empty())
      client_->RequestStopMixedTranscoding(GetMcuSessionId(2), false);
    else
      client_->RequestStopMixedTranscoding(current_session_id_,
                                           current_new_stream_);
  }
}

void MixedTranscodingManager::ProcessMixedTranscodingResponse(
    bool is_start,
    MixedTranscodingErrorCode code,
    const std::string& message) {
  task_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          &MixedTranscodingManager::ProcessMixedTranscodingResponseInternal,
          weak_this_, is_start, code, message));
}

void MixedTranscodingManager::OnHttpsMixedTranscodingResponse(
    const HttpsMixedTranscodingHandler::RequestInfo& request,
    MixedTranscodingErrorCode code,
    const std::string& message) {
  ProcessMixedTranscodingResponse(request.is_start, code, message);
}

// Runs on task_runner_ for each answer. A start that failed leaves last_state_ alone, while a stop
// refused with a server error counts as stopped, so a pending start can go ahead.
void MixedTranscodingManager::ProcessMixedTranscodingResponseInternal(
    bool is_start,
    MixedTranscodingErrorCode code,
    const std::string& message) {
  if (is_start && code == kMixedTranscodingOk) {
    last_state_ = 1;
    current_session_id_ = requested_session_id_;
    current_new_stream_ = requested_new_stream_;
  } else if (!is_start && (code == kMixedTranscodingOk ||
                           code == kMixedTranscodingServerError)) {
    last_state_ = 2;
  }
  // When a pending request takes over, this answer is not reported and requesting_ stays true for
  // the follow-up.
  if (CheckAndRunPendingRequest())
    return;
  // requesting_ also stays true during the delay, so calls made meanwhile are held in
  // pending_request_. The retried start trims app_config_ afresh and so picks up changes made
  // while waiting.
  if (code == kMixedTranscodingNotInRoom) {
    retry_.Reset(mav_base::BindOnce(
        is_start ? &MixedTranscodingManager::DoStartMixedTranscodingInternal
                 : &MixedTranscodingManager::DoStopMixedTranscodingInternal,
        weak_this_));
    task_runner_->PostDelayedTask(FROM_HERE, retry_.callback(),
                                  not_in_room_retry_delay_);
    return;
  }
  requesting_ = false;
  if (client_) {
    client_->OnMixedTranscodingResult(
        is_start, ToClientCode(code),
        code == kMixedTranscodingOk ? std::string("OK.") : message);
  }
}

// Returns true when it has issued a follow-up and the caller must not report, false when the
// answer in hand is final. The choice depends on last_state_ as just updated by that answer.
bool MixedTranscodingManager::CheckAndRunPendingRequest() {
  if (pending_request_ == 0)
    return false;
  if (last_state_ == 1 && pending_request_ == 1) {
    MixedTranscodingConfig trimmed =
        template_.TrimMixedTranscodingConfig(app_config_);
    bool is_new = IsNewStreamId(trimmed);
    std::string session = GetSessionId(trimmed);
    // pending_request_ stays 1 here, so a successful stop leads to the start below, and a failed
    // one comes back to this branch. Counting from 0, the test lets through kMaxRetryCount + 1
    // stops before the start is sent regardless.
    if (session != current_session_id_ &&
        restart_stop_count_ <= kMaxRetryCount) {
      ++restart_stop_count_;
      DoStopMixedTranscodingInternal();
      return true;
    }
    if (session != current_session_id_) {
      LOG(WARNING) << ToString()
                   << "StopMixedTranscoding retry counts reach to "
                      "kMaxRetryCount";
    }
    restart_stop_count_ = 0;
    pending_request_ = 0;
    DoStartMixedTranscodingInternalWith(trimmed, session, is_new);
    return true;
  }
  if (last_state_ == 1 && pending_request_ == 2) {
    pending_request_ = 0;
    DoStopMixedTranscodingInternal();
    return true;
  }
  if (last_state_ == 2 && pending_request_ == 1) {
    pending_request_ = 0;
    DoStartMixedTranscodingInternal();
    return true;
  }
  // The mix is already stopped, so nothing is sent and the caller reports the answer it holds as
  // the result.
  if (last_state_ == 2 && pending_request_ == 2) {
    pending_request_ = 0;
    return false;
  }
  // Last state none.
  if (pending_request_ == 1) {
    DoStartMixedTranscodingInternal();
    pending_request_ = 0;
    return true;
  }
  DoStopMixedTranscodingInternal();
  pending_request_ = 0;
  return true;
}

// A partial reset forgets the request in flight and the known service state but keeps wanted_, the
// session and the ids, so TriggerMixedTranscoding can send the mix again. A full reset also drops
// the wish itself, after which a trigger does nothing.
void MixedTranscodingManager::ResetRequesting(bool full) {
  requesting_ = false;
  pending_request_ = 0;
  last_state_ = 0;
  if (!full)
    return;
  wanted_.reset();
  retry_.Cancel();
  main_cdn_id_.clear();
  sub_cdn_id_.clear();
  remote_users_.clear();
  requested_session_id_.clear();
  requested_new_stream_ = false;
  current_session_id_.clear();
  current_new_stream_ = false;
  restart_stop_count_ = 0;
}

// A published CDN id wins; otherwise the id is built from the identity, for example app 1400, room
// "r1" and user "u1" give "1400_r1_u1_main". Types other than big video are treated as the sub
// stream.
std::string MixedTranscodingManager::GetCurrentMcuStreamId(
    uint32_t stream_type) const {
  const std::string& cdn =
      stream_type == kStreamTypeBigVideo ? main_cdn_id_ : sub_cdn_id_;
  if (!cdn.empty())
    return cdn;
  return std::to_string(user_info_.app_id) + "_" + user_info_.room_id + "_" +
         user_info_.user_id +
         (stream_type == kStreamTypeBigVideo ? "_main" : "_aux");
}

// Hashes for example "r1_u1_main", so the same room, user and stream give the same session id on
// each call, whatever CDN id is published.
std::string MixedTranscodingManager::GetMcuSessionId(
    uint32_t stream_type) const {
  std::string text;
  if (stream_type == kStreamTypeBigVideo)
    text = user_info_.room_id + "_" + user_info_.user_id + "_main";
  else if (stream_type == kStreamTypeSubVideo)
    text = user_info_.room_id + "_" + user_info_.user_id + "_aux";
  return mav_base::MD5String(text);
}

// True when the mix goes out under an id that is neither of the local user's own streams. An empty
// id means no separate output, hence false.
bool MixedTranscodingManager::IsNewStreamId(
    const MixedTranscodingConfig& trimmed) const {
  if (trimmed.stream_id.empty())
    return false;
  return trimmed.stream_id != GetCurrentMcuStreamId(kStreamTypeBigVideo) &&
         trimmed.stream_id != GetCurrentMcuStreamId(kStreamTypeSubVideo);
}

// Decides whether a changed config can update the running mix or needs a stop first: equal ids
// update, different ids restart.
std::string MixedTranscodingManager::GetSessionId(
    const MixedTranscodingConfig& trimmed) const {
  if (IsNewStreamId(trimmed))
    return trimmed.stream_id;
  bool local_main = false;
  bool local_sub = false;
  for (const MixedUserConfig& u : trimmed.users) {
    if (u.user_id != user_info_.user_id)
      continue;
    local_main |= u.stream_type == kStreamTypeBigVideo;
    local_sub |= u.stream_type == kStreamTypeSubVideo;
  }
  uint32_t type = kStreamTypeBigVideo;
  // An explicit sub stream id wins. Any other non-empty id must be the main one, as new ids
  // returned above. With an empty id the local inputs decide: main if present, else sub, and main
  // again if the local user has neither.
  if (!trimmed.stream_id.empty() &&
      trimmed.stream_id == GetCurrentMcuStreamId(kStreamTypeSubVideo)) {
    type = kStreamTypeSubVideo;
  } else if (local_main || !trimmed.stream_id.empty()) {
    type = kStreamTypeBigVideo;
  } else if (local_sub) {
    type = kStreamTypeSubVideo;
  }
  return GetMcuSessionId(type);
}

}  // namespace vexa
