/*
 * Lays out macroblocks into slices on a hand-built layer and checks the map, the boundary records
 * and the neighbour flags that follow from them. Layout numbers the macroblocks, has
 * InitSliceInLayer build the tables from the fixture's allocator, and counts the map's entries per
 * slice for the tests to compare. The fixed and fitted-list tests run the setting check on the
 * argument first, so that it is already fitted when laid out. The last test calls InitSliceSegment
 * directly with arguments it has to refuse.
 */
#include "codec/h264_encoder/slice_coding.h"

#include <string.h>

#include <vector>

#include "codec/h264_encoder/common/memory_align.h"
#include "codec/h264_encoder/slice_settings.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

class SliceLayoutTest : public testing::Test {
 protected:
  SliceLayoutTest() : memory_(16) {}
  ~SliceLayoutTest() override { UninitSliceInLayer(&layer_, &memory_); }

  // Lays out a w x h picture; returns the macroblock count of each slice.
  std::vector<int32_t> Layout(int32_t w, int32_t h, SSliceArgument argument) {
    // Clearing the layer also drops its table pointers without freeing them, so a test that lays
    // out several pictures calls UninitSliceInLayer between them.
    memset(&layer_, 0, sizeof(layer_));
    layer_.iMbWidth = w;
    layer_.iMbHeight = h;
    layer_.iMaxSliceNum = kMaxSlicesNum;
    mbs_.assign(w * h, TagMB{});
    // Raster order: in a picture 22 wide, macroblock 25 is column 3 of row 1.
    for (int32_t i = 0; i < w * h; ++i) {
      mbs_[i].iMbXY = i;
      mbs_[i].iMbX = static_cast<int16_t>(i % w);
      mbs_[i].iMbY = static_cast<int16_t>(i / w);
    }
    // The layer borrows the vector's storage, which assign may have moved, so the pointer is set
    // anew at each layout.
    layer_.sMbDataP = mbs_.data();
    EXPECT_EQ(InitSliceInLayer(&layer_, &memory_, &argument), 0);
    std::vector<int32_t> counts(GetCurrentSliceNum(&layer_), 0);
    for (int32_t i = 0; i < w * h; ++i) {
      const uint16_t s = QvsMbToSliceIdc(&layer_, i);
      EXPECT_LT(s, counts.size());
      // A wrong index has failed the check above already; the guard keeps it from counting past
      // the vector's end.
      if (s < counts.size())
        ++counts[s];
    }
    // The boundary records agree with the map.
    for (size_t s = 0; s < counts.size(); ++s) {
      EXPECT_EQ(layer_.pCountMbNumInSlice[s], counts[s]) << s;
      EXPECT_EQ(QvsMbToSliceIdc(&layer_, layer_.pFirstMbIdxOfSlice[s]), s);
    }
    return counts;
  }

  Qv264Common::CMemoryAlign memory_;
  TagDqLayer layer_ = {};
  std::vector<TagMB> mbs_;
};

SSliceArgument Argument(SliceModeEnum mode,
                        uint32_t slices,
                        std::vector<uint32_t> list = {}) {
  SSliceArgument a = {};
  a.uiSliceMode = mode;
  a.uiSliceNum = slices;
  for (size_t i = 0; i < list.size(); ++i)
    a.uiSliceMbNum[i] = list[i];
  return a;
}

TEST_F(SliceLayoutTest, RowSlicesGiveOneSlicePerMacroblockRow) {
  // Raster mode with neither count nor list makes a slice of each row; the last of the 23 starts
  // at 40 * 22 = 880.
  SSliceArgument a = Argument(SM_RASTER_SLICE, 0);
  const std::vector<int32_t> counts = Layout(40, 23, a);
  EXPECT_EQ(counts, std::vector<int32_t>(23, 40));
  for (int s = 0; s < 23; ++s)
    EXPECT_EQ(layer_.pFirstMbIdxOfSlice[s], 40 * s);
}

TEST_F(SliceLayoutTest, FixedSlicesShareThePictureAndTheLastTakesTheRest) {
  struct Case {
    uint32_t slices;
    std::vector<int32_t> counts;
  };
  // 3600 / 7 is 514 with 2 left over, and these go to the last slice.
  const Case cases[] = {
      {4, {900, 900, 900, 900}},
      {7, {514, 514, 514, 514, 514, 514, 516}},
  };
  for (const Case& c : cases) {
    SSliceArgument a = Argument(SM_FIXEDSLCNUM_SLICE, c.slices);
    ASSERT_TRUE(CheckFixedSliceNumMultiSliceSetting(3600, &a));
    EXPECT_EQ(Layout(80, 45, a), c.counts) << c.slices;
    UninitSliceInLayer(&layer_, &memory_);
  }
}

TEST_F(SliceLayoutTest, RasterListsAreFittedToThePicture) {
  struct Case {
    std::vector<uint32_t> list;
    std::vector<int32_t> counts;
  };
  // Of 396 macroblocks, 100 + 100 leave 196 for an added third slice, while 300 + 300 is too many
  // and the second is cut to 96.
  const Case cases[] = {
      {{100, 100}, {100, 100, 196}},
      {{300, 300}, {300, 96}},
  };
  for (const Case& c : cases) {
    SSliceArgument a = Argument(SM_RASTER_SLICE, 0, c.list);
    ASSERT_TRUE(CheckRasterMultiSliceSetting(396, &a));
    EXPECT_EQ(Layout(22, 18, a), c.counts) << c.list[0];
    UninitSliceInLayer(&layer_, &memory_);
  }
}

TEST_F(SliceLayoutTest, NeighboursAcrossASliceEdgeAreUnavailable) {
  // Two slices of 6 and 10 macroblocks in a 4 x 4 picture: the edge runs
  // through the second row.
  SSliceArgument a = Argument(SM_RASTER_SLICE, 2, {6, 10});
  Layout(4, 4, a);
  // One call covers one slice, and the table below looks at macroblocks of both.
  UpdateMbListNeighborParallel(&layer_, mbs_.data(), 0);
  UpdateMbListNeighborParallel(&layer_, mbs_.data(), 1);
  struct Case {
    int mb;
    uint8_t avail;
  };
  // Macroblock 9 shows the rule: 8 to its left and 6 above right are in slice 1, but 5 above and 4
  // above left are in slice 0 and do not count.
  const Case cases[] = {
      {0, 0},
      {1, LEFT_MB_POS},
      {3, LEFT_MB_POS},
      {4, TOP_MB_POS | TOPRIGHT_MB_POS},
      {5, LEFT_MB_POS | TOP_MB_POS | TOPRIGHT_MB_POS | TOPLEFT_MB_POS},
      // First of slice 1: nothing above or to the left belongs to it.
      {6, 0},
      {7, LEFT_MB_POS},
      {8, 0},
      {9, LEFT_MB_POS | TOPRIGHT_MB_POS},
      {10, LEFT_MB_POS | TOP_MB_POS | TOPRIGHT_MB_POS},
      {11, LEFT_MB_POS | TOP_MB_POS | TOPLEFT_MB_POS},
      {15, LEFT_MB_POS | TOP_MB_POS | TOPLEFT_MB_POS},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mbs_[c.mb].uiNeighborAvail, c.avail) << c.mb;
  EXPECT_EQ(mbs_[6].uiSliceIdc, 1);
  // Macroblock 5 ends slice 0, so it has no successor although 6 exists; 16 lies one past the
  // picture.
  EXPECT_EQ(QvsGetNextMbOfSlice(&layer_, 5), -1);
  EXPECT_EQ(QvsGetNextMbOfSlice(&layer_, 6), 7);
  EXPECT_EQ(QvsMbToSliceIdc(&layer_, 16), 0xFFFF);
}

TEST(SliceSegmentTest, RefusesWhatCannotBeLaidOut) {
  Qv264Common::CMemoryAlign memory(16);
  TagDqLayer layer = {};
  SSliceArgument size_limited = Argument(SM_SIZELIMITED_SLICE, 0);
  EXPECT_EQ(InitSliceSegment(&layer, &memory, nullptr, 4, 4), 1);
  EXPECT_EQ(InitSliceSegment(&layer, &memory, &size_limited, 0, 4), 1);
  // A size limit needs a constraint.
  EXPECT_EQ(InitSliceSegment(&layer, &memory, &size_limited, 4, 4), 1);
  // With the constraint set, the call refused above succeeds, and the slice count is the maximum,
  // not a division of the 16 macroblocks.
  size_limited.uiSliceSizeConstraint = 1500;
  EXPECT_EQ(InitSliceSegment(&layer, &memory, &size_limited, 4, 4), 0);
  EXPECT_EQ(GetCurrentSliceNum(&layer), kMaxSlicesNum);
  EXPECT_EQ(layer.sSliceEncCtx.uiSliceSizeConstraint, 1500);
  UninitSliceSegment(&layer, &memory);
  EXPECT_EQ(GetInitialSliceNum(nullptr), -1);
}

}  // namespace
}  // namespace Qv264Enc
