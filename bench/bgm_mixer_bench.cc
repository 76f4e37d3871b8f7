// One 10 ms pull of the music mixer with 1, 4 and 16 players beside a naive
// saturating add of the same frames, in the same run. The players hand out
// ready frames at unity volume and publish them, so the pull measures the
// mixer's own work (track list copy, mix, publish hand-off, copy out at
// 48 kHz). Target: BM_MixerPull at least 0.9x the speed of BM_NaiveMix for
// each player count, and allocs_per_call 0.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/bgm/audio_bgm_mixer.h"
#include "bench/common/allocation_counter.h"
#include "bench/common/fixed_iterations.h"
#include "mavel_base/core/audio_frame.h"

namespace {

using mavel::audio::AudioBgmMixer;
using mavel::audio::AudioFrame;

constexpr int kRate = 48000;
constexpr size_t kSamples = kRate / 100 * 2;  // 10 ms stereo

std::vector<int16_t> Tone(int player) {
  std::vector<int16_t> pcm(kSamples);
  for (size_t i = 0; i < kSamples; ++i) {
    pcm[i] = static_cast<int16_t>(
        6000 * std::sin(2 * M_PI * (220.0 + 110 * player) * (i / 2) / kRate));
  }
  return pcm;
}

class ReadyTrack : public AudioBgmMixer::BgmTrack {
 public:
  explicit ReadyTrack(const std::vector<int16_t>& pcm) {
    frame_.SetSampleRate(kRate);
    frame_.SetChannels(2);
    frame_.SetData(reinterpret_cast<const uint8_t*>(pcm.data()),
                   pcm.size() * 2);
  }
  AudioBgmMixer::BgmFrameInfo GetPlayoutFrame(int, int) override {
    AudioBgmMixer::BgmFrameInfo info;
    info.frame = &frame_;
    info.publish = true;
    info.has_data = true;
    return info;
  }

 private:
  ~ReadyTrack() override = default;
  AudioFrame frame_;
};

class SinkClient : public AudioBgmMixer::Client {
 public:
  void OnBgmPublishFrame(const AudioFrame* frame) override {
    benchmark::DoNotOptimize(frame->GetData());
  }
};

void BM_MixerPull(benchmark::State& state) {
  SinkClient client;
  auto mixer = mav_base::MakeRefCounted<AudioBgmMixer>(&client);
  for (int i = 0; i < state.range(0); ++i)
    mixer->AddBgmTrack(mav_base::MakeRefCounted<ReadyTrack>(Tone(i)));
  AudioFrame out;
  mixer->GetAudioFrameWithInfo(kRate, 10, &out);
  const uint64_t allocs = mav_bench::AllocationCount();
  for (auto _ : state) {
    mixer->GetAudioFrameWithInfo(kRate, 10, &out);
    benchmark::DoNotOptimize(out.GetData());
  }
  state.counters["allocs_per_call"] =
      static_cast<double>(mav_bench::AllocationCount() - allocs) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_MixerPull)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Apply(mav_bench::FixedIterations);

void BM_NaiveMix(benchmark::State& state) {
  std::vector<std::vector<int16_t>> frames;
  for (int i = 0; i < state.range(0); ++i)
    frames.push_back(Tone(i));
  std::vector<int16_t> mix(kSamples);
  std::vector<int16_t> out(kSamples);
  for (auto _ : state) {
    std::fill(mix.begin(), mix.end(), 0);
    for (const std::vector<int16_t>& f : frames) {
      for (size_t i = 0; i < kSamples; ++i) {
        const int32_t sum = static_cast<int32_t>(mix[i]) + f[i];
        mix[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
      }
    }
    memcpy(out.data(), mix.data(), kSamples * 2);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NaiveMix)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Apply(mav_bench::FixedIterations);

}  // namespace

BENCHMARK_MAIN();
