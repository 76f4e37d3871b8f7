#include "common_audio/resampler/silk_resampler.h"

#include <stdint.h>

#include <vector>

#include "common_audio/resampler/test/resample_test_util.h"
#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace {

using resample_test::SineFitSnrDb;
using resample_test::ToDouble;
using resample_test::Tone;

TEST(SilkResamplerTest, InitRefusesRatesOutsideTheRange) {
  struct Case {
    int32_t in;
    int32_t out;
    int expected;
  };
  const Case kCases[] = {
      {8000, 192000, 0}, {192000, 8000, 0},   {7999, 16000, -1},
      {16000, 7999, -1}, {192001, 48000, -1}, {48000, 192001, -1},
      {0, 48000, -1},    {48000, -48000, -1},
  };
  for (const Case& c : kCases) {
    zy_SKP_Silk_resampler_state_struct state;
    EXPECT_EQ(zy_SKP_Silk_resampler_init(&state, c.in, c.out), c.expected)
        << c.in << " -> " << c.out;
  }
}

TEST(SilkResamplerTest, RefusesToRunWhenNeverInitialised) {
  zy_SKP_Silk_resampler_state_struct state;
  std::vector<int16_t> in(160, 100);
  std::vector<int16_t> out(480, 7);
  EXPECT_EQ(zy_SKP_Silk_resampler(&state, out.data(), 480, in.data(), 160), -1);
  EXPECT_EQ(zy_SKP_Silk_resampler_clear(&state), -1);
  EXPECT_EQ(out[0], 7);
  // A refused initialisation leaves it so.
  EXPECT_EQ(zy_SKP_Silk_resampler_init(&state, 4000, 16000), -1);
  EXPECT_EQ(zy_SKP_Silk_resampler(&state, out.data(), 480, in.data(), 160), -1);
}

// Every path, in odd block lengths: each call hands out what the running
// ratio allows, and a 1 kHz tone at -6 dBFS comes out clean.
TEST(SilkResamplerTest, EveryPathKeepsTheRunningRatioAndATonesQuality) {
  struct Case {
    int32_t in;
    int32_t out;
  };
  const Case kCases[] = {
      {48000, 48000},  {16000, 32000}, {22050, 44100},  {32000, 24000},
      {48000, 32000},  {44100, 22050}, {32000, 12000},  {24000, 8000},
      {32000, 8000},   {48000, 8000},  {44100, 8000},   {44100, 12000},
      {44100, 16000},  {44100, 24000}, {44100, 32000},  {44100, 48000},
      {48000, 44100},  {16000, 44100}, {8000, 48000},   {96000, 16000},
      {96000, 44100},  {192000, 8000}, {176400, 48000}, {8000, 192000},
      {48000, 96000},  {44100, 88200}, {11025, 16000},  {12000, 11025},
      {88200, 192000}, {64000, 22050},
  };
  const size_t kBlocks[] = {97, 441, 1, 1000, 333};
  for (const Case& c : kCases) {
    zy_SKP_Silk_resampler_state_struct state;
    ASSERT_EQ(zy_SKP_Silk_resampler_init(&state, c.in, c.out), 0);
    const size_t total = static_cast<size_t>(c.in);  // one second
    const std::vector<int16_t> in = Tone(c.in, 1000.0, total);
    std::vector<int16_t> out;
    size_t pos = 0;
    int64_t produced = 0;
    for (size_t b = 0; pos < total; ++b) {
      const size_t n = std::min(kBlocks[b % 5], total - pos);
      std::vector<int16_t> block(n * static_cast<size_t>(c.out) / c.in + 2);
      const int got = zy_SKP_Silk_resampler(
          &state, block.data(), static_cast<int32_t>(block.size()),
          in.data() + pos, static_cast<int32_t>(n));
      pos += n;
      produced += got;
      ASSERT_EQ(produced, static_cast<int64_t>(pos) * c.out / c.in)
          << c.in << " -> " << c.out << " after " << pos;
      out.insert(out.end(), block.begin(), block.begin() + got);
    }
    const double snr =
        SineFitSnrDb(ToDouble(out), c.out, 1000.0, out.size() / 10);
    EXPECT_GE(snr, 50.0) << c.in << " -> " << c.out;
  }
}

TEST(SilkResamplerTest, ClearForgetsTheHistory) {
  zy_SKP_Silk_resampler_state_struct state;
  ASSERT_EQ(zy_SKP_Silk_resampler_init(&state, 44100, 16000), 0);
  const std::vector<int16_t> loud = Tone(44100, 1000.0, 441, 0.9);
  std::vector<int16_t> out(200);
  ASSERT_EQ(zy_SKP_Silk_resampler(&state, out.data(), 200, loud.data(), 441),
            160);
  ASSERT_EQ(zy_SKP_Silk_resampler_clear(&state), 0);
  const std::vector<int16_t> silence(441, 0);
  ASSERT_EQ(zy_SKP_Silk_resampler(&state, out.data(), 200, silence.data(), 441),
            160);
  for (int i = 0; i < 160; ++i)
    ASSERT_EQ(out[i], 0) << i;
}

TEST(SilkResamplerTest, WritesNoMoreThanTheCapacity) {
  zy_SKP_Silk_resampler_state_struct state;
  ASSERT_EQ(zy_SKP_Silk_resampler_init(&state, 16000, 48000), 0);
  const std::vector<int16_t> in = Tone(16000, 1000.0, 160);
  std::vector<int16_t> out(481, 7);
  EXPECT_EQ(zy_SKP_Silk_resampler(&state, out.data(), 100, in.data(), 160),
            100);
  EXPECT_EQ(out[100], 7);
}

}  // namespace
}  // namespace audio
}  // namespace mavel
