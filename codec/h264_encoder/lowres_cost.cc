#include "codec/h264_encoder/lowres_cost.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "codec/h264_encoder/lookahead_analysis.h"

namespace Qv264Enc {

namespace {

constexpr int32_t kNoCost = 0x20000000;
// Lambda of the lowres costs: max(1, round(2^((12 - 12) / 6))).
constexpr int32_t kLambda = 1;

int32_t Sad8x8(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int32_t sad = 0;
  for (int32_t r = 0; r < 8; ++r, a += sa, b += sb) {
    for (int32_t c = 0; c < 8; ++c)
      sad += abs(a[c] - b[c]);
  }
  return sad;
}

int32_t MvdCost(const TagLowresSearch& s, int32_t d) {
  const int32_t r = s.iMvdCostRange;
  return s.pMvdCost[d < -r ? -r : (d > r ? r : d)];
}

int32_t Median3(int32_t a, int32_t b, int32_t c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The best of the three 8x8 predictions (DC, horizontal, vertical) from
// the samples above and left, which the border guarantees.
int32_t IntraCost(const uint8_t* blk, int32_t stride) {
  const uint8_t* top = blk - stride;
  uint8_t left[8];
  int32_t sum = 0;
  for (int32_t k = 0; k < 8; ++k) {
    left[k] = blk[k * stride - 1];
    sum += top[k] + left[k];
  }
  uint8_t pred[3][64];
  memset(pred[0], (sum + 8) >> 4, 64);
  for (int32_t r = 0; r < 8; ++r) {
    memset(pred[1] + 8 * r, left[r], 8);
    memcpy(pred[2] + 8 * r, top, 8);
  }
  int32_t best = INT32_MAX;
  for (int32_t m = 0; m < 3; ++m)
    best = std::min(best, Sad8x8(blk, stride, pred[m], 8));
  return best + 5 * kLambda + 4;
}

struct Window {
  int32_t min_x, max_x, min_y, max_y;
  bool Holds(int32_t mx, int32_t my) const {
    return mx >= min_x && mx <= max_x && my >= min_y && my <= max_y;
  }
};

// Whole-sample search from the best start: the predicted vector and the
// candidates, then a diamond descent while a step improves. The cost is
// the SAD and the MVD cost of the quarter-sample difference to `pred`.
int32_t SearchInter(const TagPicture* pic,
                    const TagPicture* ref,
                    const TagLowresSearch& search,
                    int32_t x,
                    int32_t y,
                    const int32_t (*cands)[2],
                    int32_t cand_count,
                    const int32_t pred[2],
                    int32_t out_mv[2]) {
  const int32_t stride = pic->iLowresStride;
  const int32_t ref_stride = ref->iLowresStride;
  const uint8_t* blk = pic->pLowresData + 8 * y * stride + 8 * x;
  const uint8_t* ref_blk = ref->pLowresData + 8 * y * ref_stride + 8 * x;
  Window w;
  w.min_x = std::max(-search.iRange, -8 * (x + 1));
  w.max_x = std::min(search.iRange, 8 * (pic->iMbWidth - x));
  w.min_y = std::max(-search.iRange, -8 * (y + 1));
  w.max_y = std::min(search.iRange, 8 * (pic->iMbHeight - y));
  auto cost_at = [&](int32_t mx, int32_t my) {
    return Sad8x8(blk, stride, ref_blk + my * ref_stride + mx, ref_stride) +
           MvdCost(search, 4 * mx - pred[0]) +
           MvdCost(search, 4 * my - pred[1]);
  };
  int32_t bx = std::clamp((pred[0] + 2) >> 2, w.min_x, w.max_x);
  int32_t by = std::clamp((pred[1] + 2) >> 2, w.min_y, w.max_y);
  int32_t best = cost_at(bx, by);
  for (int32_t k = 0; k < cand_count; ++k) {
    const int32_t cx = cands[k][0] >> 2, cy = cands[k][1] >> 2;
    if (!w.Holds(cx, cy) || (cx == bx && cy == by))
      continue;
    const int32_t c = cost_at(cx, cy);
    if (c < best) {
      best = c;
      bx = cx;
      by = cy;
    }
  }
  static constexpr int32_t kSteps[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  // Bounded: a descent in a window of whole samples ends well before.
  for (int32_t round = 0; round < 4 * search.iRange + 4; ++round) {
    int32_t step = -1;
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t nx = bx + kSteps[k][0], ny = by + kSteps[k][1];
      if (!w.Holds(nx, ny))
        continue;
      const int32_t c = cost_at(nx, ny);
      if (c < best) {
        best = c;
        step = k;
      }
    }
    if (step < 0)
      break;
    bx += kSteps[step][0];
    by += kSteps[step][1];
  }
  out_mv[0] = 4 * bx;
  out_mv[1] = 4 * by;
  return best;
}

}  // namespace

void LowresMbCost(TagPicture* pic,
                  const TagPicture* ref,
                  const TagLowresSearch& search,
                  int32_t x,
                  int32_t y) {
  const int32_t w = pic->iMbWidth, h = pic->iMbHeight;
  const int32_t i = y * w + x;
  pic->piLowresBestCost[i] = kNoCost;
  int32_t inter = kNoCost;
  if (ref && ref->pLowresData) {
    // Already done by the reverse scan: right, below, below-left,
    // below-right.
    int32_t cands[4][2];
    int32_t n = 0;
    const int32_t at[4][2] = {
        {x + 1, y}, {x, y + 1}, {x - 1, y + 1}, {x + 1, y + 1}};
    for (const auto& p : at) {
      if (p[0] < 0 || p[0] >= w || p[1] >= h)
        continue;
      const int32_t j = p[1] * w + p[0];
      cands[n][0] = pic->iMvLowres[2 * j];
      cands[n][1] = pic->iMvLowres[2 * j + 1];
      ++n;
    }
    int32_t pred[2] = {0, 0};
    if (n > 1) {
      const int32_t third_x = n > 2 ? cands[2][0] : 0;
      const int32_t third_y = n > 2 ? cands[2][1] : 0;
      pred[0] = Median3(cands[0][0], cands[1][0], third_x);
      pred[1] = Median3(cands[0][1], cands[1][1], third_y);
    } else if (n == 1) {
      pred[0] = cands[0][0];
      pred[1] = cands[0][1];
    }
    int32_t mv[2];
    inter = SearchInter(pic, ref, search, x, y, cands, n, pred, mv) + 4;
    pic->iMvLowres[2 * i] = static_cast<int16_t>(mv[0]);
    pic->iMvLowres[2 * i + 1] = static_cast<int16_t>(mv[1]);
  } else {
    pic->iMvLowres[2 * i] = pic->iMvLowres[2 * i + 1] = 0;
  }
  const int32_t intra =
      IntraCost(pic->pLowresData + 8 * y * pic->iLowresStride + 8 * x,
                pic->iLowresStride);
  pic->piLowresIntraCost[i] = intra;
  pic->iLowresIntraCostSum += intra;
  const int32_t best = std::min(intra, inter);
  pic->iLowresBestCostSum += best;
  pic->piLowresBestCost[i] =
      std::min<uint32_t>(static_cast<uint32_t>(best), kLowresCostMask) +
      (intra >= inter ? kLowresInterChosen : 0);
}

int32_t LowresFrameCost(TagPicture* pic,
                        const TagPicture* ref,
                        const TagLowresSearch& search) {
  if (!pic || !pic->pLowresData)
    return 1;
  if (pic->bLowresCostsDone)
    return 0;
  pic->iLowresIntraCostSum = 0;
  pic->iLowresBestCostSum = 0;
  for (int32_t y = pic->iMbHeight - 1; y >= 0; --y) {
    for (int32_t x = pic->iMbWidth - 1; x >= 0; --x)
      LowresMbCost(pic, ref, search, x, y);
  }
  pic->bLowresCostsDone = true;
  return 0;
}

void MacroBlockTree(TagPicture** queue,
                    int32_t count,
                    const TagLowresSearch& search) {
  if (count <= 0 || !queue[0]->pLowresData)
    return;
  TagPicture* first = queue[0];
  if (first->uiLookaheadFrameType == 1)
    LowresFrameCost(first, nullptr, search);
  TagPicture* last = queue[count - 1];
  memset(last->pPropagateCost, 0, last->iMbCount * sizeof(uint16_t));
  for (int32_t k = count - 1; k >= 1; --k) {
    TagPicture* cur = queue[k];
    TagPicture* ref = queue[k - 1];
    LowresFrameCost(cur, cur->uiLookaheadFrameType == 1 ? nullptr : ref,
                    search);
    memset(ref->pPropagateCost, 0, ref->iMbCount * sizeof(uint16_t));
    MbTreePropagate(cur->piLowresIntraCost, cur->piLowresBestCost,
                    cur->iMvLowres, cur->pPropagateCost, cur->iMbWidth,
                    cur->iMbHeight, ref->pPropagateCost);
  }
  // Without costs (a lone P picture never analysed) the offsets stay.
  first->fMbtreeMeanOffset = 0;
  if (!first->bLowresCostsDone)
    return;
  first->fMbtreeMeanOffset =
      MbTreeOffsets(first->pQuantOffsets, first->piLowresIntraCost,
                    first->pPropagateCost, first->iMbCount);
}

}  // namespace Qv264Enc
