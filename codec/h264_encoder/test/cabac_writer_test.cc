#include "codec/h264_encoder/cabac_writer.h"

#include <string.h>

#include <memory>
#include <vector>

#include "codec/h264_encoder/slice_header.h"
#include "codec/h264_encoder/test/cabac_reference_decoder.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace cabac_writer_test {
namespace {

// What a decoder reads: a context (-1 bypass, -2 terminate) and a value.
struct Bin {
  int32_t ctx;
  uint32_t value;
};
constexpr int32_t kBypass = -1;
constexpr int32_t kTerminate = -2;

// One P slice of a row of macroblocks at QP 26, coded by the CABAC
// writer and read back bin by bin.
class CabacSyntaxTest : public testing::Test {
 protected:
  CabacSyntaxTest()
      : buffer_(1 << 16),
        levels_(kLevelStoreBytes / 2),
        mbs_(4),
        mvs_(16 * 4),
        refs_(4 * 4),
        counts_(24 * 4),
        modes_(8 * 4) {
    states_ = std::make_unique<TagCabacInitStates>();
    QvsCabacInit(states_.get());
    memset(&layer_, 0, sizeof(layer_));
    layer_.iMbWidth = 4;
    layer_.iMbHeight = 1;
    layers_[0] = &layer_;
    ctx_.ppDqLayerList = layers_;
    ctx_.pCabacInitStates = states_.get();
    ctx_.iNumRef0 = 1;
    memset(&slice_, 0, sizeof(slice_));
    slice_.eSliceType = P_SLICE;
    slice_.uiLastMbQp = 26;
    slice_.sMbCacheInfo.pDct = levels_.data();
    for (int i = 0; i < 4; ++i) {
      TagMB& mb = mbs_[i];
      mb.iMbXY = i;
      mb.iMbX = static_cast<int16_t>(i);
      mb.uiNeighborAvail = i ? LEFT_MB_POS : 0;
      mb.sMv = &mvs_[16 * i];
      mb.pRefIndex = &refs_[4 * i];
      mb.pNonZeroCount = &counts_[24 * i];
      mb.pIntra4x4PredMode = &modes_[8 * i];
      mb.uiLumaQp = 26;
      mb.uiMbType = MB_TYPE_SKIP;
    }
  }

  void Start(bool transform_8x8) {
    slice_.bTransform8x8Pps = transform_8x8;
    QvsCabacContextInit(states_.get(), &slice_.sCabacCtx, 1, 26);
    QvsCabacEncodeInit(&slice_.sCabacCtx, buffer_.data(),
                       buffer_.data() + buffer_.size());
  }

  void Write(int i) {
    // The count cache of an inter macroblock with nothing coded.
    memset(slice_.sMbCacheInfo.iNonZeroCoeffCount, 0, 48);
    ASSERT_EQ(QvsSpatialWriteMbSynCabac(&ctx_, &slice_, &mbs_[i]), 0);
  }

  // Flushes and checks that the decoder reads `bins` and then the end of
  // the slice.
  void Expect(const std::vector<Bin>& bins) {
    QvsCabacEncodeFlush(&slice_.sCabacCtx);
    const size_t size =
        QvsCabacEncodeGetPtr(&slice_.sCabacCtx) - buffer_.data();
    CabacReferenceDecoder d(buffer_.data(), size, states_->uiState[1][26]);
    for (size_t i = 0; i < bins.size(); ++i) {
      const Bin& b = bins[i];
      const uint32_t got = b.ctx == kBypass      ? d.Bypass()
                           : b.ctx == kTerminate ? d.Terminate()
                                                 : d.Decision(b.ctx);
      ASSERT_EQ(got, b.value) << "bin " << i << " ctx " << b.ctx;
    }
    EXPECT_EQ(d.Terminate(), 1u);
  }

  TagMB& Inter16x16(int i, SMVUnitXY mv, int8_t ref) {
    TagMB& mb = mbs_[i];
    mb.uiMbType = MB_TYPE_16x16;
    for (int b = 0; b < 16; ++b)
      mb.sMv[b] = mv;
    memset(mb.pRefIndex, ref, 4);
    return mb;
  }

  std::vector<uint8_t> buffer_;
  std::unique_ptr<TagCabacInitStates> states_;
  TagQvsEncCtx ctx_{};
  TagDqLayer layer_;
  TagDqLayer* layers_[1];
  TagSlice slice_;
  std::vector<int16_t> levels_;
  std::vector<TagMB> mbs_;
  std::vector<SMVUnitXY> mvs_;
  std::vector<int8_t> refs_;
  std::vector<int8_t> counts_;
  std::vector<int8_t> modes_;
};

TEST_F(CabacSyntaxTest, OneMacroblockSliceHasNoEndOfSliceZero) {
  Start(false);
  Write(0);
  // mb_skip_flag 1 and straight to the flush.
  Expect({{11, 1}});
}

TEST_F(CabacSyntaxTest, MvdOfNineTakesTheWholePrefixAndASuffix) {
  Start(false);
  Inter16x16(0, {9, -3}, 0);
  Write(0);
  std::vector<Bin> bins = {{11, 0}, {14, 0}, {15, 0}, {16, 0}};
  // x: 9 = nine prefix ones (bins 1 to 8 at increments 3, 4, 5, 6, ...),
  // third-order suffix 0 (a 0 and three 0 bits), sign +.
  bins.push_back({40, 1});
  for (int32_t inc : {3, 4, 5, 6, 6, 6, 6, 6})
    bins.push_back({40 + inc, 1});
  for (int i = 0; i < 4; ++i)
    bins.push_back({kBypass, 0});
  bins.push_back({kBypass, 0});
  // y: -3 = 1, 1 at 50, 1 at 51, 0 at 52, sign -.
  bins.insert(bins.end(), {{47, 1}, {50, 1}, {51, 1}, {52, 0}, {kBypass, 1}});
  // coded_block_pattern 0: four luma bins, then chroma 0.
  bins.insert(bins.end(), {{73, 0}, {74, 0}, {75, 0}, {76, 0}, {77, 0}});
  Expect(bins);
}

TEST_F(CabacSyntaxTest, ReferenceIndicesAreUnaryOnlyWithSeveralReferences) {
  for (int32_t refs : {1, 3}) {
    ctx_.iNumRef0 = refs;
    Start(false);
    Inter16x16(0, {0, 0}, static_cast<int8_t>(refs - 1));
    Write(0);
    // The next macroblock's left neighbour has a reference above 0.
    Inter16x16(1, {0, 0}, 1);
    Write(1);
    std::vector<Bin> bins = {{11, 0}, {14, 0}, {15, 0}, {16, 0}};
    if (refs > 1)
      bins.insert(bins.end(), {{54, 1}, {58, 1}, {59, 0}});
    bins.insert(bins.end(), {{40, 0},
                             {47, 0},
                             {73, 0},
                             {74, 0},
                             {75, 0},
                             {76, 0},
                             {77, 0},
                             {kTerminate, 0}});
    bins.insert(bins.end(), {{12, 0}, {14, 0}, {15, 0}, {16, 0}});
    if (refs > 1)
      bins.insert(bins.end(), {{55, 1}, {58, 0}});
    // Left coded nothing: the luma pattern bins count it.
    bins.insert(
        bins.end(),
        {{40, 0}, {47, 0}, {74, 0}, {74, 0}, {76, 0}, {76, 0}, {77, 0}});
    Expect(bins);
  }
}

TEST_F(CabacSyntaxTest, InterTransformFlagOnlyWithoutSmallPartitions) {
  struct Case {
    bool pps;
    uint32_t type;
    uint8_t sub;
    uint8_t cbp;
    bool flag;
  };
  const Case cases[] = {
      {true, MB_TYPE_16x16, 0, 0x01, true},
      {false, MB_TYPE_16x16, 0, 0x01, false},
      {true, MB_TYPE_16x16, 0, 0x00, false},  // no luma pattern
      {true, MB_TYPE_8x8, 1, 0x01, true},     // 8x8 sub-partitions only
      {true, MB_TYPE_8x8, 2, 0x01, false},    // an 8x4
      {true, MB_TYPE_8x8, 8, 0x01, false},    // a 4x4
  };
  for (const Case& c : cases) {
    Start(c.pps);
    TagMB& mb = Inter16x16(0, {0, 0}, 0);
    mb.uiMbType = c.type;
    memset(mb.uiSubMbType, 1, 4);
    mb.uiSubMbType[3] = c.sub ? c.sub : 1;
    mb.uiCbp = c.cbp;
    Write(0);
    std::vector<Bin> bins = {{11, 0}, {14, 0}, {15, 0}};
    if (c.type == MB_TYPE_16x16) {
      bins.push_back({16, 0});
      bins.insert(bins.end(), {{40, 0}, {47, 0}});
    } else {
      bins.push_back({16, 1});
      bins.insert(bins.end(), {{21, 1}, {21, 1}, {21, 1}});
      if (c.sub == 2)
        bins.insert(bins.end(), {{21, 0}, {22, 0}});
      else if (c.sub == 8)
        bins.insert(bins.end(), {{21, 0}, {22, 1}, {23, 0}});
      else
        bins.push_back({21, 1});
      const int n = c.sub == 2 ? 5 : c.sub == 8 ? 7 : 4;
      for (int i = 0; i < n; ++i)
        bins.insert(bins.end(), {{40, 0}, {47, 0}});
    }
    // Blocks 1 and 2 see block 0's pattern bit.
    if (c.cbp)
      bins.insert(bins.end(), {{73, 1}, {73, 0}, {73, 0}, {76, 0}, {77, 0}});
    else
      bins.insert(bins.end(), {{73, 0}, {74, 0}, {75, 0}, {76, 0}, {77, 0}});
    if (c.flag)
      bins.push_back({399, 0});
    if (c.cbp) {
      // QP delta 0, then an empty 4x4 block for each block of the
      // quadrant (no neighbour: an inter macroblock counts it as empty).
      bins.push_back({60, 0});
      bins.insert(bins.end(),
                  {{85 + 8, 0}, {85 + 8, 0}, {85 + 8, 0}, {85 + 8, 0}});
    }
    Expect(bins);
  }
}

TEST(CabacResidualTest, LevelFifteenTakesFourteenOnesAndASuffix) {
  auto states = std::make_unique<TagCabacInitStates>();
  QvsCabacInit(states.get());
  std::vector<uint8_t> buffer(4096);
  TagCabacCtx c;
  QvsCabacContextInit(states.get(), &c, 0, 26);
  QvsCabacEncodeInit(&c, buffer.data(), buffer.data() + buffer.size());
  int16_t levels[16] = {-15};
  QvsWriteBlockResidualCabac(&c, levels, 16, LUMA_4x4, 93);
  QvsCabacEncodeFlush(&c);
  const size_t size = QvsCabacEncodeGetPtr(&c) - buffer.data();
  CabacReferenceDecoder d(buffer.data(), size, states->uiState[0][26]);
  EXPECT_EQ(d.Decision(93), 1u);        // coded_block_flag
  EXPECT_EQ(d.Decision(105 + 29), 1u);  // significant at 0
  EXPECT_EQ(d.Decision(166 + 29), 1u);  // and the last
  EXPECT_EQ(d.Decision(227 + 20 + 1), 1u);
  for (int i = 0; i < 13; ++i)
    EXPECT_EQ(d.Decision(227 + 20 + 5), 1u) << i;
  EXPECT_EQ(d.Bypass(), 0u);  // zero-order suffix of 0
  EXPECT_EQ(d.Bypass(), 1u);  // sign
  EXPECT_EQ(d.Terminate(), 1u);
}

}  // namespace
}  // namespace cabac_writer_test
}  // namespace Qv264Enc
