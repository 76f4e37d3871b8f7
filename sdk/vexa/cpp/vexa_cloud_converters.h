// The room API's public values turned into the pipeline's and back. Values
// without an equivalent take the documented fallback.
#ifndef SDK_VEXA_CPP_VEXA_CLOUD_CONVERTERS_H_
#define SDK_VEXA_CPP_VEXA_CLOUD_CONVERTERS_H_

#include <stdint.h>

#include <string>

#include <memory>
#include "sdk/vexa/cpp/i_vexa_cloud.h"

#include "sdk/vexa/internal/vexa_api_types.h"
#include "shims/uikit/ui_image.h"
#include "vexa/internal/publish_records.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/vexa_init_params.h"
#include "vexa/mixed_transcoding/mixed_transcoding_config.h"
#include "video/common/video_defines.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace mavel {
namespace audio {
class AudioFrame;
}  // namespace audio
namespace video {
class NativePixelFrame;
}  // namespace video
}  // namespace mavel

namespace mavel {

// Null texts count as empty.
std::string MakeString(const char* text);
// A watermark's image: none for a null source; `source_type` 0 loads the
// file whose path is `source`, any other type decodes `length` encoded
// bytes at `source`. The sizes are not used.
std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>> ToNativeImage(
    const char* source,
    uint32_t length,
    int32_t source_type,
    uint32_t width,
    uint32_t height);
vexa::internal::VexaParams ToInternalVexaParams(const VexaParams& params);
// Only the known preference (1, 2) and control mode (0, 1) are taken; the
// internal defaults stay otherwise.
vexa::internal::VexaNetworkQosParam ToInternalVexaNetworkQosParam(
    const VexaNetworkQosParam& param);
// Degrees: 1, 2, 3 give 90, 180, 270; anything else 0.
int ToInternalVideoRotation(int32_t rotation);
// 0 fill, anything else fit.
video::FillMode ToInternalRenderFillMode(int32_t mode);
// 0 auto, 1 enable, anything else disable.
video::MirrorMode ToInternalRenderMirrorMode(int32_t mirror);
// Big, small and sub stay; anything else is big.
vexa::internal::VexaVideoStreamType ToInternalVexaStreamType(int32_t type);
// -1 (kPixelFormatUnknown) when there is no equivalent.
video::PixelFormat ToVideoPixelFormat(int32_t format);
// 0 (unknown) for a format the face has no name for.
VexaVideoPixelFormat ToExternalPixelFormat(int32_t format);
// From the engine's log level.
VexaLogLevel ToExternalVexaLogLevel(int level);

// All three settings given: rotation, mirror and fill by the rules above.
video::RenderParams ToInternalRenderParams(const VexaRenderParams& params);
// Content and record type are taken only when they are 0, 1 or 2.
vexa::internal::VexaAudioRecordingParams ToInternalVexaAudioRecordingParams(
    const VexaAudioRecordingParams& params);
vexa::internal::VexaLocalRecordingParams ToInternalVexaLocalRecordingParams(
    const VexaLocalRecordingParams& params);
// 1 the view, anything else the stream.
video::SnapshotSourceType ToInternalVexaSnapshotType(int32_t source);
// Smooth and nature stay; anything else is -1.
int32_t ToInternalVideoBeautyStyle(int32_t style);
// 1 byte buffer, 3 texture, anything else byte array.
video::BufferType ToVideoBufferType(int32_t type);
// Big, small and sub stay; anything else is big.
VexaVideoStreamType ToExternalVexaVideoStreamType(int32_t type);
// The speed test with expected bandwidths.
::vexa::SpeedTestParams ToSpeedTestParams(const VexaSpeedTestParams& params);
// A record over the frame's own samples (nothing copied).
VexaAudioFrame ToExternalAudioFrame(audio::AudioFrame* frame);
// Fills `out` (from its defaults) over the engine frame's own pixels; a
// texture frame also fills `texture` and points `out` at it. False for a
// frame of another kind, which gives no record.
bool ToVexaVideoFrame(const video::NativePixelFrame& frame,
                      VexaVideoFrame* out,
                      VexaTexture* texture);

// The six settings of the record given; the engine's others stay unset.
vexa::internal::VexaVideoEncParams ToInternalVexaVideoEncParams(
    const VexaVideoEncParam& params);
vexa::internal::VexaSwitchRoomConfig ToInternalVexaSwitchRoomConfig(
    const VexaSwitchRoomConfig& config);
// The non-empty user ids in order; a null list gives none.
::vexa::RemoteAudioSelectorParams ToRemoteAudioSelectorParams(
    const VexaAudioParallelParams& params);

::vexa::ThirdPartyCdnConfig ToThirdPartyCdnConfig(
    const VexaPublishCDNParam& param);
// Users' rectangles as position and size, stream types normalised.
std::unique_ptr<::vexa::MixedTranscodingConfig> ToMixedTranscodingConfig(
    const VexaTranscodingConfig& config);
// Null gives the default target; a mode outside 1 to 4 is 0; CDN entries
// without an address are dropped.
::vexa::PublishTarget ToVexaPublishTarget(const VexaPublishTarget* target);
// Null gives none.
std::shared_ptr<::vexa::StreamEncoderParam> ToVexaStreamEncoderParams(
    const VexaStreamEncoderParam* params);
::vexa::VideoLayout ToVexaVideoLayout(const VexaVideoLayout& layout);
std::shared_ptr<::vexa::StreamMixingConfig> ToVexaStreamMixingConfig(
    const VexaStreamMixingConfig* config);

// A layout rectangle as position and size.
struct LayoutBox {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};
LayoutBox ToLayoutBox(const VexaRect& rect);

}  // namespace mavel

#endif  // SDK_VEXA_CPP_VEXA_CLOUD_CONVERTERS_H_
