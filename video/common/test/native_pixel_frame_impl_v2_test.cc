/*
 * Runs the frame over its possible holders, an I420 or BGRA image, a GL texture and an empty
 * pointer, and checks what the getters answer for each. The later tests set the extra information
 * and then clone, replace or copy it, comparing both values and record pointers to show what is
 * shared and what is separate. The pixel bytes live in vectors local to each test, and the images
 * merely point into them.
 */
#include "video/common/native_pixel_frame_impl_v2.h"

#include <memory>
#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace video {
namespace {

// The vector holds 640 * 480 * 3 / 2 = 460800 bytes and must outlive the image, which stores
// pointers into it. Images made from the same vector share those bytes. Color space and range are
// set after FillImage to values the frame should pass through.
std::shared_ptr<ImageFrame> I420Image(std::vector<uint8_t>* bytes) {
  bytes->assign(640 * 480 * 3 / 2, 0);
  auto image = std::make_shared<ImageFrame>();
  EXPECT_TRUE(FillImage(image.get(), kPixelFormatI420, 640, 480, bytes->data(),
                        static_cast<uint32_t>(bytes->size())));
  image->color_space = kColorSpaceBT709;
  image->color_range = kColorRangeFull;
  return image;
}

// Fills just the first field of the producer times, so a test can tell records apart by one
// number.
PixelFrameMetaData MetaWithCapture(uint32_t capture) {
  PixelFrameMetaData meta;
  meta.producer_chain_timestamp = ProducerChainTimestamp{capture, 0, 0, 0};
  return meta;
}

TEST(NativePixelFrameImplV2Test, ImageFrameAnswers) {
  std::vector<uint8_t> bytes;
  NativePixelFrameImplV2 frame(I420Image(&bytes));
  EXPECT_EQ(640, frame.GetWidth());
  EXPECT_EQ(480, frame.GetHeight());
  EXPECT_EQ(kPixelFormatI420, frame.GetPixelFormat());
  EXPECT_EQ(kBufferTypeByteBuffer, frame.GetBufferType());
  EXPECT_EQ(460800u, frame.GetBufferLength());
  EXPECT_EQ(bytes.data(), frame.GetBufferAddress());
  EXPECT_EQ(kColorSpaceBT709, frame.GetColorSpace());
  EXPECT_EQ(kColorRangeFull, frame.GetColorRange());
  // An image frame has no texture, which shows as id -1 rather than 0.
  EXPECT_EQ(-1, frame.GetNativeTexture().texture_id);
  EXPECT_EQ(nullptr, frame.GetPixelTextureFrame());
  EXPECT_EQ(nullptr, frame.GetCVPixelBuffer());
  EXPECT_EQ(nullptr, frame.GetNativeImage());
  EXPECT_EQ(nullptr, frame.GetMetaData());
  mav_base::Optional<I420Info> info = frame.GetI420Info();
  ASSERT_TRUE(info.has_value());
  // The second plane starts after the 640 * 480 = 307200 luma bytes, and the chroma stride is half
  // the width.
  EXPECT_EQ(bytes.data() + 307200, info->planes[1]);
  EXPECT_EQ(320, info->strides[2]);
  EXPECT_EQ(480, info->height);

  // The capture rotation stays in the capture information.
  CapturedFrameInfo captured;
  captured.rotation = 90;
  frame.SetCapturedFrameInfo(captured);
  EXPECT_EQ(0, frame.GetRotation());
  EXPECT_EQ(90, frame.GetCapturedFrameInfo().rotation);

  std::shared_ptr<const ImageFrame> locked = frame.LockImageFrame();
  ASSERT_NE(nullptr, locked);
  // Plain memory has no storage object behind it, so the locked image still points straight at the
  // caller's bytes.
  EXPECT_EQ(nullptr, locked->storage);
  EXPECT_EQ(bytes.data(), locked->planes[0]);
}

TEST(NativePixelFrameImplV2Test, NonI420HasNoI420Info) {
  std::vector<uint8_t> bytes(640 * 480 * 4);
  auto image = std::make_shared<ImageFrame>();
  // The length of 0 is not held against the 1228800 bytes this picture needs, so the call succeeds
  // although the pointer is not null.
  ASSERT_TRUE(
      FillImage(image.get(), kPixelFormatBGRA, 640, 480, bytes.data(), 0));
  NativePixelFrameImplV2 frame(image);
  EXPECT_FALSE(frame.GetI420Info().has_value());
}

// The size, format and buffer type come from the texture object. CPU-side questions get empty
// answers: no address, length 0, no locked image and no I420 planes, so callers must check before
// they read pixels.
TEST(NativePixelFrameImplV2Test, TextureFrameAnswers) {
  NativePixelFrameImplV2 frame(
      std::make_shared<TextureFrameOpenGLWrap>(17, 320, 240));
  EXPECT_EQ(320, frame.GetWidth());
  EXPECT_EQ(240, frame.GetHeight());
  EXPECT_EQ(kBufferTypeTexture2D, frame.GetBufferType());
  EXPECT_EQ(kPixelFormatBGRA, frame.GetPixelFormat());
  EXPECT_EQ(nullptr, frame.GetBufferAddress());
  EXPECT_EQ(0u, frame.GetBufferLength());
  EXPECT_EQ(17, frame.GetNativeTexture().texture_id);
  // The GL wrapper reports no graphics context, and the native texture passes that on as null.
  EXPECT_EQ(nullptr, frame.GetNativeTexture().context);
  EXPECT_EQ(nullptr, frame.LockImageFrame());
  EXPECT_FALSE(frame.GetI420Info().has_value());
  EXPECT_EQ(2, frame.GetPixelTextureFrame()->GetType());
}

TEST(NativePixelFrameImplV2Test, EmptyHolderAnswersZero) {
  // Braces are needed: with parentheses this line would declare a function instead of a frame.
  NativePixelFrameImplV2 frame{std::shared_ptr<ImageFrame>()};
  EXPECT_EQ(0, frame.GetWidth());
  EXPECT_EQ(kPixelFormatUnknown, frame.GetPixelFormat());
  EXPECT_EQ(kBufferTypeByteBuffer, frame.GetBufferType());
}

TEST(NativePixelFrameImplV2Test, ShadowCloneSharesPixelsNotExtraInfo) {
  std::vector<uint8_t> bytes;
  NativePixelFrameImplV2 source(I420Image(&bytes));
  source.SetPts(40);
  source.SetMetaData(MetaWithCapture(5));
  source.SetRoiConfig({RoiConfigInfo{1, 2, 3, 4, 5}});

  std::shared_ptr<NativePixelFrame> clone = source.ShadowClone();
  EXPECT_EQ(source.GetBufferAddress(), clone->GetBufferAddress());
  EXPECT_EQ(40, clone->GetPts());
  ASSERT_NE(nullptr, clone->GetMetaData());
  // Equal content but different records, which is what lets the changes below stay on the clone's
  // side.
  EXPECT_NE(source.GetMetaData(), clone->GetMetaData());
  EXPECT_EQ(5u, clone->GetMetaData()->producer_chain_timestamp->capture_time);
  EXPECT_EQ(1u, clone->GetRoiConfig().size());

  // All three setters run on the clone before the source is read again, so a shared record or list
  // would show up as 80, 6 or an empty region list.
  clone->SetPts(80);
  clone->SetMetaData(MetaWithCapture(6));
  clone->SetRoiConfig({});
  EXPECT_EQ(40, source.GetPts());
  EXPECT_EQ(5u, source.GetMetaData()->producer_chain_timestamp->capture_time);
  EXPECT_EQ(1u, source.GetRoiConfig().size());

  // A source without metadata gives a clone with an empty record.
  NativePixelFrameImplV2 bare(I420Image(&bytes));
  std::shared_ptr<NativePixelFrame> bare_clone = bare.ShadowClone();
  // The pointer is checked first because the next line looks inside the record; a clone of a bare
  // frame has a record whose members are absent.
  ASSERT_NE(nullptr, bare_clone->GetMetaData());
  EXPECT_FALSE(bare_clone->GetMetaData()->producer_chain_timestamp.has_value());
}

TEST(NativePixelFrameImplV2Test, SetMetaDataLeavesOldRecordToItsReaders) {
  std::vector<uint8_t> bytes;
  NativePixelFrameImplV2 frame(I420Image(&bytes));
  frame.SetMetaData(MetaWithCapture(1));
  // Holds the first record across the second set. If the setter wrote into the existing record,
  // this reader would see 2 instead of 1.
  std::shared_ptr<const PixelFrameMetaData> seen = frame.GetMetaData();
  frame.SetMetaData(MetaWithCapture(2));
  EXPECT_EQ(1u, seen->producer_chain_timestamp->capture_time);
  EXPECT_EQ(2u, frame.GetMetaData()->producer_chain_timestamp->capture_time);
}

// The two frames stand on different vectors, so the address check after the copy can tell whether
// the target kept its own pixels while taking over pts, metadata, regions and capture information.
TEST(NativePixelFrameImplV2Test, CopyExtraInfoTakesAllButPixels) {
  std::vector<uint8_t> a_bytes;
  std::vector<uint8_t> b_bytes;
  NativePixelFrameImplV2 target(I420Image(&a_bytes));
  NativePixelFrameImplV2 source(I420Image(&b_bytes));
  source.SetPts(120);
  source.SetMetaData(MetaWithCapture(9));
  source.SetRoiConfig({RoiConfigInfo{}, RoiConfigInfo{}});
  CapturedFrameInfo captured;
  captured.rotation = 270;
  source.SetCapturedFrameInfo(captured);

  target.CopyExtraInfo(source);
  EXPECT_EQ(120, target.GetPts());
  ASSERT_NE(nullptr, target.GetMetaData());
  EXPECT_EQ(9u, target.GetMetaData()->producer_chain_timestamp->capture_time);
  EXPECT_NE(source.GetMetaData(), target.GetMetaData());
  EXPECT_EQ(2u, target.GetRoiConfig().size());
  EXPECT_EQ(270, target.GetCapturedFrameInfo().rotation);
  EXPECT_EQ(a_bytes.data(), target.GetBufferAddress());

  // From a frame without metadata: the target's record empties.
  NativePixelFrameImplV2 bare(I420Image(&b_bytes));
  // Copying from a frame without metadata does not skip the step: the capture time of 9 taken
  // earlier must be gone, leaving an empty record rather than null.
  target.CopyExtraInfo(bare);
  ASSERT_NE(nullptr, target.GetMetaData());
  EXPECT_FALSE(target.GetMetaData()->producer_chain_timestamp.has_value());
}

}  // namespace
}  // namespace video
}  // namespace mavel
