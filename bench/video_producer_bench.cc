// The publish chain's cost over the bare encoder: the same 300 testsrc2
// pictures at 1280x720, I420 bytes handed to a video producer as custom
// frames (custom capturer in transcoding mode, capture report, preprocess
// controller, the High stream's encode controller with the software
// encoder, the bridge and a client that takes every encoded frame) and
// straight into EncoderInterface::EncodeFrame with the same parameters
// (Baseline, one slice thread). Counters: pictures per second; the last
// benchmark gives the ratio of the two rates (target: at least 0.9).
// Skipped without ffmpeg.
#include <stdint.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/common/encode_chain_bench.h"
#include "testing/video_encoder/baseline_encoder.h"
#include "video/capturer/video_producer.h"
#include "video/common/native_pixel_frame_factory.h"
#include "video/common/video_producer_impl.h"
#include "video/mac/Capture/zyc_video_producer.h"
#include "video/mac/Encode/Supervisor/zyc_video_encoder_factory.h"
#include "video/mac/Encode/zyc_video_encode_config.h"

namespace {

using mavel::EventMsg;
using mavel::video::VideoProducer;

using mav_bench::NowSeconds;

constexpr int kWidth = mav_bench::kChainWidth;
constexpr int kHeight = mav_bench::kChainHeight;
constexpr int kFps = mav_bench::kChainFps;

double g_bare_seconds = 0;
double g_producer_seconds = 0;

mav_bench::StartedPictures g_started;

// The clip as packed I420 pictures.
const std::vector<std::vector<uint8_t>>& Clip() {
  static const std::vector<std::vector<uint8_t>> clip =
      mav_bench::ReadChainClip();
  return clip;
}

// Takes every encoded frame, as the room's channel would.
class Client : public VideoProducer::Client {
 public:
  void OnError(const VideoProducer*, int32_t, const EventMsg&) override {}
  void OnWarning(const VideoProducer*, int32_t, const EventMsg&) override {}
  void OnCaptureFirstFrame(const VideoProducer*, const EventMsg&) override {}
  void OnCameraStarted(const VideoProducer*, const EventMsg&) override {}
  void OnCameraDeviceStateChanged(const VideoProducer*,
                                  const std::string&,
                                  bool,
                                  const EventMsg&) override {}
  void OnCameraInterrupted(const VideoProducer*,
                           int32_t,
                           const EventMsg&) override {}
  void OnCameraInterruptionEnd(const VideoProducer*, const EventMsg&) override {
  }
  void OnScreenStarted(const VideoProducer*, const EventMsg&) override {}
  void OnScreenStopped(const VideoProducer*,
                       int32_t,
                       const EventMsg&) override {}
  void OnScreenPaused(const VideoProducer*, int32_t, const EventMsg&) override {
  }
  void OnScreenResumed(const VideoProducer*,
                       int32_t,
                       const EventMsg&) override {}
  void OnEncoderTypeChanged(const VideoProducer*,
                            mavel::video::VideoStreamType,
                            const mavel::video::EncoderProperty&,
                            const EventMsg&) override {}
  void OnEncodedFrame(const VideoProducer*,
                      mavel::video::VideoStreamType,
                      std::unique_ptr<mavel::video::VideoFrame> f) override {
    {
      std::lock_guard<std::mutex> hold(mutex);
      ++encoded;
    }
    changed.notify_all();
  }
  void OnRenderFirstFrame(const VideoProducer*,
                          uint32_t,
                          uint32_t,
                          const EventMsg&) override {}
  void OnCustomRenderFrame(
      const VideoProducer*,
      std::shared_ptr<mavel::video::NativePixelFrame>) override {}
  std::shared_ptr<mavel::video::NativePixelFrame> OnCustomPreprocessFrame(
      const VideoProducer*,
      std::shared_ptr<mavel::video::NativePixelFrame>,
      std::shared_ptr<mavel::video::NativePixelFrame> output) override {
    return output;
  }
  bool WaitEncoded(int count) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(30),
                            [&] { return encoded >= count; });
  }

  std::mutex mutex;
  std::condition_variable changed;
  int encoded = 0;
};

double EncodeBare(const std::vector<std::vector<uint8_t>>& clip) {
  mav_testing::BaselineEncoder encoder(true);
  const mavel::video::VideoEncodeParams p = mav_bench::ChainEncoderParams();
  if (encoder.Start(&p) != 0)
    return 0;
  const double start = NowSeconds();
  int i = 0;
  for (const auto& picture : clip) {
    mavel::video::YUVFrame pic;
    uint8_t* base = const_cast<uint8_t*>(picture.data());
    pic.planes[0] = base;
    pic.planes[1] = base + kWidth * kHeight;
    pic.planes[2] = base + kWidth * kHeight * 5 / 4;
    pic.strides[0] = kWidth;
    pic.strides[1] = kWidth / 2;
    pic.strides[2] = kWidth / 2;
    pic.width = kWidth;
    pic.height = kHeight;
    pic.timestamp_ms = static_cast<uint32_t>(1000 + i++ * 1000 / kFps);
    benchmark::DoNotOptimize(encoder.EncodeFrame(&pic));
  }
  const double seconds = NowSeconds() - start;
  encoder.Stop();
  return seconds;
}

double EncodeProducer(const std::vector<std::vector<uint8_t>>& clip) {
  mavel::ZyCVideoEncoderFactory::setSoftwareEncoderMaker([] {
    auto encoder = std::make_unique<mav_testing::BaselineEncoder>(
        true, [] { g_started.Note(); });
    return std::unique_ptr<mavel::video::EncoderInterface>(encoder.release());
  });
  g_started.Reset();
  auto client = std::make_shared<Client>();
  scoped_refptr<mavel::video::ScopedVideoProducer> producer =
      mavel::video::ScopedVideoProducer::Create(client, nullptr);
  auto* impl = static_cast<mavel::video::VideoProducerImpl*>(producer.get());
  mavel::video::VideoCaptureParams capture;
  capture.source = mavel::video::kVideoSourceTypeCustom;
  capture.framerate = kFps;
  producer->StartCapture(capture);
  impl->platform_for_testing()->flush();
  producer->SetEncoderStrategy(mavel::video::kVideoStreamTypeHigh,
                               mavel::video::kEncoderStrategyForceSoftware);
  mavel::video::EncodeParams params;
  params.width = kWidth;
  params.height = kHeight;
  params.framerate = kFps;
  params.bitrate = mav_bench::kChainKbps;
  // Frames are handed on as they come, not paced by the capturer.
  params.is_transcoding_mode = true;
  producer->StartEncode(mavel::video::kVideoStreamTypeHigh, params);
  impl->platform_for_testing()->flush();
  const double start = NowSeconds();
  int sent = 0;
  bool lost = false;
  for (const auto& picture : clip) {
    if (!g_started.Wait(sent)) {
      lost = true;
      break;
    }
    mavel::video::NativePixelFrameCreateParams p;
    p.buffer_type = mavel::video::kBufferTypeByteBuffer;
    p.pixel_format = mavel::video::kPixelFormatI420;
    p.width = kWidth;
    p.height = kHeight;
    p.data = const_cast<uint8_t*>(picture.data());
    p.data_length = static_cast<uint32_t>(picture.size());
    p.pts = 1000 + sent * 1000 / kFps;
    producer->SendCustomVideoFrame(mavel::video::CreateNativePixelFrame(p));
    ++sent;
  }
  const bool all =
      !lost && client->WaitEncoded(static_cast<int>(clip.size()));
  const double seconds = NowSeconds() - start;
  producer->StopEncode(mavel::video::kVideoStreamTypeHigh);
  producer->StopCapture();
  impl->platform_for_testing()->flush();
  producer = nullptr;
  mavel::ZyCVideoEncoderFactory::setSoftwareEncoderMaker(nullptr);
  return all ? seconds : 0;
}

void BM_BareEncoder720p(benchmark::State& state) {
  mav_bench::RunTimed(state, Clip(), EncodeBare, &g_bare_seconds);
}
void BM_VideoProducer720p(benchmark::State& state) {
  mav_bench::RunTimed(state, Clip(), EncodeProducer, &g_producer_seconds);
}
BENCHMARK(BM_BareEncoder720p)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoProducer720p)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_ProducerRatio(benchmark::State& state) {
  mav_bench::ReportRatio(state, g_bare_seconds, g_producer_seconds);
}
BENCHMARK(BM_ProducerRatio)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
