#include "video/mac/Encode/zyc_video_encode_fps_throttle.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {
namespace {

std::string Keeps(ZyCVideoEncodeFpsThrottle* throttle,
                  const std::vector<int64_t>& pts) {
  std::string out;
  for (int64_t t : pts)
    out += throttle->shouldDropFrameAtPts(t) ? 'D' : 'K';
  return out;
}

std::vector<int64_t> Spaced(int64_t first, int64_t step, int count) {
  std::vector<int64_t> pts;
  for (int i = 0; i < count; ++i)
    pts.push_back(first + step * i);
  return pts;
}

TEST(ZyCVideoEncodeFpsThrottleTest, DropsByTheAccumulatedBias) {
  struct Case {
    const char* name;
    int64_t fps;
    std::vector<int64_t> pts;
    std::string keeps;
  };
  const Case kCases[] = {
      {"10 fps every 40 ms", 10, Spaced(40, 40, 12), "KKDKDKDDKDKD"},
      {"15 fps every 30 ms", 15, Spaced(1000, 30, 9), "KKDKDKDKD"},
      {"15 fps at 15 fps", 15, Spaced(1000, 67, 8), "KKKKKKKK"},
      {"15 fps slower", 15, Spaced(1000, 100, 8), "KKKKKKKK"},
      // Slack is not banked: a long gap, then a burst.
      {"gap then burst", 10, {100, 1100, 1110, 1120, 1130}, "KKKDD"},
      // Timestamp 0 counts as no frame seen: each next frame is a first.
      {"timestamps 0", 10, {0, 0, 0, 10, 20}, "KKKKK"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ZyCVideoEncodeFpsThrottle throttle(c.fps);
    EXPECT_EQ(c.keeps, Keeps(&throttle, c.pts));
  }
}

TEST(ZyCVideoEncodeFpsThrottleTest, FirstFrameAfterZeroLeavesTheBias) {
  ZyCVideoEncodeFpsThrottle throttle(10);
  EXPECT_FALSE(throttle.shouldDropFrameAtPts(0));
  EXPECT_FALSE(throttle.shouldDropFrameAtPts(5));
  EXPECT_EQ(0, throttle.accumulatedBias());
  EXPECT_EQ(5, throttle.lastPts());
}

TEST(ZyCVideoEncodeFpsThrottleTest, RatesAndRpsIdrMode) {
  ZyCVideoEncodeFpsThrottle throttle(15);
  throttle.setFrameRate(0);
  EXPECT_EQ(15, throttle.framerate());
  throttle.setFrameRate(30);
  EXPECT_EQ(30, throttle.framerate());

  throttle.setIsRpsIdrMode(true, 0);
  EXPECT_FALSE(throttle.isRpsIdrMode());
  EXPECT_EQ(0, throttle.rpsIdrFramerate());

  throttle.setIsRpsIdrMode(true, 5);
  EXPECT_TRUE(throttle.isRpsIdrMode());
  // 30 fps input under the 5 fps mode: about one frame in six.
  EXPECT_EQ("KKDDDDDKDDDDD", Keeps(&throttle, Spaced(1000, 33, 13)));

  throttle.reset();
  EXPECT_FALSE(throttle.isRpsIdrMode());
  EXPECT_EQ(0, throttle.rpsIdrFramerate());
  EXPECT_EQ(1396, throttle.lastPts());
  throttle.setIsRpsIdrMode(false, 0);
  EXPECT_FALSE(throttle.isRpsIdrMode());
}

TEST(ZyCVideoEncodeFpsThrottleTest, EncodedFramesAlwaysPass) {
  auto throttle = std::make_shared<ZyCVideoEncodeFpsThrottle>(1);
  int passed = 0;
  for (int i = 0; i < 5; ++i) {
    auto frame = ZyCVideoFrame::initWithEncodedData(
        std::make_unique<video::VideoFrame>());
    frame->setPts(1000 + i);
    throttle->processVideoFrame(
        frame, [&](std::shared_ptr<ZyCVideoFrame>, ZyCErrorRef) { ++passed; });
  }
  EXPECT_EQ(5, passed);
  EXPECT_EQ(0, throttle->lastPts());

  // Pictures at 10 fps into a 1 fps throttle: the first two pass, then the
  // bias pays for every further one.
  passed = 0;
  for (int i = 0; i < 10; ++i) {
    zy_shim::CVPixelBufferRef buffer =
        ZyCVideoUtils::createPixelBufferWithFormat(ZyEVideoFormatBGRA, {8, 8});
    auto frame = ZyCVideoFrame::initWithPixelBuffer(buffer, 1000 + 100 * i);
    zy_shim::CVPixelBufferRelease(buffer);
    throttle->processVideoFrame(
        frame, [&](std::shared_ptr<ZyCVideoFrame>, ZyCErrorRef) { ++passed; });
  }
  EXPECT_EQ(2, passed);
  EXPECT_EQ(8, throttle->droppedFrameCount());
}

}  // namespace
}  // namespace mavel
