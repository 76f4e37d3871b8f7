// The two conversions between platform frames and native frames. A native
// frame made from a platform frame shares its pixel buffer (retained by
// the image storage) or its bytes; a platform frame made from a native
// frame retains the pixel buffer or holds a copy of the bytes. Failure is
// an empty result, never a log line. Any thread, one frame per caller.
#ifndef VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_FRAME_CONVERTER_H_
#define VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_FRAME_CONVERTER_H_

#include <memory>

#include "video/common/native_pixel_frame.h"
#include "video/mac/Utils/Frame/zyc_video_frame.h"

namespace mavel {
namespace video {

// Pixel buffers, textures and byte blocks; empty for encoded frames, data
// frames of unknown formats and blocks the image refuses. Metadata is
// copied; orientation and dts are not carried.
std::shared_ptr<NativePixelFrame> CreateNativePixelFrameFromZyCVideoFrame(
    const ZyCVideoFrame* frame);
// Byte buffers (copied), 2D textures and pixel buffers; none for others.
// The captured rotation becomes the orientation (90 6, 180 3, 270 8,
// otherwise 1); metadata is copied.
std::shared_ptr<ZyCVideoFrame> CreateZyCVideoFrameFromNativePixelFrame(
    const NativePixelFrame* frame);

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_FRAME_CONVERTER_H_
