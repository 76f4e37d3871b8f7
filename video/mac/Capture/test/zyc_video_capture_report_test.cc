#include "video/mac/Capture/zyc_video_capture_report.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {
namespace zyc_video_capture_report_test {
namespace {

class RecordingDelegate : public ZyCVideoCaptureReportDelegate {
 public:
  std::vector<std::string> calls;

  void onCaptureFirstFrame() override { calls.push_back("first"); }
  void onCaptureFrame(const std::shared_ptr<ZyCVideoFrame>&) override {
    calls.push_back("frame");
  }
  void onCameraStateChanged(const std::string& id, bool connected) override {
    calls.push_back("state " + id + (connected ? " 1" : " 0"));
  }
  void onCameraInterrupted(int64_t reason) override {
    calls.push_back("interrupted " + std::to_string(reason));
  }
  void onCameraInterruptionEnd() override { calls.push_back("end"); }
  void onCapturerDidStart() override { calls.push_back("start"); }
  void onCapturerDidStop() override { calls.push_back("stop"); }
  void onCapturerDidPause() override { calls.push_back("pause"); }
  void onCapturerDidResume() override { calls.push_back("resume"); }
  void onScreenSizeChange(zy_shim::CGSize size) override {
    calls.push_back("size " + std::to_string(static_cast<int>(size.width)));
  }
};

class LogLines : public ZyCVideoLoggerDelegate {
 public:
  std::vector<std::string> lines;
  void onVideoLogMessage(const std::string& message, int level) override {
    if (message.rfind("[VideoCapture]", 0) == 0)
      lines.push_back(std::to_string(level) + " " + message);
  }
};

TEST(ZyCVideoCaptureReportTest, FirstFrameOnceUntilResetAndEveryFrame) {
  mav_base::SimpleTestTickClock clock;
  auto logs = std::make_shared<LogLines>();
  ZyCVideoLogger::sharedInstance()->setDelegate(logs);
  auto delegate = std::make_shared<RecordingDelegate>();
  auto report = std::make_shared<ZyCVideoCaptureReport>(&clock);
  report->setDelegate(delegate);
  auto frame = std::make_shared<ZyCVideoFrame>();
  std::vector<std::shared_ptr<ZyCVideoFrame>> passed;
  auto keep = [&](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef error) {
    EXPECT_FALSE(error);
    passed.push_back(f);
  };
  report->processVideoFrame(frame, keep);
  clock.Advance(mav_base::TimeDelta::FromMilliseconds(1500));
  report->processVideoFrame(frame, keep);
  report->reset();
  report->processVideoFrame(frame, keep);
  ZyCVideoLogger::sharedInstance()->setDelegate({});

  EXPECT_EQ(delegate->calls, (std::vector<std::string>{
                                 "first", "frame", "frame", "first", "frame"}));
  ASSERT_EQ(passed.size(), 3u);
  EXPECT_EQ(passed[0], frame);
  EXPECT_EQ(logs->lines,
            (std::vector<std::string>{
                "2 [VideoCapture] - capture 1 frames in last 0 seconds",
                "2 [VideoCapture] - catpure first frame",
                "2 [VideoCapture] - capture 1 frames in last 1 seconds",
                "2 [VideoCapture] - capture 1 frames in last 0 seconds",
                "2 [VideoCapture] - catpure first frame"}));
}

TEST(ZyCVideoCaptureReportTest, PassesCapturerEventsToItsDelegate) {
  auto delegate = std::make_shared<RecordingDelegate>();
  ZyCVideoCaptureReport report;
  report.onCapturerDidStart();  // no delegate yet: nothing happens
  report.setDelegate(delegate);
  report.onCameraStateChanged("cam-2", true);
  report.onCameraInterrupted(3);
  report.onCameraInterruptionEnd();
  report.onCapturerDidStart();
  report.onCapturerDidPause();
  report.onCapturerDidResume();
  report.onCapturerDidStop();
  report.onScreenSizeChange(zy_shim::CGSizeMake(720, 1280));
  EXPECT_EQ(delegate->calls,
            (std::vector<std::string>{"state cam-2 1", "interrupted 3", "end",
                                      "start", "pause", "resume", "stop",
                                      "size 720"}));
  delegate.reset();
  report.onCapturerDidStop();  // the delegate is gone: nothing happens
}

}  // namespace
}  // namespace zyc_video_capture_report_test
}  // namespace mavel
