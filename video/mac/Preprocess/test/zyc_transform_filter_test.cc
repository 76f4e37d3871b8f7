#include "video/mac/Preprocess/zyc_transform_filter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "video/mac/Preprocess/test/preprocess_test_util.h"

namespace mavel {
namespace {

using testing_pre::PreprocessGlTest;

class TransformFilterTest : public PreprocessGlTest {
 protected:
  void SetUp() override {
    PreprocessGlTest::SetUp();
    if (!IsSkipped())
      filter_ = ZyCTransformFilter::initWithContext(context_);
  }
  void TearDown() override {
    if (filter_)
      RunGl([&] { filter_.reset(); });
    PreprocessGlTest::TearDown();
  }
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

  std::shared_ptr<ZyCTransformFilter> filter_;
};

TEST_F(TransformFilterTest, MatchesFfmpegForTheEncodeGeometry) {
  if (!testing_pre::HaveFfmpeg())
    GTEST_SKIP() << "ffmpeg not installed";
  struct Case {
    const char* what;
    uint64_t mirror, rotation, fill;
    ZyCSize size;
    uint32_t orientation;
    const char* reference;
    uint32_t outOrientation;
  } const kCases[] = {
      {"mirror", 1, 0, 0, {320, 240}, 1, "hflip", 1},
      // An encode quarter turn is clockwise in buffer rows, as the region
      // mapping turns its rectangles.
      {"quarter turn", 2, 1, 0, {240, 320}, 1, "transpose=clock", 1},
      {"three quarters", 2, 3, 0, {240, 320}, 1, "transpose=cclock", 1},
      {"half turn", 2, 2, 0, {320, 240}, 1, "hflip,vflip", 1},
      {"crop", 2, 0, 0, {240, 240}, 1, "crop=240:240", 1},
      {"scale", 2, 0, 0, {160, 120}, 1, "scale=160:120:flags=bilinear", 1},
      {"fit with borders",
       2,
       0,
       1,
       {240, 240},
       1,
       "scale=240:180:flags=bilinear,pad=240:240:0:30:black",
       1},
      {"stretch", 2, 0, 2, {320, 120}, 1, "scale=320:120:flags=bilinear", 1},
      {"mirrored input keeps its mark",
       2,
       0,
       0,
       {160, 120},
       2,
       "scale=160:120:flags=bilinear",
       2},
  };
  testing_pre::TempDir dir;
  const std::string in = dir.Path("in.rgba");
  ASSERT_TRUE(testing_pre::MakeFixture(in, "rgba"));
  const std::vector<uint8_t> rgba = testing_pre::ReadFile(in);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string ref = dir.Path("ref.rgba");
    ASSERT_TRUE(testing_pre::Ffmpeg("-f rawvideo -pix_fmt rgba -s 320x240 -i " +
                                    in + " -vf " + c.reference +
                                    " -f rawvideo " + ref));
    std::shared_ptr<ZyCVideoFrame> frame = MakeRgbFrame(rgba, 320, 240);
    frame->setOrientation(c.orientation);
    frame->setRoiConfigArray({video::RoiConfigInfo{1, 2, 3, 4, 5}});
    frame->setMetaData(std::make_shared<video::PixelFrameMetaData>());
    filter_->frameCoords()->setMirrorMode(c.mirror);
    filter_->frameCoords()->setRotation(c.rotation);
    filter_->frameCoords()->setFillMode(c.fill);
    filter_->setOutputSize(c.size);

    std::shared_ptr<ZyCVideoFrame> out = Run(frame);
    ASSERT_TRUE(out);
    EXPECT_NE(out, frame);
    EXPECT_EQ(out->width(), c.size.width);
    EXPECT_EQ(out->height(), c.size.height);
    EXPECT_EQ(out->orientation(), c.outOrientation);
    EXPECT_EQ(out->pts(), frame->pts());
    EXPECT_EQ(out->metaData(), frame->metaData());
    ASSERT_EQ(out->roiConfigArray().size(), 1u);
    EXPECT_EQ(out->roiConfigArray()[0].strength, 5);
    const std::string ours = dir.Path("ours.rgba");
    ASSERT_TRUE(testing_pre::WriteFile(ours, ReadRgba(out)));
    EXPECT_GE(
        testing_pre::Psnr(ours, ref, "rgba", static_cast<int>(c.size.width),
                          static_cast<int>(c.size.height)),
        35);
  }
}

TEST_F(TransformFilterTest,
       IdenticalGeometryCompletesTheSameFrameAndFreesItsBuffer) {
  std::shared_ptr<ZyCVideoFrame> frame =
      MakeRgbFrame(std::vector<uint8_t>(64 * 32 * 4, 90), 64, 32);
  filter_->setOutputSize(ZyCSize{32, 32});
  std::shared_ptr<ZyCVideoFrame> scaled = Run(frame);
  ASSERT_TRUE(scaled);
  EXPECT_NE(scaled, frame);
  EXPECT_TRUE(filter_->frameBuffer());

  filter_->setOutputSize(ZyCSize{64, 32});
  EXPECT_EQ(Run(frame), frame);
  EXPECT_FALSE(filter_->frameBuffer());
  // And it comes back for the next frame that needs a draw.
  filter_->frameCoords()->setMirrorMode(1);
  std::shared_ptr<ZyCVideoFrame> mirrored = Run(frame);
  ASSERT_TRUE(mirrored);
  EXPECT_NE(mirrored, frame);
  EXPECT_TRUE(filter_->frameBuffer());
}

TEST_F(TransformFilterTest, ADrawEndsInTheBackgroundButIdenticalPasses) {
  std::shared_ptr<ZyCVideoFrame> frame =
      MakeRgbFrame(std::vector<uint8_t>(16 * 16 * 4, 7), 16, 16);
  testing_gl::SendAppToBackground();
  int completed = 0;
  auto run = [&] {
    queue_->runSync([&] {
      filter_->processVideoFrame(frame, [&](std::shared_ptr<ZyCVideoFrame>,
                                            ZyCErrorRef) { ++completed; });
    });
  };
  filter_->setOutputSize(ZyCSize{8, 8});
  run();
  EXPECT_EQ(completed, 0);
  filter_->setOutputSize(ZyCSize{16, 16});
  run();
  EXPECT_EQ(completed, 1);
  testing_gl::MakeAppActive();
}

}  // namespace
}  // namespace mavel
