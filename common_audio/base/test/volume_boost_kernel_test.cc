// VolumeBoostKernel: its polynomials beside log10f and powf, and the tuned
// boost beside the stages done one at a time with libm, sample by sample.
#include "common_audio/base/volume_boost_kernel.h"

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <random>
#include <span>
#include <vector>

#include "common_audio/base/volume_digital_processor.h"
#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace {

TEST(VolumeBoostKernelTest, PolynomialsMatchLibm) {
  // Magnitudes go past 16 bits because samples are scaled up before their level is taken: 1 << 20
  // is 32 times full scale, about +30 dB. Small values are tested one by one, as a step of 1
  // changes the level most there.
  for (int32_t a = 1; a <= (1 << 20) + 7; a += (a < 4096 ? 1 : 37)) {
    const float expected = 20.0f * log10f(static_cast<float>(a) / 32768.0f);
    ASSERT_NEAR(VolumeBoostKernel::MagnitudeToDb(a), expected,
                1e-5f + 4e-7f * fabsf(expected))
        << a;
  }
  for (float db = -40.0f; db <= 1.0f; db += 0.001f) {
    const float expected = powf(10.0f, db / 20.0f);
    ASSERT_NEAR(VolumeBoostKernel::DbToGain(db), expected, 4e-7f * expected)
        << db;
  }
  // These must be exact, not near: at 0 dB the gain has to leave samples unscaled.
  EXPECT_EQ(VolumeBoostKernel::DbToGain(0.0f), 1.0f);
  EXPECT_EQ(VolumeBoostKernel::DbToGain(-0.0f), 1.0f);
}

// The boost stage by stage with libm, as one block at a time.
struct Reference {
  // Works in place and carries level and gain over to the next call, so one Reference serves one
  // stream, with its blocks in order. params must be set first; only settings are read from it.
  void Apply(std::vector<int16_t>& pcm, int channels, unsigned index) {
    const auto& d = params->dynamic_memory();
    const float decay = params->level_memory().decay_db;
    const size_t frames = pcm.size() / channels;
    // Held in 32 bits because the volume factor can push a sample beyond the 16-bit range.
    // Clipping waits until the last step, so the compressor sees the true peak.
    std::vector<int32_t> scaled(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i)
      scaled[i] = static_cast<int32_t>(pcm[i] *
                                       VolumeDigitalProcessor::kVolumes[index]);
    for (size_t f = 0; f < frames; ++f) {
      int32_t a = std::abs(scaled[f * channels]);
      // The louder channel sets the level for both, so one gain applies to the whole frame.
      if (channels == 2)
        a = std::max(a, std::abs(scaled[f * 2 + 1]));
      // The level jumps up to a louder frame at once but falls by no more than decay per frame.
      level = std::max(VolumeDigitalProcessor::DbIntIn(a), level - decay);
      float gain_db = 0.0f;
      if (!std::isnan(level)) {
        // Finds the segment holding the level: each knee is the upper end of its segment, and the
        // last segment takes everything above the last knee.
        int j = 0;
        while (j < d.segments - 1 && level > d.knee_inputs[j])
          ++j;
        gain_db = d.slope[j] * level + d.offset[j];
        // Above the limit the curve is replaced by a gain that brings the level to 0 dB: a level
        // of 12 gets -12.
        if (d.limiter == 1 && d.limit_level > 0 && level > d.limit_level)
          gain_db = -level;
      }
      const float target = powf(10.0f, gain_db / 20.0f);
      // A target below the current gain uses the attack coefficient, a rising one the release
      // coefficient. A coefficient nearer 1 moves the gain more slowly.
      if (target <= gain)
        gain = d.attack_coeff * gain + (1.0f - d.attack_coeff) * target;
      else
        gain = d.release_coeff * gain + (1.0f - d.release_coeff) * target;
      for (int c = 0; c < channels; ++c) {
        // Clamped while still a float, since converting an out-of-range float to int16_t is
        // undefined.
        const float v = static_cast<float>(scaled[f * channels + c]) * gain;
        pcm[f * channels + c] =
            static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
      }
    }
  }

  const VolumeDigitalProcessor* params = nullptr;
  float level = -150.0f;
  float gain = 1.0f;
};

std::vector<int16_t> Signal(int kind, int channels, int block, unsigned seed) {
  // The seed depends on the block, so noise differs between blocks yet repeats on each run.
  std::mt19937 rng(seed + block);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<int16_t> out(960 * channels);
  for (size_t f = 0; f < 960; ++f) {
    // Time runs on from block to block, which keeps the tones free of jumps at block edges.
    const double t = (block * 960.0 + f) / 48000;
    double v = 0;
    switch (kind) {
      case 0:  // speech level: two tones and noise
        v = 5000 * sin(2 * M_PI * 300 * t) + 3000 * sin(2 * M_PI * 1200 * t) +
            300 * noise(rng);
        break;
      case 1:  // full scale
        v = 32767 * sin(2 * M_PI * 1000 * t);
        break;
      case 2:  // quiet, then loud bursts every other block
        v = (block % 2 ? 20000 : 200) * sin(2 * M_PI * 440 * t);
        break;
      case 3:  // white noise, silent every third block
        v = block % 3 == 2 ? 0 : 6000 * noise(rng);
        break;
    }
    for (int c = 0; c < channels; ++c) {
      // The second channel is quieter, so using the wrong channel for the level would change the
      // result.
      const double s = c == 1 ? v * 0.7 : v;
      out[f * channels + c] =
          static_cast<int16_t>(std::clamp(lround(s), -32768l, 32767l));
    }
  }
  return out;
}

TEST(VolumeBoostKernelTest, MatchesTheStagesOneAtATime) {
  for (int channels : {1, 2}) {
    for (int kind = 0; kind < 4; ++kind) {
      for (unsigned index : {1u, 20u, 50u}) {
        // New state for each combination, then carried through all 30 blocks, so small differences
        // get the chance to build up.
        VolumeDigitalProcessor processor;
        Reference reference;
        reference.params = &processor;
        int worst = 0;
        for (int block = 0; block < 30; ++block) {
          std::vector<int16_t> tuned = Signal(kind, channels, block, 9);
          std::vector<int16_t> plain = tuned;
          processor.ApplyDigitalVolume(
              std::span<uint8_t>(reinterpret_cast<uint8_t*>(tuned.data()),
                                 tuned.size() * 2),
              AudioMetadata{48000, channels}, index);
          reference.Apply(plain, channels, index);
          for (size_t i = 0; i < tuned.size(); ++i)
            worst = std::max(worst, std::abs(tuned[i] - plain[i]));
        }
        // The last bits of the gain may differ; the samples by at most one.
        EXPECT_LE(worst, 1) << channels << " " << kind << " " << index;
        // The final gain and level are compared too, as drift there could stay hidden behind
        // samples rounded to integers.
        EXPECT_NEAR(processor.dynamic_memory().gain, reference.gain,
                    1e-5f * reference.gain)
            << channels << " " << kind << " " << index;
        EXPECT_NEAR(processor.level_memory().level_db, reference.level, 1e-3f)
            << channels << " " << kind << " " << index;
      }
    }
  }
}

}  // namespace
}  // namespace audio
}  // namespace mavel
