/*
 * Feeds pictures and slice requests to the setting checks and compares the verdict and what the
 * checks write back. They work in place: after a success the argument holds the fitted slice count
 * and sizes, which Counts reads. A refused argument's sizes are not looked at.
 */
#include "codec/h264_encoder/slice_settings.h"

#include <vector>

#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// The count is apart from the list, so a raster list can come with a count of 0 for the check to
// work out.
SSliceArgument WithCounts(uint32_t slices, std::vector<uint32_t> counts) {
  SSliceArgument a{};
  a.uiSliceNum = slices;
  for (size_t i = 0; i < counts.size(); ++i)
    a.uiSliceMbNum[i] = counts[i];
  return a;
}

// As long as uiSliceNum says, so comparing the result also checks the count written back.
std::vector<uint32_t> Counts(const SSliceArgument& a) {
  return std::vector<uint32_t>(a.uiSliceMbNum, a.uiSliceMbNum + a.uiSliceNum);
}

TEST(SliceSettingsTest, FixedSliceNumber) {
  const struct {
    int32_t mbs;
    uint32_t slices;
    bool usable;
    std::vector<uint32_t> counts;
  } kCases[] = {
      {3600, 4, true, {900, 900, 900, 900}},
      {3600, 7, true, {514, 514, 514, 514, 514, 514, 516}},
      {3, 4, false, {}},
      {3600, 0, false, {}},
      {3600, 36, false, {}},
  };
  for (const auto& c : kCases) {
    SSliceArgument a = WithCounts(c.slices, {});
    EXPECT_EQ(CheckFixedSliceNumMultiSliceSetting(c.mbs, &a), c.usable)
        << c.mbs << " " << c.slices;
    if (c.usable) {
      EXPECT_EQ(Counts(a), c.counts);
    }
  }
}

TEST(SliceSettingsTest, RowSlices) {
  // The check is given the row width; the number of rows comes in as the slice count.
  SSliceArgument a = WithCounts(23, {});
  EXPECT_TRUE(CheckRowMbMultiSliceSetting(40, &a));
  EXPECT_EQ(Counts(a), std::vector<uint32_t>(23, 40));
  SSliceArgument too_many = WithCounts(36, {});
  EXPECT_FALSE(CheckRowMbMultiSliceSetting(40, &too_many));
}

TEST(SliceSettingsTest, RasterListFittedToThePicture) {
  // A zero ends the list: {100, 0, 50} is one slice of 100 and the 296 left. Thirty-five slices of
  // 1 leave 361 macroblocks that would need a 36th.
  const struct {
    int32_t mbs;
    std::vector<uint32_t> list;
    bool usable;
    std::vector<uint32_t> counts;
  } kCases[] = {
      {396, {100, 100}, true, {100, 100, 196}},
      {396, {300, 300}, true, {300, 96}},
      {396, {396}, true, {396}},
      {396, {100, 0, 50}, true, {100, 296}},
      {396, std::vector<uint32_t>(35, 1), false, {}},
      {0, {1}, false, {}},
  };
  for (const auto& c : kCases) {
    SSliceArgument a = WithCounts(0, c.list);
    EXPECT_EQ(CheckRasterMultiSliceSetting(c.mbs, &a), c.usable) << c.mbs;
    if (c.usable) {
      EXPECT_EQ(Counts(a), c.counts);
    }
  }
}

TEST(SliceSettingsTest, SliceCountFittedToRateControlRows) {
  // A count that fits stays, even an odd 11. One too high drops to an even one: 20 x 15 holds
  // seven groups of 40, so 8 becomes 6.
  const struct {
    int32_t width;
    int32_t height;
    uint32_t slices;
    bool unchanged;
    uint32_t result;
  } kCases[] = {
      {80, 45, 16, false, 10}, {80, 45, 11, true, 11}, {80, 45, 13, false, 10},
      {20, 15, 8, false, 6},   {20, 3, 2, false, 1},   {20, 3, 1, true, 1},
  };
  for (const auto& c : kCases) {
    uint32_t n = c.slices;
    EXPECT_EQ(GomValidCheckSliceNum(c.width, c.height, &n), c.unchanged);
    EXPECT_EQ(n, c.result) << c.width << "x" << c.height << " " << c.slices;
  }
}

TEST(SliceSettingsTest, SliceSizesInWholeRowGroups) {
  SSliceArgument a = WithCounts(4, {});
  // 20 x 15 macroblocks, groups of 2 rows (40 macroblocks).
  EXPECT_TRUE(GomValidCheckSliceMbNum(20, 15, &a));
  // An even share is 75, nearest to two groups (80); the last slice gets 300 - 240 = 60.
  EXPECT_EQ(Counts(a), (std::vector<uint32_t>{80, 80, 80, 60}));
  SSliceArgument b = WithCounts(8, {});
  // Eight groups of 40 need 320 macroblocks, more than the 300 there are.
  EXPECT_FALSE(GomValidCheckSliceMbNum(20, 15, &b));
}

}  // namespace
}  // namespace Qv264Enc
