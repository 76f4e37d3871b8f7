/*
 * Checks the snapshot logic of StatsCollector: what is kept, what expires, what a snapshot or a
 * stopped recorder clears, and how sources map to health monitors. Except in the threaded test,
 * time moves only through the fixture's simulated clock, so ages and callback intervals are exact
 * to the millisecond. The last test checks that no count is lost or doubled when reports and
 * snapshots overlap.
 */
#include "audio/statistics/stats_collector.h"

#include <atomic>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace audio {
namespace {

using mav_base::TimeDelta;

class StatsCollectorTest : public ::testing::Test {
 protected:
  void Advance(int ms) { clock_.Advance(TimeDelta::FromMilliseconds(ms)); }
  // `count` callbacks of 20 ms on `source`.
  void Tick(IOSource source, int count) {
    // The clock moves before each report, so 100 callbacks span 99 intervals from first to last:
    // 99 * 20 = 1980 ms, the health value expected below.
    for (int i = 0; i < count; ++i) {
      Advance(20);
      stats_.UpdateHealthyStats(source);
    }
  }

  // Declared before the collector, which keeps a pointer to it: members are built in this order
  // and destroyed in reverse.
  mav_base::SimpleTestTickClock clock_;
  StatsCollector stats_{&clock_};
};

TEST_F(StatsCollectorTest, EnergiesAreTheHighestOfTheLastSecond) {
  struct Case {
    const char* name;
    int age_ms;  // of the last energy at the snapshot
    int capture;
    int playout;
  } const kCases[] = {
      {"fresh", 0, 9000, 4000},
      {"1000 ms old", 1000, 9000, 4000},
      {"1001 ms old", 1001, 0, 0},
  };
  // All cases share one collector, so each relies on the previous snapshot having cleared the
  // energies.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The peak sits in the middle and a smaller value comes last, so keeping the latest energy
    // instead of the highest would fail with 100.
    for (int16_t e : {3000, 9000, -5, 100})
      stats_.UpdateEnergy(e, StatsCollector::kCaptureData);
    for (int16_t e : {4000, 200})
      stats_.UpdateEnergy(e, StatsCollector::kPlayoutData);
    // The age limit is inclusive: at exactly 1000 ms the energies still count, one millisecond
    // later both read 0.
    Advance(c.age_ms);
    const AudioStats s = stats_.GetAudioStats();
    EXPECT_EQ(c.capture, s.capture_energy);
    EXPECT_EQ(c.playout, s.playout_energy);
  }
}

TEST_F(StatsCollectorTest, AnyOtherKindCountsAsPlayout) {
  // The enum has a fixed underlying type, so a value outside its enumerators is still well defined
  // to pass.
  stats_.UpdateEnergy(700, static_cast<StatsCollector::DataType>(5));
  const AudioStats s = stats_.GetAudioStats();
  EXPECT_EQ(0, s.capture_energy);
  EXPECT_EQ(700, s.playout_energy);
}

TEST_F(StatsCollectorTest, SecondSnapshotStartsAfresh) {
  stats_.Start(kIOSourceRecorder);
  stats_.Start(kIOSourcePlayer);
  // Only the recorder ticks; the player is started but gets no callbacks, so its health must read
  // 0.
  Tick(kIOSourceRecorder, 100);
  stats_.UpdateEnergy(1234, StatsCollector::kCaptureData);
  stats_.UpdateEnergy(4321, StatsCollector::kPlayoutData);
  stats_.UpdateAbnormalDetectStats(5);
  stats_.IncreaseEchoLeakCount(2);
  stats_.IncreaseEchoLeakCount(1);
  stats_.IncreaseDspResetCount(4);

  const AudioStats first = stats_.GetAudioStats();
  EXPECT_EQ(1234, first.capture_energy);
  EXPECT_EQ(4321, first.playout_energy);
  EXPECT_EQ(std::optional<int32_t>(5), first.abnormal_detect_flags);
  EXPECT_EQ(std::optional<int32_t>(3), first.echo_leak_count);
  EXPECT_EQ(std::optional<int32_t>(4), first.dsp_reset_count);
  EXPECT_EQ(1980, first.capture_health_ms);
  EXPECT_EQ(0, first.playout_health_ms);
  EXPECT_EQ(0, first.playout_buffer_ms);

  // No report comes between the two snapshots, so whatever was not cleared would show again. Flags
  // and counts become empty optionals rather than zeros.
  const AudioStats second = stats_.GetAudioStats();
  EXPECT_EQ(0, second.capture_energy);
  EXPECT_EQ(0, second.playout_energy);
  EXPECT_FALSE(second.abnormal_detect_flags.has_value());
  EXPECT_FALSE(second.echo_leak_count.has_value());
  EXPECT_FALSE(second.dsp_reset_count.has_value());
  // Health is a reading, not a count: it stays.
  EXPECT_EQ(1980, second.capture_health_ms);
}

TEST_F(StatsCollectorTest, EachSourceHasItsMonitor) {
  struct Case {
    IOSource ticked;
    int capture_health;
    int playout_health;
  } const kCases[] = {
      {kIOSourceRecorder, 1980, 0},
      {kIOSourcePlayer, 0, 1980},
      // The loopback recorder is not part of the snapshot.
      {kIOSourceLoopbackRecorder, 0, 0},
      // Unknown sources count as the recorder.
      {static_cast<IOSource>(9), 1980, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ticked);
    StatsCollector stats(&clock_);
    // All three sides run, so a health of 0 means the callbacks went elsewhere, not that the
    // monitor was stopped.
    for (IOSource s :
         {kIOSourceRecorder, kIOSourcePlayer, kIOSourceLoopbackRecorder})
      stats.Start(s);
    for (int i = 0; i < 100; ++i) {
      Advance(20);
      stats.UpdateHealthyStats(c.ticked);
    }
    const AudioStats s = stats.GetAudioStats();
    EXPECT_EQ(c.capture_health, s.capture_health_ms);
    EXPECT_EQ(c.playout_health, s.playout_health_ms);
  }
}

TEST_F(StatsCollectorTest, OnlyStoppingTheRecorderDropsWhatWasGathered) {
  struct Case {
    IOSource stopped;
    bool cleared;
  } const kCases[] = {
      {kIOSourceLoopbackRecorder, false},
      {kIOSourcePlayer, false},
      {kIOSourceRecorder, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.stopped);
    StatsCollector stats(&clock_);
    // The clock stands still from here to the snapshot, so an energy that reads 0 was dropped by
    // Stop and did not expire.
    stats.Start(c.stopped);
    stats.UpdateEnergy(1000, StatsCollector::kCaptureData);
    stats.UpdateEnergy(2000, StatsCollector::kPlayoutData);
    stats.UpdateAbnormalDetectStats(1);
    stats.IncreaseEchoLeakCount(1);
    stats.IncreaseDspResetCount(1);
    stats.Stop(c.stopped);
    const AudioStats s = stats.GetAudioStats();
    EXPECT_EQ(c.cleared ? 0 : 1000, s.capture_energy);
    EXPECT_EQ(c.cleared ? 0 : 2000, s.playout_energy);
    EXPECT_EQ(!c.cleared, s.abnormal_detect_flags.has_value());
    EXPECT_EQ(!c.cleared, s.echo_leak_count.has_value());
    EXPECT_EQ(!c.cleared, s.dsp_reset_count.has_value());
  }
}

// Run under TSan: both audio threads report while a control thread takes
// snapshots; every count reported is in exactly one snapshot.
TEST_F(StatsCollectorTest, ReportsWhileSnapshotsAreTaken) {
  stats_.Start(kIOSourceRecorder);
  stats_.Start(kIOSourcePlayer);
  constexpr int kReports = 3000;
  std::atomic<int> running{2};
  // The lambda refers to locals of the test, so both threads must be joined before it returns.
  auto side = [&](IOSource source, StatsCollector::DataType kind) {
    for (int i = 0; i < kReports; ++i) {
      stats_.UpdateHealthyStats(source);
      stats_.UpdateEnergy(static_cast<int16_t>(i % 30000), kind);
      stats_.IncreaseEchoLeakCount(1);
    }
    // Lowered after the last report of a side, so the loop below ends only when both sides have
    // finished reporting.
    --running;
  };
  std::thread capture(side, kIOSourceRecorder, StatsCollector::kCaptureData);
  std::thread playout(side, kIOSourcePlayer, StatsCollector::kPlayoutData);
  int echo_leaks = 0;
  while (running > 0) {
    stats_.UpdateAbnormalDetectStats(1);
    // A period without echo leaks yields an empty optional, which adds nothing to the sum.
    echo_leaks += stats_.GetAudioStats().echo_leak_count.value_or(0);
  }
  capture.join();
  playout.join();
  // Reports may land between the loop's last snapshot and the end of the threads. This one, taken
  // after the joins, collects them; without it the total could fall short of 2 * 3000 = 6000.
  echo_leaks += stats_.GetAudioStats().echo_leak_count.value_or(0);
  EXPECT_EQ(2 * kReports, echo_leaks);
}

}  // namespace
}  // namespace audio
}  // namespace mavel
