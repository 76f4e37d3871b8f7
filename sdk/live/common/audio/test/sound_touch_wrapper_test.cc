/*
 * Checks the wrapper's speed control from outside: which rates it takes, and how much PCM comes
 * out for a known amount in. Both tests build a fresh wrapper for each case, so no rate or
 * buffered sound carries over.
 */
#include "sdk/live/common/audio/sound_touch_wrapper.h"

#include <math.h>

#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace live {
namespace {

TEST(SoundTouchWrapperTest, TakesRatesWithinHalfToDouble) {
  struct Case {
    float rate;
    float kept;
  };
  // A refused rate leaves 1.0 in force, while both ends, 0.5 and 2.0, are accepted. 1.0005 also
  // reads back as 1.0.
  const Case kCases[] = {
      {0.4f, 1.0f}, {2.1f, 1.0f}, {1.0005f, 1.0f},
      {1.5f, 1.5f}, {0.5f, 0.5f}, {2.0f, 2.0f},
  };
  for (const Case& c : kCases) {
    SoundTouchWrapper w(48000, 2);
    w.SetSpeedRate(c.rate);
    EXPECT_FLOAT_EQ(c.kept, w.GetSpeedRate()) << c.rate;
  }
}

TEST(SoundTouchWrapperTest, TempoChangesTheAmountOut) {
  struct Case {
    float rate;
    double out_per_in;
  };
  const Case kCases[] = {{1.0f, 1.0}, {1.25f, 0.8}, {0.8f, 1.25}};
  for (const Case& c : kCases) {
    SoundTouchWrapper w(48000, 1);
    w.SetSpeedRate(c.rate);
    std::vector<int16_t> in(4800);
    std::vector<uint8_t> out(96000);
    size_t got = 0;
    // Runs on across the blocks, so the sine has no jump where one block meets the next.
    int64_t phase = 0;
    for (int block = 0; block < 100; ++block) {
      for (auto& s : in)
        s = static_cast<int16_t>(8000 * sin(2 * M_PI * 440 * phase++ / 48000));
      EXPECT_EQ(
          in.size() * 2,
          w.WritePcmData(reinterpret_cast<uint8_t*>(in.data()), in.size() * 2));
      got += w.ReadPcmData(out.data(), out.size());
    }
    // 10 s in; what comes out is 10 s / rate, less the processor's delay.
    EXPECT_NEAR(c.out_per_in, static_cast<double>(got / 2) / 480000.0, 0.02)
        << c.rate;
    EXPECT_EQ(0u, got % 2);
  }
}

}  // namespace
}  // namespace live
}  // namespace mavel
