// ZyCVideoRenderConfig: what the owner of a frame chain (the video consumer
// or producer) wants from the renderers it makes: fill, mirror and rotation
// modes, background colour, G-sensor settings and the custom renderer's
// format, buffer type and output size. A plain record with no validation,
// shared by the owner with its renderers; the owner changes a renderer
// through the renderer's setters and keeps this record equal to what it
// set. Used on the owner's queue.
//
// Modes: fill 0 fill (cover), 1 fit, 2 scale fill; mirror 0 auto, 1 enable,
// 2 disable; rotation in quarter turns 0-3. Colours are 0xRRGGBBAA. Custom
// codes: buffer type 1 pixel buffer, 2 byte data, 3 texture; formats as
// ZyEVideoFormat (2 NV12, 4 I420, 5 BGRA, 6 RGBA, 0 unknown).
#ifndef VIDEO_MAC_RENDER_ZYC_VIDEO_RENDER_CONFIG_H_
#define VIDEO_MAC_RENDER_ZYC_VIDEO_RENDER_CONFIG_H_

#include <stdint.h>

#include <optional>

#include "shims/uikit/cg_geometry.h"

namespace mavel {

enum ZyEVideoRenderBufferType : uint64_t {
  ZyEVideoRenderBufferTypePixelBuffer = 1,
  ZyEVideoRenderBufferTypeData = 2,
  ZyEVideoRenderBufferTypeTexture = 3,
};

class ZyCVideoRenderConfig {
 public:
  int32_t homeOrientation = 0;
  uint64_t mirrorMode = 0;
  uint64_t rotation = 0;
  uint64_t fillMode = 0;
  std::optional<uint32_t> backgroundColor;
  uint64_t gSensorMode = 0;
  uint64_t customRenderFormat = 0;
  uint64_t customRenderBufferType = 0;
  std::optional<zy_shim::CGSize> outputSize;
};

}  // namespace mavel

#endif  // VIDEO_MAC_RENDER_ZYC_VIDEO_RENDER_CONFIG_H_
