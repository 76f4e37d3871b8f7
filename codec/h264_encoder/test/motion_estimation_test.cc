#include "codec/h264_encoder/motion_estimation.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

constexpr int32_t kStride = 128;

// A reference plane with a block-sized source at its centre, a recording
// SAD kernel and MVD rows of zeros unless a test fills them.
class MotionSearchTest : public ::testing::Test {
 protected:
  MotionSearchTest() : ref_(kStride * kStride), mvd_(2 * kRange + 1, 0) {
    for (int y = 0; y < kStride; ++y)
      for (int x = 0; x < kStride; ++x)
        ref_[y * kStride + x] =
            static_cast<uint8_t>((x * 7 + y * 13 + (x * y) % 11) & 0xFF);
    QvsInitSampleSadFunc(&table_, 0);
    InitMcFunc(&table_.sMcFunc, 0);
    QvsPrepareMeForPSlice(&table_, 0, false);
    QvsInitMeFunc(&table_, 0, 0);
    table_.pfSad[BLOCK_16x16] = &RecordingSad;
    me_ = TagQvsME{};
    me_.pMvdCost = mvd_.data() + kRange;
    me_.iMvdCostRange = kRange;
    me_.uiBlockSize = BLOCK_16x16;
    me_.pColoRefMb = Centre();
    me_.pRefMb = Centre();
    me_.pEncMb = source_;
    memset(source_, 0, sizeof(source_));
    slice_.iMvdCostRange = kRange;
    slice_.sMvStartMin = SMVUnitXY{-20, -20};
    slice_.sMvStartMax = SMVUnitXY{20, 20};
    offsets_.clear();
  }

  uint8_t* Centre() { return ref_.data() + 56 * kStride + 56; }

  // The offset of every costed block from the centre.
  static int32_t RecordingSad(const uint8_t* a,
                              int32_t sa,
                              const uint8_t* b,
                              int32_t sb) {
    offsets_.push_back(b - centre_);
    return Qv264SampleSad16x16_c(a, sa, b, sb);
  }

  static constexpr int32_t kRange = 256;
  static std::vector<ptrdiff_t> offsets_;
  static const uint8_t* centre_;
  std::vector<uint8_t> ref_;
  std::vector<uint16_t> mvd_;
  uint8_t source_[16 * 16];
  TagQvsFuncPointerList table_ = {};
  TagQvsME me_;
  TagSlice slice_ = {};
};
std::vector<ptrdiff_t> MotionSearchTest::offsets_;
const uint8_t* MotionSearchTest::centre_ = nullptr;

TEST(MotionWindowTest, BlocksStayWithin13SamplesOfThePicture) {
  struct Case {
    int32_t x, y, range;
    SMVUnitXY min, max;
  };
  const Case kCases[] = {
      {0, 0, 255, {-13, -13}, {255, 237}},
      {0, 0, 64, {-13, -13}, {64, 64}},
      {19, 14, 255, {-255, -237}, {13, 13}},
      {10, 7, 32, {-32, -32}, {32, 32}},
  };
  for (const Case& c : kCases) {
    SMVUnitXY min, max;
    SetMvWithinIntegerMvRange(20, 15, c.x, c.y, c.range, &min, &max);
    EXPECT_EQ(MvWord(c.min), MvWord(min)) << c.x << "," << c.y;
    EXPECT_EQ(MvWord(c.max), MvWord(max)) << c.x << "," << c.y;
  }
  // The upper bound is exclusive, the lower inclusive.
  EXPECT_TRUE(CheckMvInRange({-3, -3}, {-3, -3}, {4, 4}));
  EXPECT_FALSE(CheckMvInRange({4, 0}, {-3, -3}, {4, 4}));
  EXPECT_FALSE(CheckMvInRange({0, -4}, {-3, -3}, {4, 4}));
}

TEST_F(MotionSearchTest, PredictorIsClippedToTheWindowBeforeTheFirstSad) {
  centre_ = Centre();
  me_.sMvp = SMVUnitXY{4000, -4000};
  me_.uiSadPred = 0;
  QvsMotionEstimateInitialPoint(&table_, &me_, &slice_, 16, kStride);
  ASSERT_FALSE(offsets_.empty());
  EXPECT_EQ(-20 * kStride + 20, offsets_[0]);
  EXPECT_EQ(MvWord(SMVUnitXY{20, -20}), MvWord(me_.sMv));
}

TEST_F(MotionSearchTest, CandidatesEqualToTheBestAreNotCostedAgain) {
  centre_ = Centre();
  me_.sMvp = SMVUnitXY{8, 4};  // whole (2, 1)
  me_.uiSadPred = 0;
  // (2, 1) twice more, once in quarter samples that round to it, then
  // another vector.
  slice_.sMvc[0] = SMVUnitXY{8, 4};
  slice_.sMvc[1] = SMVUnitXY{9, 3};
  slice_.sMvc[2] = SMVUnitXY{-12, 0};
  slice_.uiMvcNum = 3;
  QvsMotionEstimateInitialPoint(&table_, &me_, &slice_, 16, kStride);
  ASSERT_EQ(2u, offsets_.size());
  EXPECT_EQ(1 * kStride + 2, offsets_[0]);
  EXPECT_EQ(-3, offsets_[1]);
}

TEST_F(MotionSearchTest, StartBeatingThePredictedSadEndsTheSearch) {
  centre_ = Centre();
  // The source is the block at (3, -2): found among the candidates.
  for (int y = 0; y < 16; ++y)
    memcpy(source_ + 16 * y, Centre() + (y - 2) * kStride + 3, 16);
  slice_.sMvc[0] = SMVUnitXY{12, -8};
  slice_.uiMvcNum = 1;
  me_.uiSadPred = 1;
  EXPECT_TRUE(
      QvsMotionEstimateInitialPoint(&table_, &me_, &slice_, 16, kStride));
  EXPECT_EQ(MvWord(SMVUnitXY{12, -8}), MvWord(me_.sMv));  // quarter samples
  EXPECT_EQ(0u, me_.uiSatdCost);
}

int32_t g_four_calls = 0;
void CountingSadFour(const uint8_t*,
                     int32_t,
                     const uint8_t*,
                     int32_t,
                     int32_t* sads) {
  ++g_four_calls;
  for (int k = 0; k < 4; ++k)
    sads[k] = 0;
}

TEST_F(MotionSearchTest, DiamondStopsAtOnceOnTheUpperBound) {
  g_four_calls = 0;
  table_.pfSadFour[BLOCK_16x16] = &CountingSadFour;
  me_.sMv = slice_.sMvStartMax;
  me_.uiSadCost = 500;
  QvsDiamondSearch(&table_, &me_, &slice_, 16, kStride);
  EXPECT_EQ(0, g_four_calls);
  EXPECT_EQ(MvWord(slice_.sMvStartMax), MvWord(me_.sMv));
  // One inside it the search runs and takes the cheaper neighbour.
  me_.sMv = SMVUnitXY{19, 0};
  me_.uiSadCost = 500;
  QvsDiamondSearch(&table_, &me_, &slice_, 16, kStride);
  EXPECT_GE(g_four_calls, 1);
  EXPECT_LT(me_.uiSadCost, 500u);
}

TEST_F(MotionSearchTest, DiamondDescendsToTheMatchingBlock) {
  // A smooth bowl, so that every step towards the match is cheaper.
  for (int y = 0; y < kStride; ++y)
    for (int x = 0; x < kStride; ++x)
      ref_[y * kStride + x] = static_cast<uint8_t>(
          std::min(255, ((x - 61) * (x - 61) + (y - 67) * (y - 67)) / 2));
  for (int y = 0; y < 16; ++y)
    memcpy(source_ + 16 * y, Centre() + (y + 3) * kStride - 4, 16);
  table_.pfSad[BLOCK_16x16] = Qv264SampleSad16x16_c;
  TagDqLayer layer = {};
  layer.iEncStride[0] = 16;
  layer.iCsStride[0] = kStride;
  me_.sMvp = SMVUnitXY{0, 0};
  me_.uiSadPred = 0;
  slice_.uiMvcNum = 0;
  QvsMotionEstimateSearch(&table_, &layer, &me_, &slice_);
  EXPECT_EQ(MvWord(SMVUnitXY{-16, 12}), MvWord(me_.sMv));
  EXPECT_EQ(0u, me_.uiSadPred);  // the SATD there
}

TEST_F(MotionSearchTest, RefinementFindsTheSubSampleShiftTheDecoderSees) {
  struct Case {
    int16_t qx, qy;  // offset of the source from the whole-sample block
    bool sub_pel;
  };
  const Case kCases[] = {
      {2, 0, true},   {0, -2, true}, {2, 1, true},  {-1, 0, true},
      {-2, -1, true}, {0, 0, true},  {2, 1, false},
  };
  for (const Case& c : kCases) {
    // The source is the decoder's prediction at the target vector.
    const SMVUnitXY whole{12, -8};
    const SMVUnitXY target{static_cast<int16_t>(whole.iMvX + c.qx),
                           static_cast<int16_t>(whole.iMvY + c.qy)};
    const uint8_t* at =
        Centre() + (target.iMvY >> 2) * kStride + (target.iMvX >> 2);
    Qv264McLuma_c(at, kStride, source_, 16, target.iMvX, target.iMvY, 16, 16);
    me_.sMv = whole;
    me_.sMvp = whole;
    me_.pRefMb = Centre() - 2 * kStride + 3;
    uint8_t pred[16 * 16];
    MeRefineFracPixel(&table_, pred, &me_, kRange, 16, kStride, 16, 16,
                      c.sub_pel, false);
    if (!c.sub_pel) {
      EXPECT_EQ(MvWord(whole), MvWord(me_.sMv));
      EXPECT_EQ(0, me_.sMv.iMvX & 3);
      continue;
    }
    EXPECT_EQ(MvWord(target), MvWord(me_.sMv)) << c.qx << "," << c.qy;
    EXPECT_EQ(0, memcmp(pred, source_, sizeof(pred))) << c.qx << "," << c.qy;
  }
}

TEST_F(MotionSearchTest, ScreenContentSkipsLineSearchesBelowTheThreshold) {
  static int32_t lines;
  lines = 0;
  struct Line {
    static void Count(TagQvsFuncPointerList*,
                      TagQvsME*,
                      const uint16_t*,
                      int32_t,
                      int32_t,
                      int32_t,
                      int32_t,
                      int32_t,
                      bool) {
      ++lines;
    }
  };
  table_.pfVerticalLineSearch = reinterpret_cast<PStageHook>(&Line::Count);
  table_.pfHorizontalLineSearch = reinterpret_cast<PStageHook>(&Line::Count);
  table_.pfSad[BLOCK_16x16] = Qv264SampleSad16x16_c;
  struct Case {
    uint32_t threshold;
    int32_t searches;
  };
  // Both lines run when the diamond result stays at or above it (the
  // vector stays zero, as nothing matches better than the start).
  const Case kCases[] = {{0xFFFFFFFFu, 0}, {0, 2}};
  uint32_t thresholds[7];
  CalculateSadCostThreshold(26, thresholds);
  EXPECT_EQ((208u * 30 + 4800) >> 3, thresholds[BLOCK_16x16]);
  EXPECT_EQ((208u * 30 + 4800) >> 5, thresholds[BLOCK_8x8]);
  EXPECT_EQ(0xFFFFFFFFu, thresholds[BLOCK_16x8]);
  for (const Case& c : kCases) {
    lines = 0;
    me_.sMv = SMVUnitXY{0, 0};
    me_.sMvp = SMVUnitXY{0, 0};
    me_.pRefMb = Centre();
    me_.uiSadCostThreshold = c.threshold;
    // The source equals the start block: nothing beats it.
    for (int y = 0; y < 16; ++y)
      memcpy(source_ + 16 * y, Centre() + y * kStride, 16);
    me_.uiSadCost = 1;
    QvsDiamondCrossSearch(&table_, &me_, &slice_, 16, kStride);
    EXPECT_EQ(c.searches, lines) << c.threshold;
  }
}

TEST_F(MotionSearchTest, LineSearchTakesTheFirstLowestOffset) {
  table_.pfSad[BLOCK_16x16] = Qv264SampleSad16x16_c;
  for (int y = 0; y < 16; ++y)
    memcpy(source_ + 16 * y, Centre() + (y + 7) * kStride, 16);
  me_.sMvp = SMVUnitXY{0, 0};
  me_.uiSadCost = 0xFFFF;
  LineFullSearch_c(&table_, &me_, me_.pMvdCost, kRange, 16, kStride, -20, 20,
                   true);
  EXPECT_EQ(MvWord(SMVUnitXY{0, 7}), MvWord(me_.sMv));
  EXPECT_EQ(0u, me_.uiSadCost);
  EXPECT_EQ(Centre() + 7 * kStride, me_.pRefMb);
}

}  // namespace
}  // namespace Qv264Enc
