// What the benchmarks of a chain around the software encoder share: the
// 300 testsrc2 pictures at 1280x720 they feed, the Baseline parameters of
// the bare encoder they are measured against, a count of the pictures the
// encoder has begun (so a feeder keeps exactly one waiting), the timed
// run that keeps the best of its iterations, and the ratio of two runs.
#ifndef BENCH_COMMON_ENCODE_CHAIN_BENCH_H_
#define BENCH_COMMON_ENCODE_CHAIN_BENCH_H_

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "video/mac/Encode/zyc_video_encode_config.h"

namespace mav_bench {

constexpr int kChainWidth = 1280;
constexpr int kChainHeight = 720;
constexpr int kChainFrames = 300;
constexpr int kChainFps = 30;
constexpr int kChainKbps = 1200;

inline double NowSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The clip as packed I420 pictures; empty without ffmpeg.
inline std::vector<std::vector<uint8_t>> ReadChainClip() {
  std::vector<std::vector<uint8_t>> frames;
  if (system("command -v ffmpeg >/dev/null") != 0)
    return frames;
  const std::string cmd =
      "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" +
      std::to_string(kChainWidth) + "x" + std::to_string(kChainHeight) +
      ":rate=30 -frames:v " + std::to_string(kChainFrames) +
      " -pix_fmt yuv420p -f rawvideo -";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe)
    return frames;
  std::vector<uint8_t> picture(kChainWidth * kChainHeight * 3 / 2);
  for (int i = 0; i < kChainFrames; ++i) {
    if (fread(picture.data(), 1, picture.size(), pipe) != picture.size())
      break;
    frames.push_back(picture);
  }
  pclose(pipe);
  return frames;
}

// The parameters the software stage starts its encoder with, in Baseline
// on one slice thread.
inline mavel::video::VideoEncodeParams ChainEncoderParams() {
  mavel::ZyCVideoEncodeConfig config;
  config.setResolution(mavel::ZyCSize{kChainWidth, kChainHeight});
  config.setFrameRate(kChainFps);
  config.setBitrate(kChainKbps);
  mavel::video::VideoEncodeParams p = config.buildEncodeParams();
  p.profile = 0;
  p.thread_number = 1;
  return p;
}

// Pictures the encoder has begun: the encoder's hook notes each one on its
// thread, the feeder waits on its own.
class StartedPictures {
 public:
  void Reset() {
    std::lock_guard<std::mutex> hold(mutex_);
    started_ = 0;
  }

  void Note() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ++started_;
    }
    changed_.notify_all();
  }

  // False when `count` pictures have not started within 30 s: a picture
  // the chain dropped on its way (the run is then void), not a hang.
  bool Wait(int count) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(30),
                             [this, count] { return started_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
};

// Times encode(clip) once per iteration; the best seconds go to `*best`
// and the clip's pictures per second to the "fps" counter. encode returns
// 0 or less when frames were lost or the encoder refused.
template <typename Clip, typename Encode>
void RunTimed(benchmark::State& state,
              const Clip& clip,
              const Encode& encode,
              double* best) {
  if (clip.empty()) {
    state.SkipWithError("ffmpeg missing: no clip");
    return;
  }
  *best = 1e9;
  for (auto _ : state) {
    const double seconds = encode(clip);
    if (seconds <= 0) {
      state.SkipWithError("frames lost or encoder refused");
      return;
    }
    state.SetIterationTime(seconds);
    *best = std::min(*best, seconds);
  }
  state.counters["fps"] = clip.size() / *best;
}

// The rate of the chain over that of the bare encoder, as "ratio".
inline void ReportRatio(benchmark::State& state,
                        double bare_seconds,
                        double chain_seconds) {
  for (auto _ : state) {
  }
  if (bare_seconds <= 0 || chain_seconds <= 0) {
    state.SkipWithError("no timings");
    return;
  }
  state.counters["ratio"] = bare_seconds / chain_seconds;
}

}  // namespace mav_bench

#endif  // BENCH_COMMON_ENCODE_CHAIN_BENCH_H_
