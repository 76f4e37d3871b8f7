#include "video/mac/Preprocess/zyc_video_preprocess_controller.h"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/synchronization/lock.h"
#include "video/mac/Preprocess/test/effect_test_util.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"
#include "video/mac/graphics/gl/test/gl_test_util.h"

namespace mavel {
namespace zyc_video_preprocess_controller_test {
namespace {

using zy_shim::CVPixelBufferRef;

// The encoders: keep what reaches them.
class Sink : public ZyIVideoBindable {
 public:
  std::shared_ptr<ZyIVideoBindable> bindTo(
      std::shared_ptr<ZyIVideoBindable> next) override {
    return next ? next : shared_from_this();
  }
  void processVideoFrameResult(
      const std::shared_ptr<ZyCVideoFrameResult>& result) override {
    mav_base::AutoLock hold(lock_);
    frames_.push_back(result->videoFrame());
  }
  std::vector<std::shared_ptr<ZyCVideoFrame>> frames() const {
    mav_base::AutoLock hold(lock_);
    return frames_;
  }

 private:
  mutable mav_base::Lock lock_;
  std::vector<std::shared_ptr<ZyCVideoFrame>> frames_;
};

// A preview tap: keeps what it sees and passes it on, as a renderer does.
class Tap : public ZyCVideoBindableObject {
 public:
  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override {
    {
      mav_base::AutoLock hold(lock_);
      frames_.push_back(frame);
    }
    onComplete(frame, nullptr);
  }
  std::vector<std::shared_ptr<ZyCVideoFrame>> frames() const {
    mav_base::AutoLock hold(lock_);
    return frames_;
  }

 private:
  mutable mav_base::Lock lock_;
  std::vector<std::shared_ptr<ZyCVideoFrame>> frames_;
};

class LogLines : public ZyCVideoLoggerDelegate {
 public:
  void onVideoLogMessage(const std::string& message, int level) override {
    mav_base::AutoLock hold(lock_);
    lines_.push_back(std::to_string(level) + " " + message);
  }
  std::vector<std::string> lines() const {
    mav_base::AutoLock hold(lock_);
    return lines_;
  }

 private:
  mutable mav_base::Lock lock_;
  std::vector<std::string> lines_;
};

class VideoPreprocessControllerTest : public testing_gl::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped())
      return;
    controller_ = ZyCVideoPreprocessController::initWithQueue(queue_, context_);
    encoders_ = std::make_shared<Sink>();
    controller_->bindTo(encoders_);
  }
  void TearDown() override {
    if (controller_) {
      RunGl([&] { controller_.reset(); });
    }
    testing_gl::MakeAppActive();
    GlTest::TearDown();
  }
  void Flush() {
    queue_->runSync([] {});
  }
  // A frame of a captured buffer of `type` (its planes a flat grey).
  std::shared_ptr<ZyCVideoFrame> Captured(zy_shim::OSType type,
                                          size_t width,
                                          size_t height) {
    const size_t bytes = type == zy_shim::kCVPixelFormatType_32BGRA
                             ? width * height * 4
                             : width * height * 3 / 2;
    CVPixelBufferRef buffer = testing_gl::MakeBuffer(
        type, width, height, std::vector<uint8_t>(bytes, 128));
    std::shared_ptr<ZyCVideoFrame> frame =
        ZyCVideoFrame::initWithPixelBuffer(buffer, 1);
    zy_shim::CVPixelBufferRelease(buffer);
    return frame;
  }
  // As the producer does: on the queue, the GL stages make their context
  // current themselves.
  void Send(const std::shared_ptr<ZyCVideoFrame>& frame) {
    queue_->runSync([&] {
      controller_->processVideoFrameResult(
          std::make_shared<ZyCVideoFrameResult>(frame, nullptr));
    });
  }
  // The stages from the YUV-to-RGB stage on, following the links as they
  // are now, up to the RGB-to-YUV stage or the chain's end.
  std::vector<ZyIVideoBindable*> Chain() {
    std::vector<ZyIVideoBindable*> chain;
    queue_->runSync([&] {
      std::shared_ptr<ZyIVideoBindable> node = controller_->yuvToRgbFilter();
      while (node && chain.size() < 16) {
        chain.push_back(node.get());
        if (node == controller_->rgbToYuvFilter())
          break;
        auto* object = dynamic_cast<ZyCVideoBindableObject*>(node.get());
        node = object ? object->nextBindable() : nullptr;
      }
    });
    return chain;
  }

  std::shared_ptr<ZyCVideoPreprocessController> controller_;
  std::shared_ptr<Sink> encoders_;
};

TEST_F(VideoPreprocessControllerTest,
       UntouchedCaptureReachesTheEncodersAsTheSameFrame) {
  // An I420 video-range capture of the encode size, an encoder that takes
  // the captured buffer, no effect.
  controller_->setOutputResolution({320, 240});
  controller_->setEncoderFeatures(8);
  const std::shared_ptr<ZyCVideoFrame> frame =
      Captured(zy_shim::kCVPixelFormatType_420YpCbCr8Planar, 320, 240);
  Send(frame);
  ASSERT_EQ(encoders_->frames().size(), 1u);
  EXPECT_EQ(encoders_->frames()[0], frame);

  // With a preview tap the chain runs for the tap alone.
  auto preview = std::make_shared<Tap>();
  controller_->setLocalRenderer(preview);
  Send(frame);
  ASSERT_EQ(encoders_->frames().size(), 2u);
  EXPECT_EQ(encoders_->frames()[1], frame);
  ASSERT_EQ(preview->frames().size(), 1u);
  EXPECT_NE(preview->frames()[0], frame);
  EXPECT_FALSE(preview->frames()[0]->pixelBuffer());

  // A mirror changes the picture: the encoders get the chain's frame.
  controller_->enableOutputMirror(true);
  Send(frame);
  ASSERT_EQ(encoders_->frames().size(), 3u);
  EXPECT_NE(encoders_->frames()[2], frame);
  EXPECT_EQ(preview->frames().size(), 2u);
}

TEST_F(VideoPreprocessControllerTest, EncodeTransformFollowsTheOutputFormat) {
  struct Case {
    uint64_t format;
    bool transform;
  } const kCases[] = {{2, true}, {5, false}, {4, true}, {5, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.format);
    controller_->setOutputFormat(c.format);
    Flush();
    const std::vector<ZyIVideoBindable*> chain = Chain();
    ZyIVideoBindable* transform = controller_->encodeTransformFilter().get();
    ZyIVideoBindable* rgbToYuv = controller_->rgbToYuvFilter().get();
    ASSERT_GE(chain.size(), 3u);
    EXPECT_EQ(chain.back(), rgbToYuv);
    EXPECT_EQ(chain[chain.size() - 2] == transform, c.transform);
    queue_->runSync([&] {
      const bool shared = controller_->rgbToYuvFilter()->frameCoords() ==
                          controller_->encodeTransformFilter()->frameCoords();
      // Fresh coordinates with the transform in the chain: it already
      // turned and mirrored the picture.
      EXPECT_EQ(shared, !c.transform);
      if (c.transform) {
        EXPECT_EQ(controller_->rgbToYuvFilter()->frameCoords()->rotation(), 0u);
        EXPECT_EQ(controller_->rgbToYuvFilter()->frameCoords()->mirrorMode(),
                  2u);
      }
    });
  }
}

TEST_F(VideoPreprocessControllerTest, WatermarkPlacementFollowsItsVisibility) {
  const auto image = testing_fx::MakeImage(testing_fx::Fixture(16, 16));
  const zy_shim::CGRect rect = zy_shim::CGRectMake(0.1, 0.1, 0.2, 0.2);
  struct Case {
    bool local;
    uint64_t format;
  } const kCases[] = {{false, 5}, {false, 2}, {true, 5}, {true, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.local << " " << c.format);
    controller_->setOutputFormat(c.format);
    controller_->setWatermark(image, rect, c.local);
    Flush();
    const std::vector<ZyIVideoBindable*> chain = Chain();
    ZyIVideoBindable* watermark = controller_->watermark().get();
    ZyIVideoBindable* transform = controller_->encodeTransformFilter().get();
    ASSERT_TRUE(watermark);
    std::vector<ZyIVideoBindable*> expected = {
        controller_->yuvToRgbFilter().get(),
        controller_->beautifyFilter().get()};
    if (c.local)
      expected.push_back(watermark);
    if (!c.local || c.format != 5)
      expected.push_back(transform);
    if (!c.local)
      expected.push_back(watermark);
    expected.push_back(controller_->rgbToYuvFilter().get());
    EXPECT_EQ(chain, expected);
    queue_->runSync([&] {
      EXPECT_TRUE(controller_->supervisor()->watermarkFilterEnabled());
    });
  }
  controller_->setOutputFormat(5);
  controller_->setWatermark(nullptr, rect, false);
  Flush();
  EXPECT_EQ(Chain().size(), 3u);
  queue_->runSync([&] {
    EXPECT_FALSE(controller_->watermark());
    EXPECT_FALSE(controller_->supervisor()->watermarkFilterEnabled());
  });
}

TEST_F(VideoPreprocessControllerTest, LevelsOutOfRangeAreClampedAndLogged) {
  auto log = std::make_shared<LogLines>();
  ZyCVideoLogger::sharedInstance()->setDelegate(log);
  struct Case {
    void (ZyCVideoPreprocessController::*set)(float);
    float given;
    float applied;
    const char* line;  // Empty when in range.
  } const kCases[] = {
      {&ZyCVideoPreprocessController::setBeautyLevel, 1.5f, 1.0f,
       "2 setBeautyLevel level 1.500000 out of range"},
      {&ZyCVideoPreprocessController::setBeautyLevel, -0.2f, 0.0f,
       "2 setBeautyLevel level -0.200000 out of range"},
      {&ZyCVideoPreprocessController::setBeautyLevel, 0.25f, 0.25f, ""},
      {&ZyCVideoPreprocessController::setWhitenessLevel, 2.0f, 1.0f,
       "2 setWhitenessLevel level 2.000000 out of range"},
      {&ZyCVideoPreprocessController::setRuddinessLevel, -1.0f, 0.0f,
       "2 setRuddinessLevel level -1.000000 out of range"},
      {&ZyCVideoPreprocessController::setImageFilterStrength, 3.0f, 1.0f,
       "2 setImageFilterStrength strength 3.000000 out of range"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.given);
    const size_t before = log->lines().size();
    (controller_.get()->*c.set)(c.given);
    Flush();
    const std::vector<std::string> lines = log->lines();
    if (*c.line) {
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_EQ(lines.back(), c.line);
    } else {
      EXPECT_EQ(lines.size(), before);
    }
    queue_->runSync([&] {
      const ZyCBeautifyFilter& beauty = *controller_->beautifyFilter();
      float applied = controller_->config().imageFilterStrength;
      if (c.set == &ZyCVideoPreprocessController::setBeautyLevel)
        applied = beauty.beautyLevel();
      else if (c.set == &ZyCVideoPreprocessController::setWhitenessLevel)
        applied = beauty.whitenessLevel();
      else if (c.set == &ZyCVideoPreprocessController::setRuddinessLevel)
        applied = beauty.ruddinessLevel();
      EXPECT_FLOAT_EQ(applied, c.applied);
    });
  }
  ZyCVideoLogger::sharedInstance()->setDelegate({});
}

TEST_F(VideoPreprocessControllerTest, SameFilterImageKeepsTheFilter) {
  const auto table = testing_fx::MakeImage(testing_fx::Picture(512, 512));
  const auto other = testing_fx::MakeImage(testing_fx::Picture(512, 512));
  controller_->setImageFilterStrength(0.4f);
  controller_->setImageFilterImage(table);
  std::shared_ptr<ZyCLookupFilter> first;
  queue_->runSync([&] { first = controller_->lutFilter(); });
  ASSERT_TRUE(first);
  EXPECT_DOUBLE_EQ(first->leftIntensity(), 0.4f);
  first->setLeftIntensity(0.7);
  controller_->setImageFilterImage(table);
  queue_->runSync([&] {
    EXPECT_EQ(controller_->lutFilter(), first);
    EXPECT_DOUBLE_EQ(controller_->lutFilter()->leftIntensity(), 0.7);
  });
  // After a two-table filter the same image makes a single-table one.
  controller_->setImageFilterLeftImage(table, 0.5f, other, 0.5f, 0.3f);
  std::shared_ptr<ZyCLookupFilter> group;
  queue_->runSync([&] { group = controller_->lutFilter(); });
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->isGroupLUT());
  controller_->setImageFilterLeftImage(table, 0.2f, other, 0.6f, 0.5f);
  queue_->runSync([&] {
    EXPECT_EQ(controller_->lutFilter(), group);
    EXPECT_DOUBLE_EQ(group->rightIntensity(), 0.6f);
  });
  controller_->setImageFilterImage(table);
  queue_->runSync([&] {
    ASSERT_TRUE(controller_->lutFilter());
    EXPECT_NE(controller_->lutFilter(), group);
    EXPECT_FALSE(controller_->lutFilter()->isGroupLUT());
    EXPECT_TRUE(controller_->supervisor()->lutFilterEnabled());
  });
  controller_->setImageFilterImage(nullptr);
  queue_->runSync([&] {
    EXPECT_FALSE(controller_->lutFilter());
    EXPECT_FALSE(controller_->supervisor()->lutFilterEnabled());
  });
}

TEST_F(VideoPreprocessControllerTest, InputRatioFollowsTheGSensor) {
  struct Case {
    bool enabled;
    uint64_t mode;
    int32_t engineHome;  // 2 becomes the landscape home 3.
    ZyCSize size;
    double ratio;
  } const kCases[] = {
      {false, 0, 0, {720, 1280}, 720.0 / 1280},
      {true, 1, 0, {720, 1280}, 0.5625},
      {true, 1, 0, {1280, 720}, 0.5625},
      {true, 3, 2, {720, 1280}, 1280.0 / 720},
      // Engine orientation 3 becomes the portrait home 1.
      {true, 3, 3, {720, 1280}, 720.0 / 1280},
      // A zero width changes nothing.
      {true, 3, 3, {0, 1280}, 720.0 / 1280},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.mode << " " << c.size.width);
    queue_->runSync([&] { controller_->gSensor()->setEnabled(c.enabled); });
    controller_->setGSensorMode(c.mode, c.engineHome);
    controller_->setOutputResolution(c.size);
    std::optional<double> ratio;
    queue_->runSync(
        [&] { ratio = controller_->yuvToRgbFilter()->outputRatio(); });
    ASSERT_TRUE(ratio);
    EXPECT_DOUBLE_EQ(*ratio, c.ratio);
  }
}

TEST_F(VideoPreprocessControllerTest, BackgroundKeepsEncodingAndStopsPreview) {
  auto preview = std::make_shared<Tap>();
  controller_->setLocalRenderer(preview);
  controller_->setOutputFormat(4);
  controller_->setOutputResolution({160, 120});
  const std::shared_ptr<ZyCVideoFrame> frame = Captured(
      zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 320, 240);
  Send(frame);
  ASSERT_EQ(encoders_->frames().size(), 1u);
  EXPECT_EQ(preview->frames().size(), 1u);

  testing_gl::SendAppToBackground();
  Flush();
  queue_->runSync(
      [&] { EXPECT_EQ(controller_->tail(), controller_->rgbToYuvFilter()); });
  Send(frame);
  ASSERT_EQ(encoders_->frames().size(), 2u);
  const std::shared_ptr<ZyCVideoFrame> encoded = encoders_->frames()[1];
  ASSERT_TRUE(encoded->pixelBuffer());
  EXPECT_EQ(zy_shim::CVPixelBufferGetWidth(encoded->pixelBuffer()), 160u);
  EXPECT_EQ(zy_shim::CVPixelBufferGetHeight(encoded->pixelBuffer()), 120u);
  EXPECT_EQ(preview->frames().size(), 1u);

  testing_gl::MakeAppActive();
  Flush();
  Send(frame);
  EXPECT_EQ(encoders_->frames().size(), 3u);
  EXPECT_EQ(preview->frames().size(), 2u);
}

TEST_F(VideoPreprocessControllerTest, RegionsOfInterestJoinAndLeaveTheChain) {
  controller_->setOutputResolution({320, 240});
  Flush();
  queue_->runSync([&] {
    controller_->setRoiConfig({video::RoiConfigInfo{100, 200, 50, 60, 7}},
                              false);
    const std::shared_ptr<ZyCRoiRegionTransformFilter>& roi =
        controller_->roiRegionTransformFilter();
    ASSERT_TRUE(roi);
    EXPECT_EQ(roi->frameCoords(),
              controller_->encodeTransformFilter()->frameCoords());
    EXPECT_EQ(roi->outputSize(), (ZyCSize{320, 240}));
    EXPECT_FALSE(roi->shouldSkipRoiRegionTransform());
    EXPECT_TRUE(controller_->supervisor()->roiRegionTransformFilterEnabled());
  });
  Flush();  // The list is set on the queue.
  queue_->runSync([&] {
    ASSERT_EQ(controller_->roiRegionTransformFilter()->roiConfigArray().size(),
              1u);
    EXPECT_EQ(controller_->roiRegionTransformFilter()
                  ->roiConfigArray()[0]
                  .roiRect.size.width,
              50);
  });
  std::vector<ZyIVideoBindable*> chain = Chain();
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(chain[2], controller_->roiRegionTransformFilter().get());
  queue_->runSync([&] { controller_->enableRoiEncoding(false); });
  EXPECT_EQ(Chain().size(), 3u);
  queue_->runSync([&] {
    EXPECT_FALSE(controller_->roiRegionTransformFilter());
    EXPECT_FALSE(controller_->supervisor()->roiRegionTransformFilterEnabled());
  });
}

}  // namespace
}  // namespace zyc_video_preprocess_controller_test
}  // namespace mavel

namespace mavel {
namespace zyc_video_preprocess_controller_test {
namespace {

// Without a GL context (none could be made) nothing is drawn: frames reach
// the encoders as captured and the setters change nothing, never crash.
TEST(VideoPreprocessControllerWithoutGlTest, FramesPassAsCaptured) {
  std::shared_ptr<ZyCDispatchQueue> queue =
      ZyCDispatchQueue::createEncodeQueue();
  auto controller = ZyCVideoPreprocessController::initWithQueue(queue, nullptr);
  ASSERT_TRUE(controller);
  auto encoders = std::make_shared<Sink>();
  controller->bindTo(encoders);
  controller->setOutputResolution({320, 240});
  controller->setEncoderFeatures(8);
  controller->enableOutputMirror(true);
  controller->setBeautyLevel(5);
  controller->setLocalRenderer(std::make_shared<Tap>());
  queue->runSync([&] {
    controller->setRoiConfig({video::RoiConfigInfo{}}, false);
    controller->setupStreamLine();
  });
  CVPixelBufferRef buffer = testing_gl::MakeBuffer(
      zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 64, 48,
      std::vector<uint8_t>(64 * 48 * 3 / 2, 128));
  std::shared_ptr<ZyCVideoFrame> frame =
      ZyCVideoFrame::initWithPixelBuffer(buffer, 1);
  zy_shim::CVPixelBufferRelease(buffer);
  queue->runSync([&] {
    controller->processVideoFrameResult(
        std::make_shared<ZyCVideoFrameResult>(frame, nullptr));
  });
  ASSERT_EQ(encoders->frames().size(), 1u);
  EXPECT_EQ(encoders->frames()[0], frame);
  queue->runSync([&] { controller.reset(); });
}

}  // namespace
}  // namespace zyc_video_preprocess_controller_test
}  // namespace mavel
