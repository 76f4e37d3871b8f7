// Pipeline: room entry, exit and its completion, room and role switches,
// the receive mode, kick-out, QoS parameters and the hand-over of the
// engine's channels to the media managers.
#include "sdk/vexa/vexa_pipeline.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <span>
#include <utility>

#include "audio/audio_callback_interface.h"
#include "audio/audio_engine.h"
#include "audio/dsp_processing/audio_dsp_config_manager.h"
#include "audio/dsp_processing/audio_spatial_effector_interface.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/location.h"
#include "common_audio/data_callback/pcm_format.h"
#include "mavel_base/cdn_config/cdn_config_dec_key.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/thread_manager.h"
#include "mavel_base/dump/dump_writer.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/log/log_setting.h"
#include "mavel_base/system/system_info.h"
#include "sdk/common/manager/audio_effect_manager.h"
#include "sdk/vexa/experimental_api_invoker.h"
#include "sdk/vexa/media/audio_custom_track.h"
#include "sdk/vexa/media/audio_quality_manager.h"
#include "sdk/vexa/media/local_audio_manager.h"
#include "sdk/vexa/media/local_video_manager.h"
#include "sdk/vexa/media/remote_audio_manager.h"
#include "sdk/vexa/media/remote_video_manager.h"
#include "sdk/vexa/pipeline_api_line.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "sdk/vexa/pipeline_local_video.h"
#include "sdk/vexa/pipeline_notification_receiver.h"
#include "sdk/vexa/pipeline_remote_video.h"
#include "sdk/vexa/vexa_dashboard_manager.h"
#include "sdk/vexa/vexa_server_config_storage_helper.h"
#include "vexa/internal/publish_records.h"
#include "vexa/internal/vexa_conversions.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/mixed_transcoding/mixed_transcoding_config.h"
#include "vexa/stats/channel_stats.h"

namespace mavel {
namespace vexa {

// static
::vexa::VexaInitParams Pipeline::BuildJoinRecord(
    const internal::VexaParams& params,
    internal::VexaAppScene scene,
    int recv_mode,
    int room_type) {
  ::vexa::VexaInitParams record;
  record.sdk_app_id = params.sdk_app_id;
  record.user_id = params.user_id;
  record.user_sig = params.user_sig;
  record.room_id = params.room_id;
  record.str_room_id = params.str_room_id;
  record.private_map_key = params.private_map_key;
  record.business_info = params.business_info;
  record.stream_id = params.stream_id;
  record.user_define_record_id = params.user_define_record_id;
  // Every role other than anchor is recorded as audience, so the record holds one of two values
  // whatever the caller passed.
  record.role = params.role == internal::kVexaRoleAnchor
                    ? internal::kVexaRoleAnchor
                    : internal::kVexaRoleAudience;
  // The two flags split the scene along separate axes. A live scene gives call false and video
  // true, so call_mode is 2 and push_mode is 1; an audio call gives call_mode 1 and push_mode 2. A
  // scene that matches neither test gets 2 and 2.
  const bool call = scene == internal::kVexaAppSceneVideoCall ||
                    scene == internal::kVexaAppSceneAudioCall;
  const bool video = scene == internal::kVexaAppSceneVideoCall ||
                     scene == internal::kVexaAppSceneLive;
  record.call_mode = call ? 1 : 2;
  record.push_mode = video ? 1 : 2;
  record.recv_mode = recv_mode;
  record.room_type_flag = room_type == 1;
  return record;
}

// Starts a join: the parameters are turned into a join record on the caller's thread and
// DoJoinRoom finishes the work on the runner. The outcome comes back later through OnJoinRoom, so
// returning from here does not mean the room was entered.
void Pipeline::EnterRoom(const internal::VexaParams& params,
                         internal::VexaAppScene scene) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdEnterRoom));
  // The signature and the map key stay out of every line.
  LogApi(PipelineApiLine("EnterRoom")
             .AddInt("sdkAppId", params.sdk_app_id)
             .Add("user_id", params.user_id)
             .AddInt("room_id", params.room_id)
             .Add("str_room_id", params.str_room_id)
             .AddRole("role", params.role)
             .Add("stream_id", params.stream_id)
             .Add("user_define_record_id", params.user_define_record_id)
             .Add("business_info", params.business_info)
             .Add("scene", internal::SceneTypeToString(scene))
             .ToString());
  app_scene_ = scene;
  // Stored before the join is handed over, because OnJoinRoom takes this value to compute the
  // elapsed time and reports 0 when it finds none.
  enter_room_start_ms_.store(mav_base::TimeTicks::NowMs());
  // The task is bound to a weak pointer, so it is dropped if the pipeline is gone by the time it
  // runs. The receive mode and room type copied into the record here are read again in DoJoinRoom.
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          &Pipeline::DoJoinRoom, weak_factory_.GetWeakPtr(),
          BuildJoinRecord(params, scene, stream_recv_mode_, room_type_)));
  // A banner of 104-character rules that makes the start of a session easy to find in the log.
  const std::string rule(104, '=');
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << rule << "\n"
      << rule << "\n============= SDK Version:" << GetSDKVersion()
      << " =============\n"
      << rule << "\n"
      << rule << "\n";
  dashboard_manager_->AddDashboard(dashboard_manager_->GetDashboardLocalUser(),
                                   ::vexa::kStreamTypeBigVideo);
}

// static
void Pipeline::AddCodecAbilities(::vexa::VexaInitParams* record,
                                 uint32_t encode_ability,
                                 uint32_t decode_ability,
                                 uint32_t expected_codec,
                                 const ::vexa::VexaServerConfig& config) {
  // Each ability is a single bit of the mask, so one value can carry both: 0x10100 has the HEVC
  // and the SVC bit set.
  constexpr uint32_t kAbilityHevc = 0x100;
  constexpr uint32_t kAbilitySvc = 0x10000;
  // Encoding adds 4 and decoding adds 8 to whatever the record already supports. With HEVC in both
  // masks 12 is added; with it in neither the field keeps its earlier value.
  if (encode_ability & kAbilityHevc)
    record->support_video_codec |= 4;
  if (decode_ability & kAbilityHevc)
    record->support_video_codec |= 8;
  // Unlike the support bits, the expected codec is overwritten on each call, whatever the
  // abilities are.
  record->expect_video_codec = expected_codec;
  // The SVC masks come from the server configuration and are written only for a direction whose
  // ability bit is set; otherwise the record keeps the value it came with.
  if (encode_ability & kAbilitySvc)
    record->svc_encode_mask = ::vexa::SvcSupportBitMask(config);
  if (decode_ability & kAbilitySvc)
    record->svc_decode_mask = ::vexa::SvcSupportBitMask(config);
}

// static
std::string Pipeline::BgmRoomText(uint32_t room_id,
                                  const std::string& str_room_id) {
  // The numeric id wins unless it is 0 or 4294967295, the largest 32-bit value, which is also what
  // -1 becomes when converted to uint32_t. So 123 with "abc" gives "123", while 0 with "abc" gives
  // "abc".
  if (room_id != 0 && room_id != 4294967295u)
    return std::to_string(room_id);
  return str_room_id;
}

// Keeps the background music manager's room and user in step with the session: joining and
// switching pass the real ids, while leaving passes 0 and empty strings, which yields an empty
// room text.
void Pipeline::SetAudioBgmRoomInfo(uint32_t room_id,
                                   const std::string& str_room_id,
                                   const std::string& user_id) {
  const std::string room = BgmRoomText(room_id, str_room_id);
  // Either the effect manager or its music manager may be absent; in both cases the pointer is
  // null and the update is skipped.
  audio::AudioBgmManagerInterface* music =
      audio_effect_manager_ ? audio_effect_manager_->GetBgmManager() : nullptr;
  if (music)
    music->SetRoomInfo(room, user_id);
}

// The runner's half of EnterRoom. It resets the exit state, remembers who is joining, completes
// the record from stored configuration and only then hands it to the engine, so anything the
// engine must see has to be set in the record before JoinRoom.
void Pipeline::DoJoinRoom(::vexa::VexaInitParams record) {
  // Event 5001 marks the attempt and carries the numeric room id; DoSwitchRoom sends it too. The
  // result follows as event 5003, with 1 for success and 0 for failure.
  DoAddMonitorEvent(5001, record.room_id);
  if (notification_receiver_ && engine_)
    notification_receiver_->Start(engine_);
  // Must come before the join, so that an exit code or message from an earlier session is not
  // taken for this one's.
  exit_helper_.DoClearRoomStatus();
  sdk_app_id_ = record.sdk_app_id;
  // A non-empty user_id_ is what marks the pipeline as being in a room: DoLeaveRoom does its
  // teardown only when it is set, and clears it.
  user_id_ = record.user_id;
  // DoLeaveRoom reads this role to decide whether a thread waiting in ExitRoomSync can be released
  // early. OnSwitchRole updates it later.
  role_ = static_cast<int>(record.role);
  // Both values are taken afresh from the members, replacing the copies EnterRoom made on the
  // caller's thread. SetDefaultStreamRecvMode and SetRoomType write them through the runner, so a
  // setting queued just before EnterRoom still reaches this join.
  record.recv_mode = stream_recv_mode_;
  record.room_type_flag = room_type_ == 1;
  const std::string domain = GetPersistStorageDomain();
  DoApplyPersistentStorageAudioConfig(domain);
  DoApplyPersistentStorageBaseConfig(domain);
  auto storage = PersistStorageFactory::GetStorage(domain);
  ServerVideoConfig video =
      VexaServerConfigStorageHelper::GetServerVideoConfig(storage);
  // The mask is kept on the pipeline as well as in the record, since the record lives only as long
  // as this call.
  unlimited_gop_mask_ = video.unlimited_gop;
  record.unlimited_gop = static_cast<uint32_t>(video.unlimited_gop);
  mav_base::Optional<ServerExtraAbilityConfig> extra =
      VexaServerConfigStorageHelper::GetServerExtraConfig(storage);
  // Stored configuration can only turn RPS off here; when it is allowed, the record keeps its own
  // initial value.
  if (!VexaServerConfigStorageHelper::IsRpsAllowed(extra))
    record.allow_rps = false;
  ::vexa::VexaServerConfig config;
  // This configuration serves only the SVC masks. With both abilities passed as 0, as below, it is
  // not consulted: the support bits and SVC masks stay as they were and the expected codec becomes
  // 1.
  config.video = video;
  config.extra_ability = extra;
  // The local and remote video streams report no codec beyond H.264 yet.
  AddCodecAbilities(&record, 0, 0, 1, config);
  static const char* const kRecvModeNames[] = {"auto", "audio_only",
                                               "video_only", "manual"};
  // Modes count from 1 and the table from 0, so mode 4 reads index 3, "manual". The range check
  // keeps any other value from indexing outside the table and logs it as "auto".
  const char* recv_mode = record.recv_mode >= 1 && record.recv_mode <= 4
                              ? kRecvModeNames[record.recv_mode - 1]
                              : "auto";
  // A second EnterRoom line, because these values are known only after the stored configuration
  // has been applied on the runner.
  LogApi(PipelineApiLine("EnterRoom")
             .Add("recv_mode", recv_mode)
             .AddBool("allow_rps", record.allow_rps)
             .AddInt("unlimited_gop", record.unlimited_gop)
             .AddInt("support_video_codec", record.support_video_codec)
             .AddInt("expect_video_codec", record.expect_video_codec)
             .ToString());
  if (engine_)
    engine_->JoinRoom(record);
  // Undoes the EnablePublish(false) that DoLeaveRoom issues when the camera is kept running
  // between rooms.
  if (local_video_manager_)
    local_video_manager_->EnablePublish(true);
  // Counterpart of the Uninit in DoLeaveRoom, so local audio is set up again for each session.
  if (local_audio_manager_)
    local_audio_manager_->InitIfNeeded();
  SetAudioBgmRoomInfo(record.room_id, record.str_room_id, record.user_id);
}

// Leaves without waiting: the teardown runs in DoLeaveRoom and clients hear of the end through
// OnExitRoom.
void Pipeline::ExitRoom(bool stop_capture) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdExitRoom));
  LogApi(PipelineApiLine("ExitRoom")
             .AddBool("stop_capture", stop_capture)
             .ToString());
  // Reset before the task is handed over; a reset afterwards could wipe out the signal that the
  // runner has already given.
  exit_event_.Reset();
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::DoLeaveRoom, weak_factory_.GetWeakPtr()));
}

// Like ExitRoom, but blocks the caller until exit_event_ is signalled or the time is up. For an
// audience member the signal comes at the start of DoLeaveRoom, so the call can return while the
// teardown is still running.
void Pipeline::ExitRoomSync(int max_wait_time) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdExitRoomSync));
  LogApi(PipelineApiLine("ExitRoomSync")
             .AddInt("max_wait_time", max_wait_time)
             .ToString());
  const int64_t begin_ms = mav_base::TimeTicks::NowMs();
  // Clears a signal left by an earlier exit, which would otherwise end the wait at once. It has to
  // precede the post, or a fast runner's signal could be lost and an unlimited wait would not end.
  exit_event_.Reset();
  if (runner_->RunsTasksInCurrentSequence()) {
    // The completion could only come from a later task here, which cannot
    // run while this caller waits.
    DoLeaveRoom();
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << kPipelineLogTag
        << " ExitRoomSync on the pipeline's runner: not waiting";
    return;
  }
  // The caller is known to be off the runner here, so the work is posted and the runner stays free
  // to signal the event.
  runner_->PostTask(FROM_HERE, mav_base::BindOnce(&Pipeline::DoLeaveRoom,
                                                  weak_factory_.GetWeakPtr()));
  // A negative time waits without limit; otherwise the value is in seconds, so 5 waits at most
  // five seconds. Running out of time ends only the wait: the leave task still runs to its end on
  // the runner.
  if (max_wait_time < 0)
    exit_event_.Wait();
  else
    exit_event_.TimedWait(mav_base::TimeDelta::FromSeconds(max_wait_time));
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, logger_, __func__, true,
             this)
          .stream()
      << "ExitRoomSync total wait time(ms):"
      << mav_base::TimeTicks::NowMs() - begin_ms;
}

// Tears the session down on the runner, for ExitRoom, ExitRoomSync and a kick-out alike. The exit
// is then completed by DoExitRoomByRunningModule, either at the end of this call or on a later
// one.
void Pipeline::DoLeaveRoom() {
  // No session is active, so there is nothing to stop and no OnExitRoom is sent. The signal is
  // still needed, or a caller of ExitRoomSync would wait for a completion that does not come.
  if (user_id_.empty()) {
    exit_event_.Signal();
    return;
  }
  // An audience member's waiter is released before the teardown, as is anyone's when the exit
  // helper already reports ready. Otherwise the waiter stays blocked until the completion.
  if (role_ == internal::kVexaRoleAudience ||
      exit_helper_.IsReadyNotifyOnExitRoom()) {
    exit_event_.Signal();
  }
  SetAudioBgmRoomInfo(0, std::string(), std::string());
  // From here on a further leave takes the early return above. If a kick-out is followed by the
  // application's own ExitRoom, the second call only signals the event and does not repeat the
  // teardown.
  user_id_.clear();
  exit_helper_.exit_requested = true;
  if (recording_wrapper_) {
    recording_wrapper_->StopAudioRecording();
    recording_wrapper_->StopLocalRecording();
  }
  if (audio_effect_manager_)
    audio_effect_manager_->Clean();
  if (local_audio_manager_)
    local_audio_manager_->Uninit();
  DoClearRunningModuleWhenExit();
  if (remote_audio_manager_)
    remote_audio_manager_->Clean();
  audio_reports_.StopVolumeEvaluation();
  if (local_video_manager_) {
    // With capturing kept, only publishing stops and the camera runs on, ready for the next
    // DoJoinRoom to publish again; otherwise all local video is stopped.
    if (exit_helper_.keep_video_capturing)
      local_video_manager_->EnablePublish(false);
    else
      local_video_manager_->StopAll();
    // Done in both cases, so that a mute set during this session does not carry over into the
    // next.
    local_video_manager_->MuteAll(false);
  }
  dashboard_manager_->RemoveAllDashboard();
  dashboard_manager_->ShowDashboard(false);
  if (remote_video_manager_)
    remote_video_manager_->RemoveAllConsumers();
  // Pairs with the Start in DoJoinRoom.
  if (notification_receiver_)
    notification_receiver_->Stop();
  // The exit may already be complete at this point. If it is not, the call does nothing and
  // OnLeftRoom leads to another try.
  DoExitRoomByRunningModule();
}

// Records whether the microphone or custom audio capture is running; other flags are ignored. It
// does not test for completion itself, which stays with DoExitRoomByRunningModule.
void Pipeline::DoSetModuleRunningFlag(int flag, bool value) {
  switch (flag) {
    case ExitRoomHelper::kStartMic:
      exit_helper_.mic_running = value;
      break;
    case ExitRoomHelper::kStartCustomAudioCapture:
      exit_helper_.custom_audio_capture_running = value;
      break;
    default:
      break;
  }
}

// Completes an exit once the exit helper reports ready. It may be called repeatedly: a call that
// comes too early returns without touching any state.
void Pipeline::DoExitRoomByRunningModule() {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << kPipelineLogTag
      << " kStartMic:" << (exit_helper_.mic_running ? "True" : "False");
  if (!exit_helper_.IsReadyNotifyOnExitRoom())
    return;
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << kPipelineLogTag << " all module has been stopped";
  // Copied out first, because the helper's status is cleared before the code and message are
  // logged and sent.
  const int code = exit_helper_.exit_code;
  const std::string message = exit_helper_.exit_message;
  exit_helper_.DoClearRoomStatus();
  // Wakes ExitRoomSync before the clients are notified, so that call may return before OnExitRoom
  // is delivered.
  exit_event_.Signal();
  LogApi(PipelineApiLine("OnExitRoom")
             .AddInt("code", code)
             .Add("msg", message)
             .ToString());
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << (code != 0 ? "Kick out by server error" : "Exit room success.");
  // The code and message are bound by value, so the notification does not depend on the helper's
  // state at the time it is delivered.
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* wrapper) {
        wrapper->OnExitRoom(code, message);
      },
      code, message));
}

// Moves to another room without leaving first. The ids are checked on the caller's thread and
// DoSwitchRoom does the rest on the runner; the result arrives in OnSwitchRoom.
void Pipeline::SwitchRoom(const internal::VexaSwitchRoomConfig& config) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSwitchRoom));
  LogApi(PipelineApiLine("SwitchRoom")
             .AddInt("room_id", config.room_id)
             .Add("str_room_id", config.str_room_id)
             .ToString());
  // One usable id is enough: 0 with "abc" passes, while 0 with an empty string is refused with
  // error -2 and nothing reaches the engine.
  if (config.room_id == 0 && config.str_room_id.empty()) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelError, logger_, __func__,
               false, this)
            .stream()
        << "room_id or str_room_id param invalid";
    PostToClients(mav_base::BindOnce([](PipelineClientWrapper* wrapper) {
      wrapper->OnError(
          static_cast<PipelineClient::ZyMavelError>(-2),
          "[API][SwitchRoom]:invalid param room_id or str_room_id");
    }));
    return;
  }
  ::vexa::SwitchRoomParams params;
  params.room_id = config.room_id;
  params.str_room_id = config.str_room_id;
  params.user_sig = config.user_sig;
  params.private_map_key = config.private_map_key;
  // Set only after the check, so a refused switch leaves no start time behind for a later result
  // to pick up.
  switch_room_start_ms_.store(mav_base::TimeTicks::NowMs());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::DoSwitchRoom,
                                       weak_factory_.GetWeakPtr(), params));
}

// Unlike a leave and a fresh join, this keeps the user, the role and the media managers as they
// are; only the engine's room and the background music's room information change.
void Pipeline::DoSwitchRoom(::vexa::SwitchRoomParams params) {
  DoAddMonitorEvent(5001, params.room_id);
  exit_helper_.DoClearRoomStatus();
  if (engine_)
    engine_->SwitchRoom(params);
  SetAudioBgmRoomInfo(params.room_id, params.str_room_id, user_id_);
}

// Asks for a role change without a new map key: the empty key goes with update_key false. role_ is
// not touched here; it follows in OnSwitchRole, when the engine reports back.
void Pipeline::SwitchRole(internal::VexaRoleType role) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSwitchRole));
  LogApi(PipelineApiLine("SwitchRole").AddRole("role", role).ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::DoSwitchRole, weak_factory_.GetWeakPtr(),
                         role, std::string(), false));
}

// Passes update_key as true, so even an empty key given by the caller is handed on as an update.
// The key itself is left out of the log line.
void Pipeline::SwitchRole(internal::VexaRoleType role,
                          const std::string& private_map_key) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSwitchRoleWithPrivateMapKey));
  LogApi(PipelineApiLine("SwitchRole").AddRole("role", role).ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::DoSwitchRole, weak_factory_.GetWeakPtr(),
                         role, private_map_key, true));
}

void Pipeline::DoSwitchRole(internal::VexaRoleType role,
                            std::string private_map_key,
                            bool update_key) {
  if (engine_) {
    engine_->SwitchRole(static_cast<::vexa::VexaRole>(role), private_map_key,
                        update_key);
  }
}

// The mode is only stored and then read by the next DoJoinRoom; a room already entered is not
// affected.
void Pipeline::SetDefaultStreamRecvMode(bool auto_recv_audio,
                                        bool auto_recv_video) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSetDefaultStreamRecvMode));
  LogApi(PipelineApiLine("SetDefaultStreamRecvMode")
             .AddBool("auto_recv_audio", auto_recv_audio)
             .AddBool("auto_recv_video", auto_recv_video)
             .ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::DoSetDefaultStreamRecvMode,
                                       weak_factory_.GetWeakPtr(),
                                       auto_recv_audio, auto_recv_video));
}

// Maps the two switches to 1 to 4 in the order of the name table in DoJoinRoom. Audio true with
// video false gives 2, logged there as "audio_only"; both false gives 4, "manual". Changing the
// numbers means changing that table as well.
void Pipeline::DoSetDefaultStreamRecvMode(bool audio, bool video) {
  if (audio && video)
    stream_recv_mode_ = 1;
  else if (audio)
    stream_recv_mode_ = 2;
  else if (video)
    stream_recv_mode_ = 3;
  else
    stream_recv_mode_ = 4;
}

// Takes effect at the next join, where DoJoinRoom turns the value into a flag that is true only
// for type 1.
void Pipeline::SetRoomType(::vexa::RoomType type) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, int type) {
                          // The weak pointer is an ordinary argument of the lambda, not the
                          // receiver of a bound method, so the task is not dropped by itself and
                          // has to test the pointer.
                          if (self)
                            self->room_type_ = type;
                        },
                        weak_factory_.GetWeakPtr(), static_cast<int>(type)));
}

// Gives the completion another run on the runner after the engine has left the room. Clients are
// told only if the exit helper is ready by then.
void Pipeline::OnLeftRoom() {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << kPipelineLogTag << " set network left room flag";
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::DoExitRoomByRunningModule,
                                       weak_factory_.GetWeakPtr()));
}

// Treats a removal by the server as a leave that carries a reason: the code and message travel to
// the runner and later come out through OnExitRoom.
void Pipeline::OnKickOut(::vexa::KickOutError code,
                         const std::string& message) {
  LogApiLocal(PipelineApiLine("OnKickOut")
                  .AddInt("code", code)
                  .Add("msg", message)
                  .ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::HandleKickOutByServer,
                                       weak_factory_.GetWeakPtr(),
                                       static_cast<int>(code), message));
}

namespace {

// The elapsed time since `start` (0 when none was pending), resetting it.
int64_t TakeElapsedMs(std::atomic<int64_t>& start) {
  // Reading and clearing happen in one atomic step, so a start time is used for one result only.
  // With a start of 1000 and a clock at 1450 the first call gives 450 and the next gives 0.
  const int64_t begin = start.exchange(0);
  return begin != 0 ? mav_base::TimeTicks::NowMs() - begin : 0;
}

constexpr int kEnterSameRoom = -3340;

}  // namespace

// With the duplicate check off, a result of -3340 is still logged but is kept from the clients;
// with it on, they receive it as an error. Other codes pass in either case.
bool Pipeline::SuppressesDuplicateEntry(int code) const {
  return code == kEnterSameRoom && !check_duplicate_enter_room_;
}

void Pipeline::SetCheckDuplicateEnterRoom(bool is_check) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, logger_, __func__, false,
             this)
          .stream()
      << PipelineApiLine("SetCheckDuplicateEnterRoom")
             .AddBool("is_check", is_check)
             .ToString();
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, bool check) {
                          if (self)
                            self->check_duplicate_enter_room_ = check;
                        },
                        weak_factory_.GetWeakPtr(), is_check));
}

// Stores what should go on capturing after an exit. DoLeaveRoom reads the video setting, so the
// call has to reach the runner before the leave does.
void Pipeline::KeepCapturingAfterExiting(bool keep_audio, bool keep_video) {
  LogApiLocal(PipelineApiLine("KeepCapturingAfterExiting")
                  .AddBool("keep_audio", keep_audio)
                  .AddBool("keep_video", keep_video)
                  .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, bool audio, bool video) {
            if (!self)
              return;
            self->exit_helper_.keep_audio_capturing = audio;
            self->exit_helper_.keep_video_capturing = video;
          },
          weak_factory_.GetWeakPtr(), keep_audio, keep_video));
}

// Turns the engine's join result into the monitor event, the log lines and the clients'
// OnEnterRoom.
void Pipeline::OnJoinRoom(::vexa::NetworkError code,
                          const std::string& message) {
  DoAddMonitorEvent(5003, code == 0 ? 1 : 0);
  // Taken for failures too, so that the start time of a failed join does not leak into the next
  // result.
  const int64_t elapsed = TakeElapsedMs(enter_room_start_ms_);
  LogApi(PipelineApiLine("OnJoinRoom")
             .AddInt("code", code)
             .Add("msg", message)
             .AddInt("elapsed_time_ms", elapsed)
             .ToString());
  // Records the QoS settings in force at the start of the session; otherwise they are reported
  // only when the preference changes.
  if (code == 0) {
    RunOrPostToRunner(
        *runner_, FROM_HERE,
        mav_base::BindOnce(&Pipeline::AddQosConfigParamsChangeEvent,
                           weak_factory_.GetWeakPtr()));
  }
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << "Current log path: " << LogSetting::GetLogPath();
  if (SuppressesDuplicateEntry(code))
    return;
  // One number carries both outcomes: the error code on failure, the join time in milliseconds on
  // success. A join that took 350 ms is reported as 350.
  const int result = code != 0 ? code : static_cast<int>(elapsed);
  PostToClients(mav_base::BindOnce(
      [](int result, std::string message, PipelineClientWrapper* w) {
        w->OnEnterRoom(result, message);
      },
      result, message));
}

// Follows the same path as OnJoinRoom, but clients receive the plain code, 0 on success; the
// duration appears only in the log and on the dashboard.
void Pipeline::OnSwitchRoom(::vexa::NetworkError code,
                            const std::string& message) {
  DoAddMonitorEvent(5003, code == 0 ? 1 : 0);
  const int64_t elapsed = TakeElapsedMs(switch_room_start_ms_);
  LogApi(PipelineApiLine("OnSwitchRoom")
             .AddInt("code", code)
             .Add("msg", message)
             .AddInt("elapsed_time_ms", elapsed)
             .ToString());
  LocalDashboardLog(
      ::vexa::kStreamTypeAudio,
      code != 0
          ? "Switch room failed with error code:" + std::to_string(code)
          : "Switch room success with duration(ms):" + std::to_string(elapsed));
  if (SuppressesDuplicateEntry(code))
    return;
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnSwitchRoom(static_cast<PipelineClient::ZyMavelError>(code),
                        message);
      },
      code, message));
}

void Pipeline::OnSwitchRole(::vexa::NetworkError code,
                            const std::string& message,
                            ::vexa::VexaRole role) {
  // The engine's numeric roles: 20 is shown as anchor, 21 as audience and anything else as "none".
  const char* name = role == 20 ? "anchor" : role == 21 ? "audience" : "none";
  LogApi(PipelineApiLine("OnSwitchRole")
             .AddInt("code", code)
             .Add("msg", message)
             .Add("role", name)
             .ToString());
  LocalDashboardLog(::vexa::kStreamTypeAudio,
                    code != 0 ? "Switch role failed with code:" +
                                    std::to_string(code) + " msg:" + message
                              : "Switch role success with msg:" + message);
  // role_ is written on the runner, where DoLeaveRoom reads it, and takes the role the engine
  // reports.
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, int role) {
                          if (self)
                            self->role_ = role;
                        },
                        weak_factory_.GetWeakPtr(), static_cast<int>(role)));
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnSwitchRole(static_cast<PipelineClient::ZyMavelError>(code),
                        message);
      },
      code, message));
}

void Pipeline::SetNetworkQosParam(const internal::VexaNetworkQosParam& param) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSetNetworkQosParam,
                                         std::to_string(param.preference)));
  LogApi(PipelineApiLine("SetQosConfigParams")
             .Add("preference",
                  internal::VexaVideoQosPreferenceToString(param.preference))
             .Add("controlMode",
                  internal::VexaQosControlModeToString(param.control_mode))
             .ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::DoSetNetworkQosParam,
                                       weak_factory_.GetWeakPtr(), param));
}

void Pipeline::DoSetNetworkQosParam(internal::VexaNetworkQosParam param) {
  const uint32_t preference =
      static_cast<uint32_t>(TransferVexaVideoQosPreference(param.preference));
  qos_params_.control_mode = 1;
  // An unchanged preference ends here, with no engine call and no event. A preference not yet set
  // counts as 0 in this comparison.
  if (qos_params_.preference.value_or(0) == preference)
    return;
  qos_params_.preference = preference;
  // The preference is stored even without an engine; only the hand-over is skipped.
  if (engine_)
    engine_->SetQosConfigParams(qos_params_);
  AddQosConfigParamsChangeEvent();
}

// Reports the QoS settings along with the scene, after a successful join and after each change of
// preference. Without an engine there is nowhere to send the event.
void Pipeline::AddQosConfigParamsChangeEvent() {
  if (!engine_)
    return;
  // Packs two values into one decimal number: control mode 1 with preference 2 gives 102. They can
  // be told apart as long as the preference stays below 100.
  const uint32_t first =
      qos_params_.control_mode * 100 + qos_params_.preference.value_or(0);
  engine_->AddMonitorEvent(CreateEventReport(
      6001, std::string(), first, static_cast<uint32_t>(app_scene_.load()),
      ::vexa::kStreamTypeAudio));
}

// The engine's channel callbacks hand their work to the runner, where the media managers are used.
// Moving the reference into the task keeps the channel alive until it runs.
void Pipeline::OnRemoteChannelAdded(
    scoped_refptr<::vexa::RemoteChannel> channel) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::HandleRemoteChannelAdded,
                         weak_factory_.GetWeakPtr(), std::move(channel)));
}

void Pipeline::OnRemoteChannelRemoved(
    scoped_refptr<::vexa::RemoteChannel> channel,
    ::vexa::RemoveReason reason) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::HandleRemoteChannelRemoved,
                                       weak_factory_.GetWeakPtr(),
                                       std::move(channel), reason));
}

void Pipeline::OnRemoteVideoChannelSwitched(
    scoped_refptr<::vexa::RemoteChannel> channel) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::HandleRemoteVideoChannelSwitched,
                         weak_factory_.GetWeakPtr(), std::move(channel)));
}

void Pipeline::OnLocalChannelAdded(
    scoped_refptr<::vexa::LocalChannel> channel) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::HandleLocalChannelAdded,
                         weak_factory_.GetWeakPtr(), std::move(channel)));
}

void Pipeline::OnLocalChannelRemoved(
    scoped_refptr<::vexa::LocalChannel> channel) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::HandleLocalChannelRemoved,
                         weak_factory_.GetWeakPtr(), std::move(channel)));
}

void Pipeline::HandleRemoteChannelAdded(
    scoped_refptr<::vexa::RemoteChannel> channel) {
  if (channel->GetType() == ::vexa::kStreamTypeAudio) {
    if (remote_audio_manager_) {
      // Copied before the move below, after which the channel pointer is empty and can no longer
      // be asked for its id.
      const std::string user_id = channel->GetId().user_id;
      remote_audio_manager_->AddNetworkChannel(std::move(channel));
      remote_audio_manager_->SetRemoteStreamDataCallback(
          user_id, audio_reports_.RemoteStreamDataCallback());
    }
    return;
  }
  // Any type other than audio goes to the video manager; without one, the channel is simply
  // released.
  if (remote_video_manager_)
    remote_video_manager_->AddNetworkChannel(std::move(channel));
}

// Mirrors HandleRemoteChannelAdded: the audio channel goes first, then the user's data callback is
// cleared. The removal reason matters only to video.
void Pipeline::HandleRemoteChannelRemoved(
    scoped_refptr<::vexa::RemoteChannel> channel,
    ::vexa::RemoveReason reason) {
  if (channel->GetType() == ::vexa::kStreamTypeAudio) {
    if (remote_audio_manager_) {
      remote_audio_manager_->RemoveNetworkChannel(channel->GetId());
      remote_audio_manager_->SetRemoteStreamDataCallback(
          channel->GetId().user_id, nullptr);
    }
    return;
  }
  if (remote_video_manager_)
    remote_video_manager_->RemoveNetworkChannel(channel->GetId(), reason);
}

void Pipeline::HandleRemoteVideoChannelSwitched(
    scoped_refptr<::vexa::RemoteChannel> channel) {
  if (remote_video_manager_)
    remote_video_manager_->SwitchNetworkChannel(std::move(channel));
}

void Pipeline::HandleLocalChannelAdded(
    scoped_refptr<::vexa::LocalChannel> channel) {
  // Read before the channel may be moved away, since the dashboard call below still needs the
  // type.
  const ::vexa::StreamType type = channel->GetType();
  if (type == ::vexa::kStreamTypeAudio && local_audio_manager_)
    local_audio_manager_->SetNetworkChannel(std::move(channel));
  // Runs for every channel type, even when the channel itself was not handed to the audio manager.
  dashboard_manager_->AddDashboard(dashboard_manager_->GetDashboardLocalUser(),
                                   type);
}

void Pipeline::HandleLocalChannelRemoved(
    scoped_refptr<::vexa::LocalChannel> channel) {
  const ::vexa::StreamType type = channel->GetType();
  // Passing null detaches the manager from the removed channel.
  if (type == ::vexa::kStreamTypeAudio && local_audio_manager_)
    local_audio_manager_->SetNetworkChannel(nullptr);
  dashboard_manager_->RemoveDashboard(
      dashboard_manager_->GetDashboardLocalUser(), type);
}

void Pipeline::HandleKickOutByServer(int code, std::string message) {
  // The code and message must be stored before DoLeaveRoom, which can complete the exit within the
  // same call and reads them for OnExitRoom.
  exit_helper_.exit_code = code;
  exit_helper_.exit_message = std::move(message);
  DoLeaveRoom();
}

}  // namespace vexa
}  // namespace mavel
