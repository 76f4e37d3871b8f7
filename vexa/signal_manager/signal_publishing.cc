/*
 * Turns publishing requests (CDN, third-party CDN, mixed transcoding and media streams) into
 * signal tasks, and their answers or timeouts into client callbacks. CDN starts that cannot be
 * sent yet leave pending and owed flags in the shared room state; SendCachedSignals sends them
 * later, or HandleCachedCallback reports them as done. Mixing and media-stream requests are
 * checked here and handed to their own managers. Every frame goes through QueuePublishingTask,
 * which notes the sequence numbers of waiting tasks so that TakePublishingTasks can pull them out
 * and EndDroppedPublishingTask can report them.
 */
#include "vexa/signal_manager/signal_publishing.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/internal/error_to_string.h"
#include "vexa/internal/internal_utils.h"
#include "vexa/signal/access_header_message.h"
#include "vexa/signal/mixed_transcoding_requests.h"
#include "vexa/signal/publish_cdn_requests.h"
#include "vexa/signal/publish_cdn_stream_requests.h"
#include "vexa/signal_manager/signal_manager_common.h"

namespace vexa {

using namespace signal_manager_internal;

SignalPublishing::SignalPublishing(Host* host) : host_(host) {}

SignalPublishing::~SignalPublishing() = default;

// True when the enter would name each held stream id. With main "a" held and "a" carried and no
// sub held, it is true; with sub "b" also held but not carried, it is false.
bool SignalPublishing::EnterCarriesHeldBackCdnStart() const {
  // A copy, because the parser takes a pointer it may write through and this check must leave the
  // join parameters alone.
  VexaInitParams enter = host_->state().join_params;
  const BizInfoParser::Result carried =
      host_->biz_info_parser().CheckAndUpdateBussInfo(&enter);
  // An id that is absent or empty needs no carrying, so it counts as carried.
  auto names = [](const mav_base::Optional<std::string>& held,
                  const mav_base::Optional<std::string>& sent) {
    return !held || held->empty() || (sent && *sent == *held);
  };
  return names(host_->state().main_cdn_stream_id, carried.main_stream_id) &&
         names(host_->state().sub_cdn_stream_id, carried.aux_stream_id);
}

void SignalPublishing::HandleCachedSignal() {
  // Without an enter the answers of the starts sent now are their reports.
  if (host_->state().join_params.role == kVexaRoleAnchor &&
      host_->state().cdn_publishing_pending)
    host_->state().cdn_callback_owed = false;
  // Must follow the check above: this call clears cdn_publishing_pending, and with that gone the
  // owed flag would stay set and HandleCachedCallback could report the same start again.
  SendCachedSignals();
}

// For a role other than anchor the flags stay set, so the held requests wait for a later call made
// as anchor.
void SignalPublishing::SendCachedSignals() {
  if (host_->state().join_params.role != kVexaRoleAnchor)
    return;
  if (host_->state().cdn_publishing_pending) {
    // Cleared before the sends, so a further call does not send the same starts again. One flag
    // covers both the main and the sub stream, and each is sent only if its id is not empty.
    host_->state().cdn_publishing_pending = false;
    if (host_->state().main_cdn_stream_id &&
        !host_->state().main_cdn_stream_id->empty())
      SendCdnPublishingStart(*host_->state().main_cdn_stream_id,
                             kStreamTypeBigVideo);
    if (host_->state().sub_cdn_stream_id &&
        !host_->state().sub_cdn_stream_id->empty())
      SendCdnPublishingStart(*host_->state().sub_cdn_stream_id,
                             kStreamTypeSubVideo);
  }
  // With an app_id of 0 there is nothing to start, and the request stays pending.
  if (host_->state().third_party_cdn_pending &&
      host_->state().third_party_cdn.app_id != 0) {
    host_->state().third_party_cdn_pending = false;
    // From here the server's answer to this send is the report, so the cached one is no longer
    // owed.
    host_->state().third_party_cdn_callback_owed = false;
    SendThirdPartyCdnPublishingStart();
  }
  if (host_->state().ability_change_pending) {
    host_->state().ability_change_pending = false;
    host_->NotifyAbilityOptionsChanged();
  }
  // Both managers are triggered on each call made as anchor, whether or not a flag was set above.
  host_->mixed_transcoding()->TriggerMixedTranscoding();
  host_->publish_manager()->TriggerPublishMediaStream();
}

// Reports held starts as successful without an answer of their own from the server. Each owed flag
// gives at most one callback, even if several starts were held behind it.
void SignalPublishing::HandleCachedCallback() {
  if (host_->state().join_params.role != kVexaRoleAnchor)
    return;
  const std::string message = "Send to server successfully";
  if (host_->state().cdn_callback_owed) {
    // Cleared even when there is no client, so a client set later does not receive an old result.
    host_->state().cdn_callback_owed = false;
    if (host_->client())
      host_->client()->OnCdnPublishingStarted(0, 0, message);
  }
  if (host_->state().third_party_cdn_callback_owed) {
    host_->state().third_party_cdn_callback_owed = false;
    if (host_->client())
      host_->client()->OnThirdPartyCdnPublishingStarted("", 0, message);
  }
}

// Moves the publishing tasks still waiting out of the task controller and gives them to the
// caller. A second call in a row returns an empty list.
std::vector<std::unique_ptr<SignalTask>>
SignalPublishing::TakePublishingTasks() {
  std::vector<std::unique_ptr<SignalTask>> taken;
  for (uint32_t seq : publishing_seqs_) {
    // The list can name tasks that were answered or timed out since it was last pruned; the
    // controller returns null for those and they are skipped.
    if (std::unique_ptr<SignalTask> task =
            host_->task_controller()->RemoveTaskBySeq(seq)) {
      taken.push_back(std::move(task));
    }
  }
  publishing_seqs_.clear();
  return taken;
}

// Only reads the task; the caller keeps ownership. The client hears the same code as for a request
// that was never answered, for example -3333 for a CDN start (0x2029).
void SignalPublishing::EndDroppedPublishingTask(const SignalTask* task) {
  const int32_t cmd = task->cmd();
  LOG(WARNING) << host_->Prefix()
               << "Signal: " << CommandToString(static_cast<uint32_t>(cmd))
               << " seq:" << task->seq() << " dropped by the reconnect";
  // Mixing tasks are plain SignalTask objects, which HandlePublishingTimeout does not report, so
  // they go to the mixing manager here. The first argument is true for a start (0x2025) and false
  // for a stop (0x2027).
  if (cmd == 0x2025 || cmd == 0x2027) {
    host_->mixed_transcoding()->ProcessMixedTranscodingResponse(
        cmd == 0x2025, kMixedTranscodingTimeout, kRequestTimeout);
  } else {
    HandlePublishingTimeout(task);
  }
}

// static
uint64_t SignalPublishing::MixingRequestHash(const std::string& session_id,
                                             bool flag) {
  // The flag adds 0 or 2, so the same session gives two values: a session hash of 8 yields 8
  // without the flag and 10 with it. Start and stop requests with equal arguments share a hash.
  return std::hash<std::string>()(session_id) ^
         (static_cast<uint64_t>(flag) * 2);
}

// static
uint64_t SignalPublishing::CdnStartRequestHash(const std::string& stream_id,
                                               uint32_t type) {
  // With a string hash of 5 and type 2 this gives 2 ^ 10 = 8. std::hash may differ between runs of
  // the program, so the value is fit only for comparing requests within one process.
  return static_cast<uint64_t>(type) ^
         (std::hash<std::string>()(stream_id) * 2);
}

// static
uint64_t SignalPublishing::ThirdPartyCdnRequestHash(
    const std::string& stream_id,
    const std::string& url,
    uint32_t type) {
  // The factors differ so that swapping id and url changes the result: with hashes 3 and 5 and
  // type 0, 6 ^ 20 is 18, while the swapped pair gives 10 ^ 12 = 6.
  return (std::hash<std::string>()(stream_id) * 2) ^
         (std::hash<std::string>()(url) * 4) ^ static_cast<uint64_t>(type);
}

// The common way out for publishing requests. It takes ownership of the task, queues it with its
// frame, and remembers its number if a reconnect has to end it through this class.
void SignalPublishing::QueuePublishingTask(std::unique_ptr<SignalTask> task,
                                           mavel::Buffer frame) {
  // In-room requests need both an access server and an entered channel. Without them the task is
  // logged and destroyed on return.
  if (!host_->state().access_server || !host_->state().entered_channel_id) {
    LOG(WARNING) << host_->Prefix() << "Signal: no room server for "
                 << CommandToString(static_cast<uint32_t>(task->cmd()));
    return;
  }
  // Read before the move below, after which `task` is null.
  const uint64_t hash = task->request_hash();
  const int32_t cmd = task->cmd();
  const uint32_t seq = task->seq();
  host_->QueueInRoomTask(std::move(task), frame, hash);
  // The publish-media-stream tasks are the publish manager's to end.
  if (cmd == 0x2033 || cmd == 0x2035 || cmd == 0x2037)
    return;
  // Those answered, timed out or filtered out are no longer there.
  std::erase_if(publishing_seqs_, [this](uint32_t queued) {
    return !host_->task_controller()->PeekTask(queued);
  });
  // The task may have been filtered out while being queued, so its number is kept only if it is
  // really waiting.
  if (host_->task_controller()->PeekTask(seq))
    publishing_seqs_.push_back(seq);
}

void SignalPublishing::StartMixedTranscoding(
    const MixedTranscodingConfig& config) {
  // A bad id is answered at once with -2. The pending flag is not touched, so an earlier start
  // still gets its own answer.
  if (!internal::IsURLEncoded(config.stream_id, false)) {
    if (host_->client())
      host_->client()->OnMixedTranscodingStarted(
          -2, "Stream_id is not URL encoded");
    return;
  }
  // Set before the call, because OnMixedTranscodingResult drops a result nobody waits for, and one
  // reported from inside the call would be lost.
  mix_start_pending_ = true;
  host_->mixed_transcoding()->StartMixedTranscoding(config);
}

void SignalPublishing::StopMixedTranscoding() {
  mix_stop_pending_ = true;
  host_->mixed_transcoding()->StopMixedTranscoding();
}

// Failures go to the mixing manager, not straight to the client; the first argument, true, marks
// them as belonging to a start.
void SignalPublishing::RequestStartMixedTranscoding(
    const MixedTranscodingConfig& config,
    const std::string& session_id,
    bool is_new_stream) {
  // The room is checked before the role, so an audience member outside the room gets the
  // not-in-room code.
  if (host_->GetRoomState() != internal::kRoomStateJoinedRoom) {
    const std::string message = "You haven't joined room.";
    LOG(WARNING) << host_->Prefix()
                 << "Retry RequestStartMixedTranscoding later. " << message;
    host_->mixed_transcoding()->ProcessMixedTranscodingResponse(
        true, kMixedTranscodingNotInRoom, message);
    return;
  }
  if (host_->state().join_params.role != kVexaRoleAnchor) {
    const std::string message = "You are not an anchor role";
    LOG(WARNING) << host_->Prefix() << "Fail to RequestStartMixedTranscoding. "
                 << message;
    host_->mixed_transcoding()->ProcessMixedTranscodingResponse(
        true, kMixedTranscodingNotAnchor, message);
    return;
  }
  // Taken only after the checks, so a refused request uses up no number. The same number goes into
  // the header and the task, which is how the answer finds its task.
  const uint32_t seq = host_->NextSeq();
  StartMixedTranscodingRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  builder.SetStringRoomId(host_->RoomIdText())
      .SetMixedTranscodingConfig(config, session_id, is_new_stream);
  auto task =
      std::make_unique<SignalTask>(host_->task_client(), seq, 0x2025,
                                   host_->logger(), true, host_->tick_clock());
  task->set_request_hash(MixingRequestHash(session_id, is_new_stream));
  QueuePublishingTask(std::move(task), builder.Build().TakeBuffer());
}

// Mirrors RequestStartMixedTranscoding with the same order of checks, but reports failures with
// false so that they count as the result of a stop.
void SignalPublishing::RequestStopMixedTranscoding(
    const std::string& session_id,
    bool is_new_stream) {
  if (host_->GetRoomState() != internal::kRoomStateJoinedRoom) {
    const std::string message = "You haven't joined room";
    LOG(WARNING) << host_->Prefix()
                 << "Retry RequestStopMixedTranscoding later. " << message;
    host_->mixed_transcoding()->ProcessMixedTranscodingResponse(
        false, kMixedTranscodingNotInRoom, message);
    return;
  }
  if (host_->state().join_params.role != kVexaRoleAnchor) {
    host_->mixed_transcoding()->ProcessMixedTranscodingResponse(
        false, kMixedTranscodingNotAnchor, "You are not an anchor role");
    return;
  }
  const uint32_t seq = host_->NextSeq();
  StopMixedTranscodingRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  builder.SetMixedTranscodingInfo(session_id, is_new_stream);
  auto task =
      std::make_unique<SignalTask>(host_->task_client(), seq, 0x2027,
                                   host_->logger(), true, host_->tick_clock());
  task->set_request_hash(MixingRequestHash(session_id, is_new_stream));
  QueuePublishingTask(std::move(task), builder.Build().TakeBuffer());
}

void SignalPublishing::OnMixedTranscodingResult(bool is_start,
                                                int32_t code,
                                                const std::string& message) {
  // Each engine operation is answered once; a result nobody waits for is
  // dropped.
  bool& pending = is_start ? mix_start_pending_ : mix_stop_pending_;
  if (!pending)
    return;
  // Cleared before the callback, so a client that starts or stops again from inside it sets the
  // flag anew and still gets that answer. Without a client the operation also counts as answered.
  pending = false;
  if (!host_->client())
    return;
  if (is_start)
    host_->client()->OnMixedTranscodingStarted(code, message);
  else
    host_->client()->OnMixedTranscodingStopped(code, message);
}

// Sends the start now or holds it for later. Either way the id goes into the join parameters
// first, so an enter built from them can carry it.
void SignalPublishing::StartCdnPublishing(const std::string& stream_id,
                                          StreamType type) {
  // Both failures return -2 and differ only in the text. Nothing has been stored yet at this
  // point, so a refused id leaves the earlier one in place.
  if (stream_id.empty() || !internal::IsURLEncoded(stream_id, false)) {
    if (host_->client()) {
      host_->client()->OnCdnPublishingStarted(
          type, -2,
          stream_id.empty() ? "Stream_id is empty"
                            : "Stream_id is not URL encoded");
    }
    return;
  }
  if (type == kStreamTypeSubVideo)
    host_->biz_info_parser().SetOrUpdateAuxStreamId(&host_->state().join_params,
                                                    stream_id);
  else if (type == kStreamTypeBigVideo)
    host_->biz_info_parser().SetOrUpdateMainStreamId(
        &host_->state().join_params, stream_id);
  std::string reason;
  if (host_->CheckRequestOperationValid(&reason)) {
    SendCdnPublishingStart(stream_id, type);
    return;
  }
  // There is one slot for each type, so a second held start of the same type replaces the first,
  // while a main and a sub start can wait side by side.
  if (type == kStreamTypeSubVideo)
    host_->state().sub_cdn_stream_id = stream_id;
  else if (type == kStreamTypeBigVideo)
    host_->state().main_cdn_stream_id = stream_id;
  // The first flag lets SendCachedSignals send the start, the second lets HandleCachedCallback
  // report it. StopCdnPublishing clears both.
  host_->state().cdn_publishing_pending = true;
  host_->state().cdn_callback_owed = true;
}

void SignalPublishing::SendCdnPublishingStart(const std::string& stream_id,
                                              StreamType type) {
  const uint32_t seq = host_->NextSeq();
  StartPublishCdnRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  builder.SetStreamId(stream_id)
      .SetStreamType(type)
      .SetUserId(host_->state().join_params.user_id)
      .SetStringRoomId(host_->RoomIdText());
  // The task keeps the type and stream id because the answer and timeout handlers take them from
  // it when they call the client. The empty string fills the url place, which only third-party
  // requests use.
  auto task = std::make_unique<CdnPublishingTask>(
      host_->task_client(), seq, 0x2029, type, stream_id, std::string(),
      host_->logger(), true, host_->tick_clock());
  task->set_request_hash(CdnStartRequestHash(stream_id, type));
  QueuePublishingTask(std::move(task), builder.Build().TakeBuffer());
}

// The flags are cleared before the check, so a start still held back is cancelled even when no
// stop can be sent. In that case the client gets no callback.
void SignalPublishing::StopCdnPublishing() {
  host_->state().cdn_publishing_pending = false;
  host_->state().cdn_callback_owed = false;
  std::string reason;
  if (!host_->CheckRequestOperationValid(&reason))
    return;
  host_->state().main_cdn_stream_id.reset();
  host_->state().sub_cdn_stream_id.reset();
  host_->biz_info_parser().RemoveAllStreamId(&host_->state().join_params);
  const uint32_t seq = host_->NextSeq();
  StopPublishCdnRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  // This type is also kept in the task and is what the client later receives in
  // OnCdnPublishingStopped.
  builder.SetStreamType(kStreamTypeBigVideo)
      .SetUserId(host_->state().join_params.user_id)
      .SetStringRoomId(host_->RoomIdText());
  auto task = std::make_unique<CdnPublishingTask>(
      host_->task_client(), seq, 0x202B, kStreamTypeBigVideo, std::string(),
      std::string(), host_->logger(), true, host_->tick_clock());
  // A stop names no stream, so a constant serves as its hash and any two stops compare equal.
  task->set_request_hash(2);
  QueuePublishingTask(std::move(task), builder.Build().TakeBuffer());
}

void SignalPublishing::StartThirdPartyCdnPublishing(
    const ThirdPartyCdnConfig& config) {
  // Stored before the check because the send reads the config from the room state. The direct and
  // the cached path thus share one send method, and a later call replaces a config still held.
  host_->state().third_party_cdn = config;
  std::string reason;
  if (host_->CheckRequestOperationValid(&reason)) {
    SendThirdPartyCdnPublishingStart();
    return;
  }
  host_->state().third_party_cdn_pending = true;
  host_->state().third_party_cdn_callback_owed = true;
}

void SignalPublishing::SendThirdPartyCdnPublishingStart() {
  // A reference into the room state, so the stored config must not be replaced before the request
  // and the task are built.
  const ThirdPartyCdnConfig& c = host_->state().third_party_cdn;
  const uint32_t seq = host_->NextSeq();
  StartPublishThirdPartyCdnRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  builder.SetAppId(c.app_id)
      .SetBizid(c.biz_id)
      .SetUrl(c.url)
      .SetStreamType(c.stream_type)
      .SetStreamId(c.stream_id);
  auto task = std::make_unique<CdnPublishingTask>(
      host_->task_client(), seq, 0x2021, static_cast<StreamType>(c.stream_type),
      c.stream_id, c.url, host_->logger(), true, host_->tick_clock());
  task->set_request_hash(
      ThirdPartyCdnRequestHash(c.stream_id, c.url, c.stream_type));
  QueuePublishingTask(std::move(task), builder.Build().TakeBuffer());
}

// Cancels a held start first, then sends a stop if the room allows it. The stop is built from the
// config stored by the last start.
void SignalPublishing::StopThirdPartyCdnPublishing() {
  host_->state().third_party_cdn_pending = false;
  host_->state().third_party_cdn_callback_owed = false;
  std::string reason;
  if (!host_->CheckRequestOperationValid(&reason)) {
    LOG(INFO) << host_->Prefix()
              << "No need to StopThirdPartyCdnPublishing, reason: " << reason;
    return;
  }
  const ThirdPartyCdnConfig& c = host_->state().third_party_cdn;
  const uint32_t seq = host_->NextSeq();
  StopPublishThirdPartyCdnRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  builder.SetAppId(c.app_id).SetBizid(c.biz_id).SetUrl(c.url).SetStreamType(
      kStreamTypeBigVideo);
  auto task = std::make_unique<CdnPublishingTask>(
      host_->task_client(), seq, 0x2023, kStreamTypeBigVideo, c.stream_id,
      c.url, host_->logger(), true, host_->tick_clock());
  task->set_request_hash(
      ThirdPartyCdnRequestHash(c.stream_id, c.url, kStreamTypeBigVideo));
  QueuePublishingTask(std::move(task), builder.Build().TakeBuffer());
  // Must stay last: `c` refers to this same object, and resetting it earlier would send a stop
  // with an empty config.
  host_->state().third_party_cdn = ThirdPartyCdnConfig();
}

void SignalPublishing::StartPublishMediaStream(
    const PublishTarget& target,
    const std::shared_ptr<StreamEncoderParam>& encoder_param,
    const std::shared_ptr<StreamMixingConfig>& mixing_config) {
  // The role is refused here with -4, directly to the client. The task id is empty because a start
  // that was never sent has none.
  if (host_->state().join_params.role != kVexaRoleAnchor) {
    if (host_->client())
      host_->client()->OnStartPublishMediaStream(
          "", -4, "You are not an anchor role", "");
    return;
  }
  // The default encoder parameters are worked out at each call, so a server config that arrives
  // later applies to the next start or update.
  host_->publish_manager()->StartPublishMediaStream(
      target, encoder_param, mixing_config, GetDefaultStreamEncoderParam());
}

void SignalPublishing::UpdatePublishMediaStream(
    const std::string& task_id,
    const PublishTarget& target,
    const std::shared_ptr<StreamEncoderParam>& encoder_param,
    const std::shared_ptr<StreamMixingConfig>& mixing_config) {
  // Unlike a refused start, the callback returns the caller's task id, so the client can tell
  // which task was not updated.
  if (host_->state().join_params.role != kVexaRoleAnchor) {
    if (host_->client()) {
      host_->client()->OnUpdatePublishMediaStream(
          task_id, -4, "You are not an anchor role", "");
    }
    return;
  }
  host_->publish_manager()->UpdatePublishMediaStream(
      task_id, target, encoder_param, mixing_config,
      GetDefaultStreamEncoderParam());
}

void SignalPublishing::StopPublishMediaStream(const std::string& task_id) {
  if (host_->state().join_params.role != kVexaRoleAnchor) {
    if (host_->client()) {
      host_->client()->OnStopPublishMediaStream(
          task_id, -4, "You are not an anchor role", "");
    }
    return;
  }
  host_->publish_manager()->StopPublishMediaStream(task_id);
}

void SignalPublishing::SetMixStreamSeiMode(MixStreamSeiMode mode) {
  // Start and update frames read this when they are built, so frames already queued keep the old
  // mode.
  mix_stream_sei_mode_ = mode;
  LOG(INFO) << host_->Prefix()
            << "set mix stream sei mode to:" << MixStreamSeiModeToString(mode);
}

StreamEncoderParam SignalPublishing::GetDefaultStreamEncoderParam() {
  // With a server config the ability options would be ignored, so an empty set is passed and the
  // host is not asked for them.
  if (host_->state().stream_encode_config)
    return DefaultStreamEncoderParam(host_->state().stream_encode_config, {});
  return DefaultStreamEncoderParam(host_->state().stream_encode_config,
                                   host_->GetAbilityOptions(false));
}

// static
StreamEncoderParam SignalPublishing::DefaultStreamEncoderParam(
    const mav_base::Optional<internal::ServerStreamEncodeConfig>& server,
    const internal::AbilityOptionsSettings& options) {
  StreamEncoderParam p;
  // The server config is taken as a whole and never mixed with local settings. Only this path sets
  // audio_codec; the local path leaves its default.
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
  // These point into the options, which outlive the loop. If a type occurs more than once, its
  // last entry wins.
  const internal::VideoSettings* big = nullptr;
  const internal::VideoSettings* sub = nullptr;
  for (const internal::VideoSettings& v : options.video_settings) {
    if (v.stream_type == kStreamTypeBigVideo)
      big = &v;
    else if (v.stream_type == kStreamTypeSubVideo)
      sub = &v;
  }
  // Big video is preferred and sub video is the fallback. With neither, the video fields keep
  // their defaults.
  if (const internal::VideoSettings* video = big ? big : sub) {
    // Bits are divided by 1024, not 1000, and the remainder is dropped: 1,536,000 gives 1500.
    p.video_kbps = video->encode_bitrate / 1024;
    p.fps = video->frame_rate;
    p.width = video->width;
    p.height = video->height;
  }
  p.sample_rate = options.audio_sample_rate;
  // The same rule for audio: 64,000 gives 62, not 64.
  p.audio_kbps = options.audio_bitrate / 1024;
  p.channels = options.audio_channels;
  return p;
}

uint64_t SignalPublishing::SendPublishMediaStreamSignal(
    const std::string& task_id,
    const std::string& session_id,
    internal::PublishMediaStreamType type,
    const internal::PublishMediaStreamParams& params) {
  const uint32_t seq = host_->NextSeq();
  // Distinct from `seq`: `seq` ties the answer to its task, while this clock value in milliseconds
  // is written into start and update requests and returned to the caller.
  const uint64_t sequence_number = static_cast<uint64_t>(host_->NowMs());
  mavel::Buffer frame;
  int32_t cmd = 0;
  switch (type) {
    case internal::kPublishMediaStreamStart: {
      StartPublishCdnStreamRequest::Builder builder;
      SetSignalRequestHeader(host_->state(), &builder, seq);
      builder
          .SetUserInfo(host_->state().join_params.user_id, host_->RoomIdText(),
                       host_->state().room_id != 0)
          .SetEnableNtpSync(host_->state().chorus)
          .SetSequenceNumber(sequence_number)
          .SetPublishCdnStreamConfig(mix_stream_sei_mode_, session_id,
                                     params.target, params.encoder_param,
                                     params.mixing_config);
      frame = builder.Build().TakeBuffer();
      cmd = 0x2033;
      break;
    }
    // An update names the server's task id where a start names the session id, because the task id
    // is only learned from the answer to the start.
    case internal::kPublishMediaStreamUpdate: {
      UpdatePublishCdnStreamRequest::Builder builder;
      SetSignalRequestHeader(host_->state(), &builder, seq);
      builder.SetUserInfo(host_->state().join_params.user_id)
          .SetEnableNtpSync(host_->state().chorus)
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
      SetSignalRequestHeader(host_->state(), &builder, seq);
      builder.SetTaskId(task_id);
      frame = builder.Build().TakeBuffer();
      cmd = 0x2037;
      break;
    }
    // An unknown type queues nothing, but the caller still gets a number.
    default:
      return sequence_number;
  }
  // The task carries session, type and params so that an answer or a timeout can give them all
  // back to the publish manager. Its command keeps it out of the list of publishing numbers.
  QueuePublishingTask(
      std::make_unique<PublishCDNStreamTask>(
          host_->task_client(), seq, cmd, task_id, session_id, type, params,
          host_->logger(), true, host_->tick_clock()),
      std::move(frame));
  return sequence_number;
}

// Passes a finished result to the callback for its operation. Without a client, or for an unknown
// type, the result is dropped.
void SignalPublishing::NotifyPublishMediaStreamResult(
    internal::PublishMediaStreamType type,
    const std::string& task_id,
    int32_t code,
    const std::string& message,
    const std::string& extra_info) {
  if (!host_->client())
    return;
  switch (type) {
    case internal::kPublishMediaStreamStart:
      host_->client()->OnStartPublishMediaStream(task_id, code, message,
                                                 extra_info);
      break;
    case internal::kPublishMediaStreamUpdate:
      host_->client()->OnUpdatePublishMediaStream(task_id, code, message,
                                                  extra_info);
      break;
    case internal::kPublishMediaStreamStop:
      host_->client()->OnStopPublishMediaStream(task_id, code, message,
                                                extra_info);
      break;
    default:
      break;
  }
}

// Answer commands are the request command plus one, so 0x2034 answers the start sent as 0x2033.
// What the request was about comes from the task, not from the answer.
void SignalPublishing::HandlePublishingResponse(
    const AccessC2SResponse& header,
    const mavel::CopyOnWriteBuffer& body,
    const SignalTask* task) {
  const uint32_t cmd = header.GetCmd();
  const int32_t code = header.GetErrorCode();
  const std::string text = code == 0
                               ? std::string("OK.")
                               : ErrorToString(code, header.GetErrorReason());
  if (cmd == 0x2034 || cmd == 0x2036 || cmd == 0x2038) {
    // dynamic_cast gives null for a null task as well as for one of another class, so an answer
    // without its task ends here.
    const auto* publish = dynamic_cast<const PublishCDNStreamTask*>(task);
    if (!publish)
      return;
    std::string task_id = publish->task_id();
    if (cmd == 0x2034) {
      StartPublishCdnStreamResponse response;
      const bool decoded = response.Init(body);
      // A success must bring a task id, so one whose body cannot be read is not passed on.
      if (code == 0 && !decoded)
        return;
      // The id is taken on success and also for code 4007 if the body was readable. Any other
      // failure of a start has an empty id; updates and stops keep the id from their task.
      task_id = code == 0 || (code == 4007 && decoded) ? response.GetTaskId()
                                                       : std::string();
    }
    // Every server error becomes -7 here, and the server's own code is reflected only through the
    // text.
    host_->publish_manager()->ProcessPublishMediaStreamResponse(
        task_id, publish->session_id(), publish->publish_type(),
        publish->params(), code == 0 ? 0 : -7, text);
    return;
  }
  const auto* cdn = dynamic_cast<const CdnPublishingTask*>(task);
  if (!cdn)
    return;
  switch (cmd) {
    case 0x2022:
      if (host_->client()) {
        host_->client()->OnThirdPartyCdnPublishingStarted(
            cdn->stream_id(), code == 0 ? 0 : -3323, text);
      }
      break;
    case 0x2024:
      if (host_->client()) {
        host_->client()->OnThirdPartyCdnPublishingStopped(
            cdn->stream_id(), code == 0 ? 0 : -3323, text);
      }
      break;
    case 0x202A:
      // The mixing manager learns the stream id only when the server accepted it, and does so
      // before the client is told.
      if (code == 0) {
        host_->mixed_transcoding()->SetPublishedCdnStreamId(cdn->stream_id(),
                                                            cdn->stream_type());
      }
      if (host_->client()) {
        host_->client()->OnCdnPublishingStarted(cdn->stream_type(),
                                                code == 0 ? 0 : -3334, text);
      }
      break;
    case 0x202C:
      // An empty id replaces the one recorded by a successful start of this type. A failed stop
      // leaves it in place.
      if (code == 0)
        host_->mixed_transcoding()->SetPublishedCdnStreamId("",
                                                            cdn->stream_type());
      if (host_->client()) {
        host_->client()->OnCdnPublishingStopped(cdn->stream_type(),
                                                code == 0 ? 0 : -3336, text);
      }
      break;
    default:
      break;
  }
}

// Works from the task alone, as there is no answer. Media-stream tasks go to the publish manager
// with -6, which tells a timeout from a server error (-7).
void SignalPublishing::HandlePublishingTimeout(const SignalTask* task) {
  const std::string message = kRequestTimeout;
  if (const auto* publish = dynamic_cast<const PublishCDNStreamTask*>(task)) {
    host_->publish_manager()->ProcessPublishMediaStreamResponse(
        publish->task_id(), publish->session_id(), publish->publish_type(),
        publish->params(), -6, message);
    return;
  }
  const auto* cdn = dynamic_cast<const CdnPublishingTask*>(task);
  // A task of any other class, such as a mixing one, is not reported here.
  if (!cdn || !host_->client())
    return;
  // These are request commands, one below the answer commands in HandlePublishingResponse. The
  // codes differ as well: a CDN start that times out gives -3333, while one the server refuses
  // gives -3334.
  switch (cdn->cmd()) {
    case 0x2021:
      host_->client()->OnThirdPartyCdnPublishingStarted(cdn->stream_id(), -3321,
                                                        message);
      break;
    case 0x2023:
      host_->client()->OnThirdPartyCdnPublishingStopped(cdn->stream_id(), -3321,
                                                        message);
      break;
    case 0x2029:
      host_->client()->OnCdnPublishingStarted(cdn->stream_type(), -3333,
                                              message);
      break;
    case 0x202B:
      host_->client()->OnCdnPublishingStopped(cdn->stream_type(), -3335,
                                              message);
      break;
    default:
      break;
  }
}

}  // namespace vexa
