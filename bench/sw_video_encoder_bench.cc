// The software encoder's cost over the encoder library it wraps: the same
// 30 testsrc2 pictures at 1280x720 through Qv264VideoEncoder and straight
// through the library with the parameters the wrapper built (baseline,
// low complexity, one thread, CAVLC, every picture intra). Counters: pictures per second; the
// last benchmark gives the wrapper's extra time in percent (target: under
// 3). Skipped without ffmpeg.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "codec/h264_encoder/svc_encoder.h"
#include "video/encoder/qv264_video_encoder.h"

namespace {

using namespace Qv264Enc;
using mavel::video::Qv264VideoEncoder;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 30;
constexpr size_t kPictureBytes = kWidth * kHeight * 3 / 2;

double g_library_seconds = 0;
double g_wrapper_seconds = 0;

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

const std::vector<uint8_t>& Clip() {
  static const std::vector<uint8_t> clip = [] {
    std::vector<uint8_t> data;
    if (system("command -v ffmpeg >/dev/null") != 0)
      return data;
    char tmpl[] = "/tmp/sw_video_encoder_bench_XXXXXX";
    if (!mkdtemp(tmpl))
      return data;
    const std::string path = std::string(tmpl) + "/clip.yuv";
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" +
        std::to_string(kWidth) + "x" + std::to_string(kHeight) +
        ":rate=30 -frames:v " + std::to_string(kFrames) +
        " -pix_fmt yuv420p -f rawvideo " + path;
    if (system(cmd.c_str()) != 0)
      return data;
    FILE* f = fopen(path.c_str(), "rb");
    if (f) {
      data.resize(kPictureBytes * kFrames);
      data.resize(fread(data.data(), 1, data.size(), f));
      fclose(f);
    }
    unlink(path.c_str());
    rmdir(tmpl);
    return data;
  }();
  return clip;
}

mavel::video::VideoEncodeParams Params() {
  mavel::video::VideoEncodeParams p;
  p.width = kWidth;
  p.height = kHeight;
  p.fps = 30;
  p.bitrate = 1200;
  p.profile = 0;
  p.complexity = 0;
  p.gop = 2;
  // Intra pictures: the library's P pictures are still all skipped.
  p.all_intra = true;
  return p;
}

// Seconds for the clip through the wrapper.
double EncodeWrapper(const std::vector<uint8_t>& clip) {
  Qv264VideoEncoder encoder;
  const mavel::video::VideoEncodeParams p = Params();
  if (encoder.Start(&p) != 0)
    return 0;
  const double start = Now();
  for (size_t n = 0; n + kPictureBytes <= clip.size(); n += kPictureBytes) {
    mavel::video::YUVFrame pic;
    pic.width = kWidth;
    pic.height = kHeight;
    pic.pixel_format = mavel::video::kPixelFormatI420;
    pic.planes[0] = const_cast<uint8_t*>(clip.data()) + n;
    pic.planes[1] = pic.planes[0] + kWidth * kHeight;
    pic.planes[2] = pic.planes[1] + kWidth * kHeight / 4;
    pic.strides[0] = kWidth;
    pic.strides[1] = pic.strides[2] = kWidth / 2;
    pic.timestamp_ms = static_cast<int64_t>(n / kPictureBytes * 33);
    benchmark::DoNotOptimize(encoder.EncodeFrame(&pic));
  }
  return Now() - start;
}

// Seconds for the clip straight through the library, parameters as the
// wrapper made them.
double EncodeLibrary(const std::vector<uint8_t>& clip) {
  TagEncParamExt param;
  {
    Qv264VideoEncoder wrapper;
    const mavel::video::VideoEncodeParams p = Params();
    if (wrapper.Start(&p) != 0)
      return 0;
    param = wrapper.library_params();
  }
  CQv264SVCEncoder* encoder = nullptr;
  Qv264CreateSVCEncoder(&encoder);
  int level = 0;
  encoder->SetOption(ENCODER_OPTION_SET_TRACE_LEVEL, &level);
  double seconds = 0;
  if (encoder->InitializeExt(&param) == 0) {
    const double start = Now();
    for (size_t n = 0; n + kPictureBytes <= clip.size(); n += kPictureBytes) {
      Source_Picture_s pic = {};
      pic.iColorFormat = colorFormatI420;
      pic.iPicWidth = kWidth;
      pic.iPicHeight = kHeight;
      pic.iStride[0] = kWidth;
      pic.iStride[1] = pic.iStride[2] = kWidth / 2;
      pic.pData[0] = const_cast<uint8_t*>(clip.data()) + n;
      pic.pData[1] = pic.pData[0] + kWidth * kHeight;
      pic.pData[2] = pic.pData[1] + kWidth * kHeight / 4;
      pic.uiTimeStamp = static_cast<long long>(n / kPictureBytes * 33);
      SFrameBSInfo info;
      memset(&info, 0, sizeof(info));
      if (n)
        encoder->ForceIntraFrame(false, 0, -1);
      benchmark::DoNotOptimize(encoder->EncodeFrame(&pic, &info));
    }
    seconds = Now() - start;
  }
  Qv264DestroySVCEncoder(encoder);
  return seconds;
}

template <double (*Encode)(const std::vector<uint8_t>&)>
void Run(benchmark::State& state, double* best) {
  const std::vector<uint8_t>& clip = Clip();
  if (clip.empty()) {
    state.SkipWithError("ffmpeg missing: no clip");
    return;
  }
  *best = 1e9;
  for (auto _ : state) {
    const double seconds = Encode(clip);
    state.SetIterationTime(seconds);
    *best = std::min(*best, seconds);
  }
  state.counters["fps"] = *best > 0 ? kFrames / *best : 0;
}

void BM_Qv264Library720p(benchmark::State& state) {
  Run<EncodeLibrary>(state, &g_library_seconds);
}
void BM_Qv264VideoEncoder720p(benchmark::State& state) {
  Run<EncodeWrapper>(state, &g_wrapper_seconds);
}
BENCHMARK(BM_Qv264Library720p)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qv264VideoEncoder720p)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_WrapperOverhead(benchmark::State& state) {
  for (auto _ : state) {
  }
  if (g_library_seconds <= 0 || g_wrapper_seconds <= 0) {
    state.SkipWithError("no timings");
    return;
  }
  state.counters["extra_percent"] =
      100.0 * (g_wrapper_seconds / g_library_seconds - 1.0);
}
BENCHMARK(BM_WrapperOverhead)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
