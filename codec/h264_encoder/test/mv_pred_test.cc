#include "codec/h264_encoder/mv_pred.h"

#include <string.h>

#include <initializer_list>
#include <vector>

#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

struct Neighbour {
  bool available;
  int16_t x, y;
  int8_t ref;
};
constexpr Neighbour kNone = {false, 0, 0, 0};

// A cache whose four neighbour macroblocks each carry one motion.
TagMVComponentUnit MakeCache(Neighbour left,
                             Neighbour top,
                             Neighbour top_right,
                             Neighbour top_left) {
  TagMVComponentUnit u;
  memset(&u, 0, sizeof(u));
  memset(u.iRefIndexCache, kRefNotAvailable, sizeof(u.iRefIndexCache));
  auto put = [&](const Neighbour& n, std::initializer_list<int> cells) {
    for (int c : cells) {
      u.sMotionVectorCache[c] =
          n.available ? SMVUnitXY{n.x, n.y} : SMVUnitXY{0, 0};
      u.iRefIndexCache[c] = n.available ? n.ref : kRefNotAvailable;
    }
  };
  put(left, {6, 12, 18, 24});
  put(top, {1, 2, 3, 4});
  put(top_right, {5});
  put(top_left, {0});
  return u;
}

TEST(MvPredTest, PredictsFromTheNeighboursAsTheStandardSays) {
  enum Part { k16x16, k16x8Upper, k16x8Lower, k8x16Left, k8x16Right, kSkip };
  struct Case {
    const char* name;
    Neighbour left, top, top_right, top_left;
    int8_t ref;
    Part part;
    int16_t x, y;
  } const kCases[] = {
      {"left only, other reference",
       {true, 3, 4, 1},
       kNone,
       kNone,
       kNone,
       0,
       k16x16,
       3,
       4},
      {"one reference matches",
       {true, 1, 1, 0},
       {true, 5, 5, 1},
       {true, 9, 9, 1},
       kNone,
       0,
       k16x16,
       1,
       1},
      {"only top matches",
       {true, 1, 1, 1},
       {true, 5, -5, 0},
       {true, 9, 9, 1},
       kNone,
       0,
       k16x16,
       5,
       -5},
      {"median",
       {true, 1, 8, 0},
       {true, 5, 2, 0},
       {true, 9, 4, 0},
       kNone,
       0,
       k16x16,
       5,
       4},
      {"top-right missing: top-left",
       {true, 1, 8, 0},
       {true, 5, 2, 0},
       kNone,
       {true, -7, 3, 0},
       0,
       k16x16,
       1,
       3},
      {"16x8 upper takes top",
       {true, 1, 1, 0},
       {true, 6, 6, 0},
       {true, 9, 9, 0},
       kNone,
       0,
       k16x8Upper,
       6,
       6},
      {"16x8 lower takes left",
       {true, 2, 3, 0},
       {true, 6, 6, 0},
       {true, 9, 9, 0},
       kNone,
       0,
       k16x8Lower,
       2,
       3},
      {"16x8 upper, top on another reference",
       {true, 1, 1, 0},
       {true, 6, 6, 1},
       {true, 9, 9, 1},
       kNone,
       0,
       k16x8Upper,
       1,
       1},
      {"8x16 left takes left",
       {true, 2, 3, 0},
       {true, 6, 6, 0},
       {true, 9, 9, 0},
       kNone,
       0,
       k8x16Left,
       2,
       3},
      {"8x16 right takes top-right",
       {true, 2, 3, 0},
       {true, 6, 6, 0},
       {true, 9, 9, 0},
       kNone,
       0,
       k8x16Right,
       9,
       9},
      {"8x16 right without top-right takes the top's cell",
       {true, 2, 3, 0},
       {true, 6, 6, 0},
       kNone,
       kNone,
       0,
       k8x16Right,
       6,
       6},
      {"skip: first macroblock", kNone, kNone, kNone, kNone, 0, kSkip, 0, 0},
      {"skip: left zero vector",
       {true, 0, 0, 0},
       {true, 6, 6, 0},
       {true, 9, 9, 0},
       kNone,
       0,
       kSkip,
       0,
       0},
      {"skip: top zero vector",
       {true, 4, 4, 0},
       {true, 0, 0, 0},
       {true, 9, 9, 0},
       kNone,
       0,
       kSkip,
       0,
       0},
      {"skip: no top", {true, 4, 4, 0}, kNone, kNone, kNone, 0, kSkip, 0, 0},
      {"skip: left on another reference predicts",
       {true, 4, 4, 1},
       {true, 6, 2, 0},
       {true, 9, 9, 1},
       kNone,
       0,
       kSkip,
       6,
       2},
  };
  for (const auto& c : kCases) {
    const TagMVComponentUnit u =
        MakeCache(c.left, c.top, c.top_right, c.top_left);
    SMVUnitXY mv = {-99, -99};
    switch (c.part) {
      case k16x16:
        PredMv(&u, 0, 4, c.ref, &mv);
        break;
      case k16x8Upper:
        PredInter16x8Mv(&u, 0, c.ref, &mv);
        break;
      case k16x8Lower:
        PredInter16x8Mv(&u, 8, c.ref, &mv);
        break;
      case k8x16Left:
        PredInter8x16Mv(&u, 0, c.ref, &mv);
        break;
      case k8x16Right:
        PredInter8x16Mv(&u, 4, c.ref, &mv);
        break;
      case kSkip:
        PredSkipMv(&u, &mv);
        break;
    }
    EXPECT_EQ(c.x, mv.iMvX) << c.name;
    EXPECT_EQ(c.y, mv.iMvY) << c.name;
  }
}

// A 3 x 2 macroblock picture with its per-macroblock arrays.
struct MbPicture {
  explicit MbPicture(int width, int height) : mbs(width * height) {
    mvs.resize(16 * mbs.size());
    refs.resize(4 * mbs.size());
    sads.resize(mbs.size());
    counts.resize(24 * mbs.size());
    modes.resize(8 * mbs.size());
    for (size_t i = 0; i < mbs.size(); ++i) {
      TagMB& mb = mbs[i];
      memset(&mb, 0, sizeof(mb));
      mb.iMbXY = static_cast<int32_t>(i);
      mb.iMbX = static_cast<int16_t>(i % width);
      mb.iMbY = static_cast<int16_t>(i / width);
      mb.sMv = &mvs[16 * i];
      mb.pRefIndex = &refs[4 * i];
      mb.pSadCost = &sads[i];
      mb.pNonZeroCount = &counts[24 * i];
      mb.pIntra4x4PredMode = &modes[8 * i];
      mb.uiMbType = MB_TYPE_16x16;
    }
  }
  std::vector<TagMB> mbs;
  std::vector<SMVUnitXY> mvs;
  std::vector<int8_t> refs;
  std::vector<int32_t> sads;
  std::vector<int8_t> counts;
  std::vector<int8_t> modes;
};

TEST(MvPredTest, SliceStartingMidRowSeesNoMacroblockAbove) {
  MbPicture picture(3, 2);
  for (auto& mv : picture.mvs)
    mv = SMVUnitXY{5, 5};
  // The slice starts at macroblock 4 (second row, middle): its left
  // neighbour is in the slice, the row above is not.
  TagMB* mb = &picture.mbs[4];
  mb->uiNeighborAvail = LEFT_MB_POS;
  TagMbCache cache;
  memset(&cache, 0, sizeof(cache));
  FillNeighborCacheInterWithoutBGD(&cache, mb, 3, nullptr);
  for (int cell : {0, 1, 2, 3, 4, 5})
    EXPECT_EQ(kRefNotAvailable, cache.sMvComponents.iRefIndexCache[cell])
        << cell;
  EXPECT_EQ(0, cache.sMvComponents.iRefIndexCache[6]);
  SMVUnitXY mv;
  PredMv(&cache.sMvComponents, 0, 4, 0, &mv);
  EXPECT_EQ(5, mv.iMvX);
  // An intra left neighbour exists but has no reference.
  picture.mbs[3].uiMbType = MB_TYPE_INTRA16x16;
  FillNeighborCacheInterWithoutBGD(&cache, mb, 3, nullptr);
  EXPECT_EQ(kRefNotInList, cache.sMvComponents.iRefIndexCache[6]);
  EXPECT_EQ(0u, MvWord(cache.sMvComponents.sMotionVectorCache[6]));
}

TEST(MvPredTest, SadPredictionScalesTheNeighbourSad) {
  int8_t refs[30];
  memset(refs, kRefNotAvailable, sizeof(refs));
  refs[6] = 0;
  const int32_t sads[4] = {0, 0, 0, 1000};
  int32_t out = 0;
  PredictSad(refs, sads, 0, &out);
  EXPECT_EQ(906, out);
}

TEST(MvPredTest, MvdCostsAreLambdaTimesSignedCodeLength) {
  const int range = 64;
  const int row = 8 * range + 1;
  std::vector<uint16_t> table(52 * row);
  MvdCostInit(table.data(), row);
  for (int qp : {0, 26, 51}) {
    const uint16_t* centre = table.data() + qp * row + row / 2;
    const int lambda = g_kiQpCostTable[qp];
    EXPECT_EQ(lambda, centre[0]) << qp;
    EXPECT_EQ(3 * lambda, centre[1]) << qp;
    EXPECT_EQ(3 * lambda, centre[-1]) << qp;
    EXPECT_EQ(5 * lambda, centre[2]) << qp;
    EXPECT_EQ(lambda * BsSizeSE(-4 * range), centre[-4 * range]) << qp;
  }
  EXPECT_EQ(1, g_kiQpCostTable[15]);
  EXPECT_EQ(2, g_kiQpCostTable[16]);
  EXPECT_EQ(91, g_kiQpCostTable[51]);
}

TEST(MvPredTest, Intra4x4ModePredictionIsTheSmallerNeighbour) {
  int8_t modes[48];
  memset(modes, 2, sizeof(modes));
  modes[1] = 5;  // above block 0
  modes[8] = 3;  // left of block 0
  EXPECT_EQ(3, PredIntra4x4Mode(modes, 9));
  modes[8] = -1;
  EXPECT_EQ(2, PredIntra4x4Mode(modes, 9));
}

}  // namespace
}  // namespace Qv264Enc
