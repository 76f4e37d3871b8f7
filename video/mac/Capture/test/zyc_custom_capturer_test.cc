#include "video/mac/Capture/zyc_custom_capturer.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "mavel_base/core/pts.h"
#include "video/mac/Utils/Frame/zyc_video_data_frame.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"
#include "video/mac/graphics/gl/zyc_bgra_drawer.h"

namespace mavel {
namespace zyc_custom_capturer_test {
namespace {

struct Emission {
  uint32_t pts;
  size_t width;
  zy_shim::OSType format;
  std::string channel;  // the buffer's colour-channel attachment
  int64_t atMs;
};

class Sink : public ZyIVideoBindable {
 public:
  void processVideoFrameResult(
      const std::shared_ptr<ZyCVideoFrameResult>& result) override {
    std::lock_guard<std::mutex> hold(mutex);
    const auto& f = result->videoFrame();
    const char* channel = zy_shim::CVBufferGetAttachment(
        f->pixelBuffer(), kZyColorChannelKey, nullptr);
    emissions.push_back(
        {f->pts(), zy_shim::CVPixelBufferGetWidth(f->pixelBuffer()),
         zy_shim::CVPixelBufferGetPixelFormatType(f->pixelBuffer()),
         channel ? channel : "",
         std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count()});
  }
  std::vector<Emission> Take() {
    std::lock_guard<std::mutex> hold(mutex);
    return emissions;
  }
  std::mutex mutex;
  std::vector<Emission> emissions;
};

std::shared_ptr<ZyCVideoFrame> PixelFrame(int width, int height, uint32_t pts) {
  zy_shim::CVPixelBufferRef buffer = nullptr;
  zy_shim::CVPixelBufferCreate(
      nullptr, width, height,
      zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr,
      &buffer);
  auto frame = ZyCVideoFrame::initWithPixelBuffer(buffer, pts);
  zy_shim::CVPixelBufferRelease(buffer);
  return frame;
}

std::shared_ptr<ZyCVideoFrame> BytesFrame(int width,
                                          int height,
                                          int format,
                                          size_t length) {
  auto bytes = std::make_shared<std::vector<uint8_t>>(length, 7);
  return ZyCVideoFrame::initWithDataFrame(
      std::make_shared<ZyCVideoDataFrame>(bytes, width, height, format), 5);
}

class ZyCCustomCapturerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capturer_ = ZyCCustomCapturer::create(queue_, output_);
    capturer_->setClockForTesting([this] { return now_; });
    capturer_->setManualTicksForTesting(true);
  }
  void TearDown() override {
    capturer_->removeObserver(sink_);
    Flush();
  }
  void Flush() {
    for (int i = 0; i < 2; ++i) {
      output_->runSync([] {});
      queue_->runSync([] {});
    }
  }
  void Tick(int64_t advanceMs) {
    now_ += advanceMs;
    output_->runSync(
        [this] { capturer_->timedOutputForTesting()->outputObject(); });
  }

  std::shared_ptr<ZyCDispatchQueue> queue_ =
      std::make_shared<ZyCDispatchQueue>("test.capture");
  std::shared_ptr<ZyCDispatchQueue> output_ =
      std::make_shared<ZyCDispatchQueue>("test.output");
  std::shared_ptr<ZyCCustomCapturer> capturer_;
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
  int64_t now_ = 50000;
};

TEST_F(ZyCCustomCapturerTest, TimelineFollowsTheClockFromTheFirstFrame) {
  capturer_->addObserver(sink_);
  Flush();
  capturer_->sendVideoFrame(PixelFrame(32, 16, 1000));
  Flush();
  Tick(0);
  Tick(100);                                            // the same frame again
  capturer_->sendVideoFrame(PixelFrame(32, 16, 9999));  // its pts is ignored
  Flush();
  Tick(40);
  auto got = sink_->Take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].pts, 1000u);
  EXPECT_EQ(got[1].pts, 1100u);
  EXPECT_EQ(got[2].pts, 1140u);

  // After the last subscriber leaves, the next frame starts a new timeline.
  capturer_->removeObserver(sink_);
  Flush();
  capturer_->addObserver(sink_);
  capturer_->sendVideoFrame(PixelFrame(32, 16, 7000));
  Flush();
  Tick(500);
  got = sink_->Take();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3].pts, 7000u);
}

TEST_F(ZyCCustomCapturerTest, FrameWithoutTimestampGetsTheEngineClock) {
  capturer_->addObserver(sink_);
  Flush();
  const uint32_t before = PTS::NowMs();
  capturer_->sendVideoFrame(PixelFrame(32, 16, 0));
  Flush();
  Tick(0);
  auto got = sink_->Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_GE(got[0].pts, before);
  EXPECT_LE(got[0].pts, PTS::NowMs());
}

TEST_F(ZyCCustomCapturerTest, TranscodingEmitsEveryFrameAtOnce) {
  capturer_->enableTranscodingMode(true);
  capturer_->addObserver(sink_);
  Flush();
  capturer_->sendVideoFrame(PixelFrame(32, 16, 300));
  now_ += 20;
  capturer_->sendVideoFrame(PixelFrame(32, 16, 301));
  auto got = sink_->Take();  // the caller waited for the subscribers
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].pts, 300u);
  EXPECT_EQ(got[1].pts, 320u);
}

TEST_F(ZyCCustomCapturerTest, AppFramesAreConvertedOrDropped) {
  constexpr zy_shim::OSType kBGRA = zy_shim::kCVPixelFormatType_32BGRA;
  constexpr zy_shim::OSType kNV12 =
      zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
  struct Case {
    const char* name;
    std::shared_ptr<ZyCVideoFrame> frame;
    zy_shim::OSType format;  // of the emitted buffer; 0: dropped
    const char* channel;
  } const kCases[] = {
      {"RGBA bytes", BytesFrame(4, 2, ZyEVideoFormatRGBA, 32), kBGRA, "RGBA"},
      {"BGRA bytes", BytesFrame(4, 2, ZyEVideoFormatBGRA, 32), kBGRA, ""},
      // Bytes that do not fill the picture would send whatever the pool
      // recycled: dropped.
      {"short bytes", BytesFrame(4, 2, ZyEVideoFormatBGRA, 3), 0, ""},
      {"long bytes", BytesFrame(4, 2, ZyEVideoFormatBGRA, 4096), 0, ""},
      {"no bytes",
       ZyCVideoFrame::initWithDataFrame(
           std::make_shared<ZyCVideoDataFrame>(nullptr, 4, 2,
                                               ZyEVideoFormatBGRA),
           5),
       0, ""},
      // An unknown code makes the pool's default buffer (4:2:0 bytes).
      {"unknown format", BytesFrame(4, 2, 99, 12), kNV12, ""},
      {"zero size", BytesFrame(0, 0, ZyEVideoFormatBGRA, 0), 0, ""},
      {"huge size", BytesFrame(1 << 20, 1 << 20, ZyEVideoFormatBGRA, 8), 0, ""},
      {"texture", ZyCVideoFrame::initWithTexture(3, 4, 2), 0, ""},
  };
  capturer_->enableTranscodingMode(true);
  capturer_->addObserver(sink_);
  Flush();
  for (const auto& c : kCases) {
    const size_t before = sink_->Take().size();
    capturer_->sendVideoFrame(c.frame);
    auto got = sink_->Take();
    ASSERT_EQ(got.size(), before + (c.format ? 1 : 0)) << c.name;
    if (!c.format)
      continue;
    EXPECT_EQ(got.back().format, c.format) << c.name;
    EXPECT_EQ(got.back().channel, c.channel) << c.name;
  }
}

// Pixel values of an emitted BGRA buffer, to tell a fresh copy from a
// recycled pooled picture.
std::vector<uint8_t> BgraBytes(zy_shim::CVPixelBufferRef buffer) {
  zy_shim::CVPixelBufferLockBaseAddress(buffer,
                                        zy_shim::kCVPixelBufferLock_ReadOnly);
  const auto* base = static_cast<const uint8_t*>(
      zy_shim::CVPixelBufferGetBaseAddress(buffer));
  const size_t row = zy_shim::CVPixelBufferGetBytesPerRow(buffer);
  const size_t width = zy_shim::CVPixelBufferGetWidth(buffer);
  std::vector<uint8_t> out;
  for (size_t y = 0; y < zy_shim::CVPixelBufferGetHeight(buffer); ++y)
    out.insert(out.end(), base + y * row, base + y * row + width * 4);
  zy_shim::CVPixelBufferUnlockBaseAddress(buffer,
                                          zy_shim::kCVPixelBufferLock_ReadOnly);
  return out;
}

class PictureSink : public ZyIVideoBindable {
 public:
  void processVideoFrameResult(
      const std::shared_ptr<ZyCVideoFrameResult>& result) override {
    std::lock_guard<std::mutex> hold(mutex);
    pictures.push_back(BgraBytes(result->videoFrame()->pixelBuffer()));
  }
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> pictures;
};

class DropWarnings : public ZyCVideoLoggerDelegate {
 public:
  void onVideoLogMessage(const std::string& message, int level) override {
    std::lock_guard<std::mutex> hold(mutex);
    if (level == 3 && message.find("dropped") != std::string::npos)
      ++count;
  }
  std::mutex mutex;
  int count = 0;
};

// A frame of bytes of the wrong length must not go out as an earlier
// picture that the pool recycled; bad runs warn once each.
TEST_F(ZyCCustomCapturerTest, BadBytesAreDroppedCountedAndWarnedOncePerRun) {
  auto pictures = std::make_shared<PictureSink>();
  auto warnings = std::make_shared<DropWarnings>();
  ZyCVideoLogger::sharedInstance()->setDelegate(warnings);
  capturer_->enableTranscodingMode(true);
  capturer_->addObserver(pictures);
  Flush();
  auto bytes = [](uint8_t value, size_t length) {
    return ZyCVideoFrame::initWithDataFrame(
        std::make_shared<ZyCVideoDataFrame>(
            std::make_shared<std::vector<uint8_t>>(length, value), 4, 2,
            ZyEVideoFormatBGRA),
        5);
  };
  capturer_->sendVideoFrame(bytes(0x11, 32));  // a good picture
  pictures->pictures.clear();                  // its buffer returns to pool
  capturer_->sendVideoFrame(bytes(0x22, 31));
  capturer_->sendVideoFrame(bytes(0x22, 0));
  capturer_->sendVideoFrame(bytes(0x33, 32));  // ends the run
  capturer_->sendVideoFrame(bytes(0x44, 33));  // a new run
  capturer_->removeObserver(pictures);
  Flush();
  ZyCVideoLogger::sharedInstance()->setDelegate({});
  ASSERT_EQ(pictures->pictures.size(), 1u);
  EXPECT_EQ(pictures->pictures[0], std::vector<uint8_t>(32, 0x33));
  EXPECT_EQ(capturer_->droppedByteFrameCount(), 3u);
  EXPECT_EQ(warnings->count, 2);
}

class Warnings : public ZyCVideoLoggerDelegate {
 public:
  void onVideoLogMessage(const std::string& message, int level) override {
    std::lock_guard<std::mutex> hold(mutex);
    if (level == 3 && message.find("frame rate") != std::string::npos)
      ++count;
  }
  std::mutex mutex;
  int count = 0;
};

TEST_F(ZyCCustomCapturerTest, ZeroFrameRateKeepsThePreviousRateWithAWarning) {
  auto warnings = std::make_shared<Warnings>();
  ZyCVideoLogger::sharedInstance()->setDelegate(warnings);
  capturer_->setFrameRate(30);
  capturer_->setFrameRate(0);
  capturer_->setFrameRate(-5);
  Flush();
  ZyCVideoLogger::sharedInstance()->setDelegate({});
  EXPECT_EQ(warnings->count, 2);
  double interval = 0;
  output_->runSync(
      [&] { interval = capturer_->timedOutputForTesting()->interval(); });
  EXPECT_NEAR(interval, 1000.0 / 30, 1e-9);
}

// The pacing timer on the real clock: one frame sent at 15 fps keeps
// coming out, never sooner than the rate allows. A loaded machine may delay
// or skip firings but never bring one forward: the timer fires on a fixed
// phase from its start, so the n-th emission comes at least n - 1 intervals
// after the start. (That the interval is the rate's is read on virtual time
// above.)
TEST(ZyCCustomCapturerTimingTest, FifteenFramesPerSecondOnTheRealClock) {
  auto queue = std::make_shared<ZyCDispatchQueue>("test.capture");
  auto output = std::make_shared<ZyCDispatchQueue>("test.output");
  auto capturer = ZyCCustomCapturer::create(queue, output);
  auto sink = std::make_shared<Sink>();
  capturer->setFrameRate(15);
  const int64_t startMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count();
  capturer->addObserver(sink);
  capturer->sendVideoFrame(PixelFrame(32, 16, 1000));
  constexpr size_t kFrames = 6;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (sink->Take().size() < kFrames &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  capturer->removeObserver(sink);
  output->runSync([] {});
  queue->runSync([] {});
  output->runSync([] {});
  auto got = sink->Take();
  ASSERT_GE(got.size(), kFrames);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_GE(got[i].atMs - startMs, static_cast<int64_t>(i * 1000 / 15))
        << i;
  }
}

}  // namespace
}  // namespace zyc_custom_capturer_test
}  // namespace mavel
