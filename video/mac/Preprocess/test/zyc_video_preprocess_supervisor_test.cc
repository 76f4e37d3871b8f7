#include "video/mac/Preprocess/zyc_video_preprocess_supervisor.h"

#include <memory>

#include <gtest/gtest.h>

#include "shims/corevideo/cv_pixel_buffer.h"

namespace mavel {
namespace zyc_video_preprocess_supervisor_test {
namespace {

class CountingDelegate : public ZyCVideoPreprocessSupervisorDelegate {
 public:
  explicit CountingDelegate(ZyCVideoPreprocessSupervisor* supervisor)
      : supervisor_(supervisor) {}
  void preprocessSupervisorDidUpdateStrategy() override {
    ++reports;
    last = supervisor_->skipPreprocess();
  }
  int reports = 0;
  bool last = false;

 private:
  ZyCVideoPreprocessSupervisor* supervisor_;
};

class PreprocessSupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    delegate_ = std::make_shared<CountingDelegate>(&supervisor_);
    supervisor_.setDelegate(delegate_);
  }
  // A 640x360 capture encoded at 640x360 with no effect.
  void Capture(uint32_t format, uint64_t features) {
    supervisor_.setInputSize({640, 360});
    supervisor_.setOutputSize({640, 360});
    supervisor_.setOrientation(1);
    supervisor_.setEncoderFeatures(features);
    supervisor_.setInputFormat(format);
  }

  ZyCVideoPreprocessSupervisor supervisor_;
  std::shared_ptr<CountingDelegate> delegate_;
};

constexpr uint32_t kI420 = zy_shim::kCVPixelFormatType_420YpCbCr8Planar;
constexpr uint32_t kNv12 =
    zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;

TEST_F(PreprocessSupervisorTest, NeverSkipsAnNv12Capture) {
  for (uint64_t features : {0, 8, 16, 30, 0xff}) {
    Capture(kNv12, features);
    EXPECT_FALSE(supervisor_.skipPreprocess()) << features;
  }
  EXPECT_EQ(delegate_->reports, 0);
}

TEST_F(PreprocessSupervisorTest,
       EncodeSizeChangeStopsSkippingOnlyWithoutScaling) {
  struct Case {
    uint64_t features;
    bool skipsAtEqualSize;
    bool skipsAfterScale;
  };
  const Case kCases[] = {
      {8, true, false},  // the software encoder cannot scale
      {30, true, true},  // the hardware encoder scales by itself
      {16, false, false},
  };
  for (const Case& c : kCases) {
    ZyCVideoPreprocessSupervisor supervisor;
    auto delegate = std::make_shared<CountingDelegate>(&supervisor);
    supervisor.setDelegate(delegate);
    supervisor.setInputSize({640, 360});
    supervisor.setOutputSize({640, 360});
    supervisor.setEncoderFeatures(c.features);
    supervisor.setInputFormat(kI420);
    EXPECT_EQ(supervisor.skipPreprocess(), c.skipsAtEqualSize) << c.features;
    supervisor.setOutputSize({320, 180});
    EXPECT_EQ(supervisor.skipPreprocess(), c.skipsAfterScale) << c.features;
    const int flips = (c.skipsAtEqualSize ? 1 : 0) +
                      (c.skipsAtEqualSize != c.skipsAfterScale ? 1 : 0);
    EXPECT_EQ(delegate->reports, flips) << c.features;
  }
}

TEST_F(PreprocessSupervisorTest, MirroringStopsSkippingForTheHardwareEncoder) {
  Capture(kI420, 30);
  ASSERT_TRUE(supervisor_.skipPreprocess());
  supervisor_.setMirrorMode(1);
  EXPECT_FALSE(supervisor_.skipPreprocess());
  supervisor_.setMirrorMode(2);
  EXPECT_TRUE(supervisor_.skipPreprocess());
  EXPECT_EQ(delegate_->reports, 3);
}

TEST_F(PreprocessSupervisorTest, EveryEffectAndSwappedChannelsStopSkipping) {
  using Setter = void (ZyCVideoPreprocessSupervisor::*)(bool);
  const Setter kSetters[] = {
      &ZyCVideoPreprocessSupervisor::setBeautyFilterEnabled,
      &ZyCVideoPreprocessSupervisor::setLutFilterEnabled,
      &ZyCVideoPreprocessSupervisor::setCustomFilterEnabled,
      &ZyCVideoPreprocessSupervisor::setRoiRegionTransformFilterEnabled,
      &ZyCVideoPreprocessSupervisor::setWatermarkFilterEnabled,
  };
  Capture(kI420, 8);
  ASSERT_TRUE(supervisor_.skipPreprocess());
  for (Setter set : kSetters) {
    (supervisor_.*set)(true);
    EXPECT_FALSE(supervisor_.skipPreprocess());
    (supervisor_.*set)(false);
    EXPECT_TRUE(supervisor_.skipPreprocess());
  }
  // Not watched: it takes effect at the next real change.
  supervisor_.setSwapColorChannels(true);
  EXPECT_TRUE(supervisor_.skipPreprocess());
  supervisor_.setRotation(1);
  supervisor_.setRotation(0);
  EXPECT_FALSE(supervisor_.skipPreprocess());
}

TEST_F(PreprocessSupervisorTest, ReportsOncePerFlipAndNotForEqualValues) {
  Capture(kI420, 8);
  ASSERT_EQ(delegate_->reports, 1);
  EXPECT_TRUE(delegate_->last);
  // Values it already has: no recomputation, no report.
  for (int i = 0; i < 3; ++i) {
    supervisor_.setBeautyFilterEnabled(false);
    supervisor_.setInputFormat(kI420);
    supervisor_.setOutputSize({640, 360});
    supervisor_.setOrientation(1);
  }
  EXPECT_EQ(delegate_->reports, 1);
  // An unwatched change shows that equal values recompute nothing.
  supervisor_.setSwapColorChannels(true);
  supervisor_.setBeautyFilterEnabled(false);
  supervisor_.setMirrorMode(2);
  EXPECT_TRUE(supervisor_.skipPreprocess());
  supervisor_.setSwapColorChannels(false);
  // Two changes that both keep the decision at "process": one report.
  supervisor_.setBeautyFilterEnabled(true);
  supervisor_.setLutFilterEnabled(true);
  EXPECT_EQ(delegate_->reports, 2);
  EXPECT_FALSE(delegate_->last);
  supervisor_.setBeautyFilterEnabled(false);
  EXPECT_EQ(delegate_->reports, 2);
  supervisor_.setLutFilterEnabled(false);
  EXPECT_EQ(delegate_->reports, 3);
  EXPECT_TRUE(delegate_->last);
}

TEST_F(PreprocessSupervisorTest, AGoneDelegateIsNotCalled) {
  delegate_.reset();
  Capture(kI420, 8);
  EXPECT_TRUE(supervisor_.skipPreprocess());
}

}  // namespace
}  // namespace zyc_video_preprocess_supervisor_test
}  // namespace mavel
