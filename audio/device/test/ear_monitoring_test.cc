/*
 * Drives ear monitoring from both ends: Cache feeds in captured audio, and Play passes a playout
 * buffer through and returns its first sample. Levels are constant, so that sample shows what
 * happened: 100 means nothing was mixed in, 1100 means captured audio at 1000 was added. Where
 * mixing is expected, a playout call with monitoring on comes before the caching, since it sets
 * the output format.
 */
#include "audio/device/ear_monitoring.h"

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

#include "audio/test/recording_dump_sink.h"
#include "testing/allocation_counter.h"
#include "testing/scoped_log_recorder.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace audio {
namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;

// `ms` of 48 kHz stereo at `level`.
std::vector<int16_t> Pcm(int ms, int16_t level) {
  // 10 ms is 48 * 10 * 2 = 960 samples, or 1920 bytes.
  return std::vector<int16_t>(kRate / 1000 * ms * kChannels, level);
}

void Cache(EarMonitoring* ear, int ms, int16_t level) {
  const std::vector<int16_t> pcm = Pcm(ms, level);
  ear->CacheRecordData(kRate, kChannels,
                       reinterpret_cast<const uint8_t*>(pcm.data()),
                       pcm.size() * 2);
}

// One playout buffer of `ms` holding 100; returns its first sample after
// monitoring.
int16_t Play(EarMonitoring* ear, int ms) {
  std::vector<int16_t> out = Pcm(ms, 100);
  ear->Process(kRate, kChannels, reinterpret_cast<uint8_t*>(out.data()),
               out.size() * 2);
  return out[0];
}

TEST(EarMonitoringTest, CacheRules) {
  struct Case {
    const char* name;
    bool enabled;
    int cached_ms;
    int volume;
    int played_ms;
    bool cycle_enabled;    // off and on again before playing
    int16_t first_sample;  // of the playout buffer, which holds 100
  } const kCases[] = {
      {"mixed in", true, 20, 100, 10, false, 1100},
      {"50 ms cached is kept", true, 50, 100, 10, false, 1100},
      {"51 ms cached is dropped", true, 51, 100, 10, false, 100},
      {"60 ms cached is dropped", true, 60, 100, 10, false, 100},
      {"less cached than played", true, 5, 100, 10, false, 100},
      // 10240 bytes: 53 ms of 48 kHz stereo.
      {"a buffer over 10240 bytes", true, 20, 100, 54, false, 100},
      {"off", false, 20, 100, 10, false, 100},
      {"off and on again: empty", true, 20, 100, 10, true, 100},
      {"volume 0", true, 20, 0, 10, false, 100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EarMonitoring ear;
    // On in every case, so that audio can be cached; the case's own setting follows just before
    // the playout that is checked. The "off" case thus switches off with audio already waiting.
    ear.SetEnabled(true);
    // The first playout call sets the cache's output format.
    EXPECT_EQ(100, Play(&ear, 10));
    ear.SetVolume(c.volume);
    Cache(&ear, c.cached_ms, 1000);
    if (c.cycle_enabled) {
      ear.SetEnabled(false);
      ear.SetEnabled(true);
    }
    ear.SetEnabled(c.enabled);
    EXPECT_EQ(c.first_sample, Play(&ear, c.played_ms));
  }
}

TEST(EarMonitoringTest, DumpsEachMonitoredPlayoutBuffer) {
  RecordingDumpSink dumps;
  EarMonitoring ear;
  Play(&ear, 10);  // off: nothing to dump
  ear.SetEnabled(true);
  Cache(&ear, 20, 1000);
  Play(&ear, 10);
  Play(&ear, 10);
  const std::vector<RecordingDumpSink::Entry> writes = dumps.writes();
  ASSERT_EQ(writes.size(), 2u);
  for (const RecordingDumpSink::Entry& e : writes) {
    EXPECT_EQ(e.point, "audio_ear_monitoring");
    EXPECT_EQ(e.suffix, "48000-2.pcm");
    // 10 ms of 48 kHz stereo, the size of the playout buffer and not of the 20 ms cached.
    EXPECT_EQ(e.bytes, 1920u);
  }
}

TEST(EarMonitoringTest, DroppedCacheLogsAndStartsAgain) {
  mav_testing::ScopedLogRecorder log;
  EarMonitoring ear;
  ear.SetEnabled(true);
  Play(&ear, 10);
  // 60 ms is 11520 bytes, more than the cache holds. At 192 bytes per ms, 10240 bytes are 53.3 ms,
  // which the log gives as 53.
  Cache(&ear, 60, 1000);
  EXPECT_EQ(100, Play(&ear, 10));
  // The cache holds 10240 bytes: 53 ms of the 60.
  EXPECT_TRUE(log.Has(
      "ear monitoring buffer cache too much. clear it. buffer size:53 ms."));
  // Nothing of the dropped audio is left; new audio plays.
  EXPECT_EQ(100, Play(&ear, 10));
  // Exactly as much as is played next, which is enough to be mixed: 100 + 500 = 600.
  Cache(&ear, 10, 500);
  EXPECT_EQ(600, Play(&ear, 10));
}

TEST(EarMonitoringTest, ClearAndReset) {
  EarMonitoring ear;
  ear.SetEnabled(true);
  Play(&ear, 10);
  Cache(&ear, 20, 1000);
  ear.Clear();
  EXPECT_EQ(100, Play(&ear, 10));

  // Moves the volume off its default, so that the 1100 at the end can only come from Reset
  // restoring it.
  ear.SetVolume(0);
  ear.Reset();
  EXPECT_FALSE(ear.IsEnabled());
  ear.SetEnabled(true);
  Play(&ear, 10);
  Cache(&ear, 20, 1000);
  // Back at volume 100.
  EXPECT_EQ(1100, Play(&ear, 10));
}

TEST(EarMonitoringTest, LogsBufferStatisticsOncePerInterval) {
  mav_base::SimpleTestTickClock clock;
  mav_testing::ScopedLogRecorder log;
  EarMonitoring ear(&clock);
  ear.SetEnabled(true);
  Play(&ear, 10);
  for (int cached : {20, 30, 40}) {
    Cache(&ear, cached, 1000);
    Play(&ear, 10);
    // Without this, the 10 ms left over from 20 would be added to the next 30 and the reading
    // would be 40.
    ear.Clear();
  }
  clock.Advance(mav_base::TimeDelta::FromMilliseconds(5001));
  for (int cached : {10, 30}) {
    Cache(&ear, cached, 1000);
    Play(&ear, 10);
    ear.Clear();
  }
  // The first reading is logged at once, alone. Those of 30 and 40 wait until the interval has
  // passed, and the 10 then completes the line: 80 / 3 gives 26. The last 30 starts a new interval
  // and is not logged.
  EXPECT_EQ((std::vector<std::string>{
                "ear monitoring buffer size: [min:20, max:20, average:20]",
                "ear monitoring buffer size: [min:10, max:40, average:26]"}),
            log.Find("ear monitoring buffer size"));
}

TEST(EarMonitoringTest, AudioCallsAllocateNothingOnceRunning) {
  mav_base::SimpleTestTickClock clock;
  // The clock stands still, so the interval between statistics lines cannot run out during the
  // counted cycles.
  EarMonitoring ear(&clock);
  ear.SetEnabled(true);
  const std::vector<int16_t> rec = Pcm(10, 1000);
  std::vector<int16_t> out = Pcm(10, 100);
  auto cycle = [&] {
    ear.CacheRecordData(kRate, kChannels,
                        reinterpret_cast<const uint8_t*>(rec.data()),
                        rec.size() * 2);
    ear.Process(kRate, kChannels, reinterpret_cast<uint8_t*>(out.data()),
                out.size() * 2);
  };
  // Buffers that grow on first use do so here, before counting starts. The lambda reuses rec and
  // out because Cache and Play would allocate a vector per call.
  cycle();
  cycle();
  mav_testing::ScopedAllocationCounter counter;
  for (int i = 0; i < 100; ++i)
    cycle();
  EXPECT_EQ(0, counter.total());
}

}  // namespace
}  // namespace audio
}  // namespace mavel
