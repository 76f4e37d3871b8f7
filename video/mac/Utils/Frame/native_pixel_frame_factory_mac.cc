/*
 * Builds native frames from creation parameters. Create and CreateNativePixelFrame both forward to
 * CreateNativePixelFrameImplV2, which switches on the buffer type, wraps the source in an image or
 * texture frame, and then stamps the timestamp and rotation. Refused input gives a null pointer.
 */
#include "video/mac/Utils/Frame/native_pixel_frame_factory_mac.h"

#include <vector>

#include "video/common/native_pixel_frame_impl_v2.h"

namespace mavel {
namespace video {

std::unique_ptr<NativePixelFrameFactory> CreateNativePixelFrameFactory() {
  return std::make_unique<NativePixelFrameFactoryMac>();
}

std::shared_ptr<NativePixelFrame> NativePixelFrameFactoryMac::Create(
    const NativePixelFrameCreateParams& params) {
  return CreateNativePixelFrame(params);
}

std::shared_ptr<NativePixelFrame> CreateNativePixelFrame(
    const NativePixelFrameCreateParams& params) {
  return CreateNativePixelFrameImplV2(params);
}

std::shared_ptr<NativePixelFrame> CreateNativePixelFrameImplV2(
    const NativePixelFrameCreateParams& params) {
  std::shared_ptr<NativePixelFrameImplV2> frame;
  switch (params.buffer_type) {
    case kBufferTypeByteBuffer: {
      int64_t length = params.data_length;
      if (length == 0) {
        // Only these formats get a length worked out here. Another format must bring its own: RGBA
        // without a length stops here, while 2x2 RGBA with 16 bytes goes on.
        if (params.pixel_format != kPixelFormatI420 &&
            params.pixel_format != kPixelFormatNV12 &&
            params.pixel_format != kPixelFormatBGRA) {
          return nullptr;
        }
        // The picture's own layout, chroma planes of (w+1)/2 x (h+1)/2:
        // a size it refuses (NV12 of odd width) is refused before any byte
        // is read, and an odd-sized I420 block is taken whole.
        ImageFrame layout;
        // Null data with length 0 makes this a pure size calculation. I420 of 641x481 gives 308321
        // + 2 * 321 * 241 = 463043 bytes.
        if (!FillImage(&layout, params.pixel_format, params.width,
                       params.height, nullptr, 0)) {
          return nullptr;
        }
        length = layout.buffer_length;
      }
      if (length > 0 && !params.data)
        return nullptr;
      const uint8_t* data = static_cast<const uint8_t*>(params.data);
      auto bytes = std::make_shared<const std::vector<uint8_t>>(
          data, data + static_cast<size_t>(length));
      // A block too short for the picture comes back null: 4x4 I420 needs 16 + 4 + 4 = 24 bytes,
      // so 23 are refused.
      std::shared_ptr<ImageFrame> image = ImageFrame::MakeSharedFromNSData(
          std::move(bytes), params.pixel_format, params.width, params.height,
          kColorSpaceUnknown, kColorRangeUnknown);
      if (!image)
        return nullptr;
      frame = std::make_shared<NativePixelFrameImplV2>(std::move(image));
      break;
    }
    case kBufferTypeTexture2D:
      frame = std::make_shared<NativePixelFrameImplV2>(
          std::static_pointer_cast<PixelTextureFrame>(
              std::make_shared<TextureFrameOpenGLWrap>(
                  params.texture_id, params.width, params.height)));
      break;
    case kBufferTypePixelBuffer:
      // Made even when the buffer's format is not one of the five.
      frame = std::make_shared<NativePixelFrameImplV2>(
          ImageFrame::MakeSharedFromPixelBuffer(
              static_cast<zy_shim::CVPixelBufferRef>(params.data)));
      break;
    default:
      return nullptr;
  }
  // Refusals have returned by now, so frame is set for each type that reaches this point.
  frame->SetPts(params.pts);
  CapturedFrameInfo info;
  info.rotation = params.rotation;
  frame->SetCapturedFrameInfo(info);
  return frame;
}

}  // namespace video
}  // namespace mavel
