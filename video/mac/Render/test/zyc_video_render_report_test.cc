#include "video/mac/Render/zyc_video_render_report.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"
#include "video/mac/Render/zyc_video_render_config.h"
#include "video/mac/Utils/Frame/zyc_video_enum_converter.h"
#include "video/mac/Utils/Frame/zyc_video_frame.h"
#include "video/mac/graphics/zyc_video_render_error.h"

namespace mavel {
namespace {

// Records onRenderFrame only, as a delegate that leaves the optional call
// out.
class FrameOnlyDelegate : public ZyCVideoRenderReportDelegate {
 public:
  void onRenderFrame(const std::shared_ptr<ZyCVideoFrame>&,
                     bool isFirst) override {
    firsts.push_back(isFirst);
  }
  std::vector<bool> firsts;
};

class FullDelegate : public FrameOnlyDelegate {
 public:
  void onRenderFirstFrameInView(
      const std::shared_ptr<ZyCVideoFrame>&) override {
    ++inView;
  }
  int inView = 0;
};

class ZyCVideoRenderReportTest : public ::testing::Test {
 protected:
  void Frame(ZyCVideoRenderReport* report) {
    report->processVideoFrame(
        frame_, [&](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef e) {
          EXPECT_EQ(f, frame_);
          EXPECT_FALSE(e);
          ++completions_;
        });
  }
  mav_base::SimpleTestTickClock clock_;
  std::shared_ptr<ZyCVideoFrame> frame_ = std::make_shared<ZyCVideoFrame>();
  int completions_ = 0;
};

TEST_F(ZyCVideoRenderReportTest, DelegateWithoutInViewCallStillMarksTheView) {
  auto partial = std::make_shared<FrameOnlyDelegate>();
  ZyCVideoRenderReport report(partial, &clock_);
  EXPECT_FALSE(report.isRenderedInView());
  Frame(&report);
  EXPECT_TRUE(report.isRenderedInView());
  // A delegate set later gets no late first-in-view call for this view.
  auto full = std::make_shared<FullDelegate>();
  report.setDelegate(full);
  Frame(&report);
  EXPECT_EQ(full->inView, 0);
  EXPECT_EQ(partial->firsts, (std::vector<bool>{true}));
  EXPECT_EQ(full->firsts, (std::vector<bool>{false}));
  EXPECT_EQ(completions_, 2);
}

TEST_F(ZyCVideoRenderReportTest, OneInViewCallPerViewState) {
  auto d = std::make_shared<FullDelegate>();
  ZyCVideoRenderReport report(d, &clock_);
  for (int i = 0; i < 3; ++i)
    Frame(&report);
  EXPECT_EQ(d->inView, 1);
  // A new view: not the first frame, but the first one in this view.
  report.resetRenderStateInView();
  EXPECT_FALSE(report.isRenderedInView());
  Frame(&report);
  Frame(&report);
  EXPECT_EQ(d->inView, 2);
  EXPECT_EQ(d->firsts, (std::vector<bool>{true, false, false, false, false}));
  // A full reset makes the next frame the first one again, in the view too.
  report.reset();
  Frame(&report);
  EXPECT_EQ(d->inView, 3);
  EXPECT_TRUE(d->firsts.back());
}

TEST_F(ZyCVideoRenderReportTest, GoneDelegateIsSkipped) {
  auto d = std::make_shared<FullDelegate>();
  ZyCVideoRenderReport report(d, &clock_);
  d.reset();
  Frame(&report);
  EXPECT_TRUE(report.isRenderedInView());
  EXPECT_EQ(completions_, 1);
}

// Frames of one view state from two threads that reach the view check at
// once: exactly one of them is the first in the view.
TEST_F(ZyCVideoRenderReportTest, FramesFromTwoThreadsMakeOneInViewCall) {
  class MeetingDelegate : public ZyCVideoRenderReportDelegate {
   public:
    // Both frames wait here for each other, just before the view check.
    void onRenderFrame(const std::shared_ptr<ZyCVideoFrame>&, bool) override {
      arrived.fetch_add(1);
      while (arrived.load() < 2) {
      }
    }
    void onRenderFirstFrameInView(
        const std::shared_ptr<ZyCVideoFrame>&) override {
      ++inView;
    }
    std::atomic<int> arrived{0};
    std::atomic<int> inView{0};
  };
  auto d = std::make_shared<MeetingDelegate>();
  ZyCVideoRenderReport report(d, &clock_);
  for (int round = 0; round < 50; ++round) {
    report.resetRenderStateInView();
    d->arrived = 0;
    auto run = [&] {
      report.processVideoFrame(
          frame_, [](std::shared_ptr<ZyCVideoFrame>, ZyCErrorRef) {});
    };
    std::thread a(run), b(run);
    a.join();
    b.join();
    ASSERT_EQ(d->inView.load(), round + 1) << round;
  }
}

TEST(ZyCVideoRenderErrorTest, CodesOfTheRenderDomain) {
  auto none = ZyCVideoRenderError::noBuffer();
  EXPECT_EQ(none->domain, "com.mavel.error.render");
  EXPECT_EQ(none->code, 0);
  auto other = ZyCVideoRenderError::errorWithCode(7);
  EXPECT_EQ(other->domain, "com.mavel.error.render");
  EXPECT_EQ(other->code, 7);
}

TEST(ZyCVideoRenderConfigTest, StartsWithTheZeroModesAndNoOptionals) {
  ZyCVideoRenderConfig config;
  EXPECT_EQ(config.mirrorMode, 0u);
  EXPECT_EQ(config.rotation, 0u);
  EXPECT_EQ(config.fillMode, 0u);
  EXPECT_EQ(config.gSensorMode, 0u);
  EXPECT_FALSE(config.backgroundColor);
  EXPECT_FALSE(config.outputSize);
  // The odd values the renderers meet.
  EXPECT_EQ(convertAngleToRotation(45), 0);
  EXPECT_EQ(convertHomeOrientation(0), 2);
}

}  // namespace
}  // namespace mavel
