// Pipeline: custom messages and SEI under the sending budget, recordings,
// the speed test, cross-room links, publishing and cloud mixing, and the
// engine's answers to them.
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

void Pipeline::SetSeiPayloadType(int payload_type) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, int type) {
                          if (self && self->engine_)
                            self->engine_->SetSeiPayloadType(type);
                        },
                        weak_factory_.GetWeakPtr(), payload_type));
}

void Pipeline::EnableReceiveSeiMessage(int payload_type, bool enable) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, int type, bool enable) {
            if (self && self->engine_)
              self->engine_->EnableReceiveSeiMessage(type, enable);
          },
          weak_factory_.GetWeakPtr(), payload_type, enable));
}

void Pipeline::OnJoinOtherRoom(const std::string& room_id,
                               const std::string& user_id,
                               ::vexa::NetworkError code,
                               const std::string& message) {
  LogApi(PipelineApiLine("OnJoinOtherRoom")
             .Add("room_id", room_id)
             .Add("user_id", user_id)
             .AddInt("code", code)
             .Add("msg", message)
             .ToString());
  PostToClients(mav_base::BindOnce(
      [](std::string room, std::string id, int code, std::string message,
         PipelineClientWrapper* w) {
        w->OnConnectOtherRoom(
            room, id, static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      room_id, user_id, code, message));
}

void Pipeline::OnLeftOtherRoom(::vexa::NetworkError code,
                               const std::string& message) {
  LogApi(PipelineApiLine("OnLeftOtherRoom")
             .AddInt("code", code)
             .Add("msg", message)
             .ToString());
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnDisconnectOtherRoom(
            static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

void Pipeline::ConnectOtherRoom(const std::string& json) {
  mav_base::Optional<mav_base::Value> value =
      mav_base::JSONReader::Read(json, mav_base::JSON_PARSE_RFC, 200);
  if (!value) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelError, logger_, __func__,
               true, this)
            .stream()
        << "ConnectOtherRoom Param is not json string.";
    return;
  }
  mav_base::Optional<int> room_id;
  mav_base::Optional<int> connect_room_id;
  mav_base::Optional<int> connected_room_id;
  const std::string* sign = nullptr;
  const std::string* str_room_id = nullptr;
  const std::string* user_id = nullptr;
  const std::string* connect_str_room_id = nullptr;
  const std::string* connected_str_room_id = nullptr;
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
  if (sign)
    params.sign = *sign;
  if (user_id && (room_id || str_room_id)) {
    params.link_type = ::vexa::kCrossRoomLinkUser;
    params.numeric_room_id = room_id.has_value();
    params.destination_room_id =
        room_id ? std::to_string(*room_id) : *str_room_id;
    params.user_id = *user_id;
  } else if ((connect_room_id && connected_room_id) ||
             (connect_str_room_id && connected_str_room_id)) {
    params.link_type = ::vexa::kCrossRoomLinkRoom;
    params.numeric_room_id = connect_room_id && connected_room_id;
    params.origin_room_id = params.numeric_room_id
                                ? std::to_string(*connect_room_id)
                                : *connect_str_room_id;
    params.destination_room_id = params.numeric_room_id
                                     ? std::to_string(*connected_room_id)
                                     : *connected_str_room_id;
  } else {
    constexpr char kReason[] = "none user or room param";
    LogMessage(__FILE__, __LINE__, kLogMessageLevelError, logger_, __func__,
               true, this)
            .stream()
        << kReason << " param invalid";
    PostToClients(mav_base::BindOnce(
        [](std::string message, PipelineClientWrapper* w) {
          w->OnError(static_cast<PipelineClient::ZyMavelError>(-2), message);
        },
        std::string("[API][ConnectOtherRoom]:invalid param ") + kReason));
    return;
  }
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
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdConnectOtherRoom));
  LogApi(PipelineApiLine("ConnectOtherRoom").ToString() + "[" + description +
         "]");
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           ::vexa::CrossRoomLinkMicParams params) {
                          if (self && self->engine_)
                            self->engine_->JoinOtherRoom(params);
                        },
                        weak_factory_.GetWeakPtr(), std::move(params)));
}

void Pipeline::DisconnectOtherRoom() {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdDisconnectOtherRoom));
  LogApi(PipelineApiLine("DisconnectOtherRoom").ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self) {
            if (self && self->engine_) {
              self->engine_->LeaveOtherRoom(::vexa::CrossRoomLinkMicParams());
            }
          },
          weak_factory_.GetWeakPtr()));
}

void Pipeline::StartPublishing(const std::string& stream_id, StreamType type) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStartPublishing));
  LogApi(PipelineApiLine("StartPublishing")
             .Add("stream_id", stream_id)
             .AddStreamType("stream_type", type)
             .ToString());
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               true, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, std::string id,
                           ::vexa::StreamType type) {
                          if (self && self->engine_)
                            self->engine_->StartCdnPublishing(id, type);
                        },
                        weak_factory_.GetWeakPtr(), stream_id,
                        TransferVexaVideoStreamType(type)));
}

void Pipeline::StopPublishing() {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStopPublishing));
  LogApi(PipelineApiLine("StopPublishing").ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self) {
                          if (self && self->engine_)
                            self->engine_->StopCdnPublishing();
                        },
                        weak_factory_.GetWeakPtr()));
}

void Pipeline::StartPublishCDNStream(
    const ::vexa::ThirdPartyCdnConfig& config) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStartPublishCDNStream));
  LogApi(PipelineApiLine("StartPublishCDNStream")
             .AddInt("appid", config.app_id)
             .AddInt("bizid", config.biz_id)
             .Add("url", config.url)
             .Add("stream_id", config.stream_id)
             .ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           ::vexa::ThirdPartyCdnConfig config) {
                          if (self && self->engine_)
                            self->engine_->StartThirdPartyCdnPublishing(config);
                        },
                        weak_factory_.GetWeakPtr(), config));
}

void Pipeline::StopPublishCDNStream() {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStopPublishCDNStream));
  LogApi(PipelineApiLine("StopPublishCDNStream").ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self) {
                          if (self && self->engine_)
                            self->engine_->StopThirdPartyCdnPublishing();
                        },
                        weak_factory_.GetWeakPtr()));
}

void Pipeline::SetMixTranscodingConfig(
    std::unique_ptr<::vexa::MixedTranscodingConfig> config) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSetMixTranscodingConfig));
  LogApi(PipelineApiLine("SetMixTranscodingConfig")
             .Add("config", config ? config->ToString() : "nullptr")
             .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self,
             std::unique_ptr<::vexa::MixedTranscodingConfig> config) {
            if (!self || !self->engine_)
              return;
            if (config)
              self->engine_->StartMixedTranscoding(*config);
            else
              self->engine_->StopMixedTranscoding();
          },
          weak_factory_.GetWeakPtr(), std::move(config)));
}

bool Pipeline::CheckCanSendMsg(uint64_t bytes) {
  if (role_ == internal::kVexaRoleAudience) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               true, this)
            .stream()
        << ToString() << " ignore send msg for audience.";
    return false;
  }
  if (message_budget_.TryTake(bytes))
    return true;
  LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
             true, this)
          .stream()
      << ToString() << " send too many msg.";
  return false;
}

bool Pipeline::SendCustomCmdMsg(unsigned cmd_id,
                                const std::string& data,
                                bool reliable,
                                bool ordered) {
  if (!CheckCanSendMsg(data.size()))
    return false;
  ::vexa::CustomMessageParams params;
  params.stream_id = cmd_id;
  params.message = data;
  params.reliable = reliable;
  params.ordered = ordered;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           ::vexa::CustomMessageParams params) {
                          if (self && self->engine_)
                            self->engine_->SendCustomMessage(params);
                        },
                        weak_factory_.GetWeakPtr(), std::move(params)));
  return true;
}

bool Pipeline::SendSEIMsg(const CopyOnWriteBuffer& data, int repeat_count) {
  if (repeat_count >= 0) {
    // In 64 bits: a large repeat count must not wrap to a small figure.
    const uint64_t bytes = static_cast<uint64_t>(data.size()) *
                           static_cast<uint64_t>(repeat_count);
    if (!CheckCanSendMsg(bytes))
      return false;
    RunOrPostToRunner(*runner_, FROM_HERE,
                      mav_base::BindOnce(
                          [](mav_base::WeakPtr<Pipeline> self,
                             CopyOnWriteBuffer data, int repeat_count) {
                            if (self && self->local_video_manager_) {
                              self->local_video_manager_->SendSEIMsg(
                                  data, repeat_count);
                            }
                          },
                          weak_factory_.GetWeakPtr(), data, repeat_count));
    return true;
  }
  // -1 to -5 drive the local custom-data stream and the remote ones; they
  // are not messages, so they neither count nor report success.
  if (repeat_count == -1 || repeat_count == -2) {
    const bool mute = repeat_count == -2;
    RunOrPostToRunner(
        *runner_, FROM_HERE,
        mav_base::BindOnce(
            [](mav_base::WeakPtr<Pipeline> self, bool mute) {
              if (!self)
                return;
              self->LogApi(std::string(mute ? "Mute" : "Unmute") +
                           " CustomData");
              if (self->local_video_manager_) {
                self->local_video_manager_->Mute(
                    internal::kVexaVideoStreamTypeCustom, mute);
              }
            },
            weak_factory_.GetWeakPtr(), mute));
  } else if (repeat_count == -3) {
    RunOrPostToRunner(*runner_, FROM_HERE,
                      mav_base::BindOnce(
                          [](mav_base::WeakPtr<Pipeline> self,
                             CopyOnWriteBuffer data) {
                            if (self && self->local_video_manager_)
                              self->local_video_manager_->SendCustomData(data);
                          },
                          weak_factory_.GetWeakPtr(), data));
  } else if (repeat_count == -4 || repeat_count == -5) {
    // The data names the remote user whose custom-data stream is muted.
    std::string user_id(reinterpret_cast<const char*>(data.cdata()),
                        data.size());
    const bool mute = repeat_count == -4;
    RunOrPostToRunner(
        *runner_, FROM_HERE,
        mav_base::BindOnce(
            [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
               bool mute) {
              if (!self)
                return;
              constexpr StreamType kCustom =
                  internal::kVexaVideoStreamTypeCustom;
              const ::vexa::StreamType engine_type =
                  TransferVexaVideoStreamType(kCustom);
              if (self->remote_video_manager_) {
                self->remote_video_manager_->MuteChannel(
                    RemoteVideoChannelId(user_id, kCustom), mute);
              }
              if (!self->engine_)
                return;
              self->engine_->AddMonitorEvent(
                  CreateEventReport(4014, user_id, mute ? 1u : 0u,
                                    mav_base::nullopt, engine_type));
              if (mute)
                self->engine_->Unsubscribe(user_id, engine_type, false);
              else
                self->engine_->Subscribe(user_id, engine_type, false);
            },
            weak_factory_.GetWeakPtr(), std::move(user_id), mute));
  }
  return false;
}

int Pipeline::StartAudioRecording(
    const internal::VexaAudioRecordingParams& params) {
  LogApiLocal(PipelineApiLine("StartAudioRecording")
                  .Add("file_path", params.file_path)
                  .AddInt("content", params.recording_content)
                  .ToString());
  return recording_wrapper_ ? recording_wrapper_->StartAudioRecording(params)
                            : -1;
}

void Pipeline::StopAudioRecording() {
  LogApiLocal(PipelineApiLine("StopAudioRecording").ToString());
  if (recording_wrapper_)
    recording_wrapper_->StopAudioRecording();
}

void Pipeline::StartLocalRecording(
    const internal::VexaLocalRecordingParams& params) {
  LogApiLocal(PipelineApiLine("StartLocalRecording")
                  .Add("storage_path", params.file_path)
                  .AddInt("progress_callback_interval", params.interval)
                  .AddInt("record_type", params.record_type)
                  .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self,
             internal::VexaLocalRecordingParams params) {
            if (self && self->recording_wrapper_)
              self->recording_wrapper_->StartLocalRecording(params);
          },
          weak_factory_.GetWeakPtr(), params));
}

void Pipeline::StopLocalRecording() {
  LogApiLocal(PipelineApiLine("StopLocalRecording").ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self) {
                          if (self && self->recording_wrapper_)
                            self->recording_wrapper_->StopLocalRecording();
                        },
                        weak_factory_.GetWeakPtr()));
}

int Pipeline::StartSpeedTest(const ::vexa::SpeedTestParams& params) {
  if (params.user_id.empty() || params.user_sig.empty())
    return -1;
  LogApiLocal(
      PipelineApiLine("StartSpeedTest")
          .AddInt("sdkAppId", params.sdk_app_id)
          .Add("userId", params.user_id)
          .AddInt("expectedUpBandwidth", params.expected_up_bandwidth)
          .AddInt("expectedDownBandwidth", params.expected_down_bandwidth)
          .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, ::vexa::SpeedTestParams params) {
            if (self && self->engine_)
              self->engine_->StartSpeedTest(params);
          },
          weak_factory_.GetWeakPtr(), params));
  return 0;
}

void Pipeline::StopSpeedTest() {
  LogApiLocal(PipelineApiLine("StopSpeedTest").ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self) {
                          if (self && self->engine_)
                            self->engine_->StopSpeedTest();
                        },
                        weak_factory_.GetWeakPtr()));
}

void Pipeline::StartPublishMediaStream(
    const ::vexa::PublishTarget& target,
    const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
    const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStartPublishMediaStream));
  LogApi(PipelineApiLine("StartPublishMediaStream")
             .Add("PublishTarget", target.ToString())
             .Add("StreamEncoderParam",
                  encoder_param ? encoder_param->ToString() : "null")
             .Add("StreamMixingConfig",
                  mixing_config ? mixing_config->ToString() : "null")
             .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, ::vexa::PublishTarget target,
             std::shared_ptr<::vexa::StreamEncoderParam> encoder,
             std::shared_ptr<::vexa::StreamMixingConfig> mixing) {
            if (self && self->engine_)
              self->engine_->StartPublishMediaStream(target, encoder, mixing);
          },
          weak_factory_.GetWeakPtr(), target, encoder_param, mixing_config));
}

void Pipeline::UpdatePublishMediaStream(
    const std::string& task_id,
    const ::vexa::PublishTarget& target,
    const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
    const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdUpdatePublishMediaStream));
  LogApi(PipelineApiLine("UpdatePublishMediaStream")
             .Add("task_id", task_id)
             .Add("PublishTarget", target.ToString())
             .Add("StreamEncoderParam",
                  encoder_param ? encoder_param->ToString() : "null")
             .Add("StreamMixingConfig",
                  mixing_config ? mixing_config->ToString() : "null")
             .ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           std::string task_id, ::vexa::PublishTarget target,
                           std::shared_ptr<::vexa::StreamEncoderParam> encoder,
                           std::shared_ptr<::vexa::StreamMixingConfig> mixing) {
                          if (self && self->engine_) {
                            self->engine_->UpdatePublishMediaStream(
                                task_id, target, encoder, mixing);
                          }
                        },
                        weak_factory_.GetWeakPtr(), task_id, target,
                        encoder_param, mixing_config));
}

void Pipeline::StopPublishMediaStream(const std::string& task_id) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStopPublishMediaStream));
  LogApi(PipelineApiLine("StopPublishMediaStream")
             .Add("task_id", task_id)
             .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string task_id) {
            if (self && self->engine_)
              self->engine_->StopPublishMediaStream(task_id);
          },
          weak_factory_.GetWeakPtr(), task_id));
}

void Pipeline::OnLocalRecordBegin(int32_t code, const std::string& path) {
  LogApi(PipelineApiLine("OnLocalRecordingStart")
             .AddInt("error_code", code)
             .Add("storage_path", path)
             .ToString());
  PostToClients(mav_base::BindOnce(
      [](int32_t code, std::string path, PipelineClientWrapper* w) {
        w->OnLocalRecordBegin(code, path);
      },
      code, path));
}

void Pipeline::OnLocalRecording(int64_t duration_ms, const std::string& path) {
  PostToClients(mav_base::BindOnce(
      [](int64_t duration_ms, std::string path, PipelineClientWrapper* w) {
        w->OnLocalRecording(duration_ms, path);
      },
      duration_ms, path));
}

void Pipeline::OnLocalRecordComplete(int32_t code, const std::string& path) {
  LogApi(PipelineApiLine("OnLocalRecordingComplete")
             .AddInt("error_code", code)
             .Add("storage_path", path)
             .ToString());
  PostToClients(mav_base::BindOnce(
      [](int32_t code, std::string path, PipelineClientWrapper* w) {
        w->OnLocalRecordComplete(code, path);
      },
      code, path));
}

void Pipeline::OnAudioRecordingFailed(int32_t code) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelError, logger_, __func__, true,
             this)
          .stream()
      << PipelineApiLine("OnAudioRecordingFailed")
             .AddInt("error", code)
             .ToString();
  PostToClients(mav_base::BindOnce([](PipelineClientWrapper* w) {
    w->OnWarning(static_cast<PipelineClient::ZyMavelWarning>(7001),
                 "audio recording failed",
                 mav_base::Value(mav_base::Value::Type::DICTIONARY));
  }));
}

void Pipeline::LogPublishResult(const PipelineApiLine& line,
                                const std::string& name,
                                bool online) {
  if (online)
    LogApi(line.ToString());
  else
    LogApiLocal(line.ToString());
  LocalDashboardLog(::vexa::kStreamTypeAudio, name + " " + line.FieldsText());
}

void Pipeline::OnMixedTranscodingStarted(::vexa::NetworkError code,
                                         const std::string& message) {
  LogApi(PipelineApiLine("OnMixedTranscodingStarted")
             .AddInt("code", code)
             .Add("msg", message)
             .ToString());
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnSetMixTranscodingConfig(
            static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

void Pipeline::OnMixedTranscodingStopped(::vexa::NetworkError code,
                                         const std::string& message) {
  LogApi(PipelineApiLine("OnMixedTranscodingStopped")
             .AddInt("code", code)
             .Add("msg", message)
             .ToString());
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnSetMixTranscodingConfig(
            static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

void Pipeline::OnCdnPublishingStarted(::vexa::StreamType type,
                                      ::vexa::NetworkError code,
                                      const std::string& message) {
  LogPublishResult(PipelineApiLine("OnCdnPublishingStarted")
                       .AddInt("code", code)
                       .Add("msg", message)
                       .Add("stream_type", EngineStreamTypeName(type)),
                   "OnCdnPublishingStarted", true);
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnStartPublishing(static_cast<PipelineClient::ZyMavelError>(code),
                             message);
      },
      code, message));
}

void Pipeline::OnCdnPublishingStopped(::vexa::StreamType type,
                                      ::vexa::NetworkError code,
                                      const std::string& message) {
  LogPublishResult(PipelineApiLine("OnCdnPublishingStopped")
                       .AddInt("code", code)
                       .Add("msg", message)
                       .Add("stream_type", EngineStreamTypeName(type)),
                   "OnCdnPublishingStopped", true);
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnStopPublishing(static_cast<PipelineClient::ZyMavelError>(code),
                            message);
      },
      code, message));
}

void Pipeline::OnThirdPartyCdnPublishingStarted(const std::string& url,
                                                ::vexa::NetworkError code,
                                                const std::string& message) {
  LogPublishResult(PipelineApiLine("OnThirdPartyCdnPublishingStarted")
                       .AddInt("code", code)
                       .Add("msg", message)
                       .Add("url", url),
                   "OnThirdPartyCdnPublishingStarted", true);
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnStartPublishCDNStream(
            static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

void Pipeline::OnThirdPartyCdnPublishingStopped(const std::string& url,
                                                ::vexa::NetworkError code,
                                                const std::string& message) {
  LogPublishResult(PipelineApiLine("OnThirdPartyCdnPublishingStopped")
                       .AddInt("code", code)
                       .Add("msg", message)
                       .Add("url", url),
                   "OnThirdPartyCdnPublishingStopped", true);
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnStopPublishCDNStream(
            static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

namespace {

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

void Pipeline::OnStartPublishMediaStream(const std::string& task_id,
                                         ::vexa::NetworkError code,
                                         const std::string& message,
                                         const std::string& extra) {
  constexpr char kName[] = "OnStartPublishMediaStream";
  LogPublishResult(TaskResultLine(kName, task_id, code, message, extra), kName,
                   false);
  PostToClients(mav_base::BindOnce(
      [](std::string task, int code, std::string message, std::string extra,
         PipelineClientWrapper* w) {
        w->OnStartPublishMediaStream(
            task, static_cast<PipelineClient::ZyMavelError>(code), message,
            extra);
      },
      task_id, code, message, extra));
}

void Pipeline::OnUpdatePublishMediaStream(const std::string& task_id,
                                          ::vexa::NetworkError code,
                                          const std::string& message,
                                          const std::string& extra) {
  constexpr char kName[] = "OnUpdatePublishMediaStream";
  LogPublishResult(TaskResultLine(kName, task_id, code, message, extra), kName,
                   false);
  PostToClients(mav_base::BindOnce(
      [](std::string task, int code, std::string message, std::string extra,
         PipelineClientWrapper* w) {
        w->OnUpdatePublishMediaStream(
            task, static_cast<PipelineClient::ZyMavelError>(code), message,
            extra);
      },
      task_id, code, message, extra));
}

void Pipeline::OnStopPublishMediaStream(const std::string& task_id,
                                        ::vexa::NetworkError code,
                                        const std::string& message,
                                        const std::string& extra) {
  constexpr char kName[] = "OnStopPublishMediaStream";
  LogPublishResult(TaskResultLine(kName, task_id, code, message, extra), kName,
                   false);
  PostToClients(mav_base::BindOnce(
      [](std::string task, int code, std::string message, std::string extra,
         PipelineClientWrapper* w) {
        w->OnStopPublishMediaStream(
            task, static_cast<PipelineClient::ZyMavelError>(code), message,
            extra);
      },
      task_id, code, message, extra));
}

void Pipeline::OnCdnStreamStateChanged(const std::string& url,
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
  PostToClients(mav_base::BindOnce(
      [](std::string url, uint32_t status, int code, std::string message,
         std::string extra, PipelineClientWrapper* w) {
        w->OnCdnStreamStateChanged(
            url, status, static_cast<PipelineClient::ZyMavelError>(code),
            message, extra);
      },
      url, status, code, message, extra));
}

void Pipeline::OnSpeedTest(const ::vexa::SpeedInfo& result,
                           uint32_t index,
                           uint32_t total) {
  PostToClients(mav_base::BindOnce(
      [](::vexa::SpeedInfo info, uint32_t index, uint32_t total,
         PipelineClientWrapper* w) { w->OnSpeedTest(info, index, total); },
      result, index, total));
}

void Pipeline::OnSpeedTest(const ::vexa::SpeedInfo& result) {
  PostToClients(
      mav_base::BindOnce([](::vexa::SpeedInfo info,
                            PipelineClientWrapper* w) { w->OnSpeedTest(info); },
                         result));
}

}  // namespace vexa
}  // namespace mavel
