// Pipeline: the local video operations: preview, capture and screen
// sharing, mute, encoder settings, custom capture and preprocessing,
// watermark, black stream and the capture info of the experimental API.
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

void Pipeline::StartLocalPreview(bool front_camera,
                                 PipelineInterface::ViewHandle view) {
  SystemInfo::EnablePrivateSystemInfoGetting();
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStartLocalPreview));
  LogApi(PipelineApiLine("StartLocalPreview")
             .AddBool("front_camera", front_camera)
             .AddAddress("view", view.get())
             .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, bool front_camera,
             PipelineInterface::ViewHandle view) {
            if (!self)
              return;
            LocalVideoManager* manager = self->local_video_manager_.get();
            const auto big = internal::kVexaVideoStreamTypeBig;
            const video::VideoSourceType source =
                LocalCaptureSourceOf(manager, big);
            if (source != video::kVideoSourceTypeNone &&
                source != video::kVideoSourceTypeCamera) {
              self->LogApiLocal("Already start capture, type:" +
                                std::to_string(source));
              return;
            }
            ApplyUnlimitedGop(manager, self->unlimited_gop_mask_, big);
            video::VideoCaptureParams params;
            params.source = video::kVideoSourceTypeCamera;
            params.is_front = front_camera;
            manager->StartCapture(big, params);
            if (auto producer = LocalProducerOf(manager, big))
              producer->SetDisplayView(std::move(view));
          },
          weak_factory_.GetWeakPtr(), front_camera, std::move(view)));
}

void Pipeline::UpdateLocalView(StreamType type,
                               PipelineInterface::ViewHandle view) {
  LogApiLocal(PipelineApiLine("UpdateLocalView")
                  .AddStreamType("stream_type", type)
                  .AddAddress("view", view.get())
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, StreamType type,
                           PipelineInterface::ViewHandle view) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->local_video_manager_.get(), type))
                            producer->SetDisplayView(std::move(view));
                        },
                        weak_factory_.GetWeakPtr(), type, std::move(view)));
}

void Pipeline::SetLocalRenderParams(StreamType type,
                                    const video::RenderParams& params) {
  PipelineApiLine line("SetLocalRenderParams");
  line.AddStreamType("stream_type", type);
  AddRenderFields(line, params);
  LogApiLocal(line.ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, StreamType type,
                           video::RenderParams params) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->local_video_manager_.get(), type))
                            producer->SetRenderParams(params);
                        },
                        weak_factory_.GetWeakPtr(), type, params));
}

void Pipeline::StopLocalPreview() {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStopLocalPreview));
  LogApi(PipelineApiLine("StopLocalPreview").ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self) {
            if (!self)
              return;
            const auto big = internal::kVexaVideoStreamTypeBig;
            LocalVideoManager* manager = self->local_video_manager_.get();
            manager->StopCapture(big, video::kVideoSourceTypeCamera);
            if (auto producer = LocalProducerOf(manager, big))
              producer->SetDisplayView(nullptr);
          },
          weak_factory_.GetWeakPtr()));
}

void Pipeline::SetCaptureParams(StreamType type,
                                const video::VideoCaptureParams& params) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSetCaptureParams));
  PipelineApiLine line("SetCaptureParams");
  line.AddStreamType("stream_type", type);
  AddCaptureFields(line, params);
  LogApi(line.ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, StreamType type,
                           video::VideoCaptureParams params) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->local_video_manager_.get(), type))
                            producer->SetCaptureParams(params);
                        },
                        weak_factory_.GetWeakPtr(), type, params));
}

void Pipeline::SetHomeOrientation(video::Orientation orientation) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, int32_t orientation) {
            if (!self)
              return;
            if (auto producer =
                    LocalProducerOf(self->local_video_manager_.get(),
                                    internal::kVexaVideoStreamTypeBig))
              producer->SetHomeOrientation(orientation);
          },
          weak_factory_.GetWeakPtr(), static_cast<int32_t>(orientation)));
}

void Pipeline::EnableCustomVideoCapture(StreamType type, bool enable) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdEnableCustomVideoCapture));
  LogApi(PipelineApiLine("EnableCustomVideoCapture")
             .AddStreamType("stream_type", type)
             .AddBool("enable", enable)
             .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type, bool enable) {
            if (!self)
              return;
            LocalVideoManager* manager = self->local_video_manager_.get();
            if (!enable) {
              manager->StopCapture(type, video::kVideoSourceTypeCustom);
              return;
            }
            ApplyUnlimitedGop(manager, self->unlimited_gop_mask_, type);
            video::VideoCaptureParams params;
            params.source = video::kVideoSourceTypeCustom;
            manager->StartCapture(type, params);
          },
          weak_factory_.GetWeakPtr(), type, enable));
}

void Pipeline::SendCustomVideoData(
    StreamType type,
    std::shared_ptr<video::NativePixelFrame> frame) {
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, StreamType type,
                           std::shared_ptr<video::NativePixelFrame> frame) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->local_video_manager_.get(), type))
                            producer->SendCustomVideoFrame(std::move(frame));
                        },
                        weak_factory_.GetWeakPtr(), type, std::move(frame)));
}

void Pipeline::StartScreenCapture(StreamType type,
                                  const video::VideoCaptureParams& params) {
  SystemInfo::EnablePrivateSystemInfoGetting();
  PipelineApiLine line("StartScreenCapture");
  line.AddStreamType("stream_type", type);
  AddCaptureFields(line, params);
  LogApiLocal(line.ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type,
             video::VideoCaptureParams params) {
            if (!self)
              return;
            LocalVideoManager* manager = self->local_video_manager_.get();
            const video::VideoSourceType source =
                LocalCaptureSourceOf(manager, type);
            if (source != video::kVideoSourceTypeNone &&
                source != video::kVideoSourceTypeScreenShare &&
                source != video::kVideoSourceTypeAppScreenShare) {
              self->LogApiLocal("Already start capture, type:" +
                                std::to_string(source));
              return;
            }
            ApplyUnlimitedGop(manager, self->unlimited_gop_mask_, type);
            manager->StartCapture(type, params);
            // The shared screen's sound goes out with it.
            if (self->local_audio_manager_)
              self->local_audio_manager_->StartSystemAudioLoopback();
          },
          weak_factory_.GetWeakPtr(), type, params));
}

void Pipeline::StopScreenCapture(StreamType type,
                                 video::VideoSourceType source) {
  LogApiLocal(PipelineApiLine("StopScreenCapture")
                  .AddStreamType("stream_type", type)
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type,
             video::VideoSourceType source) {
            if (!self)
              return;
            self->local_video_manager_->StopCapture(type, source);
            if (self->local_audio_manager_)
              self->local_audio_manager_->StopSystemAudioLoopback();
            if (TransferVexaVideoStreamType(type) ==
                ::vexa::kStreamTypeSubVideo) {
              self->dashboard_manager_->RemoveDashboard(
                  self->dashboard_manager_->GetDashboardLocalUser(),
                  ::vexa::kStreamTypeSubVideo);
            }
          },
          weak_factory_.GetWeakPtr(), type, source));
}

void Pipeline::PauseScreenCapture(StreamType type) {
  LogApiLocal(PipelineApiLine("PauseScreenCapture")
                  .AddStreamType("stream_type", type)
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type) {
            if (!self)
              return;
            const video::VideoSourceType source =
                LocalCaptureSourceOf(self->local_video_manager_.get(), type);
            if (source != video::kVideoSourceTypeScreenShare &&
                source != video::kVideoSourceTypeAppScreenShare) {
              return;
            }
            self->local_video_manager_->GetVideoStream(type)->PauseCapture();
          },
          weak_factory_.GetWeakPtr(), type));
}

void Pipeline::ResumeScreenCapture(StreamType type) {
  LogApiLocal(PipelineApiLine("ResumeScreenCapture")
                  .AddStreamType("stream_type", type)
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type) {
            if (!self)
              return;
            const video::VideoSourceType source =
                LocalCaptureSourceOf(self->local_video_manager_.get(), type);
            if (source != video::kVideoSourceTypeScreenShare &&
                source != video::kVideoSourceTypeAppScreenShare) {
              return;
            }
            self->local_video_manager_->GetVideoStream(type)->ResumeCapture();
          },
          weak_factory_.GetWeakPtr(), type));
}

void Pipeline::SetSystemAudioLoopbackVolume(unsigned volume) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, unsigned volume) {
            if (self && self->local_audio_manager_)
              self->local_audio_manager_->SetSystemAudioLoopbackVolume(volume);
          },
          weak_factory_.GetWeakPtr(), volume));
}

void Pipeline::MuteLocalVideo(StreamType type, bool mute) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdMuteLocalVideo));
  LogApi(PipelineApiLine("MuteLocalVideo")
             .AddStreamType("stream_type", type)
             .AddBool("mute", mute)
             .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type, bool mute) {
            if (self)
              self->local_video_manager_->Mute(type, mute);
          },
          weak_factory_.GetWeakPtr(), type, mute));
}

void Pipeline::SetVideoMuteImage(StreamType type,
                                 ImageHandle image,
                                 unsigned fps) {
  LogApiLocal(PipelineApiLine("SetMuteImage")
                  .AddStreamType("stream_type", type)
                  .AddInt("fps", fps)
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type,
             ImageHandle image, unsigned fps) {
            if (self) {
              self->local_video_manager_->SetVideoMuteImage(
                  type, std::move(image), fps);
            }
          },
          weak_factory_.GetWeakPtr(), type, std::move(image), fps));
}

void Pipeline::SetVideoEncoderParam(
    StreamType type,
    const internal::VexaVideoEncParams& params) {
  PipelineApiLine line("SetVideoEncodeParams");
  line.AddStreamType("stream_type", type);
  AddEncoderFields(line, params);
  LogApi(line.ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type,
             internal::VexaVideoEncParams params) {
            if (!self)
              return;
            const ::vexa::StreamType room_type =
                TransferVexaVideoStreamType(type);
            if (self->engine_) {
              self->engine_->AddMonitorEvent(
                  CreateEventReport(4009, std::string(), params.video_bitrate,
                                    mav_base::nullopt, room_type));
              self->engine_->AddMonitorEvent(
                  CreateEventReport(4008, std::string(), params.video_fps,
                                    mav_base::nullopt, room_type));
              const internal::VexaVideoSize size = EncoderFrameSize(params);
              self->engine_->AddMonitorEvent(
                  CreateEventReport(4007, std::string(), uint32_t{size.width},
                                    uint32_t{size.height}, room_type));
            }
            self->local_video_manager_->SetEncodeParams(type, params);
            if (params.strategy) {
              if (auto producer =
                      LocalProducerOf(self->local_video_manager_.get(), type))
                producer->SetEncoderStrategy(ToVideoStreamType(type),
                                             *params.strategy);
            }
          },
          weak_factory_.GetWeakPtr(), type, params));
}

void Pipeline::SetVideoEncoderRotation(StreamType type,
                                       video::VideoRotation rotation) {
  LogApiLocal(PipelineApiLine("SetEncodeRotation")
                  .AddStreamType("stream_type", type)
                  .AddInt("rotation", rotation)
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, StreamType type,
                           video::VideoRotation rotation) {
                          if (!self)
                            return;
                          auto stream =
                              self->local_video_manager_->GetVideoStream(
                                  type == internal::kVexaVideoStreamTypeSmall
                                      ? internal::kVexaVideoStreamTypeBig
                                      : type);
                          if (stream)
                            stream->SetVideoEncoderRotation(rotation);
                        },
                        weak_factory_.GetWeakPtr(), type, rotation));
}

void Pipeline::SetVideoEncoderMirror(StreamType type, bool mirror) {
  LogApiLocal(PipelineApiLine("SetEncodeMirror")
                  .AddStreamType("stream_type", type)
                  .AddBool("mirror", mirror)
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type, bool mirror) {
            if (!self)
              return;
            if (auto producer =
                    LocalProducerOf(self->local_video_manager_.get(), type))
              producer->SetEncodeMirrorMode(mirror);
          },
          weak_factory_.GetWeakPtr(), type, mirror));
}

void Pipeline::SetGSensor(StreamType type, video::GSensorMode mode) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSetGSensor));
  LogApi(PipelineApiLine("SetGSensor")
             .AddStreamType("stream_type", type)
             .Add("mode", video::GSensorModeToString(mode))
             .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, StreamType type,
                           video::GSensorMode mode) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->local_video_manager_.get(), type))
                            producer->SetGSensorMode(mode);
                        },
                        weak_factory_.GetWeakPtr(), type, mode));
}

void Pipeline::EnableSmallVideoStream(bool enable) {
  LogApiLocal(PipelineApiLine("EnableSmallStream")
                  .AddBool("enabled", enable)
                  .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, bool enable) {
            if (self)
              self->local_video_manager_->EnableSmallVideoStream(enable);
          },
          weak_factory_.GetWeakPtr(), enable));
}

void Pipeline::EnableVideoCustomPreprocess(bool enable,
                                           StreamType type,
                                           video::PixelFormat format,
                                           video::BufferType buffer) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdEnableVideoCustomPreprocess));
  LogApi(PipelineApiLine("EnableVideoCustomPreprocess")
             .AddBool("enabled", enable)
             .AddStreamType("stream_type", type)
             .Add("format", video::PixelFormatToString(format))
             .Add("type", video::BufferTypeToString(buffer))
             .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, bool enable, StreamType type,
             video::PixelFormat format, video::BufferType buffer) {
            if (!self)
              return;
            if (auto producer =
                    LocalProducerOf(self->local_video_manager_.get(), type))
              producer->EnableCustomPreprocess(enable, format, buffer);
          },
          weak_factory_.GetWeakPtr(), enable, type, format, buffer));
}

void Pipeline::SetWatermark(StreamType type,
                            ImageHandle image,
                            double x,
                            double y,
                            double width,
                            bool visible_on_local_preview) {
  LogApiLocal(PipelineApiLine("SetWatermark")
                  .AddStreamType("stream_type", type)
                  .Add("x", std::to_string(x))
                  .Add("y", std::to_string(y))
                  .Add("width", std::to_string(width))
                  .AddInt("visible_on_local_preview", visible_on_local_preview)
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type,
             ImageHandle image, double x, double y, double width,
             bool visible) {
            if (!self)
              return;
            if (auto producer =
                    LocalProducerOf(self->local_video_manager_.get(), type))
              producer->SetWatermark(std::move(image), x, y, width, visible);
          },
          weak_factory_.GetWeakPtr(), type, std::move(image), x, y, width,
          visible_on_local_preview));
}

void Pipeline::EnableBlackStream(StreamType type,
                                 video::VideoCaptureParams params,
                                 bool enable) {
  LogApiLocal(PipelineApiLine("EnableBlackStream")
                  .AddStreamType("stream_type", type)
                  .AddInt("enable", enable)
                  .AddInt("source", params.source)
                  .AddInt("width", params.width.value_or(0))
                  .AddInt("height", params.height.value_or(0))
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  // Black frames always ride on the big stream.
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           video::VideoCaptureParams params, bool enable) {
                          if (self) {
                            self->local_video_manager_->EnableBlackFrame(
                                internal::kVexaVideoStreamTypeBig, params,
                                enable);
                          }
                        },
                        weak_factory_.GetWeakPtr(), std::move(params), enable));
}

void Pipeline::GetCaptureInfo(
    StreamType type,
    mav_base::OnceCallback<void(scoped_refptr<video::ScopedVideoProducer>,
                                video::VideoSourceType)> callback) {
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               true, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type,
             mav_base::OnceCallback<void(
                 scoped_refptr<video::ScopedVideoProducer>,
                 video::VideoSourceType)> callback) {
            if (!self || !self->local_video_manager_ || !callback)
              return;
            // The small and the custom stream have no stream of their own.
            std::shared_ptr<LocalVideoStream> stream =
                self->local_video_manager_->GetVideoStream(type);
            if (!stream)
              return;
            std::move(callback).Run(stream->GetVideoProducer(),
                                    stream->GetCaptureSource());
          },
          weak_factory_.GetWeakPtr(), type, std::move(callback)));
}

void Pipeline::SetCaptureInfo(
    StreamType type,
    mav_base::Optional<video::VideoSourceType> source,
    scoped_refptr<video::ScopedVideoProducer> producer) {
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               true, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type,
             mav_base::Optional<video::VideoSourceType> source,
             scoped_refptr<video::ScopedVideoProducer> producer) {
            if (!self || !self->local_video_manager_)
              return;
            if (std::shared_ptr<LocalVideoStream> stream =
                    self->local_video_manager_->GetVideoStream(type)) {
              stream->SetCaptureInfo(source, std::move(producer));
            }
          },
          weak_factory_.GetWeakPtr(), type, source, std::move(producer)));
}

void Pipeline::QueryBeautyInterface(void** out) {
  *out = static_cast<BeautyInterface*>(&beauty_);
}

void Pipeline::SetCaptureParams(const video::VideoCaptureParams& params) {
  SetCaptureParams(internal::kVexaVideoStreamTypeBig, params);
}

void Pipeline::SetCameraFocusPosition(int x, int y) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, int x, int y) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->local_video_manager_.get(),
                                  internal::kVexaVideoStreamTypeBig))
                            producer->SetCameraFocusPosition(x, y);
                        },
                        weak_factory_.GetWeakPtr(), x, y));
}

}  // namespace vexa
}  // namespace mavel
