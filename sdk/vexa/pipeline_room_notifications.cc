// Pipeline: the room engine's notifications about the room and its users
// (errors, warnings, users, connection, first frames, availability,
// messages received, output status), passed on to the clients.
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

void Pipeline::OnError(::vexa::NetworkError code, const std::string& message) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelError, logger_, __func__, true,
             this)
          .stream()
      << PipelineApiLine("OnError")
             .AddInt("code", code)
             .Add("msg", message)
             .ToString();
  LocalDashboardLog(::vexa::kStreamTypeAudio,
                    "Error code:" + std::to_string(code) + ", msg:" + message);
  if (SuppressesDuplicateEntry(code))
    return;
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnError(static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

void Pipeline::OnWarning(::vexa::NetworkWarning code,
                         const std::string& message,
                         const mav_base::Value& extra) {
  LocalDashboardLog(
      ::vexa::kStreamTypeAudio,
      "Warning code:" + std::to_string(code) + ", msg:" + message);
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, mav_base::Value extra,
         PipelineClientWrapper* w) {
        w->OnWarning(static_cast<PipelineClient::ZyMavelWarning>(code), message,
                     extra);
      },
      static_cast<int>(code), message, extra.Clone()));
}

void Pipeline::OnUserOnline(const std::vector<::vexa::RemoteUserInfo>& users) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           std::vector<::vexa::RemoteUserInfo> users) {
                          if (!self)
                            return;
                          // An entry already there stays as it is.
                          for (const auto& user : users)
                            self->remote_users_.emplace(user.user_id, user);
                          for (const auto& user : users) {
                            self->dashboard_manager_->AddDashboard(
                                user.user_id, ::vexa::kStreamTypeBigVideo);
                          }
                        },
                        weak_factory_.GetWeakPtr(), users));
  for (const auto& user : users) {
    PostToClients(mav_base::BindOnce(
        [](std::string id, PipelineClientWrapper* w) { w->OnUserOnline(id); },
        user.user_id));
  }
}

void Pipeline::OnUserOffline(const std::vector<::vexa::RemoteUserInfo>& users) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           std::vector<::vexa::RemoteUserInfo> users) {
                          if (!self)
                            return;
                          for (const auto& user : users) {
                            if (self->remote_users_.erase(user.user_id)) {
                              self->dashboard_manager_->RemoveDashboard(
                                  user.user_id,
                                  static_cast<::vexa::StreamType>(0));
                            }
                          }
                        },
                        weak_factory_.GetWeakPtr(), users));
  for (const auto& user : users) {
    const uint32_t reason = user.leave_reason ? *user.leave_reason : 0;
    PostToClients(mav_base::BindOnce(
        [](std::string id, uint32_t reason, PipelineClientWrapper* w) {
          w->OnUserOffline(id, reason);
        },
        user.user_id, reason));
  }
}

void Pipeline::OnConnectionStateChanged(::vexa::ConnectionState old_state,
                                        ::vexa::ConnectionState new_state) {
  using Call = void (PipelineClientWrapper::*)();
  const char* status = nullptr;
  Call call = nullptr;
  if ((old_state == ::vexa::kConnectionStateDisconnected ||
       old_state == ::vexa::kConnectionStateConnecting) &&
      new_state == ::vexa::kConnectionStateConnecting) {
    status = "TryToReconnect";
    call = &PipelineClientWrapper::OnTryToReconnect;
  } else if (old_state == ::vexa::kConnectionStateConnecting &&
             new_state == ::vexa::kConnectionStateConnected) {
    status = "ConnectionRecovery";
    call = &PipelineClientWrapper::OnConnectionRecovery;
  } else if (new_state == ::vexa::kConnectionStateDisconnected) {
    status = "ConnectionLost";
    call = &PipelineClientWrapper::OnConnectionLost;
  } else {
    return;
  }
  LogApi(PipelineApiLine("OnConnectionStateChanged")
             .Add("status", status)
             .ToString());
  PostToClients(mav_base::BindOnce(
      [](Call call, PipelineClientWrapper* w) { (w->*call)(); }, call));
}

void Pipeline::OnPlayFirstRemoteAudioFrame(const std::string& user_id) {
  LogApi(PipelineApiLine("OnPlayFirstRemoteAudioFrame")
             .Add("user_id", user_id)
             .ToString());
  dashboard_manager_->AppendDashboardLog(user_id, ::vexa::kStreamTypeAudio,
                                         "Play first audio frame");
  PostToClients(mav_base::BindOnce(
      [](std::string id, PipelineClientWrapper* w) {
        w->OnFirstAudioFrame(id);
      },
      user_id));
}

void Pipeline::OnRemoteChannelAvailable(const std::string& user_id,
                                        ::vexa::StreamType type,
                                        bool available) {
  LogApi(PipelineApiLine("OnRemoteChannelAvailable")
             .Add("userid", user_id)
             .Add("stream_type", EngineStreamTypeName(type))
             .AddInt("available", available ? 1 : 0)
             .ToString());
  if (type == ::vexa::kStreamTypeAudio) {
    PostToClients(mav_base::BindOnce(
        [](std::string id, bool available, PipelineClientWrapper* w) {
          w->OnUserAudioAvailable(id, available);
        },
        user_id, available));
  } else if (type == ::vexa::kStreamTypeBigVideo ||
             type == ::vexa::kStreamTypeSubVideo) {
    PostToClients(mav_base::BindOnce(
        [](std::string id, internal::VexaVideoStreamType type, bool available,
           PipelineClientWrapper* w) {
          w->OnUserVideoAvailable(id, type, available);
        },
        user_id, ToVexaStreamType(type), available));
  }
  if (available)
    dashboard_manager_->AddDashboard(user_id, type);
  else
    dashboard_manager_->RemoveDashboard(user_id, type);
}

void Pipeline::OnSendFirstLocalFrame(::vexa::StreamType type) {
  const bool video = type == ::vexa::kStreamTypeBigVideo ||
                     type == ::vexa::kStreamTypeSmallVideo ||
                     type == ::vexa::kStreamTypeSubVideo;
  const char* name = type == ::vexa::kStreamTypeAudio        ? "audio"
                     : video                                 ? "video"
                     : type == ::vexa::kStreamTypeCustomData ? "custom"
                                                             : "unknown";
  LogApi(PipelineApiLine("OnSendFirstLocalFrame").Add("type", name).ToString());
  LocalDashboardLog(type, "Send first local frame success");
  if (type == ::vexa::kStreamTypeAudio) {
    PostToClients(mav_base::BindOnce(
        [](PipelineClientWrapper* w) { w->OnSendFirstLocalAudioFrame(); }));
  } else if (video) {
    PostToClients(mav_base::BindOnce(
        [](internal::VexaVideoStreamType type, PipelineClientWrapper* w) {
          w->OnSendFirstLocalVideoFrame(type);
        },
        ToVexaStreamType(type)));
  }
}

void Pipeline::OnCustomMessageReceived(const std::string& user_id,
                                       uint32_t stream_id,
                                       uint32_t sequence,
                                       const std::string& message,
                                       uint32_t length) {
  PostToClients(mav_base::BindOnce(
      [](std::string id, uint32_t cmd, uint32_t seq, std::string message,
         uint32_t length, PipelineClientWrapper* w) {
        w->OnCustomMessageReceived(id, cmd, seq, message, length);
      },
      user_id, stream_id, sequence, message, length));
}

void Pipeline::OnCustomMessageMissed(const std::string& user_id,
                                     uint32_t stream_id,
                                     int error,
                                     uint32_t missed) {
  PostToClients(mav_base::BindOnce(
      [](std::string id, uint32_t cmd, int error, uint32_t missed,
         PipelineClientWrapper* w) {
        w->OnCustomMessageMissed(id, cmd, error, missed);
      },
      user_id, stream_id, error, missed));
}

void Pipeline::OnUserEnter(std::vector<std::string>& user_ids) {
  PostToClients(
      mav_base::BindOnce([](std::vector<std::string> ids,
                            PipelineClientWrapper* w) { w->OnUserEnter(ids); },
                         user_ids));
}

void Pipeline::OnUserExit(std::vector<std::string>& user_ids) {
  PostToClients(
      mav_base::BindOnce([](std::vector<std::string> ids,
                            PipelineClientWrapper* w) { w->OnUserExit(ids); },
                         user_ids));
}

void Pipeline::OnRequestAuxSeat(const ::vexa::NetworkError& code,
                                const std::string& message) {
  const std::string local = dashboard_manager_->GetDashboardLocalUser();
  if (code != 0) {
    OnError(code, message);
    dashboard_manager_->RemoveDashboard(local, ::vexa::kStreamTypeSubVideo);
  } else {
    dashboard_manager_->AddDashboard(local, ::vexa::kStreamTypeSubVideo);
  }
}

size_t Pipeline::RemoteUserCountForTesting() const {
  return remote_users_.size();
}

void Pipeline::OnCustomMessageSent(uint32_t stream_id, uint32_t sequence) {}

void Pipeline::OnRemoteVideoOutputStatusUpdate(
    const ::vexa::StreamOutputStatus& status) {
  using Output = ::vexa::StreamOutputStatus;
  const auto state = static_cast<Output::Status>(status.status);
  const auto reason = static_cast<Output::StatusChangeReason>(status.reason);
  PostToClients(mav_base::BindOnce(
      [](std::string user, internal::VexaVideoStreamType type,
         internal::VexaAVStatusType state,
         internal::VexaAVStatusChangeReason reason, PipelineClientWrapper* w) {
        w->OnRemoteVideoStatusUpdate(user, type, state, reason);
      },
      status.user_id,
      ToVexaStreamType(static_cast<::vexa::StreamType>(status.stream_type)),
      ToVexaAVStatusType(state), ToVexaAVStatusChangeReason(state, reason)));
}

void Pipeline::OnRemoteAudioOutputStatusUpdate(
    const ::vexa::StreamOutputStatus& status) {
  using Output = ::vexa::StreamOutputStatus;
  const auto state = static_cast<Output::Status>(status.status);
  const auto reason = static_cast<Output::StatusChangeReason>(status.reason);
  PostToClients(mav_base::BindOnce(
      [](std::string user, internal::VexaAVStatusType state,
         internal::VexaAVStatusChangeReason reason, PipelineClientWrapper* w) {
        w->OnRemoteAudioStatusUpdate(user, state, reason);
      },
      status.user_id, ToVexaAVStatusType(state),
      ToVexaAVStatusChangeReason(state, reason)));
}

}  // namespace vexa
}  // namespace mavel
