#include "audio/statistics/device_health_monitor.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace audio {
namespace {

using mav_base::TimeDelta;

TEST(DeviceHealthMonitorTest, HealthTable) {
  struct Case {
    const char* name;
    int updates;
    int interval_ms;
    int silence_after_ms;  // from the last update to the read
    bool stop_before_read;
    int health;
  } const kCases[] = {
      {"100 callbacks of 20 ms", 100, 20, 0, false, 1980},
      // The second window starts at the 100th callback: 100 intervals.
      {"200 callbacks: the second window", 200, 20, 0, false, 2000},
      {"100 slow callbacks", 100, 30, 0, false, 2970},
      {"99 callbacks: no window yet", 99, 20, 0, false, 0},
      {"quiet for 2000 ms", 100, 20, 2000, false, 1980},
      {"quiet for 2001 ms", 100, 20, 2001, false, 0},
      {"stopped", 100, 20, 0, true, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mav_base::SimpleTestTickClock clock;
    DeviceHealthMonitor monitor(kIOSourceRecorder, &clock);
    monitor.Start();
    for (int i = 0; i < c.updates; ++i) {
      if (i)
        clock.Advance(TimeDelta::FromMilliseconds(c.interval_ms));
      monitor.Update();
    }
    clock.Advance(TimeDelta::FromMilliseconds(c.silence_after_ms));
    if (c.stop_before_read)
      monitor.Stop();
    EXPECT_EQ(c.health, monitor.GetHealth());
  }
}

TEST(DeviceHealthMonitorTest, NothingCountsWhileStopped) {
  mav_base::SimpleTestTickClock clock;
  DeviceHealthMonitor monitor(kIOSourcePlayer, &clock);
  for (int i = 0; i < 150; ++i) {
    clock.Advance(TimeDelta::FromMilliseconds(20));
    monitor.Update();
  }
  EXPECT_EQ(0, monitor.GetHealth());
  // Counting starts with Start: 100 more make the first window.
  monitor.Start();
  for (int i = 0; i < 100; ++i) {
    clock.Advance(TimeDelta::FromMilliseconds(10));
    monitor.Update();
  }
  EXPECT_EQ(990, monitor.GetHealth());
}

TEST(DeviceHealthMonitorTest, StaleMonitorStartsANewWindow) {
  mav_base::SimpleTestTickClock clock;
  DeviceHealthMonitor monitor(kIOSourceRecorder, &clock);
  monitor.Start();
  for (int i = 0; i < 50; ++i) {
    clock.Advance(TimeDelta::FromMilliseconds(20));
    monitor.Update();
  }
  clock.Advance(TimeDelta::FromMilliseconds(5000));
  EXPECT_EQ(0, monitor.GetHealth());
  // The 50 old callbacks and the gap are forgotten.
  for (int i = 0; i < 100; ++i) {
    if (i)
      clock.Advance(TimeDelta::FromMilliseconds(20));
    monitor.Update();
  }
  EXPECT_EQ(1980, monitor.GetHealth());
}

// Run under TSan: the audio thread's updates race the control thread's
// reads, starts and stops only through atomics.
TEST(DeviceHealthMonitorTest, UpdatesWhileControlReads) {
  mav_base::SimpleTestTickClock clock;
  DeviceHealthMonitor monitor(kIOSourcePlayer, &clock);
  monitor.Start();
  std::atomic<bool> done{false};
  std::atomic<bool> reading{false};
  std::thread audio([&] {
    // The updates begin once the control thread reads, so the two overlap
    // however late either thread starts.
    while (!reading)
      std::this_thread::yield();
    for (int i = 0; i < 5000; ++i) {
      clock.Advance(TimeDelta::FromMilliseconds(20));
      monitor.Update();
    }
    done = true;
  });
  int reads = monitor.GetHealth() >= 0;
  reading = true;
  for (int i = 0; !done; ++i) {
    reads += monitor.GetHealth() >= 0;
    if (i % 50 == 0) {
      monitor.Stop();
      monitor.Start();
    }
  }
  audio.join();
  EXPECT_GT(reads, 0);
}

}  // namespace
}  // namespace audio
}  // namespace mavel
