/*
 * Checks the conversion between platform video frames and native pixel frames in both directions.
 * Each direction has a table covering bytes, textures and pixel buffers, followed by checks on
 * whether the payload is shared or copied. Towards a native frame, bytes and pixel buffers are
 * shared and the orientation is dropped; towards a platform frame, bytes are copied and the
 * rotation becomes an orientation. Metadata travels both ways, and a null frame converts to null.
 */
#include "video/mac/Utils/Frame/zyc_video_frame_converter.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "video/common/native_pixel_frame_factory.h"
#include "video/common/native_pixel_frame_impl_v2.h"

namespace mavel {
namespace video {
namespace zyc_video_frame_converter_test {
namespace {

using zy_shim::CVPixelBufferRef;

// The caller owns the returned buffer and has to release it.
CVPixelBufferRef NewBuffer(zy_shim::OSType type, size_t w, size_t h) {
  CVPixelBufferRef buffer = nullptr;
  EXPECT_EQ(zy_shim::CVPixelBufferCreate(nullptr, w, h, type, nullptr, &buffer),
            zy_shim::kCVReturnSuccess);
  return buffer;
}

// Makes a 4x2 data frame with timestamp 8 whose bytes are all 9. The byte count is the caller's
// choice, so a test can pass the exact size, 8 + 4 = 12 for NV12 or I420 and 4 * 2 * 4 = 32 for
// BGRA, or one byte less to provoke a refusal.
std::shared_ptr<ZyCVideoFrame> DataFrame(uint64_t format, size_t bytes) {
  return ZyCVideoFrame::initWithDataFrame(
      std::make_shared<ZyCVideoDataFrame>(
          std::make_shared<const std::vector<uint8_t>>(bytes, 9), 4, 2, format),
      8);
}

TEST(ZyCVideoFrameConverterTest, PlatformFrameToNativeFrame) {
  CVPixelBufferRef nv12 =
      NewBuffer(zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 4, 2);
  // The last three fields matter only when made is true; refused rows fill them with zeros.
  struct Case {
    const char* name;
    std::shared_ptr<ZyCVideoFrame> frame;
    bool made;
    int32_t buffer_type;
    int32_t format;
    int32_t range;
  };
  const Case kCases[] = {
      {"420v buffer", ZyCVideoFrame::initWithPixelBuffer(nv12, 8), true,
       kBufferTypePixelBuffer, kPixelFormatNV12, kColorRangeVideo},
      {"GL texture", ZyCVideoFrame::initWithTexture(3, 4, 2), true,
       kBufferTypeTexture2D, kPixelFormatBGRA, 0},
      {"data, NV12 video range", DataFrame(ZyEVideoFormatNV12VideoRange, 12),
       true, kBufferTypeByteBuffer, kPixelFormatNV12, kColorRangeVideo},
      {"data, NV12 full range", DataFrame(ZyEVideoFormatNV12FullRange, 12),
       true, kBufferTypeByteBuffer, kPixelFormatNV12, kColorRangeFull},
      {"data, I420 video range", DataFrame(ZyEVideoFormatI420VideoRange, 12),
       true, kBufferTypeByteBuffer, kPixelFormatI420, kColorRangeVideo},
      {"data, BGRA", DataFrame(ZyEVideoFormatBGRA, 32), true,
       kBufferTypeByteBuffer, kPixelFormatBGRA, kColorRangeFull},
      // RGBA has no engine format here; a short block is refused.
      {"data, RGBA", DataFrame(ZyEVideoFormatRGBA, 32), false, 0, 0, 0},
      {"data, short block", DataFrame(ZyEVideoFormatBGRA, 31), false, 0, 0, 0},
      {"encoded",
       ZyCVideoFrame::initWithEncodedData(std::make_unique<VideoFrame>()),
       false, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own metadata object, so the pointer comparison below is against the one
    // set on this very frame.
    auto meta = std::make_shared<PixelFrameMetaData>();
    meta->render = RenderMetaData{1, 0, 90, 0, 0};
    c.frame->setMetaData(meta);
    c.frame->setOrientation(6);
    // Texture and encoded frames are created without a timestamp, so it is set here to let one
    // expected value serve all the rows.
    c.frame->setPts(8);
    std::shared_ptr<NativePixelFrame> native =
        CreateNativePixelFrameFromZyCVideoFrame(c.frame.get());
    ASSERT_EQ(native != nullptr, c.made);
    if (!native)
      continue;
    EXPECT_EQ(native->GetBufferType(), c.buffer_type);
    EXPECT_EQ(native->GetPixelFormat(), c.format);
    EXPECT_EQ(native->GetColorRange(), c.range);
    EXPECT_EQ(native->GetWidth(), 4);
    EXPECT_EQ(native->GetHeight(), 2);
    EXPECT_EQ(native->GetPts(), 8);
    // The orientation is not carried; the metadata is, as a copy.
    EXPECT_EQ(native->GetCapturedFrameInfo().rotation, 0);
    ASSERT_TRUE(native->GetMetaData());
    // A different address shows that later changes to the platform frame's metadata will not reach
    // the native frame.
    EXPECT_NE(native->GetMetaData().get(), meta.get());
    EXPECT_EQ(native->GetMetaData()->render->rotation, 90);
  }
  // The bytes are shared, not copied; the pixel buffer too.
  std::shared_ptr<ZyCVideoFrame> data = DataFrame(ZyEVideoFormatBGRA, 32);
  // The native frame is a temporary that dies with this statement. Only addresses are compared,
  // and data still owns the bytes.
  EXPECT_EQ(
      CreateNativePixelFrameFromZyCVideoFrame(data.get())->GetBufferAddress(),
      data->dataFrame()->data()->data());
  EXPECT_EQ(CreateNativePixelFrameFromZyCVideoFrame(kCases[0].frame.get())
                ->GetCVPixelBuffer(),
            nv12);
  EXPECT_EQ(CreateNativePixelFrameFromZyCVideoFrame(nullptr), nullptr);
  zy_shim::CVPixelBufferRelease(nv12);
}

TEST(ZyCVideoFrameConverterTest, NativeFrameToPlatformFrame) {
  CVPixelBufferRef buffer =
      NewBuffer(zy_shim::kCVPixelFormatType_420YpCbCr8Planar, 6, 4);
  // One 4x4 NV12 picture: 16 luma bytes and 8 chroma bytes.
  std::vector<uint8_t> bytes(24, 5);
  NativePixelFrameCreateParams byte_params;
  byte_params.pixel_format = kPixelFormatNV12;
  byte_params.width = 4;
  byte_params.height = 4;
  byte_params.data = bytes.data();
  NativePixelFrameCreateParams texture_params;
  texture_params.buffer_type = kBufferTypeTexture2D;
  texture_params.texture_id = 12;
  texture_params.width = 8;
  texture_params.height = 6;
  NativePixelFrameCreateParams buffer_params;
  buffer_params.buffer_type = kBufferTypePixelBuffer;
  buffer_params.data = buffer;

  struct Case {
    const char* name;
    // Rows point at shared parameters, and byte_params serves two of them.
    const NativePixelFrameCreateParams* params;
    int32_t rotation;
    uint64_t type;
    int64_t width;
    uint64_t format;
    uint32_t orientation;
  };
  // The orientation follows the rotation: 90 gives 6, 180 gives 3, 270 gives 8, and an angle
  // outside the quarter turns, such as 45, falls back to 1. Byte frames are made with an unknown
  // colour range, and for NV12 that comes out as the video-range format.
  const Case kCases[] = {
      {"bytes, 90", &byte_params, 90, ZyEVideoFrameTypeData, 4,
       ZyEVideoFormatNV12VideoRange, 6},
      {"texture, 180", &texture_params, 180, ZyEVideoFrameTypeTexture, 8,
       ZyEVideoFormatUnknown, 3},
      {"pixel buffer, 270", &buffer_params, 270, ZyEVideoFrameTypePixelBuffer,
       6, ZyEVideoFormatI420VideoRange, 8},
      {"bytes, 45", &byte_params, 45, ZyEVideoFrameTypeData, 4,
       ZyEVideoFormatNV12VideoRange, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Working on a copy keeps one row's rotation and timestamp from leaking into the next row that
    // uses the same parameters.
    NativePixelFrameCreateParams params = *c.params;
    params.rotation = c.rotation;
    // This needs more than 32 bits. The platform frame's timestamp keeps the low 32, so 4294967296
    // + 66 is expected to come back as 66.
    params.pts = (int64_t{1} << 32) + 66;
    std::shared_ptr<NativePixelFrame> native = CreateNativePixelFrame(params);
    ASSERT_TRUE(native);
    PixelFrameMetaData meta;
    meta.encode = EncodeMetaData{0, 1, 0, 0, 0};
    native->SetMetaData(meta);
    // The encode metadata set above has to arrive through this call; its second field is the
    // vertical flip read at the end of the loop.
    std::shared_ptr<ZyCVideoFrame> frame =
        CreateZyCVideoFrameFromNativePixelFrame(native.get());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->type(), c.type);
    EXPECT_EQ(frame->width(), c.width);
    EXPECT_EQ(frame->format(), c.format);
    EXPECT_EQ(frame->orientation(), c.orientation);
    EXPECT_EQ(frame->pts(), 66u);
    ASSERT_TRUE(frame->metaData());
    EXPECT_EQ(frame->metaData()->encode->vertical_flip, 1);
  }
  // Bytes are copied; the texture name and the pixel buffer are kept.
  std::shared_ptr<NativePixelFrame> native =
      CreateNativePixelFrame(byte_params);
  std::shared_ptr<ZyCVideoFrame> copy =
      CreateZyCVideoFrameFromNativePixelFrame(native.get());
  EXPECT_NE(copy->dataFrame()->data()->data(), native->GetBufferAddress());
  // Content is compared as well as address, because a different address alone would also fit a
  // block that was never filled.
  EXPECT_EQ(*copy->dataFrame()->data(),
            std::vector<uint8_t>(native->GetBufferAddress(),
                                 native->GetBufferAddress() + 24));
  EXPECT_EQ(CreateZyCVideoFrameFromNativePixelFrame(
                CreateNativePixelFrame(texture_params).get())
                ->textureData()
                ->texture(),
            12u);
  EXPECT_EQ(CreateZyCVideoFrameFromNativePixelFrame(
                CreateNativePixelFrame(buffer_params).get())
                ->pixelBuffer(),
            buffer);
  EXPECT_EQ(CreateZyCVideoFrameFromNativePixelFrame(nullptr), nullptr);
  // Dropped last, as the pixel-buffer parameters hold a bare pointer that does not keep the buffer
  // alive.
  zy_shim::CVPixelBufferRelease(buffer);
}

}  // namespace
}  // namespace zyc_video_frame_converter_test
}  // namespace video
}  // namespace mavel
