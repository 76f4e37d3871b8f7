// The YCbCr-to-RGB conversions of the Metal YUV renderers, laid out as the
// shader's ColorConversion (a float3x3 as three columns of four floats,
// then a float3 offset in four floats: 64 bytes), and their choice from a
// pixel buffer or a native frame's colour space and range. Constants; any
// thread.
#ifndef VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_COLOR_CONVERSION_H_
#define VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_COLOR_CONVERSION_H_

#include <stdint.h>

#include "shims/corevideo/cv_pixel_buffer.h"

namespace mavel {

struct SimdColorConversion {
  float matrix[12];
  float offset[4];
};
static_assert(sizeof(SimdColorConversion) == 64, "shader layout");

extern const SimdColorConversion* const k601FullColorConversion;
extern const SimdColorConversion* const k601VideoColorConversion;
extern const SimdColorConversion* const k709FullColorConversion;
extern const SimdColorConversion* const k709VideoColorConversion;

namespace video {

// Full range for 'f420' and '420f'; BT.601 only for a buffer tagged 601-4,
// BT.709 otherwise (untagged included).
const SimdColorConversion* GetColorConversionFromPixelBuffer(
    zy_shim::CVPixelBufferRef pixelBuffer);
// Colour space 1 BT.601, 2 BT.709; range 1 video, 2 full. Other pairs give
// BT.601 video range.
const SimdColorConversion* GetColorConversion(int32_t colorSpace,
                                              int32_t colorRange);

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_COLOR_CONVERSION_H_
