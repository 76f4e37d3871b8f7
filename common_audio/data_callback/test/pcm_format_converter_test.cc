/*
 * Tests PcmFormatConverter on its staging, resampling and queueing by writing constant-valued
 * frames and reading whole output blocks. Most tests pass in a factory for a fake converter with
 * exact output lengths, so block counts follow from the rates alone; one test uses the real SILK
 * converter and allows for its filter delay. Other factories give a converter that refuses the
 * rates, or none, to reach the silence and drop paths. Further tests cover unusable frames, the
 * difference between Clear and ZeroBuffer, and allocations once buffers have settled.
 */
#include "common_audio/data_callback/pcm_format_converter.h"

#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace audio {
namespace pcm_format_converter_test {
namespace {

// The default value is not zero, so such audio can be told from silence.
AudioFrame MakeFrame(int rate, int channels, int samples, int16_t value = 1) {
  AudioFrame frame;
  frame.SetSampleRate(rate);
  frame.SetChannels(channels);
  std::vector<int16_t> pcm(static_cast<size_t>(samples) * channels, value);
  frame.SetData(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
  return frame;
}

bool AllSamples(const AudioFrame& frame, int16_t value) {
  const int16_t* pcm = reinterpret_cast<const int16_t*>(frame.GetData());
  for (size_t i = 0; i < frame.GetSize() / 2; ++i) {
    if (pcm[i] != value)
      return false;
  }
  return true;
}

// Converters that copy the first input sample into every output sample of
// the exact length, refuse the rates, or cannot be made at all.
class FakeResampler : public AudioResampleInterface {
 public:
  // Refusal is fixed at construction and shows up as the result of Config.
  explicit FakeResampler(bool refuse) : refuse_(refuse) {}
  bool Config(int in_rate,
              int in_channels,
              int out_rate,
              int out_channels) override {
    // The rates are kept for Resample, which divides by the input rate and therefore needs a
    // Config call first.
    in_rate_ = in_rate;
    out_rate_ = out_rate;
    out_channels_ = out_channels;
    return !refuse_;
  }
  void Resample(const AudioFrame* in, AudioFrame* out) override {
    // Multiplies before dividing, so 441 samples from 44100 to 48000 give exactly 480. Other
    // lengths would be cut down to whole samples; the staged pieces avoid that.
    const size_t samples = in->GetFrameSizeInSample() * out_rate_ / in_rate_;
    out->SetSize(samples * out_channels_ * 2);
    // Needs a non-empty input. One value fills all output channels, which is enough because the
    // test frames are constant.
    const int16_t first = *reinterpret_cast<const int16_t*>(in->GetData());
    int16_t* pcm = out->GetMutablePcm();
    for (size_t i = 0; i < samples * out_channels_; ++i)
      pcm[i] = first;
  }

 private:
  const bool refuse_;
  int in_rate_ = 0;
  int out_rate_ = 0;
  int out_channels_ = 0;
};

// This and the next two are plain functions because ResamplerFactory is a function pointer and
// cannot carry state.
std::unique_ptr<AudioResampleInterface> MakeCopying() {
  return std::make_unique<FakeResampler>(false);
}
std::unique_ptr<AudioResampleInterface> MakeRefusing() {
  return std::make_unique<FakeResampler>(true);
}
std::unique_ptr<AudioResampleInterface> MakeNone() {
  return nullptr;
}

TEST(PcmFormatConverterTest, PreferredInputLengthMapsToWholeOutputSamples) {
  struct Case {
    int samples;
    int in_rate;
    int out_rate;
    int preferred;
  };
  // Lengths are rounded up to a multiple of the input rate divided by the common divisor. From
  // 48000 to 16000 the divisor is 16000 and the step 3, so 481 becomes 483 while 480 stays. A zero
  // length or a zero rate returns the length as given.
  const Case kCases[] = {
      // 44100 / gcd(44100, 48000) = 147.
      {441, 44100, 48000, 441},
      {440, 44100, 48000, 441},
      {100, 44100, 48000, 147},
      // 48000 / gcd = 160.
      {480, 48000, 44100, 480},
      {100, 48000, 44100, 160},
      {481, 48000, 44100, 640},
      {480, 48000, 16000, 480},
      {481, 48000, 16000, 483},
      {441, 44100, 44100, 441},
      {0, 44100, 48000, 0},
      {441, 0, 48000, 441},
      // Coprime rates: nothing to round to.
      {5, 7919, 7907, 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << c.samples << " at " << c.in_rate << " to " << c.out_rate);
    EXPECT_EQ(PcmFormatConverter::PreferredInputLength(c.samples, c.in_rate,
                                                       c.out_rate),
              c.preferred);
  }
}

TEST(PcmFormatConverterTest, StagesInputIntoPreferredPieces) {
  struct Case {
    const char* name;
    PcmFormat input;
    PcmFormat output;
    int preferred;
    // Whole output blocks after each of four writes.
    std::vector<size_t> readable;
  };
  // In the third case pieces of 160 become 147 samples, one block each. Writes of 100 bring the
  // input to 100, 200, 300 and 400 samples, that is 0, 1, 1 and 2 full pieces. With blocks of
  // 1000, the totals 480, 960, 1440 and 1920 give 0, 0, 1 and 1.
  const Case kCases[] = {
      {"441 at 44.1 kHz to 48 kHz",
       {44100, 1, 441},
       {48000, 1, 480},
       441,
       {1, 2, 3, 4}},
      {"480 at 48 kHz to 44.1 kHz",
       {48000, 1, 480},
       {44100, 1, 441},
       480,
       {1, 2, 3, 4}},
      {"100 at 48 kHz to 44.1 kHz",
       {48000, 2, 100},
       {44100, 2, 147},
       160,
       {0, 1, 1, 2}},
      {"same rate, other length",
       {48000, 2, 480},
       {48000, 2, 441},
       480,
       {1, 2, 3, 4}},
      {"same rate, longer blocks",
       {48000, 1, 480},
       {48000, 1, 1000},
       480,
       {0, 0, 1, 1}},
      {"to stereo", {16000, 1, 160}, {32000, 2, 320}, 160, {1, 2, 3, 4}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PcmFormatConverter converter(c.output, &MakeCopying);
    const AudioFrame in = MakeFrame(c.input.sample_rate, c.input.channels,
                                    c.input.number_of_samples, 7);
    std::vector<size_t> readable;
    for (int i = 0; i < 4; ++i) {
      converter.Write(in);
      readable.push_back(converter.ReadableFrameCount());
    }
    // Checked after the writes, because the piece length is worked out from the input format and
    // is 0 before any input.
    EXPECT_EQ(converter.preferred_input_length(), c.preferred);
    EXPECT_EQ(readable, c.readable);
    std::unique_ptr<AudioFrame> block = converter.Read();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->GetSize(), c.output.LengthInBytes());
    EXPECT_EQ(block->GetSampleRate(), c.output.sample_rate);
    EXPECT_EQ(block->GetChannels(), c.output.channels);
    EXPECT_TRUE(AllSamples(*block, 7));
    // A read takes exactly one block. Each case ends with at least one readable block, so the
    // subtraction cannot wrap.
    EXPECT_EQ(converter.ReadableFrameCount(), c.readable.back() - 1);
  }
}

TEST(PcmFormatConverterTest, ConvertsWithTheSilkResampler) {
  // 10 ms blocks at 44.1 kHz to 20 ms at 48 kHz stereo, with the real
  // converter: lengths follow the rates exactly.
  PcmFormatConverter converter({48000, 2, 960});
  const AudioFrame in = MakeFrame(44100, 1, 441, 1000);
  size_t blocks = 0;
  for (int i = 0; i < 50; ++i) {
    converter.Write(in);
    // Each block read belongs to the loop and is freed after its turn; null ends the loop when
    // less than a whole block is left.
    while (std::unique_ptr<AudioFrame> block = converter.Read()) {
      // 960 samples of two channels at two bytes each are 3840 bytes.
      EXPECT_EQ(block->GetSize(), 3840u);
      ++blocks;
    }
  }
  // 500 ms in: 25 blocks, one of them possibly held back by the filter.
  EXPECT_GE(blocks, 24u);
  EXPECT_LE(blocks, 25u);
}

TEST(PcmFormatConverterTest, RefusedRatesGiveSilenceAndNoConverterNothing) {
  PcmFormatConverter refusing({48000, 1, 480}, &MakeRefusing);
  PcmFormatConverter none({48000, 1, 480}, &MakeNone);
  const AudioFrame in = MakeFrame(44100, 1, 441, 5);
  // 441 samples at 44.1 kHz convert to 480, so the refusing converter must still yield one whole
  // block, filled with zeros.
  refusing.Write(in);
  none.Write(in);
  std::unique_ptr<AudioFrame> block = refusing.Read();
  ASSERT_TRUE(block);
  EXPECT_TRUE(AllSamples(*block, 0));
  EXPECT_EQ(none.ReadableFrameCount(), 0u);
  // Input already in the output format needs no converter.
  none.Write(MakeFrame(48000, 1, 480, 5));
  // Stops the test here if no block is ready, as the next line dereferences the result of Read.
  ASSERT_EQ(none.ReadableFrameCount(), 1u);
  EXPECT_TRUE(AllSamples(*none.Read(), 5));
}

TEST(PcmFormatConverterTest, IgnoresFramesItCannotConvert) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to this function pointer, and each frame is
    // built when its case runs.
    AudioFrame (*make)();
  };
  const Case kCases[] = {
      {"empty", [] { return MakeFrame(48000, 1, 0); }},
      {"no rate", [] { return MakeFrame(0, 1, 480); }},
      {"no channels",
       [] {
         AudioFrame f = MakeFrame(48000, 1, 480);
         f.SetChannels(0);
         return f;
       }},
      {"not PCM",
       [] {
         AudioFrame f = MakeFrame(48000, 1, 480);
         f.SetAudioFrameFormat(kAudioCodecFormatOpus);
         return f;
       }},
      {"partial sample frame",
       [] {
         AudioFrame f = MakeFrame(48000, 2, 480);
         // 480 stereo samples take 1920 bytes. Two more add a value for one channel only: whole as
         // 16-bit data, but not as a sample frame.
         f.SetSize(1922);
         return f;
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PcmFormatConverter converter({48000, 1, 480}, &MakeCopying);
    converter.Write(c.make());
    EXPECT_EQ(converter.ReadableFrameCount(), 0u);
    EXPECT_EQ(converter.Read(), nullptr);
  }
  // An output length of 0 must report no blocks and read as null instead of dividing by zero or
  // handing out empty blocks.
  PcmFormatConverter no_length({48000, 1, 0}, &MakeCopying);
  no_length.Write(MakeFrame(48000, 1, 480));
  EXPECT_EQ(no_length.ReadableFrameCount(), 0u);
  EXPECT_EQ(no_length.Read(), nullptr);
}

TEST(PcmFormatConverterTest, ClearEmptiesAndZeroBufferSilences) {
  PcmFormatConverter converter({48000, 1, 480}, &MakeCopying);
  // 1.5 blocks in the output ring, a piece in staging.
  for (int i = 0; i < 3; ++i)
    converter.Write(MakeFrame(48000, 1, 240, 9));
  // The three writes total 720 samples. Silencing keeps that amount, so one block of 480 stays
  // readable and 240 zeros remain for the next one.
  converter.ZeroBuffer();
  EXPECT_EQ(converter.ReadableFrameCount(), 1u);
  std::unique_ptr<AudioFrame> block = converter.Read();
  ASSERT_TRUE(block);
  EXPECT_TRUE(AllSamples(*block, 0));
  converter.Write(MakeFrame(48000, 1, 240, 9));
  block = converter.Read();
  ASSERT_TRUE(block);
  // The zeroed half first, then the new audio.
  const int16_t* pcm = reinterpret_cast<const int16_t*>(block->GetData());
  // Samples 239 and 240 lie on either side of the seam between the 240 kept zeros and the 240 new
  // samples.
  EXPECT_EQ(pcm[239], 0);
  EXPECT_EQ(pcm[240], 9);

  converter.Write(MakeFrame(48000, 1, 480, 9));
  // The block just written was ready to read; Clear has to drop it. The next write uses another
  // value, so a leftover 9 would be noticed.
  converter.Clear();
  EXPECT_EQ(converter.ReadableFrameCount(), 0u);
  converter.Write(MakeFrame(48000, 1, 480, 3));
  ASSERT_EQ(converter.ReadableFrameCount(), 1u);
  EXPECT_TRUE(AllSamples(*converter.Read(), 3));
}

TEST(PcmFormatConverterTest, AllocatesNothingOnceRunning) {
  struct Case {
    const char* name;
    PcmFormat input;
    PcmFormat output;
  };
  // The staged case covers uneven work: pieces of 160 give 147 samples, and three of them fill a
  // block of 441, so some writes convert nothing and some deliver a block.
  const Case kCases[] = {
      {"rebuffering", {48000, 2, 480}, {48000, 2, 441}},
      {"resampling", {44100, 1, 441}, {48000, 2, 960}},
      {"staged resampling", {48000, 1, 100}, {44100, 1, 441}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PcmFormatConverter converter(c.output, &MakeCopying);
    const AudioFrame in = MakeFrame(c.input.sample_rate, c.input.channels,
                                    c.input.number_of_samples);
    // Kept across rounds so that its storage can be reused; the form of Read that returns a new
    // frame would allocate for each block.
    AudioFrame out;
    size_t read = 0;
    for (int round = 0; round < 200; ++round) {
      mav_testing::ScopedAllocationCounter counter;
      converter.Write(in);
      while (converter.Read(&out))
        ++read;
      // Rings and work frames may still grow in the first 100 rounds, so their allocations are not
      // held against the converter.
      if (round >= 100) {
        ASSERT_EQ(counter.total(), 0) << round;
      }
    }
    // Without a delivered block, the absence of allocations would prove little.
    EXPECT_GT(read, 0u);
  }
}

}  // namespace
}  // namespace pcm_format_converter_test
}  // namespace audio
}  // namespace mavel
