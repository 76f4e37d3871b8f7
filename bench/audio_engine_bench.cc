// The local audio stream's send step beside its bare work, in the same run:
// BM_SendStep sends one 20 ms voice frame captured at 16 kHz mono in the
// 48 kHz mono send format with 20 ms of music and 20 ms of loopback audio
// mixed in (the stream's rings take them in the send format, so they only
// copy); BM_BareSendWork runs the push resampler on the same frame and two
// MixAudioData calls of the same music and loopback data. Target:
// BM_SendStep at most 1.5x BM_BareSendWork. BM_RemoteTrackPull pulls a
// remote audio track whose client answers 20 ms at 16 kHz, brought to
// 48 kHz: 0 allocations per call after the first (allocs_per_call).
#include <stdint.h>
#include <string.h>

#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/local_audio_stream.h"
#include "audio/remote_audio_track.h"
#include "bench/common/allocation_counter.h"
#include "bench/common/fixed_iterations.h"
#include "common_audio/base/audio_util.h"
#include "common_audio/resampler/audio_resample_interface.h"
#include "mavel_base/core/audio_frame.h"

namespace {

using mavel::audio::AudioCaptureType;
using mavel::audio::AudioFrame;
using mavel::audio::AudioPreprocessor;
using mavel::audio::AudioQualityParams;
using mavel::audio::LocalAudioStream;
using mavel::audio::LocalAudioStreamInterface;
using mavel::audio::RemoteAudioTrack;

constexpr int kVoiceRate = 16000;
constexpr int kSendRate = 48000;
constexpr size_t kVoiceSamples = kVoiceRate / 50;
constexpr size_t kSendSamples = kSendRate / 50;

std::vector<int16_t> Sine(size_t samples, int rate, double hz, double amp) {
  std::vector<int16_t> pcm(samples);
  for (size_t i = 0; i < samples; ++i)
    pcm[i] = static_cast<int16_t>(amp * std::sin(2 * M_PI * hz * i / rate));
  return pcm;
}

void Fill(AudioFrame* frame, const std::vector<int16_t>& pcm, int rate) {
  frame->EnsureCapacity(pcm.size() * 2);
  frame->SetSize(pcm.size() * 2);
  memcpy(frame->GetMutableData(), pcm.data(), pcm.size() * 2);
  frame->SetSampleRate(rate);
  frame->SetChannels(1);
}

// The engine as the stream sees it: keeps the capture source.
class BenchEngine : public LocalAudioStream::Engine {
 public:
  void ForbidReset() override {}
  void Reset() override {}
  bool AddPreprocessorObserver(
      const scoped_refptr<AudioPreprocessor::Observer>& observer,
      AudioCaptureType,
      const AudioQualityParams&) override {
    source = observer;
    return true;
  }
  AudioCaptureType RemovePreprocessorObserver(
      const scoped_refptr<AudioPreprocessor::Observer>&) override {
    source = nullptr;
    return mavel::audio::kAudioCaptureTypeMicrophone;
  }
  void SetAudioQualityParams(const AudioQualityParams&) override {}
  void SendCustomAudioData(AudioFrame*) override {}

  scoped_refptr<AudioPreprocessor::Observer> source;
};

// Hands each sent frame back to the bench, so that frames are reused as
// the capture chain's copies would be made anew.
class ReturningObserver : public LocalAudioStreamInterface::Observer {
 public:
  void OnLocalAudioFrame(std::unique_ptr<AudioFrame> frame) override {
    last = std::move(frame);
  }
  std::unique_ptr<AudioFrame> last;
};

void BM_SendStep(benchmark::State& state) {
  BenchEngine engine;
  ReturningObserver observer;
  LocalAudioStream stream(&engine, nullptr);
  stream.AddObserver(&observer);
  stream.PublishVoice(mavel::audio::kAudioCaptureTypeMicrophone,
                      AudioQualityParams());
  const std::vector<int16_t> voice = Sine(kVoiceSamples, kVoiceRate, 440, 8000);
  AudioFrame music, loopback;
  Fill(&music, Sine(kSendSamples, kSendRate, 660, 4000), kSendRate);
  Fill(&loopback, Sine(kSendSamples, kSendRate, 1000, 4000), kSendRate);
  auto frame = std::make_unique<AudioFrame>(kSendSamples * 2);
  auto step = [&] {
    Fill(frame.get(), voice, kVoiceRate);
    stream.OnBgmPublishFrame(&music);
    stream.OnLoopbackDataAvailable(&loopback);
    engine.source->OnPreprocessedFrame(std::move(frame));
    frame = std::move(observer.last);
  };
  for (int i = 0; i < 3; ++i)
    step();
  const uint64_t before = mav_bench::AllocationCount();
  for (auto _ : state) {
    step();
    benchmark::DoNotOptimize(frame->GetData());
  }
  state.counters["allocs_per_call"] =
      static_cast<double>(mav_bench::AllocationCount() - before) /
      static_cast<double>(state.iterations());
  stream.RemoveObserver(&observer);
}
BENCHMARK(BM_SendStep)->Apply(mav_bench::FixedIterations);

void BM_BareSendWork(benchmark::State& state) {
  std::unique_ptr<mavel::audio::AudioResampleInterface> resampler =
      mavel::audio::AudioResampleInterface::Create(2);
  if (!resampler) {
    state.SkipWithError("no push resampler");
    return;
  }
  resampler->Config(kVoiceRate, 1, kSendRate, 1);
  AudioFrame in, out(kSendSamples * 2);
  Fill(&in, Sine(kVoiceSamples, kVoiceRate, 440, 8000), kVoiceRate);
  const std::vector<int16_t> music = Sine(kSendSamples, kSendRate, 660, 4000);
  const std::vector<int16_t> loopback =
      Sine(kSendSamples, kSendRate, 1000, 4000);
  resampler->Resample(&in, &out);
  for (auto _ : state) {
    resampler->Resample(&in, &out);
    mavel::audio::util::MixAudioData(
        reinterpret_cast<const uint8_t*>(music.data()), music.size() * 2,
        out.GetMutableData());
    mavel::audio::util::MixAudioData(
        reinterpret_cast<const uint8_t*>(loopback.data()), loopback.size() * 2,
        out.GetMutableData());
    benchmark::DoNotOptimize(out.GetData());
  }
}
BENCHMARK(BM_BareSendWork)->Apply(mav_bench::FixedIterations);

// Answers every pull with 20 ms of a 16 kHz tone.
class ToneClient : public RemoteAudioTrack::Client {
 public:
  ToneClient() : pcm_(Sine(kVoiceSamples, kVoiceRate, 440, 8000)) {}
  int GetAudioFrame(int, AudioFrame* frame, bool* muted) override {
    Fill(frame, pcm_, kVoiceRate);
    frame->SetEnergy(8000);
    *muted = false;
    return static_cast<int>(pcm_.size() * 2);
  }

 private:
  const std::vector<int16_t> pcm_;
};

void BM_RemoteTrackPull(benchmark::State& state) {
  ToneClient client;
  auto track = mav_base::MakeRefCounted<RemoteAudioTrack>(&client, "bench");
  AudioFrame frame(kSendSamples * 2);
  auto pull = [&] {
    frame.SetSampleRate(kSendRate);
    frame.SetChannels(1);
    return track->GetAudioFrameWithInfo(kSendRate, 20, &frame);
  };
  pull();
  const uint64_t before = mav_bench::AllocationCount();
  for (auto _ : state)
    benchmark::DoNotOptimize(pull());
  state.counters["allocs_per_call"] =
      static_cast<double>(mav_bench::AllocationCount() - before) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_RemoteTrackPull)->Apply(mav_bench::FixedIterations);

}  // namespace

BENCHMARK_MAIN();
