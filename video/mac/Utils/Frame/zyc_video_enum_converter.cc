/*
 * Translates between the engine's video constants and the small integer codes of the platform
 * classes, each function being one switch with a fallback and no state. The two pixel format
 * functions are not inverses, since the engine's format carries no colour range and the platform's
 * code does.
 */
#include "video/mac/Utils/Frame/zyc_video_enum_converter.h"

namespace mavel {

// Matches exact values only and does not normalise: 360, 450 and -90 all give 0.
int convertAngleToRotation(int degrees) {
  switch (degrees) {
    case 90:
      return 1;
    case 180:
      return 2;
    case 270:
      return 3;
    default:
      return 0;
  }
}

video::PixelFormat convertZyEFormatToPixelFormat(int format) {
  switch (format) {
    case ZyEVideoFormatNV12FullRange:
    case ZyEVideoFormatNV12VideoRange:
      return video::kPixelFormatNV12;
    case ZyEVideoFormatI420FullRange:
    case ZyEVideoFormatI420VideoRange:
      return video::kPixelFormatI420;
    case ZyEVideoFormatBGRA:
      return video::kPixelFormatBGRA;
    default:
      return video::kPixelFormatUnknown;
  }
}

// Always picks the video range code where a format has two. A full range NV12 code sent through
// both format functions therefore comes back as video range.
ZyEVideoFormat convertPixelFormat(int32_t pixelFormat) {
  switch (pixelFormat) {
    case video::kPixelFormatI420:
      return ZyEVideoFormatI420VideoRange;
    case video::kPixelFormatNV12:
      return ZyEVideoFormatNV12VideoRange;
    case video::kPixelFormatRGBA:
      return ZyEVideoFormatRGBA;
    case video::kPixelFormatBGRA:
      return ZyEVideoFormatBGRA;
    default:
      return ZyEVideoFormatUnknown;
  }
}

int convertBufferType(int32_t bufferType) {
  switch (bufferType) {
    case video::kBufferTypePixelBuffer:
      return 1;
    case video::kBufferTypeTexture2D:
    case video::kBufferTypeTextureExternalOES:
    case video::kBufferTypeByteArray:
    case video::kBufferTypeTextureMetal:
      return 3;
    default:
      return 2;
  }
}

int convertHomeOrientation(int32_t orientation) {
  switch (orientation) {
    case 1:
      return 4;
    case 2:
      return 3;
    case 3:
      return 1;
    default:
      return 2;
  }
}

}  // namespace mavel
