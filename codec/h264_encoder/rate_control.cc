#include "codec/h264_encoder/rate_control.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "codec/h264_encoder/cavlc_writer.h"
#include "codec/h264_encoder/kernels/pixel_kernels.h"
#include "codec/h264_encoder/mb_qp_offsets.h"
#include "codec/h264_encoder/slice_coding.h"
#include "codec/h264_encoder/slice_header.h"

namespace Qv264Enc {

using Qv264Common::kQv264LogDebug;
using Qv264Common::Qv264Log;

static_assert(sizeof(TagQvsRc) <= kRcBytes, "rate-control record too big");

const int32_t g_kiQpToQstepTable[52] = {
    63,    71,    79,    89,    100,   112,   126,   141,  159,  178,  200,
    224,   252,   283,   317,   356,   400,   449,   504,  566,  635,  713,
    800,   898,   1008,  1131,  1270,  1425,  1600,  1796, 2016, 2263, 2540,
    2851,  3200,  3592,  4032,  4525,  5080,  5702,  6400, 7184, 8063, 9051,
    10159, 11404, 12800, 14368, 16127, 18102, 20319, 22807};

namespace {

constexpr double kDefaultWeights[4][4] = {{1.0, 0, 0, 0},
                                          {0.6, 0.4, 0, 0},
                                          {0.5, 0.2, 0.3, 0},
                                          {0.25, 0.15, 0.25, 0.35}};
constexpr double kBppThresholds[4][3] = {{0.5, 0.75, 1.0},
                                         {0.2, 0.3, 0.4},
                                         {0.05, 0.09, 0.13},
                                         {0.03, 0.06, 0.1}};
constexpr int32_t kInitialIQp[4][4] = {{28, 26, 24, 22},
                                       {30, 28, 26, 24},
                                       {32, 30, 28, 26},
                                       {34, 32, 30, 28}};
constexpr int32_t kIQpWindow[4][2] = {{37, 25}, {36, 24}, {35, 23}, {34, 22}};

int32_t Stages(const TagQvsEncCtx* ctx) {
  return std::clamp(
      ctx->pSvcParam->sDependencyLayers[ctx->uiDependencyId].iLayerStages, 0,
      kRcTemporalLevels - 1);
}

double LayerFps(const TagQvsEncCtx* ctx, int32_t d) {
  return ctx->pSvcParam->sDependencyLayers[d].fOutputFrameRate;
}

int32_t IntraPeriod(const TagQvsEncCtx* ctx) {
  const TagQvsSvcCodingParam* p = ctx->pSvcParam;
  const int32_t period = p->uiIntraPeriod
                             ? static_cast<int32_t>(p->uiIntraPeriod)
                             : 5 * static_cast<int32_t>(p->fMaxFrameRate);
  return std::max(1, period);
}

bool IsIntra(const TagQvsEncCtx* ctx) {
  return ctx->eSliceType == I_SLICE;
}

int64_t RoundDiv(int64_t a, int64_t b) {
  return b == 0 ? a : (a + b / 2) / b;
}

// Per-level picture counts over `pictures` pictures.
void LevelCounts(int32_t pictures, int32_t gop, int32_t n[4]) {
  n[0] = n[1] = pictures / gop;
  n[2] = 2 * pictures / gop;
  n[3] = 4 * pictures / gop;
}

void RcInitTlWeight(TagQvsEncCtx* ctx, TagQvsRc* rc) {
  const TagQvsSvcCodingParam* p = ctx->pSvcParam;
  const int32_t s = Stages(ctx);
  const int32_t g = 1 << s;
  const int32_t period = IntraPeriod(ctx);
  const double d = period;
  double w[4] = {};
  bool given = true;
  double sum = 0;
  for (int32_t i = 0; i <= s; ++i) {
    given = given && p->layerWeights[i] != 0;
    sum += p->layerWeights[i];
  }
  for (int32_t i = 0; i <= s; ++i)
    w[i] = given && sum != 0 ? p->layerWeights[i] / sum : kDefaultWeights[s][i];
  for (int32_t i = 0; i < 4; ++i)
    rc->dLevelWeight[i] = w[i];
  int32_t n[4];
  LevelCounts(period, g, n);
  double a[4] = {};
  double total = 0;
  if (period / g < 2) {
    if (s == 0) {
      a[0] = 1.0;
      total = 1.0;
    } else {
      a[0] = w[0] * d;
      total = a[0];
      for (int32_t i = 1; i <= s; ++i) {
        a[i] = n[i] ? w[i] * d / n[i] : 0;
        total += (i == 1 ? 1 : i == 2 ? 2 : 4) * a[i];
      }
    }
    rc->dIntraShare = total != 0 ? a[0] * d / total : a[0] * d;
  } else {
    const double base = p->bEnableRefCtrl ? 1.0 : 4.0;
    if (s == 0) {
      a[0] = 1.0;
      total = (period - 1) + base;
    } else {
      for (int32_t i = 0; i <= s; ++i)
        a[i] = n[i] ? w[i] * d / n[i] : 0;
      total = base + d - a[0];
    }
    rc->dIntraShare = total != 0 ? base * d / total : base * d;
  }
  for (int32_t j = 0; j <= s; ++j) {
    if (total != 0)
      a[j] *= d / total;
    TagTemporalRc* t = &rc->pTemporalOverRc[j];
    t->iLevelWeight = static_cast<int32_t>(a[j] * 2000 / g + 0.5);
    t->iLevelMinQp = std::clamp(rc->iMinQp + 2 * j, 0, 51);
    t->iLevelMaxQp = std::max(t->iLevelMinQp, std::min(rc->iMaxQp + 2 * j, 51));
  }
  for (int32_t i = 0; i < 4; ++i)
    rc->dLevelShare[i] = a[i];
  memset(rc->uiWindowTids, 0, sizeof(rc->uiWindowTids));
  for (int32_t start = 0; start < kRcVGopSize; start += g) {
    for (int32_t t = 1; t <= s; ++t) {
      const int32_t step = g >> (t - 1);
      for (int32_t pos = (1 << (s - t)); pos < g; pos += step)
        rc->uiWindowTids[start + pos] = static_cast<uint8_t>(t);
    }
  }
  rc->iTlGopLength = g;
  rc->iGopsPerVGop = std::max(1, kRcVGopSize >> s);
}

void RcUpdateBitrateFps(TagQvsEncCtx* ctx, TagQvsRc* rc) {
  const int32_t s = Stages(ctx);
  const double fps = rc->dLayerFrameRate;
  const int64_t bitrate = rc->iLayerBitrate;
  const int32_t bpf = fps > 0 ? static_cast<int32_t>(bitrate / fps + 0.5)
                              : static_cast<int32_t>(bitrate);
  for (int32_t j = 0; j <= s; ++j) {
    TagTemporalRc* t = &rc->pTemporalOverRc[j];
    const int64_t l = (static_cast<int64_t>(bpf) << s) * t->iLevelWeight;
    t->iLevelMinBits = static_cast<int32_t>(
        (l * (100 - ((100 - rc->iBitsVaryPctInUse) >> 1)) + 100000) / 200000);
    t->iLevelMaxBits = static_cast<int32_t>((l * 150 + 100000) / 200000);
    t->iLevelBudget = t->iLevelDebt = 0;
    t->bLevelCoded = 1;
  }
  rc->iBufferSizeSkip =
      static_cast<int32_t>((bitrate * rc->iSkipBufferPct + 50) / 100);
  rc->iPadBufferSize = static_cast<int32_t>((bitrate * 50 + 50) / 100);
  if (rc->iAvgFrameBits > 1) {
    rc->iVGopBitsLeft = static_cast<int32_t>(RoundDiv(
        static_cast<int64_t>(rc->iVGopBitsLeft) * bpf, rc->iAvgFrameBits));
  }
  rc->bRateUpdated = 1;
  rc->iAvgFrameBits = rc->iRefFrameBits = bpf;
  const int32_t max_bitrate =
      ctx->pSvcParam->sSpatialLayers[ctx->uiDependencyId].iMaxSpatialBitrate;
  rc->iPeakFrameBits =
      fps > 0 ? static_cast<int32_t>(max_bitrate / fps + 0.5) : max_bitrate;
}

void RcInitVGop(TagQvsEncCtx* ctx, TagQvsRc* rc) {
  const TagQvsSvcCodingParam* p = ctx->pSvcParam;
  const int32_t s = Stages(ctx);
  const int32_t g = 1 << s;
  const int32_t period = IntraPeriod(ctx);
  const bool intra = IsIntra(ctx);
  const bool idr = ctx->uiNalUnitType == NAL_UNIT_CODED_SLICE_IDR;
  TagTemporalRc* levels = rc->pTemporalOverRc;
  if (levels[0].bLevelCoded &&
      (rc->iFramesSinceRefresh >= period || rc->iIntraCount == 0 ||
       (intra && rc->iIntraInVGop > 0) || (idr && p->bEnableRefCtrl) ||
       rc->bRateUpdated)) {
    for (int32_t i = 0; i <= s; ++i) {
      const double t =
          static_cast<double>(period) * rc->iAvgFrameBits * rc->dLevelWeight[i];
      const double budget = (rc->bRateUpdated ? 0 : levels[i].iLevelDebt) + t;
      levels[i].iLevelBudget = static_cast<int32_t>(
          std::clamp(budget, static_cast<double>(static_cast<int32_t>(0.8 * t)),
                     static_cast<double>(static_cast<int32_t>(1.2 * t))));
      const int32_t count = std::max(1, (period / g) << std::max(0, i - 1));
      levels[i].iLevelFrameBits = levels[i].iLevelBudget / count;
      levels[i].iLevelDebt = levels[i].iLevelBitsUsed = 0;
      levels[i].bLevelCoded = 0;
    }
    rc->iFramesSinceRefresh = rc->iIntraInVGop = 0;
    rc->bRateUpdated = 0;
  }
  const int32_t f = rc->iFramesSinceRefresh;
  int64_t budgets = 0;
  for (int32_t i = 0; i <= s; ++i)
    budgets += levels[i].iLevelBudget;
  const int32_t left = std::max(1, period - f);
  const int32_t avg = std::max<int64_t>(200, budgets / left);
  if (p->bEnableRefCtrl)
    rc->iRefFrameBits = avg;
  double* a = rc->dLevelShare;
  if (rc->iIntraCount > 0) {
    int32_t n[4];
    LevelCounts(left, g, n);
    double sum = 0;
    for (int32_t i = 0; i <= s; ++i) {
      a[i] = n[i] ? static_cast<double>(levels[i].iLevelBudget) / n[i] : 0;
      sum += (i <= 1 ? 1 : i == 2 ? 2 : 4) * a[i];
    }
    for (int32_t i = 0; i <= s; ++i) {
      if (sum != 0)
        a[i] = a[i] * g / sum;
      levels[i].iLevelWeight = static_cast<int32_t>(a[i] * 2000 / g + 0.5);
    }
  }
  double b;
  const double share = rc->dIntraShare;
  switch (s) {
    case 0:
      b = intra ? 7 * a[0] + share : 8 * a[0];
      break;
    case 1:
      b = intra ? 3 * a[0] + share + 4 * a[1] : 4 * a[0] + 4 * a[1];
      break;
    case 2:
      b = 2 * (a[0] + a[1] + 2 * a[2]);
      if (intra)
        b = b - a[0] + share;
      break;
    case 3:
      b = (intra ? share : a[0]) + a[1] + 2 * a[2] + 4 * a[3];
      break;
    default:
      b = 8;
  }
  rc->iVGopBitsLeft = static_cast<int32_t>(b * avg + 0.5);
  rc->iVGopWeightLeft = static_cast<int32_t>(
      rc->iGopsPerVGop * 2000 *
          (static_cast<double>(rc->iVGopBitsLeft) / avg * 0.125) +
      0.5);
  rc->iWindowPos = rc->iGopInVGop = 0;
}

void RcInitRefreshParameter(TagQvsEncCtx* ctx, TagQvsRc* rc) {
  rc->iIntraModel = rc->iIntraModelMbs = rc->iIntraSadMean = 0;
  rc->iIntraCount = 0;
  for (TagTemporalRc& t : rc->pTemporalOverRc) {
    t.iLinearCmplx = 0;
    t.iPCount = 0;
    t.iFrameCmplxMean = 0;
  }
  rc->iPadBufferFill = 0;
  rc->iWindowPos = rc->iGopInVGop = 0;
  rc->iVGopBitsLeft = rc->iAvgFrameBits = 0;
  rc->iFramesSinceRefresh = rc->iIntraInVGop = 0;
  rc->iBufferFullnessSkip = 0;
  RcInitTlWeight(ctx, rc);
  RcUpdateBitrateFps(ctx, rc);
  RcInitVGop(ctx, rc);
}

// Stores a changed bitrate or frame rate; true when one changed.
bool RcJudgeBitrateFpsUpdate(TagQvsEncCtx* ctx, TagQvsRc* rc) {
  const int32_t d = ctx->uiDependencyId;
  const int32_t bitrate = ctx->pSvcParam->sSpatialLayers[d].iSpatialBitrate;
  const double fps = LayerFps(ctx, d);
  if (bitrate == rc->iSeenBitrate && fabs(fps - rc->dSeenFrameRate) <= 1e-6)
    return false;
  rc->iSeenBitrate = bitrate;
  rc->dSeenFrameRate = fps;
  rc->iLayerBitrate = bitrate;
  rc->dLayerFrameRate = fps;
  return true;
}

void RcUpdateTemporalZero(TagQvsEncCtx* ctx, TagQvsRc* rc) {
  const int32_t g = 1 << Stages(ctx);
  if (g != rc->iTlGopLength) {
    RcInitTlWeight(ctx, rc);
    RcInitVGop(ctx, rc);
  } else if (rc->iGopInVGop == rc->iGopsPerVGop || IsIntra(ctx) ||
             rc->iFramesSinceRefresh >= IntraPeriod(ctx) || rc->bRateUpdated) {
    RcInitVGop(ctx, rc);
  }
  ++rc->iGopInVGop;
}

void RcDecideTargetBits(TagQvsEncCtx* ctx, TagQvsRc* rc) {
  TagTemporalRc* level =
      &rc->pTemporalOverRc[std::min(ctx->uiTemporalId, kRcTemporalLevels - 1)];
  if (IsIntra(ctx)) {
    rc->iTargetBits =
        static_cast<int32_t>(rc->iRefFrameBits * rc->dIntraShare + 0.5);
    rc->iVGopWeightLeft -= static_cast<int32_t>(
        rc->iGopsPerVGop * rc->dIntraShare * 2000 * 0.125 + 0.5);
    return;
  }
  const int32_t w = level->iLevelWeight, r = rc->iVGopWeightLeft;
  int64_t target;
  if (w >= r)
    target = rc->iVGopBitsLeft;
  else if (r == 0)
    target = static_cast<int64_t>(w) * rc->iVGopBitsLeft;
  else
    target = RoundDiv(static_cast<int64_t>(rc->iVGopBitsLeft) * w, r);
  rc->iTargetBits = static_cast<int32_t>(
      std::clamp<int64_t>(target, level->iLevelMinBits, level->iLevelMaxBits));
  rc->iVGopWeightLeft -= w;
}

void RcDecideTargetBitsTimestamp(TagQvsEncCtx* ctx, TagQvsRc* rc) {
  TagTemporalRc* level =
      &rc->pTemporalOverRc[std::min(ctx->uiTemporalId, kRcTemporalLevels - 1)];
  const int64_t room = rc->iBufferSizeSkip - rc->iBufferFullnessSkip;
  const double fps = rc->dLayerFrameRate;
  const int32_t min_th = static_cast<int32_t>(
      fps < 8 ? room * 0.25 : (fps > 0 ? 2 * room / fps : 2 * room));
  if (IsIntra(ctx)) {
    if (room <= 0) {
      rc->iTargetBits = level->iLevelMinBits;
    } else {
      double target = rc->iRefFrameBits;
      if (fps >= 5)
        target = target * rc->dIntraShare + 0.5;
      const int32_t max_th = static_cast<int32_t>(room * 3 / 4);
      rc->iTargetBits = std::clamp(static_cast<int32_t>(target), min_th,
                                   std::max(min_th, max_th));
      Qv264Log(&ctx->sLogCtx, kQv264LogDebug,
               "iMaxTh = %d,iMinTh = %d,pQvsSvcRc->iTargetBits = "
               "%d,pQvsSvcRc->iBufferSizeSkip = %d, "
               "pQvsSvcRc->iBufferFullnessSkip= %lld",
               max_th, min_th, rc->iTargetBits, rc->iBufferSizeSkip,
               static_cast<long long>(rc->iBufferFullnessSkip));
    }
    rc->iVGopWeightLeft -= static_cast<int32_t>(
        rc->iGopsPerVGop * rc->dIntraShare * 2000 * 0.125 + 0.5);
    return;
  }
  if (room <= 0) {
    rc->iTargetBits = level->iLevelMinBits;
    Qv264Log(&ctx->sLogCtx, kQv264LogDebug,
             "iMaxTh = %d,pQvsSvcRc->iTargetBits = "
             "%d,pQvsSvcRc->iBufferSizeSkip = %d, "
             "pQvsSvcRc->iBufferFullnessSkip= %lld",
             static_cast<int32_t>(room), rc->iTargetBits, rc->iBufferSizeSkip,
             static_cast<long long>(rc->iBufferFullnessSkip));
  } else {
    const int32_t w = level->iLevelWeight, r = rc->iVGopWeightLeft;
    int64_t target;
    if (w >= r)
      target = rc->iVGopBitsLeft;
    else if (r == 0)
      target = static_cast<int64_t>(w) * rc->iVGopBitsLeft;
    else
      target = RoundDiv(static_cast<int64_t>(rc->iVGopBitsLeft) * w, r);
    const int32_t max_th = static_cast<int32_t>(room / 2);
    rc->iTargetBits = static_cast<int32_t>(
        std::clamp<int64_t>(target, min_th, std::max(min_th, max_th)));
    Qv264Log(&ctx->sLogCtx, kQv264LogDebug,
             "iMaxTh = %d,iMinTh = %d,pQvsSvcRc->iTargetBits = "
             "%d,pQvsSvcRc->iBufferSizeSkip = %d, "
             "pQvsSvcRc->iBufferFullnessSkip= % lld",
             max_th, min_th, rc->iTargetBits, rc->iBufferSizeSkip,
             static_cast<long long>(rc->iBufferFullnessSkip));
  }
  rc->iVGopWeightLeft -= level->iLevelWeight;
}

int64_t FrameComplexity(const TagQvsEncCtx* ctx) {
  return ctx->bVaaStatisticsValid ? ctx->iVaaFrameSad : 0;
}

int32_t ComplexityRatio(int64_t complexity, int64_t mean) {
  const int64_t ratio =
      mean == 0 ? complexity * 100 : RoundDiv(complexity * 100, mean);
  return static_cast<int32_t>(std::clamp<int64_t>(ratio, 80, 120));
}

int32_t QStepFor(int64_t model, int32_t ratio, int32_t target) {
  const int64_t product = model * ratio;
  const int64_t qstep =
      target == 0 ? product
                  : RoundDiv(product, static_cast<int64_t>(target) * 100);
  return static_cast<int32_t>(std::clamp<int64_t>(qstep, 0, INT32_MAX));
}

void RcCalculateIFrameQp(TagQvsEncCtx* ctx, TagQvsRc* rc) {
  const TagQvsSvcCodingParam* p = ctx->pSvcParam;
  const SSpatialLayerConfig& config = p->sSpatialLayers[ctx->uiDependencyId];
  const double fps = rc->dLayerFrameRate;
  const int64_t area =
      static_cast<int64_t>(config.iVideoWidth) * config.iVideoHeight;
  const double bpp = fps > 1e-6 && config.iVideoWidth != 0
                         ? rc->iLayerBitrate / (fps * area)
                         : 0.1;
  const int32_t c = area <= 28800    ? 0
                    : area <= 115200 ? 1
                    : area <= 460800 ? 2
                                     : 3;
  int32_t k = 0;
  while (k < 3 && bpp > kBppThresholds[c][k])
    ++k;
  const bool screen = p->iUsageType == SCREEN_CONTENT_NEW;
  const bool idr = ctx->uiNalUnitType == NAL_UNIT_CODED_SLICE_IDR;
  int32_t lo, hi, q;
  if (rc->iIntraCount > 0) {
    const int32_t last = rc->iLastPicQp;
    if (p->bEnableRefCtrl) {
      lo = idr ? rc->iMinQp : last - 3;
      hi = idr ? rc->iMaxQp : last + 3;
    } else if (screen) {
      lo = last - 9;
      hi = last + 9;
    } else {
      lo = last - 3;
      hi = last;
    }
    if (rc->iIntraModelMbs != 0 && rc->iIntraModelMbs != rc->iPicMbs) {
      rc->iIntraModel = rc->iIntraModel * rc->iPicMbs / rc->iIntraModelMbs;
    }
    const int32_t ratio =
        ComplexityRatio(FrameComplexity(ctx), rc->iIntraSadMean);
    rc->iQStep = QStepFor(rc->iIntraModel, ratio, rc->iTargetBits);
    q = RcConvertQStep2Qp(rc->iQStep);
  } else {
    if (p->bEnableRefCtrl) {
      lo = p->iInitialIdrQP - 3;
      hi = p->iInitialIdrQP + 3;
    } else if (screen) {
      lo = rc->iMinQp;
      hi = rc->iMaxQp;
    } else {
      lo = kIQpWindow[k][1];
      hi = kIQpWindow[k][0];
    }
    q = kInitialIQp[c][k];
  }
  lo = std::clamp(lo, rc->iMinQp, rc->iMaxQp);
  hi = std::clamp(hi, rc->iMinQp, rc->iMaxQp);
  hi = std::max(lo, hi);
  const int32_t qp = std::clamp(q, lo, hi);
  rc->iIntraQp = qp;
  ctx->iGlobalQp = qp;
  rc->iQStep = g_kiQpToQstepTable[qp];
  rc->iLastPicQp = qp;
  const int32_t step = screen ? 9 : 3;
  rc->iPicQpLow = std::clamp(qp - step, lo, hi);
  rc->iPicQpHigh = std::clamp(qp + step, lo, hi);
}

void RcCalculatePictureQp(TagQvsEncCtx* ctx, TagQvsRc* rc) {
  const int32_t tid = std::min(ctx->uiTemporalId, kRcTemporalLevels - 1);
  TagTemporalRc* level = &rc->pTemporalOverRc[tid];
  int32_t q, dt = 0;
  // The macroblock tree's mean offset moves the picture QP (not with AQ).
  const bool mbtree = ctx->pSvcParam->bEnableMbtree && ctx->bHaveLowres &&
                      !ctx->pSvcParam->bEnableAdaptiveQuant && ctx->pEncPic;
  const float mbtree_mean = mbtree ? ctx->pEncPic->fMbtreeMeanOffset : 0.0f;
  if (level->iPCount > 0) {
    const int64_t complexity = FrameComplexity(ctx);
    const int32_t ratio = ComplexityRatio(complexity, level->iFrameCmplxMean);
    rc->iQStep = QStepFor(level->iLinearCmplx, ratio, rc->iTargetBits);
    q = RcConvertQStep2Qp(rc->iQStep);
    Qv264Log(&ctx->sLogCtx, kQv264LogDebug,
             "iCmplxRatio = %d,frameComplexity = %lld,iFrameCmplxMean = "
             "%lld,iQStep = %d,iLumaQp = %d",
             ratio, static_cast<long long>(complexity),
             static_cast<long long>(level->iFrameCmplxMean), rc->iQStep, q);
    if (mbtree) {
      q = static_cast<int32_t>(static_cast<float>(q) + mbtree_mean -
                               ctx->fClippedMbtreeMean);
    }
    if (!ctx->pSvcParam->bDisableTemporalQpStep) {
      const int32_t prev = (rc->iWindowPos + kRcVGopSize - 1) % kRcVGopSize;
      dt = ctx->uiTemporalId - rc->uiWindowTids[prev];
    }
  } else {
    q = rc->iIntraQp;
    if (mbtree)
      q += static_cast<int32_t>(mbtree_mean);
  }
  const int32_t lo = std::clamp(rc->iLastPicQp - rc->iPicQpStepDown + dt,
                                level->iLevelMinQp, level->iLevelMaxQp);
  const int32_t hi = std::clamp(rc->iLastPicQp + rc->iPicQpStepUp + dt,
                                level->iLevelMinQp, level->iLevelMaxQp);
  rc->iPicQpLow = lo;
  rc->iPicQpHigh = std::max(lo, hi);
  const int32_t qp = std::clamp(q, lo, rc->iPicQpHigh);
  rc->iQStep = g_kiQpToQstepTable[qp];
  rc->iLastPicQp = qp;
  ctx->iGlobalQp = qp;
}

void RcInitSliceInformation(TagQvsEncCtx* ctx, TagQvsRc* rc) {
  rc->iMbBitsX100 = static_cast<int32_t>(RoundDiv(
      static_cast<int64_t>(rc->iTargetBits) * 100, std::max(1, rc->iPicMbs)));
  TagDqLayer* dq = ctx->ppDqLayerList[ctx->uiDependencyId];
  for (int32_t s = 0; s < dq->iMaxSliceNum; ++s) {
    auto& over = dq->sSliceBuffer[s].sSlicingOverRc;
    memset(&over, 0, sizeof(over));
    over.iCalculatedQpSlice = ctx->iGlobalQp;
  }
  rc->iPicAvgQp = 0;
}

void RcGomTargetBits(TagQvsRc* rc, TagSlice* slice) {
  auto& over = slice->sSlicingOverRc;
  const int32_t left = over.iTargetBitsSlice - over.iFrameBitsSlice;
  if (left <= 0) {
    over.iGomTargetBits = 0;
    return;
  }
  const int32_t g = over.iComplexityIndexSlice;
  const int32_t last = over.iEndMbSlice / std::max(1, rc->iGomMbs);
  // Without per-GOM SADs the remaining bits are shared evenly.
  over.iGomTargetBits =
      g < last ? static_cast<int32_t>(RoundDiv(left, last - g)) : left;
}

void RcCalculateGomQp(TagQvsRc* rc, TagSlice* slice) {
  auto& over = slice->sSlicingOverRc;
  const int64_t left = over.iTargetBitsSlice - over.iFrameBitsSlice;
  const int64_t that = left + over.iGomBitsSlice - over.iGomTargetBits;
  int32_t qp = over.iCalculatedQpSlice;
  const int64_t r = that > 0 ? left * 10000 / (that + 1) : 0;
  if (left <= 0 || that <= 0 || r <= 8408)
    qp += 2;
  else if (r <= 9438)
    qp += 1;
  else if (r > 10600)
    qp -= 1;
  over.iCalculatedQpSlice =
      std::clamp(qp, rc->iPicQpLow, std::max(rc->iPicQpLow, rc->iPicQpHigh));
  over.iGomBitsSlice = 0;
}

void RcUpdatePictureQpBits(TagQvsEncCtx* ctx, TagQvsRc* rc, int32_t bits) {
  int32_t avg = ctx->iGlobalQp;
  if (!IsIntra(ctx)) {
    int64_t qp_sum = 0, mbs = 0;
    TagDqLayer* dq = ctx->ppDqLayerList[ctx->uiDependencyId];
    for (int32_t s = 0; s < dq->iMaxSliceNum; ++s) {
      qp_sum += dq->sSliceBuffer[s].sSlicingOverRc.iTotalQpSlice;
      mbs += dq->sSliceBuffer[s].sSlicingOverRc.iTotalMbSlice;
    }
    if (mbs > 0)
      avg = static_cast<int32_t>(RoundDiv(qp_sum, mbs));
  }
  rc->iPicAvgQp = std::clamp(avg, 0, 51);
  rc->iFrameDqBits = bits;
  TagTemporalRc* level =
      &rc->pTemporalOverRc[std::min(ctx->uiTemporalId, kRcTemporalLevels - 1)];
  level->iLevelBitsUsed += bits;
  level->iLevelBudget -= bits;
  level->iLevelDebt += level->iLevelFrameBits - bits;
  level->bLevelCoded = 1;
}

int64_t Average8020(int64_t old_value, int64_t new_value) {
  return (old_value * 80 + new_value * 20 + 50) / 100;
}

void RcVBufferCalculationPadding(TagQvsRc* rc, int32_t bits) {
  int32_t fullness = rc->iPadBufferFill + bits - rc->iAvgFrameBits;
  const int32_t threshold = (50 - 5 * rc->iPadBufferSize) / 100;
  if (fullness < threshold) {
    rc->iPadBytes = (-fullness) >> 3;
    fullness = 0;
  } else {
    rc->iPadBytes = 0;
  }
  rc->iPadBufferFill = fullness;
}

void PictureUpdate(TagQvsEncCtx* ctx, int32_t bytes, bool timestamp) {
  TagQvsRc* rc = RcOfLayer(ctx, ctx->uiDependencyId);
  if (!rc->bInitialised)
    return;
  const int32_t bits = bytes * 8;
  RcUpdatePictureQpBits(ctx, rc, bits);
  const int64_t qstep = g_kiQpToQstepTable[rc->iPicAvgQp];
  const int64_t complexity = FrameComplexity(ctx);
  if (IsIntra(ctx)) {
    const int64_t cmplx = qstep * bits;
    if (rc->iIntraCount == 0) {
      rc->iIntraModel = cmplx;
      rc->iIntraSadMean = complexity;
    } else {
      rc->iIntraModel = Average8020(rc->iIntraModel, cmplx);
      rc->iIntraSadMean = Average8020(rc->iIntraSadMean, complexity);
    }
    rc->iIntraModelMbs = rc->iPicMbs;
    rc->iIntraCount = std::min(255, rc->iIntraCount + 1);
    ++rc->iIntraInVGop;
    Qv264Log(&ctx->sLogCtx, kQv264LogDebug,
             "RcUpdateIntraComplexity iFrameDqBits = %d,iQStep= "
             "%d,iIntraCmplx = %lld",
             bits, rc->iQStep, static_cast<long long>(rc->iIntraModel));
  } else {
    TagTemporalRc* level = &rc->pTemporalOverRc[std::min(
        ctx->uiTemporalId, kRcTemporalLevels - 1)];
    const int64_t cmplx = qstep * bits;
    if (level->iPCount == 0) {
      level->iLinearCmplx = cmplx;
      level->iFrameCmplxMean = complexity;
    } else {
      level->iLinearCmplx = Average8020(level->iLinearCmplx, cmplx);
      level->iFrameCmplxMean = Average8020(level->iFrameCmplxMean, complexity);
    }
    level->iPCount = std::min(255, level->iPCount + 1);
    Qv264Log(&ctx->sLogCtx, kQv264LogDebug,
             "RcUpdateFrameComplexity iFrameDqBits = %d,iQStep= "
             "%d,pQvsSvcRc->iQStep= %d,pTOverRc->iLinearCmplx = %lld",
             bits, static_cast<int32_t>(qstep), rc->iQStep,
             static_cast<long long>(level->iLinearCmplx));
  }
  rc->iVGopBitsLeft -= bits;
  ++rc->iFramesSinceRefresh;
  if (ctx->pSvcParam->iPaddingFlag) {
    RcVBufferCalculationPadding(rc, bits);
    ctx->iPadBytes[ctx->uiDependencyId] = rc->iPadBytes;
  }
  ++rc->iWindowPos;
  if (timestamp)
    rc->iBufferFullnessSkip += bits;
}

}  // namespace

TagQvsRc* RcOfLayer(TagQvsEncCtx* ctx, int32_t layer) {
  return reinterpret_cast<TagQvsRc*>(ctx->pQvsSvcRc + kRcBytes * layer);
}

int64_t GetTimestampForRc(int64_t timestamp, int64_t last, float frame_rate) {
  if (timestamp <= last || (timestamp == 0 && last != -1)) {
    const float fps = frame_rate > 0 ? frame_rate : 1.0f;
    return last + static_cast<int32_t>(1000 / fps);
  }
  return timestamp;
}

int32_t RcConvertQStep2Qp(int32_t qstep) {
  if (qstep < 64)
    return 0;
  const float ratio = static_cast<float>(qstep) / 100.0f;
  return static_cast<int32_t>(6.0 * logf(ratio) / logf(2.0f) + 4.0 + 0.5);
}

void RcInitSequenceParameter(TagQvsEncCtx* ctx) {
  const TagQvsSvcCodingParam* p = ctx->pSvcParam;
  for (int32_t d = 0; d < p->iSpatialLayerNum; ++d) {
    TagQvsRc* rc = RcOfLayer(ctx, d);
    memset(rc, 0, sizeof(*rc));
    const SSpatialLayerConfig& config = p->sSpatialLayers[d];
    const int32_t mb_width = config.iVideoWidth >> 4;
    rc->iPicMbs = mb_width * (config.iVideoHeight >> 4);
    const int32_t vary = std::clamp(p->iBitsVaryPercentage, 0, 100);
    rc->iBitsVaryPct = rc->iBitsVaryPctInUse = vary;
    rc->iSkipBufferPct = 50;
    const int32_t rows =
        config.iVideoWidth < 496 ? 1 + vary / 100 : 2 + 2 * vary / 100;
    rc->iGomMbs = std::max(1, mb_width * rows);
    rc->iMinQp = std::clamp(p->iMinQp, 0, 51);
    rc->iMaxQp = std::clamp(std::max(p->iMinQp, p->iMaxQp), 0, 51);
    const bool screen = p->iUsageType == SCREEN_CONTENT_NEW;
    rc->iPicQpStepUp = screen ? 9 : 3;
    rc->iPicQpStepDown = (screen ? 9 : 3) - vary / 100;
    rc->iGomCount = (rc->iPicMbs + rc->iGomMbs - 1) / rc->iGomMbs;
    rc->bGomQpActive = 1;
    const SliceModeEnum mode = config.sSliceArgument.uiSliceMode;
    if (mode == SM_RASTER_SLICE || mode == SM_SIZELIMITED_SLICE)
      rc->iGomMbs = std::max(1, rc->iPicMbs);
    rc->iSeenBitrate = -1;
    rc->dSeenFrameRate = -1;
    rc->iLastPicQp = 26;
    rc->iIntraQp = 26;
    rc->bInitialised = true;
  }
}

void QvsRcPictureInitGom(TagQvsEncCtx* ctx, int64_t timestamp) {
  TagQvsRc* rc = RcOfLayer(ctx, ctx->uiDependencyId);
  if (!rc->bInitialised)
    RcInitSequenceParameter(ctx);
  const bool changed = RcJudgeBitrateFpsUpdate(ctx, rc);
  if (IsIntra(ctx) && rc->iIntraCount == 0)
    RcInitRefreshParameter(ctx, rc);
  else if (changed)
    RcUpdateBitrateFps(ctx, rc);
  if (ctx->uiTemporalId == 0)
    RcUpdateTemporalZero(ctx, rc);
  const int32_t mode = ctx->pSvcParam->iRCMode;
  if (mode == RC_MODE_TIMESTAMP) {
    RcDecideTargetBitsTimestamp(ctx, rc);
    rc->iLastRcTimestamp = timestamp;
    rc->bHaveRcTimestamp = true;
  } else {
    RcDecideTargetBits(ctx, rc);
  }
  TagDqLayer* dq = ctx->ppDqLayerList[ctx->uiDependencyId];
  rc->bGomQpActive = GetCurrentSliceNum(dq) <= 1 &&
                     !(mode == RC_MODE_BITRATE && IsIntra(ctx)) &&
                     !ctx->pSvcParam->bEnableMbtree;
  if (IsIntra(ctx))
    RcCalculateIFrameQp(ctx, rc);
  else
    RcCalculatePictureQp(ctx, rc);
  ctx->iFrameQp = ctx->iGlobalQp;
  RcInitSliceInformation(ctx, rc);
}

void QvsRcPictureInfoUpdateGom(TagQvsEncCtx* ctx, int32_t bytes) {
  PictureUpdate(ctx, bytes, false);
}

void QvsRcPictureInfoUpdateGomTimeStamp(TagQvsEncCtx* ctx, int32_t bytes) {
  PictureUpdate(ctx, bytes, true);
}

void GomRCInitForOneSlice(TagSlice* slice, int32_t mb_bits_x100) {
  auto& over = slice->sSlicingOverRc;
  const int32_t count = std::max(1, slice->iCountMbNumInSlice);
  over.iStartMbSlice = slice->iFirstMbInSlice;
  over.iEndMbSlice = slice->iFirstMbInSlice + count - 1;
  over.iTargetBitsSlice = static_cast<int32_t>(
      (static_cast<int64_t>(count) * mb_bits_x100 + 50) / 100);
}

void QvsRcMbInitGom(TagQvsEncCtx* ctx, TagMB* mb, TagSlice* slice) {
  TagQvsRc* rc = RcOfLayer(ctx, ctx->uiDependencyId);
  auto& over = slice->sSlicingOverRc;
  const int32_t index = mb->iMbXY;
  if (index == slice->iFirstMbInSlice) {
    const int32_t qp = over.iCalculatedQpSlice;
    const int32_t total = ctx->ppDqLayerList[ctx->uiDependencyId]->iMbWidth *
                          ctx->ppDqLayerList[ctx->uiDependencyId]->iMbHeight;
    memset(&over, 0, sizeof(over));
    over.iCalculatedQpSlice = qp ? qp : ctx->iGlobalQp;
    GomRCInitForOneSlice(slice, rc->iMbBitsX100);
    if (slice->iCountMbNumInSlice <= 0)
      over.iEndMbSlice = total - 1;
  }
  over.iBsPosSlice = GetBsPosCavlc(slice);
  int32_t qp = ctx->iGlobalQp;
  if (rc->bGomQpActive) {
    if (index % rc->iGomMbs == 0) {
      if (index != over.iStartMbSlice) {
        ++over.iComplexityIndexSlice;
        RcCalculateGomQp(rc, slice);
      }
      RcGomTargetBits(rc, slice);
    }
    qp = over.iCalculatedQpSlice;
  }
  QvsApplyMbQpOffsets(ctx, mb, slice, qp, true);
}

void QvsRcMbInfoUpdateGom(TagQvsEncCtx* ctx,
                          TagMB* mb,
                          int32_t /*cost*/,
                          TagSlice* slice) {
  (void)ctx;
  auto& over = slice->sSlicingOverRc;
  const int32_t bits = GetBsPosCavlc(slice) - over.iBsPosSlice;
  over.iFrameBitsSlice += bits;
  over.iGomBitsSlice += bits;
  if (bits > 0) {
    over.iTotalQpSlice += mb->uiLumaQp;
    ++over.iTotalMbSlice;
  }
}

void WelRcPictureInitBufferBasedQp(TagQvsEncCtx* ctx, int64_t /*timestamp*/) {
  TagQvsRc* rc = RcOfLayer(ctx, ctx->uiDependencyId);
  if (!rc->bInitialised)
    RcInitSequenceParameter(ctx);
  const int32_t qp = std::clamp(ctx->iGlobalQp + (ctx->bDeliveryFlag ? -1 : 2),
                                rc->iMinQp, rc->iMaxQp);
  ctx->iGlobalQp = qp;
  ctx->iFrameQp = qp;
  rc->iPicQpLow = rc->iPicQpHigh = rc->iPicAvgQp = qp;
}

void QvsRcFrameDelayJudgeTimeStamp(TagQvsEncCtx* ctx,
                                   int64_t timestamp,
                                   int32_t layer) {
  TagQvsRc* rc = RcOfLayer(ctx, layer);
  if (!rc->bInitialised)
    return;  // the first picture starts the buffer
  const TagQvsSvcCodingParam* p = ctx->pSvcParam;
  const int64_t bitrate = p->sSpatialLayers[layer].iSpatialBitrate;
  double fps = LayerFps(ctx, layer);
  if (fps <= 0)
    fps = 1;
  int64_t d = rc->bHaveRcTimestamp ? timestamp - rc->iLastRcTimestamp : 0;
  if (static_cast<uint64_t>(d) > 1000) {
    d = static_cast<int32_t>(1000 / fps);
    rc->iLastRcTimestamp = timestamp - d;
  }
  rc->iBufferSizeSkip =
      static_cast<int32_t>((bitrate * rc->iSkipBufferPct + 50) / 100);
  rc->iPadBufferSize = static_cast<int32_t>((bitrate * 50 + 50) / 100);
  const int32_t sent =
      std::max(0, static_cast<int32_t>(d * bitrate * 0.001 + 0.5));
  rc->iBufferFullnessSkip =
      std::max(rc->iBufferFullnessSkip - sent, -bitrate / 4);
  Qv264Log(&ctx->sLogCtx, kQv264LogDebug,
           "QvsRcFrameDelayJudgeTimeStamp iDidIdx = %d,buffer = "
           "%lld,threadhold = %d,bitrate = %d,iSentBits = %d,lasttimestamp = "
           "%lld,timestamp=%lld",
           layer, static_cast<long long>(rc->iBufferFullnessSkip),
           rc->iBufferSizeSkip, static_cast<int32_t>(bitrate), sent,
           static_cast<long long>(rc->iLastRcTimestamp),
           static_cast<long long>(timestamp));
}

void QvsRcCheckFrameStatus(TagQvsEncCtx* ctx,
                           int64_t timestamp,
                           int32_t layer_count,
                           int32_t layer) {
  auto judge = reinterpret_cast<void (*)(TagQvsEncCtx*, int64_t, int32_t)>(
      ctx->pFuncList->pfRcFrameDelayJudge);
  if (!judge)
    return;
  if (ctx->pSvcParam->bSimulcastAVC) {
    judge(ctx, timestamp, layer);
    return;
  }
  for (int32_t d = 0; d < layer_count; ++d)
    judge(ctx, timestamp, d);
}

}  // namespace Qv264Enc
