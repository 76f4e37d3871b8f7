// The small parts of the remote audio jitter buffers: stutter statistics,
// mute detector, subjective score, receive statistics.
#include <vector>

#include "base/time/time.h"
#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"
#include "common_audio/base/energy_calculator.h"
#include "vexa/audio/jitter/audio_mute_detector.h"
#include "vexa/audio/jitter/audio_packet_receive_statistics.h"
#include "vexa/audio/jitter/audio_stutter_statistics.h"
#include "vexa/audio/jitter/audio_subjective_score_calculator.h"

namespace vexa {
namespace {

using mav_base::TimeDelta;

// The result is the largest absolute sample: -200 gives 200, and -32768, whose magnitude does not
// fit in 16 bits, gives 32767. GetEnergy clears the peak as it reads it, so the second read gives
// 0.
TEST(EnergyCalculatorTest, KeepsPeakUntilRead) {
  mavel::audio::EnergyCalculator e;
  const int16_t a[] = {3, -200, 50};
  const int16_t b[] = {-32768, 1};
  EXPECT_EQ(e.Calculate(nullptr, 0), 0);
  EXPECT_EQ(e.Calculate(reinterpret_cast<const uint8_t*>(a), sizeof(a)), 200);
  EXPECT_EQ(e.GetEnergy(), 200);
  EXPECT_EQ(e.GetEnergy(), 0);
  EXPECT_EQ(e.Calculate(reinterpret_cast<const uint8_t*>(b), sizeof(b)),
            32767);
  e.Reset();
  EXPECT_EQ(e.GetEnergy(), 0);
}

class StutterTest : public testing::Test {
 protected:
  // Ticks of 10 ms for `ms`, with audio or without.
  void Run(int ms, bool output, bool extended = false, bool skip = false) {
    // The clock moves before each update, so the first tick of a run lies 10 ms after the last
    // tick of the run before it.
    for (int t = 0; t < ms; t += 10) {
      clock_.Advance(TimeDelta::FromMilliseconds(10));
      stats_.Update(!output, skip, extended);
    }
  }
  // Plays just past the first 5 s, in which gaps do not count, then drops the statistics gathered
  // so far so that a test starts from zero.
  void WarmUp() {
    stats_.NotifyFirstPacketReceived();
    Run(5010, true);
    stats_.GetAndResetStats();
  }
  // Declared before `stats_`, which keeps its address: members are built in this order and
  // destroyed in reverse, so the clock outlives its user.
  mav_base::SimpleTestTickClock clock_;
  AudioStutterStatistics stats_{&clock_};
};

TEST_F(StutterTest, CountsGapsAfterWarmUp) {
  struct Case {
    int gap_ms;
    uint32_t threshold;
    bool extended;
    bool skip;
    uint32_t count;
  } kCases[] = {
      {600, 500, false, false, 1},
      {400, 500, false, false, 0},
      {400, 300, false, false, 1},
      {600, 500, true, false, 0},   // one short gap alone is no stutter
      {600, 500, false, true, 0},   // skipped
      {10500, 500, false, false, 0},  // longer than ~10 s is not counted
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.gap_ms);
    stats_.Reset();
    stats_.SetStutterThreshold(c.threshold);
    WarmUp();
    // The gap is measured from audio tick to audio tick. For 600 ms, 59 silent ticks are followed
    // by an audio tick that comes 600 ms after the last one heard. That closing tick carries the
    // same `extended` and `skip` flags as the gap.
    Run(c.gap_ms - 10, false, c.extended, c.skip);
    Run(10, true, c.extended, c.skip);
    Run(50, true);
    EXPECT_EQ(stats_.GetAndResetStats().count, c.count);
  }
}

TEST_F(StutterTest, WarmUpAndBurstsAndStatus) {
  stats_.NotifyFirstPacketReceived();
  Run(1000, true);
  Run(800, false);
  Run(100, true);
  // Inside the first 5 s nothing counts.
  EXPECT_EQ(stats_.GetAndResetStats().count, 0u);
  // Brings the time since the first packet to 5100 ms (1000 + 800 + 100 + 3200), so the gaps that
  // follow fall outside the warm-up.
  Run(3200, true);
  // Three short gaps within one second make one stutter.
  for (int i = 0; i < 3; ++i) {
    // Each round spans 210 ms from audio to audio, so three of them add up to 630 ms, which is why
    // the duration below is at least 600.
    Run(200, false);
    Run(10, true);
  }
  Run(1000, true);
  const auto s = stats_.GetAndResetStats();
  EXPECT_EQ(s.count, 1u);
  EXPECT_GE(s.duration_ms, 600u);
  // Status: stopping for longer than the threshold reports loading once,
  // audio again reports playing.
  clock_.Advance(TimeDelta::FromMilliseconds(10));
  stats_.Update(false, false, false);
  uint32_t last = 0;
  // 600 ms of silence. Updates that report nothing return status 0 and are passed over, so `last`
  // keeps the latest real report.
  for (int i = 0; i < 60; ++i) {
    clock_.Advance(TimeDelta::FromMilliseconds(10));
    auto st = stats_.Update(true, false, false);
    if (st.status)
      last = st.status;
  }
  EXPECT_EQ(last, StreamOutputStatus::kStatusLoading);
  clock_.Advance(TimeDelta::FromMilliseconds(10));
  EXPECT_EQ(stats_.Update(false, false, false).status,
            StreamOutputStatus::kStatusPlaying);
}

// Elapsed time stays 0 until a first packet is announced. After the warm-up's read it runs on even
// while invalid: 590 + 10 + 1000 = 1600 ms. The 600 ms gap is forgotten once the statistics turn
// invalid.
TEST_F(StutterTest, StatsBeforeFirstPacketAndInvalid) {
  auto s = stats_.GetAndResetStats();
  EXPECT_EQ(s.elapsed_ms, 0);
  WarmUp();
  Run(590, false);
  Run(10, true);
  stats_.SetValid(false);
  clock_.Advance(TimeDelta::FromMilliseconds(1000));
  s = stats_.GetAndResetStats();
  EXPECT_EQ(s.count, 0u);
  EXPECT_EQ(s.elapsed_ms, 1600);
}

// The sample values sit on either side of the mute limit: a peak of 9 counts as silence, 10 does
// not.
TEST(AudioMuteDetectorTest, MuteAndLowVolume) {
  mav_base::SimpleTestTickClock clock;
  AudioMuteDetector d(&clock);
  std::vector<int16_t> quiet(480, 9);
  std::vector<int16_t> loud(480, 10);
  std::vector<int16_t> speech(480, 2000);
  auto run = [&](const std::vector<int16_t>& block, int ms) {
    for (int t = 0; t < ms; t += 10) {
      d.Detect({block.data(), block.size()});
      clock.Advance(TimeDelta::FromMilliseconds(10));
    }
  };
  // The clock moves after each block, so the last of these 200 blocks is seen at 1990 ms, just
  // short of the 2 s that mute takes. The next 30 ms cross it.
  run(quiet, 2000);
  EXPECT_FALSE(d.IsMute());
  run(quiet, 30);
  EXPECT_TRUE(d.IsMute());
  EXPECT_TRUE(d.IsLowVolume());
  // One block at 10 ends the mute at once, while low volume is left only after louder audio, here
  // 400 ms of it.
  run(loud, 10);
  EXPECT_FALSE(d.IsMute());
  run(speech, 400);
  EXPECT_FALSE(d.IsLowVolume());
}

mavel::audio::AudioPacketMetadata Meta(uint16_t seq, int rate) {
  mavel::audio::AudioPacketMetadata m;
  m.sample_rate = rate;
  m.channels = 1;
  m.frame_length_ms = 20;
  m.sequence_number = seq;
  // One 20 ms frame is rate / 50 samples, so at 48000 number 3 gets timestamp 2880. Multiplying
  // first in 32 bits is enough for any 16-bit number at the rates used here.
  m.timestamp_in_samples = static_cast<uint32_t>(seq) * rate / 50;
  return m;
}

// The first row lacks 6 and 7, the 32000 row lacks 4 to 7 and the 16000 row lacks 6. The two rows
// of five packets differ in the low volume flag alone, which turns a score of 0 into 100.
TEST(AudioSubjectiveScoreTest, ScoresLossPatterns) {
  struct Case {
    int rate;
    std::vector<int> seqs;
    bool low_volume;
    int score;
  } kCases[] = {
      {48000, {1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
       false, 90},
      {48000, {1, 2, 3, 4, 5}, false, 0},
      {48000, {1, 2, 3, 4, 5}, true, 100},
      {32000, {1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 16}, false, 100},
      {16000, {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13}, false, 98},
      {48000, {}, false, 100},
  };
  for (const Case& c : kCases) {
    AudioSubjectiveScoreCalculator calc;
    for (int s : c.seqs)
      calc.Update(Meta(static_cast<uint16_t>(s), c.rate));
    EXPECT_EQ(calc.GetScoreAndReset(c.rate, 1, c.low_volume), c.score)
        << c.rate << " " << c.seqs.size();
  }
  // Invalid gives 100, and a change of validity forgets what was seen.
  AudioSubjectiveScoreCalculator calc;
  // Odd numbers only, so every second packet is missing; the 100 below therefore comes from the
  // change of validity and not from a clean stream.
  for (int s = 1; s < 30; s += 2)
    calc.Update(Meta(static_cast<uint16_t>(s), 48000));
  calc.SetValid(false);
  EXPECT_EQ(calc.GetScoreAndReset(48000, 1, false), 100);
}

TEST(AudioPacketReceiveStatisticsTest, Windows) {
  mav_base::SimpleTestTickClock clock;
  AudioPacketReceiveStatistics stats(&clock);
  // 50 raw packets, 100 to 149, and the FEC one at 150 make 51 expected.
  for (int s = 100; s < 150; ++s)
    stats.AddRawReceivedPacket(static_cast<uint16_t>(s));
  stats.AddFecRecoveredPacket(150);
  clock.Advance(TimeDelta::FromMilliseconds(900));
  auto w = stats.GetAndResetStats();
  EXPECT_EQ(w.expected, 51);
  EXPECT_EQ(w.raw, 50);
  EXPECT_EQ(w.fec, 1);
  // 39 packets, 161 to 199. With 151 to 160 missing, the second window expects 199 - 150 = 49.
  for (int s = 161; s < 200; ++s)
    stats.AddArqRecoveredPacket(static_cast<uint16_t>(s));
  // 500 ms later: the same counts again.
  clock.Advance(TimeDelta::FromMilliseconds(500));
  w = stats.GetAndResetStats();
  EXPECT_EQ(w.expected, 51);
  clock.Advance(TimeDelta::FromMilliseconds(500));
  w = stats.GetAndResetStats();
  // The ten missing across the boundary count in the second window.
  EXPECT_EQ(w.expected, 49);
  EXPECT_EQ(w.arq, 39);
  // Invalid: windows do not close.
  stats.SetValid(false);
  stats.AddRawReceivedPacket(300);
  clock.Advance(TimeDelta::FromMilliseconds(1000));
  EXPECT_EQ(stats.GetAndResetStats().expected, 0);
  // Wrap of the 16-bit numbers.
  stats.Reset();
  // The cast wraps the last ten values: 65530 to 65535 are followed by 0 to 9, which makes 6 + 10
  // = 16 expected packets and not a jump backwards.
  for (int s = 65530; s < 65546; ++s)
    stats.AddRawReceivedPacket(static_cast<uint16_t>(s));
  clock.Advance(TimeDelta::FromMilliseconds(1000));
  EXPECT_EQ(stats.GetAndResetStats().expected, 16);
}

}  // namespace
}  // namespace vexa
