/*
 * Feeds generated sine tones into AudioTimeStretcher with PutFrame, takes the result back with
 * RecvFrame or RecvFrameInto, and judges it by length, pitch, format and exact bytes. The tone
 * generator continues from a counter that the test owns, so successive input frames join into one
 * unbroken wave. Reads without a length drain whatever is ready after each put and again after
 * Flush, while reads with a length give nothing until that many milliseconds are available.
 */
#include "audio/bgm/audio_time_stretcher.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

namespace mavel {
namespace audio {
namespace {

constexpr double kPi = 3.14159265358979323846;

// `*n` is the running sample index across calls and sets the phase. Restarting it for each frame
// would put a jump at the frame borders and add false zero crossings. At 48000 Hz, 20 ms gives 960
// samples per channel, so 1920 values in stereo.
AudioFrame Sine(int rate, int channels, double hz, int ms, size_t* n) {
  const size_t samples = static_cast<size_t>(rate * ms / 1000);
  std::vector<int16_t> pcm(samples * static_cast<size_t>(channels));
  for (size_t i = 0; i < samples; ++i, ++*n) {
    const int16_t v =
        static_cast<int16_t>(10000 * sin(2 * kPi * hz * *n / rate));
    for (int c = 0; c < channels; ++c)
      pcm[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
  }
  AudioFrame frame;
  frame.SetSampleRate(rate);
  frame.SetChannels(channels);
  frame.SetData(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
  return frame;
}

// Two seconds through the stage: the tempo sets the length, the pitch
// stays.
TEST(AudioTimeStretcherTest, TempoChangesLengthNotPitch) {
  const struct {
    float speed;
    double length;
  } kCases[] = {{1.0f, 1.0}, {1.1f, 1 / 1.1}, {0.8f, 1 / 0.8}};
  for (const auto& c : kCases) {
    AudioTimeStretcher stretcher;
    stretcher.SetSpeedRate(c.speed);
    // A speed of 1.0 counts as not enabled, yet the next line expects NeedProcessed to be true at
    // that speed too.
    EXPECT_EQ(c.speed != 1.0f, stretcher.IsSpeedRateEnabled());
    EXPECT_TRUE(stretcher.NeedProcessed());
    size_t n = 0;
    std::vector<int16_t> out;
    for (int i = 0; i < 100; ++i) {
      AudioFrame in = Sine(48000, 2, 500, 20, &n);
      stretcher.PutFrame(&in);
      while (std::unique_ptr<AudioFrame> f = stretcher.RecvFrame()) {
        EXPECT_EQ(48000, f->GetSampleRate());
        EXPECT_EQ(2, f->GetChannels());
        const int16_t* pcm = f->GetMutablePcm();
        out.insert(out.end(), pcm, pcm + f->GetSize() / 2);
      }
    }
    stretcher.Flush();
    while (std::unique_ptr<AudioFrame> f = stretcher.RecvFrame()) {
      const int16_t* pcm = f->GetMutablePcm();
      out.insert(out.end(), pcm, pcm + f->GetSize() / 2);
    }
    // Half the values are sample frames. At speed 1.1 the two seconds put in should come out as
    // about 1.82 s.
    const double seconds = out.size() / 2 / 48000.0;
    EXPECT_NEAR(2.0 * c.length, seconds, 0.1) << c.speed;
    // Counts sign changes on the left channel only. A sine crosses zero twice per period, so half
    // the crossings per second is its frequency. If pitch followed tempo, speed 1.1 would give 550
    // Hz, well outside the tolerance of 15.
    int crossings = 0;
    for (size_t i = 2; i < out.size(); i += 2)
      crossings += (out[i - 2] < 0) != (out[i] < 0);
    EXPECT_NEAR(500, crossings / 2.0 / seconds, 15) << c.speed;
  }
}

// A new format drops what was held and goes on in that format; exact-length
// reads wait for enough output.
TEST(AudioTimeStretcherTest, FormatChangeStartsAfresh) {
  AudioTimeStretcher stretcher;
  size_t n = 0;
  for (int i = 0; i < 20; ++i) {
    AudioFrame in = Sine(48000, 2, 440, 20, &n);
    stretcher.PutFrame(&in);
  }
  EXPECT_GT(stretcher.AvailableDataSize(), 0u);
  AudioFrame mono = Sine(16000, 1, 440, 20, &n);
  stretcher.PutFrame(&mono);
  EXPECT_EQ(16000, stretcher.sample_rate());
  EXPECT_EQ(1, stretcher.channels());
  // Only 20 ms of mono has gone in since the change, so 500 ms cannot be ready.
  EXPECT_EQ(nullptr, stretcher.RecvFrame(500));
  for (int i = 0; i < 50; ++i) {
    AudioFrame in = Sine(16000, 1, 440, 20, &n);
    stretcher.PutFrame(&in);
  }
  std::unique_ptr<AudioFrame> ten = stretcher.RecvFrame(10);
  ASSERT_TRUE(ten);
  // 10 ms at 16000 Hz mono is 160 samples of 2 bytes.
  EXPECT_EQ(320u, ten->GetSize());
  AudioFrame bad;
  bad.SetSampleRate(48000);
  bad.SetChannels(9);
  bad.SetSize(960);
  stretcher.PutFrame(&bad);  // refused, nothing thrown
}

// The playout path's read into a kept frame gives what the read of a new
// frame gives, sample for sample, and leaves the frame alone while too
// little is ready.
TEST(AudioTimeStretcherTest, ReadIntoAKeptFrameMatchesANewFrame) {
  AudioTimeStretcher fresh;
  AudioTimeStretcher kept;
  fresh.SetPitch(1.25f);
  kept.SetPitch(1.25f);
  AudioFrame into;
  // A format unlike the 48000 Hz stereo input acts as a marker: if it is still there after a
  // failed read, the frame was not touched.
  into.SetSampleRate(8000);
  into.SetChannels(1);
  size_t n = 0, m = 0;
  int frames = 0;
  for (int i = 0; i < 50; ++i) {
    AudioFrame a = Sine(48000, 2, 440, 10, &n);
    AudioFrame b = Sine(48000, 2, 440, 10, &m);
    fresh.PutFrame(&a);
    kept.PutFrame(&b);
    std::unique_ptr<AudioFrame> f = fresh.RecvFrame(10);
    const bool got = kept.RecvFrameInto(10, &into);
    // This has to stop the test on a mismatch, because `f` is dereferenced below whenever `got` is
    // true.
    ASSERT_EQ(f != nullptr, got) << i;
    if (!got) {
      EXPECT_EQ(8000, into.GetSampleRate());
      continue;
    }
    ++frames;
    EXPECT_EQ(f->GetSampleRate(), into.GetSampleRate());
    EXPECT_EQ(f->GetChannels(), into.GetChannels());
    EXPECT_EQ(f->GetTimestampInMs(), into.GetTimestampInMs());
    ASSERT_EQ(f->GetSize(), into.GetSize());
    EXPECT_EQ(0, memcmp(f->GetData(), into.GetData(), f->GetSize())) << i;
  }
  // Without this floor the test would pass even if no read ever delivered a frame to compare.
  EXPECT_GT(frames, 30);
}

}  // namespace
}  // namespace audio
}  // namespace mavel
