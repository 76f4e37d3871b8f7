#include "video/mac/Preprocess/zyc_yuv_to_rgb_filter.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "video/mac/Preprocess/test/preprocess_test_util.h"

namespace mavel {
namespace {

using testing_pre::PreprocessGlTest;
using zy_shim::CVPixelBufferRef;

class YuvToRgbFilterTest : public PreprocessGlTest {
 protected:
  void SetUp() override {
    PreprocessGlTest::SetUp();
    if (!IsSkipped())
      filter_ = ZyCYuvToRgbFilter::initWithContext(context_);
  }
  void TearDown() override {
    if (filter_)
      RunGl([&] { filter_.reset(); });
    PreprocessGlTest::TearDown();
  }
  // The frame through the filter on the GL queue; none when it ended there.
  std::shared_ptr<ZyCVideoFrame> Run(const std::shared_ptr<ZyCVideoFrame>& in) {
    std::shared_ptr<ZyCVideoFrame> out;
    RunGl([&] {
      filter_->processVideoFrame(
          in, [&](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef e) {
            EXPECT_FALSE(e);
            out = std::move(f);
          });
    });
    return out;
  }

  std::shared_ptr<ZyCYuvToRgbFilter> filter_;
};

TEST_F(YuvToRgbFilterTest, MatchesFfmpegForEveryInputAndGeometry) {
  if (!testing_pre::HaveFfmpeg())
    GTEST_SKIP() << "ffmpeg not installed";
  struct Case {
    const char* what;
    zy_shim::OSType type;
    const char* pixFmt;
    uint32_t orientation;
    std::optional<double> ratio;
    std::optional<ZyCSize> size;
    // ffmpeg filters from the input. Buffer rows run as GL's rows, so the
    // coordinates' turn for "right" reads counter-clockwise in them.
    const char* reference;
    int width, height;
    uint32_t outOrientation;
  } const kCases[] = {
      {"nv12",
       zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
       "nv12",
       1,
       {},
       {},
       "null",
       320,
       240,
       1},
      {"i420",
       zy_shim::kCVPixelFormatType_420YpCbCr8Planar,
       "yuv420p",
       1,
       {},
       {},
       "null",
       320,
       240,
       1},
      {"bgra",
       zy_shim::kCVPixelFormatType_32BGRA,
       "bgra",
       1,
       {},
       {},
       "null",
       320,
       240,
       1},
      {"cut to a square",
       zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
       "nv12",
       1,
       1.0,
       {},
       "crop=240:240",
       240,
       240,
       1},
      {"right",
       zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
       "nv12",
       6,
       {},
       {},
       "transpose=cclock",
       240,
       320,
       1},
      {"left",
       zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
       "nv12",
       8,
       {},
       {},
       "transpose=clock",
       240,
       320,
       1},
      {"down",
       zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
       "nv12",
       3,
       {},
       {},
       "hflip,vflip",
       320,
       240,
       1},
      {"right mirrored",
       zy_shim::kCVPixelFormatType_420YpCbCr8Planar,
       "yuv420p",
       7,
       {},
       {},
       "transpose=cclock",
       240,
       320,
       2},
      {"custom size", zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
       "nv12", 1, 0.5, ZyCSize{641, 361},
       "scale=640:480:flags=bilinear,crop=640:360", 640, 360, 1},
  };
  testing_pre::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string in = dir.Path(std::string(c.pixFmt) + ".raw");
    ASSERT_TRUE(testing_pre::MakeFixture(in, c.pixFmt));
    const std::string ref = dir.Path("ref.rgba");
    ASSERT_TRUE(testing_pre::Ffmpeg(
        std::string("-f rawvideo -pix_fmt ") + c.pixFmt + " -s 320x240 -i " +
        in + " -vf " + c.reference + ",format=rgba -f rawvideo " + ref));

    CVPixelBufferRef buffer =
        testing_gl::MakeBuffer(c.type, 320, 240, testing_pre::ReadFile(in));
    ASSERT_TRUE(buffer);
    std::shared_ptr<ZyCVideoFrame> frame =
        ZyCVideoFrame::initWithPixelBuffer(buffer, 1234);
    zy_shim::CVPixelBufferRelease(buffer);
    frame->setOrientation(c.orientation);
    frame->setMetaData(std::make_shared<video::PixelFrameMetaData>());
    frame->setRoiConfigArray({video::RoiConfigInfo{1, 2, 3, 4, 5}});
    filter_->setOutputRatio(c.ratio);
    filter_->setOutputSize(c.size);

    std::shared_ptr<ZyCVideoFrame> out = Run(frame);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->type(), ZyEVideoFrameTypeTexture);
    EXPECT_EQ(out->width(), c.width);
    EXPECT_EQ(out->height(), c.height);
    EXPECT_EQ(out->orientation(), c.outOrientation);
    EXPECT_EQ(out->pts(), 1234u);
    EXPECT_EQ(out->metaData(), frame->metaData());
    EXPECT_TRUE(out->roiConfigArray().empty());
    const std::string ours = dir.Path("ours.rgba");
    ASSERT_TRUE(testing_pre::WriteFile(ours, ReadRgba(out)));
    EXPECT_GE(testing_pre::Psnr(ours, ref, "rgba", c.width, c.height), 35);
  }
}

TEST_F(YuvToRgbFilterTest, PortraitRatioOfALandscapeCaptureIsEven) {
  CVPixelBufferRef buffer = nullptr;
  zy_shim::CVPixelBufferCreate(
      nullptr, 1280, 720,
      zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr,
      &buffer);
  std::shared_ptr<ZyCVideoFrame> frame =
      ZyCVideoFrame::initWithPixelBuffer(buffer, 1);
  zy_shim::CVPixelBufferRelease(buffer);
  filter_->setOutputRatio(0.5625);
  filter_->frameCoords()->setFillMode(0);
  std::shared_ptr<ZyCVideoFrame> out = Run(frame);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width(), 404);
  EXPECT_EQ(out->height(), 720);
}

TEST_F(YuvToRgbFilterTest, RenderedTexturePassesAndAnEmptyResultEnds) {
  std::shared_ptr<ZyCVideoFrame> rgb =
      MakeRgbFrame(std::vector<uint8_t>(16 * 8 * 4, 200), 16, 8);
  EXPECT_EQ(Run(rgb), rgb);

  // A result with neither frame nor error (a custom step that gave
  // nothing) goes no further.
  struct Sink : ZyCVideoBindableObject {
    void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                           Completion) override {
      ++seen;
    }
    int seen = 0;
  };
  auto sink = std::make_shared<Sink>();
  filter_->bindTo(sink);
  RunGl([&] {
    filter_->processVideoFrameResult(
        std::make_shared<ZyCVideoFrameResult>(nullptr, nullptr));
  });
  EXPECT_EQ(sink->seen, 0);
  RunGl([&] {
    filter_->processVideoFrameResult(
        std::make_shared<ZyCVideoFrameResult>(rgb, nullptr));
  });
  EXPECT_EQ(sink->seen, 1);
  filter_->bindTo(nullptr);
}

TEST_F(YuvToRgbFilterTest, NothingIsDrawnInTheBackground) {
  CVPixelBufferRef buffer = testing_gl::MakeSolidBgra(32, 16, 1, 2, 3);
  std::shared_ptr<ZyCVideoFrame> frame =
      ZyCVideoFrame::initWithPixelBuffer(buffer, 1);
  zy_shim::CVPixelBufferRelease(buffer);
  testing_gl::SendAppToBackground();
  bool completed = false;
  queue_->runSync([&] {
    filter_->processVideoFrame(frame, [&](std::shared_ptr<ZyCVideoFrame>,
                                          ZyCErrorRef) { completed = true; });
  });
  EXPECT_FALSE(completed);
  testing_gl::MakeAppActive();
  EXPECT_TRUE(Run(frame));
}

}  // namespace
}  // namespace mavel
