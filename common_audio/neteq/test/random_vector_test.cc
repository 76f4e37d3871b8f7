/*
 * Checks the random table by its first values, extremes and spread, then how RandomVector walks
 * through it. The seed is advanced before each lookup and masked with 255, so the first index is
 * 778 & 255 = 10.
 */
#include "common_audio/neteq/random_vector.h"

#include <stdint.h>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace mav_webrtc {
namespace {

TEST(RandomVectorTest, TableAndSeedSteps) {
  const int16_t* t = RandomVector::kRandomTable;
  const int16_t kFirst[] = {2680, 5532, 441, 5520, 16170, -5146, -1024, -8733};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(kFirst[i], t[i]);
  EXPECT_EQ(-22969, *std::min_element(t, t + 256));
  EXPECT_EQ(24340, *std::max_element(t, t + 256));
  double sum = 0, sq = 0;
  for (int i = 0; i < 256; ++i) {
    sum += t[i];
    sq += double{1} * t[i] * t[i];
  }
  EXPECT_NEAR(0, sum / 256, 200);
  EXPECT_NEAR(8200, std::sqrt(sq / 256 - (sum / 256) * (sum / 256)), 400);

  RandomVector r;
  int16_t out[3];
  r.Generate(3, out);  // seed 777 + 1 .. 777 + 3
  EXPECT_EQ(t[778 & 255], out[0]);
  EXPECT_EQ(t[780 & 255], out[2]);
  r.IncreaseSeedIncrement(300);  // (1 + 300) & 255
  EXPECT_EQ(45, r.seed_increment());
  r.Generate(1, out);
  EXPECT_EQ(t[(780 + 45) & 255], out[0]);
  // Restores the increment along with the seed: with 45 still in place the next index would come
  // from 777 + 45.
  r.Reset();
  r.Generate(1, out);
  EXPECT_EQ(t[778 & 255], out[0]);
}

}  // namespace
}  // namespace mav_webrtc
