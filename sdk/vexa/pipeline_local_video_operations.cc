#include "sdk/vexa/pipeline_local_video_operations.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/system/system_info.h"
#include "sdk/vexa/media/local_audio_manager.h"
#include "sdk/vexa/media/local_video_manager.h"
#include "sdk/vexa/pipeline_api_line.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "sdk/vexa/pipeline_local_video.h"
#include "sdk/vexa/vexa_dashboard_manager.h"
#include "vexa/internal/vexa_conversions.h"

namespace mavel {
namespace vexa {

PipelineLocalVideoOperations::PipelineLocalVideoOperations(
    Host* host,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : host_(host), runner_(std::move(runner)) {}

PipelineLocalVideoOperations::~PipelineLocalVideoOperations() = default;

void PipelineLocalVideoOperations::StartLocalPreview(bool front_camera,
                                                     ViewHandle view) {
  SystemInfo::EnablePrivateSystemInfoGetting();
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStartLocalPreview));
  host_->LogApi(PipelineApiLine("StartLocalPreview")
                    .AddBool("front_camera", front_camera)
                    .AddAddress("view", view.get())
                    .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
             bool front_camera, ViewHandle view) {
            if (!self)
              return;
            LocalVideoManager* manager = self->host_->GetLocalVideoManager();
            const auto big = internal::kVexaVideoStreamTypeBig;
            const video::VideoSourceType source =
                LocalCaptureSourceOf(manager, big);
            if (source != video::kVideoSourceTypeNone &&
                source != video::kVideoSourceTypeCamera) {
              self->host_->LogApiLocal("Already start capture, type:" +
                                       std::to_string(source));
              return;
            }
            ApplyUnlimitedGop(manager, self->host_->GetUnlimitedGopMask(), big);
            video::VideoCaptureParams params;
            params.source = video::kVideoSourceTypeCamera;
            params.is_front = front_camera;
            manager->StartCapture(big, params);
            if (auto producer = LocalProducerOf(manager, big))
              producer->SetDisplayView(std::move(view));
          },
          weak_factory_.GetWeakPtr(), front_camera, std::move(view)));
}

void PipelineLocalVideoOperations::UpdateLocalView(StreamType type,
                                                   ViewHandle view) {
  host_->LogApiLocal(PipelineApiLine("UpdateLocalView")
                         .AddStreamType("stream_type", type)
                         .AddAddress("view", view.get())
                         .ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
                           StreamType type, ViewHandle view) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->host_->GetLocalVideoManager(), type))
                            producer->SetDisplayView(std::move(view));
                        },
                        weak_factory_.GetWeakPtr(), type, std::move(view)));
}

void PipelineLocalVideoOperations::SetLocalRenderParams(
    StreamType type,
    const video::RenderParams& params) {
  PipelineApiLine line("SetLocalRenderParams");
  line.AddStreamType("stream_type", type);
  AddRenderFields(line, params);
  host_->LogApiLocal(line.ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
                           StreamType type, video::RenderParams params) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->host_->GetLocalVideoManager(), type))
                            producer->SetRenderParams(params);
                        },
                        weak_factory_.GetWeakPtr(), type, params));
}

void PipelineLocalVideoOperations::StopLocalPreview() {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStopLocalPreview));
  host_->LogApi(PipelineApiLine("StopLocalPreview").ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineLocalVideoOperations> self) {
            if (!self)
              return;
            const auto big = internal::kVexaVideoStreamTypeBig;
            LocalVideoManager* manager = self->host_->GetLocalVideoManager();
            manager->StopCapture(big, video::kVideoSourceTypeCamera);
            if (auto producer = LocalProducerOf(manager, big))
              producer->SetDisplayView(nullptr);
          },
          weak_factory_.GetWeakPtr()));
}

void PipelineLocalVideoOperations::SetCaptureParams(
    StreamType type,
    const video::VideoCaptureParams& params) {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSetCaptureParams));
  PipelineApiLine line("SetCaptureParams");
  line.AddStreamType("stream_type", type);
  AddCaptureFields(line, params);
  host_->LogApi(line.ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
                           StreamType type, video::VideoCaptureParams params) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->host_->GetLocalVideoManager(), type))
                            producer->SetCaptureParams(params);
                        },
                        weak_factory_.GetWeakPtr(), type, params));
}

void PipelineLocalVideoOperations::SetHomeOrientation(
    video::Orientation orientation) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
             int32_t orientation) {
            if (!self)
              return;
            if (auto producer =
                    LocalProducerOf(self->host_->GetLocalVideoManager(),
                                    internal::kVexaVideoStreamTypeBig))
              producer->SetHomeOrientation(orientation);
          },
          weak_factory_.GetWeakPtr(), static_cast<int32_t>(orientation)));
}

void PipelineLocalVideoOperations::EnableCustomVideoCapture(StreamType type,
                                                            bool enable) {
  host_->AddApiKeyPathPoint(
      ApiCallKeyPathPoint(kApiIdEnableCustomVideoCapture));
  host_->LogApi(PipelineApiLine("EnableCustomVideoCapture")
                    .AddStreamType("stream_type", type)
                    .AddBool("enable", enable)
                    .ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
             StreamType type, bool enable) {
            if (!self)
              return;
            LocalVideoManager* manager = self->host_->GetLocalVideoManager();
            if (!enable) {
              manager->StopCapture(type, video::kVideoSourceTypeCustom);
              return;
            }
            ApplyUnlimitedGop(manager, self->host_->GetUnlimitedGopMask(),
                              type);
            video::VideoCaptureParams params;
            params.source = video::kVideoSourceTypeCustom;
            manager->StartCapture(type, params);
          },
          weak_factory_.GetWeakPtr(), type, enable));
}

void PipelineLocalVideoOperations::SendCustomVideoData(
    StreamType type,
    std::shared_ptr<video::NativePixelFrame> frame) {
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
             StreamType type, std::shared_ptr<video::NativePixelFrame> frame) {
            if (!self)
              return;
            if (auto producer =
                    LocalProducerOf(self->host_->GetLocalVideoManager(), type))
              producer->SendCustomVideoFrame(std::move(frame));
          },
          weak_factory_.GetWeakPtr(), type, std::move(frame)));
}

void PipelineLocalVideoOperations::StartScreenCapture(
    StreamType type,
    const video::VideoCaptureParams& params) {
  SystemInfo::EnablePrivateSystemInfoGetting();
  PipelineApiLine line("StartScreenCapture");
  line.AddStreamType("stream_type", type);
  AddCaptureFields(line, params);
  host_->LogApiLocal(line.ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
             StreamType type, video::VideoCaptureParams params) {
            if (!self)
              return;
            LocalVideoManager* manager = self->host_->GetLocalVideoManager();
            const video::VideoSourceType source =
                LocalCaptureSourceOf(manager, type);
            if (source != video::kVideoSourceTypeNone &&
                source != video::kVideoSourceTypeScreenShare &&
                source != video::kVideoSourceTypeAppScreenShare) {
              self->host_->LogApiLocal("Already start capture, type:" +
                                       std::to_string(source));
              return;
            }
            ApplyUnlimitedGop(manager, self->host_->GetUnlimitedGopMask(),
                              type);
            manager->StartCapture(type, params);
            // The shared screen's sound goes out with it.
            if (self->host_->GetLocalAudioManager())
              self->host_->GetLocalAudioManager()->StartSystemAudioLoopback();
          },
          weak_factory_.GetWeakPtr(), type, params));
}

void PipelineLocalVideoOperations::StopScreenCapture(
    StreamType type,
    video::VideoSourceType source) {
  host_->LogApiLocal(PipelineApiLine("StopScreenCapture")
                         .AddStreamType("stream_type", type)
                         .ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
             StreamType type, video::VideoSourceType source) {
            if (!self)
              return;
            self->host_->GetLocalVideoManager()->StopCapture(type, source);
            if (self->host_->GetLocalAudioManager())
              self->host_->GetLocalAudioManager()->StopSystemAudioLoopback();
            if (TransferVexaVideoStreamType(type) ==
                ::vexa::kStreamTypeSubVideo) {
              self->host_->GetDashboardManager()->RemoveDashboard(
                  self->host_->GetDashboardManager()->GetDashboardLocalUser(),
                  ::vexa::kStreamTypeSubVideo);
            }
          },
          weak_factory_.GetWeakPtr(), type, source));
}

void PipelineLocalVideoOperations::PauseScreenCapture(StreamType type) {
  host_->LogApiLocal(PipelineApiLine("PauseScreenCapture")
                         .AddStreamType("stream_type", type)
                         .ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
                           StreamType type) {
                          if (!self)
                            return;
                          const video::VideoSourceType source =
                              LocalCaptureSourceOf(
                                  self->host_->GetLocalVideoManager(), type);
                          if (source != video::kVideoSourceTypeScreenShare &&
                              source != video::kVideoSourceTypeAppScreenShare) {
                            return;
                          }
                          self->host_->GetLocalVideoManager()
                              ->GetVideoStream(type)
                              ->PauseCapture();
                        },
                        weak_factory_.GetWeakPtr(), type));
}

void PipelineLocalVideoOperations::ResumeScreenCapture(StreamType type) {
  host_->LogApiLocal(PipelineApiLine("ResumeScreenCapture")
                         .AddStreamType("stream_type", type)
                         .ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
                           StreamType type) {
                          if (!self)
                            return;
                          const video::VideoSourceType source =
                              LocalCaptureSourceOf(
                                  self->host_->GetLocalVideoManager(), type);
                          if (source != video::kVideoSourceTypeScreenShare &&
                              source != video::kVideoSourceTypeAppScreenShare) {
                            return;
                          }
                          self->host_->GetLocalVideoManager()
                              ->GetVideoStream(type)
                              ->ResumeCapture();
                        },
                        weak_factory_.GetWeakPtr(), type));
}

void PipelineLocalVideoOperations::SetSystemAudioLoopbackVolume(
    unsigned volume) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
             unsigned volume) {
            if (self && self->host_->GetLocalAudioManager())
              self->host_->GetLocalAudioManager()->SetSystemAudioLoopbackVolume(
                  volume);
          },
          weak_factory_.GetWeakPtr(), volume));
}

void PipelineLocalVideoOperations::MuteLocalVideo(StreamType type, bool mute) {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdMuteLocalVideo));
  host_->LogApi(PipelineApiLine("MuteLocalVideo")
                    .AddStreamType("stream_type", type)
                    .AddBool("mute", mute)
                    .ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
                           StreamType type, bool mute) {
                          if (self)
                            self->host_->GetLocalVideoManager()->Mute(type,
                                                                      mute);
                        },
                        weak_factory_.GetWeakPtr(), type, mute));
}

void PipelineLocalVideoOperations::SetVideoMuteImage(StreamType type,
                                                     ImageHandle image,
                                                     unsigned fps) {
  host_->LogApiLocal(PipelineApiLine("SetMuteImage")
                         .AddStreamType("stream_type", type)
                         .AddInt("fps", fps)
                         .ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
             StreamType type, ImageHandle image, unsigned fps) {
            if (self) {
              self->host_->GetLocalVideoManager()->SetVideoMuteImage(
                  type, std::move(image), fps);
            }
          },
          weak_factory_.GetWeakPtr(), type, std::move(image), fps));
}

void PipelineLocalVideoOperations::SetVideoEncoderParam(
    StreamType type,
    const internal::VexaVideoEncParams& params) {
  PipelineApiLine line("SetVideoEncodeParams");
  line.AddStreamType("stream_type", type);
  AddEncoderFields(line, params);
  host_->LogApi(line.ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
             StreamType type, internal::VexaVideoEncParams params) {
            if (!self)
              return;
            const ::vexa::StreamType room_type =
                TransferVexaVideoStreamType(type);
            if (self->host_->GetEngine()) {
              self->host_->GetEngine()->AddMonitorEvent(
                  CreateEventReport(4009, std::string(), params.video_bitrate,
                                    mav_base::nullopt, room_type));
              self->host_->GetEngine()->AddMonitorEvent(
                  CreateEventReport(4008, std::string(), params.video_fps,
                                    mav_base::nullopt, room_type));
              const internal::VexaVideoSize size = EncoderFrameSize(params);
              self->host_->GetEngine()->AddMonitorEvent(
                  CreateEventReport(4007, std::string(), uint32_t{size.width},
                                    uint32_t{size.height}, room_type));
            }
            self->host_->GetLocalVideoManager()->SetEncodeParams(type, params);
            if (params.strategy) {
              if (auto producer = LocalProducerOf(
                      self->host_->GetLocalVideoManager(), type))
                producer->SetEncoderStrategy(ToVideoStreamType(type),
                                             *params.strategy);
            }
          },
          weak_factory_.GetWeakPtr(), type, params));
}

void PipelineLocalVideoOperations::SetVideoEncoderRotation(
    StreamType type,
    video::VideoRotation rotation) {
  host_->LogApiLocal(PipelineApiLine("SetEncodeRotation")
                         .AddStreamType("stream_type", type)
                         .AddInt("rotation", rotation)
                         .ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
             StreamType type, video::VideoRotation rotation) {
            if (!self)
              return;
            auto stream = self->host_->GetLocalVideoManager()->GetVideoStream(
                type == internal::kVexaVideoStreamTypeSmall
                    ? internal::kVexaVideoStreamTypeBig
                    : type);
            if (stream)
              stream->SetVideoEncoderRotation(rotation);
          },
          weak_factory_.GetWeakPtr(), type, rotation));
}

void PipelineLocalVideoOperations::SetVideoEncoderMirror(StreamType type,
                                                         bool mirror) {
  host_->LogApiLocal(PipelineApiLine("SetEncodeMirror")
                         .AddStreamType("stream_type", type)
                         .AddBool("mirror", mirror)
                         .ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
                           StreamType type, bool mirror) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->host_->GetLocalVideoManager(), type))
                            producer->SetEncodeMirrorMode(mirror);
                        },
                        weak_factory_.GetWeakPtr(), type, mirror));
}

void PipelineLocalVideoOperations::SetGSensor(StreamType type,
                                              video::GSensorMode mode) {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSetGSensor));
  host_->LogApi(PipelineApiLine("SetGSensor")
                    .AddStreamType("stream_type", type)
                    .Add("mode", video::GSensorModeToString(mode))
                    .ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
                           StreamType type, video::GSensorMode mode) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->host_->GetLocalVideoManager(), type))
                            producer->SetGSensorMode(mode);
                        },
                        weak_factory_.GetWeakPtr(), type, mode));
}

void PipelineLocalVideoOperations::EnableSmallVideoStream(bool enable) {
  host_->LogApiLocal(PipelineApiLine("EnableSmallStream")
                         .AddBool("enabled", enable)
                         .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
             bool enable) {
            if (self)
              self->host_->GetLocalVideoManager()->EnableSmallVideoStream(
                  enable);
          },
          weak_factory_.GetWeakPtr(), enable));
}

void PipelineLocalVideoOperations::EnableVideoCustomPreprocess(
    bool enable,
    StreamType type,
    video::PixelFormat format,
    video::BufferType buffer) {
  host_->AddApiKeyPathPoint(
      ApiCallKeyPathPoint(kApiIdEnableVideoCustomPreprocess));
  host_->LogApi(PipelineApiLine("EnableVideoCustomPreprocess")
                    .AddBool("enabled", enable)
                    .AddStreamType("stream_type", type)
                    .Add("format", video::PixelFormatToString(format))
                    .Add("type", video::BufferTypeToString(buffer))
                    .ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineLocalVideoOperations> self, bool enable,
             StreamType type, video::PixelFormat format,
             video::BufferType buffer) {
            if (!self)
              return;
            if (auto producer =
                    LocalProducerOf(self->host_->GetLocalVideoManager(), type))
              producer->EnableCustomPreprocess(enable, format, buffer);
          },
          weak_factory_.GetWeakPtr(), enable, type, format, buffer));
}

void PipelineLocalVideoOperations::SetWatermark(StreamType type,
                                                ImageHandle image,
                                                double x,
                                                double y,
                                                double width,
                                                bool visible_on_local_preview) {
  host_->LogApiLocal(
      PipelineApiLine("SetWatermark")
          .AddStreamType("stream_type", type)
          .Add("x", std::to_string(x))
          .Add("y", std::to_string(y))
          .Add("width", std::to_string(width))
          .AddInt("visible_on_local_preview", visible_on_local_preview)
          .ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
             StreamType type, ImageHandle image, double x, double y,
             double width, bool visible) {
            if (!self)
              return;
            if (auto producer =
                    LocalProducerOf(self->host_->GetLocalVideoManager(), type))
              producer->SetWatermark(std::move(image), x, y, width, visible);
          },
          weak_factory_.GetWeakPtr(), type, std::move(image), x, y, width,
          visible_on_local_preview));
}

void PipelineLocalVideoOperations::EnableBlackStream(
    StreamType type,
    video::VideoCaptureParams params,
    bool enable) {
  host_->LogApiLocal(PipelineApiLine("EnableBlackStream")
                         .AddStreamType("stream_type", type)
                         .AddInt("enable", enable)
                         .AddInt("source", params.source)
                         .AddInt("width", params.width.value_or(0))
                         .AddInt("height", params.height.value_or(0))
                         .ToString());
  if (!CheckVideoStreamType(host_->GetLogger(), host_->GetLogName(), type))
    return;
  // Black frames always ride on the big stream.
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
             video::VideoCaptureParams params, bool enable) {
            if (self) {
              self->host_->GetLocalVideoManager()->EnableBlackFrame(
                  internal::kVexaVideoStreamTypeBig, params, enable);
            }
          },
          weak_factory_.GetWeakPtr(), std::move(params), enable));
}

void PipelineLocalVideoOperations::GetCaptureInfo(
    StreamType type,
    mav_base::OnceCallback<void(scoped_refptr<video::ScopedVideoProducer>,
                                video::VideoSourceType)> callback) {
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, host_->GetLogger(),
               __func__, true, this)
            .stream()
        << IllegalStreamTypeText(host_->GetLogName(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
             StreamType type,
             mav_base::OnceCallback<void(
                 scoped_refptr<video::ScopedVideoProducer>,
                 video::VideoSourceType)> callback) {
            if (!self || !self->host_->GetLocalVideoManager() || !callback)
              return;
            // The small and the custom stream have no stream of their own.
            std::shared_ptr<LocalVideoStream> stream =
                self->host_->GetLocalVideoManager()->GetVideoStream(type);
            if (!stream)
              return;
            std::move(callback).Run(stream->GetVideoProducer(),
                                    stream->GetCaptureSource());
          },
          weak_factory_.GetWeakPtr(), type, std::move(callback)));
}

void PipelineLocalVideoOperations::SetCaptureInfo(
    StreamType type,
    mav_base::Optional<video::VideoSourceType> source,
    scoped_refptr<video::ScopedVideoProducer> producer) {
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, host_->GetLogger(),
               __func__, true, this)
            .stream()
        << IllegalStreamTypeText(host_->GetLogName(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
             StreamType type, mav_base::Optional<video::VideoSourceType> source,
             scoped_refptr<video::ScopedVideoProducer> producer) {
            if (!self || !self->host_->GetLocalVideoManager())
              return;
            if (std::shared_ptr<LocalVideoStream> stream =
                    self->host_->GetLocalVideoManager()->GetVideoStream(type)) {
              stream->SetCaptureInfo(source, std::move(producer));
            }
          },
          weak_factory_.GetWeakPtr(), type, source, std::move(producer)));
}

void PipelineLocalVideoOperations::SetCaptureParams(
    const video::VideoCaptureParams& params) {
  SetCaptureParams(internal::kVexaVideoStreamTypeBig, params);
}

void PipelineLocalVideoOperations::SetCameraFocusPosition(int x, int y) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineLocalVideoOperations> self,
                           int x, int y) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->host_->GetLocalVideoManager(),
                                  internal::kVexaVideoStreamTypeBig))
                            producer->SetCameraFocusPosition(x, y);
                        },
                        weak_factory_.GetWeakPtr(), x, y));
}

}  // namespace vexa
}  // namespace mavel
