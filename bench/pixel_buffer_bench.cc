// The CPU pixel-buffer conversions of ZyCVideoUtils at 720p: BGRA to NV12,
// NV12 to BGRA and I420 to NV12, one thread, on pooled buffers. Where
// libswscale is installed, sws_scale runs the same conversions beside them
// (bilinear, BT.601, the same ranges). Target: at least 0.8x libswscale's
// frames per second. The transform halves 1280x720 into 640x360 (NV12, the
// capture-to-encoder case, and BGRA) beside sws_scale's bilinear scaler.
#include <stdint.h>

#include <benchmark/benchmark.h>

#include "bench/common/video_bench_util.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_transform.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

#if defined(PIXEL_BENCH_HAS_SWSCALE)
extern "C" {
#include <libswscale/swscale.h>
}
#endif

namespace {

using namespace zy_shim;
using mavel::ZyCVideoUtils;

constexpr size_t kWidth = 1280;
constexpr size_t kHeight = 720;

CVPixelBufferRef Filled(OSType type,
                        size_t width = kWidth,
                        size_t height = kHeight) {
  return mav_bench::PatternPixelBuffer(type, width, height);
}

void RunUtils(benchmark::State& state, OSType from, OSType to) {
  CVPixelBufferRef src = Filled(from);
  CVPixelBufferRef dst = Filled(to);
  for (auto _ : state) {
    ZyCVideoUtils::copyPixelBuffer(src, dst);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  CVPixelBufferRelease(src);
  CVPixelBufferRelease(dst);
}

void BM_Utils_BgraToNv12(benchmark::State& state) {
  RunUtils(state, kCVPixelFormatType_32BGRA,
           kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
}
void BM_Utils_Nv12ToBgra(benchmark::State& state) {
  RunUtils(state, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
           kCVPixelFormatType_32BGRA);
}
void BM_Utils_I420ToNv12(benchmark::State& state) {
  RunUtils(state, kCVPixelFormatType_420YpCbCr8Planar,
           kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
}
BENCHMARK(BM_Utils_BgraToNv12);
BENCHMARK(BM_Utils_Nv12ToBgra);
BENCHMARK(BM_Utils_I420ToNv12);

void RunTransform(benchmark::State& state, OSType type) {
  CVPixelBufferRef src = Filled(type);
  CVPixelBufferRef dst = Filled(type, kWidth / 2, kHeight / 2);
  mavel::ZyCPixelBufferTransform transform;
  for (auto _ : state) {
    transform.resizePixelBuffer(src, dst, false, 0, 0);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  CVPixelBufferRelease(src);
  CVPixelBufferRelease(dst);
}
void BM_Transform_Nv12Half(benchmark::State& state) {
  RunTransform(state, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange);
}
void BM_Transform_BgraHalf(benchmark::State& state) {
  RunTransform(state, kCVPixelFormatType_32BGRA);
}
BENCHMARK(BM_Transform_Nv12Half);
BENCHMARK(BM_Transform_BgraHalf);

#if defined(PIXEL_BENCH_HAS_SWSCALE)
void RunSws(benchmark::State& state,
            OSType from,
            AVPixelFormat in,
            OSType to,
            AVPixelFormat out,
            int src_range,
            int dst_range,
            size_t dst_width = kWidth,
            size_t dst_height = kHeight) {
  CVPixelBufferRef src = Filled(from);
  CVPixelBufferRef dst = Filled(to, dst_width, dst_height);
  SwsContext* ctx =
      sws_getContext(kWidth, kHeight, in, static_cast<int>(dst_width),
                     static_cast<int>(dst_height), out, SWS_BILINEAR, nullptr,
                     nullptr, nullptr);
  const int* coeffs = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(ctx, coeffs, src_range, coeffs, dst_range, 0,
                           1 << 16, 1 << 16);
  CVPixelBufferLockBaseAddress(src, kCVPixelBufferLock_ReadOnly);
  CVPixelBufferLockBaseAddress(dst, 0);
  const uint8_t* sp[4] = {};
  int ss[4] = {};
  uint8_t* dp[4] = {};
  int ds[4] = {};
  const size_t sn =
      CVPixelBufferGetPlaneCount(src) ? CVPixelBufferGetPlaneCount(src) : 1;
  const size_t dn =
      CVPixelBufferGetPlaneCount(dst) ? CVPixelBufferGetPlaneCount(dst) : 1;
  for (size_t p = 0; p < sn; ++p) {
    sp[p] =
        static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(src, p));
    ss[p] = static_cast<int>(CVPixelBufferGetBytesPerRowOfPlane(src, p));
  }
  for (size_t p = 0; p < dn; ++p) {
    dp[p] = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(dst, p));
    ds[p] = static_cast<int>(CVPixelBufferGetBytesPerRowOfPlane(dst, p));
  }
  for (auto _ : state) {
    sws_scale(ctx, sp, ss, 0, kHeight, dp, ds);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  sws_freeContext(ctx);
  CVPixelBufferUnlockBaseAddress(dst, 0);
  CVPixelBufferUnlockBaseAddress(src, kCVPixelBufferLock_ReadOnly);
  CVPixelBufferRelease(src);
  CVPixelBufferRelease(dst);
}

void BM_Sws_BgraToNv12(benchmark::State& state) {
  RunSws(state, kCVPixelFormatType_32BGRA, AV_PIX_FMT_BGRA,
         kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, AV_PIX_FMT_NV12, 1,
         0);
}
void BM_Sws_Nv12ToBgra(benchmark::State& state) {
  RunSws(state, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, AV_PIX_FMT_NV12,
         kCVPixelFormatType_32BGRA, AV_PIX_FMT_BGRA, 1, 1);
}
void BM_Sws_I420ToNv12(benchmark::State& state) {
  RunSws(state, kCVPixelFormatType_420YpCbCr8Planar, AV_PIX_FMT_YUV420P,
         kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, AV_PIX_FMT_NV12, 0,
         0);
}
BENCHMARK(BM_Sws_BgraToNv12);
BENCHMARK(BM_Sws_Nv12ToBgra);
BENCHMARK(BM_Sws_I420ToNv12);
void BM_Sws_Nv12Half(benchmark::State& state) {
  RunSws(state, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, AV_PIX_FMT_NV12,
         kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, AV_PIX_FMT_NV12, 1, 1,
         kWidth / 2, kHeight / 2);
}
void BM_Sws_BgraHalf(benchmark::State& state) {
  RunSws(state, kCVPixelFormatType_32BGRA, AV_PIX_FMT_BGRA,
         kCVPixelFormatType_32BGRA, AV_PIX_FMT_BGRA, 1, 1, kWidth / 2,
         kHeight / 2);
}
BENCHMARK(BM_Sws_Nv12Half);
BENCHMARK(BM_Sws_BgraHalf);
#endif

}  // namespace

BENCHMARK_MAIN();
