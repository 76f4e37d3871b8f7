/*
 * Sends the requests a user makes while in a room and handles several of the answers. Most senders
 * follow one path: check the room state, take a sequence number from the host, fill a builder,
 * then either queue the frame as a task or send it once on the server channel. Room data lives in
 * the host's state, while the ability timer, stream sequences and run counters belong to this
 * object. Changes of scene, chorus, decode ability or performance meet in one delayed ability
 * request, which reads the state when it fires. A room switch must undo the current join phase
 * before it rewrites the join parameters and asks for access again.
 */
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
#include "vexa/signal_manager/signal_manager_common.h"

namespace vexa {

using namespace signal_manager_internal;

// The host is used without a null check throughout, so it must be non-null and stay valid for as
// long as any method can run.
SignalInRoomRequests::SignalInRoomRequests(Host* host) : host_(host) {}

SignalInRoomRequests::~SignalInRoomRequests() = default;

namespace {

// Counted from the latest change, not the first: each new change starts the wait again.
constexpr int64_t kAbilityChangeDelayMs = 500;
constexpr int32_t kArqUnavailableRun = 20;
// The limit is inclusive: a round trip of 1999 ms still counts towards the run, one of 2000 ms
// ends it.
constexpr int kArqUnavailableMaxRttMs = 1999;
constexpr int64_t kReceiveCodeArqUnavailable = 30005;
constexpr int64_t kAnchorPushIntervalMs = 1000;
// In microseconds, so 10 seconds; it is compared with InMicroseconds(), unlike the millisecond
// constants above.
constexpr int64_t kTaskDelayAfterJoinUs = 10000000;
// Low readings must follow each other without a break to reach this count; one good reading starts
// it again from zero.
constexpr uint32_t kLowPerformanceHeartbeats = 13;
// Bounds the random number a stream starts with: 0 to 16383, both ends included.
constexpr uint32_t kStreamSeqMax = 0x3fff;

// Truncates rather than rounds: 0.256 gives 25. Zero, negative and NaN inputs all fail the
// comparison and give 0, which keeps a negative float from being cast to unsigned. There is no
// upper limit, so 1.5 gives 150.
uint32_t Percent(float fraction) {
  return fraction > 0 ? static_cast<uint32_t>(fraction * 100) : 0;
}

// The device report holds the memory as bytes in 32 bits: from 4 GiB on
// the shifted value would wrap to a small figure, so it stops at the
// largest one.
uint32_t MemoryBytes(uint32_t megabytes) {
  // The widening has to come before the shift. 4095 MB gives 4293918720, which still fits 32 bits;
  // 4096 MB gives 4294967296, one too many, and is cut to 4294967295.
  const uint64_t bytes = static_cast<uint64_t>(megabytes) << 20;
  return static_cast<uint32_t>(
      std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

// Joined state alone is not enough: the channel and the access server are separate optional values
// and both must be set. Senders test this before they take a sequence number, so a dropped request
// uses none up; it is dropped without a log line or a callback.
bool SignalInRoomRequests::CanSendInRoom() const {
  return host_->GetRoomState() == internal::kRoomStateJoinedRoom &&
         host_->state().entered_channel_id && host_->state().access_server;
}

void SignalInRoomRequests::Subscribe(const std::set<UserInfo>& users) {
  if (!CanSendInRoom())
    return;
  const uint32_t seq = host_->NextSeq();
  SubscribeRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  builder.SetSubscription(users);
  // Folds the whole set into one value for the repeat filter. The doubling keeps an id and an
  // equal media state from cancelling out, and the cast comes first so that the top bit of the
  // state is not lost. Users (5, state 3) and (9, state 1) give 5^6=3 and 9^2=11, together 8. An
  // empty set gives 0.
  uint64_t hash = 0;
  for (const UserInfo& user : users)
    hash ^= user.tinyid ^ (static_cast<uint64_t>(user.media_state) * 2);
  host_->QueueInRoomTask(std::make_unique<SignalTask>(
                             host_->task_client(), seq, SubscribeRequest::kCmd,
                             host_->logger(), false, host_->tick_clock()),
                         builder.Build().TakeBuffer(), hash);
}

void SignalInRoomRequests::RequestKeyFrame(uint64_t tinyid,
                                           uint32_t stream_type) {
  if (!CanSendInRoom())
    return;
  const internal::StreamSource source{tinyid, stream_type};
  // A stream is identified by user and stream type together, so another stream type of the same
  // user counts as a first demand of its own.
  const bool first =
      std::none_of(host_->state().key_frame_sources.begin(),
                   host_->state().key_frame_sources.end(),
                   [&](const internal::StreamSource& s) {
                     return s.tinyid == tinyid && s.stream_type == stream_type;
                   });
  // Only the first demand of a stream within a room stay is retried.
  if (first)
    host_->state().key_frame_sources.push_back(source);
  SendKeyFrameRequest(source, first);
}

// With task set, the request is queued and followed as a task; without it, the same frame goes out
// once and nothing here waits for an answer. Either way it uses up a sequence number. The caller
// must have checked the room state, since this method does not.
void SignalInRoomRequests::SendKeyFrameRequest(
    const internal::StreamSource& source,
    bool task) {
  const uint32_t seq = host_->NextSeq();
  VideoControlRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  builder.SetKeyFrameRequest({source});
  mavel::Buffer frame = builder.Build().TakeBuffer();
  if (!task) {
    host_->SendOnServerChannel(frame, VideoControlRequest::kCmd, seq, 0);
    return;
  }
  // The hash separates the streams of one user: tinyid 10 with stream type 2 gives 10^4=14, with
  // stream type 3 it gives 10^6=12.
  host_->QueueInRoomTask(
      std::make_unique<SignalTask>(host_->task_client(), seq,
                                   VideoControlRequest::kCmd, host_->logger(),
                                   false, host_->tick_clock()),
      frame, source.tinyid ^ (static_cast<uint64_t>(source.stream_type) * 2));
}

// Travels under the same command as the key frame request, with a different field filled in. It is
// sent once and never becomes a task.
void SignalInRoomRequests::SendRpsAck(const internal::RpsAck& ack) {
  if (!CanSendInRoom())
    return;
  const uint32_t seq = host_->NextSeq();
  VideoControlRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  builder.SetRpsAck({ack});
  host_->SendOnServerChannel(builder.Build().TakeBuffer(),
                             VideoControlRequest::kCmd, seq, 0);
}

// Sent once with no task behind it, so no task ties an answer to this request; HandleArqResponse
// works from the body of the answer alone.
void SignalInRoomRequests::SendArq(const internal::ArqRequestData& request) {
  if (!CanSendInRoom())
    return;
  const uint32_t seq = host_->NextSeq();
  ArqRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  builder.SetArq(request);
  host_->SendOnServerChannel(builder.Build().TakeBuffer(), ArqRequest::kCmd,
                             seq, 0);
}

void SignalInRoomRequests::OnVideoDecodeAbilityChanged(
    const VideoDecodeAbility& ability) {
  // Stored before the notification because the request is built later, from whatever the state
  // holds by then.
  host_->state().video_decode_ability = ability;
  NotifyAbilityOptionsChanged();
}

// A body that cannot be parsed changes nothing, not even the run counter. A parsed one goes to the
// remote channels first, whatever the counting below decides.
void SignalInRoomRequests::HandleArqResponse(
    const mavel::CopyOnWriteBuffer& body) {
  ArqResponse response;
  if (!response.Init(body))
    return;
  if (host_->remote_channel_manager())
    host_->remote_channel_manager()->HandleArqResponse(response.GetArq());
  // A long run of answers in which nothing can be resent, on a path that
  // is not slow, is worth one key-path point per run.
  if (response.IsAllPacketUnavailable() &&
      host_->state().rtt_ms <= kArqUnavailableMaxRttMs &&
      arq_unavailable_count_ <= kArqUnavailableRun) {
    // The comparison sees the value before the increment: with 20 matching answers already
    // counted, the 21st adds the point.
    if (arq_unavailable_count_++ == kArqUnavailableRun)
      host_->AddKeyPathPoint(kKppReceive, kReceiveCodeArqUnavailable);
  } else {
    arq_unavailable_count_ = 0;
  }
}

// Unlike most senders here, this one does not look at the room state; an entered channel and an
// access server are enough.
void SignalInRoomRequests::AllowReceiveSubVideo(bool allowed) {
  if (!host_->state().entered_channel_id || !host_->state().access_server)
    return;
  const uint32_t seq = host_->NextSeq();
  AllowSubVideoRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  builder.SetAllowed(allowed);
  host_->QueueInRoomTask(
      std::make_unique<SignalTask>(host_->task_client(), seq,
                                   AllowSubVideoRequest::kCmd, host_->logger(),
                                   allowed, host_->tick_clock()),
      builder.Build().TakeBuffer(), allowed ? 1 : 0);
}

// The local channels learn the outcome of every request type, reduced to success when the code is
// 0. The client hears of the sending type alone, with the full code and message.
void SignalInRoomRequests::HandleAuxVideoSeatResponse(
    internal::AuxVideoRequestType type,
    int32_t code,
    const std::string& message) {
  if (host_->local_channel_manager())
    host_->local_channel_manager()->OnRequestAuxVideoSeat(type, code == 0);
  if (type == internal::kAuxVideoRequestSending && host_->client())
    host_->client()->OnRequestAuxSeat(code, message);
}

void SignalInRoomRequests::RequestChangeAbility() {
  if (host_->GetRoomState() != internal::kRoomStateJoinedRoom) {
    // Outside a joined room nothing is sent. The mark in the host's state records that a change is
    // still owed, so the change is not lost.
    host_->state().ability_change_pending = true;
    return;
  }
  const internal::AbilityOptionsSettings settings =
      host_->GetAbilityOptions(false);
  LOG(INFO) << host_->Prefix() << "Network: "
            << internal::AbilityOptionsSettingsToString(settings);
  // Chorus overrides the scene for this request alone and leaves qos_app_scene untouched, so
  // switching chorus off brings the earlier scene back with the next ability request.
  AbilityOptions built = SignalJoinFlow::BuildAbilityOptions(
      settings, host_->state().chorus ? internal::kQosAppSceneOnlineChorus
                                      : host_->state().qos_app_scene);
  const uint32_t seq = host_->NextSeq();
  ChangeAbilityRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  builder.SetNetType(host_->CurrentNetworkType())
      .SetAbilityOptions(built.GetMessage());
  host_->QueueInRoomTask(
      std::make_unique<SignalTask>(host_->task_client(), seq,
                                   ChangeAbilityRequest::kCmd, host_->logger(),
                                   false, host_->tick_clock()),
      builder.Build().TakeBuffer(), 0);
}

// The first call for a stream draws a random start and later calls count up from it: 9000, then
// 9001, 9002. Every call uses a number up, so call it once per message and after the checks that
// may drop the message, or the receiver sees a gap.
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
  const uint32_t seq = host_->NextSeq();
  const uint32_t stream_seq = GetStreamSeq(params.stream_id);
  // The packet nonce is taken from the head's length and its first eight
  // bytes, which here end with the first byte of the sequence number: only
  // its low 7 bits (and none at all for a stream id of 128 or more) vary,
  // so one stream's messages repeat a GCM nonce within 128 requests. The
  // access servers read this layout; it is kept as they expect it.
  CustomMessageRequest::Builder builder;
  // The head is filled field by field from the room state rather than through
  // SetSignalRequestHeader, so a change to that common header does not reach custom messages.
  builder.SetStreamId(params.stream_id)
      .SetSeq(seq)
      .SetTinyId(host_->state().tinyid)
      .SetRoomId(host_->state().room_id)
      .SetRoomIndex(host_->state().room_index)
      .SetLocationId(host_->state().location_id)
      .SetReliable(params.reliable)
      .SetOrdered(params.ordered)
      .SetStreamSeq(stream_seq)
      .SetSdkAppId(host_->state().join_params.sdk_app_id);
  builder.SetMessage(params.message);
  mavel::Buffer frame = builder.Build().TakeBuffer();
  // The reliable flag is both written into the message and used to pick the path: an unreliable
  // message is sent once, a reliable one is queued as a task.
  if (!params.reliable) {
    host_->SendOnServerChannel(frame, CustomMessageRequest::kCmd, seq, 0);
    return;
  }
  host_->QueueInRoomTask(
      std::make_unique<SignalTask>(host_->task_client(), seq,
                                   CustomMessageRequest::kCmd, host_->logger(),
                                   false, host_->tick_clock()),
      frame, 0);
}

void SignalInRoomRequests::SendJsonCmd(const std::string& cmd) {
  if (!CanSendInRoom())
    return;
  const uint32_t seq = host_->NextSeq();
  AbstractCmdRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  builder.SetCmd(cmd);
  // The hash covers the command text alone, so two requests with the same text look alike to the
  // repeat filter although their sequence numbers differ.
  host_->QueueInRoomTask(
      std::make_unique<SignalTask>(host_->task_client(), seq,
                                   AbstractCmdRequest::kCmd, host_->logger(),
                                   false, host_->tick_clock()),
      builder.Build().TakeBuffer(), std::hash<std::string>()(cmd));
}

// A reader supplied by the host replaces the whole reading; its values are not merged with the
// system's. Mind the units: memory is in megabytes, task cost in milliseconds, task delay in
// microseconds.
SignalManager::DeviceValues SignalInRoomRequests::ReadDeviceValues() const {
  if (host_->device_reader())
    return host_->device_reader()();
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
  // Needs no access server and no joined state, just the channel. That is why the server address
  // below may be missing and is then sent as an empty string.
  if (!host_->state().entered_channel_id)
    return;
  const uint64_t sampling_time = internal::GetNtpTime();
  const uint32_t seq = host_->NextSeq();
  // Read once, so that all the device figures of one report come from the same reading.
  const SignalManager::DeviceValues values = ReadDeviceValues();
  internal::DeviceInfoReport device;
  device.platform_type = host_->state().platform_settings.platform_type;
  device.device_name = host_->state().platform_settings.platform_name;
  device.system_version = host_->state().platform_settings.system_version;
  device.network_type = host_->CurrentNetworkType();
  device.app_cpu = Percent(values.app_cpu);
  device.system_cpu = Percent(values.sys_cpu);
  device.app_memory = MemoryBytes(values.app_memory_mb);
  device.background_state = static_cast<uint32_t>(
      host_->background_source() ? host_->background_source()()
                                 : SignalManager::GetAppBackgroundState());
  device.task_cost_ms = values.max_task_cost_ms;
  // The audio side measures a task cost of its own and the larger figure wins: 12 from the threads
  // and 30 from audio report 30.
  if (local && local->audio) {
    device.audio_value = local->audio->field_33;
    device.task_cost_ms = std::max(device.task_cost_ms, local->audio->field_30);
  }
  // One remote value fits into the report, and it comes from the first entry, so the caller's
  // order of the remotes matters.
  if (!remotes.empty())
    device.remote_value = remotes.front().network.field_31;
  // Task delays from the first 10 seconds after the join started are left out. SwitchRoom stamps
  // join_start_time anew, so the wait starts again with each switch.
  if ((host_->NowTicks() - host_->state().join_start_time).InMicroseconds() >
      kTaskDelayAfterJoinUs)
    device.task_delay_us = values.max_task_delay_us;

  // New client events go behind those already pending, which keeps the older ones first. Without a
  // client the pending events are still reported.
  if (host_->client()) {
    std::vector<EventReport> events = host_->client()->GetEventReports();
    host_->state().pending_event_reports.insert(
        host_->state().pending_event_reports.end(), events.begin(),
        events.end());
  }
  // The swap empties the pending list, so the next report does not repeat these events. From here
  // on they exist in this report alone.
  std::vector<EventReport> events;
  events.swap(host_->state().pending_event_reports);

  StatsReportRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  // The room is reported as text in either case: a room without a string id, such as number 123,
  // is sent as "123".
  builder.SetSdkVersion(mavel::GetSDKVersion())
      .SetSamplingTime(sampling_time)
      .SetAccessServerIp(
          host_->state().access_server
              ? host_->state().access_server->ToStringWithoutPort()
              : std::string())
      .SetClientIp(host_->state().own_public_endpoint.ToStringWithoutPort())
      .SetStrRoomId(host_->state().join_params.str_room_id.empty()
                        ? std::to_string(host_->state().room_id)
                        : host_->state().join_params.str_room_id)
      .SetUserId(host_->state().join_params.user_id)
      .SetLocalChannelStats(local)
      .SetRemoteChannelStats(remotes)
      .SetDeviceInfo(device)
      .SetEventMessage(events);
  mavel::Buffer frame = builder.Build().TakeBuffer();
  // While the app terminates no answer can be awaited.
  if (host_->quit_reason().load() == 2) {
    host_->SendOnServerChannel(frame, StatsReportRequest::kCmd, seq, 0);
    return;
  }
  host_->QueueInRoomTask(
      std::make_unique<SignalTask>(host_->task_client(), seq,
                                   StatsReportRequest::kCmd, host_->logger(),
                                   false, host_->tick_clock()),
      frame, 0);
}

void SignalInRoomRequests::HandleStatsReportResponse(
    const mavel::CopyOnWriteBuffer& body) {
  StatsReportResponse response;
  if (!response.Init(body))
    return;
  // Each answer replaces the whole table, so an anchor missing from the latest answer drops out.
  // Entries are keyed by user id: a tinyid with no known user is skipped, and of two entries for
  // one user the later one stays.
  host_->state().anchor_net_info.clear();
  for (const internal::AnchorNetInfo& info :
       response.GetRemoteAnchorNetInfo()) {
    if (info.tinyid == 0)
      continue;
    auto it = host_->state().tinyid_to_user_id.find(info.tinyid);
    if (it != host_->state().tinyid_to_user_id.end())
      host_->state().anchor_net_info[it->second] = info;
  }
  // The table above is refreshed with every answer, but passed on at most once per interval. After
  // a push at 5000 ms, an answer at 6000 ms is held back and one at 6001 ms goes through. The flag
  // lets the very first push pass whatever the clock reads.
  const int64_t now = host_->NowMs();
  if (anchor_pushed_ && now - last_anchor_push_ms_ <= kAnchorPushIntervalMs)
    return;
  anchor_pushed_ = true;
  last_anchor_push_ms_ = now;
  if (host_->remote_channel_manager())
    host_->remote_channel_manager()->UpdateRemoteAnchorInfo(
        host_->state().anchor_net_info);
}

// A scene set by the server configuration outranks the API: the call is then logged and ignored,
// and the stored scene stays as it is.
void SignalInRoomRequests::SetQosAppSceneByApi(uint32_t scene) {
  if (host_->state().qos_scene_from_server) {
    LOG(WARNING) << host_->Prefix()
                 << "QosAppScene has been set by server config, api set is "
                    "invalid";
    return;
  }
  SetQosAppScene(scene);
}

// Records the scene twice: as the one in force and as the explicit choice. SwitchQosSceneIfNeeded
// reads the second one to know where to return to after an automatic switch.
void SignalInRoomRequests::SetQosAppScene(uint32_t scene) {
  LOG(INFO) << host_->Prefix()
            << "SetQosAppScene: " << internal::QosAppSceneToString(scene);
  host_->state().qos_app_scene = scene;
  host_->state().explicit_qos_app_scene = scene;
  if (host_->local_channel_manager()) {
    host_->local_channel_manager()->SetQosAppScene(
        static_cast<internal::QosAppScene>(scene));
  }
  NotifyAbilityOptionsChanged();
}

// Leaves explicit_qos_app_scene alone, which is what makes an automatic switch reversible. Writing
// it here would lose the user's choice.
void SignalInRoomRequests::SwitchQosScene(uint32_t scene) {
  host_->state().qos_app_scene = scene;
  if (host_->local_channel_manager()) {
    host_->local_channel_manager()->SetQosAppScene(
        static_cast<internal::QosAppScene>(scene));
  }
  NotifyAbilityOptionsChanged();
  LOG(INFO) << host_->Prefix() << "Qos app scene auto switch to "
            << internal::QosAppSceneToString(scene);
}

// Moves between the live scene and a call scene as remote users come and go. With live chosen
// explicitly, the first remote user switches the scene to a call one; once the room is empty again
// the explicit choice still says live, and the scene goes back to it.
void SignalInRoomRequests::SwitchQosSceneIfNeeded(bool remote_users_empty) {
  if (host_->GetRoomState() != internal::kRoomStateJoinedRoom)
    return;
  const bool live = host_->state().qos_app_scene == internal::kQosAppSceneLive;
  if (remote_users_empty) {
    const bool explicit_live =
        host_->state().explicit_qos_app_scene == internal::kQosAppSceneLive;
    // Covers an anchor who never chose a scene. As soon as a scene has been set explicitly, this
    // default no longer applies.
    const bool live_room_anchor =
        host_->state().join_params.mode == 2 &&
        host_->state().explicit_qos_app_scene ==
            internal::kQosAppSceneUnknown &&
        host_->state().join_params.role == kVexaRoleAnchor &&
        !host_->state().join_params.room_type_flag;
    // The test for a scene already live avoids a needless ability request each time the room is
    // found empty.
    if (!live && (explicit_live || live_room_anchor))
      SwitchQosScene(internal::kQosAppSceneLive);
    return;
  }
  // Just the live scene gives way to remote users. Any other scene stays, so repeated calls with
  // users present change nothing further.
  if (live) {
    SwitchQosScene(host_->state().join_params.call_mode == 1
                       ? internal::kQosAppSceneRtcAudioVideo
                       : internal::kQosAppSceneRtcPureAudio);
  }
}

// High performance acts at once and the other modes are merely stored. The default mode leaves the
// decision to DoPerformanceCheck, while high quality makes EnterPerformanceMode return early.
void SignalInRoomRequests::SetPerformanceMode(uint32_t mode) {
  host_->state().performance_mode = mode;
  if (mode == kPerformanceModeHighPerformance)
    EnterPerformanceMode();
}

void SignalInRoomRequests::EnterPerformanceMode() {
  if (host_->state().performance_mode == kPerformanceModeHighQuality)
    return;
  LOG(INFO) << host_->Prefix() << "Network: Enter performance mode:"
            << PerformanceModeToString(host_->state().performance_mode);
  if (host_->local_channel_manager()) {
    host_->local_channel_manager()->EnterPerformanceMode(
        static_cast<PerformanceMode>(host_->state().performance_mode));
  }
  NotifyAbilityOptionsChanged();
}

// Meant to run at a steady pace, since it counts calls and not time. An explicit mode or an
// earlier automatic entry ends it before any statistics are gathered.
void SignalInRoomRequests::DoPerformanceCheck() {
  if (host_->state().performance_entered_automatically ||
      host_->state().performance_mode != kPerformanceModeDefault) {
    return;
  }
  const std::vector<LocalChannelStats> local =
      host_->local_channel_manager()
          ? host_->local_channel_manager()->GetStats()
          : std::vector<LocalChannelStats>();
  if (!host_->stats_collector()->IsLowPerformance(local, {})) {
    // Twelve low readings followed by a good one count for nothing: another 13 in a row are then
    // needed.
    low_performance_count_ = 0;
    return;
  }
  if (++low_performance_count_ < kLowPerformanceHeartbeats)
    return;
  // Set before entering, so that later checks return at the top and do not enter again.
  host_->state().performance_entered_automatically = true;
  EnterPerformanceMode();
}

void SignalInRoomRequests::SetLogUploadMode(uint32_t mode) {
  host_->state().log_upload_mode = mode;
  LOG(INFO) << host_->Prefix()
            << "SetLogUploadMode: " << LogUploadModeToString(mode);
}

// The flag is stored first because the delayed ability request reads it to choose the chorus
// scene.
void SignalInRoomRequests::EnableChorus(bool enable) {
  LOG(INFO) << host_->Prefix() << "EnableChorus: " << (enable ? 1 : 0);
  host_->state().chorus = enable;
  host_->stats_collector()->EnableChorus(enable);
  NotifyAbilityOptionsChanged();
}

// An absent argument keeps the value set earlier, so the two can be given in separate calls.
// Frameworks 3 and 9 also set sdk_type to 3; any other value leaves sdk_type as it was.
void SignalInRoomRequests::SetFramework(
    mav_base::Optional<uint32_t> framework,
    mav_base::Optional<uint32_t> component) {
  if (framework)
    host_->state().platform_settings.value_1 = *framework;
  if (component)
    host_->state().platform_settings.value_2 = *component;
  if (framework && (*framework == 3 || *framework == 9))
    host_->state().platform_settings.sdk_type = 3;
  LOG(INFO) << host_->Prefix() << "SetFramework, framework:"
            << host_->state().platform_settings.value_1
            << " component:" << host_->state().platform_settings.value_2
            << ", sdk_type:"
            << proto::SDKTypeToString(static_cast<proto::SDKType>(
                   host_->state().platform_settings.sdk_type));
}

void SignalInRoomRequests::ClearFunctionRequestStatsCache() {
  host_->function_stats()->Clear();
}

// Encryption counts as enabled when it is not switched off and a packet key exists. Otherwise key
// and tag length keep their defaults, so callers must look at enabled first.
internal::CryptoState SignalInRoomRequests::GetCryptoState() const {
  internal::CryptoState state;
  state.enabled =
      !host_->state().encryption_disabled && !host_->packet_key().empty();
  if (state.enabled) {
    state.key = host_->packet_key();
    // A negative length becomes 0 before the cast; -1 would otherwise turn into 4294967295.
    state.tag_length =
        static_cast<uint32_t>(std::max(host_->state().tag_length, 0));
  }
  return state;
}

void SignalInRoomRequests::RequestAuxVideoSeat(
    internal::AuxVideoRequestType type) {
  if (!CanSendInRoom())
    return;
  const uint32_t seq = host_->NextSeq();
  AuxVideoRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  builder.SetAuxVideoRequestType(type);
  // The task carries the request type, which HandleAuxVideoSeatResponse needs to decide whom to
  // tell. The same type serves as the hash, so requests of different types are not taken for
  // repeats.
  host_->QueueInRoomTask(std::make_unique<AuxVideoSeatTask>(
                             host_->task_client(), seq, AuxVideoRequest::kCmd,
                             type, host_->logger(), false, host_->tick_clock()),
                         builder.Build().TakeBuffer(),
                         static_cast<uint64_t>(type));
}

// Announces the user's own media state as a subscription whose one entry is the user. The room
// checks and the queueing are those of Subscribe.
void SignalInRoomRequests::RequestUpdateLocalMediaState(uint32_t media_state) {
  UserInfo own;
  own.user_id = host_->state().join_params.user_id;
  own.tinyid = host_->state().tinyid;
  own.media_state = media_state;
  Subscribe({own});
}

void SignalInRoomRequests::SendArqResponse(
    const internal::ServerArqResponseData& data) {
  if (host_->GetRoomState() != internal::kRoomStateJoinedRoom ||
      !host_->state().entered_channel_id)
    return;
  // The answer carries the sequence number of the server's request, not a new one from NextSeq, so
  // that the server can match the two.
  const S2CResponseHeader header =
      host_->BuildAnswerHeader(data.seq, ServerArqResponse::kCmd, data.tinyid);
  ServerArqResponse::Builder builder;
  ServerArqResponse response =
      builder.SetSdkAppId(host_->state().join_params.sdk_app_id)
          .SetHeader(&header)
          .SetArqResponse(data.responses)
          .Build();
  // A reference into response, which therefore has to outlive the building of the packet.
  const mavel::Buffer& bytes = response.buffer();
  host_->SendPacket(host_->BuildPacket(bytes.data(), bytes.size(), false),
                    *host_->state().entered_channel_id);
}

// Gathers quick changes into one request. Reset cancels the callback posted before, so changes at
// 0 ms and 300 ms lead to a single request at 800 ms. The weak pointer turns a late callback into
// a no-op once this object is gone. Call it on a thread that has a task runner.
void SignalInRoomRequests::NotifyAbilityOptionsChanged() {
  pending_ability_change_.Reset(mav_base::BindOnce(
      &SignalInRoomRequests::RequestChangeAbility, weak_factory_.GetWeakPtr()));
  mav_base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE, pending_ability_change_.callback(),
      mav_base::TimeDelta::FromMilliseconds(kAbilityChangeDelayMs));
}

// Copies bitrate and frame rate into every entry of the same stream type and leaves the other
// fields alone. Without a matching entry nothing happens; none is added.
void SignalInRoomRequests::UpdateVideoQosForTcp(
    const VideoQoSControl& control) {
  for (VideoQoSControl& entry : host_->state().control_options.video_controls) {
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

// std::hash promises equal results within one run of the program, no more. Use the value for local
// comparison and never send or store it.
uint64_t StringHash(const std::string& text) {
  return static_cast<uint64_t>(std::hash<std::string>()(text));
}

// The link's hash for the repeat filter: room to room by both rooms, a
// user link by user and room; 0 for any other type.
uint64_t LinkHash(const CrossRoomLinkMicParams& p) {
  // The doubling makes the direction count: room hashes 6 and 9 give 6^18=20, the reverse link
  // 9^12=5. It also keeps a link between two equal ids from cancelling to 0.
  if (p.link_type == kCrossRoomLinkRoom)
    return StringHash(p.origin_room_id) ^
           (StringHash(p.destination_room_id) * 2);
  if (p.link_type == kCrossRoomLinkUser)
    return StringHash(p.user_id) ^ (StringHash(p.destination_room_id) * 2);
  return 0;
}

}  // namespace

// Tests the room state before the role, so a user outside a room gets the message about joining.
// The message must be non-null and is written on failure alone.
bool SignalInRoomRequests::CheckRequestOperationValid(
    std::string* message) const {
  if (host_->GetRoomState() != internal::kRoomStateJoinedRoom) {
    *message = "You haven't joined room";
    return false;
  }
  if (host_->state().join_params.role != kVexaRoleAnchor) {
    *message = "You are not an anchor role";
    return false;
  }
  return true;
}

// The order matters throughout: refuse bad or needless switches, undo the current join phase,
// close a running role switch, rewrite the parameters, reset, then ask for access. Up to the state
// check the old room is untouched, so an early return leaves it as it was.
void SignalInRoomRequests::SwitchRoom(const SwitchRoomParams& params) {
  LOG(INFO) << host_->Prefix() << "SwitchRoom to roomid:" << params.room_id
            << ", str_roomid:" << params.str_room_id
            << ", state:" << internal::RoomStateToString(host_->GetRoomState());
  if (!host_->CheckRoomId(params.room_id, params.str_room_id)) {
    if (host_->client())
      host_->client()->OnSwitchRoom(-3318, "Room id is invalid!",
                                    host_->role());
    return;
  }
  // Asking for the current room is reported as success and tears nothing down. The validity tests
  // keep an unset id from matching: a string room holds number 0, and a request for another string
  // room may carry 0 too.
  if ((IsValidRoomNumber(params.room_id) &&
       params.room_id == host_->state().room_id) ||
      (SignalManager::IsRoomIdValid(params.str_room_id) &&
       params.str_room_id == host_->state().join_params.str_room_id)) {
    if (host_->client())
      host_->client()->OnSwitchRoom(0, "Switch to the same room.",
                                    host_->role());
    return;
  }
  // Each state has something different to undo. While access info or the join is being requested,
  // that task is removed so that it cannot carry on for the old room; a scheduled reconnect has no
  // request here to remove; any state not listed is refused.
  switch (host_->GetRoomState()) {
    case internal::kRoomStateRequestingAccessInfo:
      host_->task_controller()->RemoveTaskByCmd(0x3001);
      break;
    case internal::kRoomStateRequestingJoinRoom:
      // The user has already asked to leave, so this counts as not being in a room, although a
      // join request is still running.
      if (host_->state().leave_pending) {
        if (host_->client())
          host_->client()->OnSwitchRoom(-4, "You haven't joined room.",
                                        host_->role());
        return;
      }
      host_->task_controller()->RemoveTaskByCmd(0x2001);
      break;
    case internal::kRoomStateJoinedRoom:
      host_->AddKeyPathPoint(kKppLeave, 0);
      host_->quit_reason().store(1);
      // The leave request has to go out here, while the state still names the old room; the room
      // ids are overwritten further down.
      host_->RequestLeaveRoom();
      break;
    case internal::kRoomStateReconnectScheduled:
      break;
    default:
      if (host_->client())
        host_->client()->OnSwitchRoom(-4, "You haven't joined room.",
                                      host_->role());
      return;
  }
  if (host_->switch_role_controller()->IsSwitchingByReenter() ||
      host_->switch_role_controller()->IsSwitchingByCmd()) {
    // A role switch still under way belongs to the old room, so it is closed with result 0 before
    // the state is reset.
    host_->switch_role_controller()->FinishSwitchRole(0, "OK.", false);
  }
  host_->state().first_join = false;
  host_->state().enter_room_reason = kEnterRoomReasonApi;
  host_->state().connection_state = kConnectionStateInit;

  host_->state().join_params.room_id = params.room_id;
  host_->state().join_params.str_room_id = params.str_room_id;
  // A valid number wins over a string: 123 together with "abc" joins room 123 and drops the text.
  // For a string room both copies of the number become 0, so no old number survives the switch.
  if (IsValidRoomNumber(params.room_id)) {
    host_->state().join_params.str_room_id.clear();
    host_->state().room_id = params.room_id;
  } else {
    host_->state().room_id = 0;
    host_->state().join_params.room_id = 0;
  }
  // An empty signature or key means no change: the values from the previous join are used again.
  if (!params.user_sig.empty())
    host_->state().join_params.user_sig = params.user_sig;
  if (!params.private_map_key.empty())
    host_->state().join_params.private_map_key = params.private_map_key;

  host_->state().switching_room = true;
  host_->state().join_start_time = host_->NowTicks();
  if (host_->local_channel_manager())
    host_->local_channel_manager()->Pause();
  host_->Reset(false, false);

  // Built from the join parameters after their rewrite, so that the transcoding and publishing
  // managers both get the new room.
  const std::string room_text =
      SignalManager::ToStringRoomId(host_->state().join_params.room_id,
                                    host_->state().join_params.str_room_id);
  host_->mixed_transcoding()->SetUserInfo(
      host_->state().join_params.sdk_app_id, room_text,
      host_->state().join_params.user_id, host_->state().join_params.user_sig,
      host_->state().join_params.private_map_key);
  host_->publish_manager()->SetUserInfo(host_->state().join_params.sdk_app_id,
                                        room_text,
                                        host_->state().join_params.user_id);
  host_->AddKeyPathPoint(kKppJoinStart, 0);
  // Comes last because the request takes the join parameters, which must be complete by now.
  host_->RequestAccessServerInfo(host_->state().join_params);
}

// The relay configuration is cleared before the controller starts, so it stays cleared however the
// switch ends. A user who becomes an anchor again starts with an empty configuration until a new
// one is set.
void SignalInRoomRequests::SwitchRole(uint32_t role,
                                      const std::string& private_map_key,
                                      bool has_key) {
  // An audience relays to no external CDN: a later join must not restart
  // it from the cached signals.
  if (role == kVexaRoleAudience)
    host_->state().third_party_cdn = ThirdPartyCdnConfig();
  host_->switch_role_controller()->SwitchRole(role, private_map_key, has_key);
}

// has_key picks the form of the builder, of the built frame and of the command number, and all
// three must agree. The room state is not checked here; the caller has to see to that.
void SignalInRoomRequests::RequestChangeRole(uint32_t role,
                                             const std::string& private_map_key,
                                             bool has_key) {
  const uint32_t seq = host_->NextSeq();
  ChangeRoleRequest::Builder builder(has_key);
  SetSignalRequestHeader(host_->state(), &builder, seq);
  builder.SetRole(static_cast<int32_t>(role))
      .SetPrivMapKey(private_map_key)
      .SetPrivMap(255);
  mavel::Buffer frame = builder.Build(has_key).TakeBuffer();
  const int32_t cmd = ChangeRoleRequest::GetCmd(has_key);
  LOG(INFO) << host_->Prefix() << "Signal: " << RequestToString(cmd, seq)
            << ", role:" << role << ", with key:" << has_key;
  // The key is part of the hash, so asking for the same role with a new key is not taken for a
  // repeat.
  host_->QueueInRoomTask(
      std::make_unique<SignalTask>(host_->task_client(), seq, cmd,
                                   host_->logger(), false, host_->tick_clock()),
      frame, role ^ (StringHash(private_map_key) * 2));
}

// Every refusal reaches the client at once through NotifyJoinOtherRoomResult. The checks are
// written out here rather than taken from CheckRequestOperationValid because a wrong role has its
// own code, -3330.
void SignalInRoomRequests::JoinOtherRoom(const CrossRoomLinkMicParams& params) {
  if (host_->GetRoomState() != internal::kRoomStateJoinedRoom) {
    NotifyJoinOtherRoomResult(params, -4, "You haven't joined room");
    return;
  }
  if (host_->state().join_params.role != kVexaRoleAnchor) {
    NotifyJoinOtherRoomResult(params, -3330, "You are not an anchor role");
    return;
  }
  // A room link needs both rooms, a user link the destination room and the user. For any other
  // type nothing is checked and the request goes on.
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
  const uint32_t seq = host_->NextSeq();
  JoinOtherRoomRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  // Any type other than a room link is sent as 0. The signature and the destination room go with
  // every type, while the user or the origin room depends on the type.
  builder.SetLinkType(params.link_type == kCrossRoomLinkRoom ? 1 : 0)
      .SetSignature(params.sign)
      .SetDestinationRoomId(params.destination_room_id);
  if (params.link_type == kCrossRoomLinkUser)
    builder.SetDestinationUserId(params.user_id);
  else
    builder.SetOriginRoomId(params.origin_room_id);
  mavel::Buffer frame = builder.Build().TakeBuffer();
  LOG(INFO) << host_->Prefix() << "Signal: " << RequestToString(0x2017, seq)
            << ", type:" << params.link_type
            << ", origin:" << params.origin_room_id
            << ", destination:" << params.destination_room_id
            << ", user:" << params.user_id;
  // The task keeps the parameters, so that CrossRoomParamsOf can hand them back when the result is
  // to be reported.
  host_->QueueInRoomTask(std::make_unique<CrossRoomLinkMicTask>(
                             host_->task_client(), seq, 0x2017, params,
                             host_->logger(), true, host_->tick_clock()),
                         frame, LinkHash(params));
}

void SignalInRoomRequests::LeaveOtherRoom(
    const CrossRoomLinkMicParams& params) {
  std::string message;
  // Both refusals, no room and wrong role, are reported as -4; the message tells them apart.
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
  const uint32_t seq = host_->NextSeq();
  QuitOtherRoomRequest::Builder builder;
  SetSignalRequestHeader(host_->state(), &builder, seq);
  // A user link is ended by the server as a whole: no further field.
  if (room_link) {
    builder.SetOriginRoomId(params.origin_room_id)
        .SetDestinationRoomId(params.destination_room_id)
        .SetSignature(params.sign);
  }
  mavel::Buffer frame = builder.Build().TakeBuffer();
  LOG(INFO) << host_->Prefix() << "Signal: " << RequestToString(0x2019, seq)
            << ", type:" << params.link_type;
  // Leaving carries no ids for a user link, so its hash is 0 whatever the parameters hold. Room
  // links are told apart by their two rooms, as in JoinOtherRoom.
  host_->QueueInRoomTask(std::make_unique<CrossRoomLinkMicTask>(
                             host_->task_client(), seq, 0x2019, params,
                             host_->logger(), true, host_->tick_clock()),
                         frame, room_link ? LinkHash(params) : 0);
}

// Accepts any task: a null pointer or a task of another kind fails the cast and yields default
// parameters, so callers need no check of their own.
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
  // The flag changes the keys, not the values: ids stay JSON strings even for numeric rooms. Rooms
  // 100 and 200 give "connectRoomId":"100" and "connectedRoomId":"200".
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
  LOG(INFO) << host_->Prefix() << "JoinOtherRoom result:" << code << " "
            << message;
  NotifyLinkResult(&SignalManager::Client::OnJoinOtherRoom, params, code,
                   message);
}

void SignalInRoomRequests::NotifyLeaveOtherRoomResult(
    const CrossRoomLinkMicParams& params,
    int32_t code,
    const std::string& message) {
  LOG(INFO) << host_->Prefix() << "LeaveOtherRoom result:" << code << " "
            << message;
  NotifyLinkResult(&SignalManager::Client::OnLeftOtherRoom, params, code,
                   message);
}

// Shared end of the join and leave results; the member pointer says which client callback to run.
// Without a client the result goes no further than the log line of the caller.
void SignalInRoomRequests::NotifyLinkResult(
    LinkResultCallback report,
    const CrossRoomLinkMicParams& params,
    int32_t code,
    const std::string& message) {
  if (!host_->client())
    return;
  // A user link reports its own parameters; a room link only its type, with
  // the result as JSON.
  if (params.link_type == kCrossRoomLinkUser) {
    (host_->client()->*report)(params, code, message);
    return;
  }
  // If the JSON cannot be written, the client gets no callback for this result.
  std::string json;
  if (!LinkResultJson(params, message, &json))
    return;
  // The room ids travel in the JSON text, so the parameter object carries the link type and
  // defaults otherwise. Client code must take the rooms from the message.
  CrossRoomLinkMicParams none;
  none.link_type = params.link_type;
  (host_->client()->*report)(none, code, json);
}

}  // namespace vexa
