#include "audio/device/fine_audio_buffer.h"

#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "audio/test/fake_audio_preprocessor.h"
#include "audio/test/recording_dump_sink.h"
#include "gtest/gtest.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace audio {
namespace fine_audio_buffer_test {
namespace {

struct Request {
  int frames;
  // What the request should give.
  int pulls;  // pulls made during this request
  int delay_ms;
  bool silent;
  // The ramp value of the first sample when not silent.
  int first = 0;
};

struct PlayoutCase {
  const char* name;
  int sample_rate;
  int channels;
  bool low_latency;
  int short_at;
  // ClearPlayout before the request with this index (-1: never).
  int clear_before;
  std::vector<Request> requests;
};

TEST(FineAudioBufferPlayoutTest, RequestsAreServedFromWholeChunks) {
  const PlayoutCase kCases[] = {
      // 512 frames = 2048 bytes of one 3840-byte chunk: 1792 bytes, 9 ms left.
      {"512 frames of 48 kHz stereo",
       48000,
       2,
       false,
       0,
       -1,
       {{512, 1, 9, false, 0},
        {512, 1, 18, false, 1024},
        {512, 0, 8, false, 2048},
        {512, 1, 17, false, 3072}}},
      // 10 ms chunks of 441 frames; 512 frames take two.
      {"44.1 kHz mono, low latency",
       44100,
       1,
       true,
       0,
       -1,
       {{512, 2, 8, false, 0}, {441, 1, 8, false, 512}}},
      // The second pull answers short: that request is silence, the 1792
      // buffered bytes (and the delay) stay, and the next request starts
      // with them.
      {"short chunk",
       48000,
       2,
       false,
       2,
       -1,
       {{512, 1, 9, false, 0}, {512, 1, 9, true}, {512, 1, 18, false, 1024}}},
      // After ClearPlayout the next request starts from an empty buffer.
      {"cleared",
       48000,
       2,
       false,
       0,
       1,
       {{512, 1, 9, false, 0}, {512, 1, 9, false, 1920}}},
      {"request of exactly one chunk",
       16000,
       1,
       false,
       0,
       -1,
       {{320, 1, 0, false, 0}, {320, 1, 0, false, 320}}},
      // Bad formats give silence and never reach the engine.
      {"no sample rate", 0, 2, false, 0, -1, {{512, 0, 0, true}}},
      {"no channels", 48000, 0, false, 0, -1, {{512, 0, 0, true}}},
  };
  for (const PlayoutCase& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeAudioPreprocessor engine;
    engine.set_short_at(c.short_at);
    FineAudioBuffer buffer(&engine);
    for (size_t i = 0; i < c.requests.size(); ++i) {
      SCOPED_TRACE("request " + std::to_string(i));
      const Request& r = c.requests[i];
      if (static_cast<int>(i) == c.clear_before) {
        buffer.ClearPlayout();
        EXPECT_EQ(buffer.GetPlayoutBufferDelayMs(), 0);
      }
      const size_t bytes =
          static_cast<size_t>(r.frames) * std::max(c.channels, 1) * 2;
      std::vector<int16_t> out(bytes / 2, 0x5555);
      const int pulls_before = engine.pulls();
      buffer.GetPlayoutData(c.sample_rate, c.channels,
                            reinterpret_cast<uint8_t*>(out.data()), bytes,
                            c.low_latency);
      EXPECT_EQ(engine.pulls() - pulls_before, r.pulls);
      EXPECT_EQ(buffer.GetPlayoutBufferDelayMs(), r.delay_ms);
      for (size_t s = 0; s < out.size(); ++s) {
        const int16_t want =
            r.silent ? 0 : static_cast<int16_t>(r.first + static_cast<int>(s));
        ASSERT_EQ(out[s], want) << "sample " << s;
      }
    }
  }
}

TEST(FineAudioBufferPlayoutTest, SteadyPlayoutAllocatesNothing) {
  FakeAudioPreprocessor engine;
  FineAudioBuffer buffer(&engine);
  std::vector<uint8_t> out(2048);
  for (int i = 0; i < 10; ++i)
    buffer.GetPlayoutData(48000, 2, out.data(), out.size(), false);
  mav_testing::ScopedAllocationCounter counter;
  for (int i = 0; i < 200; ++i)
    buffer.GetPlayoutData(48000, 2, out.data(), out.size(), false);
  EXPECT_EQ(counter.total(), 0);
}

std::vector<int16_t> Ramp(size_t count, int start = 0) {
  std::vector<int16_t> v(count);
  for (size_t i = 0; i < count; ++i)
    v[i] = static_cast<int16_t>(start + static_cast<int>(i));
  return v;
}

bool Deliver(FineAudioBuffer* buffer,
             int sample_rate,
             int channels,
             const std::vector<int16_t>& pcm) {
  return buffer->DeliverRecordedData(
      sample_rate, channels, reinterpret_cast<const uint8_t*>(pcm.data()),
      pcm.size() * 2, 0);
}

TEST(FineAudioBufferCaptureTest, RequestedRatesRiseToASupportedOne) {
  NullDumpSink dumps;  // the process's dump writer stays out
  struct Case {
    int requested;
    int fine;
  };
  const Case kCases[] = {{8000, 16000},  {16000, 16000}, {22050, 32000},
                         {44100, 44100}, {48000, 48000}, {96000, 48000}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(FineAudioBuffer::FineSampleRate(c.requested), c.fine);
    // One second of 10 ms device buffers comes out as 20 ms blocks of the
    // fine rate; a resampler may hold a little back.
    FakeAudioPreprocessor engine;
    FineAudioBuffer buffer(&engine);
    buffer.SetOutputRecordDataParams(c.requested, 1, false);
    const std::vector<int16_t> pcm = Ramp(c.requested / 100);
    for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(Deliver(&buffer, c.requested, 1, pcm));
    EXPECT_GE(engine.captured(), 48);
    EXPECT_LE(engine.captured(), 50);
    for (const FakeAudioPreprocessor::Block& b : engine.blocks()) {
      ASSERT_EQ(b.sample_rate, c.fine);
      ASSERT_EQ(b.channels, 1);
      ASSERT_EQ(b.bytes, static_cast<size_t>(c.fine / 50 * 2));
    }
  }
}

TEST(FineAudioBufferCaptureTest, DeviceBuffersAreRebufferedInto20MsBlocks) {
  NullDumpSink dumps;  // the process's dump writer stays out
  struct Case {
    int sample_rate;
    int channels;
    int device_frames;
    int deliveries;
    int blocks;
  };
  const Case kCases[] = {
      {48000, 2, 512, 10, 5},  // 5120 frames: five 960-frame blocks
      {48000, 1, 960, 3, 3},   // exactly one block each
      {16000, 1, 160, 3, 1},   // 480 frames: one 320-frame block
      {44100, 2, 1024, 4, 4},  // 4096 frames: four 882-frame blocks
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.sample_rate << " " << c.channels << " "
                                    << c.device_frames);
    FakeAudioPreprocessor engine;
    FineAudioBuffer buffer(&engine);
    buffer.SetOutputRecordDataParams(c.sample_rate, c.channels, false);
    int next = 0;
    for (int i = 0; i < c.deliveries; ++i) {
      const std::vector<int16_t> pcm =
          Ramp(static_cast<size_t>(c.device_frames) * c.channels, next);
      next += c.device_frames * c.channels;
      ASSERT_TRUE(Deliver(&buffer, c.sample_rate, c.channels, pcm));
    }
    ASSERT_EQ(engine.captured(), c.blocks);
    const int block_samples = c.sample_rate / 50 * c.channels;
    for (int i = 0; i < c.blocks; ++i) {
      EXPECT_EQ(engine.blocks()[i].bytes,
                static_cast<size_t>(block_samples * 2));
      EXPECT_EQ(engine.blocks()[i].first_sample,
                static_cast<int16_t>(i * block_samples));
    }
  }
}

TEST(FineAudioBufferCaptureTest, RefusedFormatDropsExactlyOneBlock) {
  NullDumpSink dumps;  // the process's dump writer stays out
  FakeAudioPreprocessor engine;
  FineAudioBuffer buffer(&engine);
  const std::vector<int16_t> pcm = Ramp(960);
  buffer.SetOutputRecordDataParams(48000, 1, false);
  EXPECT_TRUE(Deliver(&buffer, 48000, 1, pcm));
  EXPECT_EQ(engine.captured(), 1);
  // Three channels are not a format the engine takes.
  buffer.SetOutputRecordDataParams(48000, 3, false);
  EXPECT_FALSE(Deliver(&buffer, 48000, 1, pcm));
  EXPECT_EQ(engine.captured(), 1);
  EXPECT_TRUE(Deliver(&buffer, 48000, 1, pcm));
  EXPECT_TRUE(Deliver(&buffer, 48000, 1, pcm));
  ASSERT_EQ(engine.captured(), 3);
  EXPECT_EQ(engine.blocks()[2].sample_rate, 48000);
  EXPECT_EQ(engine.blocks()[2].channels, 1);
  EXPECT_EQ(engine.blocks()[2].bytes, 1920u);
}

TEST(FineAudioBufferCaptureTest, BadBlocksAreDroppedWithoutHarm) {
  NullDumpSink dumps;  // the process's dump writer stays out
  struct Case {
    const char* name;
    int sample_rate;
    int channels;
    size_t bytes;
  };
  const Case kCases[] = {{"no rate", 0, 1, 1920},
                         {"negative rate", -48000, 1, 1920},
                         {"no channels", 48000, 0, 1920},
                         {"odd byte count", 48000, 1, 1919},
                         {"half a stereo frame", 48000, 2, 1922},
                         {"no bytes", 48000, 1, 0}};
  const std::vector<int16_t> pcm = Ramp(961);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeAudioPreprocessor engine;
    FineAudioBuffer buffer(&engine);
    buffer.SetOutputRecordDataParams(48000, 1, false);
    EXPECT_FALSE(buffer.DeliverRecordedData(
        c.sample_rate, c.channels, reinterpret_cast<const uint8_t*>(pcm.data()),
        c.bytes, 0));
    EXPECT_EQ(engine.captured(), 0);
    // The format waits for the next good block.
    EXPECT_TRUE(Deliver(&buffer, 48000, 1, Ramp(960)));
    EXPECT_EQ(engine.captured(), 1);
  }
}

TEST(FineAudioBufferCaptureTest, ClearRecordForgetsTheStagedAudio) {
  NullDumpSink dumps;  // the process's dump writer stays out
  for (bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "cleared" : "kept");
    FakeAudioPreprocessor engine;
    FineAudioBuffer buffer(&engine);
    buffer.SetOutputRecordDataParams(48000, 1, false);
    EXPECT_TRUE(Deliver(&buffer, 48000, 1, Ramp(480, 0)));
    if (clear)
      buffer.ClearRecord();
    EXPECT_TRUE(Deliver(&buffer, 48000, 1, Ramp(480, 480)));
    EXPECT_EQ(engine.captured(), clear ? 0 : 1);
    EXPECT_TRUE(Deliver(&buffer, 48000, 1, Ramp(480, 960)));
    ASSERT_EQ(engine.captured(), 1);
    EXPECT_EQ(engine.blocks()[0].first_sample, clear ? 480 : 0);
  }
}

TEST(FineAudioBufferCaptureTest, WritableFormatWritesTheChangedAudioBack) {
  NullDumpSink dumps;  // the process's dump writer stays out
  struct Case {
    int device_frames;
    // Per delivery: the factor of the audio that comes back (0: silence,
    // while the two converters fill).
    std::vector<int> factors;
    // Per delivery: which earlier delivery's audio comes back.
    std::vector<int> from;
  };
  const Case kCases[] = {
      // Whole blocks are changed in place, without delay.
      {960, {2, 2}, {0, 1}},
      // Half blocks come back one buffer late.
      {480, {0, 2, 2, 2}, {0, 0, 1, 2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.device_frames);
    FakeAudioPreprocessor engine;
    engine.set_capture_gain(2);
    FineAudioBuffer buffer(&engine);
    buffer.SetOutputRecordDataParams(48000, 1, true);
    for (size_t i = 0; i < c.factors.size(); ++i) {
      SCOPED_TRACE(i);
      const int start = static_cast<int>(i) * c.device_frames;
      std::vector<int16_t> pcm = Ramp(c.device_frames, start);
      ASSERT_TRUE(buffer.DeliverRecordedDataAndWriteBack(
          48000, 1, reinterpret_cast<uint8_t*>(pcm.data()), pcm.size() * 2, 0));
      const int from = c.from[i] * c.device_frames;
      for (size_t s = 0; s < pcm.size(); ++s) {
        ASSERT_EQ(pcm[s], static_cast<int16_t>(c.factors[i] *
                                               (from + static_cast<int>(s))))
            << "sample " << s;
      }
    }
  }
}

TEST(FineAudioBufferCaptureTest, SteadyCaptureAllocatesNothing) {
  NullDumpSink dumps;  // the process's dump writer stays out
  for (bool writable : {false, true}) {
    SCOPED_TRACE(writable);
    FakeAudioPreprocessor engine;
    engine.set_keep_blocks(false);
    FineAudioBuffer buffer(&engine);
    buffer.SetOutputRecordDataParams(48000, 2, writable);
    std::vector<int16_t> pcm = Ramp(1024);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(pcm.data());
    for (int i = 0; i < 20; ++i)
      buffer.DeliverRecordedDataAndWriteBack(48000, 2, bytes, 2048, 0);
    mav_testing::ScopedAllocationCounter counter;
    for (int i = 0; i < 200; ++i)
      buffer.DeliverRecordedDataAndWriteBack(48000, 2, bytes, 2048, 0);
    EXPECT_EQ(counter.total(), 0);
  }
}

// Capture and playout run on their own threads while a control thread
// changes formats and clears both sides.
TEST(FineAudioBufferThreadTest, CaptureAndPlayoutRunAtOnce) {
  NullDumpSink dumps;  // the process's dump writer stays out
  FakeAudioPreprocessor engine;
  engine.set_keep_blocks(false);
  FineAudioBuffer buffer(&engine);
  buffer.SetOutputRecordDataParams(48000, 2, true);
  std::atomic<bool> done{false};
  std::thread capture([&] {
    std::vector<int16_t> pcm = Ramp(1024);
    for (int i = 0; i < 2000; ++i) {
      buffer.DeliverRecordedDataAndWriteBack(
          48000, 2, reinterpret_cast<uint8_t*>(pcm.data()), 2048, 0);
    }
  });
  std::thread playout([&] {
    std::vector<uint8_t> out(2048);
    for (int i = 0; i < 2000; ++i)
      buffer.GetPlayoutData(48000, 2, out.data(), out.size(), i % 2 == 0);
  });
  std::thread control([&] {
    for (int i = 0; !done.load(); ++i) {
      buffer.ClearPlayout();
      buffer.ClearRecord();
      buffer.SetOutputRecordDataParams(i % 2 ? 48000 : 32000, 2, i % 3 == 0);
      EXPECT_GE(buffer.GetPlayoutBufferDelayMs(), 0);
      std::this_thread::yield();
    }
  });
  capture.join();
  playout.join();
  done.store(true);
  control.join();
  // The control thread may have cleared every block the capture thread
  // began; once it is gone, whole blocks come through again.
  std::vector<int16_t> pcm = Ramp(1024);
  for (int i = 0; i < 4; ++i) {
    buffer.DeliverRecordedDataAndWriteBack(
        48000, 2, reinterpret_cast<uint8_t*>(pcm.data()), 2048, 0);
  }
  EXPECT_GT(engine.captured(), 0);
  EXPECT_GT(engine.pulls(), 0);
}

}  // namespace
}  // namespace fine_audio_buffer_test
}  // namespace audio
}  // namespace mavel
