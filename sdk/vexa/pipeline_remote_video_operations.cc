// Pipeline: the remote video operations: views, render parameters,
// background decoding, mute, stream types, custom rendering and snapshots.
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

void Pipeline::StartRemoteView(const std::string& user_id,
                               StreamType type,
                               PipelineInterface::ViewHandle view) {
  LogApi(PipelineApiLine("StartRemoteView")
             .Add("user_id", user_id)
             .AddStreamType("stream_type", type)
             .AddAddress("view", view ? view->get().get() : nullptr)
             .ToString());
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  if (user_id.empty()) {
    ReportEmptyRemoteUserId("StartRemoteView", logger_, this, dispatcher_.get(),
                            client_wrapper_);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             StreamType type, PipelineInterface::ViewHandle view) {
            if (self)
              StartOneRemoteView(self->remote_video_manager_.get(),
                                 self->engine_, user_id, type, true,
                                 std::move(view));
          },
          weak_factory_.GetWeakPtr(), user_id, type, std::move(view)));
}

void Pipeline::StartRemoteView(const std::string& user_id,
                               PipelineInterface::ViewHandle view) {
  LogApi(PipelineApiLine("StartRemoteView")
             .Add("user_id", user_id)
             .AddAddress("view", view ? view->get().get() : nullptr)
             .ToString());
  if (user_id.empty()) {
    ReportEmptyRemoteUserId("StartRemoteView", logger_, this, dispatcher_.get(),
                            client_wrapper_);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             PipelineInterface::ViewHandle view) {
            if (self) {
              StartOneRemoteView(
                  self->remote_video_manager_.get(), self->engine_, user_id,
                  internal::kVexaVideoStreamTypeBig, false, std::move(view));
            }
          },
          weak_factory_.GetWeakPtr(), user_id, std::move(view)));
}

void Pipeline::UpdateRemoteView(const std::string& user_id,
                                StreamType type,
                                PipelineInterface::ViewHandle view) {
  LogApi(PipelineApiLine("UpdateRemoteView")
             .Add("user_id", user_id)
             .AddStreamType("stream_type", type)
             .AddAddress("view", view ? view->get().get() : nullptr)
             .ToString());
  if (user_id.empty()) {
    ReportEmptyRemoteUserId("UpdateRemoteView", logger_, this,
                            dispatcher_.get(), client_wrapper_);
    return;
  }
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             StreamType type, PipelineInterface::ViewHandle view) {
            if (self && self->remote_video_manager_) {
              self->remote_video_manager_
                  ->GetConsumer(RemoteVideoChannelId(user_id, type))
                  ->SetDisplayView(std::move(view));
            }
          },
          weak_factory_.GetWeakPtr(), user_id, type, std::move(view)));
}

void Pipeline::SetRemoteRenderParams(const std::string& user_id,
                                     StreamType type,
                                     const video::RenderParams& params) {
  LogApi(PipelineApiLine("SetRemoteRenderParams")
             .Add("user_id", user_id)
             .AddStreamType("stream_type", type)
             .ToString() +
         params.ToString());
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             StreamType type, video::RenderParams params) {
            if (self && self->remote_video_manager_) {
              self->remote_video_manager_
                  ->GetConsumer(RemoteVideoChannelId(user_id, type))
                  ->SetRenderParams(params);
            }
          },
          weak_factory_.GetWeakPtr(), user_id, type, params));
}

void Pipeline::EnableBackgroundDecoding(const std::string& user_id,
                                        StreamType type,
                                        bool enable) {
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             StreamType type, bool enable) {
            if (self && self->remote_video_manager_) {
              self->remote_video_manager_
                  ->GetConsumer(RemoteVideoChannelId(user_id, type))
                  ->EnableBackgroundDecoding(enable);
            }
          },
          weak_factory_.GetWeakPtr(), user_id, type, enable));
}

void Pipeline::StopRemoteView(std::string user_id,
                              StreamType type,
                              bool clear_last_frame) {
  LogApi(PipelineApiLine("StopRemoteView")
             .Add("user_id", user_id)
             .AddStreamType("stream_type", type)
             .AddBool("remove_view", clear_last_frame)
             .ToString());
  if (user_id.empty()) {
    ReportEmptyRemoteUserId("StopRemoteView", logger_, this, dispatcher_.get(),
                            client_wrapper_);
    return;
  }
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             StreamType type, bool remove_view) {
            if (self)
              StopOneRemoteView(self->remote_video_manager_.get(),
                                self->engine_, user_id, type, remove_view);
          },
          weak_factory_.GetWeakPtr(), std::move(user_id), type,
          clear_last_frame));
}

void Pipeline::StopRemoteView(std::string user_id, bool clear_last_frame) {
  LogApi(PipelineApiLine("StopRemoteView")
             .Add("user_id", user_id)
             .AddBool("remove_view", clear_last_frame)
             .ToString());
  if (user_id.empty()) {
    ReportEmptyRemoteUserId("StopRemoteView", logger_, this, dispatcher_.get(),
                            client_wrapper_);
    return;
  }
  // The big stream only, as callers of this form expect.
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             bool remove_view) {
            if (self) {
              StopOneRemoteView(self->remote_video_manager_.get(),
                                self->engine_, user_id,
                                internal::kVexaVideoStreamTypeBig, remove_view);
            }
          },
          weak_factory_.GetWeakPtr(), std::move(user_id), clear_last_frame));
}

void Pipeline::StopAllRemoteView(bool clear_last_frame) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStopAllRemoteView));
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, logger_, __func__, true,
             this)
          .stream()
      << PipelineApiLine("StopAllRemoteView").ToString();
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, bool remove_view) {
            if (!self)
              return;
            std::vector<std::string> users;
            for (const auto& entry : self->remote_users_)
              users.push_back(entry.first);
            for (const std::string& user : users) {
              StopOneRemoteView(self->remote_video_manager_.get(),
                                self->engine_, user,
                                internal::kVexaVideoStreamTypeBig, remove_view);
              StopOneRemoteView(self->remote_video_manager_.get(),
                                self->engine_, user,
                                internal::kVexaVideoStreamTypeSub, remove_view);
            }
          },
          weak_factory_.GetWeakPtr(), clear_last_frame));
}

void Pipeline::MuteRemoteVideoStream(const std::string& user_id,
                                     StreamType type,
                                     bool mute) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdMuteRemoteVideoStream));
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, logger_, __func__, true,
             this)
          .stream()
      << PipelineApiLine("MuteRemoteVideo")
             .Add("user_id", user_id)
             .AddStreamType("stream_type", type)
             .AddBool("mute", mute)
             .ToString();
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             StreamType type, bool mute) {
            if (!self)
              return;
            const ::vexa::StreamType engine_type =
                TransferVexaVideoStreamType(type);
            if (self->remote_video_manager_) {
              self->remote_video_manager_->MuteChannel(
                  RemoteVideoChannelId(user_id, type), mute);
            }
            if (!self->engine_)
              return;
            self->engine_->AddMonitorEvent(CreateEventReport(
                4014, user_id, mute ? 1u : 0u, mav_base::nullopt, engine_type));
            if (mute)
              self->engine_->Unsubscribe(user_id, engine_type, false);
            else
              self->engine_->Subscribe(user_id, engine_type, false);
          },
          weak_factory_.GetWeakPtr(), user_id, type, mute));
}

void Pipeline::MuteAllRemoteVideoStreams(bool mute) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdMuteAllRemoteVideoStreams));
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, logger_, __func__, true,
             this)
          .stream()
      << PipelineApiLine("MuteAllRemoteVideo").AddBool("mute", mute).ToString();
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, bool mute) {
                          if (!self)
                            return;
                          if (self->remote_video_manager_)
                            self->remote_video_manager_->MuteAllChannel(mute);
                          if (!self->engine_)
                            return;
                          if (mute)
                            self->engine_->Unsubscribe(::vexa::kMediaTypeVideo);
                          else
                            self->engine_->Subscribe(::vexa::kMediaTypeVideo);
                        },
                        weak_factory_.GetWeakPtr(), mute));
}

void Pipeline::SnapshotVideo(
    const std::string& user_id,
    StreamType type,
    video::SnapshotSourceType source,
    mav_base::OnceCallback<void(ImageHandle)> callback) {
  const char* source_name =
      source == video::kSnapshotSourceTypeStream ? "Stream"
      : source == video::kSnapshotSourceTypeView ? "View"
                                                 : "Unknown";
  LogApi(PipelineApiLine("Snapshot")
             .Add("user_id", user_id)
             .AddStreamType("stream_type", type)
             .Add("source_type", source_name)
             .ToString());
  // The app waits for an answer: every snapshot that cannot be taken is
  // answered on the dispatcher with no image.
  auto answer_empty = [](scoped_refptr<PlatformDispatcher> dispatcher,
                         mav_base::OnceCallback<void(ImageHandle)> callback) {
    if (!callback)
      return;
    dispatcher->DispatchAsync(
        FROM_HERE, mav_base::BindOnce(
                       [](mav_base::OnceCallback<void(ImageHandle)> callback) {
                         std::move(callback).Run(EmptyImageHandle());
                       },
                       std::move(callback)));
  };
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type)
        << ", snapshot answered with no image";
    answer_empty(dispatcher_, std::move(callback));
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self,
             scoped_refptr<PlatformDispatcher> dispatcher,
             decltype(answer_empty) answer_empty, std::string user_id,
             StreamType type, video::SnapshotSourceType source,
             mav_base::OnceCallback<void(ImageHandle)> callback) {
            if (!self || (!user_id.empty() && !self->remote_video_manager_)) {
              LOG(WARNING) << "Snapshot: the pipeline is gone, answered with "
                              "no image";
              answer_empty(dispatcher, std::move(callback));
              return;
            }
            if (user_id.empty()) {
              // The local streams' producers take snapshots once they
              // exist; until then the answer carries no image.
              answer_empty(dispatcher, std::move(callback));
              return;
            }
            self->remote_video_manager_
                ->GetConsumer(RemoteVideoChannelId(user_id, type))
                ->Snapshot(source, std::move(callback));
          },
          weak_factory_.GetWeakPtr(), dispatcher_, answer_empty, user_id, type,
          source, std::move(callback)));
}

void Pipeline::SetPriorRemoteVideoStreamType(StreamType type) {
  LogApi(PipelineApiLine("SetPriorRemoteVideoStreamType")
             .AddStreamType("stream_type", type)
             .ToString());
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, StreamType type) {
                          // The sub stream has no big or small form to prefer.
                          if (self && self->engine_ &&
                              type != internal::kVexaVideoStreamTypeSub) {
                            self->engine_->SetPreferredRemoteVideo(
                                TransferVexaVideoStreamType(type));
                          }
                        },
                        weak_factory_.GetWeakPtr(), type));
}

void Pipeline::SetRemoteVideoStreamType(const std::string& user_id,
                                        StreamType type) {
  LogApi(PipelineApiLine("SetRemoteVideoStreamType")
             .Add("user_id", user_id)
             .AddStreamType(" stream_type", type)
             .ToString());
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           std::string user_id, StreamType type) {
                          if (self && self->engine_ &&
                              type != internal::kVexaVideoStreamTypeSub) {
                            self->engine_->SetUserPreferredRemoteVideo(
                                user_id, TransferVexaVideoStreamType(type));
                          }
                        },
                        weak_factory_.GetWeakPtr(), user_id, type));
}

void Pipeline::EnableVideoCustomRender(bool enable,
                                       const std::string& user_id,
                                       StreamType type,
                                       video::PixelFormat format,
                                       video::BufferType buffer) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdEnableVideoCustomRender));
  LogApi(PipelineApiLine("EnableVideoCustomRender")
             .AddBool("enabled", enable)
             .Add("user_id", user_id)
             .AddStreamType("stream", type)
             .Add("format", video::PixelFormatToString(format))
             .Add("type", video::BufferTypeToString(buffer))
             .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, bool enable, std::string user_id,
             StreamType type, video::PixelFormat format,
             video::BufferType buffer) {
            if (!self)
              return;
            if (user_id.empty()) {
              if (auto producer =
                      LocalProducerOf(self->local_video_manager_.get(), type))
                producer->EnableCustomRender(enable, format, buffer);
              return;
            }
            // The remote user's stream is made when it does not exist yet,
            // so the switch holds once its video arrives.
            if (self->remote_video_manager_) {
              self->remote_video_manager_
                  ->GetConsumer(RemoteVideoChannelId(user_id, type))
                  ->EnableCustomRender(enable, format, buffer);
            }
          },
          weak_factory_.GetWeakPtr(), enable, user_id, type, format, buffer));
}

}  // namespace vexa
}  // namespace mavel
