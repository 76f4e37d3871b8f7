// Helpers of the video benchmarks: a pixel buffer filled with a fixed
// pattern (the same pictures in every run), and the frames-per-second
// counter of a benchmark whose iteration is one frame.
#ifndef BENCH_COMMON_VIDEO_BENCH_UTIL_H_
#define BENCH_COMMON_VIDEO_BENCH_UTIL_H_

#include <stddef.h>
#include <stdint.h>

#include <benchmark/benchmark.h>

#include "shims/corevideo/cv_pixel_buffer.h"

namespace mav_bench {

// A new `width` x `height` buffer of `type` (the caller releases it), each
// plane's bytes counting up in a pattern.
inline zy_shim::CVPixelBufferRef PatternPixelBuffer(zy_shim::OSType type,
                                                    size_t width,
                                                    size_t height) {
  using namespace zy_shim;
  CVPixelBufferRef b = nullptr;
  CVPixelBufferCreate(nullptr, width, height, type, nullptr, &b);
  CVPixelBufferLockBaseAddress(b, 0);
  const size_t planes =
      CVPixelBufferGetPlaneCount(b) ? CVPixelBufferGetPlaneCount(b) : 1;
  for (size_t p = 0; p < planes; ++p) {
    auto* base =
        static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(b, p));
    const size_t n = CVPixelBufferGetBytesPerRowOfPlane(b, p) *
                     CVPixelBufferGetHeightOfPlane(b, p);
    for (size_t i = 0; i < n; ++i)
      base[i] = static_cast<uint8_t>(i * 31 + p * 7);
  }
  CVPixelBufferUnlockBaseAddress(b, 0);
  return b;
}

inline void ReportFps(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace mav_bench

#endif  // BENCH_COMMON_VIDEO_BENCH_UTIL_H_
