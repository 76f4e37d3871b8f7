// The pixel transfer session at 720p: BGRA to NV12 and to I420 through its
// compute kernels (run by the CPU Metal stand-in: four samples per luma
// pixel) and through the CPU path (vImage; NV12 through the pixel-buffer
// utilities' CPU conversion), beside sws_scale on the same frames (BT.601
// video range, one thread). Targets: at least 0.7x libswscale's frames per
// second for the session, 0.8x for the CPU path.
#include <stdint.h>

#include <benchmark/benchmark.h>

#include "shims/corevideo/cv_pixel_buffer.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_transfer_session_metal_impl.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

#if defined(PIXEL_BENCH_HAS_SWSCALE)
extern "C" {
#include <libswscale/swscale.h>
}
#endif

namespace {

using namespace zy_shim;
using mavel::ZyCPixelTransferSessionMetalImpl;

constexpr size_t kWidth = 1280;
constexpr size_t kHeight = 720;
constexpr OSType kNv12 = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
constexpr OSType kI420 = kCVPixelFormatType_420YpCbCr8Planar;

CVPixelBufferRef Filled(OSType type) {
  CVPixelBufferAttributes attributes;
  attributes.io_surface = true;
  attributes.metal_compatible = true;
  CVPixelBufferRef b = nullptr;
  CVPixelBufferCreate(nullptr, kWidth, kHeight, type, &attributes, &b);
  CVPixelBufferLockBaseAddress(b, 0);
  const size_t planes =
      CVPixelBufferGetPlaneCount(b) ? CVPixelBufferGetPlaneCount(b) : 1;
  for (size_t p = 0; p < planes; ++p) {
    auto* base = static_cast<uint8_t*>(
        CVPixelBufferGetPlaneCount(b) ? CVPixelBufferGetBaseAddressOfPlane(b, p)
                                      : CVPixelBufferGetBaseAddress(b));
    const size_t n = CVPixelBufferGetBytesPerRowOfPlane(b, p) *
                     CVPixelBufferGetHeightOfPlane(b, p);
    for (size_t i = 0; i < n; ++i)
      base[i] = static_cast<uint8_t>(i * 31 + p * 7);
  }
  CVPixelBufferUnlockBaseAddress(b, 0);
  return b;
}

void RunSession(benchmark::State& state, OSType to, bool active) {
  std::shared_ptr<ZyCPixelTransferSessionMetalImpl> session =
      ZyCPixelTransferSessionMetalImpl::create();
  session->setAppActiveProviderForTesting([active] { return active; });
  CVPixelBufferRef src = Filled(kCVPixelFormatType_32BGRA);
  CVPixelBufferRef dst = Filled(to);
  for (auto _ : state) {
    if (!session->transferPixelBuffer(src, dst))
      state.SkipWithError("transfer failed");
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  CVPixelBufferRelease(src);
  CVPixelBufferRelease(dst);
}

void BM_Session_BgraToNv12(benchmark::State& state) {
  RunSession(state, kNv12, true);
}
void BM_Session_BgraToI420(benchmark::State& state) {
  RunSession(state, kI420, true);
}
void BM_CpuPath_BgraToI420(benchmark::State& state) {
  RunSession(state, kI420, false);
}
void BM_CpuPath_BgraToNv12(benchmark::State& state) {
  CVPixelBufferRef src = Filled(kCVPixelFormatType_32BGRA);
  CVPixelBufferRef dst = Filled(kNv12);
  for (auto _ : state) {
    mavel::ZyCVideoUtils::copyBgraBufferToNv12Buffer(src, dst);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  CVPixelBufferRelease(src);
  CVPixelBufferRelease(dst);
}
BENCHMARK(BM_Session_BgraToNv12);
BENCHMARK(BM_Session_BgraToI420);
BENCHMARK(BM_CpuPath_BgraToNv12);
BENCHMARK(BM_CpuPath_BgraToI420);

#if defined(PIXEL_BENCH_HAS_SWSCALE)
void RunSws(benchmark::State& state, AVPixelFormat to, OSType type) {
  SwsContext* sws =
      sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, to,
                     SWS_BILINEAR, nullptr, nullptr, nullptr);
  const int* coefs = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(sws, coefs, 1, coefs, 0, 0, 1 << 16, 1 << 16);
  CVPixelBufferRef src = Filled(kCVPixelFormatType_32BGRA);
  CVPixelBufferRef dst = Filled(type);
  CVPixelBufferLockBaseAddress(src, 0);
  CVPixelBufferLockBaseAddress(dst, 0);
  const uint8_t* in[1] = {
      static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(src))};
  const int in_stride[1] = {static_cast<int>(CVPixelBufferGetBytesPerRow(src))};
  uint8_t* out[3] = {};
  int out_stride[3] = {};
  for (size_t p = 0; p < CVPixelBufferGetPlaneCount(dst); ++p) {
    out[p] = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(dst, p));
    out_stride[p] =
        static_cast<int>(CVPixelBufferGetBytesPerRowOfPlane(dst, p));
  }
  for (auto _ : state) {
    sws_scale(sws, in, in_stride, 0, kHeight, out, out_stride);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  CVPixelBufferUnlockBaseAddress(dst, 0);
  CVPixelBufferUnlockBaseAddress(src, 0);
  CVPixelBufferRelease(src);
  CVPixelBufferRelease(dst);
  sws_freeContext(sws);
}
void BM_Swscale_BgraToNv12(benchmark::State& state) {
  RunSws(state, AV_PIX_FMT_NV12, kNv12);
}
void BM_Swscale_BgraToI420(benchmark::State& state) {
  RunSws(state, AV_PIX_FMT_YUV420P, kI420);
}
BENCHMARK(BM_Swscale_BgraToNv12);
BENCHMARK(BM_Swscale_BgraToI420);
#endif

}  // namespace

BENCHMARK_MAIN();
