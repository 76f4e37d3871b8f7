// The mixer per 20 ms block of 48 kHz stereo with 1, 4 and 16 sources,
// beside a naive saturating add loop over the same frames (target: Mix at
// most 1.5x the loop). Each source hands out a prepared frame, as a track
// does; allocs_per_call counts the heap blocks per Mix after the first
// (target 0).
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/common/allocation_counter.h"
#include "common_audio/mixer/audio_mixer_impl.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBlockMs = 20;
constexpr size_t kSamples = kRate / 1000 * kBlockMs * kChannels;

std::vector<int16_t> TrackFrame(int index) {
  std::vector<int16_t> frame(kSamples);
  const double hz = 180.0 + 97.0 * index;
  const double amp = 3000.0 + 700.0 * (index % 7);
  for (size_t i = 0; i < kSamples; ++i) {
    frame[i] = static_cast<int16_t>(
        amp * std::sin(2 * M_PI * hz * static_cast<double>(i / 2) / kRate));
  }
  return frame;
}

class TrackSource : public mavel::audio::AudioMixer::Source {
 public:
  explicit TrackSource(int index) : frame_(TrackFrame(index)) {}
  ~TrackSource() override = default;

  AudioFrameInfo GetAudioFrameWithInfo(
      int sample_rate_hz,
      int duration_ms,
      mavel::audio::AudioFrame* frame) override {
    frame->SetChannels(kChannels);
    frame->SetData(reinterpret_cast<const uint8_t*>(frame_.data()),
                   frame_.size() * 2);
    return AudioFrameInfo::kNormal;
  }

  const std::vector<int16_t>& frame() const { return frame_; }

 private:
  const std::vector<int16_t> frame_;
};

void BM_Mix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<TrackSource>> sources;
  mavel::audio::AudioMixerImpl mixer;
  for (int i = 0; i < n; ++i) {
    sources.push_back(std::make_unique<TrackSource>(i));
    mixer.AddSource(sources.back().get());
  }
  mavel::audio::AudioFrame out;
  mixer.Mix(kChannels, kRate, kBlockMs, &out);
  const uint64_t before = mav_bench::AllocationCount();
  for (auto _ : state) {
    mixer.Mix(kChannels, kRate, kBlockMs, &out);
    benchmark::DoNotOptimize(out.GetData());
  }
  state.counters["allocs_per_call"] =
      static_cast<double>(mav_bench::AllocationCount() - before) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_Mix)->Arg(1)->Arg(4)->Arg(16)->ArgName("sources");

// The plain form: every frame added into a zeroed block, saturating.
void BM_NaiveSaturatingAdd(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::vector<int16_t>> frames;
  for (int i = 0; i < n; ++i)
    frames.push_back(TrackFrame(i));
  std::vector<int16_t> out(kSamples);
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0);
    for (const auto& frame : frames) {
      benchmark::DoNotOptimize(frame.data());
      for (size_t i = 0; i < kSamples; ++i) {
        const int32_t sum = int32_t{out[i]} + frame[i];
        out[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NaiveSaturatingAdd)->Arg(1)->Arg(4)->Arg(16)->ArgName("sources");

}  // namespace
