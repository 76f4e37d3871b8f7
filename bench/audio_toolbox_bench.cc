// The audio toolbox beside plain loops and outside libraries, in one run.
// Here: OouraFFT::fft of 512 points beside KISS FFT's kiss_fftr on the same
// input (target: at most 1.5x its time), and VolumeController::Process on
// 20 ms of 48 kHz stereo beside a plain Q16 multiply-and-clamp loop (target
// at volume 80: at most 1.2x; at 150, the boost: at most 6x), with no
// allocation per call after the first (counter allocs_per_call). The cases
// of the other toolbox pieces are in bench/audio_toolbox/.
#include <kiss_fftr.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/common/allocation_counter.h"
#include "common_audio/base/ooura_fft.h"
#include "common_audio/base/volume_controller.h"
#include "mavel_base/core/audio_frame.h"

namespace {

constexpr size_t kFftSize = 512;
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr size_t kBlockSamples = kRate / 50 * kChannels;  // 20 ms

const std::vector<float>& FftInput() {
  static const std::vector<float> input = [] {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(kFftSize);
    for (float& x : v)
      x = d(rng);
    return v;
  }();
  return input;
}

// Speech-level stereo: two tones peaking near -12 dBFS, a little noise.
const std::vector<int16_t>& VolumeInput() {
  static const std::vector<int16_t> input = [] {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<int16_t> v(kBlockSamples);
    for (size_t f = 0; f < kBlockSamples / kChannels; ++f) {
      const double t = static_cast<double>(f) / kRate;
      const double s =
          5000 * sin(2 * M_PI * 300 * t) + 3000 * sin(2 * M_PI * 1200 * t);
      for (int c = 0; c < kChannels; ++c)
        v[f * kChannels + c] =
            static_cast<int16_t>(std::clamp(s + noise(rng), -32768.0, 32767.0));
    }
    return v;
  }();
  return input;
}

void BM_OouraFft512(benchmark::State& state) {
  mavel::audio::audiofft::OouraFFT fft;
  fft.init(kFftSize);
  std::vector<float> re(kFftSize / 2 + 1);
  std::vector<float> im(kFftSize / 2 + 1);
  const std::vector<float>& in = FftInput();
  for (auto _ : state) {
    fft.fft(in.data(), re.data(), im.data());
    benchmark::DoNotOptimize(re.data());
    benchmark::DoNotOptimize(im.data());
    benchmark::ClobberMemory();
  }
}

void BM_KissFftr512(benchmark::State& state) {
  kiss_fftr_cfg cfg =
      kiss_fftr_alloc(static_cast<int>(kFftSize), 0, nullptr, nullptr);
  std::vector<kiss_fft_cpx> out(kFftSize / 2 + 1);
  const std::vector<float>& in = FftInput();
  for (auto _ : state) {
    kiss_fftr(cfg, in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  kiss_fftr_free(cfg);
}

// Each call starts from the same input: the block is copied in first, in
// the baseline too.
void BM_VolumeControllerProcess(benchmark::State& state) {
  const int volume = static_cast<int>(state.range(0));
  const std::vector<int16_t>& in = VolumeInput();
  mavel::audio::VolumeController controller;
  controller.SetVolume(volume);
  mavel::audio::AudioFrame frame(kBlockSamples * 2);
  frame.SetSampleRate(kRate);
  frame.SetChannels(kChannels);
  frame.SetData(reinterpret_cast<const uint8_t*>(in.data()), in.size() * 2);
  controller.Process(&frame);  // the first call sets the boost up
  const uint64_t before = mav_bench::AllocationCount();
  for (auto _ : state) {
    memcpy(frame.GetMutableData(), in.data(), in.size() * 2);
    controller.Process(&frame);
    benchmark::DoNotOptimize(frame.GetData());
    benchmark::ClobberMemory();
  }
  state.counters["allocs_per_call"] = benchmark::Counter(
      static_cast<double>(mav_bench::AllocationCount() - before) /
      static_cast<double>(state.iterations()));
}

void BM_PlainQ16Loop(benchmark::State& state) {
  const std::vector<int16_t>& in = VolumeInput();
  std::vector<int16_t> block(in.size());
  const int32_t gain = mavel::audio::VolumeController::GetVolumeFromLinear(80);
  for (auto _ : state) {
    memcpy(block.data(), in.data(), in.size() * 2);
    benchmark::DoNotOptimize(block.data());
    for (size_t i = 0; i < block.size(); ++i) {
      const int32_t v = (gain * static_cast<int32_t>(block[i])) >> 16;
      block[i] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
    }
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_OouraFft512);
BENCHMARK(BM_KissFftr512);
BENCHMARK(BM_PlainQ16Loop);
BENCHMARK(BM_VolumeControllerProcess)->Arg(80)->Arg(150);

BENCHMARK_MAIN();
