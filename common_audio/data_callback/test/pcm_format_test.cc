/*
 * Checks which sample rates, channel counts and block lengths are accepted, how formats turn into
 * text, and how byte sizes and durations follow from them. Most cases sit in tables run row by
 * row, with a trace naming the row that fails. Two kinds of format appear: a callback format,
 * where 0 in a field means no demand, and a PcmFormat, which describes concrete audio. The last
 * test joins them by filling the zero fields of the first from a source of the second.
 */
#include "common_audio/data_callback/pcm_format.h"

#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace pcm_format_test {
namespace {

DataCallbackFormat Format(int rate, int channels, int samples, bool ro) {
  DataCallbackFormat f;
  f.sample_rate = rate;
  f.channels = channels;
  f.num_samples = samples;
  f.read_only = ro;
  return f;
}

// The accepted rates are a set, not a range: 24000 lies between 16000 and 32000 and is still
// refused.
TEST(PcmFormatTest, SupportRules) {
  for (int rate : {16000, 32000, 44100, 48000})
    EXPECT_TRUE(IsSupportedSampleRateForApp(rate)) << rate;
  for (int rate : {0, -1, 8000, 22050, 24000, 96000, 192000})
    EXPECT_FALSE(IsSupportedSampleRateForApp(rate)) << rate;
  EXPECT_TRUE(IsSupportedSampleChannel(1));
  EXPECT_TRUE(IsSupportedSampleChannel(2));
  for (int channels : {0, -1, 3, 6})
    EXPECT_FALSE(IsSupportedSampleChannel(channels)) << channels;

  struct LengthCase {
    int samples;
    int step_ms;
    bool valid;
  };
  // The second number is the step in ms. The floor of 8 samples per ms stops growing at 256: 5 ms
  // needs 40 and 10 ms needs 80, but 40 ms needs 256, not 320. The ceiling does not grow with the
  // step: it is 15360 at 5, 10 and 40 ms and 8192 at 100 ms. A step of zero or less refuses even
  // 100 samples, which 10 ms would accept.
  const LengthCase kLengths[] = {
      {79, 10, false},
      {80, 10, true},
      {15360, 10, true},
      {15361, 10, false},
      {0, 10, false},
      {-80, 10, false},
      {441, 10, true},
      {960, 10, true},
      // Other steps: min(8 x step, 256), max(... x 192, 8192).
      {39, 5, false},
      {40, 5, true},
      {15360, 5, true},
      {15361, 5, false},
      {255, 40, false},
      {256, 40, true},
      {15360, 40, true},
      {15361, 40, false},
      {8192, 100, true},
      {8193, 100, false},
      {100, 0, false},
      {100, -10, false},
  };
  for (const LengthCase& c : kLengths) {
    SCOPED_TRACE(::testing::Message() << c.samples << " at " << c.step_ms);
    EXPECT_EQ(IsValidLengthInSample(c.samples, c.step_ms), c.valid);
  }
}

TEST(PcmFormatTest, CallbackFormatsPassEachNonZeroField) {
  struct Case {
    DataCallbackFormat format;
    bool supported;
  };
  // Only zero skips a field's check, so -1 channels is refused. A length meets the same bounds as
  // at a 10 ms step above: 79 fails, with or without a rate, and 80 passes.
  const Case kCases[] = {
      {Format(44100, 1, 441, true), true},
      {Format(22050, 1, 0, true), false},
      {Format(0, 0, 0, true), true},
      {Format(0, 0, 0, false), true},
      {Format(48000, 2, 79, true), false},
      {Format(48000, 2, 80, false), true},
      {Format(48000, 2, 15360, true), true},
      {Format(48000, 2, 15361, true), false},
      {Format(48000, 3, 480, true), false},
      {Format(0, 2, 0, true), true},
      {Format(0, 0, 79, true), false},
      {Format(0, -1, 0, true), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(DataCallbackFormatToString(c.format));
    EXPECT_EQ(IsSupportedCallbackFormat(c.format), c.supported);
  }
}

TEST(PcmFormatTest, TextsAndLengths) {
  EXPECT_EQ(DataCallbackFormatToString(Format(44100, 1, 441, true)),
            "sample_rate: 44100|channels: 1|num_samples: 441|read_only: True");
  EXPECT_EQ(DataCallbackFormatToString(Format(0, 0, 0, false)),
            "sample_rate: 0|channels: 0|num_samples: 0|read_only: False");

  struct Case {
    PcmFormat format;
    const char* text;
    size_t bytes;
    float ms;
  };
  // Bytes are 2 x channels x num_samples, here 2 x 2 x 960 = 3840, so num_samples counts per
  // channel and the rate plays no part. The duration is num_samples x 1000 / rate, as in 100 x
  // 1000 / 16000 = 6.25; a rate of 0 gives 0 ms.
  const Case kCases[] = {
      {{48000, 2, 960},
       "[sample_rate:48000 channels:2 num_samples:960]",
       3840,
       20.0f},
      {{44100, 1, 441},
       "[sample_rate:44100 channels:1 num_samples:441]",
       882,
       10.0f},
      {{22050, 1, 0}, "[sample_rate:22050 channels:1 num_samples:0]", 0, 0.0f},
      {{16000, 1, 100},
       "[sample_rate:16000 channels:1 num_samples:100]",
       200,
       6.25f},
      {{0, 2, 480}, "[sample_rate:0 channels:2 num_samples:480]", 1920, 0.0f},
      {{}, "[sample_rate:0 channels:0 num_samples:0]", 0, 0.0f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.format.ToString(), c.text);
    EXPECT_EQ(c.format.LengthInBytes(), c.bytes);
    EXPECT_FLOAT_EQ(c.format.LengthInMs(), c.ms);
  }
}

TEST(PcmFormatTest, FormatFunctions) {
  AudioFrame frame;
  frame.SetSampleRate(48000);
  frame.SetChannels(2);
  frame.SetSize(3840);
  EXPECT_EQ(GetPcmFormat(frame), (PcmFormat{48000, 2, 960}));
  // The samples per channel come from the byte size, 3840 / (2 x 2) = 960 above; without channels
  // the result is 0.
  frame.SetChannels(0);
  EXPECT_EQ(GetPcmFormat(frame), (PcmFormat{48000, 0, 0}));

  EXPECT_EQ(ConverterToPcmFormat(Format(44100, 1, 0, false)),
            (PcmFormat{44100, 1, 0}));

  const PcmFormat source{48000, 2, 960};
  struct Case {
    DataCallbackFormat format;
    PcmFormat target;
  };
  // A replaced rate does not rescale the length: 960 samples last 20 ms in the source but 60 ms at
  // 16000.
  const Case kCases[] = {
      {Format(0, 0, 0, true), {48000, 2, 960}},
      {Format(16000, 0, 0, true), {16000, 2, 960}},
      {Format(0, 1, 0, false), {48000, 1, 960}},
      {Format(0, 0, 441, true), {48000, 2, 441}},
      {Format(44100, 1, 441, true), {44100, 1, 441}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(DataCallbackFormatToString(c.format));
    EXPECT_EQ(GetPcmFormat(c.format, source), c.target);
  }

  EXPECT_TRUE(IsCallbackFormatEqual(Format(48000, 2, 960, true),
                                    Format(48000, 2, 960, true)));
  EXPECT_FALSE(IsCallbackFormatEqual(Format(48000, 2, 960, true),
                                     Format(48000, 2, 960, false)));
  EXPECT_FALSE(IsCallbackFormatEqual(Format(48000, 2, 960, true),
                                     Format(48000, 2, 480, true)));
  EXPECT_TRUE(Format(1, 2, 3, true) == Format(1, 2, 3, true));
  EXPECT_TRUE(Format(1, 2, 3, true) != Format(1, 2, 3, false));
}

}  // namespace
}  // namespace pcm_format_test
}  // namespace audio
}  // namespace mavel
