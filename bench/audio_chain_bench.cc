// The playout chain of the audio engine beside the bare mixer, in the same
// run: four 48 kHz stereo tracks are mixed by AudioMixerImpl::Mix alone
// (BM_BareMix), by the playout chain at volume 80 without app callbacks
// (BM_PlayoutChain, 20 ms per call), and by the fine buffer's device-sized
// pulls of 512 frames on top of the chain (BM_FineBufferPlayout; its time
// is per 20 ms of audio, so it compares with the other two). Targets: both
// at most 1.3x BM_BareMix, and 0 allocations per call after the first
// (the allocs_per_call counter).
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/audio_preprocessor_impl.h"
#include "audio/device/fine_audio_buffer.h"
#include "bench/common/allocation_counter.h"
#include "bench/common/fixed_iterations.h"
#include "common_audio/mixer/audio_mixer_impl.h"
#include "mavel_base/core/audio_frame.h"

namespace {

using mavel::audio::AudioFrame;
using mavel::audio::AudioMixer;
using mavel::audio::AudioMixerImpl;
using mavel::audio::AudioPreprocessorImpl;
using mavel::audio::FineAudioBuffer;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kMs = 20;
constexpr size_t kBlockBytes = kRate / 1000 * kMs * kChannels * 2;
constexpr size_t kDeviceFrames = 512;

// A track of one 20 ms block of a stepped ramp, played over and over: a
// plain copy, so that the mixing and the chain dominate.
class LoopTrack : public AudioMixer::Source {
 public:
  explicit LoopTrack(int16_t scale) : pcm_(kBlockBytes / 2) {
    for (size_t i = 0; i < pcm_.size(); ++i)
      pcm_[i] = static_cast<int16_t>(((i * 37) % 2000) - 1000) * scale / 4;
  }

  AudioFrameInfo GetAudioFrameWithInfo(int sample_rate_hz,
                                       int duration_ms,
                                       AudioFrame* frame) override {
    const size_t bytes = std::min(
        kBlockBytes, static_cast<size_t>(sample_rate_hz / 1000 * duration_ms) *
                         kChannels * 2);
    frame->SetChannels(kChannels);
    frame->EnsureCapacity(bytes);
    frame->SetSize(bytes);
    memcpy(frame->GetMutableData(), pcm_.data(), bytes);
    return AudioFrameInfo::kNormal;
  }

 private:
  std::vector<int16_t> pcm_;
};

// Four tracks in a mixer, and the chain on it.
struct Setup {
  Setup() : tracks{LoopTrack(1), LoopTrack(2), LoopTrack(3), LoopTrack(4)} {
    for (LoopTrack& track : tracks)
      mixer.AddSource(&track);
    AudioPreprocessorImpl::Stages stages;
    stages.mixer = &mixer;
    preprocessor = std::make_unique<AudioPreprocessorImpl>(stages);
    preprocessor->SetPlayoutVolume(80);
  }
  ~Setup() {
    for (LoopTrack& track : tracks)
      mixer.RemoveSource(&track);
  }

  LoopTrack tracks[4];
  AudioMixerImpl mixer;
  std::unique_ptr<AudioPreprocessorImpl> preprocessor;
};

// Allocations per call after the first `warm_up` calls.
void CountAllocations(benchmark::State& state, uint64_t before) {
  const uint64_t made = mav_bench::AllocationCount() - before;
  state.counters["allocs_per_call"] =
      static_cast<double>(made) / static_cast<double>(state.iterations());
}

void BM_BareMix(benchmark::State& state) {
  Setup setup;
  AudioFrame out(kBlockBytes);
  setup.mixer.Mix(kChannels, kRate, kMs, &out);
  const uint64_t before = mav_bench::AllocationCount();
  for (auto _ : state) {
    setup.mixer.Mix(kChannels, kRate, kMs, &out);
    benchmark::DoNotOptimize(out.GetData());
  }
  CountAllocations(state, before);
}
BENCHMARK(BM_BareMix)->Apply(mav_bench::FixedIterations);

void BM_PlayoutChain(benchmark::State& state) {
  Setup setup;
  std::vector<uint8_t> out(kBlockBytes);
  setup.preprocessor->NeedMoreDataToPlay(kChannels, kRate, kMs, out.data());
  const uint64_t before = mav_bench::AllocationCount();
  for (auto _ : state) {
    setup.preprocessor->NeedMoreDataToPlay(kChannels, kRate, kMs, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  CountAllocations(state, before);
}
BENCHMARK(BM_PlayoutChain)->Apply(mav_bench::FixedIterations);

// Each iteration is 20 ms of device pulls of 512 frames (the pulls carry
// their remainder over, so the count per iteration is fractional).
void BM_FineBufferPlayout(benchmark::State& state) {
  Setup setup;
  FineAudioBuffer fine(setup.preprocessor.get());
  std::vector<int16_t> out(kDeviceFrames * kChannels);
  constexpr size_t kFramesPerBlock = kRate / 1000 * kMs;
  size_t owed = 0;
  fine.GetPlayoutData(kRate, kChannels, reinterpret_cast<uint8_t*>(out.data()),
                      out.size() * 2, false);
  const uint64_t before = mav_bench::AllocationCount();
  uint64_t calls = 0;
  for (auto _ : state) {
    owed += kFramesPerBlock;
    while (owed >= kDeviceFrames) {
      fine.GetPlayoutData(kRate, kChannels,
                          reinterpret_cast<uint8_t*>(out.data()),
                          out.size() * 2, false);
      owed -= kDeviceFrames;
      ++calls;
    }
    benchmark::DoNotOptimize(out.data());
  }
  const uint64_t made = mav_bench::AllocationCount() - before;
  state.counters["allocs_per_call"] =
      calls ? static_cast<double>(made) / static_cast<double>(calls) : 0.0;
}
BENCHMARK(BM_FineBufferPlayout)->Apply(mav_bench::FixedIterations);

}  // namespace

BENCHMARK_MAIN();
