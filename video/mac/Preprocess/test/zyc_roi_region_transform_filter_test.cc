#include "video/mac/Preprocess/zyc_roi_region_transform_filter.h"

#include <math.h>

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shims/corevideo/cv_pixel_buffer.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"

namespace mavel {
namespace {

ZyCVideoRoiConfigInfo Entry(double x,
                            double y,
                            double w,
                            double h,
                            int32_t strength = 3) {
  ZyCVideoRoiConfigInfo e;
  e.roiStrength = strength;
  e.roiRect = zy_shim::CGRectMake(x, y, w, h);
  return e;
}

struct Rect {
  double x, y, w, h;
};

void ExpectRect(const ZyCVideoRoiConfigInfo& e, Rect r) {
  EXPECT_EQ(e.roiRect.origin.x, r.x);
  EXPECT_EQ(e.roiRect.origin.y, r.y);
  EXPECT_EQ(e.roiRect.size.width, r.w);
  EXPECT_EQ(e.roiRect.size.height, r.h);
}

std::shared_ptr<ZyCRoiRegionTransformFilter> MakeFilter(ZyCSize in,
                                                        ZyCSize out,
                                                        uint64_t mirror,
                                                        uint64_t rotation) {
  auto filter = std::make_shared<ZyCRoiRegionTransformFilter>(nullptr);
  filter->setInputSize(in);
  filter->setOutputSize(out);
  filter->frameCoords()->setMirrorMode(mirror);
  filter->frameCoords()->setRotation(rotation);
  return filter;
}

TEST(RoiRegionTransformFilterTest, MapsIntoTheEncodedPicture) {
  struct Case {
    const char* what;
    ZyCSize in, out;
    uint64_t mirror, rotation;
    Rect entry, expected;
  } const kCases[] = {
      {"half size",
       {720, 1280},
       {360, 640},
       2,
       0,
       {100, 200, 50, 60},
       {50, 100, 25, 30}},
      {"mirror",
       {720, 1280},
       {720, 1280},
       1,
       0,
       {0, 0, 100, 100},
       {620, 0, 100, 100}},
      {"quarter turn, square",
       {720, 720},
       {720, 720},
       2,
       1,
       {0, 0, 100, 200},
       {520, 0, 200, 100}},
      {"half turn",
       {720, 1280},
       {720, 1280},
       2,
       2,
       {0, 0, 100, 200},
       {620, 1080, 100, 200}},
      {"three quarters, square",
       {720, 720},
       {720, 720},
       2,
       3,
       {0, 0, 100, 200},
       {0, 620, 200, 100}},
      // Only the centred 405 rows of a portrait capture are shown turned;
      // the centred face stays centred.
      {"quarter turn, equal portrait sizes",
       {720, 1280},
       {720, 1280},
       2,
       1,
       {310, 590, 100, 100},
       {271, 551, 177, 177}},
      {"quarter turn, landscape into portrait",
       {1280, 720},
       {720, 1280},
       2,
       1,
       {590, 310, 100, 100},
       {310, 590, 100, 100}},
      {"three quarters, landscape into portrait, mirrored",
       {1280, 720},
       {720, 1280},
       1,
       3,
       {0, 0, 100, 100},
       {0, 0, 100, 100}},
      {"cropped to the output ratio",
       {1280, 720},
       {640, 640},
       2,
       0,
       {100, 0, 400, 100},
       {0, 0, 195, 88}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto filter = MakeFilter(c.in, c.out, c.mirror, c.rotation);
    const ZyCVideoRoiConfigInfo mapped = filter->calculateRoiRegion(
        Entry(c.entry.x, c.entry.y, c.entry.w, c.entry.h, 7));
    ExpectRect(mapped, c.expected);
    EXPECT_EQ(mapped.roiStrength, 7);
    // Whatever the turn, a mapped region lies in the encoded picture.
    EXPECT_LE(mapped.roiRect.origin.x + mapped.roiRect.size.width, c.out.width);
    EXPECT_LE(mapped.roiRect.origin.y + mapped.roiRect.size.height,
              c.out.height);
  }
}

TEST(RoiRegionTransformFilterTest, ARegionOutsideTheShownPartIsEmptyInPlace) {
  auto filter = MakeFilter({720, 1280}, {720, 1280}, 2, 1);
  filter->setRoiConfig({Entry(10, 10, 50, 50), Entry(-100, 0, 50, 50),
                        Entry(300, 600, 20, 20), Entry(0, 0, NAN, 10)});
  const std::vector<ZyCVideoRoiConfigInfo> list =
      filter->transformRoiConfigArray();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(list[0].isEmpty());  // above the 405 rows shown
  EXPECT_TRUE(list[1].isEmpty());
  EXPECT_FALSE(list[2].isEmpty());
  EXPECT_TRUE(list[3].isEmpty());
  EXPECT_EQ(list[1].roiStrength, 3);
  EXPECT_EQ(list[0].ToEncoderEntry().width, 0);
}

TEST(RoiRegionTransformFilterTest, HugeInputsDoNotWrap) {
  auto filter = MakeFilter({4e9, 4e9}, {4e9, 2e9}, 2, 0);
  const ZyCVideoRoiConfigInfo mapped =
      filter->calculateRoiRegion(Entry(0, 1e9, 4e9, 2e9));
  ExpectRect(mapped, {0, 0, 4e9, 2e9});
}

TEST(RoiRegionTransformFilterTest, EncoderEntriesStayInTheirFieldRanges) {
  struct Case {
    ZyCVideoRoiConfigInfo entry;
    uint32_t x, y;
    int32_t w, h;
    uint8_t strength;
  } const kCases[] = {
      {Entry(10.7, 20.2, 30.9, 40.1, 5), 10, 20, 30, 40, 5},
      {Entry(-10, -5, 30, 40, 300), 0, 0, 20, 35, 255},
      {Entry(-50, 0, 30, 40, -4), 0, 0, 0, 0, 0},
      {Entry(1, 2, 1e12, 1e12, 1), 1, 2, 0x7fffffff, 0x7fffffff, 1},
  };
  for (const Case& c : kCases) {
    const video::RoiConfigInfo e = c.entry.ToEncoderEntry();
    EXPECT_EQ(e.x, c.x);
    EXPECT_EQ(e.y, c.y);
    EXPECT_EQ(e.width, c.w);
    EXPECT_EQ(e.height, c.h);
    EXPECT_EQ(e.strength, c.strength);
  }
}

class RoiFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zy_shim::CVPixelBufferCreate(nullptr, 720, 1280,
                                 zy_shim::kCVPixelFormatType_32BGRA, nullptr,
                                 &buffer_);
    frame_ = ZyCVideoFrame::initWithPixelBuffer(buffer_, 77);
    frame_->setOrientation(2);
    frame_->setMetaData(std::make_shared<video::PixelFrameMetaData>());
  }
  void TearDown() override { zy_shim::CVPixelBufferRelease(buffer_); }

  std::shared_ptr<ZyCVideoFrame> Run(ZyCRoiRegionTransformFilter* filter) {
    std::shared_ptr<ZyCVideoFrame> out;
    filter->processVideoFrame(
        frame_, [&](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef e) {
          EXPECT_FALSE(e);
          out = std::move(f);
        });
    return out;
  }

  zy_shim::CVPixelBufferRef buffer_ = nullptr;
  std::shared_ptr<ZyCVideoFrame> frame_;
};

TEST_F(RoiFrameTest, AttachesTheMappedListOrTheGivenOne) {
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip);
    auto filter = std::make_shared<ZyCRoiRegionTransformFilter>(nullptr);
    filter->setOutputSize(ZyCSize{360, 640});
    filter->setShouldSkipRoiRegionTransform(skip);
    filter->setRoiConfig({Entry(100, 200, 50, 60, 4), Entry(2000, 0, 9, 9)});
    std::shared_ptr<ZyCVideoFrame> out = Run(filter.get());
    ASSERT_TRUE(out);
    EXPECT_NE(out, frame_);
    EXPECT_EQ(out->pixelBuffer(), buffer_);
    EXPECT_EQ(out->pts(), 77u);
    EXPECT_EQ(out->orientation(), 2u);
    EXPECT_EQ(out->metaData(), frame_->metaData());
    EXPECT_EQ(*filter->inputSize(), (ZyCSize{720, 1280}));
    ASSERT_EQ(out->roiConfigArray().size(), 2u);
    const video::RoiConfigInfo& first = out->roiConfigArray()[0];
    EXPECT_EQ(first.x, skip ? 100u : 50u);
    EXPECT_EQ(first.y, skip ? 200u : 100u);
    EXPECT_EQ(first.width, skip ? 50 : 25);
    EXPECT_EQ(first.height, skip ? 60 : 30);
    EXPECT_EQ(first.strength, 4);
    EXPECT_EQ(out->roiConfigArray()[1].width, skip ? 9 : 0);
  }
  auto empty = std::make_shared<ZyCRoiRegionTransformFilter>(nullptr);
  std::shared_ptr<ZyCVideoFrame> out = Run(empty.get());
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->roiConfigArray().empty());
}

TEST_F(RoiFrameTest, ListSetFromAnotherThreadArrivesByTheQueue) {
  auto queue = std::make_shared<ZyCDispatchQueue>("roi-test");
  auto filter = std::make_shared<ZyCRoiRegionTransformFilter>(queue);
  std::thread other([&] {
    for (int i = 1; i <= 20; ++i)
      filter->setRoiConfig({Entry(0, 0, i, i)});
  });
  other.join();
  size_t seen = 0;
  queue->runSync([&] {
    std::shared_ptr<ZyCVideoFrame> out = Run(filter.get());
    seen = out ? out->roiConfigArray().size() : 0;
    ASSERT_EQ(seen, 1u);
    EXPECT_EQ(out->roiConfigArray()[0].width, 20);
  });
  EXPECT_EQ(seen, 1u);
}

}  // namespace
}  // namespace mavel
