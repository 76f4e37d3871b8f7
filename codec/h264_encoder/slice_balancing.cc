#include "codec/h264_encoder/slice_balancing.h"

#include <math.h>

#include <algorithm>
#include <vector>

#include "codec/h264_encoder/common/qv264_log.h"
#include "codec/h264_encoder/rate_control.h"
#include "codec/h264_encoder/slice_coding.h"

namespace Qv264Enc {

using Qv264Common::kQv264LogError;
using Qv264Common::Qv264Log;

namespace {

int32_t SliceCountOf(const TagDqLayer* layer) {
  return std::min(GetCurrentSliceNum(layer), layer->iMaxSliceNum);
}

}  // namespace

void CalcSliceComplexRatio(TagDqLayer* layer) {
  const int32_t count = SliceCountOf(layer);
  std::vector<int64_t> speed(std::max(0, count));
  int64_t total = 0;
  for (int32_t s = 0; s < count; ++s) {
    const TagSlice& slice = layer->sSliceBuffer[s];
    const int64_t mbs = layer->pCountMbNumInSlice[s];
    const int64_t time = slice.uiSliceConsumeTime;
    speed[s] = time ? (mbs * 100 + time / 2) / time : mbs * 100;
    total += speed[s];
  }
  // The ratio kept is the mean of this picture's share and the ratio
  // before (this picture's share alone when there is none): a slice's time
  // varies by about 8 % from picture to picture with the same macroblocks
  // (its content, the QP), and a layout made from one picture's shares
  // follows that noise, so that each picture's longest slice runs longer
  // than with a steadier layout (4 threads, 720p: about 5 % of the
  // picture time). A lasting change is followed within a few pictures;
  // the mean is rounded towards the share, so that a lasting share is
  // reached (rounded up it would settle a point above every share, and
  // the last slice, which takes the rest, would shrink).
  for (int32_t s = 0; s < count; ++s) {
    const int32_t share =
        total ? static_cast<int32_t>((speed[s] * 100 + total / 2) / total) : 0;
    int32_t& ratio = layer->sSliceBuffer[s].iSliceComplexRatio;
    if (ratio <= 0 || share <= 0)
      ratio = share;
    else
      ratio = ratio > share ? (ratio + share) / 2 : (ratio + share + 1) / 2;
  }
}

bool NeedDynamicAdjust(const TagSlice* slices, int32_t count) {
  if (!slices || count < 1)
    return false;
  double total = 0;
  for (int32_t s = 0; s < count; ++s)
    total += slices[s].uiSliceConsumeTime;
  if (total <= 0)
    return false;
  // The last slice's term is left out: it takes what the others leave.
  const int32_t terms = count == 1 ? 1 : count - 1;
  double sum = 0;
  for (int32_t s = 0; s < terms; ++s) {
    const double d = slices[s].uiSliceConsumeTime / total - 1.0 / count;
    sum += d * d;
  }
  const double deviation = sqrt(sum / count);
  double threshold = 1.0;
  if (count >= 8)
    threshold = 0.032001;
  else if (count >= 4)
    threshold = 0.021501;
  else if (count >= 2)
    threshold = 0.020001;
  return deviation > threshold;
}

int32_t DynamicAdjustSlicePEncCtxAll(TagDqLayer* layer, const int32_t* counts) {
  const int32_t count = SliceCountOf(layer);
  bool same = true;
  for (int32_t s = 0; s < count; ++s)
    same = same && counts[s] == layer->pCountMbNumInSlice[s];
  if (same)
    return 1;
  SlicepEncCtx_s& seg = layer->sSliceEncCtx;
  ++seg.uiMapVersion;
  int32_t first = 0;
  for (int32_t s = 0; s < count; ++s) {
    layer->pFirstMbIdxOfSlice[s] = first;
    layer->pCountMbNumInSlice[s] = counts[s];
    for (int32_t i = first; i < first + counts[s] && i < seg.iMbNumInFrame;
         ++i) {
      seg.pOverallMbMap[i] = static_cast<uint16_t>(s);
    }
    first += counts[s];
  }
  return 0;
}

void DynamicAdjustSlicing(TagQvsEncCtx* ctx, TagDqLayer* layer, int32_t d) {
  layer->bSliceLayoutChanged = false;
  const int32_t count = SliceCountOf(layer);
  const int32_t total = layer->iMbWidth * layer->iMbHeight;
  const bool rc = ctx->pSvcParam->iRCMode != RC_MODE_OFF;
  int32_t gom = 1, minimum = layer->iMbWidth;
  if (rc) {
    gom = RcOfLayer(ctx, d)->iGomMbs;
    if (gom < 1) {
      Qv264Log(&ctx->sLogCtx, kQv264LogError,
               "[MT] DynamicAdjustSlicing(), invalid iNumMbInEachGom= %d from "
               "RC, iDid= %d, iCountNumMb= %d",
               gom, d, total);
      return;
    }
    if (static_cast<int64_t>(count) * gom >= total)
      return;
    minimum = gom;
  }
  if (count < 2 || (count & 1))
    return;
  std::vector<int32_t> counts(count);
  int32_t left = total;
  for (int32_t s = 0; s + 1 < count; ++s) {
    int32_t target =
        (total * layer->sSliceBuffer[s].iSliceComplexRatio + 50) / 100;
    // To the nearest whole group: rounding every slice down would hand
    // all the remainders to the last slice, which then always runs longest.
    if (rc)
      target = (target + gom / 2) / gom * gom;
    target = std::max(target, minimum);
    target = std::min(target, left - minimum * (count - 1 - s));
    if (target >= left || target < 1)
      return;
    counts[s] = target;
    left -= target;
  }
  counts[count - 1] = left;
  layer->bSliceLayoutChanged =
      DynamicAdjustSlicePEncCtxAll(layer, counts.data()) == 0;
}

bool SliceBalancingWanted(const TagQvsEncCtx* ctx, int32_t d) {
  const TagQvsSvcCodingParam* param = ctx->pSvcParam;
  if (d < 0 || d >= param->iSpatialLayerNum || !ctx->pSliceThreading)
    return false;
  const SSliceArgument& argument = param->sSpatialLayers[d].sSliceArgument;
  return argument.uiSliceMode == SM_FIXEDSLCNUM_SLICE &&
         param->iMultipleThreadIdc > 1 && param->bSliceLoadBalancing &&
         param->iMultipleThreadIdc >= static_cast<int32_t>(argument.uiSliceNum);
}

bool AdjustBaseLayer(TagQvsEncCtx* ctx) {
  TagDqLayer* layer = ctx->ppDqLayerList[0];
  if (!NeedDynamicAdjust(layer->sSliceBuffer, SliceCountOf(layer))) {
    layer->bSliceLayoutChanged = false;
    return false;
  }
  DynamicAdjustSlicing(ctx, layer, 0);
  return layer->bSliceLayoutChanged;
}

bool AdjustEnhanceLayer(TagQvsEncCtx* ctx, int32_t d) {
  TagDqLayer* layer = ctx->ppDqLayerList[d];
  const TagDqLayer* measured = layer;
  if (d > 0 && SliceBalancingWanted(ctx, d - 1))
    measured = ctx->ppDqLayerList[d - 1];
  if (!NeedDynamicAdjust(measured->sSliceBuffer, SliceCountOf(measured))) {
    layer->bSliceLayoutChanged = false;
    return false;
  }
  DynamicAdjustSlicing(ctx, layer, d);
  return layer->bSliceLayoutChanged;
}

}  // namespace Qv264Enc
