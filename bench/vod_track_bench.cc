// 20 ms stereo 48 kHz frames through the on-demand track (WriteData into
// its time-stretcher and play buffer, then one 20 ms pull) beside a bare
// SoundTouch loop over the same frames at the same tempo (1.0: the track
// stays at or below its refill threshold), converting to and from floats
// as the track must, in the same run. Target: BM_VodTrack at most 1.3x the
// time of BM_BareSoundTouch. allocs_per_frame shows the track's own.
#include <SoundTouch.h>
#include <stdint.h>

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/common/allocation_counter.h"
#include "bench/common/fixed_iterations.h"
#include "mavel_base/core/audio_frame.h"
#include "sdk/vexa/media/audio_vod_track.h"

namespace {

using mavel::audio::AudioFrame;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr size_t kSamples = kRate / 50;  // per channel, 20 ms
constexpr int kFrames = 50;              // one second of music, looped

std::vector<std::vector<int16_t>> Music() {
  std::vector<std::vector<int16_t>> frames(kFrames);
  size_t n = 0;
  for (auto& f : frames) {
    f.resize(kSamples * kChannels);
    for (size_t i = 0; i < kSamples; ++i, ++n) {
      const double t = static_cast<double>(n) / kRate;
      const int16_t v =
          static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * t) +
                               3000 * std::sin(2 * M_PI * 660 * t));
      f[2 * i] = v;
      f[2 * i + 1] = v;
    }
  }
  return frames;
}

void BM_VodTrack(benchmark::State& state) {
  const auto music = Music();
  std::vector<AudioFrame> frames(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    frames[i].SetSampleRate(kRate);
    frames[i].SetChannels(kChannels);
    frames[i].SetData(reinterpret_cast<const uint8_t*>(music[i].data()),
                      music[i].size() * 2);
  }
  auto track =
      mav_base::MakeRefCounted<mavel::vexa::AudioVodTrack>(100, 102400);
  AudioFrame out;
  out.SetChannels(kChannels);
  for (int i = 0; i < kFrames; ++i) {  // warm up past the stretcher's delay
    track->WriteData(frames[i]);
    track->GetAudioFrameWithInfo(kRate, 20, &out);
  }
  const uint64_t allocs = mav_bench::AllocationCount();
  int i = 0;
  for (auto _ : state) {
    track->WriteData(frames[i]);
    track->GetAudioFrameWithInfo(kRate, 20, &out);
    benchmark::DoNotOptimize(out.GetData());
    i = (i + 1) % kFrames;
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(mav_bench::AllocationCount() - allocs) /
      static_cast<double>(state.iterations());
  state.counters["speed"] = track->speed();
}
BENCHMARK(BM_VodTrack)->Apply(mav_bench::FixedIterations);

void BM_BareSoundTouch(benchmark::State& state) {
  const auto music = Music();
  soundtouch::SoundTouch touch;
  touch.setSampleRate(kRate);
  touch.setChannels(kChannels);
  touch.setTempo(1.0);
  std::vector<float> in(kSamples * kChannels);
  std::vector<float> got(kSamples * kChannels * 4);
  std::vector<int16_t> out(kSamples * kChannels * 4);
  int i = 0;
  for (auto _ : state) {
    const std::vector<int16_t>& f = music[i];
    for (size_t k = 0; k < f.size(); ++k)
      in[k] = static_cast<float>(f[k]) / 32768.0f;
    touch.putSamples(in.data(), kSamples);
    const unsigned n = touch.receiveSamples(
        got.data(), static_cast<unsigned>(got.size() / kChannels));
    for (size_t k = 0; k < n * kChannels; ++k)
      out[k] = static_cast<int16_t>(std::lrintf(got[k] * 32768.0f));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    i = (i + 1) % kFrames;
  }
}
BENCHMARK(BM_BareSoundTouch)->Apply(mav_bench::FixedIterations);

}  // namespace

BENCHMARK_MAIN();
