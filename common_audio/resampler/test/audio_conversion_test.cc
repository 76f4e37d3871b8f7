/*
 * Checks the conversion of float samples to 16-bit integers, one value at a time and over an
 * array: ties round away from zero, values beyond the range clamp and NaN becomes 0.
 */
#include "common_audio/resampler/audio_conversion.h"

#include <math.h>

#include "gtest/gtest.h"

namespace mav_webrtc {
namespace {

TEST(FloatS16ToS16Test, ClampsAndRoundsHalfAwayFromZero) {
  struct Case {
    float in;
    int16_t out;
  };
  const Case kCases[] = {
      {0.0f, 0},           {0.49f, 0},
      {0.5f, 1},           {-0.5f, -1},
      {-0.49f, 0},         {1.5f, 2},
      {-1.5f, -2},         {32766.6f, 32767},
      {32767.0f, 32767},   {40000.0f, 32767},
      {-32768.0f, -32768}, {-32767.6f, -32768},
      {-1e9f, -32768},     {NAN, 0},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(FloatS16ToS16(c.in), c.out) << c.in;
  float in[3] = {1.5f, -2.5f, 99999.0f};
  int16_t out[3];
  FloatS16ToS16(in, 3, out);
  EXPECT_EQ(out[0], 2);
  // A tie: rounding half to even, or half up, would give -2.
  EXPECT_EQ(out[1], -3);
  EXPECT_EQ(out[2], 32767);
}

}  // namespace
}  // namespace mav_webrtc
