/*
 * Checks what the resampler kinds have in common behind their interface: which class a kind number
 * creates, how channels are folded together, and that running blocks does not touch the heap. The
 * audio tests create a resampler, call Config once and then pass 10 ms blocks to the same object
 * in order, because the output depends on state built up by earlier blocks. Signals are synthetic
 * tones, judged by a sine fit for purity and by mean square for level.
 */
#include "common_audio/resampler/audio_resample_interface.h"

#include <stdint.h>

#include <vector>

#include "common_audio/resampler/audio_resample_ffmpeg.h"
#include "common_audio/resampler/push_resampler_wrapper.h"
#include "common_audio/resampler/silk_resampler_wrapper.h"
#include "common_audio/resampler/test/resample_test_util.h"
#include "gtest/gtest.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace audio {
namespace {

using resample_test::MakeFrame;
using resample_test::Samples;
using resample_test::SineFitSnrDb;
using resample_test::ToDouble;
using resample_test::Tone;

TEST(AudioResampleInterfaceTest, CreateGivesTheKindAsked) {
  struct Case {
    int kind;
    const char* name;
  };
  // Numbers without a kind of their own fall back to silk, tried here just above the range (3),
  // well above it (7) and below zero (-1).
  const Case kCases[] = {{0, "ffmpeg"}, {1, "silk"},  {2, "push"},
                         {7, "silk"},   {-1, "silk"}, {3, "silk"}};
  for (const Case& c : kCases) {
    std::unique_ptr<AudioResampleInterface> r =
        AudioResampleInterface::Create(c.kind);
    ASSERT_TRUE(r);
    // The interface is asked for no name; the dynamic type alone tells which class was made.
    const char* got = dynamic_cast<AudioResampleFfmpeg*>(r.get())    ? "ffmpeg"
                      : dynamic_cast<SilkResamplerWrapper*>(r.get()) ? "silk"
                      : dynamic_cast<PushResamplerWrapper*>(r.get()) ? "push"
                                                                     : "?";
    EXPECT_STREQ(got, c.name) << c.kind;
  }
}

// Stereo whose right channel is the left's negation: once the first 2 s
// showed it, the fold gives (L - R) / 2, the left channel, instead of
// silence. Every kind, with and without a rate change.
TEST(AudioResampleInterfaceTest, AntiPhaseStereoFoldsToTheDifference) {
  struct Case {
    int kind;
    int in_rate;
    int out_rate;
  };
  const Case kCases[] = {{1, 48000, 48000}, {1, 48000, 16000},
                         {2, 48000, 48000}, {2, 48000, 16000},
                         {0, 48000, 48000}, {0, 48000, 16000}};
  for (const Case& c : kCases) {
    std::unique_ptr<AudioResampleInterface> r =
        AudioResampleInterface::Create(c.kind);
    r->Config(c.in_rate, 2, c.out_rate, 1);
    const size_t block = static_cast<size_t>(c.in_rate / 100);
    std::vector<int16_t> early;
    std::vector<int16_t> late;
    // 400 blocks make 4 s. Blocks 0 to 189 end at 1.9 s, before the fold may change; 190 to 249
    // are dropped because the change and its settling fall there; 250 to 399 hold the steady
    // result.
    for (size_t b = 0; b < 400; ++b) {
      const std::vector<int16_t> l =
          Tone(c.in_rate, 1000.0, block, 0.5, b * block);
      std::vector<int16_t> pcm(2 * block);
      for (size_t i = 0; i < block; ++i) {
        pcm[2 * i] = l[i];
        // The negation cannot overflow: at amplitude 0.5 the samples stay within 16384 of zero,
        // far from -32768, whose negation does not fit 16 bits.
        pcm[2 * i + 1] = static_cast<int16_t>(-l[i]);
      }
      AudioFrame in = MakeFrame(pcm.data(), pcm.size(), c.in_rate, 2);
      AudioFrame out;
      r->Resample(&in, &out);
      EXPECT_EQ(out.GetChannels(), 1);
      const std::vector<int16_t> s = Samples(out);
      std::vector<int16_t>& dst = b < 190 ? early : late;
      if (b < 190 || b >= 250)
        dst.insert(dst.end(), s.begin(), s.end());
    }
    int early_peak = 0;
    for (int16_t s : early)
      early_peak = std::max(early_peak, std::abs(static_cast<int>(s)));
    // The plain average of L and -L is 0, so anything above a residue of 2 means that the fold
    // changed too early.
    EXPECT_LE(early_peak, 2) << "kind " << c.kind << " " << c.out_rate;
    EXPECT_GE(SineFitSnrDb(ToDouble(late), c.out_rate, 1000.0, 100), 50.0)
        << "kind " << c.kind << " " << c.out_rate;
    // The sine fit does not see gain, so the level needs a check of its own: a fold at half the
    // right level would pass the fit but give a ratio of 0.25 here.
    double power = 0;
    for (int16_t s : late)
      power += static_cast<double>(s) * s;
    // -6 dBFS sine: mean square (0.5 x 32767)^2 / 2.
    EXPECT_NEAR(power / late.size() / (16383.5 * 16383.5 / 2), 1.0, 0.05)
        << "kind " << c.kind << " " << c.out_rate;
  }
}

// Four channels to stereo: both output channels carry the average of the
// four, with and without a rate change.
TEST(AudioResampleInterfaceTest, FourChannelsFoldToTheirAverage) {
  struct Case {
    int kind;
    int in_rate;
    int out_rate;
  };
  const Case kCases[] = {{1, 16000, 16000},
                         {1, 48000, 16000},
                         {2, 16000, 16000},
                         {2, 48000, 16000}};
  for (const Case& c : kCases) {
    std::unique_ptr<AudioResampleInterface> r =
        AudioResampleInterface::Create(c.kind);
    r->Config(c.in_rate, 4, c.out_rate, 2);
    const size_t block = static_cast<size_t>(c.in_rate / 100);
    std::vector<int16_t> out_pcm;
    for (size_t b = 0; b < 50; ++b) {
      const std::vector<int16_t> t =
          Tone(c.in_rate, 1000.0, block, 0.5, b * block);
      std::vector<int16_t> pcm(4 * block);
      // Two channels carry the tone and two are silent, so (t + t + 0 + 0) / 4 = t / 2. Copying a
      // single input channel instead of averaging would give t or 0, and the level check below
      // would catch either.
      for (size_t i = 0; i < block; ++i) {
        // Average: t / 2.
        pcm[4 * i] = t[i];
        pcm[4 * i + 1] = t[i];
        pcm[4 * i + 2] = 0;
        pcm[4 * i + 3] = 0;
      }
      AudioFrame in = MakeFrame(pcm.data(), pcm.size(), c.in_rate, 4);
      AudioFrame out;
      r->Resample(&in, &out);
      ASSERT_EQ(out.GetChannels(), 2);
      // Bytes for 10 ms of 16-bit stereo: 160 frames x 2 channels x 2 bytes = 640 at 16000 Hz.
      ASSERT_EQ(out.GetSize(), static_cast<size_t>(c.out_rate / 100) * 4);
      const std::vector<int16_t> s = Samples(out);
      out_pcm.insert(out_pcm.end(), s.begin(), s.end());
    }
    // The output is interleaved, so each step of two compares the left and right sample of one
    // frame, and they must match exactly.
    for (size_t i = 0; i + 1 < out_pcm.size(); i += 2)
      ASSERT_EQ(out_pcm[i], out_pcm[i + 1]) << i;
    const std::vector<double> left = ToDouble(out_pcm, 2, 0);
    EXPECT_GE(SineFitSnrDb(left, c.out_rate, 1000.0, 200), 50.0);
    // The first 200 frames are left out as warm-up. Half of the tone's 16383.5 peak is 8191.75,
    // and a sine's mean square is half its squared peak, which gives the reference below.
    double power = 0;
    for (size_t i = 200; i < left.size(); ++i)
      power += left[i] * left[i];
    EXPECT_NEAR(power / (left.size() - 200) / (8191.75 * 8191.75 / 2), 1.0,
                0.05)
        << "kind " << c.kind;
  }
}

// The render and capture paths call these per block: after the first
// blocks, a block allocates nothing.
TEST(AudioResampleInterfaceTest, SteadyBlocksAllocateNothing) {
  struct Case {
    int kind;
    int in_rate;
    int in_channels;
    int out_rate;
    int out_channels;
  };
  const Case kCases[] = {
      {1, 48000, 1, 16000, 1}, {1, 44100, 2, 48000, 2}, {1, 48000, 2, 16000, 1},
      {1, 16000, 1, 48000, 2}, {1, 48000, 4, 44100, 2}, {2, 48000, 1, 16000, 1},
      {2, 44100, 2, 48000, 2}, {2, 48000, 2, 16000, 1}, {2, 16000, 1, 48000, 2},
      {2, 48000, 4, 44100, 2}, {0, 48000, 1, 16000, 1}, {0, 44100, 2, 48000, 2},
  };
  for (const Case& c : kCases) {
    std::unique_ptr<AudioResampleInterface> r =
        AudioResampleInterface::Create(c.kind);
    r->Config(c.in_rate, c.in_channels, c.out_rate, c.out_channels);
    const size_t block = static_cast<size_t>(c.in_rate / 100);
    // The input frames are built ahead of time because making them allocates, which would
    // otherwise be counted against the resampler.
    std::vector<AudioFrame> blocks;
    for (size_t b = 0; b < 20; ++b) {
      // The tone is written straight through the interleaved buffer rather than once per channel;
      // the sound is not judged here, only the allocations.
      const std::vector<int16_t> pcm =
          Tone(c.in_rate, 1000.0, block * c.in_channels, 0.5, b * block);
      blocks.push_back(
          MakeFrame(pcm.data(), pcm.size(), c.in_rate, c.in_channels));
    }
    // One output frame serves the whole run, so that storage it gained in the warm-up can be used
    // again. A new frame per block could allocate by itself.
    AudioFrame out;
    for (size_t b = 0; b < 5; ++b)
      r->Resample(&blocks[b], &out);
    // Counting starts after five blocks, when buffers sized on first use are in place; the
    // remaining 15 blocks must add nothing.
    mav_testing::ScopedAllocationCounter counter;
    for (size_t b = 5; b < blocks.size(); ++b)
      r->Resample(&blocks[b], &out);
    EXPECT_EQ(counter.total(), 0)
        << "kind " << c.kind << " " << c.in_rate << "/" << c.in_channels
        << " -> " << c.out_rate << "/" << c.out_channels;
  }
}

}  // namespace
}  // namespace audio
}  // namespace mavel
