#include "video/mac/Capture/zyc_still_image_capturer.h"

#include <mutex>
#include <vector>

#include "gtest/gtest.h"
#include "shims/uikit/cg_image.h"
#include "video/mac/Utils/Image/zyc_image_utils.h"

namespace mavel {
namespace zyc_still_image_capturer_test {
namespace {

class Counter : public ZyIVideoBindable {
 public:
  void processVideoFrameResult(
      const std::shared_ptr<ZyCVideoFrameResult>& result) override {
    std::lock_guard<std::mutex> hold(mutex);
    if (result->videoFrame())
      ++frames;
  }
  std::mutex mutex;
  int frames = 0;
};

std::shared_ptr<zy_shim::UIImage> Picture() {
  static uint8_t px[4 * 2 * 4] = {};
  return ZyCImageUtils::imageFromCgImage(zy_shim::CGImageCreate(
      4, 2, 8, 32, 16, nullptr, zy_shim::kCGImageAlphaPremultipliedLast, px));
}

class ZyCStillImageCapturerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capturer_ = ZyCStillImageCapturer::create(queue_, output_);
    capturer_->setManualTicksForTesting(true);
  }
  void Flush() {
    for (int i = 0; i < 2; ++i) {
      output_->runSync([] {});
      queue_->runSync([] {});
    }
  }
  double Interval() {
    double interval = 0;
    output_->runSync(
        [&] { interval = capturer_->timedOutputForTesting()->interval(); });
    return interval;
  }
  void Tick() {
    output_->runSync(
        [this] { capturer_->timedOutputForTesting()->outputObject(); });
  }

  std::shared_ptr<ZyCDispatchQueue> queue_ =
      std::make_shared<ZyCDispatchQueue>("test.capture");
  std::shared_ptr<ZyCDispatchQueue> output_ =
      std::make_shared<ZyCDispatchQueue>("test.output");
  std::shared_ptr<ZyCStillImageCapturer> capturer_;
};

TEST_F(ZyCStillImageCapturerTest,
       TenFramesPerSecondUntilAConfigurationSaysFifteen) {
  EXPECT_DOUBLE_EQ(Interval(), 100);
  ZyCVideoCaptureConfig config;  // 15 by default
  capturer_->applyConfigs(config);
  Flush();
  EXPECT_NEAR(Interval(), 1000.0 / 15, 1e-9);
  capturer_->setFrameRate(0);  // keeps 15
  Flush();
  EXPECT_NEAR(Interval(), 1000.0 / 15, 1e-9);
}

TEST_F(ZyCStillImageCapturerTest, SameImageTwiceIsPushedOnceAndRepeats) {
  auto counter = std::make_shared<Counter>();
  capturer_->addObserver(counter);
  Flush();
  EXPECT_TRUE(capturer_->isRunning());
  auto image = Picture();
  ASSERT_TRUE(image);
  capturer_->setStillImage(image);
  capturer_->setStillImage(image);
  Flush();
  EXPECT_EQ(capturer_->pushCountForTesting(), 1);
  for (int i = 0; i < 3; ++i)
    Tick();
  EXPECT_EQ(counter->frames, 3);
  capturer_->setStillImage(nullptr);  // no picture: output stops
  Flush();
  Tick();
  EXPECT_EQ(counter->frames, 3);
  capturer_->removeObserver(counter);
  Flush();
  EXPECT_FALSE(capturer_->isRunning());
}

}  // namespace
}  // namespace zyc_still_image_capturer_test
}  // namespace mavel
