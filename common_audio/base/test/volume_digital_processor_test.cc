// VolumeDigitalProcessor: the dB lookup, the compressor set up from its
// knees, silence through the boost and the restart on a format change.
#include "common_audio/base/volume_digital_processor.h"

#include <math.h>
#include <stdint.h>

#include <limits>
#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace volume_digital_processor_test {
namespace {

// The span views the vector's own memory, so in-place changes show up in the samples; it holds
// only until the vector is resized.
std::span<uint8_t> Bytes(std::vector<int16_t>& samples) {
  return std::span<uint8_t>(reinterpret_cast<uint8_t*>(samples.data()),
                            samples.size() * 2);
}

TEST(VolumeDigitalProcessorTest, DbIntIn) {
  // Builds the table.
  VolumeDigitalProcessor processor;
  // The call matters for its side effect: the new format runs InitAPI, which fills the static
  // table. Without a table DbIntIn would give about -6.0206 for 16384, and the zero tolerance
  // below would fail.
  std::vector<int16_t> pcm(2, 1);
  processor.ApplyDigitalVolume(Bytes(pcm), AudioMetadata{48000, 1}, 1);

  EXPECT_EQ(VolumeDigitalProcessor::DbIntIn(0),
            -std::numeric_limits<float>::infinity());
  const struct {
    int amplitude;
    float db;
    float tolerance;
  } kCases[] = {
      {32768, 0.0f, 0.0f},     {16384, -6.0f, 0.0f},  // whole dB, truncated
      {1, -90.0f, 0.0f},       {32767, 0.0f, 0.0f},
      {65536, 6.0206f, 1e-4f},  // above full scale: the formula
      {327680, 20.0f, 1e-4f},
  };
  for (const auto& c : kCases) {
    EXPECT_NEAR(VolumeDigitalProcessor::DbIntIn(c.amplitude), c.db, c.tolerance)
        << c.amplitude;
  }
}

TEST(VolumeDigitalProcessorTest, CompressorFromKnees) {
  VolumeDigitalProcessor processor;
  std::vector<int16_t> pcm(2, 0);
  processor.ApplyDigitalVolume(Bytes(pcm), AudioMetadata{48000, 2}, 1);
  const auto& d = processor.dynamic_memory();
  ASSERT_EQ(d.segments, 3);
  EXPECT_FLOAT_EQ(d.slope[0], 0.0f);
  EXPECT_FLOAT_EQ(d.offset[0], 0.0f);
  // Float rounding decides this value and the next: the second knee's x and y are neighbouring
  // floats, 2^-21 apart, and the knees lie 5235 such steps apart, so the slope is -1 / 5235 =
  // -0.000191.
  EXPECT_NEAR(d.slope[1], -0.000191f, 2e-6f);
  EXPECT_NEAR(d.offset[1], -0.000764f, 2e-5f);
  EXPECT_NEAR(d.slope[2], -0.6670366f, 1e-5f);
  EXPECT_FLOAT_EQ(d.offset[2], -3.0f);
  EXPECT_NEAR(d.limit_level, 9.01f, 0.005f);
  EXPECT_NEAR(d.attack_coeff, 0.9394966f, 1e-6f);
  EXPECT_NEAR(d.release_coeff, 0.99952f, 1e-5f);
  EXPECT_EQ(d.limiter, 1);
  EXPECT_NEAR(processor.level_memory().decay_db, 0.0066667f, 1e-6f);
}

TEST(VolumeDigitalProcessorTest, SilenceKeepsUnityGain) {
  VolumeDigitalProcessor processor;
  // Each block is 960 stereo frames or 20 ms. Fifty make one second, in which the held level sinks
  // another 320 dB below -150, and the curve must still give exactly 0 dB.
  std::vector<int16_t> silence(1920, 0);
  for (int block = 0; block < 50; ++block)
    processor.ApplyDigitalVolume(Bytes(silence), AudioMetadata{48000, 2}, 50);
  EXPECT_EQ(processor.dynamic_memory().gain, 1.0f);
  for (int16_t s : silence)
    ASSERT_EQ(s, 0);
  // A quiet tone after the silence is boosted at once by the full factor.
  std::vector<int16_t> quiet(1920);
  // 300 * 18.836491 is 5650.9, about -15.3 dB. That is below the first knee at -4.5 dB, so the
  // compressor adds nothing and the expected sample is the plain product, truncated to 5650.
  for (size_t i = 0; i < quiet.size(); ++i)
    quiet[i] = static_cast<int16_t>(i % 2 ? 300 : -300);
  std::vector<int16_t> out = quiet;
  processor.ApplyDigitalVolume(Bytes(out), AudioMetadata{48000, 2}, 50);
  for (size_t i = 0; i < out.size(); ++i)
    ASSERT_EQ(out[i], static_cast<int16_t>(quiet[i] * 18.836491f)) << i;
}

TEST(VolumeDigitalProcessorTest, FormatChangeRestartsLevelAndGain) {
  const struct {
    const char* name;
    AudioMetadata next;
  } kCases[] = {
      {"rate", AudioMetadata{16000, 1}},
      {"channels", AudioMetadata{48000, 2}},
  };
  for (const auto& c : kCases) {
    VolumeDigitalProcessor processor;
    // 30000 * 18.836491 is about 24.7 dB above full scale and past the limit level, so the target
    // gain is about -24.7 dB. 960 frames are twenty attack times, enough for the gain to settle
    // near 0.06.
    std::vector<int16_t> loud(960, 30000);
    processor.ApplyDigitalVolume(Bytes(loud), AudioMetadata{48000, 1}, 50);
    ASSERT_LT(processor.dynamic_memory().gain, 0.5f);
    ASSERT_GT(processor.level_memory().level_db, 20.0f);

    // One frame of silence: its level is the restarted -150 dB less one
    // step of decay, and the gain stays at its restarted 1.0.
    std::vector<int16_t> silence(c.next.channels, 0);
    // Without the restart the level would still be near 24.7 dB and the gain near 0.06 after this
    // frame.
    processor.ApplyDigitalVolume(Bytes(silence), c.next, 50);
    EXPECT_EQ(processor.dynamic_memory().gain, 1.0f) << c.name;
    EXPECT_NEAR(processor.level_memory().level_db,
                -150.0f - processor.level_memory().decay_db, 1e-4f)
        << c.name;
  }
}

TEST(VolumeDigitalProcessorTest, LeavesWhatItCannotTake) {
  const struct {
    const char* name;
    AudioMetadata metadata;
    unsigned index;
    size_t samples;
  } kCases[] = {
      {"index beyond the table", AudioMetadata{48000, 1}, 60, 4},
      {"three channels", AudioMetadata{48000, 3}, 10, 6},
      {"zero rate", AudioMetadata{0, 1}, 10, 4},
      {"zero channels", AudioMetadata{48000, 0}, 10, 4},
      {"not 16-bit PCM", AudioMetadata{48000, 1, 11}, 10, 4},
      {"not whole frames", AudioMetadata{48000, 2}, 10, 3},
  };
  for (const auto& c : kCases) {
    VolumeDigitalProcessor processor;
    // At index 10 a sample of 1000 would become 1883, so an unchanged buffer shows that the call
    // returned early.
    std::vector<int16_t> pcm(c.samples, 1000);
    processor.ApplyDigitalVolume(Bytes(pcm), c.metadata, c.index);
    EXPECT_EQ(pcm, std::vector<int16_t>(c.samples, 1000)) << c.name;
  }
  VolumeDigitalProcessor processor;
  processor.ApplyDigitalVolume(std::span<uint8_t>(), AudioMetadata{48000, 1},
                               10);
  std::vector<int16_t> odd(2, 1000);
  // Three bytes are one and a half mono samples.
  processor.ApplyDigitalVolume(Bytes(odd).first(3), AudioMetadata{48000, 1},
                               10);
  EXPECT_EQ(odd, std::vector<int16_t>(2, 1000));
}

}  // namespace
}  // namespace volume_digital_processor_test
}  // namespace audio
}  // namespace mavel
