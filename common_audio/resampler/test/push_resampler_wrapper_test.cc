/*
 * Tests push resampling at three levels: the wrapper that works on audio frames, PushResampler on
 * plain sample buffers, and the convolution routines of SincResampler. RunTone sends a continuous
 * tone through a configured wrapper and holds the running output count to the rate ratio; the
 * block-length and tone-quality tests build on it. The convolution form is set by a free function
 * rather than per object, so ScopedForm restores the previous one for later tests.
 */
#include "common_audio/resampler/push_resampler_wrapper.h"

#include <stdint.h>

#include <vector>

#include "common_audio/resampler/push_resampler.h"
#include "common_audio/resampler/sinc_resampler.h"
#include "common_audio/resampler/test/resample_test_util.h"
#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace {

using mav_webrtc::SetSincConvolveFormForTesting;
using mav_webrtc::SincConvolveForm;
using resample_test::MakeFrame;
using resample_test::Samples;
using resample_test::SineFitSnrDb;
using resample_test::ToDouble;
using resample_test::Tone;

// Puts a convolution form in force for the length of a scope. The setter returns the form it
// replaces, and the destructor sets that one again, also when a failed assertion leaves the test
// early.
class ScopedForm {
 public:
  explicit ScopedForm(SincConvolveForm form)
      : old_(SetSincConvolveFormForTesting(form)) {}
  ~ScopedForm() { SetSincConvolveFormForTesting(old_); }

 private:
  const SincConvolveForm old_;
};

// Runs `blocks` blocks of a 1 kHz tone at -6 dBFS through `w`; returns
// the output samples and checks each block's length against the running
// ratio.
std::vector<int16_t> RunTone(AudioResampleInterface* w,
                             int in_rate,
                             int out_rate,
                             int channels,
                             size_t block_frames,
                             size_t blocks,
                             std::vector<size_t>* lengths = nullptr) {
  std::vector<int16_t> all;
  int64_t total_in = 0;
  int64_t total_out = 0;
  for (size_t b = 0; b < blocks; ++b) {
    // The offset carries the phase on from block to block. It matters for blocks that do not hold
    // whole periods: 81 frames at 8000 Hz are 10.125 periods of 1 kHz, and restarting the sine
    // there would add a jump at each boundary.
    const std::vector<int16_t> mono =
        Tone(in_rate, 1000.0, block_frames, 0.5, total_in);
    std::vector<int16_t> pcm;
    for (int16_t s : mono)
      pcm.insert(pcm.end(), channels, s);
    AudioFrame in = MakeFrame(pcm.data(), pcm.size(), in_rate, channels);
    AudioFrame out;
    w->Resample(&in, &out);
    // Bytes to frames: two bytes per sample, then one sample per channel.
    const size_t got = out.GetSize() / 2 / channels;
    total_in += static_cast<int64_t>(block_frames);
    total_out += static_cast<int64_t>(got);
    // Totals are compared rather than single blocks, so a lost or doubled remainder shows. At
    // 22050 -> 48000 a block of 220 is worth 478.91 frames: the first gives 478, and the second
    // must give 479 to reach floor(957.82) = 957.
    EXPECT_EQ(total_out, total_in * out_rate / in_rate) << "block " << b;
    if (lengths)
      lengths->push_back(got);
    const std::vector<int16_t> s = Samples(out);
    all.insert(all.end(), s.begin(), s.end());
  }
  return all;
}

TEST(PushResamplerWrapperTest, BlockLengthsFollowTheRunningRatio) {
  struct Case {
    int in_rate;
    int out_rate;
    int channels;
    size_t block;
    size_t min_len;
    size_t max_len;
  };
  // A block whose ratio is not whole alternates between two lengths: 81 frames at 8000 -> 11025
  // are worth 111.63, so 111 or 112 come out. Where the ratio is whole, minimum and maximum are
  // equal.
  const Case kCases[] = {
      {48000, 16000, 1, 480, 160, 160}, {48000, 16000, 2, 480, 160, 160},
      {44100, 48000, 1, 441, 480, 480}, {44100, 48000, 2, 441, 480, 480},
      {22050, 48000, 1, 220, 478, 479}, {22050, 48000, 2, 220, 478, 479},
      {16000, 44100, 1, 160, 441, 441}, {8000, 11025, 1, 81, 111, 112},
  };
  for (const Case& c : kCases) {
    PushResamplerWrapper w;
    w.Config(c.in_rate, c.channels, c.out_rate, c.channels);
    std::vector<size_t> lengths;
    RunTone(&w, c.in_rate, c.out_rate, c.channels, c.block, 100, &lengths);
    EXPECT_EQ(*std::min_element(lengths.begin(), lengths.end()), c.min_len)
        << c.in_rate << " -> " << c.out_rate;
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), c.max_len)
        << c.in_rate << " -> " << c.out_rate;
  }
}

TEST(PushResamplerWrapperTest, EveryConvolutionFormKeepsAToneClean) {
  struct Case {
    int in_rate;
    int out_rate;
    size_t block;
  };
  const Case kCases[] = {{48000, 16000, 480},
                         {44100, 48000, 441},
                         {16000, 48000, 160},
                         {32000, 44100, 320}};
  for (SincConvolveForm form :
       {SincConvolveForm::kPlain, SincConvolveForm::kSse,
        SincConvolveForm::kAvx2}) {
    // The form is in force from before the wrapper is built until its last block, so it covers
    // set-up and conversion alike.
    ScopedForm scoped(form);
    for (const Case& c : kCases) {
      PushResamplerWrapper w;
      w.Config(c.in_rate, 1, c.out_rate, 1);
      const std::vector<int16_t> out =
          RunTone(&w, c.in_rate, c.out_rate, 1, c.block, 100);
      // A tenth of the output is skipped at each end, which keeps the start-up out of the fit: of
      // 16000 samples, the middle 12800 are judged.
      EXPECT_GE(
          SineFitSnrDb(ToDouble(out), c.out_rate, 1000.0, out.size() / 10),
          70.0)
          << c.in_rate << " -> " << c.out_rate << " form "
          << static_cast<int>(form);
    }
  }
}

// Blocks the resampler refuses and rates outside the range give zeroes of
// the computed length; unreadable formats give nothing.
TEST(PushResamplerWrapperTest, RefusedBlocksGiveZeroesOfTheComputedLength) {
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
      // 16 frames are shorter than the sinc kernel.
      {8000, 1, 16000, 1, kAudioCodecFormatPCM, 16, 64},
      {8000, 2, 16000, 2, kAudioCodecFormatPCM, 16, 128},
      {4000, 1, 16000, 1, kAudioCodecFormatPCM, 40, 320},
      {48000, 1, 384000, 1, kAudioCodecFormatPCM, 480, 7680},
      {0, 1, 16000, 1, kAudioCodecFormatPCM, 160, 0},
      {16000, 1, -8000, 1, kAudioCodecFormatPCM, 160, 0},
      {16000, 0, 48000, 1, kAudioCodecFormatPCM, 160, 0},
      {16000, 1, 48000, 0, kAudioCodecFormatPCM, 160, 0},
      {16000, 1, 48000, 1, kAudioCodecFormatAAC, 160, 0},
  };
  for (const Case& c : kCases) {
    PushResamplerWrapper w;
    w.Config(c.in_rate, c.in_channels, c.out_rate, c.out_channels);
    // The case with zero channels still gets a filled buffer, so its empty output comes from the
    // channel count and not from missing input.
    const size_t channels = c.in_channels > 0 ? c.in_channels : 1;
    const std::vector<int16_t> pcm(c.in_frames * channels, 1000);
    AudioFrame in = MakeFrame(pcm.data(), pcm.size(), c.in_rate, c.in_channels);
    in.SetAudioFrameFormat(c.format);
    AudioFrame out;
    w.Resample(&in, &out);
    EXPECT_EQ(out.GetSize(), c.expected_bytes)
        << c.in_rate << " " << c.out_rate << " " << c.in_frames;
    for (int16_t s : Samples(out))
      ASSERT_EQ(s, 0);
  }
}

TEST(PushResamplerTest, RefusedSetUpsKeepThePreviousOne) {
  mav_webrtc::PushResampler<int16_t> r;
  ASSERT_EQ(r.InitializeIfNeeded(48000, 16000, 1, 480, 160), 0);
  struct Case {
    int src_rate;
    int dst_rate;
    size_t channels;
    size_t src_frames;
    size_t dst_frames;
  };
  // The first five each spoil one argument of the working set-up. The last keeps the rates and a
  // fitting length, 32 / 3 being about 11, so its short block is what gets it refused.
  const Case kRefused[] = {
      {0, 16000, 1, 480, 160},     {48000, -1, 1, 480, 160},
      {48000, 16000, 0, 480, 160}, {48000, 16000, 1, 0, 160},
      {48000, 16000, 1, 480, 0},   {48000, 16000, 1, 32, 11}};
  for (const Case& c : kRefused) {
    EXPECT_EQ(r.InitializeIfNeeded(c.src_rate, c.dst_rate, c.channels,
                                   c.src_frames, c.dst_frames),
              -1);
  }
  // Still set up for 480 -> 160.
  const std::vector<int16_t> in = Tone(48000, 1000.0, 480);
  // The buffer is longer than any output asked for, and the 7s mark untouched samples, so a write
  // past the end becomes visible.
  std::vector<int16_t> out(200, 7);
  EXPECT_EQ(r.Resample(in.data(), 480, out.data(), 160), 160);
  // A block of another length is refused: zeroes, nothing past them.
  EXPECT_EQ(r.Resample(in.data(), 479, out.data(), 160), 160);
  for (int i = 0; i < 160; ++i)
    ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[160], 7);
  // Too little room: zeroes of what fits.
  std::fill(out.begin(), out.end(), 7);
  // The return value counts the samples written and is no sign of success: this refused call
  // returns 100, as the refused one above returned 160.
  EXPECT_EQ(r.Resample(in.data(), 480, out.data(), 100), 100);
  EXPECT_EQ(out[99], 0);
  EXPECT_EQ(out[100], 7);
}

TEST(SincResamplerTest, ConvolutionFormsAgree) {
  // The kernels are aligned to 32 bytes, the width of an AVX register, as aligned vector loads
  // require. The input is deliberately not.
  alignas(32) float k1[32];
  alignas(32) float k2[32];
  // Eight more than the kernel length: the largest offset, 7, reads up to input[38]. Offsets 0 to
  // 7 take the input through each position a float can have within a 32-byte vector.
  float input[40];
  for (int i = 0; i < 32; ++i) {
    k1[i] = 0.01f * (i - 16);
    k2[i] = 0.02f * ((i * 7) % 5 - 2);
  }
  for (int i = 0; i < 40; ++i)
    input[i] = 1000.0f * static_cast<float>(sin(i * 0.37));
  for (int off = 0; off < 8; ++off) {
    for (double f : {0.0, 0.25, 0.9}) {
      const float plain =
          mav_webrtc::SincResampler::ConvolvePlain(input + off, k1, k2, f);
      // The forms add their products in a different order, so float rounding differs slightly and
      // exact equality cannot be expected.
      EXPECT_NEAR(
          mav_webrtc::SincResampler::ConvolveSse(input + off, k1, k2, f), plain,
          1e-2);
      // Running AVX2 instructions on a processor without them would end the whole test program, so
      // this form is tried only where it is supported.
      if (__builtin_cpu_supports("avx2")) {
        EXPECT_NEAR(
            mav_webrtc::SincResampler::ConvolveAvx2(input + off, k1, k2, f),
            plain, 1e-2);
      }
    }
  }
}

}  // namespace
}  // namespace audio
}  // namespace mavel
