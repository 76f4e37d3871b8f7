#include "video/mac/Encode/zyc_software_video_encoder.h"

#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"
#include "video/mac/Encode/Supervisor/zyc_video_encode_error.h"

namespace mavel {
namespace zyc_software_video_encoder_test {
namespace {

using zy_shim::CVPixelBufferRef;

// What the stage did to its encoders; shared with the fakes it made.
struct EncoderLog {
  std::mutex mutex;
  int made = 0;
  int starts = 0;
  int stops = 0;
  int restarts = 0;
  std::vector<video::VideoEncodeParams> params;
  std::vector<video::YUVFrame> pictures;
  std::vector<uint32_t> fps;
  std::vector<uint32_t> bitrates;
  std::vector<uint32_t> idrFps;
  std::vector<int> nearest;
  std::vector<std::pair<int, uint16_t>> bitmaps;
  std::vector<video::RPSFramerateCallback*> callbacks;
  // Set before frames flow.
  int startResult = 0;
  int encodeError = 0;
  std::vector<int32_t> types;
  bool restartPending = false;  // the next frame is a key frame
};

class FakeEncoder : public video::EncoderInterface {
 public:
  explicit FakeEncoder(std::shared_ptr<EncoderLog> log)
      : log_(std::move(log)) {}
  int Start(const video::VideoEncodeParams* params) override {
    std::lock_guard<std::mutex> hold(log_->mutex);
    ++log_->starts;
    log_->params.push_back(*params);
    return log_->startResult;
  }
  int Stop() override {
    std::lock_guard<std::mutex> hold(log_->mutex);
    ++log_->stops;
    return 0;
  }
  std::pair<std::unique_ptr<video::VideoFrame>, int> EncodeFrame(
      const video::YUVFrame* picture) override {
    std::lock_guard<std::mutex> hold(log_->mutex);
    const size_t n = log_->pictures.size();
    log_->pictures.push_back(*picture);
    if (log_->encodeError != 0)
      return {nullptr, log_->encodeError};
    auto frame = std::make_unique<video::VideoFrame>();
    frame->frame_type = n < log_->types.size() ? log_->types[n] : 1;
    if (log_->restartPending)
      frame->frame_type = video::kVideoFrameTypeIDR;
    log_->restartPending = false;
    frame->pts = picture->timestamp_ms;
    return {std::move(frame), 0};
  }
  void SetBitrate(uint32_t kbps) override { Note(&log_->bitrates, kbps); }
  void SetFps(uint32_t fps) override { Note(&log_->fps, fps); }
  void SetRpsIdrFps(uint32_t fps) override { Note(&log_->idrFps, fps); }
  void SetRPSRefBitmap(int base, uint16_t bitmap) override {
    std::lock_guard<std::mutex> hold(log_->mutex);
    log_->bitmaps.emplace_back(base, bitmap);
  }
  void SetNearestRPS(int period) override {
    std::lock_guard<std::mutex> hold(log_->mutex);
    log_->nearest.push_back(period);
  }
  void RestartIDR() override {
    std::lock_guard<std::mutex> hold(log_->mutex);
    ++log_->restarts;
    log_->restartPending = true;
  }
  void SetRpsFramerateCallback(video::RPSFramerateCallback* cb) override {
    std::lock_guard<std::mutex> hold(log_->mutex);
    log_->callbacks.push_back(cb);
  }

 private:
  void Note(std::vector<uint32_t>* into, uint32_t value) {
    std::lock_guard<std::mutex> hold(log_->mutex);
    into->push_back(value);
  }
  std::shared_ptr<EncoderLog> log_;
};

class NoopCallback : public video::RPSFramerateCallback {
 public:
  void OnRPSFramerate(bool, uint32_t) override {}
};

// Frames and errors that left the stage.
struct Outcome {
  std::vector<std::shared_ptr<ZyCVideoFrame>> frames;
  std::vector<long> errors;
};

uint8_t* PlaneOf(CVPixelBufferRef buffer, size_t plane) {
  zy_shim::CVPixelBufferLockBaseAddress(buffer,
                                        zy_shim::kCVPixelBufferLock_ReadOnly);
  auto* p = static_cast<uint8_t*>(
      zy_shim::CVPixelBufferGetBaseAddressOfPlane(buffer, plane));
  zy_shim::CVPixelBufferUnlockBaseAddress(buffer,
                                          zy_shim::kCVPixelBufferLock_ReadOnly);
  return p;
}

// Writes through a writable lock, which moves the surface's seed on.
void Touch(CVPixelBufferRef buffer) {
  zy_shim::CVPixelBufferLockBaseAddress(buffer, 0);
  auto* p = static_cast<uint8_t*>(zy_shim::CVPixelBufferGetBaseAddress(buffer));
  if (p)
    p[0] ^= 0xff;
  zy_shim::CVPixelBufferUnlockBaseAddress(buffer, 0);
}

class ZyCSoftwareVideoEncoderTest : public ::testing::Test {
 protected:
  ZyCSoftwareVideoEncoderTest() {
    config_->setResolution(ZyCSize{64, 48});
    config_->setEnablesTranscoding(true);
  }
  ~ZyCSoftwareVideoEncoderTest() override {
    encoder_.reset();
    queue_->runSync([] {});
  }
  void Make() {
    auto log = log_;
    encoder_ = std::make_shared<ZyCSoftwareVideoEncoder>(
        queue_, config_,
        [log]() -> std::unique_ptr<video::EncoderInterface> {
          std::lock_guard<std::mutex> hold(log->mutex);
          ++log->made;
          return std::make_unique<FakeEncoder>(log);
        },
        &clock_);
  }
  void Send(std::shared_ptr<ZyCVideoFrame> frame) {
    encoder_->processVideoFrame(
        std::move(frame),
        [this](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef e) {
          std::lock_guard<std::mutex> hold(outMutex_);
          if (e)
            out_.errors.push_back(e->code);
          else
            out_.frames.push_back(std::move(f));
        });
  }
  std::shared_ptr<ZyCVideoFrame> Picture(int format,
                                         ZyCSize size,
                                         uint32_t pts) {
    CVPixelBufferRef buffer =
        ZyCVideoUtils::createPixelBufferWithFormat(format, size);
    auto frame = ZyCVideoFrame::initWithPixelBuffer(buffer, pts);
    zy_shim::CVPixelBufferRelease(buffer);
    return frame;
  }
  void Drain() {
    queue_->runSync([] {});
  }

  std::shared_ptr<ZyCDispatchQueue> queue_ =
      ZyCDispatchQueue::createEncodeQueue();
  std::shared_ptr<ZyCVideoEncodeConfig> config_ =
      std::make_shared<ZyCVideoEncodeConfig>();
  std::shared_ptr<EncoderLog> log_ = std::make_shared<EncoderLog>();
  mav_base::SimpleTestTickClock clock_;
  std::shared_ptr<ZyCSoftwareVideoEncoder> encoder_;
  std::mutex outMutex_;
  Outcome out_;
};

TEST_F(ZyCSoftwareVideoEncoderTest, I420OfTheEncodersSizeIsCodedInPlace) {
  Make();
  auto frame = Picture(ZyEVideoFormatI420VideoRange, {64, 48}, 40);
  Send(frame);
  ASSERT_EQ(1u, log_->pictures.size());
  const video::YUVFrame& p = log_->pictures[0];
  for (int plane = 0; plane < 3; ++plane)
    EXPECT_EQ(PlaneOf(frame->pixelBuffer(), plane), p.planes[plane]);
  EXPECT_EQ(64, p.width);
  EXPECT_EQ(48, p.height);
  EXPECT_EQ(0, p.pixel_format);
  EXPECT_EQ(40, p.timestamp_ms);
  EXPECT_EQ(nullptr, encoder_->formattedFrame());
  ASSERT_EQ(1u, out_.frames.size());
  EXPECT_EQ(ZyEVideoFrameTypeEncoded, out_.frames[0]->type());
  EXPECT_EQ(40u, out_.frames[0]->pts());
  EXPECT_EQ(1, log_->starts);
}

TEST_F(ZyCSoftwareVideoEncoderTest,
       OtherInputsAreConvertedOncePerUnchangedBuffer) {
  Make();
  auto bgra = Picture(ZyEVideoFormatBGRA, {64, 48}, 100);
  Send(bgra);
  bgra->setPts(200);
  Send(bgra);
  Touch(bgra->pixelBuffer());
  bgra->setPts(300);
  Send(bgra);
  // Another size and format: converted into the same buffer.
  Send(Picture(ZyEVideoFormatI420VideoRange, {128, 96}, 400));
  Send(Picture(ZyEVideoFormatNV12VideoRange, {64, 48}, 500));
  ASSERT_EQ(5u, log_->pictures.size());
  ASSERT_NE(nullptr, encoder_->formattedFrame());
  CVPixelBufferRef own = encoder_->formattedFrame()->pixelBuffer();
  EXPECT_EQ(ZyEVideoFormatI420VideoRange,
            ZyCVideoUtils::formatOfPixelBuffer(own));
  for (const video::YUVFrame& p : log_->pictures) {
    EXPECT_EQ(PlaneOf(own, 0), p.planes[0]);
    EXPECT_EQ(64, p.width);
  }
  // The unchanged buffer was not converted again: it keeps the first time.
  std::vector<int64_t> times;
  for (const video::YUVFrame& p : log_->pictures)
    times.push_back(p.timestamp_ms);
  EXPECT_EQ((std::vector<int64_t>{100, 100, 300, 400, 500}), times);
  ASSERT_EQ(5u, out_.frames.size());
  EXPECT_EQ(100u, out_.frames[1]->pts());
}

TEST_F(ZyCSoftwareVideoEncoderTest, KeyFrameRequests) {
  struct Case {
    const char* name;
    bool rps;
    bool unlimited;
    int64_t gop;
    // Seconds after a key frame when asked, then until the next frame.
    double askAfter;
    double frameAfter;
    int restarts;
  };
  const Case kCases[] = {
      {"rps: at once, also right after a key frame", true, false, 1, 0.1, 0, 1},
      {"unlimited: held for 2.5 s", false, true, 1, 0.1, 1.0, 0},
      {"unlimited: forced after 2.5 s", false, true, 1, 0.1, 2.5, 1},
      // One frame in 2.5 s: at that rate the periodic one is far off.
      {"slow source: held then forced", false, false, 3, 2.5, 1.0, 1},
      {"gop 3 after 1 s: held then forced", false, false, 3, 1.0, 1.6, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    log_ = std::make_shared<EncoderLog>();
    log_->types = {0, 1, 1};
    config_->setEnablesRps(c.rps);
    config_->setUnlimitedGop(c.unlimited);
    config_->setGop(c.gop);
    Make();
    Send(Picture(ZyEVideoFormatI420VideoRange, {64, 48}, 1));  // Key frame.
    clock_.Advance(mav_base::TimeDelta::FromSecondsD(c.askAfter));
    encoder_->requestKeyFrame();
    Drain();
    const int atOnce = log_->restarts;
    clock_.Advance(mav_base::TimeDelta::FromSecondsD(c.frameAfter));
    Send(Picture(ZyEVideoFormatI420VideoRange, {64, 48}, 2));
    EXPECT_EQ(c.restarts, log_->restarts);
    if (c.rps) {
      EXPECT_EQ(1, atOnce);
    }
  }
}

// The encoder's period is gop seconds of frames at the configured rate;
// a source slower than that must not leave a receiver waiting for the
// periodic key frame when it asks for one.
TEST_F(ZyCSoftwareVideoEncoderTest, KeyFrameRequestsGoByTheMeasuredRate) {
  struct Case {
    const char* name;
    int fedFps;
    int restarts;
  };
  const Case kCases[] = {
      // At 15 fps the periodic key frame (frame 30) comes 0.5 s after.
      {"fed at the configured rate: the periodic one answers", 15, 0},
      // At 10 fps frame 30 would come 1.5 s after the request.
      {"fed slower: one is forced", 10, 1},
  };
  constexpr int64_t kAskMs = 1500;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    log_ = std::make_shared<EncoderLog>();
    log_->types.assign(31, 1);
    log_->types[0] = video::kVideoFrameTypeIDR;
    log_->types[30] = video::kVideoFrameTypeIDR;  // the encoder's period
    config_->setEnablesRps(false);
    config_->setUnlimitedGop(false);
    config_->setGop(2);
    config_->setFrameRate(15);
    Make();
    out_ = Outcome();
    const int64_t startMs = clock_.NowMs();
    const int64_t stepMs = 1000 / c.fedFps;
    bool asked = false;
    for (int64_t at = 0; at <= kAskMs + 500; at += stepMs) {
      if (!asked && at > kAskMs) {
        clock_.Advance(mav_base::TimeDelta::FromMilliseconds(
            startMs + kAskMs - clock_.NowMs()));
        encoder_->requestKeyFrame();
        Drain();
        asked = true;
      }
      clock_.Advance(
          mav_base::TimeDelta::FromMilliseconds(startMs + at - clock_.NowMs()));
      Send(Picture(ZyEVideoFormatI420VideoRange, {64, 48},
                   static_cast<uint32_t>(at + 1)));
    }
    Drain();
    EXPECT_EQ(c.restarts, log_->restarts);
    // A key frame after the request, within half a second of it.
    bool answered = false;
    for (size_t i = 1; i < out_.frames.size(); ++i) {
      const int64_t at = out_.frames[i]->pts() - 1;
      if (at > kAskMs &&
          out_.frames[i]->encodedData()->frame_type ==
              video::kVideoFrameTypeIDR) {
        answered = at <= kAskMs + 500;
        break;
      }
    }
    EXPECT_TRUE(answered);
  }
}

TEST_F(ZyCSoftwareVideoEncoderTest, UnlimitedGopMarksPFramesAndRoiGoesInOrder) {
  config_->setUnlimitedGop(true);
  log_->types = {0, 1, 8};
  Make();
  for (uint32_t pts : {1u, 2u, 3u}) {
    auto frame = Picture(ZyEVideoFormatI420VideoRange, {64, 48}, pts);
    if (pts == 2) {
      frame->setRoiConfigArray(
          {{1, 2, 3, 4, 5}, {10, 20, 30, 40, 50}, {7, 8, 9, 10, 255}});
    }
    Send(frame);
  }
  ASSERT_EQ(3u, out_.frames.size());
  EXPECT_EQ(0, out_.frames[0]->encodedData()->frame_type);
  EXPECT_EQ(7, out_.frames[1]->encodedData()->frame_type);
  EXPECT_EQ(8, out_.frames[2]->encodedData()->frame_type);
  ASSERT_EQ(3u, log_->pictures[1].roi_list.size());
  std::vector<uint32_t> xs;
  std::vector<int> strengths;
  for (const video::RoiConfigInfo& r : log_->pictures[1].roi_list) {
    xs.push_back(r.x);
    strengths.push_back(r.strength);
  }
  EXPECT_EQ((std::vector<uint32_t>{1, 10, 7}), xs);
  EXPECT_EQ((std::vector<int>{5, 50, 255}), strengths);
  EXPECT_TRUE(log_->pictures[2].roi_list.empty());
  EXPECT_EQ(0x7fffffffu, log_->params[0].gop);
}

TEST_F(ZyCSoftwareVideoEncoderTest, EncodedFramesPassUntouched) {
  Make();
  auto encoded =
      ZyCVideoFrame::initWithEncodedData(std::make_unique<video::VideoFrame>());
  Send(encoded);
  ASSERT_EQ(1u, out_.frames.size());
  EXPECT_EQ(encoded, out_.frames[0]);
  EXPECT_EQ(0, log_->made);
}

TEST_F(ZyCSoftwareVideoEncoderTest, FailuresBecomeEncodeErrors) {
  // A failed start reports 6003 and keeps the encoder: the next frame goes
  // to it, and its failure is 6004.
  log_->startResult = -3;
  log_->encodeError = -4;
  Make();
  Send(Picture(ZyEVideoFormatI420VideoRange, {64, 48}, 1));
  Send(Picture(ZyEVideoFormatI420VideoRange, {64, 48}, 2));
  EXPECT_EQ((std::vector<long>{6003, 6004}), out_.errors);
  EXPECT_EQ(1, log_->made);
  EXPECT_EQ(1u, log_->pictures.size());

  // No encoder at all: 6003 for every frame.
  encoder_ = std::make_shared<ZyCSoftwareVideoEncoder>(
      queue_, config_,
      [] { return std::unique_ptr<video::EncoderInterface>(); }, &clock_);
  out_.errors.clear();
  Send(Picture(ZyEVideoFormatI420VideoRange, {64, 48}, 3));
  Send(Picture(ZyEVideoFormatI420VideoRange, {64, 48}, 4));
  EXPECT_EQ((std::vector<long>{6003, 6003}), out_.errors);
}

TEST_F(ZyCSoftwareVideoEncoderTest, SettingsReachTheEncoderOnItsQueue) {
  Make();
  auto callback = std::make_shared<NoopCallback>();
  // Before any encoder: only the configuration takes them.
  encoder_->setBitrate(900);
  encoder_->setFrameRate(20);
  encoder_->setRpsFramerateCallback(callback);
  encoder_->setRpsIdrFrameRate(8);
  Drain();
  EXPECT_EQ(900, config_->bitrate());
  EXPECT_EQ(20, config_->frameRate());
  Send(Picture(ZyEVideoFormatI420VideoRange, {64, 48}, 1));
  EXPECT_EQ(20u, log_->params[0].fps);
  EXPECT_EQ(900u, log_->params[0].bitrate);
  encoder_->setBitrate(1200);
  encoder_->setFrameRate(25);
  encoder_->setRpsIdrFrameRate(8);  // Unchanged: not passed on.
  encoder_->setRpsIdrFrameRate(5);
  encoder_->enableNearestRps(3);
  encoder_->setRPSRefBitmap(100, 0x8001);
  encoder_->enableTranscodingMode(false);
  Drain();
  EXPECT_EQ((std::vector<uint32_t>{1200}), log_->bitrates);
  EXPECT_EQ((std::vector<uint32_t>{25}), log_->fps);
  EXPECT_EQ((std::vector<uint32_t>{5}), log_->idrFps);
  EXPECT_EQ(5, config_->idrFrameRate());
  EXPECT_EQ((std::vector<int>{3}), log_->nearest);
  EXPECT_EQ(1u, log_->bitmaps.size());
  EXPECT_EQ((std::vector<video::RPSFramerateCallback*>{callback.get()}),
            log_->callbacks);
  EXPECT_FALSE(config_->enablesTranscoding());
  EXPECT_EQ(8u, encoder_->features());
}

TEST_F(ZyCSoftwareVideoEncoderTest, AtMostOneFrameWaits) {
  config_->setEnablesTranscoding(false);
  Make();
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  queue_->forceAsync([go] { go.wait(); });
  for (uint32_t pts = 1; pts <= 4; ++pts)
    Send(Picture(ZyEVideoFormatI420VideoRange, {64, 48}, pts));
  release.set_value();
  Drain();
  Drain();
  ASSERT_EQ(1u, log_->pictures.size());
  EXPECT_EQ(4, log_->pictures[0].timestamp_ms);
  ASSERT_EQ(1u, out_.frames.size());
}

}  // namespace
}  // namespace zyc_software_video_encoder_test
}  // namespace mavel
