#include <string.h>

#include <algorithm>
#include <vector>

#include "codec/h264_encoder/cavlc_writer.h"
#include "codec/h264_encoder/md_intra.h"
#include "codec/h264_encoder/mv_pred.h"
#include "codec/h264_encoder/svc_encoder.h"
#include "codec/h264_encoder/test/bit_reader.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

std::vector<uint8_t> Modes(int32_t (*list)(uint8_t, const uint8_t**),
                           uint8_t code) {
  const uint8_t* modes;
  const int32_t n = list(code, &modes);
  return std::vector<uint8_t>(modes, modes + n);
}

// Internal mode numbers of the 4x4 kernels.
enum : uint8_t { V = 0, H = 1, DDL = 3, VL = 7, HU = 8 };
enum : uint8_t { DC_LEFT = 9, DC_TOP = 10, DC_128 = 11 };

TEST(IntraCandidatesTest, FirstMacroblockOfAPictureHasOnlyItsOwnSamples) {
  EXPECT_EQ(Modes(Intra16x16Candidates, 0), std::vector<uint8_t>{6});
  EXPECT_EQ(Modes(IntraChromaCandidates, 0), std::vector<uint8_t>{6});
  const std::vector<uint8_t> top_row = {DC_LEFT, H, HU};
  const std::vector<uint8_t> left_column = {DC_TOP, V, DDL, VL};
  for (int block = 0; block < 16; ++block) {
    const uint8_t code = NeighborIntraOfI4x4(0, block);
    const std::vector<uint8_t> modes = Modes(IntraNxNCandidates, code);
    if (block == 0) {
      EXPECT_EQ(modes, std::vector<uint8_t>{DC_128});
    } else if (block == 1 || block == 4 || block == 5) {
      EXPECT_EQ(modes, top_row) << block;
    } else if (block == 2 || block == 8 || block == 10) {
      EXPECT_EQ(modes, left_column) << block;
    }
  }
  // Top-left alone counts as nothing.
  EXPECT_EQ(Modes(Intra16x16Candidates, 4), std::vector<uint8_t>{6});
}

TEST(IntraCandidatesTest, BlocksInsideAMacroblockSeeTheirCodedNeighbours) {
  struct Case {
    uint8_t mb_code;
    int block;
    uint8_t code;
  };
  const Case cases[] = {
      {15, 0, 15}, {15, 5, 15},  // its top-right lies in the top-right
                                 // macroblock
      {15, 3, 7},                // its top-right is block 4, not yet coded
      {15, 7, 7},  {15, 13, 7}, {15, 6, 15},
      {7, 5, 7},   {11, 5, 15},  // its top-left lies in the top macroblock
      {11, 0, 11},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NeighborIntraOfI4x4(c.mb_code, c.block), c.code)
        << int(c.mb_code) << " " << c.block;
}

TEST(IntraCandidatesTest, FlatMacroblocksAreNotTriedAsIntra4x4) {
  struct Case {
    const char* name;
    int low;
    int high;
    bool busy;
  };
  const Case cases[] = {
      {"flat", 90, 90, false},
      {"faint ramp", 100, 103, false},
      {"checkerboard of 4x4 blocks", 40, 200, true},
  };
  for (const Case& c : cases) {
    uint8_t mb[16 * 16];
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        mb[16 * y + x] =
            static_cast<uint8_t>(((x / 4 + y / 4) & 1) ? c.high : c.low);
    EXPECT_EQ(AnalysisVaaInfoIntra_c(mb, 16) > 149, c.busy) << c.name;
  }
}

TEST(CavlcTest, BlockMasksComeInReverseScanOrder) {
  int16_t block[16] = {0, 3, -1, 0, 0, 1};
  // Bit k is coefficient 15 - k.
  const CavlcMasks m = Qv264CavlcMasks_c(block, 15);
  EXPECT_EQ(m.non_zero, 1u << 14 | 1u << 13 | 1u << 10);
  EXPECT_EQ(m.ones, 1u << 13 | 1u << 10);
  EXPECT_EQ(m.negative, 1u << 13);
  // Past end_index left out; a chroma DC block's bit k is coefficient 3 - k.
  EXPECT_EQ(Qv264CavlcMasks_c(block, 4).non_zero, 1u << 14 | 1u << 13);
  EXPECT_EQ(Qv264CavlcMasks_c(block, 3).non_zero, 1u << 2 | 1u << 1);

  // TotalCoeff 3, two trailing ones (+, -), the 3 as level code 2 (its
  // code 4 less 2), total_zeros 3, runs 2 then 0.
  std::vector<uint8_t> buffer(64, 0);
  TagBitStringAux bs;
  BsInit(&bs, buffer.data(), static_cast<int32_t>(buffer.size()));
  ASSERT_EQ(WriteBlockResidualCavlc(block, 15, 1, LUMA_4x4, 0,
                                    &Qv264CavlcMasks_c, &bs),
            0);
  const int32_t bits = BsGetBitsPos(&bs);
  BsFlush(&bs);
  TestBitReader r(buffer);
  EXPECT_EQ(r.U(7), 0b0000101u);  // coeff_token, nC 0
  EXPECT_EQ(r.U(2), 0b01u);       // signs of 1 and -1
  EXPECT_EQ(r.U(3), 0b001u);      // level_prefix 2
  EXPECT_EQ(r.U(3), 0b101u);      // total_zeros 3
  EXPECT_EQ(r.U(2), 0b01u);       // run_before 2 of 3 left
  EXPECT_EQ(r.U(1), 1u);          // run_before 0 of 1 left
  EXPECT_EQ(static_cast<int32_t>(r.pos()), bits);
}

TEST(CavlcTest, ALevelBeyondTheEscapeIsNotWritten) {
  struct Case {
    int16_t level;
    int32_t result;
  };
  // Level code 2 x 1039 - 2 - 2 - 30 = 2044 fits; 3000 does not.
  const Case cases[] = {{1039, 0}, {-1040, 0}, {3000, kEncReturnVlcOverflow}};
  for (const Case& c : cases) {
    int16_t block[16] = {c.level};
    std::vector<uint8_t> buffer(64, 0);
    TagBitStringAux bs;
    BsInit(&bs, buffer.data(), static_cast<int32_t>(buffer.size()));
    EXPECT_EQ(WriteBlockResidualCavlc(block, 15, 1, LUMA_4x4, 0,
                                      &Qv264CavlcMasks_c, &bs),
              c.result)
        << c.level;
  }
}

TEST(CavlcTest, StashPopReturnsTheWriterToItsSavedState) {
  std::vector<uint8_t> buffer(4096, 0);
  TagBitStringAux bs;
  BsInit(&bs, buffer.data(), static_cast<int32_t>(buffer.size()));
  TagSlice slice = {};
  slice.pSliceBsa = &bs;
  slice.uiLastMbQp = 30;
  BsWriteBits(&bs, 13, 0x1abc);
  const int32_t before = GetBsPosCavlc(&slice);
  EXPECT_EQ(before, 13);
  TagDynamicSlicingStack stack = {};
  StashMBStatusCavlc(&stack, &slice, 7);
  for (int i = 0; i < 100; ++i)
    BsWriteUE(&bs, 1000);
  slice.uiLastMbQp = 32;
  EXPECT_EQ(StashPopMBStatusCavlc(&stack, &slice), 7);
  EXPECT_EQ(GetBsPosCavlc(&slice), before);
  EXPECT_EQ(slice.uiLastMbQp, 30);
}

// An encoder whose context the decisions run in.
class IntraDecisionTest : public testing::Test {
 protected:
  IntraDecisionTest() {
    Qv264CreateSVCEncoder(&encoder_);
    TagEncParamExt param;
    encoder_->GetDefaultParams(&param);
    param.iPicWidth = 32;
    param.iPicHeight = 32;
    param.fMaxFrameRate = 30;
    param.iRCMode = RC_MODE_OFF;
    param.iComplexityMode = HIGH_COMPLEXITY;
    param.iMultipleThreadIdc = 1;
    param.iLoopFilterDisableIdc = 1;
    EXPECT_EQ(encoder_->InitializeExt(&param), 0);
    std::vector<uint8_t> planes(32 * 32 * 3 / 2);
    for (size_t i = 0; i < planes.size(); ++i)
      planes[i] = static_cast<uint8_t>((i * 37) ^ (i >> 3));
    Source_Picture_s pic = {};
    pic.iColorFormat = colorFormatI420;
    pic.iPicWidth = pic.iPicHeight = 32;
    pic.iStride[0] = 32;
    pic.iStride[1] = pic.iStride[2] = 16;
    pic.pData[0] = planes.data();
    pic.pData[1] = planes.data() + 1024;
    pic.pData[2] = planes.data() + 1280;
    SFrameBSInfo info = {};
    EXPECT_EQ(encoder_->EncodeFrame(&pic, &info), 0);
  }
  ~IntraDecisionTest() override { Qv264DestroySVCEncoder(encoder_); }
  TagQvsEncCtx* ctx() {
    return const_cast<TagQvsEncCtx*>(encoder_->encoder_context());
  }

  static int32_t CountingSatd(const uint8_t* a,
                              int32_t sa,
                              const uint8_t* b,
                              int32_t sb) {
    const int32_t satd = Qv264SampleSatd4x4_c(a, sa, b, sb);
    if (calls_++ == 0)
      first_satd_ = satd;
    return satd;
  }
  static int calls_;
  static int32_t first_satd_;
  CQv264SVCEncoder* encoder_ = nullptr;
};
int IntraDecisionTest::calls_ = 0;
int32_t IntraDecisionTest::first_satd_ = 0;

TEST_F(IntraDecisionTest, Intra4x4StopsOnceItCannotBeatIntra16x16) {
  TagDqLayer* layer = ctx()->ppDqLayerList[0];
  TagMbCache* cache = &layer->sSliceBuffer[0].sMbCacheInfo;
  TagMB* mb = &layer->sMbDataP[0];
  ctx()->pFuncList->pfSatd[BLOCK_4x4] = CountingSatd;
  ctx()->pFuncList->ppfMdCost = ctx()->pFuncList->pfSatd;
  struct Case {
    PIntraFinePartitionFunc decide;
    // Beyond 24 lambda and block 0's distortion when `after_block0`.
    int32_t cost16;
    bool after_block0;
    uint32_t type;
    int calls;
  };
  // The first macroblock's blocks have 1, 3 (top row), 4 (left column)
  // or up to 9 candidates; a tiny 16x16 cost stops after block 0. The fast
  // decision adds its 24 lambda at the end: a 16x16 cost below that plus
  // block 0's cost is out of reach after block 0 too.
  const Case cases[] = {
      {QvsMdIntraFinePartition, 1, false, MB_TYPE_INTRA16x16, 1},
      {QvsMdIntraFinePartition, INT32_MAX, false, MB_TYPE_INTRA4x4, -1},
      {QvsMdIntraFinePartitionVaa, 0, true, MB_TYPE_INTRA16x16, 1},
      {QvsMdIntraFinePartitionVaa, INT32_MAX, false, MB_TYPE_INTRA4x4, -1},
  };
  auto run = [&](PIntraFinePartitionFunc decide, int32_t cost16) {
    calls_ = 0;
    QvsMdIntraInit(ctx(), mb, cache);
    mb->uiMbType = MB_TYPE_INTRA16x16;
    TagQvsMD md = {};
    md.iLambda = g_kiQpCostTable[mb->uiLumaQp];
    md.iCostLuma = cost16;
    decide(ctx(), &md, mb, cache);
  };
  for (const Case& c : cases) {
    int32_t cost16 = c.cost16;
    if (c.after_block0) {
      run(c.decide, INT32_MAX);
      cost16 += 24 * g_kiQpCostTable[mb->uiLumaQp] + first_satd_;
    }
    run(c.decide, cost16);
    EXPECT_EQ(mb->uiMbType, c.type) << c.cost16;
    if (c.calls > 0) {
      EXPECT_EQ(calls_, c.calls) << c.cost16;
    } else {
      EXPECT_GT(calls_, 16 * 3);
    }
  }
}

// The one-pass decisions (V, H, DC and plane costed together without
// their predictions, all nine 4x4 modes costed together) choose what
// predicting and costing every candidate chooses: the same mode, cost and
// prediction (4x4: the same modes and reconstruction), in a macroblock with all
// its neighbours but the top-right.
TEST_F(IntraDecisionTest, OnePassDecisionsChooseWhatPredictingEachModeDoes) {
  TagQvsFuncPointerList* t = ctx()->pFuncList;
  TagDqLayer* layer = ctx()->ppDqLayerList[0];
  TagMbCache* cache = &layer->sSliceBuffer[0].sMbCacheInfo;
  TagMB* mb = &layer->sMbDataP[3];
  PSampleSadSatdCostFunc sad_copy[BLOCK_SIZE_ALL];
  std::copy(t->pfSad, t->pfSad + BLOCK_SIZE_ALL, sad_copy);
  const PStageHook i16x16_sads = t->pfI16x16PredSad;
  const PStageHook chroma_sads = t->pfChromaPredSad;
  // Each fill gives a sample of plane p at (x, y) from `seed`.
  struct Case {
    const char* name;
    int (*sample)(int p, int x, int y, uint32_t seed);
  };
  const Case kCases[] = {
      {"gradient: plane wins",
       [](int p, int x, int y, uint32_t) { return 20 + 3 * x + 2 * y + p; }},
      {"steep: plane clips",
       [](int p, int x, int y, uint32_t) { return 9 * x - 7 * y + 40 * p; }},
      {"noise: plane loses",
       [](int, int, int, uint32_t seed) {
         return static_cast<int>(seed >> 24);
       }},
      {"flat with noise",
       [](int, int x, int y, uint32_t seed) {
         return 128 + ((x + y) & 1) * static_cast<int>((seed >> 28) & 3);
       }},
      {"extremes",
       [](int, int x, int y, uint32_t seed) {
         return ((seed >> 20) & 1) ? 255 * ((x ^ y) & 1) : 255;
       }},
  };
  struct Outcome {
    int32_t cost16, cost_chroma, cost4;
    uint8_t mode16, mode_chroma;
    std::vector<uint8_t> pred16, pred_chroma, rec4;
    std::vector<int8_t> modes4;
  };
  const int32_t lambda = g_kiQpCostTable[30];
  auto decide = [&](bool one_pass) {
    t->pfI16x16PredSad = one_pass ? i16x16_sads : nullptr;
    t->pfChromaPredSad = one_pass ? chroma_sads : nullptr;
    // The 4x4 one pass needs the SAD table itself as the cost.
    t->ppfMdCost = one_pass ? t->pfSad : sad_copy;
    Outcome o;
    QvsMdIntraInit(ctx(), mb, cache);
    o.cost16 = QvsMdI16x16(t, layer, cache, lambda);
    o.mode16 = cache->uiLumaI16x16Mode;
    o.pred16.assign(cache->pMemPredLuma, cache->pMemPredLuma + 256);
    o.cost_chroma = QvsMdIntraChroma(t, layer, cache, lambda);
    o.mode_chroma = cache->uiChmaI8x8Mode;
    o.pred_chroma.assign(cache->pBestPredIntraChroma,
                         cache->pBestPredIntraChroma + 128);
    TagQvsMD md = {};
    md.iLambda = lambda;
    md.iCostLuma = INT32_MAX;
    o.cost4 = QvsMdI4x4Fast(ctx(), &md, mb, cache);
    o.modes4.assign(cache->iIntraPredMode, cache->iIntraPredMode + 48);
    for (int y = 0; y < 16; ++y) {
      const uint8_t* row = cache->pCsMb[0] + y * layer->iCsStride[0];
      o.rec4.insert(o.rec4.end(), row, row + 16);
    }
    return o;
  };
  for (const Case& c : kCases) {
    for (uint32_t round = 1; round <= 4; ++round) {
      SCOPED_TRACE(testing::Message() << c.name << " round " << round);
      uint32_t seed = round * 7919u;
      for (int p = 0; p < 3; ++p) {
        const int size = p ? 16 : 32;
        for (TagPicture* pic : {layer->pEncPic, layer->pDecPic}) {
          const int32_t stride = pic == layer->pEncPic ? layer->iEncStride[p]
                                                       : layer->iCsStride[p];
          for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
              seed = seed * 1103515245u + 12345u;
              pic->pData[p][y * stride + x] = static_cast<uint8_t>(
                  std::clamp(c.sample(p, x, y, seed), 0, 255));
            }
        }
      }
      // The 4x4 decision writes its reconstruction: both runs start from
      // the same one.
      std::vector<uint8_t> rec(32 * layer->iCsStride[0]);
      memcpy(rec.data(), layer->pDecPic->pData[0], rec.size());
      const Outcome want = decide(false);
      memcpy(layer->pDecPic->pData[0], rec.data(), rec.size());
      const Outcome got = decide(true);
      EXPECT_EQ(got.cost16, want.cost16);
      EXPECT_EQ(got.mode16, want.mode16);
      EXPECT_EQ(got.pred16, want.pred16);
      EXPECT_EQ(got.cost_chroma, want.cost_chroma);
      EXPECT_EQ(got.mode_chroma, want.mode_chroma);
      EXPECT_EQ(got.pred_chroma, want.pred_chroma);
      EXPECT_EQ(got.cost4, want.cost4);
      EXPECT_EQ(got.modes4, want.modes4);
      EXPECT_EQ(got.rec4, want.rec4);
    }
  }
  t->pfI16x16PredSad = i16x16_sads;
  t->pfChromaPredSad = chroma_sads;
}

}  // namespace
}  // namespace Qv264Enc
