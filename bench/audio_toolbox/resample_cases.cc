// Resampler cases of audio_toolbox_bench: the push kind per 10 ms block in
// each convolution form and the SILK kind, beside libswresample's
// swr_convert on the same blocks, 48 kHz to 16 kHz mono and 44.1 kHz to
// 48 kHz mono. Each case also reports the sine-fit SNR of a 1 kHz tone at
// -6 dBFS through it (snr_db), and allocations per block after the first
// (allocs); the swr cases report sox's `rate -v` SNR beside (sox_snr_db)
// when sox is installed. Targets: push AVX2 <= 1.0x and plain <= 3x swr,
// SILK <= 2x swr; push >= 70 dB, SILK >= 50 dB.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <string>
#include <vector>

#include "bench/common/allocation_counter.h"
#include "common_audio/resampler/audio_resample_interface.h"
#include "common_audio/resampler/sinc_resampler.h"
#include "common_audio/resampler/test/resample_test_util.h"
#include "mavel_base/core/audio_frame.h"

namespace {

using mav_webrtc::SincConvolveForm;
using mavel::audio::AudioFrame;
using mavel::audio::AudioResampleInterface;

constexpr int kBlocksOfTone = 200;

std::vector<int16_t> Tone(int rate, size_t frames) {
  std::vector<int16_t> s(frames);
  for (size_t i = 0; i < frames; ++i) {
    s[i] = static_cast<int16_t>(
        lround(0.5 * 32767.0 * sin(2.0 * M_PI * 1000.0 * i / rate)));
  }
  return s;
}

// The tests' sine fit (1 kHz, with offset) over x[skip..), in dB.
double SineFitSnrDb(const std::vector<int16_t>& x, int rate, size_t skip) {
  const std::vector<double> d(x.begin(), x.end());
  return mavel::audio::resample_test::SineFitSnrDb(d, rate, 1000.0, skip);
}

struct Rates {
  int in;
  int out;
};
const Rates kRates[] = {{48000, 16000}, {44100, 48000}};

// args: rate pair index, then for the push kind the form (1 plain, 2 SSE,
// 3 AVX2).
void RunKind(benchmark::State& state, int kind) {
  const Rates r = kRates[state.range(0)];
  const SincConvolveForm form =
      kind == 2 ? static_cast<SincConvolveForm>(state.range(1))
                : SincConvolveForm::kAuto;
  const SincConvolveForm old = mav_webrtc::SetSincConvolveFormForTesting(form);
  const size_t block = static_cast<size_t>(r.in / 100);
  const std::vector<int16_t> tone = Tone(r.in, block * kBlocksOfTone);

  // Quality first, on a resampler of its own.
  std::unique_ptr<AudioResampleInterface> q =
      AudioResampleInterface::Create(kind);
  q->Config(r.in, 1, r.out, 1);
  std::vector<int16_t> out_all;
  AudioFrame in;
  AudioFrame out;
  for (int b = 0; b < kBlocksOfTone; ++b) {
    in.SetData(reinterpret_cast<const uint8_t*>(tone.data() + b * block),
               block * 2);
    in.SetSampleRate(r.in);
    in.SetChannels(1);
    q->Resample(&in, &out);
    const int16_t* p = reinterpret_cast<const int16_t*>(out.GetData());
    out_all.insert(out_all.end(), p, p + out.GetSize() / 2);
  }
  state.counters["snr_db"] = SineFitSnrDb(out_all, r.out, out_all.size() / 10);

  std::unique_ptr<AudioResampleInterface> resampler =
      AudioResampleInterface::Create(kind);
  resampler->Config(r.in, 1, r.out, 1);
  int b = 0;
  uint64_t allocs = 0;
  bool first = true;
  for (auto _ : state) {
    in.SetData(reinterpret_cast<const uint8_t*>(tone.data() + b * block),
               block * 2);
    in.SetSampleRate(r.in);
    in.SetChannels(1);
    const uint64_t before = mav_bench::AllocationCount();
    resampler->Resample(&in, &out);
    if (!first)
      allocs += mav_bench::AllocationCount() - before;
    first = false;
    benchmark::DoNotOptimize(out.GetData());
    b = (b + 1) % kBlocksOfTone;
  }
  state.counters["allocs"] = benchmark::Counter(
      static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
  mav_webrtc::SetSincConvolveFormForTesting(old);
}

void BM_PushResampler(benchmark::State& state) {
  RunKind(state, 2);
}
BENCHMARK(BM_PushResampler)
    ->ArgNames({"rates", "form"})
    ->ArgsProduct({{0, 1}, {1, 2, 3}});

void BM_SilkResampler(benchmark::State& state) {
  RunKind(state, 1);
}
BENCHMARK(BM_SilkResampler)->ArgName("rates")->DenseRange(0, 1);

// sox's `rate -v` SNR of the same tone, or -1 without sox.
double SoxSnrDb(const Rates& r) {
  if (system("sox --version > /dev/null 2>&1") != 0)
    return -1.0;
  char dir[] = "/tmp/resample_bench_XXXXXX";
  if (!mkdtemp(dir))
    return -1.0;
  const std::string d = dir;
  const std::vector<int16_t> tone =
      Tone(r.in, static_cast<size_t>(r.in / 100) * kBlocksOfTone);
  FILE* f = fopen((d + "/in.raw").c_str(), "wb");
  double snr = -1.0;
  if (f) {
    const bool ok = fwrite(tone.data(), 2, tone.size(), f) == tone.size();
    fclose(f);
    const std::string fmt = " -t raw -e signed -b 16 -c 1 ";
    const std::string cmd = "sox" + fmt + "-r " + std::to_string(r.in) + " " +
                            d + "/in.raw" + fmt + d + "/out.raw rate -v " +
                            std::to_string(r.out);
    if (ok && system(cmd.c_str()) == 0) {
      FILE* o = fopen((d + "/out.raw").c_str(), "rb");
      if (o) {
        std::vector<int16_t> s;
        int16_t v;
        while (fread(&v, 2, 1, o) == 1)
          s.push_back(v);
        fclose(o);
        snr = SineFitSnrDb(s, r.out, s.size() / 10);
      }
    }
  }
  if (system(("rm -rf " + d).c_str()) != 0)
    fprintf(stderr, "could not remove %s\n", d.c_str());
  return snr;
}

void BM_SwrConvert(benchmark::State& state) {
  const Rates r = kRates[state.range(0)];
  AVChannelLayout mono;
  av_channel_layout_from_mask(&mono, 0x4);
  SwrContext* ctx = nullptr;
  if (swr_alloc_set_opts2(&ctx, &mono, AV_SAMPLE_FMT_S16, r.out, &mono,
                          AV_SAMPLE_FMT_S16, r.in, 0, nullptr) < 0 ||
      swr_init(ctx) < 0) {
    state.SkipWithError("swr_init failed");
    swr_free(&ctx);
    return;
  }
  const int block = r.in / 100;
  const std::vector<int16_t> tone = Tone(r.in, block * kBlocksOfTone);
  std::vector<int16_t> out(static_cast<size_t>(r.out / 100) * 2 + 64);
  std::vector<int16_t> all;
  // Quality on the first pass over the tone.
  for (int b = 0; b < kBlocksOfTone; ++b) {
    const uint8_t* src[1] = {
        reinterpret_cast<const uint8_t*>(tone.data() + b * block)};
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const int n =
        swr_convert(ctx, dst, static_cast<int>(out.size()), src, block);
    if (n > 0)
      all.insert(all.end(), out.begin(), out.begin() + n);
  }
  state.counters["snr_db"] = SineFitSnrDb(all, r.out, all.size() / 10);
  int b = 0;
  for (auto _ : state) {
    const uint8_t* src[1] = {
        reinterpret_cast<const uint8_t*>(tone.data() + b * block)};
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.data())};
    benchmark::DoNotOptimize(
        swr_convert(ctx, dst, static_cast<int>(out.size()), src, block));
    b = (b + 1) % kBlocksOfTone;
  }
  swr_free(&ctx);
  state.counters["sox_snr_db"] = SoxSnrDb(r);
}
BENCHMARK(BM_SwrConvert)->ArgName("rates")->DenseRange(0, 1);

}  // namespace
