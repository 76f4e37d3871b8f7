/*
 * Runs a scoped timer on a fake clock and checks that it logs only once the threshold is reached,
 * in whole milliseconds.
 */
#include "audio/device/scoped_duration_calculator.h"

#include "gtest/gtest.h"
#include "testing/scoped_log_recorder.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace audio {
namespace {

TEST(ScopedDurationCalculatorTest, LogsOnlyFromTheThreshold) {
  struct Case {
    int64_t elapsed_us;
    bool logged;
    const char* text;
  };
  // With a threshold of 20 ms, 19999 us logs nothing, and 20999 us logs 20ms because the fraction
  // is cut off, not rounded.
  const Case kCases[] = {
      {19999, false, ""},
      {20000, true, "AudioDeviceIOS.StartPlayout cost 20ms"},
      {20999, true, "AudioDeviceIOS.StartPlayout cost 20ms"},
      {1234000, true, "AudioDeviceIOS.StartPlayout cost 1234ms"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.elapsed_us);
    mav_base::SimpleTestTickClock clock;
    mav_testing::ScopedLogRecorder log;
    {
      // The inner block destroys the timer before the checks, as its end is what writes the line.
      ScopedDurationCalculator timing("AudioDeviceIOS.StartPlayout", 20,
                                      &clock);
      clock.Advance(mav_base::TimeDelta::FromMicroseconds(c.elapsed_us));
    }
    EXPECT_EQ(log.Count(" cost "), c.logged ? 1 : 0);
    if (c.logged) {
      EXPECT_TRUE(log.Has(c.text));
    }
  }
}

}  // namespace
}  // namespace audio
}  // namespace mavel
