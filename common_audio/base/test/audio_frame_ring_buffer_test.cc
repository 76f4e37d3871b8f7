/*
 * Tests a queue of audio frames that is written frame by frame and read in amounts the reader
 * chooses. MakeFrame fills frames with counting samples and CountsFrom checks them, so a lost,
 * repeated or shifted sample shows up at once. Pointer comparisons tell a queued frame handed out
 * itself from a newly built one. The tests also cover the size bound, refused input, the stream
 * format, silencing, cloning and reads into a caller's frame.
 */
#include "common_audio/base/audio_frame_ring_buffer.h"

#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace audio {
namespace audio_frame_ring_buffer_test {
namespace {

// `bytes` of PCM counting up from `first` (as 16-bit samples).
std::unique_ptr<AudioFrame> MakeFrame(size_t bytes,
                                      int16_t first,
                                      uint32_t timestamp_ms = 0,
                                      int sample_rate = 48000,
                                      int channels = 2) {
  std::vector<int16_t> samples(bytes / 2);
  // The cast wraps past 32767 in long frames; CountsFrom casts the same way, so the two still
  // agree.
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(first + i);
  auto frame = std::make_unique<AudioFrame>();
  frame->SetSampleRate(sample_rate);
  frame->SetChannels(channels);
  frame->SetTimestampInMs(timestamp_ms);
  // A marker: reads that hand out or copy a whole queued frame keep 1000, newly assembled ones
  // show -1 and silenced ones 0.
  frame->SetEnergy(1000);
  frame->SetData(reinterpret_cast<const uint8_t*>(samples.data()), bytes);
  return frame;
}

int16_t SampleAt(const AudioFrame& frame, size_t index) {
  // Copied out because the byte payload need not be aligned for int16_t.
  int16_t v;
  memcpy(&v, frame.GetData() + 2 * index, 2);
  return v;
}

// Whether `frame` holds the samples first, first + 1, ... throughout.
bool CountsFrom(const AudioFrame& frame, int16_t first) {
  for (size_t i = 0; i < frame.GetSize() / 2; ++i) {
    if (SampleAt(frame, i) != static_cast<int16_t>(first + i))
      return false;
  }
  return true;
}

TEST(AudioFrameRingBufferTest, WholeFrameReadsHandOutTheQueuedFrames) {
  AudioFrameRingBuffer ring;
  std::vector<const AudioFrame*> written;
  for (int i = 0; i < 3; ++i) {
    // 10 ms of 48 kHz stereo.
    auto frame = MakeFrame(1920, static_cast<int16_t>(1000 * i), 10 * i);
    // Taken before the move, which empties `frame`; the address is what shows later that the same
    // object came back.
    written.push_back(frame.get());
    EXPECT_EQ(ring.Write(std::move(frame)), 1920u);
  }
  EXPECT_EQ(ring.buffered_bytes(), 5760u);
  EXPECT_FLOAT_EQ(ring.buffered_ms(), 30.0f);
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<AudioFrame> read = ring.ReadInBytes(1920);
    ASSERT_TRUE(read);
    EXPECT_EQ(read.get(), written[i]);
    EXPECT_EQ(read->GetEnergy(), 1000);
    EXPECT_EQ(read->GetTimestampInMs(), 10u * i);
  }
  EXPECT_EQ(ring.buffered_bytes(), 0u);
  EXPECT_FLOAT_EQ(ring.buffered_ms(), 0.0f);
  EXPECT_EQ(ring.ReadInBytes(1920), nullptr);
}

TEST(AudioFrameRingBufferTest, ReadsAcrossFramesTakeTheFrontTimestamp) {
  // One read and what it must return. The first sample is half the bytes read before it, as
  // samples have two bytes.
  struct Read {
    int bytes;
    uint32_t timestamp_ms;
    int16_t first_sample;
    // Index of the written frame handed out itself, or -1 for a new frame.
    int same_as;
  };
  struct Case {
    const char* name;
    // In "one and a half", 2880 bytes take frame 0 and half of frame 1. The next 960 start at
    // sample 1440 and carry frame 1's timestamp, 110, unadjusted for the half already gone. The
    // last 1920 match frame 2 exactly, so that frame itself comes back.
    std::vector<Read> reads;
  };
  // Frames of 1920 bytes with timestamps 100, 110, 120 and samples counting
  // on from 0, 960 and 1920.
  const Case kCases[] = {
      {"halves", {{960, 100, 0, -1}, {960, 100, 480, -1}, {1920, 110, 960, 1}}},
      {"one and a half",
       {{2880, 100, 0, -1}, {960, 110, 1440, -1}, {1920, 120, 1920, 2}}},
      {"all at once", {{5760, 100, 0, -1}}},
      {"thirds then rest",
       {{640, 100, 0, -1},
        {640, 100, 320, -1},
        {640, 100, 640, -1},
        {3840, 110, 960, -1}}},
      {"past the front's middle",
       {{1000, 100, 0, -1}, {1920, 100, 500, -1}, {2840, 110, 1460, -1}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AudioFrameRingBuffer ring;
    // Addresses for comparison only. The ring owns the frames and may have released them, so these
    // must not be dereferenced.
    std::vector<const AudioFrame*> written;
    for (int i = 0; i < 3; ++i) {
      auto frame = MakeFrame(1920, static_cast<int16_t>(960 * i), 100 + 10 * i);
      written.push_back(frame.get());
      ASSERT_EQ(ring.Write(std::move(frame)), 1920u);
    }
    uint32_t left = 5760;
    for (const Read& r : c.reads) {
      SCOPED_TRACE(r.bytes);
      std::unique_ptr<AudioFrame> read = ring.ReadInBytes(r.bytes);
      ASSERT_TRUE(read);
      EXPECT_EQ(read->GetSize(), static_cast<size_t>(r.bytes));
      EXPECT_EQ(read->GetTimestampInMs(), r.timestamp_ms);
      EXPECT_TRUE(CountsFrom(*read, r.first_sample));
      EXPECT_EQ(read->GetSampleRate(), 48000);
      EXPECT_EQ(read->GetChannels(), 2);
      if (r.same_as >= 0) {
        EXPECT_EQ(read.get(), written[r.same_as]);
      } else {
        // An assembled frame does not inherit the 1000 of the frames it was cut from.
        EXPECT_EQ(read->GetEnergy(), -1);
        for (const AudioFrame* w : written)
          EXPECT_NE(read.get(), w);
      }
      left -= r.bytes;
      EXPECT_EQ(ring.buffered_bytes(), left);
      // 48 frames a millisecond, two channels and two bytes a sample make 192 bytes.
      EXPECT_NEAR(ring.buffered_ms(), left / 192.0f, 1e-3);
    }
  }
}

// The bound is 1,920,000 bytes: 10 s of 48 kHz stereo at 192,000 bytes a second.
TEST(AudioFrameRingBufferTest, HoldsAtMostTenSecondsOfStereo) {
  AudioFrameRingBuffer ring;
  // 999 frames of 1920 bytes and one of 920: 1,919,000 bytes.
  for (int i = 0; i < 999; ++i)
    ASSERT_EQ(ring.Write(MakeFrame(1920, 0)), 1920u);
  ASSERT_EQ(ring.Write(MakeFrame(920, 0)), 920u);
  ASSERT_EQ(ring.buffered_bytes(), 1919000u);

  // Only 1000 bytes are free, so the frame is refused whole instead of being cut to fit. The
  // cloning overload must keep the same bound.
  EXPECT_EQ(ring.Write(MakeFrame(1920, 0)), 0u);
  EXPECT_EQ(ring.Write(*MakeFrame(1920, 0)), 0u);
  EXPECT_EQ(ring.buffered_bytes(), 1919000u);
  // Fills the ring to exactly the bound, which is allowed; after that even one more sample is
  // refused.
  EXPECT_EQ(ring.Write(MakeFrame(1000, 0)), 1000u);
  EXPECT_EQ(ring.buffered_bytes(), AudioFrameRingBuffer::kMaxBufferedBytes);
  EXPECT_EQ(ring.Write(MakeFrame(2, 0)), 0u);
  // 999 + 1 + 1 accepted frames; the refused ones leave no trace in the count.
  EXPECT_EQ(ring.frame_count(), 1001u);
  EXPECT_NEAR(ring.buffered_ms(), 10000.0f, 0.1f);

  // A frame larger than the whole bound, into an empty ring.
  AudioFrameRingBuffer empty;
  EXPECT_EQ(empty.Write(MakeFrame(1920002, 0)), 0u);
  EXPECT_EQ(empty.Write(MakeFrame(1920000, 0)), 1920000u);
}

TEST(AudioFrameRingBufferTest, RefusesFramesItCannotRead) {
  struct Case {
    const char* name;
    // A factory, because each case needs two frames: one to move into the ring and one to pass by
    // reference.
    std::unique_ptr<AudioFrame> (*make)();
  };
  const Case kCases[] = {
      {"null", [] { return std::unique_ptr<AudioFrame>(); }},
      {"no sample rate", [] { return MakeFrame(1920, 0, 0, 0, 2); }},
      {"no channels", [] { return MakeFrame(1920, 0, 0, 48000, 0); }},
      {"negative rate", [] { return MakeFrame(1920, 0, 0, -48000, 2); }},
      {"odd bytes",
       [] {
         auto frame = MakeFrame(1920, 0);
         // Shortened afterwards: MakeFrame(1919, 0) would build 959 samples, 1918 bytes, and copy
         // one byte past them.
         frame->SetSize(1919);
         return frame;
       }},
      {"empty", [] { return MakeFrame(0, 0); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AudioFrameRingBuffer ring;
    EXPECT_EQ(ring.Write(c.make()), 0u);
    // The null case has nothing to dereference, so it skips the overload taking a reference.
    if (std::unique_ptr<AudioFrame> frame = c.make()) {
      EXPECT_EQ(ring.Write(*frame), 0u);
    }
    EXPECT_EQ(ring.buffered_bytes(), 0u);
    EXPECT_EQ(ring.frame_count(), 0u);
    // A refused frame must not set the stream format either, so rate and channels stay at 0.
    EXPECT_EQ(ring.sample_rate(), 0);
    EXPECT_EQ(ring.channels(), 0);
    EXPECT_EQ(ring.ReadInMs(10), nullptr);
  }
}

TEST(AudioFrameRingBufferTest, RefusedReadsTakeNothing) {
  AudioFrameRingBuffer ring;
  EXPECT_EQ(ring.ReadInBytes(2), nullptr);
  EXPECT_EQ(ring.ReadInMs(20), nullptr);
  ASSERT_EQ(ring.Write(MakeFrame(1920, 0)), 1920u);
  // Zero, negative and odd sizes, one sample more than is buffered, and both ends of the int
  // range.
  for (int bytes : {0, -2, 1, 961, 1922, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(ring.ReadInBytes(bytes), nullptr);
  }
  // 11 ms needs 2112 bytes and 1920 are there. INT32_MAX ms times 192 bytes does not fit in 32
  // bits, so the size must not wrap into a readable one.
  for (int ms : {0, -10, 11, INT32_MAX}) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(ring.ReadInMs(ms), nullptr);
  }
  EXPECT_EQ(ring.buffered_bytes(), 1920u);
  EXPECT_TRUE(ring.ReadInMs(10));
}

TEST(AudioFrameRingBufferTest, ReadInMsAsksForTheFormatsBytes) {
  struct Case {
    int sample_rate;
    int channels;
    int ms;
    size_t bytes;
  };
  // Part frames are cut off: 10 ms of 22050 Hz mono is 220.5 frames, so 220 frames or 440 bytes
  // are read. Six channels at 8000 Hz give 40 frames of 12 bytes in 5 ms.
  const Case kCases[] = {
      {48000, 2, 20, 3840}, {48000, 2, 10, 1920}, {48000, 1, 20, 1920},
      {44100, 1, 10, 882},  {44100, 2, 20, 3528}, {16000, 1, 20, 640},
      {22050, 1, 10, 440},  {8000, 6, 5, 480},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.sample_rate << "/" << c.channels);
    AudioFrameRingBuffer ring;
    ASSERT_GT(ring.Write(MakeFrame(8000, 0, 0, c.sample_rate, c.channels)), 0u);
    std::unique_ptr<AudioFrame> read = ring.ReadInMs(c.ms);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetSize(), c.bytes);
    EXPECT_EQ(ring.buffered_bytes(), 8000 - c.bytes);
  }
}

TEST(AudioFrameRingBufferTest, FormatComesFromTheFirstFrameIntoAnEmptyRing) {
  AudioFrameRingBuffer ring;
  ASSERT_EQ(ring.Write(MakeFrame(1920, 0, 0, 48000, 2)), 1920u);
  // Another format behind the first is queued as it is.
  auto other = MakeFrame(320, 0, 0, 16000, 1);
  other->SetAudioFrameFormat(kAudioCodecFormatOpus);
  ASSERT_EQ(ring.Write(std::move(other)), 320u);
  EXPECT_EQ(ring.sample_rate(), 48000);
  EXPECT_EQ(ring.channels(), 2);
  EXPECT_EQ(ring.format(), kAudioCodecFormatPCM);
  // Each frame counts at its own format: 1920 bytes of 48 kHz stereo and 320 of 16 kHz mono are 10
  // ms each. At the ring's format the 2240 bytes would be under 12 ms.
  EXPECT_FLOAT_EQ(ring.buffered_ms(), 20.0f);

  ring.Clear();
  EXPECT_EQ(ring.buffered_bytes(), 0u);
  EXPECT_FLOAT_EQ(ring.buffered_ms(), 0.0f);
  EXPECT_EQ(ring.frame_count(), 0u);
  EXPECT_EQ(ring.sample_rate(), 48000);
  EXPECT_EQ(ring.channels(), 2);
  // Still known after Clear, though nothing is there to read.
  EXPECT_EQ(ring.ReadInMs(10), nullptr);

  // The ring is empty again, so this frame replaces the format that Clear kept.
  ASSERT_EQ(ring.Write(MakeFrame(882, 7, 55, 44100, 1)), 882u);
  EXPECT_EQ(ring.sample_rate(), 44100);
  EXPECT_EQ(ring.channels(), 1);
  std::unique_ptr<AudioFrame> read = ring.ReadInMs(5);
  ASSERT_TRUE(read);
  // 5 ms at 44100 Hz is 220.5 frames, cut to 220.
  EXPECT_EQ(read->GetSize(), 440u);
  EXPECT_EQ(read->GetTimestampInMs(), 55u);
  EXPECT_TRUE(CountsFrom(*read, 7));
}

TEST(AudioFrameRingBufferTest, ZeroBufferSilencesEveryFrameAndKeepsTheAmount) {
  AudioFrameRingBuffer ring;
  // The samples run from 1 to 960, none of them zero, so zeros found later come from ZeroBuffer.
  ASSERT_EQ(ring.Write(MakeFrame(1920, 1)), 1920u);
  ASSERT_EQ(ring.Write(MakeFrame(1920, 1)), 1920u);
  // Leaves the front frame partly read, so silencing must keep the read position: 3840 - 100 =
  // 3740 bytes remain.
  ASSERT_TRUE(ring.ReadInBytes(100));
  ring.ZeroBuffer();
  EXPECT_EQ(ring.buffered_bytes(), 3740u);
  std::unique_ptr<AudioFrame> rest = ring.ReadInBytes(1820);
  ASSERT_TRUE(rest);
  std::unique_ptr<AudioFrame> last = ring.ReadInBytes(1920);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->GetEnergy(), 0);
  for (const AudioFrame* f : {rest.get(), last.get()}) {
    for (size_t i = 0; i < f->GetSize() / 2; ++i)
      ASSERT_EQ(SampleAt(*f, i), 0) << i;
  }
}

TEST(AudioFrameRingBufferTest, WritingByReferenceQueuesAClone) {
  AudioFrameRingBuffer ring;
  std::unique_ptr<AudioFrame> source = MakeFrame(1920, 5, 77);
  ASSERT_EQ(ring.Write(*source), 1920u);
  // Silencing the queue while the source keeps its samples shows that the two do not share a
  // payload.
  ring.ZeroBuffer();
  EXPECT_TRUE(CountsFrom(*source, 5));
  std::unique_ptr<AudioFrame> read = ring.ReadInBytes(1920);
  ASSERT_TRUE(read);
  EXPECT_NE(read.get(), source.get());
  EXPECT_EQ(read->GetTimestampInMs(), 77u);
  EXPECT_EQ(SampleAt(*read, 0), 0);
}

// Runs the same writes and reads four times to show that frames and their storage are reused once
// the ring has warmed up.
TEST(AudioFrameRingBufferTest, ReadsIntoTheCallersFrameWithoutAllocating) {
  AudioFrameRingBuffer ring;
  std::unique_ptr<AudioFrame> source = MakeFrame(1920, 0, 40);
  AudioFrame out;
  EXPECT_FALSE(ring.ReadInBytes(960, &out));
  EXPECT_FALSE(ring.ReadInBytes(960, nullptr));
  for (int round = 0; round < 4; ++round) {
    mav_testing::ScopedAllocationCounter counter;
    // A new timestamp each round exposes a reused frame that still carries the last round's
    // description.
    source->SetTimestampInMs(40 + round);
    ASSERT_EQ(ring.Write(*source), 1920u);
    ASSERT_EQ(ring.Write(*source), 1920u);
    // Half, half, then the whole second frame with its own description.
    ASSERT_TRUE(ring.ReadInBytes(960, &out));
    EXPECT_EQ(out.GetEnergy(), -1);
    EXPECT_EQ(out.GetTimestampInMs(), 40u + round);
    EXPECT_TRUE(CountsFrom(out, 0));
    ASSERT_TRUE(ring.ReadInBytes(960, &out));
    EXPECT_TRUE(CountsFrom(out, 480));
    ASSERT_TRUE(ring.ReadInBytes(1920, &out));
    EXPECT_EQ(out.GetEnergy(), 1000);
    EXPECT_EQ(out.GetSize(), 1920u);
    EXPECT_TRUE(CountsFrom(out, 0));
    EXPECT_FALSE(ring.ReadInBytes(2, &out));
    // The first round may allocate while the ring and `out` get their storage; later rounds must
    // manage with that.
    if (round > 0) {
      EXPECT_EQ(counter.total(), 0) << round;
    }
  }
  EXPECT_EQ(ring.buffered_bytes(), 0u);
}

}  // namespace
}  // namespace audio_frame_ring_buffer_test
}  // namespace audio
}  // namespace mavel
