// The pieces the pipeline's local video operations share: the texts of
// their API lines (capture, render and encoder fields), the producer a
// stream type addresses, and the unlimited-GOP rule applied before a
// capture starts. Free functions on the pipeline's runner (the texts on any
// thread).
#ifndef SDK_VEXA_PIPELINE_LOCAL_VIDEO_H_
#define SDK_VEXA_PIPELINE_LOCAL_VIDEO_H_

#include <string>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/log/online_logger.h"
#include "sdk/vexa/internal/vexa_api_types.h"
#include "sdk/vexa/pipeline_api_line.h"
#include "video/capturer/video_producer.h"

namespace mavel {
namespace vexa {

class LocalVideoManager;

// False, with the illegal-value warning of `owner`, for a stream type that
// names no video stream.
bool CheckVideoStreamType(const scoped_refptr<OnlineLogger>& logger,
                          const std::string& owner,
                          internal::VexaVideoStreamType type);

// "is_front:True|width:..|...|source:Camera" with only the set fields.
void AddCaptureFields(PipelineApiLine& line,
                      const video::VideoCaptureParams& params);
// "render_mode:..|mirror_mode:..|rotation:..|" for the set fields.
void AddRenderFields(PipelineApiLine& line, const video::RenderParams& params);
// The encoder parameters' text of SetVideoEncodeParams.
void AddEncoderFields(PipelineApiLine& line,
                      const internal::VexaVideoEncParams& params);

// The producer of the local stream that serves `type` (the small type is
// the big stream's); null for other types.
scoped_refptr<video::ScopedVideoProducer> LocalProducerOf(
    LocalVideoManager* manager,
    internal::VexaVideoStreamType type);
// The capture source of that stream; None without one.
video::VideoSourceType LocalCaptureSourceOf(LocalVideoManager* manager,
                                            internal::VexaVideoStreamType type);

// With bit `type` of `mask` set, asks the producer of `type` for an
// unlimited GOP.
void ApplyUnlimitedGop(LocalVideoManager* manager,
                       int mask,
                       internal::VexaVideoStreamType type);

// The frame size SetVideoEncoderParam reports: from the resolution code
// when it and the mode are set, then the explicit width and height; 0 for
// a side with no source.
internal::VexaVideoSize EncoderFrameSize(
    const internal::VexaVideoEncParams& params);

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_PIPELINE_LOCAL_VIDEO_H_
