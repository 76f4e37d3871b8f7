// The encode chain's cost over the bare encoder: the same 300 testsrc2
// pictures at 1280x720, I420 of the encoder's size, through a running
// encode controller (throttle, software encoder stage, report, with the
// hops between the producer's and the encoder's queues) and straight into
// EncoderInterface::EncodeFrame with the parameters the stage starts it
// with (Baseline, one slice thread). Counters: pictures per second; the
// last benchmark gives the ratio of the two rates (target: at least
// 0.95). Skipped without ffmpeg.
#include <string.h>

#include <atomic>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/common/encode_chain_bench.h"
#include "testing/video_encoder/baseline_encoder.h"
#include "video/mac/Encode/Supervisor/zyc_video_encoder_factory.h"
#include "video/mac/Encode/zyc_video_encode_controller.h"

namespace {

using mav_bench::NowSeconds;
using mavel::ZyCVideoFrame;

constexpr int kWidth = mav_bench::kChainWidth;
constexpr int kHeight = mav_bench::kChainHeight;
constexpr int kFps = mav_bench::kChainFps;

double g_bare_seconds = 0;
double g_chain_seconds = 0;

mav_bench::StartedPictures g_started;

// The clip as I420 pixel buffers of the encoder's size.
const std::vector<std::shared_ptr<ZyCVideoFrame>>& Clip() {
  static const std::vector<std::shared_ptr<ZyCVideoFrame>> clip = [] {
    std::vector<std::shared_ptr<ZyCVideoFrame>> frames;
    int i = 0;
    for (const std::vector<uint8_t>& picture : mav_bench::ReadChainClip()) {
      zy_shim::CVPixelBufferRef buffer =
          mavel::ZyCVideoUtils::createPixelBufferWithFormat(
              mavel::ZyEVideoFormatI420VideoRange,
              mavel::ZyCSize{kWidth, kHeight});
      zy_shim::CVPixelBufferLockBaseAddress(buffer, 0);
      const uint8_t* src = picture.data();
      for (size_t p = 0; p < 3; ++p) {
        const size_t w = p ? kWidth / 2 : kWidth;
        const size_t h = p ? kHeight / 2 : kHeight;
        auto* dst = static_cast<uint8_t*>(
            zy_shim::CVPixelBufferGetBaseAddressOfPlane(buffer, p));
        const size_t stride =
            zy_shim::CVPixelBufferGetBytesPerRowOfPlane(buffer, p);
        for (size_t y = 0; y < h; ++y)
          memcpy(dst + y * stride, src + y * w, w);
        src += w * h;
      }
      zy_shim::CVPixelBufferUnlockBaseAddress(buffer, 0);
      // Timestamps at exactly 30 fps: the throttle keeps every frame.
      frames.push_back(ZyCVideoFrame::initWithPixelBuffer(
          buffer, static_cast<uint32_t>(1000 + i * 1000 / kFps)));
      zy_shim::CVPixelBufferRelease(buffer);
      ++i;
    }
    return frames;
  }();
  return clip;
}

class Counter : public mavel::ZyCVideoEncodeControllerDelegate {
 public:
  void onEncodeFrame(const std::shared_ptr<ZyCVideoFrame>&,
                     int32_t,
                     bool) override {
    encoded.fetch_add(1);
  }
  std::atomic<int> encoded{0};
};

double EncodeBare(const std::vector<std::shared_ptr<ZyCVideoFrame>>& clip) {
  mav_testing::BaselineEncoder encoder(true);
  const mavel::video::VideoEncodeParams p = mav_bench::ChainEncoderParams();
  if (encoder.Start(&p) != 0)
    return 0;
  const double start = NowSeconds();
  for (const auto& frame : clip) {
    zy_shim::CVPixelBufferRef b = frame->pixelBuffer();
    zy_shim::CVPixelBufferLockBaseAddress(b,
                                          zy_shim::kCVPixelBufferLock_ReadOnly);
    mavel::video::YUVFrame pic;
    for (int i = 0; i < 3; ++i) {
      pic.planes[i] = static_cast<uint8_t*>(
          zy_shim::CVPixelBufferGetBaseAddressOfPlane(b, i));
      pic.strides[i] = static_cast<int32_t>(
          zy_shim::CVPixelBufferGetBytesPerRowOfPlane(b, i));
    }
    pic.width = kWidth;
    pic.height = kHeight;
    pic.timestamp_ms = frame->pts();
    benchmark::DoNotOptimize(encoder.EncodeFrame(&pic));
    zy_shim::CVPixelBufferUnlockBaseAddress(
        b, zy_shim::kCVPixelBufferLock_ReadOnly);
  }
  const double seconds = NowSeconds() - start;
  encoder.Stop();
  return seconds;
}

double EncodeChain(const std::vector<std::shared_ptr<ZyCVideoFrame>>& clip) {
  mavel::ZyCVideoEncoderFactory::setSoftwareEncoderMaker([] {
    auto encoder = std::make_unique<mav_testing::BaselineEncoder>(
        true, [] { g_started.Note(); });
    return std::unique_ptr<mavel::video::EncoderInterface>(encoder.release());
  });
  g_started.Reset();
  auto queue = std::make_shared<mavel::ZyCDispatchQueue>("bench.producer");
  auto counter = std::make_shared<Counter>();
  auto controller = mavel::ZyCVideoEncodeController::create(
      queue, mavel::video::kVideoStreamTypeHigh, counter);
  mavel::video::EncodeParams params;
  params.width = kWidth;
  params.height = kHeight;
  params.framerate = kFps;
  params.bitrate = mav_bench::kChainKbps;
  controller->setEncodeStrategy(mavel::video::kEncoderStrategyForceSoftware);
  controller->setEncodeParams(params);
  controller->start();
  std::shared_ptr<mavel::ZyIVideoEncoderInterface> encoder;
  queue->runSync([&] { encoder = controller->encoder(); });
  const double start = NowSeconds();
  int sent = 0;
  for (const auto& frame : clip) {
    // One picture waits while the one before is coded, as from a live
    // source just fast enough: the queue hops overlap the coding.
    if (!g_started.Wait(sent))
      break;
    // A fresh frame over the same buffer: the stage codes it in place.
    auto input =
        ZyCVideoFrame::initWithPixelBuffer(frame->pixelBuffer(), frame->pts());
    queue->runSync([&] {
      controller->processVideoFrameResult(
          std::make_shared<mavel::ZyCVideoFrameResult>(input, nullptr));
    });
    input.reset();
    ++sent;
  }
  encoder->queue()->runSync([] {});
  queue->runSync([] {});
  const double seconds = NowSeconds() - start;
  controller->stop();
  queue->runSync([] {});
  mavel::ZyCVideoEncoderFactory::setSoftwareEncoderMaker(nullptr);
  if (counter->encoded.load() != static_cast<int>(clip.size()))
    return 0;
  return seconds;
}

void BM_BareEncoder720p(benchmark::State& state) {
  mav_bench::RunTimed(state, Clip(), EncodeBare, &g_bare_seconds);
}
void BM_EncodeController720p(benchmark::State& state) {
  mav_bench::RunTimed(state, Clip(), EncodeChain, &g_chain_seconds);
}
BENCHMARK(BM_BareEncoder720p)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeController720p)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_ChainRatio(benchmark::State& state) {
  mav_bench::ReportRatio(state, g_bare_seconds, g_chain_seconds);
}
BENCHMARK(BM_ChainRatio)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
