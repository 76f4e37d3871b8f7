/*
 * Builds four YCbCr-to-RGB conversions, BT.601 and BT.709 in full and video range, from the GL
 * drawer's matrix tables, and picks one for a frame. Each is a function-local static whose address
 * is published through a global pointer. The pixel buffer lookup reduces a non-null buffer to a
 * space and range pair and leaves the choice to the plain lookup.
 */
#include "video/mac/graphics/metal/zyc_metal_color_conversion.h"

#include "video/common/video_defines.h"
#include "video/mac/graphics/gl/zyc_base_yuv_drawer.h"

namespace mavel {
namespace {

// The GL tables hold the 3 x 3 matrix column by column; the shader's
// float3x3 pads each column to four floats.
SimdColorConversion Make(const float (&matrix)[12], bool full) {
  // Zeroing first leaves the fourth float of each column at 0; for example matrix[5] (column 1,
  // row 2) lands in c.matrix[6].
  SimdColorConversion c = {};
  for (int col = 0; col < 3; ++col) {
    for (int row = 0; row < 3; ++row)
      c.matrix[col * 4 + row] = matrix[col * 3 + row];
  }
  // Luma black is 16 in video range and 0 in full range; chroma is centred on 128 in both, so just
  // this entry depends on the range.
  c.offset[0] = full ? 0.0f : -16.0f / 255.0f;
  c.offset[1] = -128.0f / 255.0f;
  c.offset[2] = -128.0f / 255.0f;
  c.offset[3] = 0;
  return c;
}

const SimdColorConversion& Static601Full() {
  static const SimdColorConversion c = Make(kZyYUV2RGB601FullRangeMatrix, true);
  return c;
}
const SimdColorConversion& Static601Video() {
  static const SimdColorConversion c =
      Make(kZyYUV2RGB601VideoRangeMatrix, false);
  return c;
}
const SimdColorConversion& Static709Full() {
  static const SimdColorConversion c = Make(kZyYUV2RGB709FullRangeMatrix, true);
  return c;
}
const SimdColorConversion& Static709Video() {
  static const SimdColorConversion c =
      Make(kZyYUV2RGB709VideoRangeMatrix, false);
  return c;
}

}  // namespace

// These pointers are set by dynamic initialisation, so a static initialiser in another source file
// may still read them as null.
const SimdColorConversion* const k601FullColorConversion = &Static601Full();
const SimdColorConversion* const k601VideoColorConversion = &Static601Video();
const SimdColorConversion* const k709FullColorConversion = &Static709Full();
const SimdColorConversion* const k709VideoColorConversion = &Static709Video();

namespace video {

const SimdColorConversion* GetColorConversionFromPixelBuffer(
    zy_shim::CVPixelBufferRef buffer) {
  if (!buffer)
    return k709VideoColorConversion;
  const zy_shim::OSType f = zy_shim::CVPixelBufferGetPixelFormatType(buffer);
  // Formats other than these two, BGRA included, count as video range.
  const int32_t range =
      f == zy_shim::kCVPixelFormatType_420YpCbCr8PlanarFullRange ||
              f == zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange
          ? kColorRangeFull
          : kColorRangeVideo;
  const char* tag = zy_shim::CVBufferGetAttachment(
      buffer, zy_shim::kCVImageBufferYCbCrMatrixKey, nullptr);
  const int32_t space =
      tag && strcmp(tag, zy_shim::kCVImageBufferYCbCrMatrix_ITU_R_601_4) == 0
          ? kColorSpaceBT601
          : kColorSpaceBT709;
  return GetColorConversion(space, range);
}

const SimdColorConversion* GetColorConversion(int32_t space, int32_t range) {
  // An unknown range keeps BT.709, so the pair (2, 0) gives BT.709 video; an unknown space falls
  // through to the last return.
  if (space == kColorSpaceBT709)
    return range == kColorRangeFull ? k709FullColorConversion
                                    : k709VideoColorConversion;
  if (space == kColorSpaceBT601 && range == kColorRangeFull)
    return k601FullColorConversion;
  return k601VideoColorConversion;
}

}  // namespace video
}  // namespace mavel
