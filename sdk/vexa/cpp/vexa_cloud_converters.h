// The room API's public values turned into the pipeline's and back. Values
// without an equivalent take the documented fallback.
#ifndef SDK_VEXA_CPP_VEXA_CLOUD_CONVERTERS_H_
#define SDK_VEXA_CPP_VEXA_CLOUD_CONVERTERS_H_

#include <stdint.h>

#include <string>

#include "sdk/vexa/cpp/i_vexa_cloud.h"
#include "sdk/vexa/internal/vexa_api_types.h"
#include "video/common/video_defines.h"

namespace mavel {

// Null texts count as empty.
std::string MakeString(const char* text);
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
