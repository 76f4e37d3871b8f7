// The preprocess chain's two colour conversions at 720p on llvmpipe
// (LP_NUM_THREADS, 8 unless set): an NV12 video-range capture drawn into
// RGB by the YUV-to-RGB stage, turned into an I420 buffer by the RGB-to-YUV
// stage, and the I420 planes read back on the CPU, one frame per
// iteration. Beside it, in the same process on the same picture, its
// anchor: libswscale converting NV12 to RGBA and RGBA to I420 on one
// thread. Target: ours at least 0.6x the anchor's frames per second.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "bench/common/video_bench_util.h"
#include "mavel_base/system/zyc_app_state_monitor.h"
#include "shims/dispatch/dispatch.h"
#include "video/mac/Preprocess/zyc_yuv_to_rgb_filter.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"
#include "video/mac/graphics/gl/zyc_rgb_to_yuv_filter.h"

namespace {

using namespace mavel;

const bool kRasterThreads = setenv("LP_NUM_THREADS", "8", 0) == 0;
constexpr int kW = 1280, kH = 720;

zy_shim::CVPixelBufferRef Capture() {
  return mav_bench::PatternPixelBuffer(
      zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, kW, kH);
}

// Every plane of a locked buffer copied out, as an encoder would read it.
size_t ReadBack(zy_shim::CVPixelBufferRef buffer, std::vector<uint8_t>* out) {
  using namespace zy_shim;
  CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  size_t at = 0;
  const size_t planes = CVPixelBufferGetPlaneCount(buffer);
  for (size_t p = 0; p < planes; ++p) {
    const size_t n = CVPixelBufferGetBytesPerRowOfPlane(buffer, p) *
                     CVPixelBufferGetHeightOfPlane(buffer, p);
    if (out->size() < at + n)
      out->resize(at + n);
    memcpy(out->data() + at, CVPixelBufferGetBaseAddressOfPlane(buffer, p), n);
    at += n;
  }
  CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  return at;
}

void BM_Ours_Nv12ToRgbToI420(benchmark::State& state) {
  ZyCAppStateMonitor::start();
  zy_shim::DispatchMainQueueDrain();
  auto queue = std::make_shared<ZyCDispatchQueue>("com.mavel.bench.chain");
  std::shared_ptr<ZyIGlContext> context =
      ZyCGlContextFactory::createContextWithQueue(queue);
  if (!kRasterThreads || !context) {
    state.SkipWithError("no GL context");
    return;
  }
  std::shared_ptr<ZyCYuvToRgbFilter> toRgb =
      ZyCYuvToRgbFilter::initWithContext(context);
  std::shared_ptr<ZyCRgbToYuvFilter> toYuv =
      ZyCRgbToYuvFilter::initWithContext(context, ZyEVideoFormatI420VideoRange);
  zy_shim::CVPixelBufferRef capture = Capture();
  std::shared_ptr<ZyCVideoFrame> frame =
      ZyCVideoFrame::initWithPixelBuffer(capture, 0);
  zy_shim::CVPixelBufferRelease(capture);
  std::vector<uint8_t> planes;
  int64_t delivered = 0;
  for (auto _ : state) {
    context->syncRunGlCommands([&] {
      toRgb->processVideoFrame(
          frame, [&](std::shared_ptr<ZyCVideoFrame> rgb, ZyCErrorRef) {
            toYuv->processVideoFrame(
                rgb, [&](std::shared_ptr<ZyCVideoFrame> yuv, ZyCErrorRef e) {
                  if (yuv && yuv->pixelBuffer() &&
                      ReadBack(yuv->pixelBuffer(), &planes) >=
                          size_t(kW) * kH * 3 / 2) {
                    ++delivered;
                  }
                });
          });
    });
  }
  if (delivered != state.iterations())
    state.SkipWithError("frames were dropped");
  context->syncRunGlCommands([&] {
    toRgb.reset();
    toYuv.reset();
  });
  mav_bench::ReportFps(state);
}
BENCHMARK(BM_Ours_Nv12ToRgbToI420)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Swscale_Nv12ToRgbaToI420(benchmark::State& state) {
  SwsContext* toRgba =
      sws_getContext(kW, kH, AV_PIX_FMT_NV12, kW, kH, AV_PIX_FMT_RGBA,
                     SWS_BICUBIC, nullptr, nullptr, nullptr);
  SwsContext* toI420 =
      sws_getContext(kW, kH, AV_PIX_FMT_RGBA, kW, kH, AV_PIX_FMT_YUV420P,
                     SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!toRgba || !toI420) {
    state.SkipWithError("no swscale context");
    return;
  }
  zy_shim::CVPixelBufferRef capture = Capture();
  zy_shim::CVPixelBufferLockBaseAddress(capture, 0);
  const uint8_t* in[4] = {
      static_cast<const uint8_t*>(
          zy_shim::CVPixelBufferGetBaseAddressOfPlane(capture, 0)),
      static_cast<const uint8_t*>(
          zy_shim::CVPixelBufferGetBaseAddressOfPlane(capture, 1)),
      nullptr, nullptr};
  const int inStride[4] = {
      int(zy_shim::CVPixelBufferGetBytesPerRowOfPlane(capture, 0)),
      int(zy_shim::CVPixelBufferGetBytesPerRowOfPlane(capture, 1)), 0, 0};
  std::vector<uint8_t> rgba(size_t(kW) * kH * 4);
  std::vector<uint8_t> i420(size_t(kW) * kH * 3 / 2);
  uint8_t* rgbaPlanes[4] = {rgba.data(), nullptr, nullptr, nullptr};
  const int rgbaStride[4] = {kW * 4, 0, 0, 0};
  const uint8_t* rgbaIn[4] = {rgba.data(), nullptr, nullptr, nullptr};
  uint8_t* out[4] = {i420.data(), i420.data() + kW * kH,
                     i420.data() + kW * kH * 5 / 4, nullptr};
  const int outStride[4] = {kW, kW / 2, kW / 2, 0};
  for (auto _ : state) {
    sws_scale(toRgba, in, inStride, 0, kH, rgbaPlanes, rgbaStride);
    sws_scale(toI420, rgbaIn, rgbaStride, 0, kH, out, outStride);
    benchmark::DoNotOptimize(i420.data());
  }
  zy_shim::CVPixelBufferUnlockBaseAddress(capture, 0);
  zy_shim::CVPixelBufferRelease(capture);
  sws_freeContext(toRgba);
  sws_freeContext(toI420);
  mav_bench::ReportFps(state);
}
BENCHMARK(BM_Swscale_Nv12ToRgbaToI420)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
