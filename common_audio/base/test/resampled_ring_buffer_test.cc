/*
 * Checks a byte ring that converts 16-bit PCM from an input format to an output format as it is
 * written, so sizes and reads are in output bytes. The tests set both formats, write ramps whose
 * samples are easy to recognise, then read back or ask for the size. Where conversion matters, a
 * fake converter is handed to the ring and reports through a Log that the test keeps. Changing a
 * format empties the ring, so formats are set before data is written.
 */
#include "common_audio/base/resampled_ring_buffer.h"

#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace audio {
namespace resampled_ring_buffer_test {
namespace {

// Counting up from 1 makes neighbouring samples differ and keeps zero out of the short ramps used
// here, so real data cannot be mistaken for silence.
std::vector<int16_t> Ramp(size_t samples, int16_t first = 1) {
  std::vector<int16_t> out(samples);
  for (size_t i = 0; i < samples; ++i)
    out[i] = static_cast<int16_t>(first + i);
  return out;
}

const uint8_t* Bytes(const std::vector<int16_t>& v) {
  return reinterpret_cast<const uint8_t*>(v.data());
}

// Nearest-sample converter that records how it was set up; it refuses the
// rates when told to.
class FakeResampler : public AudioResampleInterface {
 public:
  // Kept outside the converter because the ring takes ownership of that object. The tests declare
  // the Log before the ring, so it outlives the pointer held here.
  struct Log {
    int configs = 0;
    int resamples = 0;
    int in_rate = 0;
    int in_channels = 0;
    int out_rate = 0;
    int out_channels = 0;
    int frame_rate = 0;
    int frame_channels = 0;
  };
  FakeResampler(Log* log, bool refuse) : log_(log), refuse_(refuse) {}

  bool Config(int in_rate,
              int in_channels,
              int out_rate,
              int out_channels) override {
    ++log_->configs;
    log_->in_rate = in_rate;
    log_->in_channels = in_channels;
    log_->out_rate = out_rate;
    log_->out_channels = out_channels;
    return !refuse_;
  }

  void Resample(const AudioFrame* in, AudioFrame* out) override {
    ++log_->resamples;
    log_->frame_rate = in->GetSampleRate();
    log_->frame_channels = in->GetChannels();
    // Two bytes per sample: 882 bytes of mono are 441 frames, which become 441 * 48000 / 44100 =
    // 480 frames and, in stereo, 1920 bytes.
    const size_t in_frames = in->GetSize() / 2 / log_->in_channels;
    const size_t out_frames = in_frames * log_->out_rate / log_->in_rate;
    // The output is sized before its data pointer is taken, so the loop writes into a buffer of
    // the final length.
    out->SetSize(out_frames * 2 * log_->out_channels);
    const int16_t* src = reinterpret_cast<const int16_t*>(in->GetData());
    int16_t* dst = out->GetMutablePcm();
    for (size_t f = 0; f < out_frames; ++f) {
      // Rounds down to an input frame, so the index stays in range: output frame 479 at 48000 Hz
      // reads input frame 440 of 441 at 44100 Hz.
      const size_t from = f * log_->in_rate / log_->out_rate;
      // Each output channel gets the first input channel; the others are ignored.
      for (int c = 0; c < log_->out_channels; ++c)
        dst[f * log_->out_channels + c] = src[from * log_->in_channels];
    }
  }

 private:
  Log* const log_;
  const bool refuse_;
};

TEST(ResampledRingBufferTest, EqualFormatsStoreBytesUnchanged) {
  ResampledRingBuffer ring(48000);
  ring.SetInputParams(48000, 2);
  ring.SetOutputParams(48000, 2);
  const std::vector<int16_t> in = Ramp(1920);
  EXPECT_EQ(ring.Write(Bytes(in), 3840), 3840u);
  AudioFrame frame;
  frame.SetData(Bytes(in), 1000);
  // A write through the frame overload lands behind the raw bytes, giving 3840 + 1000 = 4840.
  EXPECT_EQ(ring.Write(&frame), 1000u);
  EXPECT_EQ(ring.GetSize(), 4840u);

  std::vector<int16_t> out(1920);
  // All or nothing.
  EXPECT_EQ(ring.Read(reinterpret_cast<uint8_t*>(out.data()), 4842), 0u);
  // The refused read just before consumed nothing, so this one still starts at the first byte
  // written.
  EXPECT_EQ(ring.Read(reinterpret_cast<uint8_t*>(out.data()), 3840), 3840u);
  EXPECT_EQ(out, in);
  EXPECT_EQ(ring.GetSize(), 1000u);

  // The same values again keep what is buffered; a change empties it.
  ring.SetOutputParams(48000, 2);
  ring.SetInputParams(48000, 2);
  EXPECT_EQ(ring.GetSize(), 1000u);
  ring.SetOutputParams(16000, 1);
  EXPECT_EQ(ring.GetSize(), 0u);
  EXPECT_EQ(ring.output_sample_rate(), 16000);
  EXPECT_EQ(ring.output_channels(), 1);

  // Matches the new output format, so the next write needs no converter. Afterwards a change of
  // the input channels alone is enough to empty the ring.
  ring.SetInputParams(16000, 1);
  ASSERT_EQ(ring.Write(Bytes(in), 640), 640u);
  ring.SetInputParams(16000, 2);
  EXPECT_EQ(ring.GetSize(), 0u);
}

TEST(ResampledRingBufferTest, StoresWhatFitsAndRefusesBadInput) {
  ResampledRingBuffer ring(1000);
  ring.SetInputParams(16000, 1);
  ring.SetOutputParams(16000, 1);
  const std::vector<int16_t> in = Ramp(800);
  struct Case {
    const char* name;
    const uint8_t* data;
    size_t bytes;
    size_t stored;
  };
  // The cases share one ring that is not drained between them, so their order matters: 640 bytes
  // leave 360 free, the next 640 are cut to 360, and then even 2 bytes find no room.
  const Case kCases[] = {
      {"null", nullptr, 640, 0},
      {"empty", Bytes(in), 0, 0},
      {"odd", Bytes(in), 641, 0},
      {"fits", Bytes(in), 640, 640},
      {"partly fits", Bytes(in), 640, 360},
      {"full", Bytes(in), 2, 0},
      {"larger than any ring", Bytes(in), size_t{1} << 33, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ring.Write(c.data, c.bytes), c.stored);
  }
  EXPECT_EQ(ring.GetSize(), 1000u);
  EXPECT_EQ(ring.Write(static_cast<const AudioFrame*>(nullptr)), 0u);

  std::vector<uint8_t> out(1000);
  EXPECT_EQ(ring.Read(nullptr, 10), 0u);
  EXPECT_EQ(ring.Read(out.data(), 0), 0u);
  EXPECT_EQ(ring.Read(out.data(), 1000), 1000u);
  // The ring now holds the first 640 bytes of the ramp followed by its first 360 again, from the
  // write that was cut short.
  EXPECT_EQ(memcmp(out.data(), Bytes(in), 640), 0);
  EXPECT_EQ(memcmp(out.data() + 640, Bytes(in), 360), 0);

  ring.Clear();
  EXPECT_EQ(ring.GetSize(), 0u);
}

TEST(ResampledRingBufferTest, SizeInMsOfTheOutputFormat) {
  struct Case {
    int sample_rate;
    int channels;
    size_t bytes;
    int ms;
  };
  // At 48000 Hz stereo one millisecond is 48 * 2 * 2 = 192 bytes, and the result rounds down: 192
  // bytes give 1 and anything less gives 0. At 8000 Hz mono it is 16 bytes, so 18 still give 1.
  const Case kCases[] = {
      {48000, 2, 19200, 100}, {48000, 2, 191, 0},     {48000, 2, 192, 1},
      {16000, 1, 640, 20},    {44100, 2, 17640, 100}, {44100, 1, 882, 10},
      {8000, 1, 18, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << c.sample_rate << "/" << c.channels << " " << c.bytes);
    ResampledRingBuffer ring(40000);
    ring.SetInputParams(c.sample_rate, c.channels);
    ring.SetOutputParams(c.sample_rate, c.channels);
    const std::vector<int16_t> in = Ramp(c.bytes / 2 + 1);
    // Clearing the lowest bit turns 191 into 190, since an odd byte count would be refused
    // outright.
    ASSERT_EQ(ring.Write(Bytes(in), c.bytes & ~size_t{1}),
              c.bytes & ~size_t{1});
    EXPECT_EQ(ring.GetSizeInMS(), c.ms);
  }
}

TEST(ResampledRingBufferTest, IgnoresFormatsWithoutRateOrChannels) {
  ResampledRingBuffer ring(4000);
  ring.SetInputParams(48000, 2);
  ring.SetOutputParams(48000, 2);
  const std::vector<int16_t> in = Ramp(960);
  ASSERT_EQ(ring.Write(Bytes(in), 1920), 1920u);
  // One bad value is enough to reject the pair, and a rejected pair must neither replace the
  // stored format nor empty the buffer.
  const int kBad[][2] = {{0, 2}, {48000, 0}, {-1, 2}, {48000, -2}, {0, 0}};
  for (const auto& bad : kBad) {
    ring.SetInputParams(bad[0], bad[1]);
    ring.SetOutputParams(bad[0], bad[1]);
  }
  EXPECT_EQ(ring.input_sample_rate(), 48000);
  EXPECT_EQ(ring.input_channels(), 2);
  EXPECT_EQ(ring.output_sample_rate(), 48000);
  EXPECT_EQ(ring.output_channels(), 2);
  EXPECT_EQ(ring.GetSize(), 1920u);
  EXPECT_EQ(ring.GetSizeInMS(), 10);
}

TEST(ResampledRingBufferTest, ConvertsWithTheStoredFormatsOnEveryWrite) {
  FakeResampler::Log log;
  ResampledRingBuffer ring(48000, std::make_unique<FakeResampler>(&log, false));
  ring.SetInputParams(44100, 1);
  ring.SetOutputParams(48000, 2);
  const std::vector<int16_t> in = Ramp(441);
  // Config is expected once per Write, not just once per format, so both counters advance together
  // with i.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(ring.Write(Bytes(in), 882), 1920u);
    EXPECT_EQ(log.configs, i);
    EXPECT_EQ(log.resamples, i);
  }
  EXPECT_EQ(log.in_rate, 44100);
  EXPECT_EQ(log.in_channels, 1);
  EXPECT_EQ(log.out_rate, 48000);
  EXPECT_EQ(log.out_channels, 2);
  // The piece handed over is stamped with the input format.
  EXPECT_EQ(log.frame_rate, 44100);
  EXPECT_EQ(log.frame_channels, 1);
  EXPECT_EQ(ring.GetSizeInMS(), 30);

  std::vector<int16_t> out(960);
  ASSERT_EQ(ring.Read(reinterpret_cast<uint8_t*>(out.data()), 1920), 1920u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 1);
  // Sample 958 is the left channel of output frame 479. The index works out to 440, whose ramp
  // value is 441.
  EXPECT_EQ(out[958], in[479 * 44100 / 48000]);

  // A trailing partial sample frame of stereo input is not converted.
  ring.SetInputParams(24000, 2);
  EXPECT_EQ(ring.Write(Bytes(in), 6), 8u);
  EXPECT_EQ(log.in_channels, 2);
}

TEST(ResampledRingBufferTest, RefusedRatesStoreSilenceOfTheConvertedLength) {
  struct Case {
    int in_rate;
    int in_channels;
    int out_rate;
    int out_channels;
    size_t in_bytes;
    size_t stored;
  };
  // Stored sizes follow from whole frames rounded down: 3840 bytes of stereo are 960 frames, a
  // third of that is 320, and in mono this takes 640 bytes.
  const Case kCases[] = {
      {44100, 1, 48000, 2, 882, 1920},
      {48000, 2, 16000, 1, 3840, 640},
      {22050, 1, 48000, 1, 440, 956},  // 220 frames become 478
      {7000, 1, 48000, 1, 140, 960},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.in_rate << " to " << c.out_rate);
    FakeResampler::Log log;
    ResampledRingBuffer ring(48000,
                             std::make_unique<FakeResampler>(&log, true));
    ring.SetInputParams(c.in_rate, c.in_channels);
    ring.SetOutputParams(c.out_rate, c.out_channels);
    const std::vector<int16_t> in = Ramp(c.in_bytes / 2);
    EXPECT_EQ(ring.Write(Bytes(in), c.in_bytes), c.stored);
    // A converter that refuses in Config must not be asked to convert; the ring fills in the
    // silence itself, which keeps the timing of the stream.
    EXPECT_EQ(log.resamples, 0);
    // Filled with 0xff so that the zeros compared below can only have come from the ring.
    std::vector<uint8_t> out(c.stored, 0xff);
    ASSERT_EQ(ring.Read(out.data(), out.size()), c.stored);
    EXPECT_EQ(out, std::vector<uint8_t>(c.stored, 0));
  }
}

TEST(ResampledRingBufferTest, ConvertsNoMoreThanFits) {
  FakeResampler::Log log;
  ResampledRingBuffer ring(1000, std::make_unique<FakeResampler>(&log, false));
  ring.SetInputParams(16000, 1);
  ring.SetOutputParams(48000, 1);
  const std::vector<int16_t> in = Ramp(320);
  // 320 frames would become 960 (1920 bytes); 500 fit, from 166 frames.
  EXPECT_EQ(ring.Write(Bytes(in), 640), 996u);
  // Four bytes are left, room for two output frames. That is less than one input frame at a third
  // of the rate, so nothing is converted and the resample count stays at 1.
  EXPECT_EQ(ring.Write(Bytes(in), 640), 0u);
  EXPECT_EQ(log.resamples, 1);
}

TEST(ResampledRingBufferTest,
     WithoutAConverterDifferingFormatsFollowTheFactory) {
  ResampledRingBuffer ring(48000);
  // The defaults differ: 44100 Hz mono in, stereo out.
  EXPECT_EQ(ring.input_sample_rate(), 44100);
  EXPECT_EQ(ring.input_channels(), 1);
  EXPECT_EQ(ring.output_sample_rate(), 44100);
  EXPECT_EQ(ring.output_channels(), 2);
  const std::vector<int16_t> in = Ramp(441);
  const size_t stored = ring.Write(Bytes(in), 882);
  // Whether a converter can be created decides which result is right. With one, 441 mono frames at
  // an equal rate become 441 * 2 * 2 = 1764 bytes.
  if (!AudioResampleInterface::Create(1)) {
    // Nothing can convert yet: nothing is stored.
    EXPECT_EQ(stored, 0u);
  } else {
    EXPECT_EQ(stored, 1764u);
  }
  EXPECT_EQ(ring.GetSize(), stored);
}

TEST(ResampledRingBufferTest, WritesAndReadsAllocateNothingOnceRunning) {
  FakeResampler::Log log;
  ResampledRingBuffer converting(48000,
                                 std::make_unique<FakeResampler>(&log, false));
  converting.SetInputParams(44100, 1);
  converting.SetOutputParams(48000, 2);
  ResampledRingBuffer refusing(48000,
                               std::make_unique<FakeResampler>(&log, true));
  refusing.SetInputParams(44100, 1);
  refusing.SetOutputParams(48000, 2);
  ResampledRingBuffer plain(48000);
  plain.SetInputParams(48000, 2);
  plain.SetOutputParams(48000, 2);
  const std::vector<int16_t> in = Ramp(960);
  std::vector<uint8_t> out(1920);
  for (int round = 0; round < 3; ++round) {
    // A new counter each round. The first round may still allocate working buffers; the later ones
    // must not, on the converting, the refusing and the plain path alike.
    mav_testing::ScopedAllocationCounter counter;
    for (ResampledRingBuffer* ring : {&converting, &refusing}) {
      ASSERT_EQ(ring->Write(Bytes(in), 882), 1920u);
      // Reading back all that was written leaves the ring empty, so no round runs short of space.
      ASSERT_EQ(ring->Read(out.data(), 1920), 1920u);
    }
    ASSERT_EQ(plain.Write(Bytes(in), 1920), 1920u);
    ASSERT_EQ(plain.Read(out.data(), 1920), 1920u);
    if (round > 0) {
      EXPECT_EQ(counter.total(), 0) << round;
    }
  }
}

}  // namespace
}  // namespace resampled_ring_buffer_test
}  // namespace audio
}  // namespace mavel
