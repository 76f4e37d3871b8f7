#include <string.h>

#include <vector>

#include "codec/h264_encoder/cavlc_writer.h"
#include "codec/h264_encoder/slice_header.h"
#include "codec/h264_encoder/test/bit_reader.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// One P macroblock written alone into a fresh slice writer.
class CavlcInterSyntaxTest : public testing::Test {
 protected:
  CavlcInterSyntaxTest() : buffer_(4096, 0) {
    memset(static_cast<void*>(&ctx_), 0, sizeof(ctx_));
    BsInit(&bs_, buffer_.data(), static_cast<int32_t>(buffer_.size()));
    slice_.pSliceBsa = &bs_;
    slice_.eSliceType = P_SLICE;
    slice_.uiLastMbQp = 26;
    mb_.sMv = mvs_;
    mb_.pRefIndex = refs_;
    mb_.pNonZeroCount = counts_;
    mb_.uiLumaQp = 26;
  }
  std::vector<uint8_t> Written() {
    bits_ = BsGetBitsPos(&bs_);
    BsFlush(&bs_);
    return buffer_;
  }

  TagQvsEncCtx ctx_;
  std::vector<uint8_t> buffer_;
  TagBitStringAux bs_;
  TagSlice slice_ = {};
  TagMB mb_ = {};
  SMVUnitXY mvs_[16] = {};
  int8_t refs_[4] = {};
  int8_t counts_[24] = {};
  int32_t bits_ = 0;  // written before the flush
};

TEST_F(CavlcInterSyntaxTest, Inter16x16WritesARefIndexOnlyWithSeveralRefs) {
  struct Case {
    int32_t refs;
    bool ref_bit;
  };
  for (const Case& c : {Case{1, false}, Case{2, true}}) {
    BsInit(&bs_, buffer_.data(), static_cast<int32_t>(buffer_.size()));
    ctx_.iNumRef0 = c.refs;
    slice_.iMbSkipRun = 2;
    mb_.uiMbType = MB_TYPE_16x16;
    refs_[0] = 0;
    mvs_[0] = SMVUnitXY{5, -3};
    slice_.sMbCacheInfo.sMbMvp[0] = SMVUnitXY{1, 1};
    ASSERT_EQ(QvsSpatialWriteMbSyn(&ctx_, &slice_, &mb_), 0);
    EXPECT_EQ(slice_.iMbSkipRun, 0);
    const std::vector<uint8_t> data = Written();
    TestBitReader r(data);
    EXPECT_EQ(r.Ue(), 2u);  // mb_skip_run
    EXPECT_EQ(r.Ue(), 0u);  // P_L0_16x16
    if (c.ref_bit) {
      EXPECT_EQ(r.U(1), 1u);  // te(v) of 0 with range 1: inverted bit
    }
    EXPECT_EQ(r.Se(), 4);
    EXPECT_EQ(r.Se(), -4);
    EXPECT_EQ(r.Ue(), 0u);  // coded_block_pattern 0
    EXPECT_EQ(static_cast<int32_t>(r.pos()), bits_) << c.refs;
  }
}

TEST_F(CavlcInterSyntaxTest, EightByEightWithReferenceZeroIsType4) {
  ctx_.iNumRef0 = 3;
  mb_.uiMbType = MB_TYPE_8x8;
  for (int q = 0; q < 4; ++q)
    mb_.uiSubMbType[q] = 1;
  ASSERT_EQ(QvsSpatialWriteMbSyn(&ctx_, &slice_, &mb_), 0);
  const std::vector<uint8_t> data = Written();
  TestBitReader r(data);
  EXPECT_EQ(r.Ue(), 0u);  // mb_skip_run
  EXPECT_EQ(r.Ue(), 4u);  // P_8x8ref0
  for (int q = 0; q < 4; ++q)
    EXPECT_EQ(r.Ue(), 0u);  // sub_mb_type 8x8, no ref_idx follows
  for (int q = 0; q < 8; ++q)
    EXPECT_EQ(r.Se(), 0);
  EXPECT_EQ(r.Ue(), 0u);
  EXPECT_EQ(static_cast<int32_t>(r.pos()), bits_);
}

TEST_F(CavlcInterSyntaxTest, SkippedMacroblocksOnlyCountTheRun) {
  mb_.uiMbType = MB_TYPE_SKIP;
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(QvsSpatialWriteMbSyn(&ctx_, &slice_, &mb_), 0);
  EXPECT_EQ(slice_.iMbSkipRun, 3);
  EXPECT_EQ(BsGetBitsPos(&bs_), 0);
  EXPECT_EQ(mb_.uiLumaQp, 26);
}

TEST_F(CavlcInterSyntaxTest, ANearlyFullBufferTakesNoMacroblock) {
  // 801 bytes left fits; 800 does not.
  for (int left : {801, 800}) {
    std::vector<uint8_t> small(static_cast<size_t>(left), 0);
    BsInit(&bs_, small.data(), static_cast<int32_t>(small.size()));
    mb_.uiMbType = MB_TYPE_16x16;
    ctx_.iNumRef0 = 1;
    EXPECT_EQ(QvsSpatialWriteMbSyn(&ctx_, &slice_, &mb_),
              left > 800 ? 0 : kEncReturnVlcOverflow)
        << left;
  }
}

}  // namespace
}  // namespace Qv264Enc
