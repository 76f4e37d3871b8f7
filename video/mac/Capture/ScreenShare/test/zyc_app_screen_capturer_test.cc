#include "video/mac/Capture/ScreenShare/zyc_app_screen_capturer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "gtest/gtest.h"
#include "shims/replaykit/rp_screen_recorder.h"
#include "shims/uikit/ui_view.h"
#include "video/mac/Utils/Frame/zyc_video_frame_result.h"

namespace mavel {
namespace {

// Plays two roles at once: it takes frame results and, as a screen capture delegate, size changes.
// Callbacks arrive on a queue thread while the test thread reads, so the vectors are touched under
// lock_ and the getters return copies.
class Subscriber : public ZyIVideoBindable, public ZyIScreenCaptureDelegate {
 public:
  void processVideoFrameResult(
      const std::shared_ptr<ZyCVideoFrameResult>& result) override {
    std::lock_guard<std::mutex> hold(lock_);
    // An error takes precedence over a frame; a result with neither is dropped, though the waiters
    // still wake.
    if (result->error())
      errors_.push_back(result->error()->code);
    else if (result->videoFrame())
      frames_.push_back(result->videoFrame());
    changed_.notify_all();
  }
  void onScreenSizeChange(zy_shim::CGSize size) override {
    std::lock_guard<std::mutex> hold(lock_);
    sizes_.push_back(size);
  }
  bool WaitForFrames(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate is tested before sleeping, so frames that came earlier count too. The result
    // is false if five seconds pass without enough of them.
    return changed_.wait_for(hold, std::chrono::seconds(5),
                             [&] { return frames_.size() >= count; });
  }
  std::vector<long> errors() {
    std::lock_guard<std::mutex> hold(lock_);
    return errors_;
  }
  std::vector<zy_shim::CGSize> sizes() {
    std::lock_guard<std::mutex> hold(lock_);
    return sizes_;
  }
  std::shared_ptr<ZyCVideoFrame> frame(size_t i) {
    std::lock_guard<std::mutex> hold(lock_);
    return frames_.at(i);
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<long> errors_;
  std::vector<std::shared_ptr<ZyCVideoFrame>> frames_;
  std::vector<zy_shim::CGSize> sizes_;
};

class Delegate : public ZyIScreenCaptureDelegate {
 public:
  void onCapturerDidStop() override { ++stops; }
  // Atomic because the callback may run on a queue while the test thread reads it.
  std::atomic<int> stops{0};
};

class ZyCAppScreenCapturerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder()->ResetForTesting();
    // The size here is what the screen size test expects to hear back.
    zy_shim::UIScreenSetMainScreenBounds(zy_shim::CGRectMake(0, 0, 320, 568));
    capturer_ = ZyCAppScreenCapturer::create(queue_, output_);
    capturer_->setDelegate(delegate_);
  }
  void TearDown() override {
    // Stopping and flushing come before the reset, so work still queued does not reach a recorder
    // that was already cleared for the next test.
    capturer_->stop();
    Flush();
    recorder()->ResetForTesting();
    zy_shim::UIScreenSetMainScreenBounds(zy_shim::CGRectMake(0, 0, 390, 844));
  }
  static zy_shim::RPScreenRecorder* recorder() {
    return zy_shim::RPScreenRecorder::sharedRecorder();
  }
  // The recorder's completions hop to the capture queue and the output
  // queue, and retries go round again.
  void Flush() {
    // A round moves pending work about one hop on, so the number of rounds grows with the number
    // of start attempts: 3 attempts would give 2 * 3 + 2 = 8 rounds. The extra drain after the
    // loop picks up what the last round left on the output queue.
    for (int i = 0; i < 2 * ZyCAppScreenCapturer::kStartAttempts + 2; ++i) {
      output_->runSync([] {});
      queue_->runSync([] {});
      recorder()->FlushForTesting();
    }
    output_->runSync([] {});
  }

  std::shared_ptr<ZyCDispatchQueue> queue_ =
      std::make_shared<ZyCDispatchQueue>("app-screen-capture");
  std::shared_ptr<ZyCDispatchQueue> output_ =
      std::make_shared<ZyCDispatchQueue>("app-screen-output");
  std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
  std::shared_ptr<ZyCAppScreenCapturer> capturer_;
};

TEST_F(ZyCAppScreenCapturerTest, StartIsTriedThreeTimesAndADeclineEndsIt) {
  struct Case {
    const char* name;
    // Start results to inject, used up one per attempt. With {-5803} the first start fails and the
    // second one works, hence two starts; -5801 is the decline and leaves no further attempt.
    std::deque<long> failures;
    int starts;
    std::vector<long> errors;
    int delegate_stops;
    bool capturing;
  } const kCases[] = {
      // The error and the stop each tell the delegate.
      {"three failures", {-5803, -5803, -5803}, 3, {4004}, 2, false},
      {"user declined", {-5801}, 1, {4004}, 2, false},
      {"declined on the second", {-5803, -5801}, 2, {4004}, 2, false},
      {"one failure, then running", {-5803}, 2, {}, 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    recorder()->ResetForTesting();
    // A new capturer for each row, on the fixture's queues; capturer_ has no subscriber here and
    // stays idle.
    auto capturer = ZyCAppScreenCapturer::create(queue_, output_);
    auto delegate = std::make_shared<Delegate>();
    capturer->setDelegate(delegate);
    // The failures have to be in place before addObserver(), which sets off the first start.
    recorder()->InjectStartFailuresForTesting(c.failures);
    auto subscriber = std::make_shared<Subscriber>();
    capturer->addObserver(subscriber);
    Flush();
    EXPECT_EQ(c.starts, recorder()->startCountForTesting());
    EXPECT_EQ(c.errors, subscriber->errors());
    EXPECT_EQ(c.delegate_stops, delegate->stops.load());
    EXPECT_EQ(c.capturing, recorder()->isRecording());
    EXPECT_FALSE(recorder()->isMicrophoneEnabled());
    // In the last row this is what ends the recording; in the others it has already failed and
    // must stay off.
    capturer->removeObserver(subscriber);
    Flush();
    EXPECT_FALSE(recorder()->isRecording());
  }
}

TEST_F(ZyCAppScreenCapturerTest, RecordedScreensAreEmittedAndRepeated) {
  auto subscriber = std::make_shared<Subscriber>();
  bool called = false;
  // Nothing has been captured yet, so the callback is not called, not even later when frames do
  // arrive.
  capturer_->captureFrame(
      [&](std::shared_ptr<ZyCVideoFrame>) { called = true; });
  capturer_->addObserver(subscriber);
  Flush();
  EXPECT_FALSE(called);
  // A successful start is not enough to leave the launching state; that takes a delivered sample.
  ASSERT_TRUE(capturer_->isAppCapturerLaunching());
  ASSERT_TRUE(recorder()->DeliverSampleForTesting());
  EXPECT_FALSE(capturer_->isAppCapturerLaunching());  // the first sample
  // The timed output emits at 15 fps and repeats the last screen.
  ASSERT_TRUE(subscriber->WaitForFrames(2));
  // One sample was delivered, yet two frames came: the pointers are equal because the repeat hands
  // out the same frame object.
  EXPECT_EQ(subscriber->frame(0), subscriber->frame(1));
  EXPECT_NE(nullptr, subscriber->frame(0)->pixelBuffer());
  capturer_->captureFrame(
      [&](std::shared_ptr<ZyCVideoFrame> f) { called = f != nullptr; });
  Flush();
  EXPECT_TRUE(called);
  // A failure while capturing interrupts it.
  ASSERT_TRUE(recorder()->DeliverSampleErrorForTesting(-5807));
  Flush();
  EXPECT_EQ(std::vector<long>{4004}, subscriber->errors());
  EXPECT_FALSE(recorder()->isRecording());
  EXPECT_EQ(2, delegate_->stops.load());
  capturer_->removeObserver(subscriber);
}

// With the recorder unavailable the launch stays pending without a start attempt, and the
// availability notice then makes exactly one.
TEST_F(ZyCAppScreenCapturerTest, UnavailableRecorderWaitsForItsNotice) {
  recorder()->SetAvailableForTesting(false);
  auto subscriber = std::make_shared<Subscriber>();
  capturer_->addObserver(subscriber);
  Flush();
  EXPECT_EQ(0, recorder()->startCountForTesting());
  EXPECT_TRUE(capturer_->isAppCapturerLaunching());
  capturer_->start();  // a launch is in progress: nothing
  Flush();
  recorder()->SetAvailableForTesting(true);
  Flush();
  EXPECT_EQ(1, recorder()->startCountForTesting());
  EXPECT_TRUE(recorder()->isRecording());
  capturer_->removeObserver(subscriber);
  Flush();
  // A notice while idle starts nothing.
  recorder()->SetAvailableForTesting(false);
  recorder()->SetAvailableForTesting(true);
  Flush();
  // The count still holds the one start from before the removal, so an unchanged 1 means the later
  // notice did nothing.
  EXPECT_EQ(1, recorder()->startCountForTesting());
}

TEST_F(ZyCAppScreenCapturerTest, OnlyTheFirstSubscriberHearsTheScreenSize) {
  auto first = std::make_shared<Subscriber>();
  auto second = std::make_shared<Subscriber>();
  capturer_->addObserver(first);
  capturer_->addObserver(second);
  Flush();
  // The size is told when the capture starts, and by the time the second subscriber joins it is
  // already under way.
  ASSERT_EQ(1u, first->sizes().size());
  EXPECT_EQ(320, first->sizes()[0].width);
  EXPECT_EQ(568, first->sizes()[0].height);
  EXPECT_TRUE(second->sizes().empty());
  capturer_->removeObserver(first);
  capturer_->removeObserver(second);
}

TEST_F(ZyCAppScreenCapturerTest, FrameRateSetsTheIntervalOnly) {
  ZyCVideoCaptureConfig config;
  config.setFrameRate(30);
  capturer_->applyConfigs(config);
  Flush();
  // 1000 ms / 30 fps = 33.33 ms. The stored config still says 15, as applying a rate changes the
  // timer's interval and leaves the config alone.
  EXPECT_NEAR(33.33, capturer_->timedOutputForTesting()->interval(), 0.01);
  EXPECT_EQ(15, capturer_->configForTesting().frameRate());
  capturer_->setFrameRate(0);  // keeps the rate
  Flush();
  EXPECT_NEAR(33.33, capturer_->timedOutputForTesting()->interval(), 0.01);
  EXPECT_EQ(5, capturer_->captureType());
}

// Here the recorder ends on its own rather than through a bad sample, and the outcome is the same:
// one 4004 for the subscriber and two stops for the delegate.
TEST_F(ZyCAppScreenCapturerTest, RecorderStoppingWithAnErrorFailsTheCapture) {
  auto subscriber = std::make_shared<Subscriber>();
  capturer_->addObserver(subscriber);
  Flush();
  ASSERT_TRUE(recorder()->DeliverSampleForTesting());
  recorder()->StopByItselfForTesting(-5805);
  Flush();
  EXPECT_EQ(std::vector<long>{4004}, subscriber->errors());
  EXPECT_EQ(2, delegate_->stops.load());
  EXPECT_FALSE(capturer_->isAppCapturing());
  capturer_->removeObserver(subscriber);
}

}  // namespace
}  // namespace mavel
