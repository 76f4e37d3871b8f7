#include "codec/h264_encoder/mb_transform.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// One macroblock with its cache buffers, pictures and kernel table.
class MbTransformTest : public ::testing::Test {
 protected:
  static constexpr int kStride = 48;

  MbTransformTest()
      : coefficients_(384),
        levels_(kLevelStoreBytes / 2),
        source_(48 * 48),
        recon_(48 * 48),
        pred_(512),
        skip_(384),
        pred4_(32),
        pred8_(512) {
    memset(&table_, 0, sizeof(table_));
    QvsInitZeroMemFuncs(&table_);
    QvsInitEncodingFuncs(&table_, 0);
    QvsInitReconstructionFuncs(&table_, 0);
    memset(&cache_, 0, sizeof(cache_));
    cache_.pCoeffLevel = coefficients_.data();
    cache_.pDct = levels_.data();
    cache_.pMemPredMb = cache_.pMemPredLuma = pred_.data();
    cache_.pSkipMb = skip_.data();
    cache_.pMemPredBlk4 = pred4_.data();
    cache_.pBestPredI4x4Blk4 = pred4_.data() + 16;
    cache_.pEncMb[0] = source_.data() + 16 * kStride + 16;
    cache_.pDecMb[0] = recon_.data() + 16 * kStride + 16;
    cache_.pDecMb[1] = recon_.data();
    cache_.pDecMb[2] = recon_.data() + 8;
    memset(&mb_, 0, sizeof(mb_));
    mb_.pNonZeroCount = counts_;
    memset(counts_, 0, sizeof(counts_));
    memset(&layer_, 0, sizeof(layer_));
    for (int i = 0; i < 3; ++i)
      layer_.iEncStride[i] = layer_.iCsStride[i] = kStride;
    layers_[0] = &layer_;
    memset(static_cast<void*>(&ctx_), 0, sizeof(ctx_));
    ctx_.pFuncList = &table_;
    ctx_.ppDqLayerList = layers_;
  }

  // The smallest coefficient at raster position `pos` of a 4x4 block that
  // quantises to `level` (inter offsets unless `intra`).
  static int16_t CoefficientFor(int level, int qp, int pos, bool intra) {
    for (int16_t x = 0; x < 30000; ++x) {
      int16_t block[16] = {};
      block[pos] = x;
      Qv264Quant4x4_c(block,
                      intra ? g_kiQuantIntraFF[qp] : g_kiQuantInterFF[qp],
                      g_kiQuantMF[qp]);
      if (block[pos] == abs(level))
        return static_cast<int16_t>(level < 0 ? -x : x);
    }
    return 0;
  }

  // Puts `level` at scan position `scan` of luma block `block`.
  void PutLuma(int block, int scan, int level, int qp) {
    const int pos = g_kuiZigzag4x4[scan];
    coefficients_[16 * block + pos] = CoefficientFor(level, qp, pos, false);
  }

  TagQvsFuncPointerList table_;
  TagMbCache cache_;
  TagMB mb_;
  int8_t counts_[24];
  TagDqLayer layer_;
  TagDqLayer* layers_[1];
  TagQvsEncCtx ctx_;
  std::vector<int16_t> coefficients_, levels_;
  std::vector<uint8_t> source_, recon_, pred_, skip_, pred4_, pred8_;
};

TEST_F(MbTransformTest, InterLumaKeepsOnlyQuadrantsWorthCoding) {
  struct Level {
    int block, scan, level;
  };
  struct Case {
    const char* name;
    std::vector<Level> levels;
    uint8_t cbp;
  } const kCases[] = {
      {"single ones late in every quadrant cost 0",
       {{0, 6, 1}, {5, 9, -1}, {10, 15, 1}, {15, 7, -1}, {3, 12, 1}},
       0x0},
      {"a one first costs 3 and its quadrant is dropped",
       {{0, 0, 1}, {4, 3, 2}},
       0x2},
      {"magnitude 2 keeps its quadrant", {{12, 10, -2}}, 0x8},
      {"below 4 per quadrant, above 5 in all: nothing kept",
       {{0, 0, 1}, {4, 0, -1}},
       0x0},
  };
  const int qp = 28;
  for (const auto& c : kCases) {
    std::fill(coefficients_.begin(), coefficients_.end(), 1);  // below FF
    for (const auto& l : c.levels)
      PutLuma(l.block, l.scan, l.level, qp);
    mb_.uiLumaQp = qp;
    mb_.uiCbp = 0;
    memset(counts_, 7, sizeof(counts_));
    QvsEncInterY(&table_, &mb_, &cache_);
    EXPECT_EQ(c.cbp, mb_.uiCbp) << c.name;
    for (int q = 0; q < 4; ++q) {
      const bool coded = c.cbp & (1 << q);
      for (int k = 0; k < 4; ++k) {
        const int block = 4 * q + k;
        int expected = 0;
        if (coded)
          for (const auto& l : c.levels)
            expected += l.block == block;
        EXPECT_EQ(expected, counts_[g_kuiMbCountScan4Idx[block]])
            << c.name << " block " << block;
      }
      if (!coded) {
        for (int i = 0; i < 64; ++i)
          ASSERT_EQ(0, coefficients_[64 * q + i]) << c.name;
      }
    }
  }
}

TEST_F(MbTransformTest, ChromaAcNeedsCostAboveSixUnlessIntra) {
  struct Case {
    uint32_t type;
    int blocks_with_one;
    int chroma_pattern;
  } const kCases[] = {
      {MB_TYPE_INTRA16x16, 1, 2},
      {MB_TYPE_16x16, 1, 0},
      {MB_TYPE_16x16, 2, 0},
      {MB_TYPE_16x16, 3, 2},
  };
  const int qp = 30;
  for (const auto& c : kCases) {
    int16_t* plane = coefficients_.data() + 256;
    std::fill(plane, plane + 64, 0);
    const bool intra = (c.type & MB_TYPE_INTRA_MASK) != 0;
    for (int b = 0; b < c.blocks_with_one; ++b) {
      const int pos = g_kuiZigzag4x4[1];  // first AC position
      plane[16 * b + pos] = CoefficientFor(1, qp, pos, intra);
    }
    mb_.uiMbType = c.type;
    mb_.uiChromaQp = qp;
    mb_.uiCbp = 0;
    QvsEncRecUV(&table_, &mb_, &cache_, plane, 1);
    EXPECT_EQ(c.chroma_pattern, mb_.uiCbp >> 4)
        << c.type << " " << c.blocks_with_one;
    EXPECT_EQ(c.chroma_pattern == 2 ? 1 : 0, counts_[16]);
  }
}

// A chroma coefficient between the two rounding thresholds is a level for
// an intra macroblock and nothing for an inter one.
TEST_F(MbTransformTest, InterChromaQuantisesWithTheInterDeadZone) {
  struct Case {
    uint32_t type;
    int chroma_pattern;
  } const kCases[] = {
      {MB_TYPE_INTRA16x16, 2},
      {MB_TYPE_INTRA4x4, 2},
      {MB_TYPE_16x16, 0},
      {MB_TYPE_8x8, 0},
  };
  const int qp = 30;
  const int ac = g_kuiZigzag4x4[1];
  // The smallest value the intra rounding makes a 1 lies below the inter
  // threshold.
  const int16_t value = CoefficientFor(1, qp, ac, true);
  ASSERT_GT(CoefficientFor(1, qp, ac, false), value);
  for (const auto& c : kCases) {
    int16_t* plane = coefficients_.data() + 256;
    std::fill(plane, plane + 64, 0);
    for (int b = 0; b < 4; ++b)
      plane[16 * b + ac] = value;  // four single ones first in scan: cost 12
    mb_.uiMbType = c.type;
    mb_.uiChromaQp = qp;
    mb_.uiCbp = 0;
    QvsEncRecUV(&table_, &mb_, &cache_, plane, 1);
    EXPECT_EQ(c.chroma_pattern, mb_.uiCbp >> 4) << c.type;
  }
}

TEST_F(MbTransformTest, LumaSkipTestFailsOnAnyLevelOfTwo) {
  struct Case {
    int block, scan, level;
    bool skip;
  } const kCases[] = {
      {5, 0, 2, false}, {5, 10, 1, true}, {0, 0, 1, true},  // cost 3
  };
  for (const auto& c : kCases) {
    std::fill(coefficients_.begin(), coefficients_.end(), 0);
    PutLuma(c.block, c.scan, c.level, 24);
    mb_.uiLumaQp = 24;
    EXPECT_EQ(c.skip, QvsTryPYskip(&ctx_, &mb_, &cache_)) << c.level;
  }
}

// Clause 8.5.10 and 8.5.12 for a macroblock whose only levels are DCs.
void DecodeDcOnly(const int16_t* scanned_dc,
                  int qp,
                  const uint8_t* pred,
                  uint8_t* out) {
  int c[16];
  for (int i = 0; i < 16; ++i)
    c[g_kuiZigzag4x4[i]] = scanned_dc[i];
  static const int h[4][4] = {
      {1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  int t[4][4] = {}, f[4][4] = {};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k)
        t[i][j] += h[i][k] * c[k * 4 + j];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k)
        f[i][j] += t[i][k] * h[k][j];
  static const int kNorm[6] = {10, 11, 13, 14, 16, 18};
  const int ls = 16 * kNorm[qp % 6];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const int v = f[y / 4][x / 4] * ls;
      const int dc = qp >= 36 ? v << (qp / 6 - 6)
                              : (v + (1 << (5 - qp / 6))) >> (6 - qp / 6);
      // A DC-only 4x4 inverse transform gives (dc + 32) >> 6 everywhere.
      out[y * 16 + x] = static_cast<uint8_t>(
          std::clamp(pred[y * 16 + x] + ((dc + 32) >> 6), 0, 255));
    }
}

TEST_F(MbTransformTest, Intra16x16DcReconstructionMatchesTheDecoder) {
  for (int qp : {11, 12}) {
    for (int offset : {-37, 5, 23}) {
      for (int i = 0; i < 256; ++i)
        pred_[i] = static_cast<uint8_t>(100 + (i % 16) * 3);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          cache_.pEncMb[0][y * kStride + x] =
              static_cast<uint8_t>(pred_[y * 16 + x] + offset + (y / 4) * 2);
      mb_.uiLumaQp = static_cast<uint8_t>(qp);
      mb_.uiCbp = 0;
      QvsEncRecI16x16Y(&ctx_, &mb_, &cache_);
      int ac = 0;
      for (int i = 0; i < 16; ++i)
        ac += counts_[i];
      ASSERT_EQ(0, ac) << "qp " << qp << " offset " << offset;
      EXPECT_EQ(0, mb_.uiCbp & 0x0F);
      uint8_t expected[256];
      DecodeDcOnly(levels_.data() + kLevelLumaDc, qp, pred_.data(), expected);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          ASSERT_EQ(expected[y * 16 + x], cache_.pDecMb[0][y * kStride + x])
              << "qp " << qp << " offset " << offset;
    }
  }
}

// A macroblock without AC after one with it: no level or luma count of the
// first is left behind, and the chroma counts are not touched.
TEST_F(MbTransformTest, Intra16x16WithoutAcClearsTheLevelsOfTheLastOne) {
  const int qp = 20;
  for (int i = 0; i < 256; ++i)
    pred_[i] = 128;
  uint32_t seed = 7;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      seed = seed * 1103515245u + 12345u;
      cache_.pEncMb[0][y * kStride + x] = static_cast<uint8_t>(seed >> 24);
    }
  }
  mb_.uiLumaQp = static_cast<uint8_t>(qp);
  mb_.uiCbp = 0;
  QvsEncRecI16x16Y(&ctx_, &mb_, &cache_);
  int ac = 0;
  for (int i = 0; i < 16; ++i)
    ac += counts_[i];
  ASSERT_GT(ac, 0) << "the textured macroblock has AC levels";

  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      cache_.pEncMb[0][y * kStride + x] = static_cast<uint8_t>(128 + 9);
  for (int i = 16; i < 24; ++i)
    counts_[i] = 5;
  mb_.uiCbp = 0;
  QvsEncRecI16x16Y(&ctx_, &mb_, &cache_);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(0, counts_[i]) << "luma block " << i;
  for (int i = 16; i < 24; ++i)
    EXPECT_EQ(5, counts_[i]) << "chroma block " << i - 16;
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(0, levels_[kLevelLuma4x4 + i]) << "level " << i;
  EXPECT_EQ(0, mb_.uiCbp & 0x0F);
}

// A macroblock equal to its prediction after a textured one: none of the
// last one's DC levels is left, and its reconstruction is the prediction.
// Portable and the processor's kernels alike.
TEST_F(MbTransformTest, Intra16x16WithoutDcClearsTheDcLevelsOfTheLastOne) {
  const int qp = 20;
  for (const uint32_t cpu : {0u, Qv264CPUFeatureDetect(nullptr)}) {
    SCOPED_TRACE(testing::Message() << "cpu " << cpu);
    QvsInitEncodingFuncs(&table_, cpu);
    QvsInitReconstructionFuncs(&table_, cpu);
    for (int i = 0; i < 256; ++i)
      pred_[i] = static_cast<uint8_t>(40 + i % 13);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        cache_.pEncMb[0][y * kStride + x] = static_cast<uint8_t>(
            200 - 9 * ((x / 4) + 3 * (y / 4)));
    mb_.uiLumaQp = static_cast<uint8_t>(qp);
    mb_.uiCbp = 0;
    QvsEncRecI16x16Y(&ctx_, &mb_, &cache_);
    int dc = 0;
    for (int i = 0; i < 16; ++i)
      dc += levels_[kLevelLumaDc + i] != 0;
    ASSERT_GT(dc, 0) << "the textured macroblock has DC levels";

    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        cache_.pEncMb[0][y * kStride + x] = pred_[16 * y + x];
    mb_.uiCbp = 0;
    QvsEncRecI16x16Y(&ctx_, &mb_, &cache_);
    for (int i = 0; i < 16; ++i)
      ASSERT_EQ(0, levels_[kLevelLumaDc + i]) << "DC level " << i;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(pred_[16 * y + x], cache_.pDecMb[0][y * kStride + x])
            << x << "," << y;
  }
}

// An Intra 4x4 block whose levels all quantise to zero after one with
// levels: its levels and count are cleared, its reconstruction is the
// prediction, and the coded block pattern keeps its bits. Portable and
// the processor's kernels alike.
TEST_F(MbTransformTest, Intra4x4BlockWithoutLevelsClearsTheLastOnes) {
  int32_t offsets[24];
  QvsGetEncBlockStrideOffset(offsets, kStride, kStride);
  ctx_.pStrideTab.pStrideEncBlockOffset[0] = offsets;
  ctx_.pStrideTab.pStrideDecBlockOffset[0] = offsets;
  const int block = 6;
  const int qp = 26;
  uint8_t* pred = cache_.pBestPredI4x4Blk4;
  for (const uint32_t cpu : {0u, Qv264CPUFeatureDetect(nullptr)}) {
    SCOPED_TRACE(testing::Message() << "cpu " << cpu);
    QvsInitEncodingFuncs(&table_, cpu);
    QvsInitReconstructionFuncs(&table_, cpu);
    mb_.uiLumaQp = static_cast<uint8_t>(qp);
    for (int i = 0; i < 16; ++i)
      pred[i] = static_cast<uint8_t>(60 + 7 * i);
    uint8_t* source = cache_.pEncMb[0] + offsets[block];
    uint8_t* rec = cache_.pDecMb[0] + offsets[block];
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        source[y * kStride + x] = static_cast<uint8_t>((x + y) & 1 ? 250 : 5);
    mb_.uiCbp = 0;
    QvsEncRecI4x4Y(&ctx_, &mb_, &cache_, block);
    ASSERT_GT(counts_[g_kuiMbCountScan4Idx[block]], 0) << "a textured block";
    ASSERT_EQ(1 << (block >> 2), mb_.uiCbp);

    // Within a level's reach of the prediction, not equal to it.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        source[y * kStride + x] =
            static_cast<uint8_t>(pred[4 * y + x] + ((x + y) & 1));
    QvsEncRecI4x4Y(&ctx_, &mb_, &cache_, block);
    EXPECT_EQ(0, counts_[g_kuiMbCountScan4Idx[block]]);
    for (int i = 0; i < 16; ++i)
      ASSERT_EQ(0, levels_[kLevelLuma4x4 + 16 * block + i]) << "level " << i;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        ASSERT_EQ(pred[4 * y + x], rec[y * kStride + x]) << x << "," << y;
    EXPECT_EQ(1 << (block >> 2), mb_.uiCbp);
  }
}

// The skip prediction is copied from where the decision left it: the skip
// buffer (a fractional vector) or the reference itself (a whole-sample one).
TEST_F(MbTransformTest, SkipReconstructionCopiesAndClearsCounts) {
  std::vector<uint8_t> reference(48 * kStride);
  for (size_t i = 0; i < reference.size(); ++i)
    reference[i] = static_cast<uint8_t>(i * 5 + 1);
  for (int i = 0; i < 384; ++i)
    skip_[i] = static_cast<uint8_t>(i * 7);
  struct Case {
    const char* name;
    bool in_reference;
  };
  for (const Case& c : {Case{"skip buffer", false}, Case{"reference", true}}) {
    const uint8_t* planes[3] = {skip_.data(), skip_.data() + 256,
                                skip_.data() + 320};
    int32_t strides[3] = {16, 8, 8};
    if (c.in_reference) {
      planes[0] = reference.data() + 3 * kStride + 5;
      planes[1] = reference.data() + 24 * kStride + 2;
      planes[2] = reference.data() + 36 * kStride + 7;
      strides[0] = strides[1] = strides[2] = kStride;
    }
    for (int p = 0; p < 3; ++p) {
      cache_.pSkipPred[p] = planes[p];
      cache_.iSkipPredStride[p] = strides[p];
    }
    memset(counts_, 3, sizeof(counts_));
    QvsRecPskip(&layer_, &table_, &mb_, &cache_);
    for (int i = 0; i < 24; ++i)
      EXPECT_EQ(0, counts_[i]) << c.name;
    for (int p = 0; p < 3; ++p) {
      const int size = p ? 8 : 16;
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
          ASSERT_EQ(planes[p][y * strides[p] + x],
                    cache_.pDecMb[p][y * kStride + x])
              << c.name << " plane " << p << " at " << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace Qv264Enc
