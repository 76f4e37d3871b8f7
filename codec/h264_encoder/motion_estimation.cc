#include "codec/h264_encoder/motion_estimation.h"

#include <string.h>

#include <algorithm>

namespace Qv264Enc {

namespace {

constexpr int32_t kMaxDiamondRounds = 16;

// 16 x the quantiser step by QP: 10, 11, 13, 14, 16, 18 doubling every 6.
constexpr uint32_t kQStepx16ByQp[52] = {
    10,   11,   13,   14,   16,   18,   20,   22,   26,   28,   32,
    36,   40,   44,   52,   56,   64,   72,   80,   88,   104,  112,
    128,  144,  160,  176,  208,  224,  256,  288,  320,  352,  416,
    448,  512,  576,  640,  704,  832,  896,  1024, 1152, 1280, 1408,
    1664, 1792, 2048, 2304, 2560, 2816, 3328, 3584};

inline int32_t MvCost(const TagQvsME* me,
                      int32_t range,
                      int32_t dx,
                      int32_t dy) {
  return MvdCostOf(me->pMvdCost, range, dx) +
         MvdCostOf(me->pMvdCost, range, dy);
}

inline int16_t Clip16(int32_t v, int32_t lo, int32_t hi) {
  return static_cast<int16_t>(std::clamp(v, lo, hi));
}

// A whole-sample start from a quarter-sample vector, inside the window.
inline SMVUnitXY StartOf(SMVUnitXY mv, const TagSlice* slice) {
  return SMVUnitXY{Clip16((mv.iMvX + 2) >> 2, slice->sMvStartMin.iMvX,
                          slice->sMvStartMax.iMvX),
                   Clip16((mv.iMvY + 2) >> 2, slice->sMvStartMin.iMvY,
                          slice->sMvStartMax.iMvY)};
}

}  // namespace

void SetMvWithinIntegerMvRange(int32_t mb_width,
                               int32_t mb_height,
                               int32_t mb_x,
                               int32_t mb_y,
                               int32_t range,
                               SMVUnitXY* min,
                               SMVUnitXY* max) {
  min->iMvX = static_cast<int16_t>(std::max(-16 * (mb_x + 1) + 3, -range));
  min->iMvY = static_cast<int16_t>(std::max(-16 * (mb_y + 1) + 3, -range));
  max->iMvX = static_cast<int16_t>(std::min(16 * (mb_width - mb_x) - 3, range));
  max->iMvY =
      static_cast<int16_t>(std::min(16 * (mb_height - mb_y) - 3, range));
}

bool CheckMvInRange(SMVUnitXY mv, SMVUnitXY min, SMVUnitXY max) {
  return mv.iMvX >= min.iMvX && mv.iMvX < max.iMvX && mv.iMvY >= min.iMvY &&
         mv.iMvY < max.iMvY;
}

bool QvsMeSadCostSelect(int32_t* sads,
                        const uint16_t* mvd_cost,
                        int32_t range,
                        int32_t* best,
                        int32_t dx,
                        int32_t dy,
                        int32_t* step_x,
                        int32_t* step_y) {
  auto cost = [&](int32_t x, int32_t y) {
    return MvdCostOf(mvd_cost, range, x) + MvdCostOf(mvd_cost, range, y);
  };
  sads[0] += cost(dx, dy - 4);
  sads[1] += cost(dx, dy + 4);
  sads[2] += cost(dx - 4, dy);
  sads[3] += cost(dx + 4, dy);
  // The amounts subtracted from the difference, in whole samples.
  static constexpr int32_t kStepX[4] = {0, 0, 1, -1};
  static constexpr int32_t kStepY[4] = {1, -1, 0, 0};
  bool none = true;
  for (int k = 0; k < 4; ++k) {
    if (sads[k] < *best) {
      *best = sads[k];
      *step_x = kStepX[k];
      *step_y = kStepY[k];
      none = false;
    }
  }
  return none;
}

void MeEndIntepelSearch(TagQvsME* me) {
  me->sMv.iMvX = static_cast<int16_t>(me->sMv.iMvX * 4);
  me->sMv.iMvY = static_cast<int16_t>(me->sMv.iMvY * 4);
  me->uiSatdCost = me->uiSadCost;
}

bool CheckDirectionalMvFalse(PSampleSadSatdCostFunc,
                             TagQvsME*,
                             SMVUnitXY,
                             SMVUnitXY,
                             int32_t,
                             int32_t,
                             int32_t,
                             int32_t*) {
  return false;
}

bool CheckDirectionalMv(PSampleSadSatdCostFunc sad,
                        TagQvsME* me,
                        SMVUnitXY min,
                        SMVUnitXY max,
                        int32_t range,
                        int32_t enc_stride,
                        int32_t ref_stride,
                        int32_t* cost) {
  const SMVUnitXY v = me->sDirectionalMv;
  if (me->uiBlockSize == BLOCK_16x16 || MvWord(v) == 0 ||
      !CheckMvInRange(v, min, max)) {
    return false;
  }
  const int32_t c =
      sad(me->pEncMb, enc_stride, me->pColoRefMb + v.iMvY * ref_stride + v.iMvX,
          ref_stride) +
      MvCost(me, range, 4 * v.iMvX - me->sMvp.iMvX, 4 * v.iMvY - me->sMvp.iMvY);
  if (c >= static_cast<int32_t>(me->uiSadCost))
    return false;
  *cost = c;
  return true;
}

bool QvsMotionEstimateInitialPoint(TagQvsFuncPointerList* table,
                                   TagQvsME* me,
                                   TagSlice* slice,
                                   int32_t enc_stride,
                                   int32_t ref_stride) {
  const PSampleSadSatdCostFunc sad = table->pfSad[me->uiBlockSize];
  const int32_t range = slice->iMvdCostRange;
  const SMVUnitXY mvp = me->sMvp;
  auto cost_at = [&](SMVUnitXY v) {
    return sad(me->pEncMb, enc_stride,
               me->pColoRefMb + v.iMvY * ref_stride + v.iMvX, ref_stride) +
           MvCost(me, range, 4 * v.iMvX - mvp.iMvX, 4 * v.iMvY - mvp.iMvY);
  };
  SMVUnitXY best_mv = StartOf(mvp, slice);
  int32_t best = cost_at(best_mv);
  for (int32_t i = 0; i < slice->uiMvcNum; ++i) {
    const SMVUnitXY c = StartOf(slice->sMvc[i], slice);
    if (MvWord(c) == MvWord(best_mv))
      continue;
    const int32_t cost = cost_at(c);
    if (cost < best) {
      best = cost;
      best_mv = c;
    }
  }
  me->sMv = best_mv;
  me->uiSadCost = static_cast<uint32_t>(best);
  if (table->pfCheckDirectionalMv) {
    int32_t cost = 0;
    if (reinterpret_cast<PCheckDirectionalMvFunc>(table->pfCheckDirectionalMv)(
            sad, me, slice->sMvStartMin, slice->sMvStartMax, range, enc_stride,
            ref_stride, &cost)) {
      best_mv = me->sDirectionalMv;
      best = cost;
      me->sMv = best_mv;
      me->uiSadCost = static_cast<uint32_t>(best);
    }
  }
  me->pRefMb = me->pColoRefMb + best_mv.iMvY * ref_stride + best_mv.iMvX;
  if (best < static_cast<int32_t>(me->uiSadPred)) {
    MeEndIntepelSearch(me);
    return true;
  }
  return false;
}

void QvsDiamondSearch(TagQvsFuncPointerList* table,
                      TagQvsME* me,
                      TagSlice* slice,
                      int32_t enc_stride,
                      int32_t ref_stride) {
  const PSample4SadCostFunc four = table->pfSadFour[me->uiBlockSize];
  const SMVUnitXY mvp = me->sMvp;
  int32_t dx = 4 * me->sMv.iMvX - mvp.iMvX;
  int32_t dy = 4 * me->sMv.iMvY - mvp.iMvY;
  int32_t best = static_cast<int32_t>(me->uiSadCost);
  uint8_t* ref = me->pRefMb;
  for (int32_t round = 0; round < kMaxDiamondRounds; ++round) {
    const SMVUnitXY mv{static_cast<int16_t>((dx + mvp.iMvX) >> 2),
                       static_cast<int16_t>((dy + mvp.iMvY) >> 2)};
    if (!CheckMvInRange(mv, slice->sMvStartMin, slice->sMvStartMax))
      break;
    int32_t sads[4];
    four(me->pEncMb, enc_stride, ref, ref_stride, sads);
    int32_t sx = 0, sy = 0;
    if (QvsMeSadCostSelect(sads, me->pMvdCost, slice->iMvdCostRange, &best, dx,
                           dy, &sx, &sy)) {
      break;
    }
    dx -= 4 * sx;
    dy -= 4 * sy;
    ref -= sx + sy * ref_stride;
  }
  me->sMv.iMvX = static_cast<int16_t>((dx + mvp.iMvX) >> 2);
  me->sMv.iMvY = static_cast<int16_t>((dy + mvp.iMvY) >> 2);
  me->uiSadCost = me->uiSatdCost = static_cast<uint32_t>(best);
  me->pRefMb = ref;
}

void LineFullSearch_c(TagQvsFuncPointerList* table,
                      TagQvsME* me,
                      const uint16_t* mvd_cost,
                      int32_t range,
                      int32_t enc_stride,
                      int32_t ref_stride,
                      int32_t min,
                      int32_t max,
                      bool vertical) {
  const PSampleSadSatdCostFunc sad = table->pfSad[me->uiBlockSize];
  const int32_t pred_along = vertical ? me->sMvp.iMvY : me->sMvp.iMvX;
  const int32_t pred_across = vertical ? me->sMvp.iMvX : me->sMvp.iMvY;
  const int32_t across = MvdCostOf(mvd_cost, range, -pred_across);
  int32_t best = INT32_MAX, best_m = 0;
  for (int32_t m = min; m < max; ++m) {
    const uint8_t* ref = me->pColoRefMb + (vertical ? m * ref_stride : m);
    const int32_t cost = sad(me->pEncMb, enc_stride, ref, ref_stride) + across +
                         MvdCostOf(mvd_cost, range, 4 * m - pred_along);
    if (cost < best) {
      best = cost;
      best_m = m;
    }
  }
  if (best < static_cast<int32_t>(me->uiSadCost)) {
    me->sMv = vertical ? SMVUnitXY{0, static_cast<int16_t>(best_m)}
                       : SMVUnitXY{static_cast<int16_t>(best_m), 0};
    me->pRefMb = me->pColoRefMb + (vertical ? best_m * ref_stride : best_m);
    me->uiSadCost = static_cast<uint32_t>(best);
  }
}

void QvsMotionCrossSearch(TagQvsFuncPointerList* table,
                          TagQvsME* me,
                          TagSlice* slice,
                          int32_t enc_stride,
                          int32_t ref_stride) {
  auto line =
      reinterpret_cast<PLineFullSearchFunc>(table->pfVerticalLineSearch);
  if (line && me->sMv.iMvX == 0) {
    line(table, me, me->pMvdCost, slice->iMvdCostRange, enc_stride, ref_stride,
         slice->sMvStartMin.iMvY, slice->sMvStartMax.iMvY, true);
  }
  line = reinterpret_cast<PLineFullSearchFunc>(table->pfHorizontalLineSearch);
  if (line && me->uiSadCost >= me->uiSadCostThreshold && me->sMv.iMvY == 0) {
    line(table, me, me->pMvdCost, slice->iMvdCostRange, enc_stride, ref_stride,
         slice->sMvStartMin.iMvX, slice->sMvStartMax.iMvX, false);
  }
}

void QvsDiamondCrossSearch(TagQvsFuncPointerList* table,
                           TagQvsME* me,
                           TagSlice* slice,
                           int32_t enc_stride,
                           int32_t ref_stride) {
  QvsDiamondSearch(table, me, slice, enc_stride, ref_stride);
  if (me->uiSadCost < me->uiSadCostThreshold)
    return;
  QvsMotionCrossSearch(table, me, slice, enc_stride, ref_stride);
}

void CalculateSatdCost(PSampleSadSatdCostFunc satd,
                       TagQvsME* me,
                       int32_t enc_stride,
                       int32_t ref_stride) {
  me->uiSadPred = static_cast<uint32_t>(
      satd(me->pEncMb, enc_stride, me->pRefMb, ref_stride));
  me->uiSatdCost = me->uiSadPred + MvCost(me, me->iMvdCostRange,
                                          me->sMv.iMvX - me->sMvp.iMvX,
                                          me->sMv.iMvY - me->sMvp.iMvY);
}

void NotCalculateSatdCost(PSampleSadSatdCostFunc, TagQvsME*, int32_t, int32_t) {
}

void QvsMotionEstimateSearch(TagQvsFuncPointerList* table,
                             TagDqLayer* layer,
                             TagQvsME* me,
                             TagSlice* slice) {
  const int32_t enc_stride = layer->iEncStride[0];
  const int32_t ref_stride = layer->iCsStride[0];
  if (!QvsMotionEstimateInitialPoint(table, me, slice, enc_stride,
                                     ref_stride)) {
    reinterpret_cast<PSearchMethodFunc>(table->pfSearchMethod[me->uiBlockSize])(
        table, me, slice, enc_stride, ref_stride);
    MeEndIntepelSearch(me);
  }
  reinterpret_cast<PCalculateSatdFunc>(table->pfCalculateSatdCost)(
      table->pfSatd[me->uiBlockSize], me, enc_stride, ref_stride);
}

void CalculateSadCostThreshold(int32_t qp, uint32_t thresholds[7]) {
  const uint32_t t = kQStepx16ByQp[std::clamp(qp, 0, 51)] * 30 + 4800;
  for (int i = 0; i < 7; ++i)
    thresholds[i] = 0xFFFFFFFFu;
  thresholds[BLOCK_16x16] = t >> 3;
  thresholds[BLOCK_8x8] = t >> 5;
}

namespace {

// The interpolated planes around a whole-sample block: full samples G,
// horizontal halves B (between x and x + 1), vertical halves H (between
// y and y + 1) and centre halves J, each for x and y from -1 to the size.
constexpr int32_t kPlaneStride = 24;
struct SubPelPlanes {
  uint8_t g[kPlaneStride * kPlaneStride];
  uint8_t b[kPlaneStride * kPlaneStride];
  uint8_t h[kPlaneStride * kPlaneStride];
  uint8_t j[kPlaneStride * kPlaneStride];
};

void BuildPlanes(const TagMcFunc& mc,
                 const uint8_t* ref,
                 int32_t ref_stride,
                 int32_t width,
                 int32_t height,
                 SubPelPlanes* planes) {
  const uint8_t* origin = ref - ref_stride - 1;
  const int32_t w = width + 2, h = height + 2;
  for (int32_t y = 0; y < h; ++y)
    memcpy(planes->g + y * kPlaneStride, origin + y * ref_stride, w);
  mc.pfLumaHalfPelHor(origin, ref_stride, planes->b, kPlaneStride, w, h);
  mc.pfLumaHalfPelVer(origin, ref_stride, planes->h, kPlaneStride, w, h);
  mc.pfLumaHalfPelCentre(origin, ref_stride, planes->j, kPlaneStride, w, h);
}

// The prediction at quarter offset (qx, qy) from the whole-sample block,
// each in -3..3: one plane, or the rounded average of the two nearest
// samples.
void PredictAt(const TagMcFunc& mc,
               const SubPelPlanes& p,
               int32_t qx,
               int32_t qy,
               int32_t width,
               int32_t height,
               uint8_t* out,
               int32_t out_stride) {
  const int32_t ix = qx >> 2, iy = qy >> 2, fx = qx & 3, fy = qy & 3;
  auto at = [&](const uint8_t* plane, int32_t dx, int32_t dy) {
    return plane + (1 + iy + dy) * kPlaneStride + (1 + ix + dx);
  };
  const uint8_t* a = nullptr;
  const uint8_t* b = nullptr;
  switch (fy * 4 + fx) {
    case 0:
      a = at(p.g, 0, 0);
      break;
    case 1:
      a = at(p.g, 0, 0), b = at(p.b, 0, 0);
      break;
    case 2:
      a = at(p.b, 0, 0);
      break;
    case 3:
      a = at(p.g, 1, 0), b = at(p.b, 0, 0);
      break;
    case 4:
      a = at(p.g, 0, 0), b = at(p.h, 0, 0);
      break;
    case 5:
      a = at(p.b, 0, 0), b = at(p.h, 0, 0);
      break;
    case 6:
      a = at(p.b, 0, 0), b = at(p.j, 0, 0);
      break;
    case 7:
      a = at(p.b, 0, 0), b = at(p.h, 1, 0);
      break;
    case 8:
      a = at(p.h, 0, 0);
      break;
    case 9:
      a = at(p.h, 0, 0), b = at(p.j, 0, 0);
      break;
    case 10:
      a = at(p.j, 0, 0);
      break;
    case 11:
      a = at(p.j, 0, 0), b = at(p.h, 1, 0);
      break;
    case 12:
      a = at(p.g, 0, 1), b = at(p.h, 0, 0);
      break;
    case 13:
      a = at(p.h, 0, 0), b = at(p.b, 0, 1);
      break;
    case 14:
      a = at(p.j, 0, 0), b = at(p.b, 0, 1);
      break;
    default:
      a = at(p.h, 1, 0), b = at(p.b, 0, 1);
      break;
  }
  if (b) {
    mc.pfPixelAverage(out, out_stride, a, kPlaneStride, b, kPlaneStride, width,
                      height);
  } else {
    for (int32_t y = 0; y < height; ++y)
      memcpy(out + y * out_stride, a + y * kPlaneStride, width);
  }
}

}  // namespace

void MeRefineFracPixel(TagQvsFuncPointerList* table,
                       uint8_t* pred,
                       TagQvsME* me,
                       int32_t range,
                       int32_t enc_stride,
                       int32_t ref_stride,
                       int32_t width,
                       int32_t height,
                       bool sub_pel,
                       bool satd_known) {
  const PSampleSadSatdCostFunc cost_fn = table->ppfMeCost[me->uiBlockSize];
  const SMVUnitXY mv = me->sMv, mvp = me->sMvp;
  auto mvd = [&](int32_t qx, int32_t qy) {
    return MvCost(me, range, mv.iMvX + qx - mvp.iMvX, mv.iMvY + qy - mvp.iMvY);
  };
  const int32_t integer =
      satd_known ? static_cast<int32_t>(me->uiSadPred)
                 : cost_fn(me->pEncMb, enc_stride, me->pRefMb, ref_stride);
  int32_t best = integer + mvd(0, 0);
  if (!sub_pel) {
    for (int32_t y = 0; y < height; ++y)
      memcpy(pred + y * 16, me->pRefMb + y * ref_stride, width);
    return;
  }
  SubPelPlanes planes;
  BuildPlanes(table->sMcFunc, me->pRefMb, ref_stride, width, height, &planes);
  uint8_t trial[2][16 * 16];
  int32_t best_slot = -1, free_slot = 0;
  int32_t best_x = 0, best_y = 0;
  auto try_offset = [&](int32_t qx, int32_t qy) {
    uint8_t* out = trial[free_slot];
    PredictAt(table->sMcFunc, planes, qx, qy, width, height, out, 16);
    const int32_t cost = cost_fn(me->pEncMb, enc_stride, out, 16) + mvd(qx, qy);
    if (cost < best) {
      best = cost;
      best_x = qx;
      best_y = qy;
      best_slot = free_slot;
      free_slot ^= 1;
    }
  };
  // Half samples: up, down, left, right; then quarter samples around the
  // best: up, down, left, right.
  static constexpr int32_t kOrder[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  for (const auto& o : kOrder)
    try_offset(2 * o[0], 2 * o[1]);
  const int32_t hx = best_x, hy = best_y;
  for (const auto& o : kOrder)
    try_offset(hx + o[0], hy + o[1]);
  me->sMv.iMvX = static_cast<int16_t>(mv.iMvX + best_x);
  me->sMv.iMvY = static_cast<int16_t>(mv.iMvY + best_y);
  me->uiSatdCost = static_cast<uint32_t>(best);
  if (best_slot < 0) {
    for (int32_t y = 0; y < height; ++y)
      memcpy(pred + y * 16, me->pRefMb + y * ref_stride, width);
  } else {
    for (int32_t y = 0; y < height; ++y)
      memcpy(pred + y * 16, trial[best_slot] + y * 16, width);
  }
}

void QvsInitMeFunc(TagQvsFuncPointerList* table, uint32_t, int32_t usage) {
  table->pfUpdateFmeSwitch = nullptr;
  table->pfCheckDirectionalMv =
      reinterpret_cast<PStageHook>(&CheckDirectionalMvFalse);
  table->pfVerticalLineSearch = nullptr;
  table->pfHorizontalLineSearch = nullptr;
  if (usage == SCREEN_CONTENT_NEW) {
    table->pfVerticalLineSearch =
        reinterpret_cast<PStageHook>(&LineFullSearch_c);
    table->pfHorizontalLineSearch =
        reinterpret_cast<PStageHook>(&LineFullSearch_c);
  } else if (usage != 0) {
    table->pfCheckDirectionalMv =
        reinterpret_cast<PStageHook>(&CheckDirectionalMv);
    table->pfVerticalLineSearch =
        reinterpret_cast<PStageHook>(&LineFullSearch_c);
    table->pfHorizontalLineSearch =
        reinterpret_cast<PStageHook>(&LineFullSearch_c);
  }
}

void QvsPrepareMeForPSlice(TagQvsFuncPointerList* table,
                           int32_t usage,
                           bool low_complexity) {
  for (auto& slot : table->pfMotionSearch)
    slot = reinterpret_cast<PStageHook>(&QvsMotionEstimateSearch);
  for (auto& slot : table->pfSearchMethod)
    slot = reinterpret_cast<PStageHook>(&QvsDiamondSearch);
  if (usage == SCREEN_CONTENT_NEW) {
    table->pfSearchMethod[BLOCK_16x16] =
        reinterpret_cast<PStageHook>(&QvsDiamondCrossSearch);
  }
  table->ppfMeCost = table->pfSatd;
  table->pfCalculateSatdCost =
      low_complexity ? reinterpret_cast<PStageHook>(&NotCalculateSatdCost)
                     : reinterpret_cast<PStageHook>(&CalculateSatdCost);
}

}  // namespace Qv264Enc
