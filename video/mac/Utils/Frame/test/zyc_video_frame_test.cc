/*
 * Checks how a platform video frame is made from each kind of source and what it reports and keeps
 * alive. One table compares the kind, size, format and timestamps across the initialisers; the
 * remaining tests deal with ownership. Pixel buffers are retained, frame buffers are held weakly,
 * encoded frames are moved in and out, and metadata is shared by pointer. To prove such a hold,
 * tests drop their own reference first and then use the frame. The result type, which pairs a
 * frame with an error, is covered at the end.
 */
#include "video/mac/Utils/Frame/zyc_video_frame.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "mavel_base/core/pts.h"
#include "video/mac/Utils/Frame/zyc_video_frame_result.h"

namespace mavel {
namespace zyc_video_frame_test {
namespace {

using zy_shim::CVPixelBufferRef;

// Hands the caller an owned buffer, which must be released once the frame under test has taken its
// own reference.
CVPixelBufferRef NewBuffer(zy_shim::OSType type, size_t w, size_t h) {
  CVPixelBufferRef buffer = nullptr;
  EXPECT_EQ(zy_shim::CVPixelBufferCreate(nullptr, w, h, type, nullptr, &buffer),
            zy_shim::kCVReturnSuccess);
  return buffer;
}

// Stands in for a GL frame buffer with a fixed texture name and size, so no GL context is needed.
class FakeFrameBuffer : public ZyCGlFrameBuffer {
 public:
  FakeFrameBuffer(uint32_t texture, ZyCSize size)
      : texture_(texture), size_(size) {}
  uint32_t texture() const override { return texture_; }
  ZyCSize size() const override { return size_; }

 private:
  uint32_t texture_;
  ZyCSize size_;
};

// Only the size matters to these tests, so getBytes leaves the destination untouched.
class FakeMetalTexture : public zy_shim::MTLTexture {
 public:
  size_t width() const override { return 320; }
  size_t height() const override { return 180; }
  void getBytes(void*, size_t, zy_shim::MTLRegion, size_t) const override {}
};

TEST(ZyCVideoFrameTest, KindSizeAndFormatOfEachInitialiser) {
  CVPixelBufferRef nv12 = NewBuffer(
      zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 64, 48);
  CVPixelBufferRef bgra = NewBuffer(zy_shim::kCVPixelFormatType_32BGRA, 7, 5);
  auto bytes = std::make_shared<const std::vector<uint8_t>>(24u, 0);
  // Given a real size on purpose: the encoded row still expects 0x0, which shows that the wrapper
  // does not pass the size on.
  auto encoded = std::make_unique<video::VideoFrame>();
  encoded->width = 640;
  encoded->height = 360;
  // Fractional sizes show the conversion to whole pixels: 100.9 becomes 100 and 50.2 becomes 50,
  // where rounding would have made the width 101.
  auto frame_buffer =
      std::make_shared<FakeFrameBuffer>(9, ZyCSize{100.9, 50.2});

  struct Case {
    const char* name;
    std::shared_ptr<ZyCVideoFrame> frame;
    uint64_t type;
    int64_t width;
    int64_t height;
    uint64_t format;
    uint32_t pts;
  };
  const Case kCases[] = {
      {"420v buffer", ZyCVideoFrame::initWithPixelBuffer(nv12, 33),
       ZyEVideoFrameTypePixelBuffer, 64, 48, ZyEVideoFormatNV12VideoRange, 33},
      {"BGRA buffer", ZyCVideoFrame::initWithPixelBuffer(bgra, 1),
       ZyEVideoFrameTypePixelBuffer, 7, 5, ZyEVideoFormatBGRA, 1},
      // A texture always reports format 0.
      {"GL texture", ZyCVideoFrame::initWithTexture(5, 1280, 720),
       ZyEVideoFrameTypeTexture, 1280, 720, ZyEVideoFormatUnknown, 0},
      {"frame buffer, size truncated",
       ZyCVideoFrame::initWithFrameBuffer(frame_buffer, 77),
       ZyEVideoFrameTypeTexture, 100, 50, ZyEVideoFormatUnknown, 77},
      {"Metal texture",
       ZyCVideoFrame::initWithMetalTexture(std::make_shared<FakeMetalTexture>(),
                                           nullptr),
       ZyEVideoFrameTypeTexture, 320, 180, ZyEVideoFormatUnknown, 0},
      {"data frame",
       ZyCVideoFrame::initWithDataFrame(
           std::make_shared<ZyCVideoDataFrame>(bytes, 4, 4,
                                               ZyEVideoFormatI420FullRange),
           12),
       ZyEVideoFrameTypeData, 4, 4, ZyEVideoFormatI420FullRange, 12},
      // An encoded frame has no size of its own.
      {"encoded", ZyCVideoFrame::initWithEncodedData(std::move(encoded)),
       ZyEVideoFrameTypeEncoded, 0, 0, ZyEVideoFormatUnknown, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.frame);
    EXPECT_EQ(c.frame->type(), c.type);
    EXPECT_EQ(c.frame->width(), c.width);
    EXPECT_EQ(c.frame->height(), c.height);
    EXPECT_EQ(c.frame->format(), c.format);
    EXPECT_EQ(c.frame->pts(), c.pts);
    // None of these sources sets a decode timestamp, the encoded one being left at its defaults,
    // so 0 holds for all the rows, as does the starting orientation of 1.
    EXPECT_EQ(c.frame->dts(), 0u);
    EXPECT_EQ(c.frame->orientation(), 1u);
  }
  // Index 3 is the frame-buffer row, so inserting a row above it means changing this index.
  EXPECT_EQ(kCases[3].frame->textureData()->texture(), 9u);
  zy_shim::CVPixelBufferRelease(nv12);
  zy_shim::CVPixelBufferRelease(bgra);
}

TEST(ZyCVideoFrameTest, NoFrameWithoutAPixelBuffer) {
  EXPECT_EQ(ZyCVideoFrame::initWithPixelBuffer(nullptr, 1), nullptr);
  EXPECT_EQ(ZyCVideoFrame::initWithSampleBuffer(nullptr), nullptr);
  // A sample buffer of coded data has no image buffer.
  zy_shim::CMSampleBufferRef coded = nullptr;
  // Ready but empty: it has no data, no format description and no samples, which is enough to get
  // a sample buffer without an image.
  ASSERT_EQ(
      zy_shim::CMSampleBufferCreate(nullptr, nullptr, true, nullptr, nullptr,
                                    nullptr, 0, 0, nullptr, 0, nullptr, &coded),
      0);
  EXPECT_EQ(ZyCVideoFrame::initWithSampleBuffer(coded), nullptr);
  zy_shim::CFRelease(coded);
}

TEST(ZyCVideoFrameTest, SampleBufferFrameHoldsItsImageStampedNow) {
  CVPixelBufferRef buffer = NewBuffer(zy_shim::kCVPixelFormatType_32BGRA, 8, 6);
  zy_shim::CMFormatDescriptionRef description = nullptr;
  ASSERT_EQ(zy_shim::CMVideoFormatDescriptionCreateForImageBuffer(
                nullptr, buffer, &description),
            0);
  // The timing is zeroed, so a frame that copied it could not pass the check against the current
  // time below.
  zy_shim::CMSampleTimingInfo timing{};
  zy_shim::CMSampleBufferRef sample = nullptr;
  ASSERT_EQ(zy_shim::CMSampleBufferCreateReadyWithImageBuffer(
                nullptr, buffer, description, &timing, &sample),
            0);
  zy_shim::CFRelease(description);
  zy_shim::CVPixelBufferRelease(buffer);
  // The clock is read on both sides of the call, because the exact stamp cannot be known, only
  // that it lies between the two readings.
  const uint32_t before = PTS::NowMs();
  std::shared_ptr<ZyCVideoFrame> frame =
      ZyCVideoFrame::initWithSampleBuffer(sample);
  const uint32_t after = PTS::NowMs();
  zy_shim::CFRelease(sample);  // The frame keeps the image.
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->type(), ZyEVideoFrameTypePixelBuffer);
  // The sample and the test's own reference are both gone, so reading the size after this depends
  // on the frame's retain.
  EXPECT_EQ(frame->pixelBuffer(), buffer);
  EXPECT_EQ(frame->width(), 8);
  EXPECT_GE(frame->pts(), before);
  EXPECT_LE(frame->pts(), after);
  EXPECT_EQ(frame->orientation(), 1u);
}

TEST(ZyCVideoFrameTest, TextureFrameHoldsItsFrameBufferWeakly) {
  auto frame_buffer = std::make_shared<FakeFrameBuffer>(3, ZyCSize{64, 32});
  std::shared_ptr<ZyCVideoFrame> frame =
      ZyCVideoFrame::initWithFrameBuffer(frame_buffer, 0);
  EXPECT_EQ(frame->textureData()->frameBuffer(), frame_buffer);
  // This drops the only strong reference, so a frame that held the buffer strongly would still
  // return it on the next line.
  frame_buffer.reset();
  EXPECT_EQ(frame->textureData()->frameBuffer(), nullptr);
  // The texture name and the size were copied when the frame was made and so outlive the frame
  // buffer.
  EXPECT_EQ(frame->textureData()->texture(), 3u);
  EXPECT_EQ(frame->width(), 64);
  EXPECT_EQ(frame->height(), 32);
}

TEST(ZyCVideoFrameTest, SetPixelBufferWithTheHeldBufferKeepsItAlive) {
  CVPixelBufferRef buffer =
      NewBuffer(zy_shim::kCVPixelFormatType_32BGRA, 16, 8);
  std::shared_ptr<ZyCVideoFrame> frame =
      ZyCVideoFrame::initWithPixelBuffer(buffer, 0);
  zy_shim::CVPixelBufferRelease(buffer);  // The frame's is the only one.
  // The setter has to retain the new buffer before releasing the old one. Here both are the same
  // buffer with a single reference, so releasing first would destroy it before it could be
  // retained.
  frame->setPixelBuffer(frame->pixelBuffer());
  EXPECT_EQ(frame->width(), 16);  // Still alive.

  // Another buffer replaces it; the kind does not change.
  CVPixelBufferRef other = NewBuffer(zy_shim::kCVPixelFormatType_32BGRA, 2, 2);
  // The type is changed first, so that a setter which reset it to the pixel-buffer kind would be
  // caught.
  frame->setType(ZyEVideoFrameTypeData);
  frame->setPixelBuffer(other);
  zy_shim::CVPixelBufferRelease(other);
  EXPECT_EQ(frame->width(), 2);
  EXPECT_EQ(frame->type(), ZyEVideoFrameTypeData);
  // Null is accepted and leaves the frame without a buffer.
  frame->setPixelBuffer(nullptr);
  EXPECT_EQ(frame->pixelBuffer(), nullptr);
}

TEST(ZyCVideoFrameTest, EncodedFrameIsTakenAndHandedOn) {
  auto encoded = std::make_unique<video::VideoFrame>();
  // Both stamps lie just above 32 bits, so the frame's 32-bit values must be the low parts, 40 and
  // 20.
  encoded->pts = (int64_t{1} << 32) + 40;
  encoded->dts = (int64_t{1} << 32) + 20;
  // Kept for comparing addresses after ownership has moved; it shows that the same object is
  // passed along and not a copy.
  video::VideoFrame* raw = encoded.get();
  std::shared_ptr<ZyCVideoFrame> frame =
      ZyCVideoFrame::initWithEncodedData(std::move(encoded));
  EXPECT_EQ(encoded, nullptr);
  EXPECT_EQ(frame->encodedData(), raw);
  EXPECT_EQ(frame->pts(), 40u);
  EXPECT_EQ(frame->dts(), 20u);
  // Ownership passes to the caller, so the frame has no encoded data from here on.
  std::unique_ptr<video::VideoFrame> moved = frame->moveEncodedVideoFrame();
  EXPECT_EQ(moved.get(), raw);
  EXPECT_EQ(frame->encodedData(), nullptr);
}

TEST(ZyCVideoFrameTest, MetaDataIsSharedByPointer) {
  std::shared_ptr<ZyCVideoFrame> frame =
      ZyCVideoFrame::initWithTexture(1, 2, 2);
  EXPECT_EQ(frame->metaData(), nullptr);
  auto meta = std::make_shared<video::PixelFrameMetaData>();
  frame->setMetaData(meta);
  // The same pointer comes back, so a change made through one holder is seen by the others.
  EXPECT_EQ(frame->metaData(), meta);
}

TEST(ZyCVideoFrameResultTest, HoldsFrameAndError) {
  auto error = std::make_shared<const zy_shim::NSError>();
  std::shared_ptr<ZyCVideoFrame> frame =
      ZyCVideoFrame::initWithTexture(1, 2, 2);
  // Frame and error are both set to show that the result stores them independently: an error does
  // not clear the frame.
  ZyCVideoFrameResult failed(frame, error);
  EXPECT_EQ(failed.error(), error);
  EXPECT_EQ(failed.videoFrame(), frame);
  ZyCVideoFrameResult empty(nullptr, nullptr);
  EXPECT_EQ(empty.error(), nullptr);
  EXPECT_EQ(empty.videoFrame(), nullptr);
}

}  // namespace
}  // namespace zyc_video_frame_test
}  // namespace mavel
