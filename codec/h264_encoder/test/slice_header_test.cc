/*
 * Writes slice headers from hand-set parameter sets and frame state, then reads them back element
 * by element in stream order. Write first has QvsSliceHeaderExtInit carry the frame state into the
 * slice, then has QvsSliceHeaderWrite code it, and notes the number of bits written. A test reads
 * with the widths and codes it expects, so one element too many, missing or of another width
 * shifts what follows; comparing the reader's position with the bit count catches a difference at
 * the end.
 */
#include "codec/h264_encoder/slice_header.h"

#include <string.h>

#include <vector>

#include "codec/h264_encoder/paraset_strategy.h"
#include "codec/h264_encoder/test/bit_reader.h"
#include "codec/h264_encoder/test/log_capture.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

class SliceHeaderTest : public testing::Test {
 protected:
  SliceHeaderTest() {
    memset(&sps_, 0, sizeof(sps_));
    // These lengths give frame_num and pic_order_cnt_lsb their widths, which the tests read as 15
    // and 16 bits.
    sps_.uiLog2MaxFrameNum = kLog2MaxFrameNum;
    sps_.iLog2MaxPocLsb = kLog2MaxPocLsb;
    sps_.iNumRefFrames = 4;
    QvsInitPps(&pps_, &sps_, 0, true, false);
    memset(&slice_, 0, sizeof(slice_));
    slice_.sSliceHeader.pSps = &sps_;
    slice_.sSliceHeader.pPps = &pps_;
    // An idc of 3 ends the modification list, so by default the list holds nothing but its end.
    slice_.sSliceHeader.sRefReordering[0].uiReorderingOfPicNumsIdc = 3;
    memset(&frame_, 0, sizeof(frame_));
    frame_.iFrameQp = 26;
    memset(&nal_, 0, sizeof(nal_));
    // With a non-zero nal_ref_idc the header carries the reference marking bits that the tests
    // read.
    nal_.uiNalRefIdc = 3;
  }

  // Fills and writes the header; the reader is positioned at its start.
  void Write(IQvsParametersetStrategy* strategy = nullptr) {
    QvsSliceHeaderExtInit(&frame_, &slice_);
    // Zeroed for each header, so that no bits of an earlier, longer one remain behind it.
    buf_.assign(128, 0);
    TagBitStringAux bs;
    BsInit(&bs, buf_.data(), 128);
    QvsSliceHeaderWrite(&bs, &nal_, &slice_, strategy, log_.log());
    // Taken before the flush, so that the count is of the header's own bits.
    bits_ = BsGetBitsPos(&bs);
    BsFlush(&bs);
  }

  TagQvsSPS sps_;
  TagQvsPPS pps_;
  TagSliceHeaderExt slice_;
  TagSliceFrameState frame_;
  TagNalUnitHeaderExt nal_;
  LogCapture log_;
  std::vector<uint8_t> buf_;
  int32_t bits_ = 0;
};

TEST_F(SliceHeaderTest, IdrSliceHasNoListModificationNorCabacInit) {
  pps_.bEntropyCodingModeFlag = true;
  frame_.eSliceType = I_SLICE;
  frame_.uiIdrPicId = 3;
  frame_.iFrameQp = 20;
  nal_.bIdrFlag = true;
  nal_.eNalUnitType = NAL_UNIT_CODED_SLICE_IDR;
  Write();
  TestBitReader r(buf_);
  EXPECT_EQ(r.Ue(), 0u);   // first_mb_in_slice
  EXPECT_EQ(r.Ue(), 2u);   // slice_type, not the +5 form
  EXPECT_EQ(r.Ue(), 0u);   // pic_parameter_set_id
  EXPECT_EQ(r.U(15), 0u);  // frame_num
  EXPECT_EQ(r.Ue(), 3u);   // idr_pic_id
  EXPECT_EQ(r.U(16), 0u);  // pic_order_cnt_lsb
  EXPECT_EQ(r.U(2), 0u);   // no_output_of_prior_pics, long_term_reference
  const size_t qp_at = r.pos();
  // QP 20 against the PPS's 26. A signed -6 is code number 12, written as 13 (1101) after three
  // zero bits, which makes 7 bits.
  EXPECT_EQ(r.Se(), -6);  // slice_qp_delta
  EXPECT_EQ(r.pos() - qp_at, 7u);
  EXPECT_EQ(r.Ue(), 0u);  // disable_deblocking_filter_idc
  EXPECT_EQ(r.Se(), 0);
  EXPECT_EQ(r.Se(), 0);
  EXPECT_EQ(static_cast<int32_t>(r.pos()), bits_);
  // The code of -6 itself.
  std::vector<uint8_t> code(8, 0);
  TagBitStringAux bs;
  BsInit(&bs, code.data(), 8);
  BsWriteSE(&bs, -6);
  BsFlush(&bs);
  EXPECT_EQ(code[0], 0x1a);  // 0001101 then a zero bit
}

TEST_F(SliceHeaderTest, PSliceWithOneReferenceWritesFlagAndEnd) {
  struct Case {
    uint8_t ref_count;
    bool cabac;
    bool override_flag;
  };
  // The override is sent for a count of 2 but not for 0, nor for 5, which is above the SPS's four.
  // It holds the count less one, so 2 is written as 1.
  const Case kCases[] = {{0, false, false}, {5, true, false}, {2, true, true}};
  for (const auto& c : kCases) {
    pps_.bEntropyCodingModeFlag = c.cabac;
    frame_.eSliceType = P_SLICE;
    frame_.iFrameNum = 7;
    frame_.iPoc = 14;
    frame_.uiRefCount = c.ref_count;
    nal_.eNalUnitType = NAL_UNIT_CODED_SLICE;
    nal_.uiNalRefIdc = 2;
    Write();
    EXPECT_EQ(slice_.sSliceHeader.bNumRefIdxActiveOverrideFlag,
              c.override_flag);
    TestBitReader r(buf_);
    EXPECT_EQ(r.Ue(), 0u);
    EXPECT_EQ(r.Ue(), 0u);  // P
    EXPECT_EQ(r.Ue(), 0u);
    EXPECT_EQ(r.U(15), 7u);
    EXPECT_EQ(r.U(16), 14u);
    EXPECT_EQ(r.U(1), c.override_flag ? 1u : 0u);
    if (c.override_flag) {
      EXPECT_EQ(r.Ue(), c.ref_count - 1u);
    }
    EXPECT_EQ(r.U(1), 1u);  // ref_pic_list_modification_flag_l0
    EXPECT_EQ(r.Ue(), 3u);  // end of the list
    EXPECT_EQ(r.U(1), 0u);  // adaptive_ref_pic_marking_mode_flag
    if (c.cabac) {
      EXPECT_EQ(r.Ue(), 0u);  // cabac_init_idc
    }
    EXPECT_EQ(r.Se(), 0);
    EXPECT_EQ(r.Ue(), 0u);
    EXPECT_EQ(r.Se(), 0);
    EXPECT_EQ(r.Se(), 0);
    EXPECT_EQ(static_cast<int32_t>(r.pos()), bits_) << int(c.ref_count);
  }
}

TEST_F(SliceHeaderTest, DeblockingValuesAndOffsets) {
  struct Case {
    uint8_t internal;
    int32_t written;  // -1: no element
    bool offsets;
  };
  // The internal values fold onto the three the standard has: 3, 4 and 6 are written as 0, and 5
  // as 2. With 1 the filter is off and no offsets follow; 7 writes neither the element nor offsets
  // and logs an error.
  const Case kCases[] = {{0, 0, true}, {1, 1, false}, {2, 2, true},
                         {3, 0, true}, {4, 0, true},  {5, 2, true},
                         {6, 0, true}, {7, -1, false}};
  for (const auto& c : kCases) {
    frame_.eSliceType = I_SLICE;
    frame_.uiLoopFilterDisableIdc = c.internal;
    frame_.iLoopFilterAlphaC0Offset = -4;
    frame_.iLoopFilterBetaOffset = 6;
    nal_.bIdrFlag = true;
    Write();
    TestBitReader r(buf_);
    // Steps over the elements before the loop filter's. The idr_pic_id and the two marking bits
    // are among them because bIdrFlag is set.
    r.Ue();
    r.Ue();
    r.Ue();
    r.U(15);
    r.Ue();
    r.U(16);
    r.U(2);
    r.Se();
    if (c.written >= 0) {
      EXPECT_EQ(r.Ue(), static_cast<uint32_t>(c.written)) << int(c.internal);
    }
    if (c.offsets) {
      // The stream holds half of each offset: -4 becomes -2 and 6 becomes 3.
      EXPECT_EQ(r.Se(), -2);
      EXPECT_EQ(r.Se(), 3);
    }
    EXPECT_EQ(static_cast<int32_t>(r.pos()), bits_) << int(c.internal);
  }
  EXPECT_TRUE(log_.Has(Qv264Common::kQv264LogError,
                       "Invalid uiDisableDeblockingFilterIdc 7"));
}

TEST_F(SliceHeaderTest, MarkingCommandsAndListModification) {
  frame_.eSliceType = P_SLICE;
  frame_.uiRefCount = 1;
  TagSliceHeader& h = slice_.sSliceHeader;
  // An entry holds the picture number difference, the long-term number and the idc, in that order,
  // while the stream has the idc first and then the one number that idc uses. The entry with idc 3
  // marks the end of the list.
  h.sRefReordering[0] = {4, 0, 0};
  h.sRefReordering[1] = {0, 9, 2};
  h.sRefReordering[2] = {0, 0, 3};
  h.sRefMarking.bAdaptiveRefPicMarkingModeFlag = true;
  // Operation 4 with index 1 is written as 2 (plus one), operation 1 with a difference of 3 as 2
  // (minus one), and operation 6 with index 1 as it is. The closing 0 is not an entry here; the
  // writer adds it after uiMmcoCount commands.
  h.sRefMarking.sMmcoRef[0] = {4, 0, 0, 0, 1};
  h.sRefMarking.sMmcoRef[1] = {1, 3, 0, 0, 0};
  h.sRefMarking.sMmcoRef[2] = {6, 0, 0, 1, 0};
  h.sRefMarking.uiMmcoCount = 3;
  // An increasing strategy after two writes offsets the PPS identifier.
  auto strategy =
      IQvsParametersetStrategy::CreateParametersetStrategy(1, false, 1);
  strategy->Update(0, PARA_SET_TYPE_PPS);
  strategy->Update(0, PARA_SET_TYPE_PPS);
  Write(strategy.get());
  TestBitReader r(buf_);
  r.Ue();
  r.Ue();
  EXPECT_EQ(r.Ue(), 1u);  // PPS 0 written as 1
  r.U(15);
  r.U(16);
  EXPECT_EQ(r.U(1), 1u);  // override: one reference of four
  EXPECT_EQ(r.Ue(), 0u);
  EXPECT_EQ(r.U(1), 1u);
  EXPECT_EQ(r.Ue(), 0u);  // idc 0
  EXPECT_EQ(r.Ue(), 4u);  // abs_diff_pic_num_minus1
  EXPECT_EQ(r.Ue(), 2u);  // idc 2
  EXPECT_EQ(r.Ue(), 9u);  // long_term_pic_num
  EXPECT_EQ(r.Ue(), 3u);
  EXPECT_EQ(r.U(1), 1u);  // adaptive marking
  EXPECT_EQ(r.Ue(), 4u);
  EXPECT_EQ(r.Ue(), 2u);  // max_long_term_frame_idx_plus1
  EXPECT_EQ(r.Ue(), 1u);
  EXPECT_EQ(r.Ue(), 2u);  // difference_of_pic_nums_minus1
  EXPECT_EQ(r.Ue(), 6u);
  EXPECT_EQ(r.Ue(), 1u);  // long_term_frame_idx
  EXPECT_EQ(r.Ue(), 0u);  // end
  EXPECT_EQ(r.Se(), 0);
}

TEST_F(SliceHeaderTest, ExtensionHeaderWithoutRestriction) {
  TagSubsetSps subset = {};
  subset.pSps = sps_;
  // Without the restriction the header has store_ref_base_pic_flag after the marking bits and ends
  // with the scan range, 0 to 15, in 4 bits each.
  subset.bSliceHeaderRestrictionFlag = false;
  // The slice points at this local, which has to outlive the write below.
  slice_.sSliceHeader.pSubsetSps = &subset;
  frame_.eSliceType = I_SLICE;
  frame_.uiLoopFilterDisableIdc = 5;
  frame_.bExtensionSlice = true;
  nal_.bIdrFlag = true;
  // Done by hand because Write codes the base header; the order of init, write, bit count and
  // flush is the same.
  QvsSliceHeaderExtInit(&frame_, &slice_);
  buf_.assign(128, 0);
  TagBitStringAux bs;
  BsInit(&bs, buf_.data(), 128);
  QvsSliceHeaderExtWrite(&bs, &nal_, &slice_, nullptr, log_.log());
  const int32_t bits = BsGetBitsPos(&bs);
  BsFlush(&bs);
  TestBitReader r(buf_);
  r.Ue();
  EXPECT_EQ(r.Ue(), 2u);
  r.Ue();
  r.U(15);
  r.Ue();
  r.U(16);
  r.U(2);
  EXPECT_EQ(r.U(1), 0u);  // store_ref_base_pic_flag
  EXPECT_EQ(r.Se(), 0);
  // The base header has 2 for this same value, as the deblocking test shows.
  EXPECT_EQ(r.Ue(), 5u);  // unmapped
  r.Se();
  r.Se();
  EXPECT_EQ(r.U(4), 0u);
  EXPECT_EQ(r.U(4), 15u);
  EXPECT_EQ(static_cast<int32_t>(r.pos()), bits);
}

}  // namespace
}  // namespace Qv264Enc
