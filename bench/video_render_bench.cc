// The GL view renderer drawing 720p NV12 pixel buffers into a 1280 x 720
// headless render view: drawPixelBuffer (upload, YUV-to-RGB draw) and the
// view's render (present, which the stand-in layer reads back), without
// the rate gate, one GL block per frame on the renderer's queue. Beside
// it, the anchor: libswscale converting the same frame NV12 to BGRA on one
// thread. Target: at least 0.5x the anchor's frames per second.
// LP_NUM_THREADS (default 8 here) sets llvmpipe's threads.
#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "bench/common/video_bench_util.h"
#include "mavel_base/system/zyc_app_state_monitor.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/dispatch/dispatch.h"
#include "shims/uikit/ui_view.h"
#include "video/mac/Render/zyc_view_video_renderer.h"

namespace {

using namespace zy_shim;

constexpr size_t kWidth = 1280;
constexpr size_t kHeight = 720;

const bool kRasterThreads = setenv("LP_NUM_THREADS", "8", 0) == 0;

using mav_bench::ReportFps;

CVPixelBufferRef Nv12() {
  return mav_bench::PatternPixelBuffer(
      kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, kWidth, kHeight);
}

void Settle(const std::shared_ptr<mavel::ZyCDispatchQueue>& queue) {
  for (int i = 0; i < 4; ++i) {
    DispatchMainQueueDrain();
    queue->runSync([] {});
  }
}

void BM_ViewRenderer_Nv12Draw720p(benchmark::State& state) {
  if (!kRasterThreads) {
    state.SkipWithError("LP_NUM_THREADS not set");
    return;
  }
  mavel::ZyCAppStateMonitor::start();
  DispatchMainQueueDrain();
  auto queue = std::make_shared<mavel::ZyCDispatchQueue>("bench.render");
  std::shared_ptr<mavel::ZyIGlContext> context =
      mavel::ZyCGlContextFactory::createContextWithQueue(queue);
  if (!context) {
    state.SkipWithError("no GL context");
    return;
  }
  auto view = std::make_shared<UIView>(CGRectMake(0, 0, kWidth, kHeight));
  auto renderer = mavel::ZyCViewVideoRenderer::initWithQueue(
      queue, context, std::make_shared<mavel::ZyCVideoRenderConfig>(), view);
  Settle(queue);
  CVPixelBufferRef buffer = Nv12();
  auto frame = mavel::ZyCVideoFrame::initWithPixelBuffer(buffer, 0);
  CVPixelBufferRelease(buffer);
  for (auto _ : state) {
    context->syncRunGlCommands([&] { renderer->drawPixelBuffer(frame); });
  }
  ReportFps(state);
  renderer.reset();
  Settle(queue);
}
BENCHMARK(BM_ViewRenderer_Nv12Draw720p)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Swscale_Nv12ToBgra720p(benchmark::State& state) {
  const int w = static_cast<int>(kWidth);
  const int h = static_cast<int>(kHeight);
  std::vector<uint8_t> y(kWidth * kHeight), uv(kWidth * kHeight / 2);
  for (size_t i = 0; i < y.size(); ++i)
    y[i] = static_cast<uint8_t>(i * 31);
  for (size_t i = 0; i < uv.size(); ++i)
    uv[i] = static_cast<uint8_t>(i * 31 + 7);
  std::vector<uint8_t> bgra(kWidth * kHeight * 4);
  SwsContext* ctx = sws_getContext(w, h, AV_PIX_FMT_NV12, w, h, AV_PIX_FMT_BGRA,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
  const uint8_t* sp[4] = {y.data(), uv.data(), nullptr, nullptr};
  const int ss[4] = {w, w, 0, 0};
  uint8_t* dp[4] = {bgra.data(), nullptr, nullptr, nullptr};
  const int ds[4] = {w * 4, 0, 0, 0};
  for (auto _ : state) {
    sws_scale(ctx, sp, ss, 0, h, dp, ds);
    benchmark::DoNotOptimize(bgra.data());
  }
  ReportFps(state);
  sws_freeContext(ctx);
}
BENCHMARK(BM_Swscale_Nv12ToBgra720p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
