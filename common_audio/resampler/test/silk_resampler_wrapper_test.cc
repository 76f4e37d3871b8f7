#include "common_audio/resampler/silk_resampler_wrapper.h"

#include <stdint.h>

#include <vector>

#include "common_audio/resampler/test/resample_test_util.h"
#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace {

using resample_test::MakeFrame;
using resample_test::Samples;
using resample_test::SineFitSnrDb;
using resample_test::ToDouble;
using resample_test::Tone;

TEST(SilkResamplerWrapperTest, BlockLengthsFollowTheExactRatio) {
  struct Case {
    int in_rate;
    int out_rate;
    int channels;
    std::vector<size_t> blocks;    // input frames, repeated
    std::vector<size_t> expected;  // output frames of the first blocks
  };
  const Case kCases[] = {
      {44100, 16000, 1, {441}, {160, 160, 160}},
      {44100, 16000, 2, {441}, {160, 160}},
      {48000, 16000, 1, {480}, {160, 160}},
      {44100, 48000, 1, {441}, {480, 480}},
      // 220 x 48000 / 22050 = 478.91...: 478, then 479 while the running
      // sum catches up.
      {22050, 48000, 1, {220}, {478, 479, 479, 479}},
      {22050, 48000, 2, {220}, {478, 479, 479}},
      {44100, 16000, 1, {440, 442}, {159, 161, 159, 161}},
      {16000, 44100, 1, {160}, {441, 441}},
      {8000, 11025, 1, {80, 81}, {110, 111, 111, 111}},
  };
  for (const Case& c : kCases) {
    SilkResamplerWrapper w;
    w.Config(c.in_rate, c.channels, c.out_rate, c.channels);
    int64_t total_in = 0;
    int64_t total_out = 0;
    for (size_t b = 0; b < 200; ++b) {
      const size_t frames = c.blocks[b % c.blocks.size()];
      const std::vector<int16_t> pcm =
          Tone(c.in_rate, 1000.0, frames * c.channels, 0.5, total_in);
      AudioFrame in = MakeFrame(pcm.data(), pcm.size(), c.in_rate, c.channels);
      in.SetTimestampInMs(static_cast<uint32_t>(b));
      AudioFrame out;
      w.Resample(&in, &out);
      total_in += static_cast<int64_t>(frames);
      const size_t got = out.GetSize() / 2 / c.channels;
      total_out += static_cast<int64_t>(got);
      if (b < c.expected.size()) {
        EXPECT_EQ(got, c.expected[b]) << c.in_rate << " block " << b;
      }
      ASSERT_EQ(total_out, total_in * c.out_rate / c.in_rate)
          << c.in_rate << " -> " << c.out_rate << " block " << b;
      EXPECT_EQ(out.GetSampleRate(), c.out_rate);
      EXPECT_EQ(out.GetChannels(), c.channels);
      EXPECT_EQ(out.GetTimestampInMs(), b);
    }
  }
}

TEST(SilkResamplerWrapperTest, StereoKeepsEachChannel) {
  SilkResamplerWrapper w;
  w.Config(44100, 2, 16000, 2);
  std::vector<int16_t> out_pcm;
  for (size_t b = 0; b < 100; ++b) {
    const std::vector<int16_t> l = Tone(44100, 1000.0, 441, 0.5, b * 441);
    std::vector<int16_t> pcm(882);
    for (size_t i = 0; i < 441; ++i) {
      pcm[2 * i] = l[i];
      pcm[2 * i + 1] = static_cast<int16_t>(l[i] / 2);
    }
    AudioFrame in = MakeFrame(pcm.data(), pcm.size(), 44100, 2);
    AudioFrame out;
    w.Resample(&in, &out);
    const std::vector<int16_t> s = Samples(out);
    out_pcm.insert(out_pcm.end(), s.begin(), s.end());
  }
  EXPECT_GE(SineFitSnrDb(ToDouble(out_pcm, 2, 0), 16000, 1000.0, 1600), 50.0);
  EXPECT_GE(SineFitSnrDb(ToDouble(out_pcm, 2, 1), 16000, 1000.0, 1600), 50.0);
  // The right channel is half the left.
  double l2 = 0;
  double r2 = 0;
  for (size_t i = 3200; i + 1 < out_pcm.size(); i += 2) {
    l2 += static_cast<double>(out_pcm[i]) * out_pcm[i];
    r2 += static_cast<double>(out_pcm[i + 1]) * out_pcm[i + 1];
  }
  EXPECT_NEAR(r2 / l2, 0.25, 0.01);
}

// Rates the resampler refuses give zeroes of the computed length; formats
// that cannot be read give nothing. Neither writes past a buffer.
TEST(SilkResamplerWrapperTest, RefusedFormatsGiveZeroesOrNothing) {
  struct Case {
    int in_rate;
    int in_channels;
    int out_rate;
    int out_channels;
    AudioCodecFormat format;
    size_t in_frames;
    size_t expected_bytes;
  };
  const Case kCases[] = {
      {4000, 1, 16000, 1, kAudioCodecFormatPCM, 40, 320},
      {48000, 1, 384000, 1, kAudioCodecFormatPCM, 480, 7680},
      {48000, 2, 7000, 2, kAudioCodecFormatPCM, 480, 280},
      {0, 1, 16000, 1, kAudioCodecFormatPCM, 160, 0},
      {16000, 1, -8000, 1, kAudioCodecFormatPCM, 160, 0},
      {16000, 0, 48000, 1, kAudioCodecFormatPCM, 160, 0},
      {16000, 1, 48000, 0, kAudioCodecFormatPCM, 160, 0},
      {16000, 1, 48000, 1, kAudioCodecFormatOpus, 160, 0},
  };
  for (const Case& c : kCases) {
    SilkResamplerWrapper w;
    w.Config(c.in_rate, c.in_channels, c.out_rate, c.out_channels);
    const size_t channels = c.in_channels > 0 ? c.in_channels : 1;
    const std::vector<int16_t> pcm(c.in_frames * channels, 1000);
    AudioFrame in = MakeFrame(pcm.data(), pcm.size(), c.in_rate, c.in_channels);
    in.SetAudioFrameFormat(c.format);
    AudioFrame out;
    w.Resample(&in, &out);
    EXPECT_EQ(out.GetSize(), c.expected_bytes)
        << c.in_rate << " " << c.out_rate;
    for (int16_t s : Samples(out))
      ASSERT_EQ(s, 0);
  }
}

TEST(SilkResamplerWrapperTest, ChangingTheConfigurationStartsAfresh) {
  SilkResamplerWrapper w;
  w.Config(22050, 1, 48000, 1);
  const std::vector<int16_t> pcm = Tone(22050, 1000.0, 220);
  AudioFrame in = MakeFrame(pcm.data(), pcm.size(), 22050, 1);
  AudioFrame out;
  w.Resample(&in, &out);
  EXPECT_EQ(out.GetSize(), 478u * 2);
  w.Resample(&in, &out);
  EXPECT_EQ(out.GetSize(), 479u * 2);
  // The same formats again keep the running state.
  w.Config(22050, 1, 48000, 1);
  w.Resample(&in, &out);
  EXPECT_EQ(out.GetSize(), 479u * 2);
  // A change restarts the count.
  w.Config(22050, 1, 48000, 2);
  w.Config(22050, 1, 48000, 1);
  w.Resample(&in, &out);
  EXPECT_EQ(out.GetSize(), 478u * 2);
}

}  // namespace
}  // namespace audio
}  // namespace mavel
