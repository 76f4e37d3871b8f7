#include "video/mac/Decode/zyc_video_decode_report.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {
namespace zyc_video_decode_report_test {
namespace {

class Recorder : public ZyCVideoDecodeReportDelegate,
                 public ZyCVideoLoggerDelegate {
 public:
  void onDecodeFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                     bool isFirst) override {
    firsts.push_back(isFirst);
  }
  void onVideoLogMessage(const std::string& message, int level) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (message.find("[VideoDecode: ") != std::string::npos)
      lines.push_back(message);
  }
  std::vector<bool> firsts;
  std::mutex mutex;
  std::vector<std::string> lines;
};

TEST(ZyCVideoDecodeReportTest, TellsEachPictureAndLogsTheCount) {
  auto recorder = std::make_shared<Recorder>();
  ZyCVideoLogger::sharedInstance()->setDelegate(recorder);
  mav_base::SimpleTestTickClock clock;
  auto report = std::make_shared<ZyCVideoDecodeReport>(recorder, &clock);
  int passed = 0;
  auto frame = std::make_shared<ZyCVideoFrame>();
  for (int i = 0; i < 4; ++i) {
    report->processVideoFrame(
        frame,
        [&passed, frame](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef error) {
          EXPECT_EQ(f, frame);
          EXPECT_FALSE(error);
          ++passed;
        });
    clock.Advance(mav_base::TimeDelta::FromMilliseconds(600));
  }
  report->reset();
  report->processVideoFrame(frame, nullptr);
  ZyCVideoLogger::sharedInstance()->setDelegate({});
  EXPECT_EQ(passed, 4);
  EXPECT_EQ(recorder->firsts,
            (std::vector<bool>{true, false, false, false, true}));
  ASSERT_GE(recorder->lines.size(), 2u);
  EXPECT_NE(recorder->lines[0].find("] - decoded 1 frames in last 0 seconds"),
            std::string::npos);
  EXPECT_NE(recorder->lines[1].find("] - decoded 2 frames in last 1 seconds"),
            std::string::npos);
}

}  // namespace
}  // namespace zyc_video_decode_report_test
}  // namespace mavel
