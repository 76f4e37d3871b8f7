#include "video/mac/Capture/zyc_video_producer.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "video/mac/Capture/ScreenShare/zyc_ios_screen_capturer.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {
namespace zyc_video_producer_test {
namespace {

// A capturer of any type: it runs while it has observers and records what
// the producer asks of it.
class FakeCapturer : public ZyIVideoCaptureInterface,
                     public ZyICameraCapturerInterface,
                     public ZyICustomCapturerInterface,
                     public ZyIScreenCaptureInterface,
                     public ZyIIOSScreenCapturerInterface {
 public:
  explicit FakeCapturer(int32_t type) : type_(type) {}

  void addObserver(std::shared_ptr<ZyIVideoBindable> s) override {
    std::lock_guard<std::mutex> hold(mutex);
    observers.insert(s);
  }
  void removeObserver(const std::shared_ptr<ZyIVideoBindable>& s) override {
    std::lock_guard<std::mutex> hold(mutex);
    observers.erase(s);
  }
  void applyConfigs(const ZyCVideoCaptureConfig& config) override {
    std::lock_guard<std::mutex> hold(mutex);
    expected = config.encodeExpectResolution;
  }
  void setFrameRate(int64_t) override {}
  void captureFrame(FrameBlock) override {}
  void start() override {}
  void stop() override {}
  bool isRunning() override {
    std::lock_guard<std::mutex> hold(mutex);
    return !observers.empty();
  }
  int32_t captureType() override { return type_; }
  std::weak_ptr<ZyIScreenCaptureDelegate> delegate() override { return {}; }
  void setDelegate(std::weak_ptr<ZyIScreenCaptureDelegate>) override {}

  void setCaptureResolution(zy_shim::CGSize) override {}
  bool isFrontCamera() override { return true; }
  void setFront(bool) override {}
  bool isZoomSupported() override { return false; }
  double zoomMaxRatio() override { return 1; }
  void enableZoom(bool) override {}
  void setZoomScale(double, bool) override {}
  bool isAutoFocusSupported() override { return false; }
  void enablesFaceDetect(bool) override {}
  void setFocusPosition(zy_shim::CGPoint) override {}
  bool isTorchSupported() override { return false; }
  void setTorchOn(bool) override {}
  bool isFaceDetectEnabled() override { return false; }
  void setExposureTargetBias(float) override {}

  void sendVideoFrame(const std::shared_ptr<ZyCVideoFrame>&) override {}
  void enableTranscodingMode(bool enabled) override {
    transcoding.store(enabled);
  }

  zy_shim::CGSize screenSize() override {
    std::lock_guard<std::mutex> hold(mutex);
    return screen;
  }
  void setBitrate(int64_t) override {}
  void setEncodeParams(const video::EncodeParams*) override { ++screenParams; }
  void setVideoEncodeParams(const video::VideoEncodeParams*) override {}
  void requestKeyFrame() override { ++keyRequests; }
  int32_t features() override { return 0; }

  std::mutex mutex;
  std::set<std::shared_ptr<ZyIVideoBindable>> observers;
  std::optional<zy_shim::CGSize> expected;
  zy_shim::CGSize screen;
  std::atomic<bool> transcoding{false};
  std::atomic<int> screenParams{0};
  std::atomic<int> keyRequests{0};

 private:
  const int32_t type_;
};

class Recorder : public ZyIVideoProducerDelegate,
                 public ZyCCustomVideoRendererDelegate,
                 public ZyCVideoLoggerDelegate {
 public:
  void onVideoProducerCameraStarted(ZyCVideoProducer*) override {
    Add("camera_started");
  }
  void onVideoProducerCameraInterrupted(ZyCVideoProducer*,
                                        int64_t reason) override {
    Add("interrupted " + std::to_string(reason));
  }
  void onVideoProducerCameraInterruptionEnd(ZyCVideoProducer*) override {
    Add("interruption_end");
  }
  void onVideoProducerScreenStarted(ZyCVideoProducer*) override {
    Add("screen_started");
  }
  void onVideoProducerScreenStopped(ZyCVideoProducer*, bool manual) override {
    Add("screen_stopped " + std::to_string(manual));
  }
  void onGLContextCreated(ZyCVideoProducer*) override { Add("gl_created"); }
  void onGLContextDestroy(ZyCVideoProducer*) override { Add("gl_destroy"); }
  void onVideoLogMessage(const std::string& message, int level) override {
    if (message.find("setEncodeParams:") != std::string::npos)
      Add("log " + std::to_string(level));
  }
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> hold(mutex);
    events.push_back(event);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(mutex);
    return std::move(events);
  }
  size_t Count(const std::string& event) {
    std::lock_guard<std::mutex> hold(mutex);
    return std::count(events.begin(), events.end(), event);
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

class ZyCVideoProducerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    producer_ = ZyCVideoProducer::create();
    producer_->setDelegate(recorder_);
    producer_->setCapturerMakerForTesting([this](int32_t type) {
      ++made_;
      capturer_ = std::make_shared<FakeCapturer>(type);
      return capturer_;
    });
    producer_->flush();
  }
  void TearDown() override {
    producer_->stopCapture();
    producer_->flush();
    ZyCVideoLogger::sharedInstance()->setDelegate({});
  }
  void Start(int32_t type) {
    producer_->startCapture(type);
    producer_->flush();
  }
  void Params(int32_t stream, int32_t w, int32_t h) {
    video::EncodeParams params;
    params.width = w;
    params.height = h;
    producer_->setEncodeParams(params, stream);
    producer_->flush();
  }
  ZyCSize Resolution(int32_t stream) {
    ZyCSize size;
    producer_->queue()->runSync([&] {
      size = producer_->encoderForStream(stream)->config()->resolution();
    });
    return size;
  }

  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<ZyCVideoProducer> producer_;
  std::shared_ptr<FakeCapturer> capturer_;
  int made_ = 0;
};

TEST_F(ZyCVideoProducerTest, ChainPerCaptureType) {
  struct Case {
    int32_t type;
    bool renderAndSnapshot;
    bool preprocessed;
  };
  const Case kCases[] = {
      {1, false, true}, {1, true, true},  {4, false, true},  {4, true, true},
      {5, false, true}, {5, true, true},  {2, false, false}, {3, false, false},
      {2, true, false}, {3, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << "type " << c.type << " render " << c.renderAndSnapshot);
    producer_ = ZyCVideoProducer::create();
    producer_->setCapturerMakerForTesting(
        [](int32_t type) { return std::make_shared<FakeCapturer>(type); });
    if (c.renderAndSnapshot) {
      producer_->setCustomRender(recorder_, 1, 1);
      producer_->snapshotFromSource(0,
                                    [](std::shared_ptr<zy_shim::UIImage>) {});
    }
    Start(c.type);
    producer_->queue()->runSync([&] {
      auto report = producer_->captureReport()->nextBindable();
      if (!c.preprocessed) {
        EXPECT_EQ(report, producer_->encoderGroup());
      } else {
        EXPECT_EQ(report, producer_->preprocessor());
        auto next = producer_->preprocessor()->nextBindable();
        if (c.renderAndSnapshot) {
          EXPECT_EQ(next, producer_->renderReporter());
          EXPECT_EQ(producer_->renderReporter()->nextBindable(),
                    producer_->streamSnapshot());
          next = producer_->streamSnapshot()->nextBindable();
        }
        EXPECT_EQ(next, producer_->encoderGroup());
      }
      EXPECT_EQ(producer_->encoderGroup()->nextBindable(),
                producer_->resultHandler());
    });
    producer_->stopCapture();
    producer_->flush();
  }
}

TEST_F(ZyCVideoProducerTest, PausedChainEndsAtTheReportAndRestartOnlyResumes) {
  Start(1);
  EXPECT_EQ(1u, recorder_->Count("camera_started"));
  producer_->pauseCapture();
  producer_->flush();
  producer_->queue()->runSync(
      [&] { EXPECT_EQ(nullptr, producer_->captureReport()->nextBindable()); });
  recorder_->Take();
  // The capturer still runs: only the pause is cleared.
  Start(1);
  EXPECT_EQ(1, made_);
  EXPECT_TRUE(recorder_->Take().empty());
  producer_->queue()->runSync([&] {
    EXPECT_FALSE(producer_->isPausing());
    EXPECT_EQ(producer_->preprocessor(),
              producer_->captureReport()->nextBindable());
  });
  // A second start while running is ignored, whatever its type.
  Start(4);
  EXPECT_EQ(1, made_);
  EXPECT_EQ(1, producer_->capturer()->captureType());
}

TEST_F(ZyCVideoProducerTest, EqualParamsLoggedOnceButStillGivenToTheEncoder) {
  ZyCVideoLogger::sharedInstance()->setDelegate(recorder_);
  video::EncodeParams params;
  params.bitrate = 800;
  producer_->setEncodeParams(params, 0);
  producer_->flush();
  producer_->queue()->runSync([&] {
    video::EncodeParams other;
    other.bitrate = 500;
    producer_->encoderForStream(0)->setEncodeParams(other);
  });
  producer_->setEncodeParams(params, 0);
  producer_->setEncodeParams(video::EncodeParams(), 0);
  producer_->flush();
  EXPECT_EQ(1u, recorder_->Count("log 1"));
  producer_->queue()->runSync([&] {
    EXPECT_EQ(800, producer_->encoderForStream(0)->config()->bitrate());
  });
}

TEST_F(ZyCVideoProducerTest, MaximumEncodeSizeFollowsThe4kSwitch) {
  for (bool fourK : {false, true}) {
    ServerVideoConfig config;
    config.enable_4k_resolution = fourK;
    producer_->setServerConfig(config);
    Params(0, 640, 360);
    producer_->queue()->runSync([&] {
      const ZyCSize max = producer_->encoderForStream(0)
                              ->resolutionFilter()
                              ->maxEncodeResolution();
      EXPECT_EQ(fourK ? ZyCSize({3840, 2160}) : ZyCSize({1920, 1080}), max);
    });
  }
}

TEST_F(ZyCVideoProducerTest, ScreenWithoutClientBitrateGets1Point5TimesRoot) {
  producer_->setCapturerMakerForTesting([this](int32_t type) {
    capturer_ = std::make_shared<FakeCapturer>(type);
    capturer_->screen = zy_shim::CGSizeMake(1920, 1080);
    return capturer_;
  });
  Start(2);
  Params(0, 1920, 1080);
  EXPECT_EQ(1, capturer_->screenParams.load());
  producer_->queue()->runSync([&] {
    EXPECT_EQ(2160, producer_->encoderForStream(0)->config()->bitrate());
  });
  // Key frames of a whole screen come from the capturer.
  producer_->requestKeyFrameForStream(0);
  producer_->flush();
  EXPECT_EQ(1, capturer_->keyRequests.load());
}

TEST_F(ZyCVideoProducerTest, AutoModeCameraFollowsTheHighStreamSize) {
  struct Case {
    int32_t w, h;
    double ew, eh;
  };
  const Case kCases[] = {{1280, 720, 1280, 720}, {1288, 720, 1920, 1080}};
  Start(1);
  producer_->setProducerMode(video::kProducerModeAuto);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.w);
    Params(0, c.w, c.h);
    std::lock_guard<std::mutex> hold(capturer_->mutex);
    ASSERT_TRUE(capturer_->expected.has_value());
    EXPECT_EQ(c.ew, capturer_->expected->width);
    EXPECT_EQ(c.eh, capturer_->expected->height);
  }
}

TEST_F(ZyCVideoProducerTest, ScreenSizeChangeUpdatesEveryStreamButLow) {
  producer_->setCapturerMakerForTesting([this](int32_t type) {
    capturer_ = std::make_shared<FakeCapturer>(type);
    capturer_->screen = zy_shim::CGSizeMake(1920, 1080);
    return capturer_;
  });
  Start(2);
  for (int32_t stream : {0, 1, 2})
    Params(stream, 1920, 1080);
  {
    std::lock_guard<std::mutex> hold(capturer_->mutex);
    capturer_->screen = zy_shim::CGSizeMake(960, 540);
  }
  producer_->onScreenSizeChange(zy_shim::CGSizeMake(960, 540));
  producer_->flush();
  EXPECT_EQ(ZyCSize({960, 536}), Resolution(0));
  EXPECT_EQ(ZyCSize({1920, 1080}), Resolution(1));
  EXPECT_EQ(ZyCSize({960, 536}), Resolution(2));
}

TEST_F(ZyCVideoProducerTest, RoiDroppedWhileTheServerForbidsIt) {
  struct Case {
    bool enabled;
    int32_t type;
    size_t kept;
    bool skip;
  };
  const Case kCases[] = {
      {false, 1, 0, true}, {true, 1, 1, true}, {true, 4, 1, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.enabled << " " << c.type);
    producer_->stopCapture();
    Start(c.type);
    ServerVideoConfig config;
    config.enable_roi = c.enabled;
    producer_->setServerConfig(config);
    producer_->setRoiConfig({video::RoiConfigInfo{1, 2, 3, 4, 5}});
    producer_->flush();
    producer_->queue()->runSync([&] {
      const ZyCVideoPreprocessSettings& s =
          producer_->preprocessor()->settings();
      EXPECT_EQ(c.kept, c.enabled ? s.roiConfig.size() : 0u);
      EXPECT_EQ(c.enabled, s.roiEncoding);
      if (c.enabled) {
        EXPECT_EQ(c.skip, s.shouldSkipRoiRegionTransform);
      }
    });
  }
}

TEST_F(ZyCVideoProducerTest, StopSendsInterruptionEndAndGlDestroy) {
  struct Case {
    int32_t type;
    std::vector<std::string> events;
  };
  const Case kCases[] = {
      {1, {"gl_destroy", "interruption_end"}},
      {4, {"gl_destroy", "interruption_end"}},
      {5, {"gl_destroy", "screen_stopped 1", "interruption_end"}},
      {2, {"gl_destroy", "screen_stopped 1", "interruption_end"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    Start(c.type);
    recorder_->Take();
    producer_->stopCapture();
    producer_->flush();
    EXPECT_EQ(c.events, recorder_->Take());
    EXPECT_EQ(nullptr, producer_->capturer());
  }
}

TEST_F(ZyCVideoProducerTest, StartEventsPerType) {
  struct Case {
    int32_t type;
    std::vector<std::string> events;
  };
  const Case kCases[] = {
      {1, {"camera_started", "gl_created"}},
      {2, {"gl_created"}},
      {5, {"screen_started", "gl_created"}},
      {4, {"gl_created"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    Start(c.type);
    EXPECT_EQ(c.events, recorder_->Take());
    producer_->stopCapture();
    producer_->flush();
    recorder_->Take();
  }
}

TEST_F(ZyCVideoProducerTest, AppInactiveIsACameraInterruption) {
  Start(1);
  recorder_->Take();
  producer_->onAppWillResignActive();
  producer_->onAppDidBecomeActive();
  EXPECT_EQ(std::vector<std::string>({"interrupted 1", "interruption_end"}),
            recorder_->Take());
  producer_->stopCapture();
  Start(4);
  recorder_->Take();
  producer_->onAppWillResignActive();
  producer_->onAppDidBecomeActive();
  EXPECT_TRUE(recorder_->Take().empty());
}

TEST_F(ZyCVideoProducerTest, StreamSnapshotAndViewSnapshotWithoutView) {
  int calls = 0;
  bool empty = false;
  producer_->snapshotFromSource(1, [&](std::shared_ptr<zy_shim::UIImage> i) {
    ++calls;
    empty = !i;
  });
  producer_->flush();
  EXPECT_EQ(1, calls);
  EXPECT_TRUE(empty);
  producer_->queue()->runSync(
      [&] { EXPECT_EQ(nullptr, producer_->streamSnapshot()); });
  producer_->snapshotFromSource(0, [](std::shared_ptr<zy_shim::UIImage>) {});
  producer_->flush();
  producer_->queue()->runSync(
      [&] { EXPECT_NE(nullptr, producer_->streamSnapshot()); });
}

// Encode parameters and the transcoding switch come from the callers'
// threads while the producer queue reads them.
TEST_F(ZyCVideoProducerTest, ParamsAndTranscodingFromManyThreads) {
  Start(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) {
        video::EncodeParams params;
        params.bitrate = 100 * t + i;
        params.is_transcoding_mode = (i % 2) == 0;
        producer_->setEncodeParams(params, t % 2);
        producer_->enableTranscodingMode((i + t) % 2 == 0);
        producer_->getCustomCapturer([](ZyICustomCapturerInterface*) {});
        (void)producer_->lastSettingEncodeParams();
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  producer_->flush();
  EXPECT_TRUE(producer_->lastSettingEncodeParams().bitrate.has_value());
}

TEST_F(ZyCVideoProducerTest, EncodeAbilityOfTheSoftwareEncoder) {
  const uint32_t ability = ZyCVideoProducer::encodeAbility();
  EXPECT_EQ(ZyCVideoEncodeController::supportsSoftwareEncode(),
            (ability & 0x10001u) == 0x10001u);
  EXPECT_EQ(ZyCVideoEncodeController::supportsHardwareHevcEncode(),
            (ability & 0x100u) != 0);
}

}  // namespace
}  // namespace zyc_video_producer_test
}  // namespace mavel
