/*
 * Runs Accelerate and PreemptiveExpand on tones, noise, silence and clipped signals and compares
 * the reported change with the output length. The return codes sort the outcomes: -1 for unusable
 * input, 0 for a stretch of active sound, 1 for a stretch of a passive signal and 2 for audio left
 * as it is. Even when nothing is stretched the input is copied to the output, so no samples get
 * lost. Lengths scale with the sample rate, 240 samples at 8 kHz being 30 ms.
 */
#include "common_audio/neteq/time_stretch.h"

#include <stdint.h>

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "common_audio/neteq/accelerate.h"
#include "common_audio/neteq/audio_multi_vector.h"
#include "common_audio/neteq/background_noise.h"
#include "common_audio/neteq/preemptive_expand.h"
#include "common_audio/neteq/test/test_signals.h"

namespace mav_webrtc {
namespace {

// Reads b at every index of a, so b must be at least as long.
std::vector<int16_t> Interleave(const std::vector<int16_t>& a,
                                const std::vector<int16_t>& b) {
  std::vector<int16_t> out;
  for (size_t i = 0; i < a.size(); ++i) {
    out.push_back(a[i]);
    out.push_back(b[i]);
  }
  return out;
}

TEST(TimeStretchTest, ShortInputPassesThroughWithAnError) {
  for (int fs : {8000, 16000, 32000, 48000}) {
    const size_t fs_mult = fs / 8000;
    BackgroundNoise bgn(1);
    std::unique_ptr<Accelerate> acc(AccelerateFactory().Create(fs, 1, bgn));
    std::unique_ptr<PreemptiveExpand> pre(
        PreemptiveExpandFactory().Create(fs, 1, bgn, 5 * fs_mult));
    // 238 is the longest length refused at 8 kHz; the check at the end of the loop shows that 239
    // is accepted.
    for (size_t n : {size_t{0}, 160 * fs_mult, 238 * fs_mult}) {
      const auto in = test::Tone(200, fs, n, 8000);
      // A nonzero start proves that the call writes the 0.
      size_t change = 99;
      AudioMultiVector out(1);
      EXPECT_EQ(-1, acc->Process(in.data(), n, false, &out, &change));
      EXPECT_EQ(0u, change);
      EXPECT_EQ(n, out.Size());
      for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(in[i], out[0][i]);
      AudioMultiVector out2(1);
      EXPECT_EQ(-1, pre->Process(in.data(), n, 0, &out2, &change));
      EXPECT_EQ(n, out2.Size());
    }
    // Old data covering all but fewer than the overlap samples.
    const size_t n = 240 * fs_mult;
    const auto in = test::Tone(200, fs, n, 8000);
    size_t change = 0;
    AudioMultiVector out(1);
    EXPECT_EQ(-1, pre->Process(in.data(), n, n - 5 * fs_mult, &out, &change));
    EXPECT_EQ(n, out.Size());
    AudioMultiVector ok(1);
    EXPECT_NE(-1, acc->Process(in.data(), 239 * fs_mult, false, &ok, &change));
  }
}

// The change must be a whole number of periods, or the joint would be audible as a jump. At 8 kHz
// a 200 Hz tone repeats every 40 samples, so 40, 80 or 120 would fit.
TEST(TimeStretchTest, SinesLoseOrGainWholePeriods) {
  struct Case {
    int fs;
    double hz;
    size_t channels;
  } const kCases[] = {{8000, 200, 1},  {8000, 100, 2},  {16000, 160, 1},
                      {32000, 250, 2}, {48000, 120, 1}, {48000, 300, 2}};
  for (const Case& c : kCases) {
    // Samples per channel. Process takes the total over all channels instead, hence in.size()
    // below, while the output size is again per channel.
    const size_t n = 240 * c.fs / 8000;
    const double period = c.fs / c.hz;
    const auto tone = test::Tone(c.hz, c.fs, n, 10000);
    // A loud unrelated second channel: channel 0 decides.
    const auto other = test::Noise(n, 4000, 3);
    const auto in = c.channels == 1 ? tone : Interleave(tone, other);
    BackgroundNoise bgn(c.channels);
    Accelerate acc(c.fs, c.channels, bgn);
    PreemptiveExpand pre(c.fs, c.channels, bgn, 5 * c.fs / 8000);

    size_t change = 0;
    AudioMultiVector out(c.channels);
    EXPECT_EQ(0, acc.Process(in.data(), in.size(), false, &out, &change));
    const double periods = std::round(change / period);
    EXPECT_GE(periods, 1);
    // One sample of tolerance covers a lag that is off by rounding.
    EXPECT_NEAR(periods * period, double(change), 1.0) << c.fs << " " << c.hz;
    EXPECT_EQ(n - change, out.Size());
    // Both channels must change by the same amount or they would drift apart.
    EXPECT_EQ(out[0].Size(), out[c.channels - 1].Size());

    AudioMultiVector longer(c.channels);
    EXPECT_EQ(0, pre.Process(in.data(), in.size(), 0, &longer, &change));
    EXPECT_NEAR(std::round(change / period) * period, double(change), 1.0);
    // The comparison below covers 15 ms less the change, so it needs a change of at most 15 ms;
    // the unsigned subtraction would wrap otherwise. With a change of 80 at 8 kHz it compares 40
    // samples.
    EXPECT_EQ(n + change, longer.Size());
    EXPECT_EQ(longer[0].Size(), longer[c.channels - 1].Size());
    // The part before 15 ms is untouched.
    for (size_t i = 0; i < 120 * size_t(c.fs / 8000) - change; ++i)
      ASSERT_EQ(tone[i], longer[0][i]);
  }
}

TEST(TimeStretchTest, FastModeRemovesWholeMultiples) {
  // A 3 ms period at 8 kHz: five of them fit in 15 ms.
  const auto in = test::Tone(8000.0 / 24, 8000, 240, 10000);
  BackgroundNoise bgn(1);
  Accelerate acc(8000, 1, bgn);
  size_t change = 0;
  AudioMultiVector out(1);
  EXPECT_EQ(0, acc.Process(in.data(), 240, true, &out, &change));
  // Five periods of 24 samples are removed in one call.
  EXPECT_EQ(120u, change);
  EXPECT_EQ(120u, out.Size());
  // One sample short of 30 ms still cuts inside the input.
  AudioMultiVector out2(1);
  const auto in2 = test::Tone(8000.0 / 40, 8000, 239, 10000);
  EXPECT_EQ(0, acc.Process(in2.data(), 239, true, &out2, &change));
  // Two periods of 40. A third would make 120, and a cut of 120 samples starting at 15 ms would
  // need 240 samples, one more than there are.
  EXPECT_EQ(80u, change);
  EXPECT_EQ(239u - 80u, out2.Size());
}

TEST(TimeStretchTest, PassiveSignalsStretchRegardless) {
  struct Case {
    const char* name;
    std::vector<int16_t> signal;
  } const kCases[] = {
      {"quiet noise", test::Noise(240, 40, 1)},
      {"silence", std::vector<int16_t>(240, 0)},
      {"tiny DC", std::vector<int16_t>(240, 3)},
  };
  for (const Case& c : kCases) {
    BackgroundNoise bgn(1);
    Accelerate acc(8000, 1, bgn);
    PreemptiveExpand pre(8000, 1, bgn, 5);
    size_t change = 0;
    AudioMultiVector out(1);
    EXPECT_EQ(1, acc.Process(c.signal.data(), 240, false, &out, &change))
        << c.name;
    EXPECT_GT(change, 0u);
    EXPECT_EQ(240 - change, out.Size());
    AudioMultiVector longer(1);
    // 200 of the 240 samples count as already played, which leaves 40 new ones to repeat.
    EXPECT_EQ(1, pre.Process(c.signal.data(), 240, 200, &longer, &change))
        << c.name;
    EXPECT_LE(change, 40u);  // No more than the new samples.
    EXPECT_EQ(240 + change, longer.Size());
  }
  // Loud noise repeats poorly: left as it is.
  const auto loud = test::Noise(240, 8000, 2);
  BackgroundNoise bgn(1);
  Accelerate acc(8000, 1, bgn);
  size_t change = 1;
  AudioMultiVector out(1);
  EXPECT_EQ(2, acc.Process(loud.data(), 240, false, &out, &change));
  EXPECT_EQ(0u, change);
  EXPECT_EQ(240u, out.Size());
}

TEST(TimeStretchTest, OldDataRuleAndExtremeInput) {
  BackgroundNoise bgn(1);
  PreemptiveExpand pre(8000, 1, bgn, 5);
  const auto tone = test::Tone(200, 8000, 240, 10000);
  size_t change = 0;
  // Active speech with more than 15 ms already played is left alone.
  AudioMultiVector out(1);
  // At 8 kHz 15 ms is 120 samples: 121 old samples are one too many, and 120 in the next call are
  // still allowed.
  EXPECT_EQ(2, pre.Process(tone.data(), 240, 121, &out, &change));
  EXPECT_EQ(240u, out.Size());
  AudioMultiVector out2(1);
  EXPECT_EQ(0, pre.Process(tone.data(), 240, 120, &out2, &change));
  EXPECT_EQ(240u + change, out2.Size());

  // Clipping square waves and full-scale DC stay inside the buffers.
  std::vector<int16_t> square(480 * 6);
  // Flips between the extremes every 37 samples. The 2880 samples are more than the 1440 needed at
  // 48 kHz.
  for (size_t i = 0; i < square.size(); ++i)
    square[i] = (i / 37) % 2 ? 32767 : -32768;
  for (int fs : {8000, 48000}) {
    for (const auto& sig : {square, std::vector<int16_t>(480 * 6, 32767)}) {
      const size_t n = 240 * fs / 8000;
      Accelerate acc(fs, 1, bgn);
      AudioMultiVector a(1);
      const int code = acc.Process(sig.data(), n, true, &a, &change);
      // Whether such a signal is stretched is left open; it must not be an error, and the output
      // must match the reported change.
      EXPECT_GE(code, 0);
      EXPECT_EQ(n - change, a.Size());
    }
  }
}

}  // namespace
}  // namespace mav_webrtc
