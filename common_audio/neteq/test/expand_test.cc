/*
 * Runs Expand on tones, noise, speech and extreme waveforms, and checks both the samples it makes
 * and the state it reports. Rig fills a SyncBuffer with a chosen history. Conceal then repeats a
 * cycle: Process makes a block, the block is copied out, and it is pushed back so that the next
 * round continues from it. The noise model and random generator are shared with Expand by pointer,
 * so tests can inspect them after a concealment. BackgroundNoise is also tested alone.
 */
#include "common_audio/neteq/expand.h"

#include <stdint.h>

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/test/temp_tree.h"
#include "common_audio/neteq/audio_multi_vector.h"
#include "common_audio/neteq/background_noise.h"
#include "common_audio/neteq/post_decode_vad.h"
#include "common_audio/neteq/random_vector.h"
#include "common_audio/neteq/sync_buffer.h"
#include "common_audio/neteq/test/test_signals.h"
#include "testing/peer_process.h"

namespace mav_webrtc {
namespace expand_test {
namespace {

// Normalised correlation of the first n samples at zero offset, from -1 to 1. It judges waveform
// and phase but not level, since a positive gain on either input cancels out. An input without
// energy gives 0 instead of a division by zero. Both vectors must hold at least n samples.
double Correlation(const std::vector<int16_t>& a,
                   const std::vector<int16_t>& b,
                   size_t n) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// A sync buffer whose end is `history` in every channel, all played.
struct Rig {
  Rig(int fs, size_t channels, const std::vector<int16_t>& history)
      : sync(channels, 8640 * static_cast<size_t>(fs / 8000)),
        bgn(channels),
        expand(&bgn, &sync, &random, fs, channels) {
    // A history longer than the buffer keeps its newest samples, and a shorter one is aligned to
    // the end, where concealment picks up. At 8 kHz the buffer holds 8640 samples, so a history of
    // 51840 contributes its last 8640.
    const size_t n = std::min(history.size(), sync.Size());
    for (size_t ch = 0; ch < channels; ++ch) {
      sync[ch].OverwriteAt(history.data() + history.size() - n, n,
                           sync.Size() - n);
    }
  }
  // Concealment until at least `n` samples of channel `ch`.
  std::vector<int16_t> Conceal(size_t n, size_t ch = 0) {
    std::vector<int16_t> out;
    // Process picks the block length, so the result can be longer than n, and Conceal(1) amounts
    // to one Process call as long as that call returns samples.
    while (out.size() < n) {
      AudioMultiVector block(sync.Channels());
      expand.Process(&block);
      for (size_t i = 0; i < block.Size(); ++i)
        out.push_back(block[ch][i]);
      sync.PushBack(block);
    }
    return out;
  }
  SyncBuffer sync;
  BackgroundNoise bgn;
  RandomVector random;
  // Declared after the objects it is given pointers to, so they are built before it and destroyed
  // after it.
  Expand expand;
};

TEST(ExpandTest, ContinuesASineAtEveryRate) {
  for (int fs : {8000, 16000, 32000, 48000}) {
    for (size_t channels : {size_t{1}, size_t{2}}) {
      // 200 Hz: a period of 40 samples at 8 kHz.
      const size_t total = 8640 * fs / 8000 + fs / 100;
      // One tone is cut in two: the last 10 ms are what a perfect concealment would produce, and
      // the rest is the history. Using one signal keeps the phase continuous across the cut.
      const auto tone = test::Tone(200, fs, total, 8000);
      std::vector<int16_t> history(tone.begin(), tone.end() - fs / 100);
      std::vector<int16_t> truth(tone.end() - fs / 100, tone.end());
      Rig rig(fs, channels, history);
      const auto out = rig.Conceal(fs / 100, channels - 1);
      EXPECT_GT(Correlation(out, truth, fs / 100), 0.9)
          << fs << " Hz, " << channels << " channels";
      // The lag must span a whole number of periods, be it one or several. At 8 kHz a lag of 80
      // gives 2.0 and 81 gives 2.025, both accepted, while 83 gives 2.075 and fails.
      EXPECT_NEAR(double(rig.expand.expand_lag(0)) * 200 / fs,
                  std::round(double(rig.expand.expand_lag(0)) * 200 / fs),
                  0.05)
          << "lag " << rig.expand.expand_lag(0) << " at " << fs;
      EXPECT_EQ(5u * fs / 8000, rig.expand.overlap_length());
    }
  }
}

TEST(ExpandTest, LagsStepAndMutingEndsInSilence) {
  const auto tone = test::Tone(190, 8000, 8640, 8000);
  Rig rig(8000, 1, tone);
  // The lag index swings back and forth, one step per block, and does not jump from 2 to 0.
  const int kSteps[] = {0, 1, 2, 1, 0, 1, 2};
  for (int expected : kSteps) {
    rig.Conceal(1);
    EXPECT_EQ(expected, rig.expand.current_lag_index());
  }
  EXPECT_FALSE(rig.expand.Muted());
  int16_t last = rig.expand.MuteFactor(0);
  for (int i = 0; i < 300; ++i) {
    rig.Conceal(1);
    EXPECT_LE(rig.expand.MuteFactor(0), last);
    last = rig.expand.MuteFactor(0);
  }
  EXPECT_EQ(0, rig.expand.MuteFactor(0));
  EXPECT_TRUE(rig.expand.Muted());
  // At least 307 blocks have been made by now, 7 in the first loop and 300 in the second, so the
  // counter stops at 200. Another 8000 samples must not move it.
  EXPECT_EQ(200, rig.expand.consecutive_expands());
  rig.Conceal(8000);
  EXPECT_EQ(200, rig.expand.consecutive_expands());
  EXPECT_EQ(2u * 8000, rig.expand.expand_duration_samples());
  // Muting stops once normal playout takes over.
  rig.expand.SetParametersForNormalAfterExpand();
  EXPECT_FALSE(rig.expand.Muted());
  rig.expand.Reset();
  EXPECT_FALSE(rig.expand.Muted());
}

TEST(ExpandTest, SilentHistoryGivesSilence) {
  Rig rig(16000, 2, std::vector<int16_t>(8640 * 2, 0));
  const auto out = rig.Conceal(320);
  for (int16_t s : out)
    ASSERT_EQ(0, s);
  EXPECT_EQ(0, rig.expand.ar_gain(0));
  EXPECT_EQ(0, rig.expand.voice_mix_factor(0));
}

TEST(ExpandTest, LongPeriodNoiseSegmentDrawsBeyondTheTable) {
  // 160 Hz at 48 kHz: 300 samples, a noise segment of 330 (256 from the
  // table, 74 generated with the seed increment raised by 2).
  Rig low(48000, 1, test::Tone(160, 48000, 8640 * 6, 8000));
  low.Conceal(1);
  EXPECT_EQ(300u, low.expand.expand_lag(0));
  EXPECT_EQ(3, low.random.seed_increment());
  // A short period stays within the table.
  Rig high(8000, 1, test::Tone(400, 8000, 8640, 8000));
  high.Conceal(1);
  EXPECT_LT(high.expand.expand_lag(0), 113u);
  EXPECT_EQ(1, high.random.seed_increment());
}

TEST(ExpandTest, BackgroundNoiseModes) {
  // Quiet white noise: learned, then played under the faded concealment.
  struct Case {
    int mode;
    bool noise_at_end;
  } const kCases[] = {{BackgroundNoise::kBgnOn, true},
                      {BackgroundNoise::kBgnFade, false},
                      {BackgroundNoise::kBgnOff, false}};
  for (const Case& c : kCases) {
    const auto noise = test::Noise(8640, 60, 7);
    Rig rig(8000, 1, noise);
    PostDecodeVad vad;
    // Learning comes before concealing, because Conceal pushes synthetic blocks into the same
    // buffer that Update reads.
    rig.bgn.Update(rig.sync, vad);
    ASSERT_TRUE(rig.bgn.initialized());
    rig.bgn.set_mode(c.mode);
    rig.Conceal(8000 * 12);  // Long enough for the fade to finish.
    const auto tail = rig.Conceal(800);
    double e = 0;
    for (int16_t s : tail)
      e += double(s) * s;
    // Noise of level 60 has an energy near 3600 per sample, so 100 is a loose floor that shows
    // noise still playing. The other two modes must reach exact zeros.
    if (c.noise_at_end) {
      EXPECT_GT(e / tail.size(), 100.0) << c.mode;
    } else {
      EXPECT_EQ(0.0, e) << c.mode;
    }
  }
  // Off: silent from the loss's start once the voice has faded.
  Rig rig(8000, 1, test::Noise(8640, 60, 9));
  PostDecodeVad vad;
  rig.bgn.Update(rig.sync, vad);
  rig.bgn.set_mode(BackgroundNoise::kBgnOff);
  rig.Conceal(800);
  EXPECT_EQ(0, rig.bgn.MuteFactor(0));
}

TEST(BackgroundNoiseTest, LearnsOnlyFromQuietFlatAudio) {
  struct Case {
    const char* name;
    std::vector<int16_t> signal;
    bool learned;
  } const kCases[] = {
      {"quiet noise", test::Noise(512, 60, 1), true},
      {"loud noise", test::Noise(512, 3000, 2), false},
      {"quiet tone", test::Tone(300, 8000, 512, 300), false},
      {"silence", std::vector<int16_t>(512, 0), false},
  };
  for (const Case& c : kCases) {
    AudioMultiVector buffer(1);
    buffer.PushBackInterleaved(c.signal.data(), c.signal.size());
    BackgroundNoise bgn(1);
    PostDecodeVad vad;
    bgn.Update(buffer, vad);
    EXPECT_EQ(c.learned, bgn.initialized()) << c.name;
    if (c.learned) {
      // The learned energy should be near 60 * 60 = 3600. A signal that is turned down leaves the
      // starting value of 2500 in place.
      EXPECT_NEAR(3600, bgn.Energy(0), 1200) << c.name;
      EXPECT_GT(bgn.Scale(0), 0);
    } else {
      EXPECT_EQ(2500, bgn.Energy(0)) << c.name;
    }
  }
  // The threshold climbs under loud audio until quiet audio passes it.
  BackgroundNoise bgn(1);
  PostDecodeVad vad;
  AudioMultiVector loud(1);
  const auto l = test::Noise(256, 1500, 3);
  loud.PushBackInterleaved(l.data(), l.size());
  // At level 1500 the energy is near 2250000, far above the 3600 that is accepted at once, so it
  // takes many updates with the same samples.
  for (int i = 0; i < 5000; ++i)
    bgn.Update(loud, vad);
  EXPECT_TRUE(bgn.initialized());
  bgn.Reset();
  EXPECT_FALSE(bgn.initialized());
  int16_t state[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Ten values go in and index 7 reads back 8, so the state is filled from the first value on.
  // Keeping the last eight instead would give 10.
  bgn.SetFilterState(0, state, 10);
  EXPECT_EQ(8, bgn.FilterState(0)[7]);
}

TEST(ExpandTest, SpeechConcealmentStaysBounded) {
  if (!mav_testing::ProgramExists("espeak-ng") ||
      !mav_testing::ProgramExists("sox"))
    GTEST_SKIP() << "espeak-ng or sox not installed";
  mav_base::test::TempTree dir;
  for (int fs : {8000, 48000}) {
    const auto speech = test::Speech(dir.root().value(), "hello there", fs);
    ASSERT_FALSE(speech.empty()) << fs;
    // Every 100 ms of speech as a history, concealed for 60 ms.
    const size_t len = 8640 * fs / 8000;
    for (size_t end = len; end < speech.size(); end += fs / 10) {
      std::vector<int16_t> history(speech.begin(), speech.begin() + end);
      Rig rig(fs, 2, history);
      const auto out = rig.Conceal(fs * 6 / 100);
      int peak = 0;
      for (size_t i = end - fs / 10; i < end; ++i)
        peak = std::max(peak, std::abs(int(speech[i])));
      int out_peak = 0;
      for (int16_t s : out)
        out_peak = std::max(out_peak, std::abs(int(s)));
      // The bound follows the last 100 ms before the loss, and the 200 leaves room when that
      // stretch is nearly silent: a peak of 1000 permits 2200, a peak of 0 permits 200.
      EXPECT_LE(out_peak, 2 * peak + 200) << fs << " at " << end;
    }
  }
}

TEST(ExpandTest, ExtremeHistoriesStayInsideTheirBuffers) {
  const size_t n = 8640 * 6;
  std::vector<int16_t> square(n), impulses(n, 0), ramp(n);
  for (size_t i = 0; i < n; ++i) {
    // Full-scale flips every 53 samples. The square of -32768 is 2^30, so two such terms already
    // exceed a signed 32-bit sum unless the analysis scales them down.
    square[i] = (i / 53) % 2 ? 32767 : -32768;
    // With n = 51840 the ramp does not wrap; it climbs from -32768 to 19071.
    ramp[i] = static_cast<int16_t>(int(i % 65536) - 32768);
  }
  for (size_t i = 0; i < n; i += 97)
    impulses[i] = -32768;
  const std::vector<int16_t> kHistories[] = {
      std::vector<int16_t>(n, 32767), std::vector<int16_t>(n, -32768), square,
      impulses, ramp};
  for (int fs : {8000, 48000}) {
    for (const auto& h : kHistories) {
      Rig rig(fs, 2, h);
      PostDecodeVad vad;
      rig.bgn.Update(rig.sync, vad);
      const auto out = rig.Conceal(fs * 3, 1);
      EXPECT_EQ(200, rig.expand.consecutive_expands());
      EXPECT_GT(out.size(), size_t(fs) * 3 - 1);
    }
  }
}

}  // namespace
}  // namespace expand_test
}  // namespace mav_webrtc
