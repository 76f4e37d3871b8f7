/*
 * Carries room-level requests to the engine and brings the outcomes back to the clients. A request
 * typically writes its API line on the calling thread and then goes through the runner, where a
 * task bound to a weak pointer looks up the engine, a video manager or the recording wrapper. If
 * this object or that collaborator is gone by then, the task ends without telling the client.
 * Outcomes arrive in the On methods, which post copies to the clients' queue. Starting an audio
 * recording and the check on outgoing messages run at once on the calling thread, because their
 * callers need the result.
 */
#include "sdk/vexa/pipeline_room_services.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/location.h"
#include "mavel_base/log/log_message.h"
#include "sdk/vexa/media/local_recording_wrapper.h"
#include "sdk/vexa/media/local_video_manager.h"
#include "sdk/vexa/media/remote_video_manager.h"
#include "sdk/vexa/pipeline_api_line.h"
#include "sdk/vexa/pipeline_client_wrapper.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "sdk/vexa/pipeline_remote_video.h"
#include "vexa/internal/publish_records.h"
#include "vexa/internal/vexa_conversions.h"
#include "vexa/mixed_transcoding/mixed_transcoding_config.h"

namespace mavel {
namespace vexa {

// The host is held as a raw pointer and used without a null check, so it must outlive this object.
PipelineRoomServices::PipelineRoomServices(
    Host* host,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : host_(host), runner_(std::move(runner)) {}

PipelineRoomServices::~PipelineRoomServices() = default;

// The engine is looked up inside the task, when it runs, and not when the call is made. With no
// engine at that moment the payload type is dropped; it is not kept here for an engine that
// appears later.
void PipelineRoomServices::SetSeiPayloadType(int payload_type) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRoomServices> self, int type) {
            // self must come first in the test, since host_ is reached through it: a dead weak
            // pointer ends the task before anything is dereferenced. The other runner tasks of
            // this class follow the same order.
            if (self && self->host_->GetEngine())
              self->host_->GetEngine()->SetSeiPayloadType(type);
          },
          weak_factory_.GetWeakPtr(), payload_type));
}

// Like SetSeiPayloadType, this writes no API line and drops the setting when there is no engine,
// so a caller has to repeat it once an engine exists.
void PipelineRoomServices::EnableReceiveSeiMessage(int payload_type,
                                                   bool enable) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineRoomServices> self,
                           int type, bool enable) {
                          if (self && self->host_->GetEngine())
                            self->host_->GetEngine()->EnableReceiveSeiMessage(
                                type, enable);
                        },
                        weak_factory_.GetWeakPtr(), payload_type, enable));
}

// The engine speaks of joining and leaving another room, the client interface of connecting and
// disconnecting. This method and OnLeftOtherRoom translate between the two, while the log keeps
// the engine's wording.
void PipelineRoomServices::OnJoinOtherRoom(const std::string& room_id,
                                           const std::string& user_id,
                                           ::vexa::NetworkError code,
                                           const std::string& message) {
  host_->LogApi(PipelineApiLine("OnJoinOtherRoom")
                    .Add("room_id", room_id)
                    .Add("user_id", user_id)
                    .AddInt("code", code)
                    .Add("msg", message)
                    .ToString());
  host_->PostToClients(mav_base::BindOnce(
      [](std::string room, std::string id, int code, std::string message,
         PipelineClientWrapper* w) {
        // The code crosses the queue as an int and becomes the client's enum with its number
        // unchanged. The other result callbacks here that carry a NetworkError do the same.
        w->OnConnectOtherRoom(
            room, id, static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      room_id, user_id, code, message));
}

// The engine gives no room or user id with this notice, so neither the API line nor the client
// callback names the link that ended.
void PipelineRoomServices::OnLeftOtherRoom(::vexa::NetworkError code,
                                           const std::string& message) {
  host_->LogApi(PipelineApiLine("OnLeftOtherRoom")
                    .AddInt("code", code)
                    .Add("msg", message)
                    .ToString());
  host_->PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnDisconnectOtherRoom(
            static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

// Accepts a JSON object describing one of two links. {"roomId":101,"userId":"b"} gives a user link
// with destination_room_id "101" and numeric_room_id true.
// {"connectStrRoomId":"x","connectedStrRoomId":"y"} gives a room link from "x" to "y" with
// numeric_room_id false. Parsing and checking happen on the calling thread; only an accepted
// request reaches the engine.
void PipelineRoomServices::ConnectOtherRoom(const std::string& json) {
  // The last argument caps the nesting depth at 200, so deeper input fails to parse like malformed
  // text.
  mav_base::Optional<mav_base::Value> value =
      mav_base::JSONReader::Read(json, mav_base::JSON_PARSE_RFC, 200);
  // Text that does not parse is only logged. Clients get an OnError for JSON that parses but lacks
  // usable parameters, not for this case.
  if (!value) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelError, host_->GetLogger(),
               __func__, true, this)
            .stream()
        << "ConnectOtherRoom Param is not json string.";
    return;
  }
  // These stay empty or null for a key that is missing or holds another type. The string pointers
  // point into value, so value must stay alive until the strings have been copied into params.
  mav_base::Optional<int> room_id;
  mav_base::Optional<int> connect_room_id;
  mav_base::Optional<int> connected_room_id;
  const std::string* sign = nullptr;
  const std::string* str_room_id = nullptr;
  const std::string* user_id = nullptr;
  const std::string* connect_str_room_id = nullptr;
  const std::string* connected_str_room_id = nullptr;
  // A top-level array or number parses too but has no keys. The fields then stay empty and the
  // call ends in the invalid-parameter branch below.
  if (value->is_dict()) {
    room_id = value->FindIntKey("roomId");
    connect_room_id = value->FindIntKey("connectRoomId");
    connected_room_id = value->FindIntKey("connectedRoomId");
    sign = value->FindStringKey("sign");
    str_room_id = value->FindStringKey("strRoomId");
    user_id = value->FindStringKey("userId");
    connect_str_room_id = value->FindStringKey("connectStrRoomId");
    connected_str_room_id = value->FindStringKey("connectedStrRoomId");
  }
  ::vexa::CrossRoomLinkMicParams params;
  // sign is optional and plays no part in choosing the link: a request without it goes on with the
  // default in params.
  if (sign)
    params.sign = *sign;
  // The user link is tried first and wins when the keys of both links are present. A userId
  // without a room id is not enough for it, but a complete pair of room keys further down is then
  // still accepted.
  if (user_id && (room_id || str_room_id)) {
    params.link_type = ::vexa::kCrossRoomLinkUser;
    params.numeric_room_id = room_id.has_value();
    // With both forms of the room id given, the number wins. Without a number, the condition above
    // guarantees that str_room_id is set, so it can be dereferenced.
    params.destination_room_id =
        room_id ? std::to_string(*room_id) : *str_room_id;
    params.user_id = *user_id;
  } else if ((connect_room_id && connected_room_id) ||
             (connect_str_room_id && connected_str_room_id)) {
    // Both rooms must be named in the same form. connectRoomId together with connectedStrRoomId
    // fits neither half of the condition and is refused.
    params.link_type = ::vexa::kCrossRoomLinkRoom;
    // True for a complete numeric pair, which also beats a complete string pair. If it is false
    // the string pair must be the complete one, and the dereferences below rely on that.
    params.numeric_room_id = connect_room_id && connected_room_id;
    params.origin_room_id = params.numeric_room_id
                                ? std::to_string(*connect_room_id)
                                : *connect_str_room_id;
    params.destination_room_id = params.numeric_room_id
                                     ? std::to_string(*connected_room_id)
                                     : *connected_str_room_id;
  } else {
    constexpr char kReason[] = "none user or room param";
    LogMessage(__FILE__, __LINE__, kLogMessageLevelError, host_->GetLogger(),
               __func__, true, this)
            .stream()
        << kReason << " param invalid";
    // The method returns nothing, so the refusal reaches the clients as an OnError with code -2
    // and a text naming the call.
    host_->PostToClients(mav_base::BindOnce(
        [](std::string message, PipelineClientWrapper* w) {
          w->OnError(static_cast<PipelineClient::ZyMavelError>(-2), message);
        },
        std::string("[API][ConnectOtherRoom]:invalid param ") + kReason));
    return;
  }
  // Built while params is still whole, because the task takes it by move further down. The text
  // names the rooms and, for a user link, the user; it does not include sign.
  std::string description;
  if (params.link_type == ::vexa::kCrossRoomLinkUser) {
    description =
        "link type:user|destination_room_id:" + params.destination_room_id +
        "|user_id:" + params.user_id;
  } else {
    description =
        "link type:room|destination_room_id:" + params.destination_room_id +
        "|origin_room_id:" + params.origin_room_id;
  }
  // Only an accepted request gets this far, so a refused one leaves its error line but no key path
  // point. StartPublishing does it the other way round and records the call before checking it.
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdConnectOtherRoom));
  host_->LogApi(PipelineApiLine("ConnectOtherRoom").ToString() + "[" +
                description + "]");
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineRoomServices> self,
                           ::vexa::CrossRoomLinkMicParams params) {
                          if (self && self->host_->GetEngine())
                            self->host_->GetEngine()->JoinOtherRoom(params);
                        },
                        weak_factory_.GetWeakPtr(), std::move(params)));
}

// The API call names no room, so LeaveOtherRoom gets parameters left at their defaults.
void PipelineRoomServices::DisconnectOtherRoom() {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdDisconnectOtherRoom));
  host_->LogApi(PipelineApiLine("DisconnectOtherRoom").ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineRoomServices> self) {
                          if (self && self->host_->GetEngine()) {
                            self->host_->GetEngine()->LeaveOtherRoom(
                                ::vexa::CrossRoomLinkMicParams());
                          }
                        },
                        weak_factory_.GetWeakPtr()));
}

// The key path point and the API line come before the type check, so a refused call is recorded as
// well. The refusal itself is a logged warning; the client gets no callback for it.
void PipelineRoomServices::StartPublishing(const std::string& stream_id,
                                           StreamType type) {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStartPublishing));
  host_->LogApi(PipelineApiLine("StartPublishing")
                    .Add("stream_id", stream_id)
                    .AddStreamType("stream_type", type)
                    .ToString());
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, host_->GetLogger(),
               __func__, true, this)
            .stream()
        << IllegalStreamTypeText(host_->GetLogName(), type);
    return;
  }
  // The type is converted to the engine's enum before posting, and the check above has to come
  // first so that the converter sees only types that passed it.
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineRoomServices> self,
                           std::string id, ::vexa::StreamType type) {
                          if (self && self->host_->GetEngine())
                            self->host_->GetEngine()->StartCdnPublishing(id,
                                                                         type);
                        },
                        weak_factory_.GetWeakPtr(), stream_id,
                        TransferVexaVideoStreamType(type)));
}

void PipelineRoomServices::StopPublishing() {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStopPublishing));
  host_->LogApi(PipelineApiLine("StopPublishing").ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineRoomServices> self) {
                          if (self && self->host_->GetEngine())
                            self->host_->GetEngine()->StopCdnPublishing();
                        },
                        weak_factory_.GetWeakPtr()));
}

void PipelineRoomServices::StartPublishCDNStream(
    const ::vexa::ThirdPartyCdnConfig& config) {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStartPublishCDNStream));
  host_->LogApi(PipelineApiLine("StartPublishCDNStream")
                    .AddInt("appid", config.app_id)
                    .AddInt("bizid", config.biz_id)
                    .Add("url", config.url)
                    .Add("stream_id", config.stream_id)
                    .ToString());
  // config is bound by value, so the caller may change or free its own as soon as this returns,
  // even if the task has yet to run.
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRoomServices> self,
             ::vexa::ThirdPartyCdnConfig config) {
            if (self && self->host_->GetEngine())
              self->host_->GetEngine()->StartThirdPartyCdnPublishing(config);
          },
          weak_factory_.GetWeakPtr(), config));
}

// Ends what StartPublishCDNStream began, while StopPublishing belongs to StartPublishing; the two
// pairs drive different engine calls and one stop does not stand in for the other.
void PipelineRoomServices::StopPublishCDNStream() {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStopPublishCDNStream));
  host_->LogApi(PipelineApiLine("StopPublishCDNStream").ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRoomServices> self) {
            if (self && self->host_->GetEngine())
              self->host_->GetEngine()->StopThirdPartyCdnPublishing();
          },
          weak_factory_.GetWeakPtr()));
}

// The pointer carries the choice: a config starts mixed transcoding with it, and nullptr stops it.
// Ownership moves into the task, so the config is freed after the task has run, whether or not an
// engine was there to use it.
void PipelineRoomServices::SetMixTranscodingConfig(
    std::unique_ptr<::vexa::MixedTranscodingConfig> config) {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSetMixTranscodingConfig));
  // The text must be made before the move further down, after which config is null in this method.
  host_->LogApi(PipelineApiLine("SetMixTranscodingConfig")
                    .Add("config", config ? config->ToString() : "nullptr")
                    .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRoomServices> self,
             std::unique_ptr<::vexa::MixedTranscodingConfig> config) {
            // Both choices need the engine, so it is tested once before the config is looked at.
            // Without an engine, neither a start nor a stop leaves any trace beyond the API line.
            if (!self || !self->host_->GetEngine())
              return;
            if (config)
              self->host_->GetEngine()->StartMixedTranscoding(*config);
            else
              self->host_->GetEngine()->StopMixedTranscoding();
          },
          weak_factory_.GetWeakPtr(), std::move(config)));
}

// The gate for outgoing messages, run on the calling thread so that the senders can return its
// verdict. The role is tested first, so a message refused for an audience member never reaches the
// budget. Both refusals return false, and only the logged warning tells them apart.
bool PipelineRoomServices::CheckCanSendMsg(uint64_t bytes) {
  if (host_->GetRole() == internal::kVexaRoleAudience) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, host_->GetLogger(),
               __func__, true, this)
            .stream()
        << host_->GetLogName() << " ignore send msg for audience.";
    return false;
  }
  if (message_budget_.TryTake(bytes))
    return true;
  LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, host_->GetLogger(),
             __func__, true, this)
          .stream()
      << host_->GetLogName() << " send too many msg.";
  return false;
}

// true means that the message passed CheckCanSendMsg and was handed to the runner, not that it was
// sent: if there is no engine when the task runs, the message is dropped and the caller does not
// learn of it.
bool PipelineRoomServices::SendCustomCmdMsg(unsigned cmd_id,
                                            const std::string& data,
                                            bool reliable,
                                            bool ordered) {
  if (!CheckCanSendMsg(data.size()))
    return false;
  ::vexa::CustomMessageParams params;
  // The client's cmd id travels as the engine's stream_id; the notification for a received message
  // maps it back.
  params.stream_id = cmd_id;
  params.message = data;
  params.reliable = reliable;
  params.ordered = ordered;
  // params is moved into the task, so the message text is not copied a second time here.
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineRoomServices> self,
                           ::vexa::CustomMessageParams params) {
                          if (self && self->host_->GetEngine())
                            self->host_->GetEngine()->SendCustomMessage(params);
                        },
                        weak_factory_.GetWeakPtr(), std::move(params)));
  return true;
}

// One method, two uses: a repeat_count of 0 or more sends data as an SEI message, while -1 to -5
// select control actions on custom data. A smaller value such as -6 does nothing. Since negative
// values return false whether or not an action was started, a caller must not read that as a
// failure.
bool PipelineRoomServices::SendSEIMsg(const CopyOnWriteBuffer& data,
                                      int repeat_count) {
  if (repeat_count >= 0) {
    // In 64 bits: a large repeat count must not wrap to a small figure.
    const uint64_t bytes = static_cast<uint64_t>(data.size()) *
                           static_cast<uint64_t>(repeat_count);
    // The whole figure is asked for at once: 1000 bytes with a repeat count of 30 ask for 30000,
    // so the repeats are admitted together or not at all. 4096 bytes repeated 1048576 times make
    // 4294967296, which 32 bits would turn into 0. A count of 0 asks for 0 bytes and still goes
    // through the role test.
    if (!CheckCanSendMsg(bytes))
      return false;
    // SEI messages go to the local video manager, not to the engine as custom messages do, so here
    // it is a missing manager that drops the message after true has been returned.
    RunOrPostToRunner(*runner_, FROM_HERE,
                      mav_base::BindOnce(
                          [](mav_base::WeakPtr<PipelineRoomServices> self,
                             CopyOnWriteBuffer data, int repeat_count) {
                            if (self && self->host_->GetLocalVideoManager()) {
                              self->host_->GetLocalVideoManager()->SendSEIMsg(
                                  data, repeat_count);
                            }
                          },
                          weak_factory_.GetWeakPtr(), data, repeat_count));
    return true;
  }
  // -1 to -5 drive the local custom-data stream and the remote ones; they
  // are not messages, so they neither count nor report success.
  if (repeat_count == -1 || repeat_count == -2) {
    // For the local stream, -1 unmutes and -2 mutes; data is not used in either case.
    const bool mute = repeat_count == -2;
    RunOrPostToRunner(
        *runner_, FROM_HERE,
        mav_base::BindOnce(
            [](mav_base::WeakPtr<PipelineRoomServices> self, bool mute) {
              if (!self)
                return;
              // Logged on the runner when the task runs, and also when there is no local video
              // manager to apply the change, so the line alone does not prove that the stream
              // changed.
              self->host_->LogApi(std::string(mute ? "Mute" : "Unmute") +
                                  " CustomData");
              if (self->host_->GetLocalVideoManager()) {
                self->host_->GetLocalVideoManager()->Mute(
                    internal::kVexaVideoStreamTypeCustom, mute);
              }
            },
            weak_factory_.GetWeakPtr(), mute));
  } else if (repeat_count == -3) {
    // -3 hands data itself to the local video manager as custom data, once, with no repeat count.
    RunOrPostToRunner(
        *runner_, FROM_HERE,
        mav_base::BindOnce(
            [](mav_base::WeakPtr<PipelineRoomServices> self,
               CopyOnWriteBuffer data) {
              if (self && self->host_->GetLocalVideoManager())
                self->host_->GetLocalVideoManager()->SendCustomData(data);
            },
            weak_factory_.GetWeakPtr(), data));
  } else if (repeat_count == -4 || repeat_count == -5) {
    // The data names the remote user whose custom-data stream is muted.
    std::string user_id(reinterpret_cast<const char*>(data.cdata()),
                        data.size());
    // The order is the reverse of the local pair: -4 mutes and -5 unmutes. The user id was built
    // with the buffer's length, so data needs no terminating zero.
    const bool mute = repeat_count == -4;
    RunOrPostToRunner(
        *runner_, FROM_HERE,
        mav_base::BindOnce(
            [](mav_base::WeakPtr<PipelineRoomServices> self,
               std::string user_id, bool mute) {
              if (!self)
                return;
              constexpr StreamType kCustom =
                  internal::kVexaVideoStreamTypeCustom;
              // The manager and the engine use different enums for the same stream, hence the
              // converted copy next to kCustom.
              const ::vexa::StreamType engine_type =
                  TransferVexaVideoStreamType(kCustom);
              // The channel's mute is set even without an engine. The event and the subscription
              // below do need one, which is why the two are tested separately.
              if (self->host_->GetRemoteVideoManager()) {
                self->host_->GetRemoteVideoManager()->MuteChannel(
                    RemoteVideoChannelId(user_id, kCustom), mute);
              }
              if (!self->host_->GetEngine())
                return;
              // The event carries 1 for mute and 0 for unmute, and is added before the
              // subscription changes.
              self->host_->GetEngine()->AddMonitorEvent(
                  CreateEventReport(4014, user_id, mute ? 1u : 0u,
                                    mav_base::nullopt, engine_type));
              // Muting also gives up the engine's subscription to that user's custom data, and
              // unmuting takes it up again, so the subscription stays in step with the channel set
              // above.
              if (mute)
                self->host_->GetEngine()->Unsubscribe(user_id, engine_type,
                                                      false);
              else
                self->host_->GetEngine()->Subscribe(user_id, engine_type,
                                                    false);
            },
            weak_factory_.GetWeakPtr(), std::move(user_id), mute));
  }
  return false;
}

// Runs on the calling thread and not on the runner, because the wrapper's result is the return
// value. Without a recording wrapper it returns -1.
int PipelineRoomServices::StartAudioRecording(
    const internal::VexaAudioRecordingParams& params) {
  host_->LogApiLocal(PipelineApiLine("StartAudioRecording")
                         .Add("file_path", params.file_path)
                         .AddInt("content", params.recording_content)
                         .ToString());
  return host_->GetRecordingWrapper()
             ? host_->GetRecordingWrapper()->StartAudioRecording(params)
             : -1;
}

// Called directly like the start, so a stop that follows a start on the same thread cannot
// overtake it. Without a wrapper only the log line remains.
void PipelineRoomServices::StopAudioRecording() {
  host_->LogApiLocal(PipelineApiLine("StopAudioRecording").ToString());
  if (host_->GetRecordingWrapper())
    host_->GetRecordingWrapper()->StopAudioRecording();
}

// Goes through the runner, unlike audio recording, and returns nothing, so a missing wrapper is
// not reported to the caller. Clients learn how a start went from the code in OnLocalRecordBegin.
void PipelineRoomServices::StartLocalRecording(
    const internal::VexaLocalRecordingParams& params) {
  host_->LogApiLocal(PipelineApiLine("StartLocalRecording")
                         .Add("storage_path", params.file_path)
                         .AddInt("progress_callback_interval", params.interval)
                         .AddInt("record_type", params.record_type)
                         .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRoomServices> self,
             internal::VexaLocalRecordingParams params) {
            if (self && self->host_->GetRecordingWrapper())
              self->host_->GetRecordingWrapper()->StartLocalRecording(params);
          },
          weak_factory_.GetWeakPtr(), params));
}

// Uses the same runner as StartLocalRecording, so a start and a stop from one thread keep their
// order.
void PipelineRoomServices::StopLocalRecording() {
  host_->LogApiLocal(PipelineApiLine("StopLocalRecording").ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRoomServices> self) {
            if (self && self->host_->GetRecordingWrapper())
              self->host_->GetRecordingWrapper()->StopLocalRecording();
          },
          weak_factory_.GetWeakPtr()));
}

// Returns -1 for an empty user_id or user_sig, before anything is logged or posted. 0 says only
// that the request was handed on, even if no engine is there when the task runs; measurements
// reach the clients through OnSpeedTest.
int PipelineRoomServices::StartSpeedTest(
    const ::vexa::SpeedTestParams& params) {
  if (params.user_id.empty() || params.user_sig.empty())
    return -1;
  // The line names the user and the expected bandwidths but leaves out user_sig. Like the
  // recording calls, it uses the local log only and adds no key path point.
  host_->LogApiLocal(
      PipelineApiLine("StartSpeedTest")
          .AddInt("sdkAppId", params.sdk_app_id)
          .Add("userId", params.user_id)
          .AddInt("expectedUpBandwidth", params.expected_up_bandwidth)
          .AddInt("expectedDownBandwidth", params.expected_down_bandwidth)
          .ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineRoomServices> self,
                           ::vexa::SpeedTestParams params) {
                          if (self && self->host_->GetEngine())
                            self->host_->GetEngine()->StartSpeedTest(params);
                        },
                        weak_factory_.GetWeakPtr(), params));
  return 0;
}

void PipelineRoomServices::StopSpeedTest() {
  host_->LogApiLocal(PipelineApiLine("StopSpeedTest").ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineRoomServices> self) {
                          if (self && self->host_->GetEngine())
                            self->host_->GetEngine()->StopSpeedTest();
                        },
                        weak_factory_.GetWeakPtr()));
}

// Both shared pointers may be null: the line then says "null" and the engine gets the null pointer
// as it is. target is copied for the task, but the encoder and mixing objects are shared with the
// caller, so a change made to them after this call can show in what the engine reads.
void PipelineRoomServices::StartPublishMediaStream(
    const ::vexa::PublishTarget& target,
    const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
    const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config) {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStartPublishMediaStream));
  host_->LogApi(PipelineApiLine("StartPublishMediaStream")
                    .Add("PublishTarget", target.ToString())
                    .Add("StreamEncoderParam",
                         encoder_param ? encoder_param->ToString() : "null")
                    .Add("StreamMixingConfig",
                         mixing_config ? mixing_config->ToString() : "null")
                    .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRoomServices> self,
             ::vexa::PublishTarget target,
             std::shared_ptr<::vexa::StreamEncoderParam> encoder,
             std::shared_ptr<::vexa::StreamMixingConfig> mixing) {
            if (self && self->host_->GetEngine())
              self->host_->GetEngine()->StartPublishMediaStream(target, encoder,
                                                                mixing);
          },
          weak_factory_.GetWeakPtr(), target, encoder_param, mixing_config));
}

// task_id picks the publishing task to change; OnStartPublishMediaStream hands clients such an id.
// The target and both parameter objects are given again as on the start, with null allowed and the
// same sharing of the two objects.
void PipelineRoomServices::UpdatePublishMediaStream(
    const std::string& task_id,
    const ::vexa::PublishTarget& target,
    const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
    const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config) {
  host_->AddApiKeyPathPoint(
      ApiCallKeyPathPoint(kApiIdUpdatePublishMediaStream));
  host_->LogApi(PipelineApiLine("UpdatePublishMediaStream")
                    .Add("task_id", task_id)
                    .Add("PublishTarget", target.ToString())
                    .Add("StreamEncoderParam",
                         encoder_param ? encoder_param->ToString() : "null")
                    .Add("StreamMixingConfig",
                         mixing_config ? mixing_config->ToString() : "null")
                    .ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineRoomServices> self,
                           std::string task_id, ::vexa::PublishTarget target,
                           std::shared_ptr<::vexa::StreamEncoderParam> encoder,
                           std::shared_ptr<::vexa::StreamMixingConfig> mixing) {
                          if (self && self->host_->GetEngine()) {
                            self->host_->GetEngine()->UpdatePublishMediaStream(
                                task_id, target, encoder, mixing);
                          }
                        },
                        weak_factory_.GetWeakPtr(), task_id, target,
                        encoder_param, mixing_config));
}

// The id goes to the engine as given, without a test for an empty one. The answer comes back to
// the clients through OnStopPublishMediaStream, which carries a task id too.
void PipelineRoomServices::StopPublishMediaStream(const std::string& task_id) {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStopPublishMediaStream));
  host_->LogApi(PipelineApiLine("StopPublishMediaStream")
                    .Add("task_id", task_id)
                    .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRoomServices> self,
             std::string task_id) {
            if (self && self->host_->GetEngine())
              self->host_->GetEngine()->StopPublishMediaStream(task_id);
          },
          weak_factory_.GetWeakPtr(), task_id));
}

// The API line is called OnLocalRecordingStart, unlike the method and the client callback, so a
// search of the logs has to use that name.
void PipelineRoomServices::OnLocalRecordBegin(int32_t code,
                                              const std::string& path) {
  host_->LogApi(PipelineApiLine("OnLocalRecordingStart")
                    .AddInt("error_code", code)
                    .Add("storage_path", path)
                    .ToString());
  host_->PostToClients(mav_base::BindOnce(
      [](int32_t code, std::string path, PipelineClientWrapper* w) {
        w->OnLocalRecordBegin(code, path);
      },
      code, path));
}

// Progress goes to the clients only; unlike the begin and complete notices it writes no API line.
void PipelineRoomServices::OnLocalRecording(int64_t duration_ms,
                                            const std::string& path) {
  host_->PostToClients(mav_base::BindOnce(
      [](int64_t duration_ms, std::string path, PipelineClientWrapper* w) {
        w->OnLocalRecording(duration_ms, path);
      },
      duration_ms, path));
}

// Logged as OnLocalRecordingComplete, again a different name from the method's. The code is passed
// to the clients unchanged, so a recording that ended with an error arrives here as well.
void PipelineRoomServices::OnLocalRecordComplete(int32_t code,
                                                 const std::string& path) {
  host_->LogApi(PipelineApiLine("OnLocalRecordingComplete")
                    .AddInt("error_code", code)
                    .Add("storage_path", path)
                    .ToString());
  host_->PostToClients(mav_base::BindOnce(
      [](int32_t code, std::string path, PipelineClientWrapper* w) {
        w->OnLocalRecordComplete(code, path);
      },
      code, path));
}

// Clients get this as a warning with the fixed code 7001 and a fixed text. The actual error code
// is found only in the log line.
void PipelineRoomServices::OnAudioRecordingFailed(int32_t code) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelError, host_->GetLogger(),
             __func__, true, this)
          .stream()
      << PipelineApiLine("OnAudioRecordingFailed")
             .AddInt("error", code)
             .ToString();
  host_->PostToClients(mav_base::BindOnce([](PipelineClientWrapper* w) {
    // extra is an empty dictionary and not a default Value, so a client can look up keys in it and
    // simply find none.
    w->OnWarning(static_cast<PipelineClient::ZyMavelWarning>(7001),
                 "audio recording failed",
                 mav_base::Value(mav_base::Value::Type::DICTIONARY));
  }));
}

// Writes a publishing result to the log and the local user's dashboard. The CDN start and stop
// results pass true for online, while the media-stream results and OnCdnStreamStateChanged pass
// false and stay in the local log. The dashboard line is written in both cases.
void PipelineRoomServices::LogPublishResult(const PipelineApiLine& line,
                                            const std::string& name,
                                            bool online) {
  if (online)
    host_->LogApi(line.ToString());
  else
    host_->LogApiLocal(line.ToString());
  // The text goes under the audio kind whichever stream was published. name is put in front
  // because only the line's fields are taken here.
  host_->LocalDashboardLog(::vexa::kStreamTypeAudio,
                           name + " " + line.FieldsText());
}

// Started and stopped both end in OnSetMixTranscodingConfig, just as one SetMixTranscodingConfig
// asks for either. Only the API line tells them apart, so a client has to remember which one it
// asked for.
void PipelineRoomServices::OnMixedTranscodingStarted(
    ::vexa::NetworkError code,
    const std::string& message) {
  host_->LogApi(PipelineApiLine("OnMixedTranscodingStarted")
                    .AddInt("code", code)
                    .Add("msg", message)
                    .ToString());
  host_->PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnSetMixTranscodingConfig(
            static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

// Answers a SetMixTranscodingConfig call with nullptr; code and message are passed on just as for
// a start.
void PipelineRoomServices::OnMixedTranscodingStopped(
    ::vexa::NetworkError code,
    const std::string& message) {
  host_->LogApi(PipelineApiLine("OnMixedTranscodingStopped")
                    .AddInt("code", code)
                    .Add("msg", message)
                    .ToString());
  host_->PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnSetMixTranscodingConfig(
            static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

// type goes into the log and the dashboard text only; the client callback carries just the code
// and the message.
void PipelineRoomServices::OnCdnPublishingStarted(::vexa::StreamType type,
                                                  ::vexa::NetworkError code,
                                                  const std::string& message) {
  LogPublishResult(PipelineApiLine("OnCdnPublishingStarted")
                       .AddInt("code", code)
                       .Add("msg", message)
                       .Add("stream_type", EngineStreamTypeName(type)),
                   "OnCdnPublishingStarted", true);
  host_->PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnStartPublishing(static_cast<PipelineClient::ZyMavelError>(code),
                             message);
      },
      code, message));
}

void PipelineRoomServices::OnCdnPublishingStopped(::vexa::StreamType type,
                                                  ::vexa::NetworkError code,
                                                  const std::string& message) {
  LogPublishResult(PipelineApiLine("OnCdnPublishingStopped")
                       .AddInt("code", code)
                       .Add("msg", message)
                       .Add("stream_type", EngineStreamTypeName(type)),
                   "OnCdnPublishingStopped", true);
  host_->PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnStopPublishing(static_cast<PipelineClient::ZyMavelError>(code),
                            message);
      },
      code, message));
}

// url is logged and shown on the dashboard, but the client callback does not carry it, here or in
// the stopped notice.
void PipelineRoomServices::OnThirdPartyCdnPublishingStarted(
    const std::string& url,
    ::vexa::NetworkError code,
    const std::string& message) {
  LogPublishResult(PipelineApiLine("OnThirdPartyCdnPublishingStarted")
                       .AddInt("code", code)
                       .Add("msg", message)
                       .Add("url", url),
                   "OnThirdPartyCdnPublishingStarted", true);
  host_->PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnStartPublishCDNStream(
            static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

void PipelineRoomServices::OnThirdPartyCdnPublishingStopped(
    const std::string& url,
    ::vexa::NetworkError code,
    const std::string& message) {
  LogPublishResult(PipelineApiLine("OnThirdPartyCdnPublishingStopped")
                       .AddInt("code", code)
                       .Add("msg", message)
                       .Add("url", url),
                   "OnThirdPartyCdnPublishingStopped", true);
  host_->PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnStopPublishCDNStream(
            static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

namespace {

// Builds the line shared by the start, update and stop results, so that their fields keep the same
// names and order. The callers pass the returned temporary straight to LogPublishResult, which is
// done with it before it returns.
PipelineApiLine TaskResultLine(const char* name,
                               const std::string& task_id,
                               int code,
                               const std::string& message,
                               const std::string& extra) {
  PipelineApiLine line(name);
  line.Add("task_id", task_id)
      .AddInt("code", code)
      .Add("msg", message)
      .Add("extra", extra);
  return line;
}

}  // namespace

void PipelineRoomServices::OnStartPublishMediaStream(const std::string& task_id,
                                                     ::vexa::NetworkError code,
                                                     const std::string& message,
                                                     const std::string& extra) {
  // One constant names both the API line and the dashboard text, so the two cannot drift apart.
  // The update, stop and stream-state results do the same.
  constexpr char kName[] = "OnStartPublishMediaStream";
  LogPublishResult(TaskResultLine(kName, task_id, code, message, extra), kName,
                   false);
  // Failures take this path too: there is no test of code, so a client must check it before using
  // the task id.
  host_->PostToClients(mav_base::BindOnce(
      [](std::string task, int code, std::string message, std::string extra,
         PipelineClientWrapper* w) {
        w->OnStartPublishMediaStream(
            task, static_cast<PipelineClient::ZyMavelError>(code), message,
            extra);
      },
      task_id, code, message, extra));
}

void PipelineRoomServices::OnUpdatePublishMediaStream(
    const std::string& task_id,
    ::vexa::NetworkError code,
    const std::string& message,
    const std::string& extra) {
  constexpr char kName[] = "OnUpdatePublishMediaStream";
  LogPublishResult(TaskResultLine(kName, task_id, code, message, extra), kName,
                   false);
  host_->PostToClients(mav_base::BindOnce(
      [](std::string task, int code, std::string message, std::string extra,
         PipelineClientWrapper* w) {
        w->OnUpdatePublishMediaStream(
            task, static_cast<PipelineClient::ZyMavelError>(code), message,
            extra);
      },
      task_id, code, message, extra));
}

void PipelineRoomServices::OnStopPublishMediaStream(const std::string& task_id,
                                                    ::vexa::NetworkError code,
                                                    const std::string& message,
                                                    const std::string& extra) {
  constexpr char kName[] = "OnStopPublishMediaStream";
  LogPublishResult(TaskResultLine(kName, task_id, code, message, extra), kName,
                   false);
  host_->PostToClients(mav_base::BindOnce(
      [](std::string task, int code, std::string message, std::string extra,
         PipelineClientWrapper* w) {
        w->OnStopPublishMediaStream(
            task, static_cast<PipelineClient::ZyMavelError>(code), message,
            extra);
      },
      task_id, code, message, extra));
}

// status is passed on as a plain number, with no conversion to a client type, and code travels
// beside it, so clients get both whatever their values.
void PipelineRoomServices::OnCdnStreamStateChanged(const std::string& url,
                                                   uint32_t status,
                                                   ::vexa::NetworkError code,
                                                   const std::string& message,
                                                   const std::string& extra) {
  constexpr char kName[] = "OnCdnStreamStateChanged";
  LogPublishResult(PipelineApiLine(kName)
                       .Add("cdn_url", url)
                       .AddInt("status", status)
                       .AddInt("code", code)
                       .Add("msg", message)
                       .Add("extra", extra),
                   kName, false);
  host_->PostToClients(mav_base::BindOnce(
      [](std::string url, uint32_t status, int code, std::string message,
         std::string extra, PipelineClientWrapper* w) {
        w->OnCdnStreamStateChanged(
            url, status, static_cast<PipelineClient::ZyMavelError>(code),
            message, extra);
      },
      url, status, code, message, extra));
}

// index and total are passed on as they come, with no check of one against the other, and nothing
// is logged.
void PipelineRoomServices::OnSpeedTest(const ::vexa::SpeedInfo& result,
                                       uint32_t index,
                                       uint32_t total) {
  host_->PostToClients(mav_base::BindOnce(
      [](::vexa::SpeedInfo info, uint32_t index, uint32_t total,
         PipelineClientWrapper* w) { w->OnSpeedTest(info, index, total); },
      result, index, total));
}

// The form without index and total; it calls the wrapper's one-argument OnSpeedTest, so the two
// kinds of result stay separate up to the wrapper. The result is copied into the task because the
// reference need not outlast this call.
void PipelineRoomServices::OnSpeedTest(const ::vexa::SpeedInfo& result) {
  host_->PostToClients(
      mav_base::BindOnce([](::vexa::SpeedInfo info,
                            PipelineClientWrapper* w) { w->OnSpeedTest(info); },
                         result));
}

}  // namespace vexa
}  // namespace mavel
