#include "codec/h264_encoder/paraset_strategy.h"

#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// The identifiers SPS 0 and PPS 0 are written with after `periods` IDR
// periods, each writing one SPS and one PPS.
struct Written {
  int32_t sps;
  int32_t pps;
  int32_t sps_in_pps;
};

Written WriteOnePeriod(CQvsParametersetIdConstant* s) {
  s->Update(0, PARA_SET_TYPE_AVCSPS);
  const int32_t sps = 0 + s->GetSpsIdOffsetList(PARA_SET_TYPE_AVCSPS)[0];
  s->Update(0, PARA_SET_TYPE_PPS);
  return {sps, 0 + s->GetPpsIdOffset(0), 0 + s->GetSpsIdOffset(0, 0)};
}

TEST(ParasetStrategyTest, IdentifiersPerIdrPeriod) {
  struct Case {
    int32_t strategy;
    int32_t period;  // 1-based
    Written want;
  };
  const Case kCases[] = {
      {0, 1, {0, 0, 0}},   {0, 2, {0, 0, 0}},     {7, 5, {0, 0, 0}},
      {1, 1, {0, 0, 0}},   {1, 2, {1, 1, 1}},     {1, 32, {31, 31, 31}},
      {1, 33, {0, 32, 0}}, {1, 57, {24, 56, 24}}, {1, 58, {25, 0, 25}},
  };
  for (const auto& c : kCases) {
    auto s = CQvsParametersetIdConstant::CreateParametersetStrategy(c.strategy,
                                                                    false, 1);
    ASSERT_TRUE(s);
    Written w = {};
    for (int32_t i = 0; i < c.period; ++i)
      w = WriteOnePeriod(s.get());
    EXPECT_EQ(w.sps, c.want.sps) << c.strategy << " " << c.period;
    EXPECT_EQ(w.pps, c.want.pps) << c.strategy << " " << c.period;
    EXPECT_EQ(w.sps_in_pps, c.want.sps_in_pps) << c.strategy << " " << c.period;
  }
}

TEST(ParasetStrategyTest, IncreasingNumberingSurvivesReinitialisation) {
  auto old_one =
      CQvsParametersetIdConstant::CreateParametersetStrategy(1, false, 1);
  for (int i = 0; i < 3; ++i)
    WriteOnePeriod(old_one.get());
  TagParaSetOffsetVariable saved[PARA_SET_TYPE_NUM];
  old_one->OutputCurrentStructure(saved);
  EXPECT_FALSE(saved[PARA_SET_TYPE_PPS].bUsedParaSetIdInBs[2]);
  auto new_one =
      CQvsParametersetIdConstant::CreateParametersetStrategy(1, false, 1);
  new_one->LoadPreviousStructure(saved);
  const Written w = WriteOnePeriod(new_one.get());
  EXPECT_EQ(w.sps, 3);
  EXPECT_EQ(w.pps, 3);
}

}  // namespace
}  // namespace Qv264Enc
