#include "codec/h264_encoder/mb_cache.h"

#include <stdint.h>

#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

TEST(MbCacheTest, CountsLandWhereTheScanTablesSay) {
  // The CAVLC writer predicts nC from the cache cells of the count scan;
  // every cell outside the 24 keeps its value (the neighbours' counts).
  int8_t counts[24];
  for (int i = 0; i < 24; ++i)
    counts[i] = static_cast<int8_t>(i + 1);
  TagMB mb = {};
  mb.pNonZeroCount = counts;
  TagMbCache cache = {};
  for (int8_t& cell : cache.iNonZeroCoeffCount)
    cell = -7;
  UpdateNonZeroCountCache(&mb, &cache);
  bool written[48] = {};
  for (int i = 0; i < 24; ++i) {
    const int cell = g_kuiCache48CountScan4Idx[i];
    written[cell] = true;
    EXPECT_EQ(cache.iNonZeroCoeffCount[cell], counts[g_kuiMbCountScan4Idx[i]])
        << "block " << i;
  }
  for (int cell = 0; cell < 48; ++cell) {
    if (!written[cell]) {
      EXPECT_EQ(cache.iNonZeroCoeffCount[cell], -7) << "cell " << cell;
    }
  }
}

}  // namespace
}  // namespace Qv264Enc
