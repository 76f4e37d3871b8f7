#include "sdk/vexa/pipeline_remote_video_operations.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "mavel_base/log/log_message.h"
#include "sdk/vexa/media/local_video_manager.h"
#include "sdk/vexa/media/remote_video_manager.h"
#include "sdk/vexa/pipeline_api_line.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "sdk/vexa/pipeline_local_video.h"
#include "sdk/vexa/pipeline_remote_video.h"
#include "vexa/internal/vexa_conversions.h"

namespace mavel {
namespace vexa {

PipelineRemoteVideoOperations::PipelineRemoteVideoOperations(
    Host* host,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : host_(host), runner_(std::move(runner)) {}

PipelineRemoteVideoOperations::~PipelineRemoteVideoOperations() = default;

void PipelineRemoteVideoOperations::StartRemoteView(const std::string& user_id,
                                                    StreamType type,
                                                    ViewHandle view) {
  host_->LogApi(PipelineApiLine("StartRemoteView")
                    .Add("user_id", user_id)
                    .AddStreamType("stream_type", type)
                    .AddAddress("view", view ? view->get().get() : nullptr)
                    .ToString());
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, host_->GetLogger(),
               __func__, false, this)
            .stream()
        << IllegalStreamTypeText(host_->GetLogName(), type);
    return;
  }
  if (user_id.empty()) {
    ReportEmptyRemoteUserId("StartRemoteView", host_->GetLogger(), this,
                            host_->GetDispatcher().get(),
                            host_->GetClientWrapper());
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRemoteVideoOperations> self,
             std::string user_id, StreamType type, ViewHandle view) {
            if (self)
              StartOneRemoteView(self->host_->GetRemoteVideoManager(),
                                 self->host_->GetEngine(), user_id, type, true,
                                 std::move(view));
          },
          weak_factory_.GetWeakPtr(), user_id, type, std::move(view)));
}

void PipelineRemoteVideoOperations::StartRemoteView(const std::string& user_id,
                                                    ViewHandle view) {
  host_->LogApi(PipelineApiLine("StartRemoteView")
                    .Add("user_id", user_id)
                    .AddAddress("view", view ? view->get().get() : nullptr)
                    .ToString());
  if (user_id.empty()) {
    ReportEmptyRemoteUserId("StartRemoteView", host_->GetLogger(), this,
                            host_->GetDispatcher().get(),
                            host_->GetClientWrapper());
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRemoteVideoOperations> self,
             std::string user_id, ViewHandle view) {
            if (self) {
              StartOneRemoteView(self->host_->GetRemoteVideoManager(),
                                 self->host_->GetEngine(), user_id,
                                 internal::kVexaVideoStreamTypeBig, false,
                                 std::move(view));
            }
          },
          weak_factory_.GetWeakPtr(), user_id, std::move(view)));
}

void PipelineRemoteVideoOperations::UpdateRemoteView(const std::string& user_id,
                                                     StreamType type,
                                                     ViewHandle view) {
  host_->LogApi(PipelineApiLine("UpdateRemoteView")
                    .Add("user_id", user_id)
                    .AddStreamType("stream_type", type)
                    .AddAddress("view", view ? view->get().get() : nullptr)
                    .ToString());
  if (user_id.empty()) {
    ReportEmptyRemoteUserId("UpdateRemoteView", host_->GetLogger(), this,
                            host_->GetDispatcher().get(),
                            host_->GetClientWrapper());
    return;
  }
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, host_->GetLogger(),
               __func__, false, this)
            .stream()
        << IllegalStreamTypeText(host_->GetLogName(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRemoteVideoOperations> self,
             std::string user_id, StreamType type, ViewHandle view) {
            if (self && self->host_->GetRemoteVideoManager()) {
              self->host_->GetRemoteVideoManager()
                  ->GetConsumer(RemoteVideoChannelId(user_id, type))
                  ->SetDisplayView(std::move(view));
            }
          },
          weak_factory_.GetWeakPtr(), user_id, type, std::move(view)));
}

void PipelineRemoteVideoOperations::SetRemoteRenderParams(
    const std::string& user_id,
    StreamType type,
    const video::RenderParams& params) {
  host_->LogApi(PipelineApiLine("SetRemoteRenderParams")
                    .Add("user_id", user_id)
                    .AddStreamType("stream_type", type)
                    .ToString() +
                params.ToString());
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, host_->GetLogger(),
               __func__, false, this)
            .stream()
        << IllegalStreamTypeText(host_->GetLogName(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRemoteVideoOperations> self,
             std::string user_id, StreamType type, video::RenderParams params) {
            if (self && self->host_->GetRemoteVideoManager()) {
              self->host_->GetRemoteVideoManager()
                  ->GetConsumer(RemoteVideoChannelId(user_id, type))
                  ->SetRenderParams(params);
            }
          },
          weak_factory_.GetWeakPtr(), user_id, type, params));
}

void PipelineRemoteVideoOperations::EnableBackgroundDecoding(
    const std::string& user_id,
    StreamType type,
    bool enable) {
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, host_->GetLogger(),
               __func__, false, this)
            .stream()
        << IllegalStreamTypeText(host_->GetLogName(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRemoteVideoOperations> self,
             std::string user_id, StreamType type, bool enable) {
            if (self && self->host_->GetRemoteVideoManager()) {
              self->host_->GetRemoteVideoManager()
                  ->GetConsumer(RemoteVideoChannelId(user_id, type))
                  ->EnableBackgroundDecoding(enable);
            }
          },
          weak_factory_.GetWeakPtr(), user_id, type, enable));
}

void PipelineRemoteVideoOperations::StopRemoteView(std::string user_id,
                                                   StreamType type,
                                                   bool clear_last_frame) {
  host_->LogApi(PipelineApiLine("StopRemoteView")
                    .Add("user_id", user_id)
                    .AddStreamType("stream_type", type)
                    .AddBool("remove_view", clear_last_frame)
                    .ToString());
  if (user_id.empty()) {
    ReportEmptyRemoteUserId("StopRemoteView", host_->GetLogger(), this,
                            host_->GetDispatcher().get(),
                            host_->GetClientWrapper());
    return;
  }
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, host_->GetLogger(),
               __func__, false, this)
            .stream()
        << IllegalStreamTypeText(host_->GetLogName(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRemoteVideoOperations> self,
             std::string user_id, StreamType type, bool remove_view) {
            if (self)
              StopOneRemoteView(self->host_->GetRemoteVideoManager(),
                                self->host_->GetEngine(), user_id, type,
                                remove_view);
          },
          weak_factory_.GetWeakPtr(), std::move(user_id), type,
          clear_last_frame));
}

void PipelineRemoteVideoOperations::StopRemoteView(std::string user_id,
                                                   bool clear_last_frame) {
  host_->LogApi(PipelineApiLine("StopRemoteView")
                    .Add("user_id", user_id)
                    .AddBool("remove_view", clear_last_frame)
                    .ToString());
  if (user_id.empty()) {
    ReportEmptyRemoteUserId("StopRemoteView", host_->GetLogger(), this,
                            host_->GetDispatcher().get(),
                            host_->GetClientWrapper());
    return;
  }
  // The big stream only, as callers of this form expect.
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRemoteVideoOperations> self,
             std::string user_id, bool remove_view) {
            if (self) {
              StopOneRemoteView(self->host_->GetRemoteVideoManager(),
                                self->host_->GetEngine(), user_id,
                                internal::kVexaVideoStreamTypeBig, remove_view);
            }
          },
          weak_factory_.GetWeakPtr(), std::move(user_id), clear_last_frame));
}

void PipelineRemoteVideoOperations::StopAllRemoteView(bool clear_last_frame) {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStopAllRemoteView));
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, host_->GetLogger(),
             __func__, true, this)
          .stream()
      << PipelineApiLine("StopAllRemoteView").ToString();
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRemoteVideoOperations> self,
             bool remove_view) {
            if (!self)
              return;
            const std::vector<std::string> users =
                self->host_->GetRemoteUserIds();
            for (const std::string& user : users) {
              StopOneRemoteView(self->host_->GetRemoteVideoManager(),
                                self->host_->GetEngine(), user,
                                internal::kVexaVideoStreamTypeBig, remove_view);
              StopOneRemoteView(self->host_->GetRemoteVideoManager(),
                                self->host_->GetEngine(), user,
                                internal::kVexaVideoStreamTypeSub, remove_view);
            }
          },
          weak_factory_.GetWeakPtr(), clear_last_frame));
}

void PipelineRemoteVideoOperations::MuteRemoteVideoStream(
    const std::string& user_id,
    StreamType type,
    bool mute) {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdMuteRemoteVideoStream));
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, host_->GetLogger(),
             __func__, true, this)
          .stream()
      << PipelineApiLine("MuteRemoteVideo")
             .Add("user_id", user_id)
             .AddStreamType("stream_type", type)
             .AddBool("mute", mute)
             .ToString();
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, host_->GetLogger(),
               __func__, false, this)
            .stream()
        << IllegalStreamTypeText(host_->GetLogName(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRemoteVideoOperations> self,
             std::string user_id, StreamType type, bool mute) {
            if (!self)
              return;
            const ::vexa::StreamType engine_type =
                TransferVexaVideoStreamType(type);
            if (self->host_->GetRemoteVideoManager()) {
              self->host_->GetRemoteVideoManager()->MuteChannel(
                  RemoteVideoChannelId(user_id, type), mute);
            }
            if (!self->host_->GetEngine())
              return;
            self->host_->GetEngine()->AddMonitorEvent(CreateEventReport(
                4014, user_id, mute ? 1u : 0u, mav_base::nullopt, engine_type));
            if (mute)
              self->host_->GetEngine()->Unsubscribe(user_id, engine_type,
                                                    false);
            else
              self->host_->GetEngine()->Subscribe(user_id, engine_type, false);
          },
          weak_factory_.GetWeakPtr(), user_id, type, mute));
}

void PipelineRemoteVideoOperations::MuteAllRemoteVideoStreams(bool mute) {
  host_->AddApiKeyPathPoint(
      ApiCallKeyPathPoint(kApiIdMuteAllRemoteVideoStreams));
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, host_->GetLogger(),
             __func__, true, this)
          .stream()
      << PipelineApiLine("MuteAllRemoteVideo").AddBool("mute", mute).ToString();
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRemoteVideoOperations> self, bool mute) {
            if (!self)
              return;
            if (self->host_->GetRemoteVideoManager())
              self->host_->GetRemoteVideoManager()->MuteAllChannel(mute);
            if (!self->host_->GetEngine())
              return;
            if (mute)
              self->host_->GetEngine()->Unsubscribe(::vexa::kMediaTypeVideo);
            else
              self->host_->GetEngine()->Subscribe(::vexa::kMediaTypeVideo);
          },
          weak_factory_.GetWeakPtr(), mute));
}

void PipelineRemoteVideoOperations::SnapshotVideo(
    const std::string& user_id,
    StreamType type,
    video::SnapshotSourceType source,
    mav_base::OnceCallback<void(ImageHandle)> callback) {
  const char* source_name =
      source == video::kSnapshotSourceTypeStream ? "Stream"
      : source == video::kSnapshotSourceTypeView ? "View"
                                                 : "Unknown";
  host_->LogApi(PipelineApiLine("Snapshot")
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
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, host_->GetLogger(),
               __func__, false, this)
            .stream()
        << IllegalStreamTypeText(host_->GetLogName(), type)
        << ", snapshot answered with no image";
    answer_empty(host_->GetDispatcher(), std::move(callback));
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRemoteVideoOperations> self,
             scoped_refptr<PlatformDispatcher> dispatcher,
             decltype(answer_empty) answer_empty, std::string user_id,
             StreamType type, video::SnapshotSourceType source,
             mav_base::OnceCallback<void(ImageHandle)> callback) {
            if (!self ||
                (!user_id.empty() && !self->host_->GetRemoteVideoManager())) {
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
            self->host_->GetRemoteVideoManager()
                ->GetConsumer(RemoteVideoChannelId(user_id, type))
                ->Snapshot(source, std::move(callback));
          },
          weak_factory_.GetWeakPtr(), host_->GetDispatcher(), answer_empty,
          user_id, type, source, std::move(callback)));
}

void PipelineRemoteVideoOperations::SetPriorRemoteVideoStreamType(
    StreamType type) {
  host_->LogApi(PipelineApiLine("SetPriorRemoteVideoStreamType")
                    .AddStreamType("stream_type", type)
                    .ToString());
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, host_->GetLogger(),
               __func__, false, this)
            .stream()
        << IllegalStreamTypeText(host_->GetLogName(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRemoteVideoOperations> self,
             StreamType type) {
            // The sub stream has no big or small form to prefer.
            if (self && self->host_->GetEngine() &&
                type != internal::kVexaVideoStreamTypeSub) {
              self->host_->GetEngine()->SetPreferredRemoteVideo(
                  TransferVexaVideoStreamType(type));
            }
          },
          weak_factory_.GetWeakPtr(), type));
}

void PipelineRemoteVideoOperations::SetRemoteVideoStreamType(
    const std::string& user_id,
    StreamType type) {
  host_->LogApi(PipelineApiLine("SetRemoteVideoStreamType")
                    .Add("user_id", user_id)
                    .AddStreamType(" stream_type", type)
                    .ToString());
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, host_->GetLogger(),
               __func__, false, this)
            .stream()
        << IllegalStreamTypeText(host_->GetLogName(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRemoteVideoOperations> self,
             std::string user_id, StreamType type) {
            if (self && self->host_->GetEngine() &&
                type != internal::kVexaVideoStreamTypeSub) {
              self->host_->GetEngine()->SetUserPreferredRemoteVideo(
                  user_id, TransferVexaVideoStreamType(type));
            }
          },
          weak_factory_.GetWeakPtr(), user_id, type));
}

void PipelineRemoteVideoOperations::EnableVideoCustomRender(
    bool enable,
    const std::string& user_id,
    StreamType type,
    video::PixelFormat format,
    video::BufferType buffer) {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdEnableVideoCustomRender));
  host_->LogApi(PipelineApiLine("EnableVideoCustomRender")
                    .AddBool("enabled", enable)
                    .Add("user_id", user_id)
                    .AddStreamType("stream", type)
                    .Add("format", video::PixelFormatToString(format))
                    .Add("type", video::BufferTypeToString(buffer))
                    .ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRemoteVideoOperations> self, bool enable,
             std::string user_id, StreamType type, video::PixelFormat format,
             video::BufferType buffer) {
            if (!self)
              return;
            if (user_id.empty()) {
              if (auto producer = LocalProducerOf(
                      self->host_->GetLocalVideoManager(), type))
                producer->EnableCustomRender(enable, format, buffer);
              return;
            }
            // The remote user's stream is made when it does not exist yet,
            // so the switch holds once its video arrives.
            if (self->host_->GetRemoteVideoManager()) {
              self->host_->GetRemoteVideoManager()
                  ->GetConsumer(RemoteVideoChannelId(user_id, type))
                  ->EnableCustomRender(enable, format, buffer);
            }
          },
          weak_factory_.GetWeakPtr(), enable, user_id, type, format, buffer));
}

}  // namespace vexa
}  // namespace mavel
