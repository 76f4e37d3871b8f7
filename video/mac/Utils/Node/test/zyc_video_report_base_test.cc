/*
 * Feeds frames to a report under a hand-moved clock and checks when it logs a tick and which frame
 * it calls the first. The gaps between ticks grow along a schedule, and reset starts the count and
 * the first-frame flag again with a different schedule.
 */
#include "video/mac/Utils/Node/zyc_video_report_base.h"

#include <vector>

#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"
#include "video/mac/Utils/Frame/zyc_video_frame.h"

namespace mavel {
namespace {

class RecordingReport : public ZyCVideoReportBase {
 public:
  explicit RecordingReport(const mav_base::TickClock* clock)
      : ZyCVideoReportBase(clock) {}
  std::vector<bool> firsts;
  std::vector<int64_t> ticks;  // frames since the previous tick

 protected:
  void onProcessFrame(const std::shared_ptr<ZyCVideoFrame>&,
                      bool isFirstFrame) override {
    firsts.push_back(isFirstFrame);
  }
  void onTickLog(int64_t frames, double) override { ticks.push_back(frames); }
};

// Frames every 500 ms for `seconds`; the frame numbers (1-based) that
// ticked.
std::vector<int> TickingFrames(RecordingReport* report,
                               mav_base::SimpleTestTickClock* clock,
                               int seconds) {
  std::vector<int> ticked;
  auto frame = std::make_shared<ZyCVideoFrame>();
  for (int i = 1; i <= seconds * 2; ++i) {
    // A tick shows as a new entry in ticks after the call; the clock moves only afterwards, so
    // frame 1 comes at the starting time.
    const size_t before = report->ticks.size();
    // The completion may be null.
    report->processVideoFrame(frame, nullptr);
    if (report->ticks.size() != before)
      ticked.push_back(i);
    clock->Advance(mav_base::TimeDelta::FromMilliseconds(500));
  }
  return ticked;
}

TEST(ZyCVideoReportBaseTest, TicksAfterOneFiveThenEveryTwentySeconds) {
  mav_base::SimpleTestTickClock clock;
  clock.Advance(mav_base::TimeDelta::FromSeconds(100));
  RecordingReport report(&clock);
  // Frame n comes at (n - 1) / 2 s: ticks at 0, 1.5, 7, 27.5, 48 s.
  EXPECT_EQ(TickingFrames(&report, &clock, 50),
            (std::vector<int>{1, 4, 15, 56, 97}));
  // Each count includes the ticking frame: 5 to 15 makes 11. A gap must exceed its limit, so frame
  // 3, exactly 1 s after the first, does not tick and frame 4 does. In the same way a 20 s gap
  // takes 41 frames, not 40.
  EXPECT_EQ(report.ticks, (std::vector<int64_t>{1, 3, 11, 41, 41}));
}

TEST(ZyCVideoReportBaseTest, FirstFrameAgainAfterResetWithTheLongerSchedule) {
  mav_base::SimpleTestTickClock clock;
  RecordingReport report(&clock);
  auto frame = std::make_shared<ZyCVideoFrame>();
  int completions = 0;
  // The clock stands still here, so these frames only show that each one is passed on without an
  // error.
  for (int i = 0; i < 3; ++i) {
    report.processVideoFrame(
        frame, [&](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef e) {
          EXPECT_EQ(f, frame);
          EXPECT_FALSE(e);
          ++completions;
        });
  }
  EXPECT_EQ(completions, 3);
  report.reset();
  report.ticks.clear();
  // After reset: 0, then > 1, > 5, > 10, > 30 s apart.
  EXPECT_EQ(TickingFrames(&report, &clock, 60),
            (std::vector<int>{1, 4, 15, 36, 97}));
  // Three frames before the reset, then two a second for 60 s; index 3 is therefore the first
  // frame after the reset.
  EXPECT_EQ(report.firsts.size(), 3u + 120u);
  EXPECT_EQ(report.firsts[0], true);
  EXPECT_EQ(report.firsts[1], false);
  EXPECT_EQ(report.firsts[3], true);
  EXPECT_EQ(report.firsts[4], false);
  EXPECT_EQ(report.ticks[0], 1);  // counted afresh
}

}  // namespace
}  // namespace mavel
