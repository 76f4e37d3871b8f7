// The jitter-buffer core's signal operations at 48 kHz stereo on speech
// (espeak-ng through sox; a voiced tone mix where they are missing), beside
// libopus decoding 10 ms of the same audio at 64 kbps in the same run.
// Targets: the analysing first expand block at most 1.5x BM_OpusDecode10ms;
// later expand blocks, normal, merge, accelerate and preemptive expand at
// most 0.5x each.
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opus.h>

#include "common_audio/neteq/accelerate.h"
#include "common_audio/neteq/audio_multi_vector.h"
#include "common_audio/neteq/background_noise.h"
#include "common_audio/neteq/decision_logic.h"
#include "common_audio/neteq/expand.h"
#include "common_audio/neteq/merge.h"
#include "common_audio/neteq/normal.h"
#include "common_audio/neteq/preemptive_expand.h"
#include "common_audio/neteq/random_vector.h"
#include "common_audio/neteq/sync_buffer.h"
#include "common_audio/neteq/test/test_signals.h"

namespace {

constexpr int kFs = 48000;
constexpr size_t kChannels = 2;
// A block is 480 samples per channel, so an interleaved stereo block holds 960 values. Stereo()
// and the Opus calls take lengths per channel, while the Process() calls below that read
// interleaved input are given the total number of values.
constexpr size_t kBlock = kFs / 100;

// Mono speech at 48 kHz, at least two seconds.
const std::vector<int16_t>& Speech() {
  // Initialised once, on the first call. Later calls return the same vector, so a position found
  // by LoudestBlock() stays valid for every benchmark.
  static const std::vector<int16_t> speech = [] {
    std::vector<int16_t> s;
    char dir[] = "/tmp/jb-ops-bench-XXXXXX";
    if (mkdtemp(dir)) {
      s = mav_webrtc::test::Speech(
          dir, "the quick brown fox jumps over the lazy dog", kFs);
      const std::string cleanup = std::string("rm -rf '") + dir + "'";
      // The samples are already in s, so a failed removal changes nothing for the benchmarks.
      if (system(cleanup.c_str()) != 0) {
      }
    }
    // Also taken when mkdtemp() fails, since s is then still empty. LoudestBlock() relies on this
    // floor of 96000 samples: its search starts at 51840 and needs more than 1920 samples after
    // that.
    if (s.size() < 2 * kFs) {
      const auto a = mav_webrtc::test::Tone(180, kFs, 3 * kFs, 6000);
      const auto b = mav_webrtc::test::Tone(540, kFs, 3 * kFs, 2000);
      const auto n = mav_webrtc::test::Noise(3 * kFs, 300, 1);
      s.resize(3 * kFs);
      for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(a[i] + b[i] + n[i]);
    }
    return s;
  }();
  return speech;
}

// The loudest 10 ms block's start, where speech is voiced.
size_t LoudestBlock() {
  // The search starts at 51840, the length Core asks for in its sync buffer, so that this much
  // history lies before the block returned. The loop bound keeps four blocks from the start within
  // the speech; the merge and time-stretching benchmarks read three blocks from there.
  const auto& s = Speech();
  size_t best = 0;
  // Even a silent block beats -1, so the first candidate is always accepted and the result is not
  // left at 0. On a tie the earlier block stays.
  double best_e = -1;
  for (size_t pos = 8640 * 6; pos + 4 * kBlock < s.size(); pos += kBlock) {
    double e = 0;
    // Summed in double: 480 full-scale squares of about 2^30 each come to roughly 5e11, far past a
    // 32-bit int.
    for (size_t i = pos; i < pos + kBlock; ++i)
      e += double(s[i]) * s[i];
    if (e > best_e) {
      best_e = e;
      best = pos;
    }
  }
  return best;
}

// Returns 2 * n interleaved values. The second channel is three quarters of the first, so the
// channels are related but not equal: a sample of 1000 gives 1000, 750. from + n must not pass the
// end of Speech(), as nothing here checks it.
std::vector<int16_t> Stereo(size_t from, size_t n) {
  const auto& s = Speech();
  std::vector<int16_t> out;
  for (size_t i = from; i < from + n; ++i) {
    out.push_back(s[i]);
    out.push_back(static_cast<int16_t>(s[i] * 3 / 4));
  }
  return out;
}

// A sync buffer ending just before the loudest block, overlap unplayed.
struct Core {
  // expand receives the addresses of bgn, sync and random, so all three must stay declared above
  // it: members are constructed in declaration order and destroyed in reverse.
  Core()
      : sync(kChannels, 8640 * 6),
        bgn(kChannels),
        expand(&bgn, &sync, &random, kFs, kChannels) {
    const size_t end = LoudestBlock();
    // The subtraction is unsigned, so end must be at least sync.Size(); the starting point in
    // LoudestBlock() provides for that.
    const auto hist = Stereo(end - sync.Size(), sync.Size());
    AudioFill(hist);
  }
  void AudioFill(const std::vector<int16_t>& interleaved) {
    mav_webrtc::AudioMultiVector v(kChannels);
    v.PushBackInterleaved(interleaved.data(), interleaved.size());
    sync.PushBack(v);
    // Placed after the push because the position is measured from the end of the filled buffer. It
    // leaves overlap_length() samples per channel still to be played.
    sync.set_next_index(sync.Size() - expand.overlap_length());
  }
  mav_webrtc::SyncBuffer sync;
  mav_webrtc::BackgroundNoise bgn;
  mav_webrtc::RandomVector random;
  mav_webrtc::Expand expand;
};

void BM_OpusDecode10ms(benchmark::State& state) {
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(kFs, kChannels, OPUS_APPLICATION_VOIP,
                                         &err);
  OpusDecoder* dec = opus_decoder_create(kFs, kChannels, &err);
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(64000));
  const auto& s = Speech();
  std::vector<std::vector<uint8_t>> frames;
  // Encoding is done up front so that the loop below times decoding alone. A trailing part block
  // is dropped.
  for (size_t pos = 0; pos + kBlock <= s.size(); pos += kBlock) {
    const auto pcm = Stereo(pos, kBlock);
    std::vector<uint8_t> packet(1500);
    const int n = opus_encode(enc, pcm.data(), kBlock, packet.data(),
                              static_cast<opus_int32>(packet.size()));
    // opus_encode() returns the packet's byte count, or a negative error. The buffer is cut to
    // that count because the decoder is later given f.size() as the packet length.
    if (n > 0) {
      packet.resize(static_cast<size_t>(n));
      frames.push_back(std::move(packet));
    }
  }
  std::vector<int16_t> out(kBlock * kChannels);
  size_t i = 0;
  for (auto _ : state) {
    // The packets are replayed as a ring, with one decoder carrying its state across the wrap.
    const auto& f = frames[i++ % frames.size()];
    benchmark::DoNotOptimize(opus_decode(dec, f.data(),
                                         static_cast<opus_int32>(f.size()),
                                         out.data(), kBlock, 0));
  }
  opus_decoder_destroy(dec);
  opus_encoder_destroy(enc);
}
BENCHMARK(BM_OpusDecode10ms);

void BM_ExpandFirstBlock(benchmark::State& state) {
  Core core;
  mav_webrtc::AudioMultiVector out(kChannels);
  for (auto _ : state) {
    // Without the reset only the first pass would be a first block; later passes would continue
    // the same expansion and skip the analysis.
    core.expand.Reset();
    core.expand.Process(&out);
    benchmark::DoNotOptimize(out[0][0]);
  }
}
BENCHMARK(BM_ExpandFirstBlock);

void BM_ExpandLaterBlock(benchmark::State& state) {
  Core core;
  mav_webrtc::AudioMultiVector out(kChannels);
  // This untimed call takes the analysing first block, and with no Reset() in the loop each timed
  // call continues from it.
  core.expand.Process(&out);
  for (auto _ : state) {
    core.expand.Process(&out);
    benchmark::DoNotOptimize(out[0][0]);
  }
}
BENCHMARK(BM_ExpandLaterBlock);

void BM_NormalAfterNormal(benchmark::State& state) {
  Core core;
  mav_webrtc::Normal normal(kFs, core.bgn, &core.expand);
  const auto in = Stereo(LoudestBlock(), kBlock);
  mav_webrtc::AudioMultiVector out(kChannels);
  int16_t mute[kChannels] = {16000, 16000};
  for (auto _ : state) {
    out.Clear();
    mute[0] = mute[1] = 16000;  // Still ramping: every sample scaled.
    normal.Process(in.data(), in.size(), mav_webrtc::kModeNormal, mute, &out);
    benchmark::DoNotOptimize(out[0][0]);
  }
}
BENCHMARK(BM_NormalAfterNormal);

void BM_NormalAfterExpand(benchmark::State& state) {
  Core core;
  // normal shares core.expand with the loop below, so the expansion made there is the one it
  // follows on from.
  mav_webrtc::Normal normal(kFs, core.bgn, &core.expand);
  const auto in = Stereo(LoudestBlock(), kBlock);
  mav_webrtc::AudioMultiVector out(kChannels), tmp(kChannels);
  int16_t mute[kChannels];
  for (auto _ : state) {
    state.PauseTiming();
    core.expand.Process(&tmp);  // Analysed outside the timing.
    out.Clear();
    mute[0] = mute[1] = 16384;
    state.ResumeTiming();
    normal.Process(in.data(), in.size(), mav_webrtc::kModeExpand, mute, &out);
    benchmark::DoNotOptimize(out[0][0]);
  }
}
BENCHMARK(BM_NormalAfterExpand);

void BM_Merge(benchmark::State& state) {
  Core core;
  mav_webrtc::Merge merge(kFs, kChannels, &core.expand, &core.sync);
  const auto decoded = Stereo(LoudestBlock() + kBlock, 2 * kBlock);
  std::vector<int16_t> in;
  mav_webrtc::AudioMultiVector out(kChannels), tmp(kChannels);
  int16_t mute[kChannels];
  // Saved so that each pass merges at the same position, whatever the previous merge did to the
  // sync buffer. The input and mute factors are restored for the same reason: merge gets writable
  // pointers to both.
  const size_t next = core.sync.next_index();
  for (auto _ : state) {
    state.PauseTiming();
    core.sync.set_next_index(next);
    core.expand.Reset();
    core.expand.Process(&tmp);  // The analysis belongs to the expand.
    in = decoded;
    mute[0] = mute[1] = 16384;
    state.ResumeTiming();
    merge.Process(in.data(), in.size(), mute, &out);
    benchmark::DoNotOptimize(out[0][0]);
  }
}
BENCHMARK(BM_Merge);

void BM_Accelerate(benchmark::State& state) {
  mav_webrtc::BackgroundNoise bgn(kChannels);
  mav_webrtc::Accelerate acc(kFs, kChannels, bgn);
  // 30 ms of input: 1440 samples per channel, 2880 values in all.
  const auto in = Stereo(LoudestBlock(), 3 * kBlock);
  mav_webrtc::AudioMultiVector out(kChannels);
  size_t change = 0;
  for (auto _ : state) {
    out.Clear();
    acc.Process(in.data(), in.size(), state.range(0) != 0, &out, &change);
    benchmark::DoNotOptimize(change);
  }
}
// The argument is the fast flag passed to Process(), so both settings are reported, as fast:0 and
// fast:1.
BENCHMARK(BM_Accelerate)->Arg(0)->Arg(1)->ArgName("fast");

void BM_PreemptiveExpand(benchmark::State& state) {
  mav_webrtc::BackgroundNoise bgn(kChannels);
  mav_webrtc::PreemptiveExpand pre(kFs, kChannels, bgn, 30);
  const auto in = Stereo(LoudestBlock(), 3 * kBlock);
  mav_webrtc::AudioMultiVector out(kChannels);
  size_t change = 0;
  for (auto _ : state) {
    out.Clear();
    pre.Process(in.data(), in.size(), kBlock / 2, &out, &change);
    benchmark::DoNotOptimize(change);
  }
}
BENCHMARK(BM_PreemptiveExpand);

}  // namespace

BENCHMARK_MAIN();
