#include "audio/device/fine_audio_buffer.h"

#include <stdint.h>

#include <string>
#include <thread>
#include <vector>

#include "audio/test/fake_audio_preprocessor.h"
#include "gtest/gtest.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace audio {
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

}  // namespace
}  // namespace audio
}  // namespace mavel
