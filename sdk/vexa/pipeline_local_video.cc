#include "sdk/vexa/pipeline_local_video.h"

#include "mavel_base/log/log_message.h"
#include "sdk/vexa/media/local_video_manager.h"
#include "sdk/vexa/media/local_video_stream.h"
#include "sdk/vexa/pipeline_conversions.h"

namespace mavel {
namespace vexa {

namespace {

const char* TrueFalse(bool value) {
  return value ? "True" : "False";
}

std::shared_ptr<LocalVideoStream> StreamOf(LocalVideoManager* manager,
                                           internal::VexaVideoStreamType type) {
  if (!manager)
    return nullptr;
  return manager->GetVideoStream(type == internal::kVexaVideoStreamTypeSmall
                                     ? internal::kVexaVideoStreamTypeBig
                                     : type);
}

}  // namespace

bool CheckVideoStreamType(const scoped_refptr<OnlineLogger>& logger,
                          const std::string& owner,
                          internal::VexaVideoStreamType type) {
  if (IsValidVideoStreamType(type))
    return true;
  LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger, __func__,
             false, nullptr)
          .stream()
      << IllegalStreamTypeText(owner, type);
  return false;
}

void AddCaptureFields(PipelineApiLine& line,
                      const video::VideoCaptureParams& params) {
  if (params.is_front)
    line.Add("is_front", TrueFalse(*params.is_front));
  if (params.width)
    line.AddInt("width", *params.width);
  if (params.height)
    line.AddInt("height", *params.height);
  if (params.mode)
    line.Add("mode", video::ProducerModeToString(*params.mode));
  if (params.image)
    line.Add("image", TrueFalse(*params.image && !(*params.image)->IsEmpty()));
  if (params.framerate)
    line.AddInt("framerate", *params.framerate);
  if (params.is_screen_auto_rotate)
    line.Add("is_screen_auto_rotate", TrueFalse(*params.is_screen_auto_rotate));
  line.Add("source", video::VideoSourceTypeToString(params.source));
}

void AddRenderFields(PipelineApiLine& line, const video::RenderParams& params) {
  if (params.render_mode)
    line.Add("render_mode", video::FillModeToString(*params.render_mode));
  if (params.mirror_mode)
    line.Add("mirror_mode", video::MirrorModeToString(*params.mirror_mode));
  if (params.rotation)
    line.AddInt("rotation", *params.rotation);
}

void AddEncoderFields(PipelineApiLine& line,
                      const internal::VexaVideoEncParams& params) {
  if (params.video_resolution && params.res_mode) {
    const internal::VexaVideoSize size = internal::VexaVideoResolutionToSize(
        *params.video_resolution, *params.res_mode);
    line.Add("video_resolution",
             std::to_string(size.width) + "x" + std::to_string(size.height));
    line.Add("res_mode",
             internal::VideoResolutionModeToString(*params.res_mode));
  }
  struct Field {
    const char* key;
    const mav_base::Optional<uint32_t>& value;
  } const fields[] = {
      {"video_fps", params.video_fps},
      {"video_bitrate", params.video_bitrate},
      {"min_video_bitrate", params.min_video_bitrate},
      {"enable_adjust_resolution", params.enable_adjust_resolution},
      {"video_width", params.video_width},
      {"video_height", params.video_height},
      {"gop", params.gop},
      {"min_qp", params.min_qp},
      {"max_qp", params.max_qp},
      {"thread_number", params.thread_number},
      {"complexity", params.complexity},
  };
  for (const Field& field : fields) {
    if (field.value)
      line.AddInt(field.key, *field.value);
  }
  if (params.rc_method)
    line.Add("rc_method", video::RcMethodToString(*params.rc_method));
  if (params.strategy)
    line.Add("strategy", video::EncoderStrategyToString(*params.strategy));
}

scoped_refptr<video::ScopedVideoProducer> LocalProducerOf(
    LocalVideoManager* manager,
    internal::VexaVideoStreamType type) {
  std::shared_ptr<LocalVideoStream> stream = StreamOf(manager, type);
  return stream ? stream->GetVideoProducer() : nullptr;
}

video::VideoSourceType LocalCaptureSourceOf(
    LocalVideoManager* manager,
    internal::VexaVideoStreamType type) {
  std::shared_ptr<LocalVideoStream> stream = StreamOf(manager, type);
  return stream ? stream->GetCaptureSource() : video::kVideoSourceTypeNone;
}

void ApplyUnlimitedGop(LocalVideoManager* manager,
                       int mask,
                       internal::VexaVideoStreamType type) {
  if (!IsValidVideoStreamType(type) || !(mask & (1 << type)))
    return;
  scoped_refptr<video::ScopedVideoProducer> producer =
      LocalProducerOf(manager, type);
  if (!producer)
    return;
  video::EncodeParams params;
  params.reference_strategy = video::kReferenceStrategyUnlimitedGop;
  producer->SetEncodeParams(ToVideoStreamType(type), params);
}

internal::VexaVideoSize EncoderFrameSize(
    const internal::VexaVideoEncParams& params) {
  internal::VexaVideoSize size;
  if (params.video_resolution && params.res_mode) {
    size = internal::VexaVideoResolutionToSize(*params.video_resolution,
                                               *params.res_mode);
  }
  if (params.video_width)
    size.width = static_cast<uint16_t>(*params.video_width);
  if (params.video_height)
    size.height = static_cast<uint16_t>(*params.video_height);
  return size;
}

}  // namespace vexa
}  // namespace mavel
