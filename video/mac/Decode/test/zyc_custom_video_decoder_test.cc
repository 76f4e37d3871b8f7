#include "video/mac/Decode/zyc_custom_video_decoder.h"

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "video/common/video_frame.h"
#include "video/mac/Decode/zyc_video_decode_error.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {
namespace zyc_custom_video_decoder_test {
namespace {

std::shared_ptr<ZyCVideoFrame> Encoded(int32_t type, int64_t pts) {
  auto encoded = std::make_unique<video::VideoFrame>();
  encoded->data = CopyOnWriteBuffer(std::string("hevc"));
  encoded->frame_type = type;
  encoded->codec = video::kVideoCodecH265;
  encoded->pts = pts;
  encoded->dts = pts - 1;
  return ZyCVideoFrame::initWithEncodedData(std::move(encoded));
}

// An app decoder that answers each frame with a 4x2 picture whose bytes
// say the pts, from a thread of its own.
class FakeAppDecoder : public IZyMavelVideoDecoder {
 public:
  bool Initialize() override { return initializes; }
  void Release() override { ++releases; }
  void SetCallback(CustomDecodeCallback* c) override { callback = c; }
  bool Decode(const uint8_t* data,
              uint32_t size,
              int64_t pts,
              int64_t dts,
              int32_t frame_type) override {
    types.push_back(frame_type);
    dtss.push_back(dts);
    if (!decodes)
      return false;
    std::thread app([this, pts] {
      std::vector<uint8_t> y(8 * 2, static_cast<uint8_t>(pts));
      std::vector<uint8_t> u(4, 1), v(4, 2);
      DecodedDataS data;
      data.y = y.data();
      data.u = u.data();
      data.v = v.data();
      data.y_stride = 8;
      data.u_stride = 2;
      data.v_stride = 2;
      data.width = 4;
      data.height = 2;
      data.pts = pts;
      data.status = status;
      callback->OnDecodeDone(data, 1);
    });
    app.join();
    return true;
  }
  bool initializes = true;
  bool decodes = true;
  uint32_t status = 0;
  int releases = 0;
  CustomDecodeCallback* callback = nullptr;
  std::vector<int32_t> types;
  std::vector<int64_t> dtss;
};

class FakeFactory : public ZyMavelDecoderFactoryInterface {
 public:
  bool respondsToCreateHEVCDecoder() const override { return creates; }
  IZyMavelVideoDecoder* createHEVCDecoder() override {
    ++made;
    return gives ? &decoder : nullptr;
  }
  bool respondsToDestroyHEVCDecoder() const override { return destroys; }
  void destroyHEVCDecoder(IZyMavelVideoDecoder* d) override {
    EXPECT_EQ(d, &decoder);
    ++destroyed;
  }
  bool creates = true;
  bool gives = true;
  bool destroys = true;
  int made = 0;
  int destroyed = 0;
  FakeAppDecoder decoder;
};

class LogRecorder : public ZyCVideoLoggerDelegate {
 public:
  void onVideoLogMessage(const std::string& message, int level) override {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(message);
  }
  bool Saw(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& line : lines) {
      if (line.find(text) != std::string::npos)
        return true;
    }
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

class CustomDecoderTest : public ::testing::Test {
 protected:
  struct Output {
    std::vector<std::shared_ptr<ZyCVideoFrame>> frames;
    std::vector<long> errors;
  };
  std::shared_ptr<ZyCCustomVideoDecoder> Make() {
    auto config = std::make_shared<ZyCVideoDecodeConfig>();
    config->setDecoderFactory(factory_);
    return std::make_shared<ZyCCustomVideoDecoder>(queue_, config);
  }
  void Feed(ZyCCustomVideoDecoder* decoder,
            int32_t type,
            int64_t pts,
            Output* out) {
    decoder->processVideoFrame(
        Encoded(type, pts),
        [out](std::shared_ptr<ZyCVideoFrame> frame, ZyCErrorRef error) {
          if (error)
            out->errors.push_back(error->code);
          else if (frame)
            out->frames.push_back(frame);
        });
  }

  std::shared_ptr<ZyCDispatchQueue> queue_ =
      ZyCDispatchQueue::createDecodeQueue();
  std::shared_ptr<FakeFactory> factory_ = std::make_shared<FakeFactory>();
};

TEST_F(CustomDecoderTest, PicturesComeBackAsVideoRangeBuffers) {
  auto decoder = Make();
  Output out;
  Feed(decoder.get(), video::kVideoFrameTypeIDR, 7, &out);
  Feed(decoder.get(), video::kVideoFrameTypeP, 9, &out);
  ASSERT_EQ(out.frames.size(), 2u);
  EXPECT_TRUE(out.errors.empty());
  EXPECT_EQ(factory_->made, 1);
  EXPECT_EQ(out.frames[1]->pts(), 9u);
  zy_shim::CVPixelBufferRef buffer = out.frames[1]->pixelBuffer();
  EXPECT_EQ(zy_shim::CVPixelBufferGetPixelFormatType(buffer),
            zy_shim::kCVPixelFormatType_420YpCbCr8Planar);
  EXPECT_EQ(out.frames[1]->width(), 4);
  EXPECT_EQ(out.frames[1]->height(), 2);
  zy_shim::CVPixelBufferLockBaseAddress(buffer, 0);
  const auto* y = static_cast<const uint8_t*>(
      zy_shim::CVPixelBufferGetBaseAddressOfPlane(buffer, 0));
  const auto* v = static_cast<const uint8_t*>(
      zy_shim::CVPixelBufferGetBaseAddressOfPlane(buffer, 2));
  EXPECT_EQ(y[0], 9);
  EXPECT_EQ(v[0], 2);
  zy_shim::CVPixelBufferUnlockBaseAddress(buffer, 0);
  EXPECT_EQ(factory_->decoder.dtss, (std::vector<int64_t>{6, 8}));
}

TEST_F(CustomDecoderTest, FrameTypeTable) {
  const struct {
    int32_t engine;
    int32_t app;
  } kCases[] = {{0, 0},      {1, 1},         {6, 2}, {7, 4}, {8, 3},
                {17, 65535}, {65535, 65535}, {2, 0}, {-1, 0}};
  auto decoder = Make();
  Output out;
  std::vector<int32_t> expected;
  for (const auto& c : kCases) {
    EXPECT_EQ(ZyCCustomVideoDecoder::convertFrameType(c.engine), c.app);
    Feed(decoder.get(), c.engine, 1, &out);
    expected.push_back(c.app);
  }
  EXPECT_EQ(factory_->decoder.types, expected);
}

TEST_F(CustomDecoderTest, NonZeroStatusGivesNothing) {
  factory_->decoder.status = 3;
  auto decoder = Make();
  Output out;
  Feed(decoder.get(), 0, 1, &out);
  EXPECT_TRUE(out.frames.empty());
  EXPECT_TRUE(out.errors.empty());
}

TEST_F(CustomDecoderTest, FailuresAndTheirTexts) {
  struct Case {
    bool creates;
    bool gives;
    bool initializes;
    bool decodes;
    long error;
    const char* log;
  };
  const Case kCases[] = {
      {false, true, true, true, 5008,
       "Failed to create HEVC decoder from factory"},
      {true, false, true, true, 5008,
       "Failed to create HEVC decoder from factory"},
      {true, true, false, true, 5008, "Failed to initialize decoder"},
      {true, true, true, false, 5005, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.error);
    factory_ = std::make_shared<FakeFactory>();
    factory_->creates = c.creates;
    factory_->gives = c.gives;
    factory_->decoder.initializes = c.initializes;
    factory_->decoder.decodes = c.decodes;
    auto logs = std::make_shared<LogRecorder>();
    ZyCVideoLogger::sharedInstance()->setDelegate(logs);
    auto decoder = Make();
    Output out;
    Feed(decoder.get(), 0, 1, &out);
    Feed(decoder.get(), 1, 2, &out);
    ZyCVideoLogger::sharedInstance()->setDelegate({});
    EXPECT_EQ(out.errors, (std::vector<long>{c.error, c.error}));
    EXPECT_TRUE(out.frames.empty());
    if (c.log) {
      EXPECT_TRUE(logs->Saw(c.log));
    }
    // A factory that gave nothing is asked again; an app decoder that
    // failed to start is kept (it is given back through the factory).
    EXPECT_EQ(factory_->made, c.creates ? (c.gives ? 1 : 2) : 0);
  }
}

TEST_F(CustomDecoderTest, ReleasedOnlyThroughTheFactory) {
  for (bool destroys : {true, false}) {
    SCOPED_TRACE(destroys);
    factory_ = std::make_shared<FakeFactory>();
    factory_->destroys = destroys;
    auto decoder = Make();
    Output out;
    Feed(decoder.get(), 0, 1, &out);
    bool ran = false;
    decoder->resetDecoderOnComplete([&ran] { ran = true; });
    queue_->runSync([] {});
    EXPECT_TRUE(ran);
    EXPECT_EQ(factory_->decoder.releases, destroys ? 1 : 0);
    EXPECT_EQ(factory_->destroyed, destroys ? 1 : 0);
    decoder.reset();
    EXPECT_EQ(factory_->decoder.releases, destroys ? 1 : 0);
  }
}

}  // namespace
}  // namespace zyc_custom_video_decoder_test
}  // namespace mavel
