#include "video/mac/Encode/zyc_video_encode_controller.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/thread_manager.h"
#include "shims/videotoolbox/vt_compression_session.h"
#include "testing/video_encoder/baseline_encoder.h"
#include "video/mac/Encode/Supervisor/zyc_video_encoder_factory.h"
#include "video/mac/Encode/zyc_hardware_video_encoder.h"
#include "video/mac/Encode/zyc_software_video_encoder.h"

namespace mavel {
namespace zyc_video_encode_controller_test {
namespace {

void OnMainQueue(std::function<void()> task) {
  std::promise<void> done;
  core::GetMainQueue()->RunAsync(FROM_HERE, std::function<void()>([&] {
                                   task();
                                   done.set_value();
                                 }));
  done.get_future().wait();
}

// The producer: encoder announcements, input formats and encoded frames.
class Producer : public ZyCVideoEncodeControllerDelegate {
 public:
  void encodeControllerNeedsInputFormat(ZyCVideoEncodeController*,
                                        uint64_t format) override {
    std::lock_guard<std::mutex> hold(mutex);
    formats.push_back(format);
  }
  void encodeControllerOnEncoderTypeChanged(ZyCVideoEncodeController*,
                                            int32_t type,
                                            int32_t codec,
                                            int32_t stream,
                                            uint64_t features) override {
    std::lock_guard<std::mutex> hold(mutex);
    types.push_back(std::to_string(type) + "/" + std::to_string(codec) + "/" +
                    std::to_string(stream) + "/" + std::to_string(features));
  }
  void onEncodeFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                     int32_t,
                     bool) override {
    std::lock_guard<std::mutex> hold(mutex);
    const video::VideoFrame* e = frame->encodedData();
    stream.insert(stream.end(), e->data.cdata(),
                  e->data.cdata() + e->data.size());
    ++encoded;
  }
  std::mutex mutex;
  std::vector<uint64_t> formats;
  std::vector<std::string> types;
  std::vector<uint8_t> stream;
  int encoded = 0;
};

// The group's output.
class Sink : public ZyIVideoBindable {
 public:
  void processVideoFrameResult(
      const std::shared_ptr<ZyCVideoFrameResult>& result) override {
    std::lock_guard<std::mutex> hold(mutex);
    if (result->error())
      errors.push_back(result->error()->code);
    else
      frames.push_back(result->videoFrame());
  }
  std::mutex mutex;
  std::vector<long> errors;
  std::vector<std::shared_ptr<ZyCVideoFrame>> frames;
};

class ZyCVideoEncodeControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZyCVideoEncoderFactory::setSoftwareEncoderMaker([] {
      return std::unique_ptr<video::EncoderInterface>(
          new mav_testing::BaselineEncoder());
    });
    controller_ = ZyCVideoEncodeController::create(queue_, 0, producer_);
    controller_->bindTo(sink_);
  }
  void TearDown() override {
    controller_->stop();
    Sync();
    controller_.reset();
    ZyCVideoEncoderFactory::setSoftwareEncoderMaker(nullptr);
  }
  void Sync() {
    queue_->runSync([] {});
  }
  // Waits for the current encoder's queue and then the controller's.
  void Drain() {
    for (int i = 0; i < 3; ++i) {
      std::shared_ptr<ZyIVideoEncoderInterface> encoder;
      queue_->runSync([&] { encoder = controller_->encoder(); });
      if (encoder)
        encoder->queue()->runSync([] {});
      Sync();
    }
  }
  void Feed(std::shared_ptr<ZyCVideoFrame> frame) {
    queue_->runSync([&] {
      controller_->processVideoFrameResult(
          std::make_shared<ZyCVideoFrameResult>(frame, nullptr));
    });
    Drain();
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
  std::shared_ptr<ZyIVideoEncoderInterface> Encoder() {
    std::shared_ptr<ZyIVideoEncoderInterface> encoder;
    queue_->runSync([&] { encoder = controller_->encoder(); });
    return encoder;
  }
  void Params(const video::EncodeParams& params) {
    controller_->setEncodeParams(params);
    Sync();
  }
  using CVPixelBufferRef = zy_shim::CVPixelBufferRef;

  std::shared_ptr<ZyCDispatchQueue> queue_ =
      std::make_shared<ZyCDispatchQueue>("controller.test");
  std::shared_ptr<Producer> producer_ = std::make_shared<Producer>();
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
  std::shared_ptr<ZyCVideoEncodeController> controller_;
};

TEST_F(ZyCVideoEncodeControllerTest, WithoutEncoderFramesPassUnchanged) {
  EXPECT_FALSE(controller_->isRunning());
  auto frame = Picture(ZyEVideoFormatI420VideoRange, {64, 48}, 10);
  Feed(frame);
  ASSERT_EQ(1u, sink_->frames.size());
  EXPECT_EQ(frame, sink_->frames[0]);
  EXPECT_EQ(controller_->head(), controller_->tail());
  controller_->start();
  Sync();
  EXPECT_TRUE(controller_->isRunning());
  controller_->stop();
  Sync();
  EXPECT_FALSE(controller_->isRunning());
  EXPECT_EQ(controller_->head(), controller_->tail());
}

TEST_F(ZyCVideoEncodeControllerTest, ParamsRestartOnlyWhenNeeded) {
  controller_->setEncodeStrategy(video::kEncoderStrategyForceSoftware);
  controller_->start();
  Sync();
  struct Case {
    const char* name;
    std::function<void(video::EncodeParams*)> set;
    bool recreated;
  };
  const Case kCases[] = {
      {"framerate 0", [](video::EncodeParams* p) { p->framerate = 0; }, false},
      {"framerate -5", [](video::EncodeParams* p) { p->framerate = -5; },
       false},
      {"framerate 20", [](video::EncodeParams* p) { p->framerate = 20; },
       false},
      {"bitrate", [](video::EncodeParams* p) { p->bitrate = 1200; }, false},
      {"width alone", [](video::EncodeParams* p) { p->width = 640; }, false},
      {"annexb alone", [](video::EncodeParams* p) { p->annexb = false; },
       false},
      {"both sides",
       [](video::EncodeParams* p) {
         p->width = 320;
         p->height = 240;
       },
       true},
      {"unlimited gop",
       [](video::EncodeParams* p) {
         p->reference_strategy = video::kReferenceStrategyUnlimitedGop;
       },
       true},
      {"unlimited gop again",
       [](video::EncodeParams* p) {
         p->reference_strategy = video::kReferenceStrategyUnlimitedGop;
       },
       false},
      {"gop", [](video::EncodeParams* p) { p->gop = 2; }, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto before = Encoder();
    video::EncodeParams params;
    c.set(&params);
    Params(params);
    EXPECT_EQ(c.recreated, before != Encoder());
  }
  auto config = controller_->config();
  EXPECT_EQ(20, config->frameRate());
  EXPECT_EQ(20, controller_->fpsThrottle()->framerate());
  EXPECT_EQ(1200, config->bitrate());
  EXPECT_FALSE(config->isAnnexB());
  EXPECT_EQ((ZyCSize{320, 240}), config->resolution());
  EXPECT_TRUE(config->unlimitedGop());
  EXPECT_FALSE(config->enablesRps());
}

TEST_F(ZyCVideoEncodeControllerTest, UsageRoiAndTranscoding) {
  auto config = controller_->config();
  controller_->setEncodeUsage(0);
  Sync();
  EXPECT_EQ(1, config->gop());
  EXPECT_EQ(51, config->maxQP());
  controller_->setEncodeUsage(1);
  Sync();
  EXPECT_EQ(3, config->gop());
  EXPECT_EQ(36, config->maxQP());
  controller_->setEncodeUsage(0);
  controller_->setEncodeStrategy(video::kEncoderStrategyForceSoftware);
  controller_->start();
  Sync();

  // The same value does nothing; a switch re-creates the encoder.
  auto before = Encoder();
  controller_->enableRoiEncoding(false);
  Sync();
  EXPECT_EQ(before, Encoder());
  controller_->enableRoiEncoding(true);
  Sync();
  EXPECT_NE(before, Encoder());
  EXPECT_TRUE(controller_->supervisor()->roiEnabled());

  // Transcoding leaves the throttle out at once.
  EXPECT_NE(nullptr, controller_->fpsThrottle()->nextBindable());
  EXPECT_EQ(controller_->fpsThrottle(),
            std::static_pointer_cast<ZyCVideoEncodeFpsThrottle>(
                std::static_pointer_cast<ZyCVideoBindableObject>(
                    std::static_pointer_cast<ZyCVideoBindableObject>(
                        controller_->head())
                        ->nextBindable())));
  video::EncodeParams params;
  params.is_transcoding_mode = true;
  Params(params);
  EXPECT_EQ(Encoder(), std::static_pointer_cast<ZyCVideoBindableObject>(
                           controller_->head())
                           ->nextBindable());
  EXPECT_EQ(controller_->report(), controller_->tail());
  ASSERT_NE(nullptr, controller_->rpsEncoder());
}

TEST_F(ZyCVideoEncodeControllerTest,
       HardwareFailureFallsBackToASoftwareStream) {
  if (system("ffmpeg -version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffmpeg not installed";
  char dir[] = "/tmp/encode_controllerXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string root = dir;
  const std::string raw = root + "/in.yuv";
  ASSERT_EQ(
      0, system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=15 "
                 "-frames:v 12 -pix_fmt nv12 -f rawvideo " +
                 raw)
                    .c_str()));
  std::vector<uint8_t> bytes(320 * 240 * 3 / 2 * 12);
  FILE* f = fopen(raw.c_str(), "rb");
  ASSERT_TRUE(f);
  ASSERT_EQ(bytes.size(), fread(bytes.data(), 1, bytes.size(), f));
  fclose(f);

  // Notifications seen from the main queue.
  auto owner = std::make_shared<int>(0);
  std::mutex seenMutex;
  std::vector<std::string> seen;
  OnMainQueue([&] {
    core::SubscribeEvent(core::NotificationId::kVideoEncoderError,
                         std::string(), core::Location(__FILE__, __LINE__),
                         std::weak_ptr<void>(owner),
                         std::function<void(video::VideoStreamType, int)>(
                             [&](video::VideoStreamType stream, int code) {
                               std::lock_guard<std::mutex> hold(seenMutex);
                               seen.push_back(std::to_string(stream) + ":" +
                                              std::to_string(code));
                             }));
  });

  video::EncodeParams params;
  params.width = 320;
  params.height = 240;
  params.bitrate = 400;
  controller_->setEncodeUsage(0);
  Params(params);
  controller_->start();
  Sync();
  auto frameAt = [&](int i, ZyCSize size) {
    auto frame = Picture(ZyEVideoFormatNV12VideoRange, size, 1000 + 67 * i);
    CVPixelBufferRef b = frame->pixelBuffer();
    zy_shim::CVPixelBufferLockBaseAddress(b, 0);
    const uint8_t* src = bytes.data() + (i % 12) * 320 * 240 * 3 / 2;
    for (size_t plane = 0; plane < 2; ++plane) {
      auto* dst = static_cast<uint8_t*>(
          zy_shim::CVPixelBufferGetBaseAddressOfPlane(b, plane));
      const size_t stride =
          zy_shim::CVPixelBufferGetBytesPerRowOfPlane(b, plane);
      const size_t rows = plane == 0 ? 240 : 120;
      for (size_t y = 0; y < rows; ++y)
        memcpy(dst + y * stride, src + (plane == 0 ? 0 : 320 * 240) + y * 320,
               320);
    }
    zy_shim::CVPixelBufferUnlockBaseAddress(b, 0);
    return frame;
  };
  // The hardware encoder cannot make its session: the first frame is lost
  // to the fallback.
  zy_shim::VTShimEncodeFaults faults;
  faults.create_fail_count = -1;
  zy_shim::VTShimSetEncodeFaults(faults);
  Feed(frameAt(0, {320, 240}));
  EXPECT_TRUE(sink_->errors.empty());
  for (int i = 1; i < 12; ++i)
    Feed(frameAt(i, {320, 240}));
  // A new size: a new encoder, fed from the same 320 x 240 pictures.
  params = video::EncodeParams();
  params.width = 176;
  params.height = 144;
  Params(params);
  for (int i = 12; i < 20; ++i)
    Feed(frameAt(i, {320, 240}));

  OnMainQueue([] {});
  zy_shim::VTShimResetEncodeFaults();
  {
    std::lock_guard<std::mutex> hold(seenMutex);
    EXPECT_EQ((std::vector<std::string>{"0:1103"}), seen);
  }
  EXPECT_EQ((std::vector<std::string>{"1/0/0/30", "2/0/0/8", "2/0/0/8"}),
            producer_->types);
  EXPECT_EQ((std::vector<uint64_t>{5, 4, 4}), producer_->formats);
  EXPECT_TRUE(sink_->errors.empty());
  EXPECT_EQ(19, producer_->encoded);
  EXPECT_EQ(19u, sink_->frames.size());

  const std::string out = root + "/out.h264";
  f = fopen(out.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(producer_->stream.data(), 1, producer_->stream.size(), f);
  fclose(f);
  EXPECT_EQ(0, system(("ffmpeg -v error -xerror -i " + out + " -f null - > " +
                       root + "/err.txt 2>&1")
                          .c_str()));
  std::string errors;
  if (FILE* e = fopen((root + "/err.txt").c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof(line), e))
      errors += line;
    fclose(e);
  }
  EXPECT_EQ("", errors);
  const std::string probe = root + "/probe.txt";
  ASSERT_EQ(0, system(("ffprobe -v error -count_frames -show_entries "
                       "frame=width,height -of csv=p=0 " +
                       out + " > " + probe)
                          .c_str()));
  std::vector<std::string> sizes;
  if (FILE* p = fopen(probe.c_str(), "r")) {
    char line[64];
    while (fgets(line, sizeof(line), p))
      sizes.push_back(line);
    fclose(p);
  }
  ASSERT_EQ(19u, sizes.size());
  EXPECT_EQ("320,240\n", sizes.front());
  EXPECT_EQ("176,144\n", sizes.back());
  OnMainQueue([&] {
    core::NotificationCenter::GetInstance()->UnsubscribeEvent(
        core::NotificationId::kVideoEncoderError, std::string(), owner);
  });
  system(("rm -rf " + root).c_str());
}

}  // namespace
}  // namespace zyc_video_encode_controller_test
}  // namespace mavel
