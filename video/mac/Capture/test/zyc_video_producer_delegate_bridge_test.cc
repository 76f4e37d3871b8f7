#include "video/mac/Capture/zyc_video_producer_delegate_bridge.h"

#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"
#include "video/common/native_pixel_frame_impl_v2.h"
#include "video/mac/Capture/zyc_video_capture_error.h"
#include "video/mac/Encode/Supervisor/zyc_video_encode_error.h"
#include "video/mac/Utils/Frame/zyc_video_frame_converter.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {
namespace zyc_video_producer_delegate_bridge_test {
namespace {

using video::VideoProducer;

// Every call as one line.
class Client : public VideoProducer::Client {
 public:
  void OnError(const VideoProducer*, int32_t code, const EventMsg& m) override {
    Add("error " + std::to_string(code) + " " + m.message);
  }
  void OnWarning(const VideoProducer*,
                 int32_t code,
                 const EventMsg& m) override {
    Add("warning " + std::to_string(code) + " " + m.message);
  }
  void OnCaptureFirstFrame(const VideoProducer*, const EventMsg& m) override {
    Add(m.message);
  }
  void OnCameraStarted(const VideoProducer*, const EventMsg& m) override {
    Add(m.message);
  }
  void OnCameraDeviceStateChanged(const VideoProducer*,
                                  const std::string& id,
                                  bool connected,
                                  const EventMsg&) override {
    Add("device " + id + " " + std::to_string(connected));
  }
  void OnCameraInterrupted(const VideoProducer*,
                           int32_t reason,
                           const EventMsg& m) override {
    Add(std::to_string(reason) + " " + m.message);
  }
  void OnCameraInterruptionEnd(const VideoProducer*,
                               const EventMsg& m) override {
    Add(m.message);
  }
  void OnScreenStarted(const VideoProducer*, const EventMsg& m) override {
    Add(m.message);
  }
  void OnScreenStopped(const VideoProducer*,
                       int32_t reason,
                       const EventMsg& m) override {
    Add(std::to_string(reason) + " " + m.message + m.extra);
  }
  void OnScreenPaused(const VideoProducer*,
                      int32_t reason,
                      const EventMsg& m) override {
    Add(std::to_string(reason) + " " + m.message + m.extra);
  }
  void OnScreenResumed(const VideoProducer*,
                       int32_t reason,
                       const EventMsg& m) override {
    Add(std::to_string(reason) + " " + m.message + m.extra);
  }
  void OnEncoderTypeChanged(const VideoProducer*,
                            video::VideoStreamType,
                            const video::EncoderProperty& p,
                            const EventMsg&) override {
    Add("encoder " + std::to_string(p.type) + " " + std::to_string(p.codec));
  }
  void OnEncodeAbilityChanged(const VideoProducer*, uint32_t ability) override {
    Add("ability " + std::to_string(ability));
  }
  void OnEncodedFrame(const VideoProducer*,
                      video::VideoStreamType type,
                      std::unique_ptr<video::VideoFrame> frame) override {
    std::lock_guard<std::mutex> hold(mutex);
    frames.push_back(std::move(frame));
  }
  void OnDecidedEncodeParams(const VideoProducer*,
                             video::VideoStreamType type,
                             const video::EncodeParams&) override {
    Add("decided " + std::to_string(type));
  }
  void OnRenderFirstFrame(const VideoProducer*,
                          uint32_t w,
                          uint32_t h,
                          const EventMsg&) override {
    Add("render_first " + std::to_string(w) + "x" + std::to_string(h));
  }
  void OnCustomRenderFrame(
      const VideoProducer*,
      std::shared_ptr<video::NativePixelFrame> f) override {
    Add(f ? "custom_render" : "custom_render none");
  }
  std::shared_ptr<video::NativePixelFrame> OnCustomPreprocessFrame(
      const VideoProducer*,
      std::shared_ptr<video::NativePixelFrame> input,
      std::shared_ptr<video::NativePixelFrame> output) override {
    Add("preprocess");
    return returnsInput ? input : output;
  }
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex);
    lines.push_back(line);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(mutex);
    return std::move(lines);
  }

  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<std::unique_ptr<video::VideoFrame>> frames;
  bool returnsInput = false;
};

class ZyCVideoProducerDelegateBridgeTest : public ::testing::Test {
 protected:
  ZyCVideoProducerDelegateBridgeTest()
      : stats_(std::make_shared<video::VideoStats>(&clock_)),
        bridge_(std::make_shared<ZyCVideoProducerDelegateBridge>(nullptr,
                                                                 client_,
                                                                 stats_)) {}

  static std::shared_ptr<ZyCVideoFrame> Picture(uint32_t pts) {
    zy_shim::CVPixelBufferRef buffer =
        ZyCVideoUtils::createPixelBufferWithFormat(ZyEVideoFormatI420VideoRange,
                                                   ZyCSize{64, 48});
    auto frame = ZyCVideoFrame::initWithPixelBuffer(buffer, pts);
    zy_shim::CVPixelBufferRelease(buffer);
    return frame;
  }

  mav_base::SimpleTestTickClock clock_;
  std::shared_ptr<Client> client_ = std::make_shared<Client>();
  std::shared_ptr<video::VideoStats> stats_;
  std::shared_ptr<ZyCVideoProducerDelegateBridge> bridge_;
};

TEST_F(ZyCVideoProducerDelegateBridgeTest, GoneClientGetsNothingFramesCounted) {
  bridge_->setClient(std::weak_ptr<VideoProducer::Client>());
  bridge_->onVideoProducerCameraStarted(nullptr);
  bridge_->onVideoProducerScreenStopped(nullptr, true);
  bridge_->videoProducerOnError(nullptr, ZyCVideoEncodeError::encodeFailed());
  bridge_->onCustomRenderVideoFrame(Picture(1));
  for (uint32_t pts : {1, 2, 3}) {
    auto frame = Picture(pts);
    bridge_->videoProducerOnCaptureVideoFrame(nullptr, frame);
    ASSERT_TRUE(frame->metaData());
    EXPECT_TRUE(frame->metaData()->producer_chain_timestamp.has_value());
  }
  EXPECT_TRUE(client_->Take().empty());
  EXPECT_EQ(3,
            stats_->GetTicksInLastSecond(video::kVideoStatsEventCaptureFrame));
}

TEST_F(ZyCVideoProducerDelegateBridgeTest, ScreenReasonsAndTexts) {
  bridge_->onVideoProducerScreenStopped(nullptr, true);
  bridge_->onVideoProducerScreenStopped(nullptr, false);
  bridge_->onVideoProducerScreenPaused(nullptr, true);
  bridge_->onVideoProducerScreenPaused(nullptr, false);
  bridge_->onVideoProducerScreenResumed(nullptr, true);
  bridge_->onVideoProducerScreenResumed(nullptr, false);
  bridge_->onVideoProducerCameraInterrupted(nullptr, 1);
  bridge_->onVideoProducerCameraInterruptionEnd(nullptr);
  EXPECT_EQ(std::vector<std::string>({
                "0 Video: Screen capture stop. stopped by user",
                "1 Video: Screen capture stop. stopped by system",
                "0 Video: Screen capture pause. pause by user",
                "1 Video: Screen capture pause. pause by system",
                "0 Video: Screen capture resume. resume by user",
                "1 Video: Screen capture resume. resume by system",
                "1 Video: Camera interruption.",
                "Video: Camera is resumed from interruption",
            }),
            client_->Take());
}

TEST_F(ZyCVideoProducerDelegateBridgeTest, EncodedFrameIsTheClientsOwnCopy) {
  auto encoded = std::make_unique<video::VideoFrame>();
  const std::string bytes("\0\0\0\1\x65\x88", 6);
  encoded->data = CopyOnWriteBuffer(bytes);
  encoded->pts = 40;
  auto frame = ZyCVideoFrame::initWithEncodedData(std::move(encoded));
  bridge_->videoProducerOnEncodeVideoFrame(nullptr, frame, 0);
  ASSERT_EQ(1u, client_->frames.size());
  ASSERT_NE(nullptr, frame->encodedData());
  EXPECT_NE(frame->encodedData(), client_->frames[0].get());
  client_->frames[0]->data = CopyOnWriteBuffer(std::string("x"));
  EXPECT_EQ(6u, frame->encodedData()->data.size());
  EXPECT_EQ(40, client_->frames[0]->pts);
}

TEST_F(ZyCVideoProducerDelegateBridgeTest, LowStreamParamsSkipTheStatistics) {
  struct Case {
    int32_t stream;
    bool counted;
  };
  for (const Case& c : {Case{1, false}, Case{0, true}}) {
    SCOPED_TRACE(c.stream);
    stats_ = std::make_shared<video::VideoStats>(&clock_);
    bridge_ = std::make_shared<ZyCVideoProducerDelegateBridge>(nullptr, client_,
                                                               stats_);
    stats_->SetVideoSourceType(1);
    stats_->NotifyEncodeStart();
    video::EncodeParams params;
    params.bitrate = 100;
    params.framerate = 10;
    params.width = 640;
    params.height = 480;
    bridge_->videoProducerOnEncodeParamsChanged(nullptr, params, c.stream);
    EXPECT_EQ(std::vector<std::string>({"decided " + std::to_string(c.stream)}),
              client_->Take());
    video::VideoFrame frame;
    frame.data = CopyOnWriteBuffer(1000);
    frame.width = 640;
    frame.height = 480;
    for (int i = 0; i < 30; ++i) {
      stats_->SendEncodedVideoFrameEvent(0, frame);
      clock_.Advance(mav_base::TimeDelta::FromMilliseconds(100));
    }
    EXPECT_EQ(c.counted, stats_->GetRangedStats(0).encode_fps_ratio > 0);
  }
}

TEST_F(ZyCVideoProducerDelegateBridgeTest, ErrorTable) {
  struct Case {
    ZyCErrorRef error;
    std::string line;
  };
  const uint32_t ability = ZyCVideoProducer::encodeAbility() & ~0xff00u;
  const Case kCases[] = {
      {ZyCVideoCaptureError::unauthorized(),
       "error -1314 Video: Start camera permission denied."},
      {ZyCVideoCaptureError::screenCaptureStartFailed(),
       "error -1308 Video: Start screen capture failed."},
      {ZyCVideoCaptureError::screenInterrupted(),
       "error -1308 Video: Start screen capture failed."},
      {ZyCVideoEncodeError::encodeFailed(),
       "error -1303 Video: Video encode failed."},
      {ZyCVideoEncodeError::hwEncoderCreateFailed(),
       "warning 1103 Video: Start hardware encoder failed, switch to software "
       "encoder."},
      {ZyCVideoEncodeError::swEncoderCreateFailed(),
       "warning 1109 Video: Start software encoder failed."},
      {ZyCVideoEncodeError::hevcUnsupported(),
       "ability " + std::to_string(ability)},
      {ZyCVideoCaptureError::noDevice(),
       "warning 1111 Video: Can't find camera devices."},
      {ZyCVideoCaptureError::captureFrameFailed(), ""},
      {ZyCVideoEncodeError::hwEncoderStucked(), ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    bridge_->videoProducerOnError(nullptr, c.error);
    std::vector<std::string> lines = client_->Take();
    if (c.line.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(std::vector<std::string>({c.line}), lines);
    }
  }
  EXPECT_EQ(0u, ability & 0x100u);
}

TEST_F(ZyCVideoProducerDelegateBridgeTest, CustomPreprocessDestinationKept) {
  for (bool returnsInput : {false, true}) {
    SCOPED_TRACE(returnsInput);
    client_->returnsInput = returnsInput;
    auto src = Picture(1);
    auto dst = Picture(1);
    zy_shim::CVPixelBufferRef before = dst->pixelBuffer();
    bridge_->onCustomProcessVideoFrame(src, dst);
    EXPECT_EQ(std::vector<std::string>({"preprocess"}), client_->Take());
    // Another picture replaces the destination's buffer.
    EXPECT_EQ(returnsInput ? src->pixelBuffer() : before, dst->pixelBuffer());
  }
}

TEST_F(ZyCVideoProducerDelegateBridgeTest, RenderAndEncoderEvents) {
  bridge_->videoProducerOnRenderVideoFrame(nullptr, Picture(1), true);
  bridge_->videoProducerOnRenderVideoFrame(nullptr, Picture(2), false);
  bridge_->videoProducerOnEncoderTypeChanged(nullptr, 0, 0, 0);
  bridge_->onVideoProducerCaptureFirstFrame(nullptr);
  EXPECT_EQ(std::vector<std::string>({"render_first 64x48", "encoder 0 0",
                                      "Video: Capture first video frame "
                                      "success."}),
            client_->Take());
  EXPECT_EQ(2,
            stats_->GetTicksInLastSecond(video::kVideoStatsEventRenderFrame));
}

}  // namespace
}  // namespace zyc_video_producer_delegate_bridge_test
}  // namespace mavel
