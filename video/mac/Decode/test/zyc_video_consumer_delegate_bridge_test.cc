#include "video/mac/Decode/zyc_video_consumer_delegate_bridge.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "video/mac/Decode/test/recording_consumer_client.h"
#include "video/mac/Decode/zyc_video_decode_error.h"

namespace mavel {
namespace {

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest()
      : client_(std::make_shared<test::RecordingConsumerClient>()),
        cache_(std::make_shared<video::VideoStatsDataCache>()),
        bridge_(std::make_shared<ZyCVideoConsumerDelegateBridge>(nullptr,
                                                                 client_,
                                                                 &stats_,
                                                                 cache_)) {}

  std::shared_ptr<ZyCVideoFrame> Picture(int w, int h) {
    zy_shim::CVPixelBufferRef buffer = nullptr;
    zy_shim::CVPixelBufferCreate(nullptr, w, h,
                                 zy_shim::kCVPixelFormatType_420YpCbCr8Planar,
                                 nullptr, &buffer);
    auto frame = ZyCVideoFrame::initWithPixelBuffer(buffer, 5);
    zy_shim::CVPixelBufferRelease(buffer);
    return frame;
  }

  std::shared_ptr<test::RecordingConsumerClient> client_;
  video::VideoStats stats_;
  std::shared_ptr<video::VideoStatsDataCache> cache_;
  std::shared_ptr<ZyCVideoConsumerDelegateBridge> bridge_;
};

TEST_F(BridgeTest, ErrorTable) {
  const struct {
    std::string domain;
    long code;
    const char* line;  // nullptr: no callback
  } kCases[] = {
      {ZyCVideoDecodeErrorDomain, 5005,
       "warning 2101 Video: Current video frame decode failed."},
      {ZyCVideoDecodeErrorDomain, 5003,
       "warning 2106 Video: Start hardware decode failed, switch to software "
       "decoder."},
      {ZyCVideoDecodeErrorDomain, 5004,
       "warning 2109 Video: Start software decoder failed."},
      {ZyCVideoDecodeErrorDomain, 5006,
       "key Video: Current video frame decode failed."},
      {ZyCVideoDecodeErrorDomain, 5001,
       "error -2304 Video: Could not find available hevc decoder."},
      {ZyCVideoDecodeErrorDomain, 5008,
       "error -2304 Video: Could not find available hevc decoder."},
      {ZyCVideoDecodeErrorDomain, 5002, nullptr},
      {ZyCVideoDecodeErrorDomain, 5009, nullptr},
      {ZyCVideoDecodeErrorDomain, -12909, nullptr},
      // A render error with a decode error's code.
      {"com.mavel.error.render", 5005, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    client_->Clear();
    auto error = std::make_shared<zy_shim::NSError>();
    error->domain = c.domain;
    error->code = c.code;
    bridge_->videoConsumerOnError(nullptr, error);
    EXPECT_EQ(client_->Lines(), c.line ? std::vector<std::string>{c.line}
                                       : std::vector<std::string>{});
  }
}

TEST_F(BridgeTest, RenderFirstAndResolutionAgainAfterClearState) {
  bridge_->videoConsumerOnRenderVideoFrame(nullptr, Picture(64, 32), true);
  bridge_->videoConsumerOnRenderVideoFrame(nullptr, Picture(64, 32), false);
  bridge_->videoConsumerOnRenderVideoFrame(nullptr, Picture(32, 32), false);
  bridge_->clearState();
  bridge_->videoConsumerOnRenderVideoFrame(nullptr, Picture(32, 32), true);
  EXPECT_EQ(client_->Lines(),
            (std::vector<std::string>{"render_first 64x32", "resolution 64x32",
                                      "resolution 32x32", "render_first 32x32",
                                      "resolution 32x32"}));
}

TEST_F(BridgeTest, DecodeEventsAndTypeCarryTheirValues) {
  bridge_->videoConsumerOnDecoderTypeChanged(
      nullptr, 0 | (static_cast<uint64_t>(video::kVideoCodecH265) << 32));
  bridge_->videoConsumerOnDecodeVideoFrame(nullptr, Picture(16, 16), 3, true);
  bridge_->videoConsumerOnDecodeVideoFrame(nullptr, Picture(16, 16), 0, false);
  EXPECT_EQ(client_->Lines(),
            (std::vector<std::string>{"type 0 1", "decode_first"}));
  EXPECT_EQ(stats_.GetTicksInLastSecond(video::kVideoStatsEventDecodedFrame),
            2);
}

TEST_F(BridgeTest, AGoneClientGetsNothing) {
  client_.reset();
  bridge_->videoConsumerOnDecodeVideoFrame(nullptr, Picture(16, 16), 0, true);
  bridge_->videoConsumerOnRenderVideoFrame(nullptr, Picture(16, 16), true);
  bridge_->videoConsumerOnError(nullptr, ZyCVideoDecodeError::decodeFailed());
  EXPECT_EQ(stats_.GetTicksInLastSecond(video::kVideoStatsEventDecodedFrame),
            0);
  EXPECT_EQ(stats_.GetTicksInLastSecond(video::kVideoStatsEventRenderFrame), 0);
}

}  // namespace
}  // namespace mavel
