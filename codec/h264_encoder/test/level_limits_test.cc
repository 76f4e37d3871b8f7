#include "codec/h264_encoder/level_limits.h"

#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// ITU-T H.264 Table A-1: level_idc, MaxMBPS, MaxFS, MaxDpbMbs, MaxBR,
// MaxCPB, vertical MV range, MinCR, MaxMvsPer2Mb (none up to level 2.2).
TEST(LevelLimitsTest, RowsFollowTableA1) {
  const TagLevelLimits kTableA1[] = {
      {LEVEL_1_0, 1485, 99, 396, 64, 175, -256, 255, 2, 32767},
      {LEVEL_1_B, 1485, 99, 396, 128, 350, -256, 255, 2, 32767},
      {LEVEL_1_1, 3000, 396, 900, 192, 500, -512, 511, 2, 32767},
      {LEVEL_1_2, 6000, 396, 2376, 384, 1000, -512, 511, 2, 32767},
      {LEVEL_1_3, 11880, 396, 2376, 768, 2000, -512, 511, 2, 32767},
      {LEVEL_2_0, 11880, 396, 2376, 2000, 2000, -512, 511, 2, 32767},
      {LEVEL_2_1, 19800, 792, 4752, 4000, 4000, -1024, 1023, 2, 32767},
      {LEVEL_2_2, 20250, 1620, 8100, 4000, 4000, -1024, 1023, 2, 32767},
      {LEVEL_3_0, 40500, 1620, 8100, 10000, 10000, -1024, 1023, 2, 32},
      {LEVEL_3_1, 108000, 3600, 18000, 14000, 14000, -2048, 2047, 4, 16},
      {LEVEL_3_2, 216000, 5120, 20480, 20000, 20000, -2048, 2047, 4, 16},
      {LEVEL_4_0, 245760, 8192, 32768, 20000, 25000, -2048, 2047, 4, 16},
      {LEVEL_4_1, 245760, 8192, 32768, 50000, 62500, -2048, 2047, 2, 16},
      {LEVEL_4_2, 522240, 8704, 34816, 50000, 62500, -2048, 2047, 2, 16},
      {LEVEL_5_0, 589824, 22080, 110400, 135000, 135000, -2048, 2047, 2, 16},
      {LEVEL_5_1, 983040, 36864, 184320, 240000, 240000, -2048, 2047, 2, 16},
      {LEVEL_5_2, 2073600, 36864, 184320, 240000, 240000, -2048, 2047, 2, 16},
  };
  static_assert(sizeof(kTableA1) / sizeof(kTableA1[0]) == kLevelNumber);
  for (int i = 0; i < kLevelNumber; ++i) {
    const TagLevelLimits& want = kTableA1[i];
    const TagLevelLimits& got = g_ksLevelLimits[i];
    SCOPED_TRACE(want.uiLevelIdc);
    EXPECT_EQ(got.uiLevelIdc, want.uiLevelIdc);
    EXPECT_EQ(got.uiMaxMBPS, want.uiMaxMBPS);
    EXPECT_EQ(got.uiMaxFS, want.uiMaxFS);
    EXPECT_EQ(got.uiMaxDPBMbs, want.uiMaxDPBMbs);
    EXPECT_EQ(got.uiMaxBR, want.uiMaxBR);
    EXPECT_EQ(got.uiMaxCPB, want.uiMaxCPB);
    EXPECT_EQ(got.iMinVmv, want.iMinVmv);
    EXPECT_EQ(got.iMaxVmv, want.iMaxVmv);
    EXPECT_EQ(got.iMinCR, want.iMinCR);
    EXPECT_EQ(got.iMaxMvsPer2Mb, want.iMaxMvsPer2Mb);
    EXPECT_EQ(FindLevelLimits(want.uiLevelIdc), &got);
  }
  EXPECT_EQ(FindLevelLimits(0), nullptr);
  EXPECT_EQ(FindLevelLimits(53), nullptr);
}

}  // namespace
}  // namespace Qv264Enc
