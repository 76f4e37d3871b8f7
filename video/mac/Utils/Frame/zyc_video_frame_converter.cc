/*
 * Converts frames in both directions between the platform class and the engine's native frame.
 * Each function switches on the source's kind to build the result, then adds what is common to the
 * kinds, such as metadata. Orientation travels only from native to platform, where it is derived
 * from the captured rotation. Kinds without a counterpart end in an empty pointer.
 */
#include "video/mac/Utils/Frame/zyc_video_frame_converter.h"

#include <vector>

#include "video/common/native_pixel_frame_factory.h"
#include "video/common/native_pixel_frame_impl_v2.h"
#include "video/mac/Utils/Frame/zyc_video_enum_converter.h"

namespace mavel {
namespace video {

std::shared_ptr<NativePixelFrame> CreateNativePixelFrameFromZyCVideoFrame(
    const ZyCVideoFrame* frame) {
  if (!frame)
    return nullptr;
  std::shared_ptr<NativePixelFrame> result;
  switch (frame->type()) {
    case ZyEVideoFrameTypePixelBuffer: {
      NativePixelFrameCreateParams params;
      params.buffer_type = kBufferTypePixelBuffer;
      params.data = frame->pixelBuffer();
      params.pts = frame->pts();
      result = CreateNativePixelFrameImplV2(params);
      break;
    }
    case ZyEVideoFrameTypeTexture: {
      const std::shared_ptr<ZyCVideoTextureFrame>& texture =
          frame->textureData();
      NativePixelFrameCreateParams params;
      params.buffer_type = kBufferTypeTexture2D;
      // The texture name defaults to 0 when the frame has no texture record; width() and height()
      // cope with a missing payload themselves.
      params.texture_id =
          texture ? static_cast<int32_t>(texture->texture()) : 0;
      params.pts = frame->pts();
      params.width = static_cast<int32_t>(frame->width());
      params.height = static_cast<int32_t>(frame->height());
      result = CreateNativePixelFrameImplV2(params);
      break;
    }
    case ZyEVideoFrameTypeData: {
      // The kind can be set without a payload, since initWithDataFrame accepts an empty pointer,
      // so it is checked before use.
      const std::shared_ptr<ZyCVideoDataFrame>& data = frame->dataFrame();
      if (!data)
        return nullptr;
      const uint64_t format = data->format();
      // The pixel format loses the range, so it is worked out here from the platform code and
      // passed separately. I420 video range gives kPixelFormatI420 with kColorRangeVideo; BGRA
      // matches neither code and counts as full range.
      const bool video_range = format == ZyEVideoFormatNV12VideoRange ||
                               format == ZyEVideoFormatI420VideoRange;
      std::shared_ptr<ImageFrame> image = ImageFrame::MakeSharedFromNSData(
          data->data(), convertZyEFormatToPixelFormat(static_cast<int>(format)),
          static_cast<int32_t>(data->width()),
          static_cast<int32_t>(data->height()), kColorSpaceBT601,
          video_range ? kColorRangeVideo : kColorRangeFull);
      if (!image)
        return nullptr;
      // Built directly around the image rather than from creation parameters, which is why pts has
      // to be set by hand here.
      result = std::make_shared<NativePixelFrameImplV2>(std::move(image));
      // Only orientation and dts stay behind, as for the other kinds.
      result->SetPts(frame->pts());
      break;
    }
    default:
      return nullptr;
  }
  // The factory's result is tested first, as an empty one must not be dereferenced. A frame
  // without metadata leaves the native frame's own untouched.
  if (result) {
    if (std::shared_ptr<PixelFrameMetaData> meta = frame->metaData())
      result->SetMetaData(*meta);
  }
  return result;
}

namespace {

// Maps clockwise degrees to EXIF codes by exact match, so 0, 360 and -90 all become 1, upright.
uint32_t OrientationOfRotation(int32_t rotation) {
  switch (rotation) {
    case 90:
      return 6;
    case 180:
      return 3;
    case 270:
      return 8;
    default:
      return 1;
  }
}

}  // namespace

std::shared_ptr<ZyCVideoFrame> CreateZyCVideoFrameFromNativePixelFrame(
    const NativePixelFrame* frame) {
  if (!frame)
    return nullptr;
  // Narrowed to the platform frame's 32 bits, so larger times wrap around.
  const uint32_t pts = static_cast<uint32_t>(frame->GetPts());
  std::shared_ptr<ZyCVideoFrame> result;
  switch (frame->GetBufferType()) {
    case kBufferTypeByteBuffer: {
      const uint8_t* bytes = frame->GetBufferAddress();
      // With no address the length is forced to 0, which makes the range below empty and valid.
      // The result is then a data frame with no bytes that still carries the native frame's size
      // and format.
      const uint32_t length = bytes ? frame->GetBufferLength() : 0;
      // The bytes are copied so that the platform frame can outlive the native one.
      auto copy =
          std::make_shared<const std::vector<uint8_t>>(bytes, bytes + length);
      auto data = std::make_shared<ZyCVideoDataFrame>(
          std::move(copy), static_cast<uint64_t>(frame->GetWidth()),
          static_cast<uint64_t>(frame->GetHeight()),
          convertPixelFormat(frame->GetPixelFormat()));
      result = ZyCVideoFrame::initWithDataFrame(std::move(data), pts);
      break;
    }
    case kBufferTypeTexture2D:
      result = ZyCVideoFrame::initWithTexture(
          static_cast<uint32_t>(frame->GetNativeTexture().texture_id),
          static_cast<uint64_t>(frame->GetWidth()),
          static_cast<uint64_t>(frame->GetHeight()));
      // initWithTexture takes no time and leaves pts at 0, so it is added afterwards.
      if (result)
        result->setPts(pts);
      break;
    case kBufferTypePixelBuffer:
      // A null pixel buffer gives an empty result, caught by the check after the switch.
      result = ZyCVideoFrame::initWithPixelBuffer(
          static_cast<zy_shim::CVPixelBufferRef>(frame->GetCVPixelBuffer()),
          pts);
      break;
    default:
      return nullptr;
  }
  if (!result)
    return nullptr;
  // Done once after the switch, since every initialiser leaves the orientation at 1.
  result->setOrientation(
      OrientationOfRotation(frame->GetCapturedFrameInfo().rotation));
  // The native record is const while the platform frame holds a mutable one, so a fresh copy is
  // made. Changes to it then do not reach the native frame.
  if (std::shared_ptr<const PixelFrameMetaData> meta = frame->GetMetaData())
    result->setMetaData(std::make_shared<PixelFrameMetaData>(*meta));
  return result;
}

}  // namespace video
}  // namespace mavel
