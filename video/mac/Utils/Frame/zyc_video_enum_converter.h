// The enumeration converters at the border between the engine's video
// vocabulary and the platform classes (producer, consumer, renderers).
// Inputs outside their tables take the "otherwise" value. Pure functions.
#ifndef VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_ENUM_CONVERTER_H_
#define VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_ENUM_CONVERTER_H_

#include <stdint.h>

#include "video/common/video_defines.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"

namespace mavel {

// Degrees to quarter turns: 90 1, 180 2, 270 3, otherwise 0.
int convertAngleToRotation(int degrees);
// 1, 2 NV12; 3, 4 I420; 5 BGRA; otherwise Unknown (also RGBA, 6).
video::PixelFormat convertZyEFormatToPixelFormat(int format);
// I420 4, NV12 2, RGBA 6, BGRA 5, otherwise 0.
ZyEVideoFormat convertPixelFormat(int32_t pixelFormat);
// The buffer kind of custom rendering and processing: 1 pixel buffer,
// 2 data (byte buffers and unknown types), 3 texture (the textures and
// byte arrays).
int convertBufferType(int32_t bufferType);
// The home-button orientation to a device orientation (1 portrait,
// 2 upside down, 3 and 4 the landscapes): 1 4, 2 3, 3 1, otherwise 2.
int convertHomeOrientation(int32_t orientation);

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_ENUM_CONVERTER_H_
