/*
 * Feeds made-up PCM to the detector and compares its counters and state with values worked out by
 * hand. A signal comes from Sines, a constant or sox; FeedAll cuts it into blocks and takes a
 * Report after each one, and EveryTwoSeconds keeps the Reports that fall on 2 s marks. Cases build
 * their own Detector, because counters and silence runs carry over from one Process call to the
 * next. The last constructor flag switches the lost-sample detection.
 */
#include "common_audio/abnormal_detect/audio_abnormal_detector_impl.h"

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/test/temp_tree.h"
#include "testing/allocation_counter.h"
#include "testing/peer_process.h"

namespace mavel {
namespace audio {
namespace audio_abnormal_detector_impl_test {
namespace {

using Detector = AudioAbnormalDetectorImpl;

// One reading of the detector. Expected values are written in braces, so the field order matters:
// {3, 1, 0, 0, 1} is three detections, one of them silent, with state 1. The expectations below
// use state 0 for no fault, 1 for silence, 2 for overload and 4 for lost samples.
struct Report {
  uint32_t detections, silence, overload, lost, state;
  bool operator==(const Report&) const = default;
};

// GoogleTest prints a Report through this when a comparison fails; without it the message would
// show raw bytes.
std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "detections=" << r.detections << " silence=" << r.silence
            << " overload=" << r.overload << " lost=" << r.lost
            << " state=" << r.state;
}

// The values come from five separate calls, so a Report taken while another thread is in Process
// may mix two moments.
Report Read(const Detector& d) {
  return {d.GetCaptureDetectionCnt(), d.GetCaptureLongSilentCnt(),
          d.GetCaptureMagnitudeOverloadCnt(), d.GetCaptureSampleLostCnt(),
          d.GetCurrentCaptureDetectionState()};
}

// Interleaved 1 kHz sines, one amplitude and clip level per channel.
std::vector<int16_t> Sines(int rate,
                           double seconds,
                           const std::vector<double>& amps,
                           const std::vector<double>& clips) {
  const size_t frames = static_cast<size_t>(rate * seconds);
  std::vector<int16_t> v(frames * amps.size());
  for (size_t i = 0; i < frames; ++i) {
    const double s = std::sin(2 * M_PI * 1000.0 * i / rate);
    for (size_t c = 0; c < amps.size(); ++c) {
      // Clamping comes before the narrowing cast, so an amplitude of 40000 with a clip of 32767
      // gives flat tops instead of an out-of-range conversion. Clip levels must therefore stay
      // within 32767.
      v[i * amps.size() + c] = static_cast<int16_t>(
          std::lround(std::clamp(amps[c] * s, -clips[c], clips[c])));
    }
  }
  return v;
}

// Feeds `pcm` in blocks of `block_ms` (the last one shorter) and returns
// the counters after each block.
std::vector<Report> FeedAll(Detector* d,
                            std::vector<int16_t> pcm,
                            int rate,
                            int channels,
                            double block_ms) {
  // Frames are rounded down before the channels are multiplied in, so a block holds whole frames:
  // 20 ms of 48 kHz stereo is 960 frames, or 1920 samples. A block must come to at least one
  // frame, or the loop below would not advance.
  const size_t block = static_cast<size_t>(rate * block_ms / 1000) *
                       static_cast<size_t>(channels);
  std::vector<Report> reports;
  for (size_t at = 0; at < pcm.size(); at += block) {
    const size_t n = std::min(block, pcm.size() - at);
    // Process takes a mutable byte pointer and a length in bytes, hence the by-value copy of the
    // samples and the factor 2.
    d->Process(reinterpret_cast<uint8_t*>(&pcm[at]), static_cast<int>(n * 2),
               rate, channels);
    reports.push_back(Read(*d));
  }
  return reports;
}

// The counters at 2, 4, 6, ... s of audio fed in 20 ms blocks.
std::vector<Report> EveryTwoSeconds(Detector* d,
                                    std::vector<int16_t> pcm,
                                    int rate,
                                    int channels) {
  const size_t two_seconds = 2 * static_cast<size_t>(rate) * channels;
  // Counted before pcm is moved away below. A tail shorter than 2 s gives no entry, so 7 s of
  // audio yields three.
  const size_t reports = pcm.size() / two_seconds;
  const auto all = FeedAll(d, std::move(pcm), rate, channels, 20);
  std::vector<Report> out;
  // There are 100 blocks of 20 ms in 2 s, so entry i is the reading after block 100 * i, at index
  // 99 for the first. This needs a rate that divides by 50, as 44100 does with 882 frames a block.
  for (size_t i = 1; i <= reports; ++i)
    out.push_back(all[100 * i - 1]);
  return out;
}

TEST(AudioAbnormalDetectorImplTest,
     LongSilenceIsCountedAtTheReportAfter5010Ms) {
  struct Case {
    int channels;
    int16_t level;
  } const kCases[] = {{1, 0}, {2, 0}, {1, 700}, {2, -3000}};
  for (const Case& c : kCases) {
    Detector d(true, true, false);
    const std::vector<int16_t> pcm(48000 * 7 * c.channels, c.level);
    // Silence needs more than 500 quiet frames of 10 ms. The reports at 2 s and 4 s see 200 and
    // 400, the one at 6 s sees 600. Constant levels such as 700 give the same result as zeros
    // because the mean is taken out first.
    const std::vector<Report> expected = {
        {1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 1, 0, 0, 1}};
    EXPECT_EQ(expected, EveryTwoSeconds(&d, pcm, 48000, c.channels))
        << c.channels << " channels at " << c.level;
  }
}

// Nine channels at a good rate are refused like an unsupported rate, while 16000 and 44100 Hz show
// that the same signal does get counted when accepted.
TEST(AudioAbnormalDetectorImplTest, UnsupportedRatesAreNeverCounted) {
  struct Case {
    int rate;
    int channels;
    uint32_t detections;  // after 6 s
  } const kCases[] = {
      {22050, 1, 0}, {22050, 2, 0}, {11025, 1, 0}, {96000, 2, 0},
      {16000, 1, 3}, {44100, 2, 3}, {48000, 9, 0},
  };
  for (const Case& c : kCases) {
    Detector d(true, true, true);
    // Silence with a clipped stretch: both faults if analysed.
    std::vector<int16_t> pcm(static_cast<size_t>(c.rate) * 6 * c.channels, 0);
    // Fills the first 3 s with full-scale square waves. In mono two samples are high and two low;
    // in stereo both channels flip together on every frame.
    for (size_t i = 0; i < pcm.size() / 2; ++i)
      pcm[i] = i % 4 < 2 ? 32767 : -32768;
    const auto all = FeedAll(&d, pcm, c.rate, c.channels, 20);
    EXPECT_EQ(c.detections, all.back().detections) << c.rate;
    if (c.detections == 0) {
      EXPECT_EQ(Report({0, 0, 0, 0, 0}), all.back()) << c.rate;
    }
  }
}

// The default mode needs a peak above 31000, so a channel clipped at 32767 counts and one at 30000
// does not. Swapping the levels between the channels shows that the right one has no say in either
// direction.
TEST(AudioAbnormalDetectorImplTest, OnlyTheLeftChannelIsAnalysed) {
  struct Case {
    double left_clip, right_clip;
    uint32_t overload;  // reports of 3
  } const kCases[] = {
      {32767, 30000, 3},
      {30000, 32767, 0},
      {20000, 32767, 0},
      {32767, 20000, 3},
  };
  for (const Case& c : kCases) {
    Detector d(true, true, false);
    const auto pcm =
        Sines(48000, 6, {40000, 40000}, {c.left_clip, c.right_clip});
    const auto reports = EveryTwoSeconds(&d, pcm, 48000, 2);
    ASSERT_EQ(3u, reports.size());
    EXPECT_EQ(c.overload, reports.back().overload)
        << "left clipped at " << c.left_clip << ", right at " << c.right_clip;
  }
}

// The clip level of 26000 lies between the peak thresholds of the two modes, 31000 and 25000, so
// the overload count tells which mode is in force. Modes 2 and -1 are refused and leave the
// default.
TEST(AudioAbnormalDetectorImplTest, WorkModeOneLowersTheOverloadThreshold) {
  struct Case {
    int mode;
    int answer;
    uint32_t overload;  // of 3 reports on a sine clipped at 26000
  } const kCases[] = {{0, 0, 0}, {1, 0, 3}, {2, -1, 0}, {-1, -1, 0}};
  for (const Case& c : kCases) {
    Detector d(true, true, false);
    EXPECT_EQ(c.answer, d.SetWorkMode(c.mode));
    const auto pcm = Sines(48000, 6, {40000}, {26000});
    EXPECT_EQ(c.overload, EveryTwoSeconds(&d, pcm, 48000, 1).back().overload)
        << "mode " << c.mode;
  }
  // A refused mode leaves the one set before.
  Detector d(true, true, false);
  EXPECT_EQ(0, d.SetWorkMode(1));
  EXPECT_EQ(-1, d.SetWorkMode(5));
  const auto pcm = Sines(48000, 6, {40000}, {26000});
  EXPECT_EQ(3u, EveryTwoSeconds(&d, pcm, 48000, 1).back().overload);
}

TEST(AudioAbnormalDetectorImplTest, ShortBlocksAreCollectedIntoChunks) {
  // 6 s of silence: three reports whatever the block length, the first
  // one on the block that completes 2 s.
  struct Case {
    int channels;
    double block_ms;
  } const kCases[] = {{1, 10}, {2, 10}, {2, 7}, {1, 30}, {2, 20}};
  for (const Case& c : kCases) {
    Detector d(true, true, false);
    const std::vector<int16_t> pcm(48000 * 6 * c.channels, 0);
    const auto all = FeedAll(&d, pcm, 48000, c.channels, c.block_ms);
    // Frames in one block, at 48 frames per millisecond; channels do not enter here.
    const size_t block = static_cast<size_t>(48 * c.block_ms);
    // Rounds up to the block that reaches 96000 frames. With 7 ms blocks of 336 frames, 285 blocks
    // give 95760 and 286 give 96096, so the first detection is expected at index 285 and none at
    // 284.
    const size_t first = (96000 + block - 1) / block;  // blocks up to 2 s
    ASSERT_GT(all.size(), first);
    EXPECT_EQ(0u, all[first - 2].detections) << c.block_ms << " ms";
    EXPECT_EQ(1u, all[first - 1].detections) << c.block_ms << " ms";
    EXPECT_EQ(Report({3, 1, 0, 0, 1}), all.back()) << c.block_ms << " ms";
  }
}

TEST(AudioAbnormalDetectorImplTest, DisabledDetectorIgnoresData) {
  Detector d(true, true, false);
  const std::vector<int16_t> pcm(48000 * 2, 0);
  // Audio fed while disabled must be dropped, not stored: the 2 s fed after enabling then make one
  // detection, where stored audio would have made it two.
  d.EnableAudioAbnormalDetection(false);
  FeedAll(&d, pcm, 48000, 1, 20);
  EXPECT_EQ(0u, d.GetCaptureDetectionCnt());
  d.EnableAudioAbnormalDetection(true);
  FeedAll(&d, pcm, 48000, 1, 20);
  EXPECT_EQ(1u, d.GetCaptureDetectionCnt());
}

TEST(AudioAbnormalDetectorImplTest, WorkModeChangesWhileCapturing) {
  Detector d(true, true, false);
  std::atomic<bool> done{false};
  std::thread control([&] {
    // Runs until the audio is finished, but at least 100 times, so the calls are made even if the
    // feeding ends first.
    for (int i = 0; !done.load() || i < 100; ++i) {
      d.SetWorkMode(i % 2);
      d.EnableAudioAbnormalDetection(true);
      (void)Read(d);
    }
  });
  auto pcm = Sines(48000, 2, {40000}, {26000});
  // Steps of 960 mono samples are 20 ms, or 1920 bytes, and make 100 calls for the 2 s. Just the
  // detection count is checked afterwards: the overload result depends on which mode was set at
  // each frame.
  for (size_t at = 0; at < pcm.size(); at += 960) {
    d.Process(reinterpret_cast<uint8_t*>(&pcm[at]), 1920, 48000, 1);
  }
  // Must come before the join, since the control loop ends on this flag.
  done.store(true);
  control.join();
  EXPECT_EQ(1u, d.GetCaptureDetectionCnt());
}

TEST(AudioAbnormalDetectorImplTest, ProcessAllocatesNothingOnceWarm) {
  struct Case {
    int rate;
    int channels;
    double block_ms;
  } const kCases[] = {
      {48000, 2, 20}, {48000, 1, 10}, {44100, 2, 10},
      {16000, 1, 20}, {32000, 2, 7},
  };
  for (const Case& c : kCases) {
    Detector d(true, true, true);
    auto pcm = Sines(c.rate, 4, std::vector<double>(c.channels, 40000),
                     std::vector<double>(c.channels, 32767));
    const size_t block = static_cast<size_t>(c.rate * c.block_ms / 1000) *
                         static_cast<size_t>(c.channels);
    // Calls Process directly on samples prepared beforehand, as FeedAll would itself allocate for
    // its copy and its reports. Whole blocks only: 1 s of 32 kHz stereo in 7 ms blocks of 448
    // samples leaves the last 384 unfed.
    auto feed = [&](size_t from, size_t to) {
      for (size_t at = from; at + block <= to; at += block) {
        d.Process(reinterpret_cast<uint8_t*>(&pcm[at]),
                  static_cast<int>(block * 2), c.rate, c.channels);
      }
    };
    const size_t second = static_cast<size_t>(c.rate) * c.channels;
    // The first second lets the detector set itself up for this rate and grow its buffers outside
    // the count.
    feed(0, second);
    {
      mav_testing::ScopedAllocationCounter counter;
      feed(second, pcm.size());
      EXPECT_EQ(0, counter.total()) << c.rate << " Hz, " << c.block_ms << " ms";
    }
    // Shows that the audio was analysed and not refused, which would also allocate nothing. The
    // report at 2 s falls inside the counted stretch.
    EXPECT_LE(1u, d.GetCaptureDetectionCnt()) << c.rate;
  }
}

// Reads 16-bit samples in the host's byte order. A file that can't be opened gives an empty
// vector, which the caller notices as a wrong number of reports.
std::vector<int16_t> ReadRaw(const std::string& path) {
  std::vector<int16_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f)
    return out;
  int16_t buf[4096];
  size_t got;
  while ((got = fread(buf, 2, 4096, f)) > 0)
    out.insert(out.end(), buf, buf + got);
  fclose(f);
  return out;
}

// A 1 kHz tone at -6 dBFS with one sample dropped every 3011, as sox's trim
// cuts it.
std::string DroppedSamplesCommand(int rate) {
  std::string cmd = "synth 8 sine 1000 gain -6 trim 0";
  // In sox's trim, positions after the first 0 alternately stop and resume copying, and "=" counts
  // them from the start. For k = 1 copying stops at sample 3011 and resumes at 3012, dropping one.
  // The bound keeps the cuts inside the 8 s tone: at 48 kHz the last k is 126.
  for (int k = 1; (k + 1) * 3012 < rate * 8; ++k) {
    cmd += " =" + std::to_string(k * 3012 - 1) +
           "s =" + std::to_string(k * 3012) + "s";
  }
  return cmd;
}

TEST(AudioAbnormalDetectorImplTest, FixturesMadeBySox) {
  if (!mav_testing::ProgramExists("sox"))
    GTEST_SKIP() << "sox not installed";
  mav_base::test::TempTree dir;
  struct Case {
    const char* name;
    int rate;
    int channels;
    std::string effects;
    bool sample_lost;
    // Lost samples are looked for from 32 kHz up, so the 16 kHz row expects none although its loss
    // detection is on. The tones at -6 dB peak near 16400, too low for overload.
    Report at_6s;
  } const kCases[] = {
      {"7 s of silence", 48000, 1, "trim 0 7", false, {3, 1, 0, 0, 1}},
      {"7 s of stereo silence", 44100, 2, "trim 0 7", true, {3, 1, 0, 0, 1}},
      {"clipped sine",
       48000,
       1,
       "synth 7 sine 1000 gain -n +3",
       false,
       {3, 0, 3, 0, 2}},
      {"clipped right channel",
       48000,
       2,
       "synth 7 sine 1000 sine 1000 remix 1v0.3 2v2",
       false,
       {3, 0, 0, 0, 0}},
      {"dropped samples",
       48000,
       1,
       DroppedSamplesCommand(48000),
       true,
       {3, 0, 0, 3, 4}},
      {"dropped samples at 16 kHz",
       16000,
       1,
       DroppedSamplesCommand(16000),
       true,
       {3, 0, 0, 0, 0}},
      {"dropped samples, loss off",
       48000,
       1,
       DroppedSamplesCommand(48000),
       false,
       {3, 0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    const std::string raw = dir.root().value() + "/fixture.raw";
    // Option -D turns dither off, which keeps random noise out of the samples. Each case
    // overwrites the same file.
    ASSERT_TRUE(mav_testing::RunQuiet("sox -D -n -r " + std::to_string(c.rate) +
                                      " -c " + std::to_string(c.channels) +
                                      " -b 16 -e signed -t raw " + raw + " " +
                                      c.effects))
        << c.name;
    Detector d(true, true, c.sample_lost);
    const auto reports = EveryTwoSeconds(&d, ReadRaw(raw), c.rate, c.channels);
    ASSERT_EQ(3u, reports.size()) << c.name;
    EXPECT_EQ(c.at_6s, reports.back()) << c.name;
  }
}

}  // namespace
}  // namespace audio_abnormal_detector_impl_test
}  // namespace audio
}  // namespace mavel
