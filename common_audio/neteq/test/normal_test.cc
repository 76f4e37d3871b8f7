/*
 * Checks the gain that Normal applies to decoded audio, in steady playout and right after a
 * concealment. Rig fills the sync buffer with a tone and can run Expand until it is muted. Normal
 * then gets the input, the previous mode and one mute factor per channel, which it reads and
 * updates. The factors are Q14, so 16384 is full level. The noise model gets no Update here and
 * keeps its starting energy, which sets the level after a concealment.
 */
#include "common_audio/neteq/normal.h"

#include <stdint.h>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "common_audio/neteq/audio_multi_vector.h"
#include "common_audio/neteq/background_noise.h"
#include "common_audio/neteq/expand.h"
#include "common_audio/neteq/random_vector.h"
#include "common_audio/neteq/sync_buffer.h"
#include "common_audio/neteq/test/test_signals.h"

namespace mav_webrtc {
namespace normal_test {
namespace {

struct Rig {
  Rig(int fs, size_t channels)
      : fs(fs),
        sync(channels, 8640 * static_cast<size_t>(fs / 8000)),
        bgn(channels),
        expand(&bgn, &sync, &random, fs, channels),
        normal(fs, bgn, &expand),
        mute(channels, 16384) {
    const auto tone = test::Tone(200, fs, sync.Size(), 8000);
    for (size_t ch = 0; ch < channels; ++ch)
      sync[ch].OverwriteAt(tone.data(), tone.size(), 0);
  }
  void Expands(int n) {
    for (int i = 0; i < n; ++i) {
      AudioMultiVector block(sync.Channels());
      expand.Process(&block);
      sync.PushBack(block);
    }
  }
  int fs;
  SyncBuffer sync;
  BackgroundNoise bgn;
  RandomVector random;
  Expand expand;
  Normal normal;
  std::vector<int16_t> mute;
};

TEST(NormalTest, RejectsEmptyAndRaggedInput) {
  Rig rig(8000, 2);
  const int16_t in[3] = {1, 2, 3};
  AudioMultiVector out(2);
  EXPECT_EQ(0, rig.normal.Process(in, 0, kModeNormal, rig.mute.data(), &out));
  EXPECT_TRUE(out.Empty());
  // Three samples do not divide over two channels, so the call ends as it does for no input: 0
  // returned and out left empty.
  EXPECT_EQ(0, rig.normal.Process(in, 3, kModeExpand, rig.mute.data(), &out));
  EXPECT_TRUE(out.Empty());
}

TEST(NormalTest, PassesThroughAtFullLevelAndRampsAfterMuting) {
  for (int fs : {8000, 16000, 32000, 48000}) {
    Rig rig(fs, 2);
    const size_t n = fs / 100;
    std::vector<int16_t> in(2 * n);
    const auto l = test::Tone(440, fs, n, 10000);
    const auto r = test::Noise(n, 3000, 5);
    for (size_t i = 0; i < n; ++i) {
      in[2 * i] = l[i];
      in[2 * i + 1] = r[i];
    }
    AudioMultiVector out(2);
    ASSERT_EQ(int(2 * n),
              rig.normal.Process(in.data(), in.size(), kModeNormal,
                                 rig.mute.data(), &out));
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(l[i], out[0][i]);
      ASSERT_EQ(r[i], out[1][i]);
    }
    // Still coming up from a concealment: each channel from its factor.
    rig.mute = {8192, 0};
    AudioMultiVector ramped(2);
    rig.normal.Process(in.data(), in.size(), kModeNormal, rig.mute.data(),
                       &ramped);
    // Q14 gain step per sample, smaller at higher rates so that the ramp takes about the same
    // time: 64 at 8 kHz, 32 at 16 kHz, and 10 at 48 kHz, where 64 / 6 is truncated.
    const int inc = 64 / (fs / 8000);
    for (size_t i = 0; i < n; i += 7) {
      const int f0 = std::min<int>(8192 + int(i) * inc, 16384);
      const int f1 = std::min<int>(int(i) * inc, 16384);
      // Adding 8192, half of 16384, before the shift rounds to the nearest value. At 8 kHz sample
      // 7 has f0 = 8192 + 7 * 64 = 8640, so an input of 1000 gives 527.
      ASSERT_EQ((l[i] * f0 + 8192) >> 14, ramped[0][i]) << fs << " " << i;
      ASSERT_EQ((r[i] * f1 + 8192) >> 14, ramped[1][i]) << fs << " " << i;
    }
    // The factor reached is stored for the next block to continue from: 8192 + 80 * 64 = 13312 at
    // 8 kHz.
    EXPECT_EQ(std::min<int>(8192 + int(n) * inc, 16384), rig.mute[0]);
  }
}

TEST(NormalTest, LevelAfterExpandFollowsTheBackgroundNoise) {
  for (int fs : {8000, 48000}) {
    const size_t n = fs / 100;
    const size_t ms = fs / 1000;
    const int inc = 64 / (fs / 8000);
    struct Case {
      double amplitude;
      bool quiet;
    } const kCases[] = {{30, true}, {8000, false}};
    for (const Case& c : kCases) {
      Rig rig(fs, 1);
      rig.Expands(300);  // Muted to zero.
      ASSERT_EQ(0, rig.expand.MuteFactor(0));
      const auto in = test::Tone(300, fs, n, c.amplitude);
      AudioMultiVector out(1);
      ASSERT_EQ(int(n), rig.normal.Process(in.data(), n, kModeExpand,
                                           rig.mute.data(), &out));
      if (c.quiet) {
        // No louder than the noise: full level at once.
        for (size_t i = ms; i < n; ++i)
          ASSERT_EQ(in[i], out[0][i]) << fs << " " << i;
        // An amplitude of 30 means an energy of at most 900, below the noise model's 2500, so the
        // gain is capped at full level.
        EXPECT_EQ(16384, rig.mute[0]);
      } else {
        double e = 0;
        // The input's energy is taken over its first 8 ms, 64 samples at 8 kHz and 384 at 48 kHz.
        const size_t en = std::min<size_t>(64 * fs / 8000, n);
        for (size_t i = 0; i < en; ++i)
          e += double(in[i]) * in[i];
        // The starting gain brings the input down to the noise level. With a noise energy of 2500,
        // an input mean square of 32000000 gives about 0.0088, or 145 in Q14.
        const double f0 = std::sqrt(2500.0 / (e / en)) * 16384;
        // The first millisecond is left out of the comparison. After it the gain must follow a
        // straight climb from f0.
        for (size_t i = ms; i < n; i += 5) {
          const double expected = in[i] * (f0 + double(i) * inc) / 16384;
          ASSERT_NEAR(expected, out[0][i], 2 + std::abs(expected) * 0.05)
              << fs << " " << i;
        }
        EXPECT_NEAR(f0 + double(n) * inc, rig.mute[0], 0.1 * f0 + 4);
      }
      // The next loss is analysed afresh.
      EXPECT_FALSE(rig.expand.Muted());
    }
  }
}

}  // namespace
}  // namespace normal_test
}  // namespace mav_webrtc
