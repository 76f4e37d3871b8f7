/*
 * Drives the analyser without the detector around it, one 20 ms chunk per Feed. Each chunk
 * advances the analysis by two 10 ms frames, so the tests reach a threshold by counting chunks and
 * then read the status. Init has to succeed before a chunk is accepted.
 */
#include "common_audio/abnormal_detect/wave_audio_abnormal_detect_impl.h"

#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace mavel {
namespace waveaudiodetect {
namespace wave_audio_abnormal_detect_impl_test {
namespace {

// 20 ms of one channel at `rate`: `first` for the first 10 ms frame,
// `second` for the other.
std::vector<int16_t> Chunk(int rate,
                           const std::vector<int16_t>& first,
                           const std::vector<int16_t>& second) {
  std::vector<int16_t> chunk(first);
  chunk.insert(chunk.end(), second.begin(), second.end());
  EXPECT_EQ(static_cast<size_t>(rate / 50), chunk.size());
  return chunk;
}

// The phase starts at zero on each call. At 48 kHz, 480 samples hold ten whole periods of 1 kHz,
// so repeated frames join without a jump that could pass for a click.
std::vector<int16_t> Sine(int rate, size_t n, double amp, double clip) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    const double x = amp * std::sin(2 * M_PI * 1000.0 * i / rate);
    v[i] = static_cast<int16_t>(std::lround(std::clamp(x, -clip, clip)));
  }
  return v;
}

int Feed(WaveAudioAbnormalDetectImpl* d, const std::vector<int16_t>& chunk) {
  return d->Process(chunk.data(), nullptr, static_cast<int>(chunk.size() * 2));
}

TEST(WaveAudioAbnormalDetectImplTest, AcceptsFiveRatesAndTwentyMsChunks) {
  struct Case {
    int rate;
    int init;
  } const kCases[] = {
      {8000, 0},   {16000, 0},  {32000, 0},  {44100, 0}, {48000, 0},
      {22050, -1}, {11025, -1}, {96000, -1}, {0, -1},    {-48000, -1},
  };
  for (const Case& c : kCases) {
    WaveAudioAbnormalDetectImpl d;
    const std::vector<int16_t> pcm(2000, 0);
    // Before Init the answer is -1 whatever the length, because readiness is tested first.
    EXPECT_EQ(-1, d.Process(pcm.data(), nullptr, 960));
    EXPECT_EQ(c.init, d.Init(c.rate, true, true, true)) << c.rate;
    if (c.init != 0) {
      EXPECT_EQ(-1, d.Process(pcm.data(), nullptr, 960)) << c.rate;
      continue;
    }
    // Two bytes per sample for a fiftieth of a second: 1920 at 48000 Hz, 1764 at 44100 Hz. The
    // lengths tried below, half of it and one sample more, must both be refused.
    const int bytes = 4 * c.rate / 100;
    EXPECT_EQ(0, d.Process(pcm.data(), nullptr, bytes)) << c.rate;
    EXPECT_EQ(-2, d.Process(pcm.data(), nullptr, bytes / 2)) << c.rate;
    EXPECT_EQ(-2, d.Process(pcm.data(), nullptr, bytes + 2)) << c.rate;
    EXPECT_EQ(-2, d.Process(nullptr, nullptr, bytes)) << c.rate;
    d.UnInit();
    EXPECT_EQ(-1, d.Process(pcm.data(), nullptr, bytes)) << c.rate;
  }
}

TEST(WaveAudioAbnormalDetectImplTest, LongSilenceShowsOnThe501stQuietFrame) {
  // Frames of digital silence or a constant offset (the rms leaves out the
  // mean); a loud first frame makes the count odd.
  const std::vector<int16_t> loud = Sine(48000, 480, 8000, 32767);
  struct Case {
    int16_t level;
    bool loud_first;
    int quiet_after_250_chunks;  // frames
  } const kCases[] = {
      {0, false, 500},
      {0, true, 499},
      {1000, false, 500},
      {-20000, true, 499},
  };
  for (const Case& c : kCases) {
    WaveAudioAbnormalDetectImpl d;
    ASSERT_EQ(0, d.Init(48000, true, true, false));
    const std::vector<int16_t> quiet(480, c.level);
    const auto chunk = Chunk(48000, quiet, quiet);
    // This chunk and the 249 after it make 500 frames, all quiet or all but the first. Status must
    // still be 0, since 500 is not above the limit; the next chunk brings 502 or 501 and must set
    // it.
    ASSERT_EQ(0, Feed(&d, Chunk(48000, c.loud_first ? loud : quiet, quiet)));
    for (int i = 1; i < 250; ++i)
      ASSERT_EQ(0, Feed(&d, chunk));
    EXPECT_EQ(0, d.GetLongSilentStatus())
        << c.level << ": " << c.quiet_after_250_chunks << " quiet frames";
    Feed(&d, chunk);
    EXPECT_EQ(1, d.GetLongSilentStatus())
        << c.level << ": " << c.quiet_after_250_chunks + 2 << " quiet frames";
    // The loud frame comes second so that it is the last one analysed: a single one has to clear
    // the status at once.
    Feed(&d, Chunk(48000, quiet, loud));
    EXPECT_EQ(0, d.GetLongSilentStatus()) << c.level << " after a loud frame";
  }
}

TEST(WaveAudioAbnormalDetectImplTest, OverloadCandidatesFollowTheWorkMode) {
  // 60 chunks: 120 frames, checked at frame 100.
  struct Case {
    double amp, clip;
    bool sparse;  // one peak in a silent frame: rms below 2000
    int mode;
    int overload;
  } const kCases[] = {
      {40000, 26000, false, 1, 1}, {40000, 26000, false, 0, 0},
      {40000, 32000, false, 0, 1}, {40000, 24000, false, 1, 0},
      {26000, 26000, true, 1, 0},
  };
  // Equal peaks all reach the threshold computed from their mean, so the share is 1 and passes in
  // either mode once the frames qualify. Clips of 26000 and 24000 fall on the two sides of mode
  // 1's 25000.
  for (const Case& c : kCases) {
    WaveAudioAbnormalDetectImpl d;
    ASSERT_EQ(0, d.Init(48000, true, true, false));
    d.SetWorkMode(c.mode);
    std::vector<int16_t> frame = Sine(48000, 480, c.amp, c.clip);
    if (c.sparse) {
      std::fill(frame.begin(), frame.end(), 0);
      // One sample of 26000 among 480 gives an rms of about 1187, so the frame is no candidate
      // despite its peak.
      frame[100] = static_cast<int16_t>(c.clip);
    }
    const auto chunk = Chunk(48000, frame, frame);
    for (int i = 0; i < 60; ++i)
      ASSERT_EQ(0, Feed(&d, chunk));
    EXPECT_EQ(c.overload, d.GetMagnitudeOverloadStatus())
        << "mode " << c.mode << " clip " << c.clip << " sparse " << c.sparse;
  }
}

TEST(WaveAudioAbnormalDetectImplTest, StatusesStayZeroWhileSwitchedOff) {
  WaveAudioAbnormalDetectImpl d;
  ASSERT_EQ(0, d.Init(48000, false, false, false));
  const std::vector<int16_t> silence(960, 0);
  const auto clipped = Sine(48000, 960, 40000, 32767);
  // 600 quiet frames, then 120 clipped ones, would be enough to raise both statuses if the
  // detections were on.
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(0, Feed(&d, silence));
  for (int i = 0; i < 60; ++i)
    ASSERT_EQ(0, Feed(&d, clipped));
  EXPECT_EQ(0, d.GetLongSilentStatus());
  EXPECT_EQ(0, d.GetMagnitudeOverloadStatus());
  EXPECT_EQ(0, d.GetSamplelostStatus());
}

}  // namespace
}  // namespace wave_audio_abnormal_detect_impl_test
}  // namespace waveaudiodetect
}  // namespace mavel
