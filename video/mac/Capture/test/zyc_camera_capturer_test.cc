#include "video/mac/Capture/zyc_camera_capturer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/location.h"
#include "gtest/gtest.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/thread_manager.h"
#include "shims/avfoundation/av_audio_session.h"
#include "shims/foundation/ns_notification_center.h"
#include "video/mac/Capture/zyc_capturer_factory.h"
#include "video/mac/Capture/zyc_video_capture_error.h"

namespace mavel {
namespace zyc_camera_capturer_test {
namespace {

using zy_shim::CGSizeMake;

void OnMainQueue(std::function<void()> task) {
  std::promise<void> done;
  core::GetMainQueue()->RunAsync(FROM_HERE, std::function<void()>([&] {
                                   task();
                                   done.set_value();
                                 }));
  done.get_future().wait();
}

// What a subscriber got: frames (orientation and burnt-in counter) and
// errors.
class Sink : public ZyIVideoBindable {
 public:
  void processVideoFrameResult(
      const std::shared_ptr<ZyCVideoFrameResult>& result) override {
    std::lock_guard<std::mutex> hold(mutex);
    if (result->error()) {
      errors.push_back(result->error()->code);
      return;
    }
    orientations.push_back(result->videoFrame()->orientation());
    counters.push_back(zy_shim::FrameCounterOfPixelBuffer(
        result->videoFrame()->pixelBuffer()));
  }
  std::mutex mutex;
  std::vector<long> errors;
  std::vector<uint32_t> orientations;
  std::vector<uint32_t> counters;
};

// A subscriber that takes the capture-started hook.
class StartedSink : public Sink, public ZyICaptureStartedDelegate {
 public:
  void onCaptureStarted() override { ++started; }
  std::atomic<int> started{0};
};

// Engine events 30 and 32 and the switch notifications seen during a test.
class EventLog {
 public:
  EventLog() {
    OnMainQueue([this] {
      core::SubscribeEvent(
          core::NotificationId::kCameraStarted, std::string(),
          core::Location(__FILE__, __LINE__), std::weak_ptr<void>(owner_),
          std::function<void(int32_t, const std::string&, int32_t, int32_t)>(
              [this](int32_t type, const std::string& id, int32_t code,
                     int32_t cost) {
                started.push_back({type, code, cost});
                ids.push_back(id);
              }));
      core::SubscribeEvent(core::NotificationId::kCameraStuck, std::string(),
                           core::Location(__FILE__, __LINE__),
                           std::weak_ptr<void>(owner_),
                           std::function<void(int32_t, const std::string&)>(
                               [this](int32_t type, const std::string&) {
                                 stuck.push_back(type);
                               }));
    });
    switch_observer_ =
        zy_shim::NSNotificationCenter::DefaultCenter()->AddObserverForName(
            ZyCCameraDeviceWasSwitchedNotification, nullptr,
            [this](const zy_shim::NSNotification& n) {
              std::lock_guard<std::mutex> hold(mutex_);
              switches.push_back(*static_cast<const int*>(n.object));
            });
  }
  ~EventLog() {
    zy_shim::NSNotificationCenter::DefaultCenter()->RemoveObserver(
        switch_observer_);
    OnMainQueue([this] { owner_.reset(); });
  }
  // Waits for the events already posted to the main queue.
  void Flush() {
    OnMainQueue([] {});
  }
  std::vector<int> Switches() {
    std::lock_guard<std::mutex> hold(mutex_);
    return switches;
  }

  std::vector<std::vector<int32_t>> started;  // type, code, cost
  std::vector<std::string> ids;
  std::vector<int32_t> stuck;

 private:
  std::shared_ptr<int> owner_ = std::make_shared<int>(0);
  std::mutex mutex_;
  std::vector<int> switches;  // Under mutex_.
  zy_shim::NSNotificationObserver switch_observer_ = 0;
};

class ZyCCameraCapturerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zy_shim::ResetAVCaptureCamerasForTesting();
    zy_shim::SetAVCaptureDeviceAuthorizationStatus(
        zy_shim::AVMediaTypeVideo, zy_shim::AVAuthorizationStatusAuthorized);
    zy_shim::SetAVCaptureDeviceInputRefusedForTesting(false);
    zy_shim::AVCaptureSession::SetRefusedPresetForTesting("");
    capturer_ = NewCapturer();
  }
  void TearDown() override {
    Flush();
    capturer_.reset();
    zy_shim::AVCaptureSession::SetRefusedPresetForTesting("");
    zy_shim::SetAVCaptureDeviceInputRefusedForTesting(false);
    zy_shim::ResetAVCaptureCamerasForTesting();
  }

  std::shared_ptr<ZyCCameraCapturer> NewCapturer() {
    auto capturer = ZyCCameraCapturer::create(queue_, output_, nullptr);
    capturer->session()->SetManualFramesForTesting(true);
    capturer->session()->SetFrameSizeForTesting(64, 48);
    return capturer;
  }

  // Waits for the work the capturer's queues have taken so far.
  void Flush() {
    for (int i = 0; i < 2; ++i) {
      output_->runSync([] {});
      queue_->runSync([] {});
    }
    output_->runSync([] {});
  }

  std::shared_ptr<ZyCDispatchQueue> queue_ =
      std::make_shared<ZyCDispatchQueue>("test.capture");
  std::shared_ptr<ZyCDispatchQueue> output_ =
      std::make_shared<ZyCDispatchQueue>("test.output");
  std::shared_ptr<ZyCCameraCapturer> capturer_;
};

TEST_F(ZyCCameraCapturerTest, PresetOfResolutionTakesTheFirstLargeEnough) {
  struct Case {
    double width, height;
    const char* preset;
  } const kCases[] = {
      {1280, 720, zy_shim::AVCaptureSessionPreset1280x720},
      {720, 1280, zy_shim::AVCaptureSessionPreset1280x720},
      {961, 540, zy_shim::AVCaptureSessionPreset1280x720},
      {960, 540, zy_shim::AVCaptureSessionPresetiFrame960x540},
      {100, 100, zy_shim::AVCaptureSessionPreset640x480},
      {2560, 1440, zy_shim::AVCaptureSessionPreset1920x1080},
      {0, 0, zy_shim::AVCaptureSessionPreset640x480},
      {-5, -7, zy_shim::AVCaptureSessionPreset640x480},
      {1e9, 1e9, zy_shim::AVCaptureSessionPreset1920x1080},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(
        ZyCCameraCapturer::presetOfResolution(CGSizeMake(c.width, c.height)),
        c.preset)
        << c.width << "x" << c.height;
  }
}

TEST_F(ZyCCameraCapturerTest, SessionPresetFollowsTheSizeOrFallsBackToHigh) {
  struct Case {
    double width, height;  // 0 x 0: no size configured
    const char* refused;
    const char* preset;
  } const kCases[] = {
      {0, 0, "", zy_shim::AVCaptureSessionPreset1920x1080},
      {960, 540, "", zy_shim::AVCaptureSessionPresetiFrame960x540},
      {640, 480, zy_shim::AVCaptureSessionPreset640x480,
       zy_shim::AVCaptureSessionPresetHigh},
  };
  for (const auto& c : kCases) {
    zy_shim::AVCaptureSession::SetRefusedPresetForTesting(c.refused);
    auto capturer = NewCapturer();
    if (c.width > 0)
      capturer->setCaptureResolution(CGSizeMake(c.width, c.height));
    auto sink = std::make_shared<Sink>();
    capturer->addObserver(sink);
    Flush();
    EXPECT_EQ(capturer->session()->sessionPreset(), c.preset) << c.width;
    capturer->removeObserver(sink);
    Flush();
  }
}

TEST_F(ZyCCameraCapturerTest, CaptureSizeGrowsToCoverTwoSubscribers) {
  struct Case {
    int subscribers;
    double width, height;
  } const kCases[] = {{1, 1080, 720}, {2, 1080, 1280}};
  for (const auto& c : kCases) {
    auto capturer = NewCapturer();
    std::vector<std::shared_ptr<Sink>> sinks;
    for (int i = 0; i < c.subscribers; ++i) {
      sinks.push_back(std::make_shared<Sink>());
      capturer->addObserver(sinks.back());
    }
    // Subscribers are counted on the output queue, sizes set on the
    // capture queue: the count is in before the sizes come.
    Flush();
    capturer->setCaptureResolution(CGSizeMake(720, 1280));
    capturer->setCaptureResolution(CGSizeMake(1080, 720));
    Flush();
    ASSERT_TRUE(capturer->config().resolution);
    EXPECT_EQ(capturer->config().resolution->width, c.width);
    EXPECT_EQ(capturer->config().resolution->height, c.height);
    for (const auto& sink : sinks)
      capturer->removeObserver(sink);
    Flush();
  }
}

TEST_F(ZyCCameraCapturerTest, ZoomMultipliesClampsAndIgnoresTinySteps) {
  struct Case {
    const char* name;
    bool enabled;
    double maxZoom;
    double current;
    double scale;
    bool multiply;
    double zoom;
    double zoomScale;
  } const kCases[] = {
      {"multiply", true, 16, 3, 2, true, 5, 5},
      {"absolute below 1", true, 16, 3, 0.5, false, 1, 1},
      {"above the format", true, 4, 3, 4.5, false, 4, 4},
      {"within 0.001", true, 16, 3, 3.0005, false, 3, 3},
      {"disabled multiply", false, 16, 1, 2, true, 1, 0},
      {"disabled absolute", false, 16, 1, 2, false, 2, 2},
      {"not a number", true, 16, 3, NAN, false, 1, 1},
  };
  for (const auto& c : kCases) {
    zy_shim::ResetAVCaptureCamerasForTesting();
    auto capturer = NewCapturer();
    capturer->device()->SetMaxZoomFactorForTesting(c.maxZoom);
    if (c.enabled) {
      capturer->enableZoom(true);
      capturer->setZoomScale(c.current, false);
    }
    capturer->setZoomScale(c.scale, c.multiply);
    Flush();
    EXPECT_DOUBLE_EQ(capturer->device()->videoZoomFactor(), c.zoom) << c.name;
    EXPECT_DOUBLE_EQ(capturer->config().zoomScale.value_or(0), c.zoomScale)
        << c.name;
  }
}

TEST_F(ZyCCameraCapturerTest, ExposureBiasIsClampedToTheDeviceRange) {
  struct Case {
    float bias;
    float set;
  } const kCases[] = {{20, 8}, {-20, -8}, {3, 3}, {8, 8}, {NAN, 8}};
  for (const auto& c : kCases) {
    capturer_->setExposureTargetBias(c.bias);
    Flush();
    EXPECT_FLOAT_EQ(capturer_->device()->exposureTargetBias(), c.set) << c.bias;
  }
  capturer_->device()->SetLockRefusedForTesting(true);
  capturer_->setExposureTargetBias(1);
  Flush();
  EXPECT_FLOAT_EQ(capturer_->device()->exposureTargetBias(), 8);
}

TEST_F(ZyCCameraCapturerTest, SubscribersStartAndStopTheCapture) {
  auto a = std::make_shared<Sink>();
  auto b = std::make_shared<Sink>();
  EventLog events;
  capturer_->addObserver(a);
  capturer_->addObserver(b);
  Flush();
  EXPECT_TRUE(capturer_->isRunning());
  EXPECT_TRUE(capturer_->session()->isRunning());
  EXPECT_EQ(events.Switches(), std::vector<int>{1});  // started once
  capturer_->removeObserver(a);
  Flush();
  EXPECT_TRUE(capturer_->session()->isRunning());
  capturer_->removeObserver(b);
  Flush();
  EXPECT_FALSE(capturer_->isRunning());
  EXPECT_FALSE(capturer_->session()->isRunning());
  EXPECT_EQ(events.Switches(), (std::vector<int>{1, 0}));
}

TEST_F(ZyCCameraCapturerTest, FocusFollowsTheFirstFaceAtMostOnceASecond) {
  auto sink = std::make_shared<Sink>();
  capturer_->addObserver(sink);
  Flush();
  EXPECT_TRUE(capturer_->isAutoFocusSupported());
  EXPECT_TRUE(capturer_->isFaceDetectEnabled());
  auto device = ZyCCameraCapturer::deviceOfPosition(true);
  ASSERT_TRUE(device);
  auto focusedAt = [&](double x, double y, int tries = 100) {
    for (int i = 0; i < tries; ++i) {
      Flush();
      if (std::fabs(device->focusPointX() - x) < 1e-9 &&
          std::fabs(device->focusPointY() - y) < 1e-9) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  ASSERT_TRUE(zy_shim::AVCaptureSessionInjectFaces(capturer_->session(), 0.2,
                                                   0.4, 0.2, 0.2));
  EXPECT_TRUE(focusedAt(0.3, 0.5));  // the centre of the face
  // A second face within the second does not move the focus.
  ASSERT_TRUE(zy_shim::AVCaptureSessionInjectFaces(capturer_->session(), 0.6,
                                                   0.6, 0.2, 0.2));
  EXPECT_FALSE(focusedAt(0.7, 0.7, 20));
  EXPECT_TRUE(focusedAt(0.3, 0.5));
  // Face detection off: no face reaches the capturer.
  capturer_->enablesFaceDetect(false);
  Flush();
  EXPECT_FALSE(capturer_->isFaceDetectEnabled());
  EXPECT_FALSE(zy_shim::AVCaptureSessionInjectFaces(capturer_->session(), 0.1,
                                                    0.1, 0.1, 0.1));
  capturer_->enablesFaceDetect(true);
  Flush();
  EXPECT_TRUE(zy_shim::AVCaptureSessionInjectFaces(capturer_->session(), 0.1,
                                                   0.1, 0.1, 0.1));
  capturer_->removeObserver(sink);
  Flush();
}

TEST_F(ZyCCameraCapturerTest, SubscribersHearThatCaptureStarted) {
  auto first = std::make_shared<StartedSink>();
  auto plain = std::make_shared<Sink>();
  auto late = std::make_shared<StartedSink>();
  capturer_->addObserver(first);
  Flush();
  EXPECT_EQ(1, first->started.load());  // the one subscriber at the start
  capturer_->addObserver(plain);        // takes no hook
  capturer_->addObserver(late);         // joins a running capture
  Flush();
  EXPECT_EQ(1, first->started.load());
  EXPECT_EQ(1, late->started.load());
  for (const auto& s :
       {std::shared_ptr<Sink>(first), plain, std::shared_ptr<Sink>(late)}) {
    capturer_->removeObserver(s);
  }
  Flush();
}

TEST_F(ZyCCameraCapturerTest, RefusedAccessOrNoCameraReachesEverySubscriber) {
  struct Case {
    const char* name;
    bool denied;
    bool noCamera;
    long error;
    std::vector<std::vector<int32_t>> started;
  } const kCases[] = {
      {"access refused", true, false, 4002, {{1, -1314, 0}}},
      {"no camera", false, true, 4001, {}},
  };
  for (const auto& c : kCases) {
    zy_shim::ResetAVCaptureCamerasForTesting();
    zy_shim::SetAVCaptureDeviceAuthorizationStatus(
        zy_shim::AVMediaTypeVideo,
        c.denied ? zy_shim::AVAuthorizationStatusDenied
                 : zy_shim::AVAuthorizationStatusAuthorized);
    auto capturer = NewCapturer();
    if (c.noCamera)
      zy_shim::RemoveAVCaptureCameraForTesting(
          zy_shim::AVCaptureDevicePositionFront);
    EventLog events;
    auto a = std::make_shared<Sink>();
    auto b = std::make_shared<Sink>();
    capturer->addObserver(a);
    capturer->addObserver(b);
    Flush();
    events.Flush();
    EXPECT_EQ(events.started, c.started) << c.name;
    EXPECT_EQ(a->errors, std::vector<long>{c.error}) << c.name;
    EXPECT_EQ(b->errors, std::vector<long>{c.error}) << c.name;
    EXPECT_FALSE(capturer->session()->isRunning()) << c.name;
    capturer->removeObserver(a);
    capturer->removeObserver(b);
    Flush();
  }
  zy_shim::SetAVCaptureDeviceAuthorizationStatus(
      zy_shim::AVMediaTypeVideo, zy_shim::AVAuthorizationStatusAuthorized);
}

TEST_F(ZyCCameraCapturerTest, FramesCarryTheCameraOrientationAndComeInOrder) {
  EventLog events;
  auto sink = std::make_shared<Sink>();
  capturer_->addObserver(sink);
  Flush();
  EXPECT_TRUE(capturer_->session()->DeliverFrameForTesting());
  capturer_->setFront(false);
  Flush();
  EXPECT_TRUE(capturer_->session()->DeliverFrameForTesting());
  EXPECT_TRUE(capturer_->session()->DeliverFrameForTesting());
  events.Flush();
  EXPECT_EQ(sink->orientations, (std::vector<uint32_t>{5, 8, 8}));
  EXPECT_EQ(sink->counters, (std::vector<uint32_t>{1, 2, 3}));
  ASSERT_EQ(events.started.size(), 1u);  // the first frame only
  EXPECT_EQ(events.started[0][1], 0);
  EXPECT_LT(events.started[0][2], 200);
  EXPECT_EQ(events.ids[0], "Front Camera");
  capturer_->removeObserver(sink);
  Flush();
}

TEST_F(ZyCCameraCapturerTest, SwitchNotifiesTheRequestedSideEvenOnFailure) {
  EventLog events;
  auto sink = std::make_shared<Sink>();
  capturer_->addObserver(sink);
  Flush();
  zy_shim::RemoveAVCaptureCameraForTesting(
      zy_shim::AVCaptureDevicePositionBack);
  capturer_->setFront(false);  // no back camera
  Flush();
  EXPECT_TRUE(capturer_->isFrontCamera());
  EXPECT_TRUE(capturer_->config().isFront.value_or(false));
  capturer_->setFront(true);  // the side already configured: nothing
  Flush();
  EXPECT_EQ(events.Switches(), (std::vector<int>{1, 2}));
  EXPECT_TRUE(capturer_->session()->DeliverFrameForTesting());
  EXPECT_EQ(sink->orientations, std::vector<uint32_t>{5});
  capturer_->removeObserver(sink);
  Flush();
}

// The camera delivers its first frame one frame duration after start; the
// stuck check must wait for longer than that.
TEST_F(ZyCCameraCapturerTest, StuckOnlyWhenNoFrameComesAfterStart) {
  struct Case {
    bool stalled;
    size_t stuck;
  } const kCases[] = {{false, 0}, {true, 1}};
  constexpr int64_t kFirstFrameMs = 33;
  for (const auto& c : kCases) {
    auto capturer = NewCapturer();
    std::vector<std::pair<int64_t, std::function<void()>>> delayed;
    capturer->setDelayedRunnerForTesting(
        [&](std::function<void()> task, int64_t ms) {
          delayed.emplace_back(ms, std::move(task));
        });
    capturer->session()->SetStalledForTesting(c.stalled);
    EventLog events;
    auto sink = std::make_shared<Sink>();
    capturer->addObserver(sink);
    Flush();
    auto runDue = [&](int64_t now) {
      for (auto& [ms, task] : delayed) {
        if (task && ms <= now) {
          queue_->runSync(task);
          task = nullptr;
        }
      }
    };
    runDue(kFirstFrameMs - 1);
    EXPECT_EQ(capturer->session()->DeliverFrameForTesting(), !c.stalled);
    runDue(60 * 1000);
    events.Flush();
    EXPECT_EQ(events.stuck.size(), c.stuck) << c.stalled;
    if (c.stuck) {
      EXPECT_EQ(events.stuck[0], 1);
    }
    capturer->removeObserver(sink);
    Flush();
  }
}

class CameraEventSink : public Sink, public ZyICameraCapturerInterfaceDelegate {
 public:
  void onCameraStateChanged(const std::string& id, bool connected) override {
    Record("state " + id + (connected ? " 1" : " 0"));
  }
  void onCameraInterrupted(int64_t reason) override {
    Record("interrupted " + std::to_string(reason));
  }
  void onCameraInterruptionEnd() override { Record("ended"); }
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> hold(mutex);
    calls.push_back(call);
  }
  std::vector<std::string> calls;
};

TEST_F(ZyCCameraCapturerTest, SystemEventsReachCameraSubscribersAndTheEngine) {
  struct Case {
    const char* name;
    std::function<void(zy_shim::AVCaptureSession*)> inject;
    std::vector<std::string> calls;
    std::vector<std::vector<int32_t>> started;
    std::vector<int> switches;
  } const kCases[] = {
      {"interruption",
       [](zy_shim::AVCaptureSession* s) {
         zy_shim::AVCaptureSessionInjectInterruptionBegan(s, 3);
       },
       {"interrupted 3"},
       {},
       {}},
      {"interruption end",
       [](zy_shim::AVCaptureSession* s) {
         zy_shim::AVCaptureSessionInjectInterruptionEnded(s);
       },
       {"ended"},
       {},
       {}},
      {"runtime error",
       [](zy_shim::AVCaptureSession* s) {
         zy_shim::AVCaptureSessionInjectRuntimeError(s, -11819);
       },
       {},
       {{1, -11819, 0}},
       {}},
      {"camera gone",
       [](zy_shim::AVCaptureSession*) {
         zy_shim::AVCaptureDeviceInjectConnected(
             ZyCCameraCapturer::deviceOfPosition(false), false);
       },
       {"state com.zyshim.camera.back 0"},
       {},
       {}},
      {"media services reset",
       [](zy_shim::AVCaptureSession*) {
         zy_shim::AVAudioSessionInjectMediaServicesWereReset();
       },
       {},
       {},
       {0, 1}},
  };
  // The shared capturer another test made restarts with the others: its
  // frames come by hand too, so that no first frame lands in a case.
  for (const auto& entry :
       ZyCCapturerFactoryProducer::cameraFactory()->capturersForTesting()) {
    if (auto shared =
            std::dynamic_pointer_cast<ZyCCameraCapturer>(entry.second)) {
      shared->session()->SetManualFramesForTesting(true);
    }
  }
  auto sink = std::make_shared<CameraEventSink>();
  auto plain = std::make_shared<Sink>();
  capturer_->addObserver(sink);
  capturer_->addObserver(plain);
  Flush();
  for (const auto& c : kCases) {
    EventLog events;
    sink->calls.clear();
    c.inject(capturer_->session());
    Flush();
    // The shared capturer, when there is one, restarts on the shared queues.
    for (int i = 0; i < 2; ++i) {
      ZyCDispatchQueue::producerQueue()->runSync([] {});
      ZyCDispatchQueue::captureQueue()->runSync([] {});
    }
    events.Flush();
    EXPECT_EQ(sink->calls, c.calls) << c.name;
    // Every live camera capturer hears the system, the process's shared
    // one too when another test made it.
    const size_t live = 1 + ZyCCapturerFactoryProducer::cameraFactory()
                                ->capturersForTesting()
                                .size();
    std::vector<std::vector<int32_t>> started;
    std::vector<int> switches;
    for (size_t i = 0; i < live; ++i) {
      started.insert(started.end(), c.started.begin(), c.started.end());
      switches.insert(switches.end(), c.switches.begin(), c.switches.end());
    }
    std::vector<int> seen = events.Switches();
    std::sort(seen.begin(), seen.end());
    std::sort(switches.begin(), switches.end());
    EXPECT_EQ(events.started, started) << c.name;
    EXPECT_EQ(seen, switches) << c.name;
  }
  capturer_->removeObserver(sink);
  capturer_->removeObserver(plain);
  Flush();
}

}  // namespace
}  // namespace zyc_camera_capturer_test
}  // namespace mavel
