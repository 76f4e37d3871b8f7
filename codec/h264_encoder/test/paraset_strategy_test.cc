/*
 * Drives the parameter set strategies through their public interface, checking which SPS and PPS
 * identifiers they hand out and how many array slots they ask for. The tests create a strategy by
 * number, size the arrays from its needed counts, then generate SPS and PPS entries into them and
 * read back indices, counts and contents. Strategy and arrays share state: the strategy fills
 * entries and writes counts through the pointers it is given, so the order of generate, count
 * update and list update matters. Two tests also carry saved state from one strategy object into a
 * fresh one, as happens on reinitialisation.
 */
#include "codec/h264_encoder/paraset_strategy.h"

#include <string.h>

#include <vector>

#include "codec/h264_encoder/test/log_capture.h"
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

// The SPS offset is read before the PPS update, and the base identifier is 0 in both sums, so the
// results are the bare offsets. The third value is the SPS offset as seen from PPS 0, which has to
// match the SPS just written.
Written WriteOnePeriod(IQvsParametersetStrategy* s) {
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
  // Strategy 1 advances both identifiers by one per period, but SPS wraps at 32 and PPS at 57.
  // Period 58 is the 57th step: 57 mod 32 gives SPS 25 and 57 mod 57 gives PPS 0. Strategy 7 is no
  // known number and behaves like strategy 0.
  const Case kCases[] = {
      {0, 1, {0, 0, 0}},   {0, 2, {0, 0, 0}},     {7, 5, {0, 0, 0}},
      {1, 1, {0, 0, 0}},   {1, 2, {1, 1, 1}},     {1, 32, {31, 31, 31}},
      {1, 33, {0, 32, 0}}, {1, 57, {24, 56, 24}}, {1, 58, {25, 0, 25}},
  };
  for (const auto& c : kCases) {
    auto s = IQvsParametersetStrategy::CreateParametersetStrategy(c.strategy,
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
      IQvsParametersetStrategy::CreateParametersetStrategy(1, false, 1);
  for (int i = 0; i < 3; ++i)
    WriteOnePeriod(old_one.get());
  // One entry per parameter set type. Three periods used identifiers 0 to 2, so a strategy that
  // loads this state must go on with 3 instead of starting again at 0.
  TagParaSetOffsetVariable saved[PARA_SET_TYPE_NUM];
  old_one->OutputCurrentStructure(saved, nullptr, nullptr, nullptr);
  EXPECT_FALSE(saved[PARA_SET_TYPE_PPS].bUsedParaSetIdInBs[2]);
  auto new_one =
      IQvsParametersetStrategy::CreateParametersetStrategy(1, false, 1);
  new_one->LoadPreviousStructure(saved, nullptr);
  const Written w = WriteOnePeriod(new_one.get());
  EXPECT_EQ(w.sps, 3);
  EXPECT_EQ(w.pps, 3);
}

// The parameter-set arrays a context of the strategy's needed counts holds.
struct Sets {
  // The arrays member holds raw pointers into this object's own vectors and counts. Copying a Sets
  // or resizing a vector would leave them pointing at the wrong storage. When no subset SPS is
  // needed, the pointer is null.
  explicit Sets(IQvsParametersetStrategy* s)
      : sps(s->GetNeededSpsNum()),
        subset(s->GetNeededSubsetSpsNum()),
        pps(s->GetNeededPpsNum()) {
    arrays = {sps.data(),  subset.empty() ? nullptr : subset.data(),
              pps.data(),  &sps_num,
              &subset_num, &pps_num};
  }
  std::vector<TagQvsSPS> sps;
  std::vector<TagSubsetSps> subset;
  std::vector<TagQvsPPS> pps;
  int32_t sps_num = 0, subset_num = 0, pps_num = 0;
  TagParasetArrays arrays;
};

// The size is set in both the spatial and the dependency layer so that the two descriptions of
// layer 0 agree. Two calls that differ only in size thus give parameters that differ only there.
TagQvsSvcCodingParam ParamOfSize(int32_t w, int32_t h) {
  TagQvsSvcCodingParam p;
  p.FillDefault();
  p.iSpatialLayerNum = 1;
  p.iNumRefFrame = 1;
  p.sSpatialLayers[0].iVideoWidth = w;
  p.sSpatialLayers[0].iVideoHeight = h;
  p.sSpatialLayers[0].uiProfileIdc = PRO_BASELINE;
  p.sSpatialLayers[0].uiLevelIdc = static_cast<ELevelIdc>(0);
  p.sSpatialLayers[0].iSpatialBitrate = 0;
  p.sDependencyLayers[0].iSrcLayerWidth = w;
  p.sDependencyLayers[0].iSrcLayerHeight = h;
  p.sDependencyLayers[0].fOutputFrameRate = 15;
  return p;
}

// Returns the index of the SPS that was found or added, or UINT32_MAX when the strategy refuses.
// On refusal the output pointer is not examined.
uint32_t SpsFor(IQvsParametersetStrategy* s, Sets* sets, int32_t w, int32_t h) {
  TagQvsSvcCodingParam p = ParamOfSize(w, h);
  TagQvsSPS* sps = nullptr;
  TagSubsetSps* subset = nullptr;
  const uint32_t index =
      s->GenerateNewSps(&p, &sets->arrays, false, 0, 1, 0, &sps, &subset, true);
  if (index != UINT32_MAX) {
    EXPECT_EQ(sps, &sets->sps[index]);
    EXPECT_EQ(sps->uiSpsId, index);
  }
  return index;
}

TEST(ParasetStrategyTest, NeededCounts) {
  struct Case {
    int32_t strategy;
    bool simulcast;
    int32_t layers;
    uint32_t sps, subset, pps;
  };
  // Without simulcast, three layers under strategy 1 share one SPS and need two subset SPS; with
  // simulcast each layer has its own SPS and no subset is needed. The listing strategies reserve
  // 32 SPS per list, so strategy 3 with two simulcast layers asks for 64. Strategy 9 is unknown
  // and gets the counts of the constant numbering.
  const Case kCases[] = {
      {0, false, 1, 1, 0, 2}, {1, false, 3, 1, 2, 4},
      {1, true, 3, 3, 0, 12}, {2, false, 1, 32, 32, 1},
      {3, true, 2, 64, 0, 2}, {6, false, 1, 32, 32, 57},
      {9, false, 2, 1, 1, 3},
  };
  for (const auto& c : kCases) {
    auto s = IQvsParametersetStrategy::CreateParametersetStrategy(
        c.strategy, c.simulcast, c.layers);
    EXPECT_EQ(s->GetNeededSpsNum(), c.sps) << c.strategy;
    EXPECT_EQ(s->GetNeededSubsetSpsNum(), c.subset) << c.strategy;
    EXPECT_EQ(s->GetNeededPpsNum(), c.pps) << c.strategy;
    EXPECT_EQ(s->GetAllNeededParasetNum(), c.sps + c.subset + c.pps);
  }
}

TEST(ParasetStrategyTest, SpsListingReusesAndResetsAt33) {
  for (int32_t strategy : {2, 3, 6}) {
    auto s = IQvsParametersetStrategy::CreateParametersetStrategy(strategy,
                                                                  false, 1);
    Sets sets(s.get());
    EXPECT_EQ(SpsFor(s.get(), &sets, 320, 240), 0u);
    EXPECT_EQ(SpsFor(s.get(), &sets, 640, 480), 1u);
    EXPECT_EQ(SpsFor(s.get(), &sets, 320, 240), 0u) << strategy;
    s->UpdateParaSetNum(&sets.arrays);
    EXPECT_EQ(sets.sps_num, 2);
    // A changed VUI alone is no new SPS.
    TagQvsSvcCodingParam p = ParamOfSize(640, 480);
    p.sSpatialLayers[0].bVideoSignalInfoPresent = true;
    TagQvsSPS* sps = nullptr;
    EXPECT_EQ(s->GenerateNewSps(&p, &sets.arrays, false, 0, 1, 0, &sps, nullptr,
                                true),
              1u);
    // Widths 64 to 528 in steps of 16 give 30 new sizes, which with the two above fill all 32
    // entries.
    for (int32_t i = 2; i < 32; ++i)
      ASSERT_EQ(SpsFor(s.get(), &sets, 16 * (i + 2), 16), uint32_t(i));
    // The 33rd distinct SPS: the plain listings start again at 0, the
    // SPS and PPS listing refuses.
    const uint32_t want = strategy == 6 ? UINT32_MAX : 0u;
    EXPECT_EQ(SpsFor(s.get(), &sets, 1280, 720), want) << strategy;
    if (strategy != 6) {
      EXPECT_EQ(sets.sps[1].iMbWidth, 0);  // the list was cleared
      // After the reset 1280x720 holds entry 0, so 320x240, once at 0, is now added as entry 1.
      EXPECT_EQ(SpsFor(s.get(), &sets, 320, 240), 1u);
      s->UpdateParaSetNum(&sets.arrays);
      EXPECT_EQ(sets.sps_num, 2);
    }
  }
}

TEST(ParasetStrategyTest, SpsPpsListingGives57IdenticalPps) {
  auto s = IQvsParametersetStrategy::CreateParametersetStrategy(6, false, 1);
  Sets sets(s.get());
  ASSERT_EQ(sets.pps.size(), 57u);
  SpsFor(s.get(), &sets, 320, 240);
  TagQvsSPS* sps = &sets.sps[0];
  EXPECT_EQ(s->InitPps(&sets.arrays, 0, sps, nullptr, 0, true, false, true),
            0u);
  // The same PPS content is found again.
  EXPECT_EQ(s->InitPps(&sets.arrays, 0, sps, nullptr, 0, true, false, true),
            0u);
  // Only the last argument differs from the calls above, which is enough to make a new PPS.
  EXPECT_EQ(s->InitPps(&sets.arrays, 0, sps, nullptr, 0, true, false, false),
            1u);
  s->UpdateParaSetNum(&sets.arrays);
  EXPECT_EQ(sets.pps_num, 2);
  // Entry 1 still holds the PPS made with the flag off. With the count lowered to 1, the list
  // update overwrites it with a copy of entry 0, which is why the flag is expected in all 57
  // entries below.
  sets.pps_num = 1;  // one PPS in use for the rest
  s->UpdatePpsList(&sets.arrays);
  EXPECT_EQ(sets.pps_num, 57);
  for (int32_t k = 0; k < 57; ++k) {
    EXPECT_EQ(s->GetCurrentPpsId(0, k), k);
    EXPECT_EQ(sets.pps[k].iPpsId, uint32_t(k));
    EXPECT_TRUE(sets.pps[k].bEntropyCodingModeFlag) << k;
    EXPECT_EQ(sets.pps[k].iSpsId, 0u);
  }
  // All 57 in use: no more PPS, and so no new SPS.
  EXPECT_EQ(SpsFor(s.get(), &sets, 640, 480), UINT32_MAX);
  // A second write keeps the list.
  s->UpdatePpsList(&sets.arrays);
  EXPECT_EQ(s->GetCurrentPpsId(0, 5), 5);
}

TEST(ParasetStrategyTest, ListingSurvivesReinitialisation) {
  auto old_one =
      IQvsParametersetStrategy::CreateParametersetStrategy(6, false, 1);
  Sets old_sets(old_one.get());
  SpsFor(old_one.get(), &old_sets, 320, 240);
  SpsFor(old_one.get(), &old_sets, 640, 480);
  old_one->InitPps(&old_sets.arrays, 1, &old_sets.sps[1], nullptr, 0, true,
                   false, false);
  // The count has to be written before the list update, which extends the PPS in use up to 57.
  old_one->UpdateParaSetNum(&old_sets.arrays);
  old_one->UpdatePpsList(&old_sets.arrays);
  TagParaSetOffsetVariable offsets[PARA_SET_TYPE_NUM];
  TagPpsIdList ids;
  auto existing = std::make_unique<TagExistingParasetList>();
  old_one->OutputCurrentStructure(offsets, &ids[0][0], &old_sets.arrays,
                                  existing.get());
  EXPECT_EQ(existing->uiInUseSpsNum, 2u);
  EXPECT_EQ(existing->uiInUsePpsNum, 57u);

  auto new_one =
      IQvsParametersetStrategy::CreateParametersetStrategy(6, false, 1);
  Sets new_sets(new_one.get());
  // The identifier state and the parameter sets themselves are restored by separate calls; the
  // second one fills the new arrays, which start out empty.
  new_one->LoadPreviousStructure(offsets, &ids[0][0]);
  new_one->LoadPrevious(existing.get(), new_sets.sps.data(),
                        new_sets.subset.data(), new_sets.pps.data());
  // The earlier resolution is found where it was.
  EXPECT_EQ(SpsFor(new_one.get(), &new_sets, 320, 240), 0u);
  // Reusing a listed SPS works even with all 57 PPS in use, since only a new SPS would be refused.
  EXPECT_EQ(new_sets.pps[56].iPpsId, 56u);
  EXPECT_EQ(new_one->GetCurrentPpsId(0, 9), 9);
  // Loading fills the entries, while the counts in the new arrays are written here.
  new_one->UpdateParaSetNum(&new_sets.arrays);
  EXPECT_EQ(new_sets.sps_num, 2);
  EXPECT_EQ(new_sets.pps_num, 57);
}

TEST(ParasetStrategyTest, ListingWithSvcLayersFallsBackToConstant) {
  LogCapture capture;
  for (int32_t strategy : {2, 3, 6}) {
    auto s = IQvsParametersetStrategy::CreateParametersetStrategy(strategy,
                                                                  false, 2);
    TagQvsSvcCodingParam p = ParamOfSize(320, 240);
    p.iSpatialLayerNum = 2;
    p.bSimulcastAVC = false;
    p.eSpsPpsIdStrategy = static_cast<EParameterSetStrategy>(strategy);
    // The check both returns false and rewrites the strategy in the parameters, so the field is
    // set again before the simulcast case. That case passes because the decision follows the
    // simulcast flag in the parameters, although the strategy was created without simulcast.
    EXPECT_FALSE(s->CheckParamCompatibility(&p, capture.log()));
    EXPECT_EQ(p.eSpsPpsIdStrategy, CONSTANT_ID);
    p.bSimulcastAVC = true;
    p.eSpsPpsIdStrategy = static_cast<EParameterSetStrategy>(strategy);
    EXPECT_TRUE(s->CheckParamCompatibility(&p, capture.log()));
  }
  EXPECT_TRUE(capture.Has(
      Qv264Common::kQv264LogWarning,
      "ParamValidationExt(), eSpsPpsIdStrategy setting (6) with multiple svc "
      "SpatialLayers (2) not supported! eSpsPpsIdStrategy adjusted to "
      "CONSTANT_ID"));
}

}  // namespace
}  // namespace Qv264Enc
