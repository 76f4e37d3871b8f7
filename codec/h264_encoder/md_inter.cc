/*
 * Decides how each macroblock of a P slice is coded and prepares its prediction and residual.
 * QvsInitInterDecisionForSlice installs the hooks; then, per macroblock, QvsMdInterInit sets the
 * reference pointers and QvsMdInterMb tries a skip, searches 16x16, and lets intra and smaller
 * partitions compete on md->iCostLuma. The winner alone is refined and encoded. Searches leave
 * their vectors in md's motion records and the cache, and refinement writes the prediction that
 * encoding then reads, so that order matters. Vectors and skip SADs kept per picture guide the
 * decisions in the next one.
 */
#include "codec/h264_encoder/md_inter.h"

#include <string.h>

#include <algorithm>

#include "codec/h264_encoder/kernels/pixel_kernels.h"
#include "codec/h264_encoder/lookahead_analysis.h"
#include "codec/h264_encoder/mb_transform.h"
#include "codec/h264_encoder/md_intra.h"
#include "codec/h264_encoder/md_intra8x8.h"
#include "codec/h264_encoder/motion_estimation.h"
#include "codec/h264_encoder/mv_pred.h"
#include "codec/h264_encoder/slice_header.h"

namespace Qv264Enc {

namespace {

// The 8x8 sub-macroblock type of every quadrant of a P 8x8 macroblock.
constexpr uint8_t kSubMb8x8 = 1;

TagDqLayer* CurrentLayer(TagQvsEncCtx* ctx) {
  return ctx->ppDqLayerList[ctx->uiDependencyId];
}

const TagPicture* ReferenceOf(const TagQvsEncCtx* ctx) {
  return ctx->pLastRef[ctx->uiDependencyId];
}

// Unpacks a vector from sMvList, x in the low half and y in the high half. Working on the unsigned
// value keeps the sign of y out of the shift: 0xFFFF0004 gives x = 4 and y = -1.
inline SMVUnitXY MvOfWord(int32_t word) {
  const uint32_t w = static_cast<uint32_t>(word);
  return SMVUnitXY{static_cast<int16_t>(w & 0xFFFF),
                   static_cast<int16_t>(w >> 16)};
}

inline bool LowComplexity(const TagQvsEncCtx* ctx) {
  return ctx->pSvcParam->iComplexityMode == LOW_COMPLEXITY;
}

// Whether the reference was coded as a P picture and its co-located
// macroblock was skipped (or background-skipped).
bool CollocatedSkip(const TagPicture* ref, int32_t xy) {
  // A missing reference or type array answers false, so callers need no check of their own.
  return ref && ref->iSliceType == P_SLICE && ref->uiRefMbType &&
         (ref->uiRefMbType[xy] & (MB_TYPE_SKIP | MB_TYPE_BACKGROUND)) != 0;
}

// Completes a skipped macroblock's fields. The motion must already be stored, since the last step
// reads sMv[0].
void UpdatePskip(TagQvsEncCtx* ctx,
                 TagSlice* slice,
                 TagMB* mb,
                 TagMbCache* cache) {
  mb->uiCbp = 0;
  // A skipped macroblock carries no QP change, so the decoder keeps the previous QP; using another
  // one here would make the two sides disagree.
  mb->uiLumaQp = slice->uiLastMbQp;
  mb->uiChromaQp = g_kuiChromaQpTable[std::min(
      51, std::max(0, mb->uiLumaQp + ctx->iChromaQpIndexOffset))];
  cache->bCollocatedPredFlag = MvWord(mb->sMv[0]) == 0;
}

// One partition's record: everything but its predictor and candidates.
void PrepareMe(TagQvsMD* md,
               TagSlice* slice,
               TagMbCache* cache,
               TagDqLayer* layer,
               TagQvsME* me,
               uint8_t size,
               int32_t ox,
               int32_t oy,
               int32_t sad_pred) {
  me->pMvdCost = md->pMvdCost;
  me->iMvdCostRange = slice->iMvdCostRange;
  me->iCurMeBlockPixX = md->iMbPixX + ox;
  me->iCurMeBlockPixY = md->iMbPixY + oy;
  me->uiBlockSize = size;
  me->pEncMb = cache->pEncMb[0] + oy * layer->iEncStride[0] + ox;
  me->pColoRefMb = cache->pRefMb[0] + oy * layer->iCsStride[0] + ox;
  me->pRefMb = me->pColoRefMb;
  me->pRefFeatureStorage = nullptr;
  // The caller scales the predicted SAD to the partition: the full value for 16x16, half for the
  // two-way splits, a quarter for 8x8.
  me->uiSadPred = static_cast<uint32_t>(sad_pred);
  me->uiSadCostThreshold = layer->uiSadCostThreshold[size];
}

// Runs the search routine in `slot` and leaves vector and cost in `me`, whose predictor and
// candidate list must be set before. The table holds untyped hooks, so the entry is cast back to
// its real signature.
void Search(TagQvsEncCtx* ctx, TagQvsME* me, TagSlice* slice, int32_t slot) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  reinterpret_cast<PMotionSearchFunc>(t->pfMotionSearch[slot])(
      t, CurrentLayer(ctx), me, slice);
}

// The chroma prediction of the luma partition at (ox, oy), w x h, into
// the cache's chroma prediction (Cb, then Cr at +64, stride 8).
void ChromaPrediction(TagQvsEncCtx* ctx,
                      TagMbCache* cache,
                      SMVUnitXY mv,
                      int32_t ox,
                      int32_t oy,
                      int32_t w,
                      int32_t h) {
  TagDqLayer* layer = CurrentLayer(ctx);
  for (int p = 1; p <= 2; ++p) {
    const int32_t stride = layer->iCsStride[p];
    // Luma quarter samples are chroma eighths, so >> 3 gives whole chroma samples, rounded down.
    // For x = -3 it steps to sample -1, with 5/8 left as the fraction for the kernel, which
    // receives the full vector.
    const uint8_t* src = cache->pRefMb[p] + (oy / 2 + (mv.iMvY >> 3)) * stride +
                         ox / 2 + (mv.iMvX >> 3);
    uint8_t* dst = cache->pMemPredChroma + 64 * (p - 1) + (oy / 2) * 8 + ox / 2;
    ctx->pFuncList->sMcFunc.pfChromaMc(src, stride, dst, 8, mv.iMvX, mv.iMvY,
                                       w / 2, h / 2);
  }
}

// Refines the partition's vector and writes its luma prediction at (ox, oy) of pMemPredLuma,
// stride 16. Callers take the final vector and costs from `me` afterwards.
void Refine(TagQvsEncCtx* ctx,
            TagQvsME* me,
            int32_t ox,
            int32_t oy,
            int32_t w,
            int32_t h,
            TagMbCache* cache) {
  TagDqLayer* layer = CurrentLayer(ctx);
  MeRefineFracPixel(ctx->pFuncList, cache->pMemPredLuma + oy * 16 + ox, me,
                    me->iMvdCostRange, layer->iEncStride[0],
                    layer->iCsStride[0], w, h,
                    ctx->pSvcParam->bEnableSubPelRefine, !LowComplexity(ctx));
}

}  // namespace

// Has to run before the slice's macroblocks are decided, as it fills the hooks and thresholds they
// use. The hooks are stored under a common type and must be cast back to their exact signatures
// when called.
void QvsInitInterDecisionForSlice(TagQvsEncCtx* ctx) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  const TagQvsSvcCodingParam* param = ctx->pSvcParam;
  const bool low =
      (param->iUsageType == 0 || param->iUsageType == SCREEN_CONTENT_NEW) &&
      param->iComplexityMode == LOW_COMPLEXITY;
  t->pfInterMbDecision = reinterpret_cast<PStageHook>(&QvsMdInterMb);
  t->pfFirstIntraModeInInter =
      reinterpret_cast<PStageHook>(&QvsMdFirstIntraMode);
  // The low-complexity choice uses the SAD pattern of the four 8x8 blocks to try a single split
  // where it can, instead of measuring the splits one after another.
  t->pfInterFinePartition =
      low ? reinterpret_cast<PStageHook>(&QvsMdInterFinePartitionVaa)
          : reinterpret_cast<PStageHook>(&QvsMdInterFinePartition);
  // Background skips need the background analysis, which is not made.
  t->pfBackgroundSkipDecision = nullptr;
  QvsPrepareMeForPSlice(t, param->iUsageType,
                        param->iComplexityMode == LOW_COMPLEXITY);
  TagDqLayer* layer = CurrentLayer(ctx);
  const TagPicture* ref = ReferenceOf(ctx);
  if (param->iUsageType == SCREEN_CONTENT_NEW && ref) {
    CalculateSadCostThreshold(ref->iFrameQp, layer->uiSadCostThreshold);
  } else {
    // The largest 32-bit value, which no cost can exceed, stands in where no threshold is derived
    // from the reference's QP.
    for (auto& threshold : layer->uiSadCostThreshold)
      threshold = 0xFFFFFFFFu;
  }
}

// Points the cache at this macroblock's place in the reference and at its skip SAD entry in the
// current picture. It has to precede QvsMdInterMb, whose skip test and searches start from pRefMb.
void QvsMdInterInit(TagQvsEncCtx* ctx, TagMB* mb, TagMbCache* cache) {
  TagDqLayer* layer = CurrentLayer(ctx);
  const TagPicture* ref = ReferenceOf(ctx);
  if (ref) {
    for (int p = 0; p < 3; ++p) {
      // A macroblock spans 16 luma or 8 chroma samples, hence shifts of 4 and 3: macroblock (3, 2)
      // starts at luma (48, 32) and chroma (24, 16).
      const int shift = p ? 3 : 4;
      cache->pRefMb[p] = ref->pData[p] +
                         (mb->iMbY << shift) * ref->iLineSize[p] +
                         (mb->iMbX << shift);
    }
    cache->uiRefMbType = ref->uiRefMbType ? ref->uiRefMbType[mb->iMbXY] : 0;
  }
  TagPicture* pic = layer->pDecPic;
  cache->pEncSad =
      pic && pic->pMbSkipSad ? pic->pMbSkipSad + mb->iMbXY : nullptr;
  // Reset for each macroblock; the skip and 16x16 paths set it again from the final vector.
  cache->bCollocatedPredFlag = false;
}

// Runs one macroblock through the decision. An accepted skip that is convincing enough is coded at
// once; otherwise it still has to compete with intra. Without a skip, the 16x16 search supplies
// the cost the other modes have to beat.
void QvsMdInterMb(TagQvsEncCtx* ctx,
                  TagQvsMD* md,
                  TagSlice* slice,
                  TagMB* mb,
                  TagMbCache* cache) {
  TagDqLayer* layer = CurrentLayer(ctx);
  const int32_t w = layer->iMbWidth;
  slice->iMvdCostRange = ctx->iMvdCostTableStride >> 1;
  // The allowed whole-sample vector range depends on the macroblock's position, so it is set again
  // before any search.
  SetMvWithinIntegerMvRange(w, layer->iMbHeight, mb->iMbX, mb->iMbY,
                            ctx->iMvRange, &slice->sMvStartMin,
                            &slice->sMvStartMax);
  const uint8_t avail = mb->uiNeighborAvail;
  // The availability bit is tested first, so an unavailable neighbour is never read.
  auto skipped = [&](uint8_t bit, const TagMB* n) {
    return (avail & bit) && (n->uiMbType & MB_TYPE_SKIP);
  };
  const bool left = skipped(LEFT_MB_POS, mb - 1);
  const bool top = skipped(TOP_MB_POS, mb - w);
  const bool top_left = skipped(TOPLEFT_MB_POS, mb - w - 1);
  const bool top_right = skipped(TOPRIGHT_MB_POS, mb - w + 1);
  // Top left is left out here, though it counts as a reason to try the skip below.
  const bool keep_skip = left && top && top_right;
  md->bPskipDecidedEarly = false;
  const bool skip = QvsMdInterJudgePskip(ctx, md, slice, mb, cache,
                                         left || top || top_left || top_right);
  // Agreement of the three neighbours, or a prediction good enough to need no transform, settles
  // the skip without trying intra.
  if (skip && (keep_skip || md->bPskipDecidedEarly)) {
    QvsMdInterDecidedPskip(ctx, slice, mb, cache);
    return;
  }
  if (!skip) {
    // The predicted SAD comes first because QvsMdP16x16 and the partition searches hand it,
    // scaled, to their motion search.
    PredictSad(cache->sMvComponents.iRefIndexCache, cache->iSadCost, 0,
               &md->iSadPredMb);
    // On the skip path this cost was already set by QvsMdPSkipEnc, so both paths reach the
    // secondary modes with something to compare.
    md->iCostLuma = QvsMdP16x16(ctx, md, slice, mb);
    mb->uiMbType = MB_TYPE_16x16;
  }
  QvsMdInterSecondaryModesEnc(ctx, md, slice, mb, cache, skip);
}

// Spends no work on a skip unless a neighbour or the co-located macroblock was skipped. The
// predicted skip SAD is computed first since QvsMdPSkipEnc compares against it.
bool QvsMdInterJudgePskip(TagQvsEncCtx* ctx,
                          TagQvsMD* md,
                          TagSlice*,
                          TagMB* mb,
                          TagMbCache* cache,
                          bool any_neighbour_skip) {
  if (!any_neighbour_skip && !CollocatedSkip(ReferenceOf(ctx), mb->iMbXY))
    return false;
  PredictSadSkip(cache->sMvComponents.iRefIndexCache, cache->bMbTypeSkip,
                 cache->iSadCostSkip, 0, &md->iSadPredSkip);
  return QvsMdPSkipEnc(ctx, md, mb, cache);
}

// Tests the skip vector the decoder would derive. It returns true when the prediction is close
// enough, or when its residual would quantise to nothing worth coding, and only then records
// motion and costs; on false the macroblock's motion is untouched.
bool QvsMdPSkipEnc(TagQvsEncCtx* ctx,
                   TagQvsMD* md,
                   TagMB* mb,
                   TagMbCache* cache) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  TagDqLayer* layer = CurrentLayer(ctx);
  const TagPicture* ref = ReferenceOf(ctx);
  SMVUnitXY v;
  PredSkipMv(&cache->sMvComponents, &v);
  const int32_t x = 16 * mb->iMbX + (v.iMvX >> 2);
  const int32_t y = 16 * mb->iMbY + (v.iMvY >> 2);
  // The six-tap luma filter reads 2 samples before the block and 3 after it. With these limits the
  // reads span columns -31 to 16 * width + 30, and rows likewise, so they stay within 32 samples
  // of the picture.
  if (x < -29 || x > 16 * layer->iMbWidth + 12 || y < -29 ||
      y > 16 * layer->iMbHeight + 12) {
    return false;
  }
  // A whole-sample vector predicts from the reference as it stands: no
  // copy (the common case, a still or panning background).
  uint8_t* skip = cache->pSkipMb;
  const int32_t luma_stride = ref->iLineSize[0];
  const uint8_t* luma =
      cache->pRefMb[0] + (v.iMvY >> 2) * luma_stride + (v.iMvX >> 2);
  // Both components must be multiples of 4. pSkipPred then points into the reference itself, so
  // what it points to must not be written.
  if (((v.iMvX | v.iMvY) & 3) == 0) {
    cache->pSkipPred[0] = luma;
    cache->iSkipPredStride[0] = luma_stride;
  } else {
    t->sMcFunc.pfLumaMc(luma, luma_stride, skip, 16, v.iMvX, v.iMvY, 16, 16);
    cache->pSkipPred[0] = skip;
    cache->iSkipPredStride[0] = 16;
  }
  for (int p = 1; p <= 2; ++p) {
    const int32_t stride = ref->iLineSize[p];
    const uint8_t* chroma =
        cache->pRefMb[p] + (v.iMvY >> 3) * stride + (v.iMvX >> 3);
    // pSkipMb holds 256 luma samples, then Cb at 256 and Cr at 320, both with stride 8.
    uint8_t* out = skip + 256 + 64 * (p - 1);
    // Chroma needs multiples of 8, so it is tested separately: vector (4, 0) is one whole luma
    // sample but half a chroma sample, and takes luma directly while chroma is interpolated.
    if (((v.iMvX | v.iMvY) & 7) == 0) {
      cache->pSkipPred[p] = chroma;
      cache->iSkipPredStride[p] = stride;
    } else {
      t->sMcFunc.pfChromaMc(chroma, stride, out, 8, v.iMvX, v.iMvY, 8, 8);
      cache->pSkipPred[p] = out;
      cache->iSkipPredStride[p] = 8;
    }
  }
  const uint8_t* const* pred = cache->pSkipPred;
  const int32_t* pred_stride = cache->iSkipPredStride;
  const int32_t sad_y = t->pfSad[BLOCK_16x16](
      cache->pEncMb[0], layer->iEncStride[0], pred[0], pred_stride[0]);
  const int32_t total =
      sad_y +
      t->pfSad[BLOCK_8x8](cache->pEncMb[1], layer->iEncStride[1], pred[1],
                          pred_stride[1]) +
      t->pfSad[BLOCK_8x8](cache->pEncMb[2], layer->iEncStride[2], pred[2],
                          pred_stride[2]);
  md->bPskipDecidedEarly = false;
  // The co-located macroblock was skipped too, and this prediction matches better than the SAD
  // recorded for it.
  const bool below_collocated = CollocatedSkip(ref, mb->iMbXY) &&
                                ref->pMbSkipSad &&
                                total < ref->pMbSkipSad[mb->iMbXY];
  // Zero needs its own test, because 0 < 0 would refuse a perfect match when the predicted SAD is
  // 0 as well.
  if (total == 0 || total < md->iSadPredSkip || below_collocated) {
    md->bPskipDecidedEarly = true;
  } else {
    // Otherwise the residual decides. Luma goes first, so a macroblock that fails there saves both
    // chroma transforms. The coefficients are left quantised, which does no harm because
    // QvsMdInterEncode transforms afresh.
    int16_t* coefficients = cache->pCoeffLevel;
    Qv264DctMb(coefficients, cache->pEncMb[0], layer->iEncStride[0], pred[0],
               pred_stride[0], t->pfDctFour4x4);
    if (!QvsTryPYskip(ctx, mb, cache))
      return false;
    for (int p = 1; p <= 2; ++p) {
      t->pfDctFour4x4(coefficients + 256 + 64 * (p - 1), cache->pEncMb[p],
                      layer->iEncStride[p], pred[p], pred_stride[p]);
      if (!QvsTryPUVskip(ctx, mb, cache, p))
        return false;
    }
  }
  // From here on the skip is accepted. The motion is stored now because QvsMdInterDecidedPskip
  // relies on it.
  UpdateP16x16MotionInfo(cache, mb, 0, &v);
  *mb->pSadCost = sad_y;
  // The cost uses the same measure as the modes it will meet, so the SATD is computed only when
  // SAD is not the measure in use.
  md->iCostLuma = md->bMdUsingSad
                      ? sad_y
                      : t->pfSatd[BLOCK_16x16](cache->pEncMb[0],
                                               layer->iEncStride[0], pred[0],
                                               pred_stride[0]);
  md->iCostSkipMb = total;
  // Neighbours take this vector as a search candidate, and the next picture can read the copy in
  // sMvList.
  mb->sP16x16Mv = v;
  if (layer->pDecPic && layer->pDecPic->sMvList)
    layer->pDecPic->sMvList[mb->iMbXY] = static_cast<int32_t>(MvWord(v));
  return true;
}

// Needs a preceding QvsMdPSkipEnc that returned true, as it uses the prediction pointers and
// motion stored there.
void QvsMdInterDecidedPskip(TagQvsEncCtx* ctx,
                            TagSlice* slice,
                            TagMB* mb,
                            TagMbCache* cache) {
  mb->uiMbType = MB_TYPE_SKIP;
  QvsRecPskip(CurrentLayer(ctx), ctx->pFuncList, mb, cache);
  UpdatePskip(ctx, slice, mb, cache);
}

// Lets intra compete first, then either codes the accepted skip or goes on to partitions,
// refinement and encoding.
void QvsMdInterSecondaryModesEnc(TagQvsEncCtx* ctx,
                                 TagQvsMD* md,
                                 TagSlice* slice,
                                 TagMB* mb,
                                 TagMbCache* cache,
                                 bool skip_accepted) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  // True means that intra won and the macroblock is already encoded, so nothing may follow.
  if (t->pfFirstIntraModeInInter &&
      reinterpret_cast<bool (*)(TagQvsEncCtx*, TagQvsMD*, TagMB*, TagMbCache*,
                                TagSlice*)>(t->pfFirstIntraModeInInter)(
          ctx, md, mb, cache, slice)) {
    return;
  }
  if (skip_accepted) {
    QvsMdInterDecidedPskip(ctx, slice, mb, cache);
    return;
  }
  if (ctx->pSvcParam->bEnableFinePartition && t->pfInterFinePartition) {
    reinterpret_cast<PInterFinePartitionFunc>(t->pfInterFinePartition)(
        ctx, md, slice, mb, md->iCostLuma);
  }
  // Refinement writes the luma and chroma prediction that encoding subtracts from the source, so
  // the two cannot change places.
  QvsMdInterMbRefinement(ctx, md, mb, cache);
  QvsMdInterEncode(ctx, slice, mb, cache);
  // A 16x16 block without residual whose vector equals the skip predictor says nothing a skip
  // would not, so it becomes one and saves its syntax. The reference index must be 0, the one a
  // skip implies. With a different vector it stays 16x16 with an empty pattern.
  if (mb->uiMbType == MB_TYPE_16x16 && mb->uiCbp == 0) {
    SMVUnitXY v;
    PredSkipMv(&cache->sMvComponents, &v);
    if (mb->pRefIndex[0] == 0 && MvWord(v) == MvWord(mb->sMv[0]))
      mb->uiMbType = MB_TYPE_SKIP;
    cache->bCollocatedPredFlag = MvWord(mb->sMv[0]) == 0;
  }
}

namespace {

// With the lowres analysis: well inside a slice, among inter neighbours, a
// block whose lowres inter cost is well below its intra cost stays inter.
bool LowresRulesOutIntra(TagQvsEncCtx* ctx,
                         const TagMB* mb,
                         const TagSlice* slice) {
  const TagPicture* pic = ctx->pEncPic;
  // Returning false merely means that intra is tried as usual. That is the answer whenever the
  // analysis is absent or unfinished, and for the first five macroblocks of a slice.
  if (!ctx->bHaveLowres || !slice || !pic || !pic->piLowresBestCost ||
      !pic->bLowresCostsDone || mb->iMbXY >= pic->iMbCount ||
      mb->iMbXY - slice->iFirstMbInSlice < 5) {
    return false;
  }
  // The costs are those of the full-size picture's macroblocks.
  const int32_t w = CurrentLayer(ctx)->iMbWidth;
  if (w != pic->iMbWidth)
    return false;
  const struct {
    uint8_t bit;
    int32_t at;
  } kNeighbours[] = {{LEFT_MB_POS, -1},
                     {TOP_MB_POS, -w},
                     {TOPLEFT_MB_POS, -w - 1},
                     {TOPRIGHT_MB_POS, -w + 1}};
  for (const auto& n : kNeighbours) {
    // An intra neighbour suggests content that motion does not predict well, so intra stays in the
    // running.
    if ((mb->uiNeighborAvail & n.bit) &&
        (mb[n.at].uiMbType & MB_TYPE_INTRA_MASK)) {
      return false;
    }
  }
  // The mask keeps the cost part of the word and drops the bits stored above or beside it.
  const uint32_t best = pic->piLowresBestCost[mb->iMbXY] & kLowresCostMask;
  // Twice the inter cost must stay strictly below the intra cost: 400 against 801 rules intra out,
  // 400 against 800 does not. The 64-bit product cannot overflow.
  return 2 * static_cast<int64_t>(best) <
         static_cast<int64_t>(pic->piLowresIntraCost[mb->iMbXY]);
}

}  // namespace

// Compares intra types with the inter or skip cost in md->iCostLuma. On true the macroblock has
// been encoded as intra; on false its type and cost are as they were, so the inter path simply
// continues.
bool QvsMdFirstIntraMode(TagQvsEncCtx* ctx,
                         TagQvsMD* md,
                         TagMB* mb,
                         TagMbCache* cache,
                         TagSlice* slice) {
  if (LowresRulesOutIntra(ctx, mb, slice))
    return false;
  const int32_t inter = md->iCostLuma;
  const int32_t c16 =
      QvsMdI16x16(ctx->pFuncList, CurrentLayer(ctx), cache, md->iLambda);
  bool intra = c16 < inter;
  if (intra) {
    mb->uiMbType = MB_TYPE_INTRA16x16;
    md->iCostLuma = c16;
  }
  // Intra 8x8 needs the 8x8 transform, which only CABAC streams carry.
  const TagQvsSvcCodingParam* param = ctx->pSvcParam;
  const bool i8x8 = param->bTransform8x8 && param->iEntropyCodingModeFlag;
  // Level 0 runs the full 8x8 decision, and 1 to 3 the fast one; above 3 it is not tried. At level
  // 2 an inter cost of 1000 lets 8x8 in while the 16x16 cost is at most 1300.
  const int32_t speed = param->iSpeedI8x8;
  // Compares with the best cost so far, so 8x8 can win even where 16x16 lost to inter. A tie keeps
  // the earlier choice.
  auto try8x8 = [&](bool full) {
    const int32_t cost = full ? QvsMdI8x8(ctx, md, mb, cache)
                              : QvsMdI8x8Fast(ctx, md, mb, cache);
    if (cost < md->iCostLuma) {
      mb->uiMbType = MB_TYPE_INTRA8x8;
      md->iCostLuma = cost;
      intra = true;
    }
  };
  // Level 2 tries 8x8 only when 16x16 came near the inter cost.
  if (i8x8 && (speed < 2 || (speed == 2 && 10LL * c16 <= 13LL * inter)))
    try8x8(speed == 0);
  if (!intra)
    return false;
  // Level 3 tries 8x8 only once another intra type has beaten inter.
  if (i8x8 && speed == 3)
    try8x8(false);
  TagQvsFuncPointerList* t = ctx->pFuncList;
  if (param->bEnableFinePartition && t->pfIntraFinePartition) {
    reinterpret_cast<PIntraFinePartitionFunc>(t->pfIntraFinePartition)(
        ctx, md, mb, cache);
  }
  QvsMdIntraFinalEnc(ctx, md, mb, cache);
  return true;
}

// Searches the whole macroblock and returns its cost. The vector is also published for neighbours
// and for the next picture, whatever type the macroblock finally gets.
int32_t QvsMdP16x16(TagQvsEncCtx* ctx,
                    TagQvsMD* md,
                    TagSlice* slice,
                    TagMB* mb) {
  TagDqLayer* layer = CurrentLayer(ctx);
  TagMbCache* cache = &slice->sMbCacheInfo;
  TagQvsME* me = &md->sMe16x16;
  PrepareMe(md, slice, cache, layer, me, BLOCK_16x16, 0, 0, md->iSadPredMb);
  const int32_t w = layer->iMbWidth;
  uint8_t n = 0;
  // Up to five start candidates: the record's base vector, left, top, and two from the reference
  // picture.
  slice->sMvc[n++] = me->sMvBase;
  if (mb->uiNeighborAvail & LEFT_MB_POS)
    slice->sMvc[n++] = (mb - 1)->sP16x16Mv;
  if (mb->uiNeighborAvail & TOP_MB_POS)
    slice->sMvc[n++] = (mb - w)->sP16x16Mv;
  const TagPicture* ref = ReferenceOf(ctx);
  // The macroblocks to the right and below are not coded yet, so their vectors come from the
  // reference, provided it was a P picture.
  if (ref && ref->iSliceType == P_SLICE && ref->sMvList) {
    // In the last column the next entry would belong to the following row, and in the last row the
    // one below would lie past the array.
    if (mb->iMbX < w - 1)
      slice->sMvc[n++] = MvOfWord(ref->sMvList[mb->iMbXY + 1]);
    if (mb->iMbY < layer->iMbHeight - 1)
      slice->sMvc[n++] = MvOfWord(ref->sMvList[mb->iMbXY + w]);
  }
  slice->uiMvcNum = n;
  PredMv(&cache->sMvComponents, 0, 4, 0, &me->sMvp);
  Search(ctx, me, slice, 0);
  mb->sP16x16Mv = me->sMv;
  if (layer->pDecPic && layer->pDecPic->sMvList)
    layer->pDecPic->sMvList[mb->iMbXY] = static_cast<int32_t>(MvWord(me->sMv));
  return static_cast<int32_t>(me->uiSatdCost);
}

// Searches the upper and lower halves in turn and returns the sum of their costs. The macroblock
// itself is not changed, so losing leaves nothing to undo there.
int32_t QvsMdP16x8(TagQvsEncCtx* ctx, TagQvsMD* md, TagSlice* slice, TagMB*) {
  TagDqLayer* layer = CurrentLayer(ctx);
  TagMbCache* cache = &slice->sMbCacheInfo;
  int32_t cost = 0;
  for (int32_t i = 0; i < 2; ++i) {
    TagQvsME* me = &md->sMe16x8[i];
    PrepareMe(md, slice, cache, layer, me, BLOCK_16x8, 0, 8 * i,
              md->iSadPredMb >> 1);
    slice->sMvc[0] = me->sMvBase;
    slice->uiMvcNum = 1;
    PredInter16x8Mv(&cache->sMvComponents, 8 * i, 0, &me->sMvp);
    Search(ctx, me, slice, 0);
    // The lower half's predictor depends on the upper half's vector, so the cache is updated
    // before the next round.
    UpdateP16x8Motion2Cache(cache, 8 * i, 0, &me->sMv);
    cost += static_cast<int32_t>(me->uiSatdCost);
  }
  return cost;
}

// As QvsMdP16x8 for left and right halves. Indices count 4x4 blocks in coefficient order, so the
// right half starts at block 4, where the lower half of a 16x8 starts at block 8.
int32_t QvsMdP8x16(TagQvsEncCtx* ctx, TagQvsMD* md, TagSlice* slice, TagMB*) {
  TagDqLayer* layer = CurrentLayer(ctx);
  TagMbCache* cache = &slice->sMbCacheInfo;
  int32_t cost = 0;
  for (int32_t i = 0; i < 2; ++i) {
    TagQvsME* me = &md->sMe8x16[i];
    PrepareMe(md, slice, cache, layer, me, BLOCK_8x16, 8 * i, 0,
              md->iSadPredMb >> 1);
    slice->sMvc[0] = me->sMvBase;
    slice->uiMvcNum = 1;
    PredInter8x16Mv(&cache->sMvComponents, 4 * i, 0, &me->sMvp);
    Search(ctx, me, slice, 0);
    UpdateP8x16Motion2Cache(cache, 4 * i, 0, &me->sMv);
    cost += static_cast<int32_t>(me->uiSatdCost);
  }
  return cost;
}

// Searches the four quadrants in order, each predicted from the vectors of those before it, and
// returns the summed cost.
int32_t QvsMdP8x8(TagQvsEncCtx* ctx, TagQvsMD* md, TagSlice* slice, TagMB*) {
  TagDqLayer* layer = CurrentLayer(ctx);
  TagMbCache* cache = &slice->sMbCacheInfo;
  int32_t cost = 0;
  for (int32_t i = 0; i < 4; ++i) {
    TagQvsME* me = &md->sMe8x8[i];
    PrepareMe(md, slice, cache, layer, me, BLOCK_8x8, 8 * (i & 1), 8 * (i >> 1),
              md->iSadPredMb >> 2);
    slice->sMvc[0] = me->sMvBase;
    slice->uiMvcNum = 1;
    PredMv(&cache->sMvComponents, static_cast<int8_t>(4 * i), 2,
           static_cast<int8_t>(md->uiRef), &me->sMvp);
    // Each quadrant may use its own search routine; the clamp keeps the index within slots 0 to 2.
    Search(ctx, me, slice, std::clamp(md->iBlock8x8StaticIdc[i], 0, 2));
    UpdateP8x8Motion2Cache(cache, 4 * i, static_cast<int8_t>(md->uiRef),
                           &me->sMv);
    cost += static_cast<int32_t>(me->uiSatdCost);
  }
  return cost;
}

// Tries 8x8 first and takes its failure as a sign that splitting does not pay, so the other two
// shapes are searched only after it wins. md->iCostLuma is left alone, since refinement recomputes
// it.
void QvsMdInterFinePartition(TagQvsEncCtx* ctx,
                             TagQvsMD* md,
                             TagSlice* slice,
                             TagMB* mb,
                             int32_t best_cost) {
  int32_t best = best_cost;
  const int32_t c8 = QvsMdP8x8(ctx, md, slice, mb);
  if (c8 >= best)
    return;
  mb->uiMbType = MB_TYPE_8x8;
  memset(mb->uiSubMbType, kSubMb8x8, 4);
  best = c8;
  const int32_t c16x8 = QvsMdP16x8(ctx, md, slice, mb);
  // On a tie the larger partition wins, as it has fewer vectors to code. With 8x8 at 900, a 16x8
  // at 900 replaces it.
  if (c16x8 <= best) {
    mb->uiMbType = MB_TYPE_16x8;
    best = c16x8;
  }
  const int32_t c8x16 = QvsMdP8x16(ctx, md, slice, mb);
  if (c8x16 <= best)
    mb->uiMbType = MB_TYPE_8x16;
}

// Tells which 8x8 blocks have a SAD above the mean, with bits 8, 4, 2 and 1 for blocks 0 to 3, or
// 15 when all are much alike. SADs 2048, 2048, 0, 0 deviate by 16 each after scaling, a spread of
// 1024, and give 12.
int32_t MdInterAnalysisVaaInfo_c(const int32_t* s) {
  const int32_t sum = s[0] + s[1] + s[2] + s[3];
  const int32_t mean = sum >> 2;
  int32_t spread = 0;
  for (int i = 0; i < 4; ++i) {
    const int32_t d = (s[i] >> 6) - (sum >> 8);
    spread += d * d;
  }
  // 15 cannot arise from the bits below, because four values cannot all exceed their mean, so it
  // is free to mean an even macroblock.
  if (spread <= 19)
    return 15;
  return (s[0] > mean ? 8 : 0) | (s[1] > mean ? 4 : 0) | (s[2] > mean ? 2 : 0) |
         (s[3] > mean ? 1 : 0);
}

// Uses the pattern of the 8x8 SADs to search just the split that fits it. An even pattern keeps
// 16x16 without any further search.
void QvsMdInterFinePartitionVaa(TagQvsEncCtx* ctx,
                                TagQvsMD* md,
                                TagSlice* slice,
                                TagMB* mb,
                                int32_t best_cost) {
  // Without the visual analysis every 8x8 SAD is 0: the sign is 15.
  int32_t sign = 15;
  if (ctx->sad8x8 && ctx->bVaaStatisticsValid) {
    using PSignFunc = int32_t (*)(const int32_t*);
    const int32_t* sads = ctx->sad8x8 + 4 * mb->iMbXY;
    sign = ctx->pFuncList->pfInterVaaMbSign
               ? reinterpret_cast<PSignFunc>(ctx->pFuncList->pfInterVaaMbSign)(
                     sads)
               : MdInterAnalysisVaaInfo_c(sads);
  }
  int32_t best = best_cost;
  // Takes the one split tried if it is strictly cheaper, and stores the best cost in md either
  // way.
  auto single = [&](int32_t cost, uint32_t type) {
    if (cost < best) {
      mb->uiMbType = type;
      if (type == MB_TYPE_8x8)
        memset(mb->uiSubMbType, kSubMb8x8, 4);
      best = cost;
    }
    md->iCostLuma = best;
  };
  switch (sign) {
    case 15:
      return;
    // The upper pair (12) or the lower pair (3) stands out, so the border is horizontal.
    case 3:
    case 12:
      single(QvsMdP16x8(ctx, md, slice, mb), MB_TYPE_16x8);
      return;
    // The left pair (10) or the right pair (5) stands out, so the border is vertical.
    case 5:
    case 10:
      single(QvsMdP8x16(ctx, md, slice, mb), MB_TYPE_8x16);
      return;
    // Diagonal blocks stand out, which neither two-way split can separate.
    case 6:
    case 9:
      single(QvsMdP8x8(ctx, md, slice, mb), MB_TYPE_8x8);
      return;
    // One block, or three, stand out and no single shape is favoured, so the shapes are tried in
    // turn as in QvsMdInterFinePartition.
    default:
      break;
  }
  const int32_t c8 = QvsMdP8x8(ctx, md, slice, mb);
  if (c8 < best) {
    mb->uiMbType = MB_TYPE_8x8;
    memset(mb->uiSubMbType, kSubMb8x8, 4);
    best = c8;
    const int32_t c16x8 = QvsMdP16x8(ctx, md, slice, mb);
    if (c16x8 <= best) {
      mb->uiMbType = MB_TYPE_16x8;
      best = c16x8;
    }
    const int32_t c8x16 = QvsMdP8x16(ctx, md, slice, mb);
    if (c8x16 <= best) {
      mb->uiMbType = MB_TYPE_8x16;
      best = c8x16;
    }
  }
  md->iCostLuma = best;
}

// Brings the winning type to its final vectors, stores them in the macroblock and builds the
// prediction. The losing searches changed the cached motion, so the split types derive their
// predictors again, partition by partition, from refined vectors.
void QvsMdInterMbRefinement(TagQvsEncCtx* ctx,
                            TagQvsMD* md,
                            TagMB* mb,
                            TagMbCache* cache) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  TagDqLayer* layer = CurrentLayer(ctx);
  int32_t sad = 0, satd = 0;
  switch (mb->uiMbType) {
    case MB_TYPE_16x16: {
      TagQvsME* me = &md->sMe16x16;
      Refine(ctx, me, 0, 0, 16, 16, cache);
      UpdateP16x16MotionInfo(cache, mb, 0, &me->sMv);
      // Keeps the predictor beside the vector, since the bitstream carries their difference.
      cache->sMbMvp[0] = me->sMvp;
      ChromaPrediction(ctx, cache, me->sMv, 0, 0, 16, 16);
      // Measured on the finished prediction over luma and both chroma planes, the same sum
      // QvsMdPSkipEnc stores for a skip.
      md->iCostSkipMb =
          t->pfSad[BLOCK_16x16](cache->pEncMb[0], layer->iEncStride[0],
                                cache->pMemPredLuma, 16) +
          t->pfSad[BLOCK_8x8](cache->pEncMb[1], layer->iEncStride[1],
                              cache->pMemPredChroma, 8) +
          t->pfSad[BLOCK_8x8](cache->pEncMb[2], layer->iEncStride[2],
                              cache->pMemPredChroma + 64, 8);
      sad = static_cast<int32_t>(me->uiSadCost);
      satd = static_cast<int32_t>(me->uiSatdCost);
      break;
    }
    case MB_TYPE_16x8:
      for (int32_t i = 0; i < 2; ++i) {
        TagQvsME* me = &md->sMe16x8[i];
        // Computed inside the loop because the second partition's predictor depends on the first
        // one's refined vector, stored by the update below.
        PredInter16x8Mv(&cache->sMvComponents, 8 * i, 0, &me->sMvp);
        Refine(ctx, me, 0, 8 * i, 16, 8, cache);
        UpdateP16x8MotionInfo(cache, mb, 8 * i, 0, &me->sMv);
        cache->sMbMvp[i] = me->sMvp;
        ChromaPrediction(ctx, cache, me->sMv, 0, 8 * i, 16, 8);
        sad += static_cast<int32_t>(me->uiSadCost);
        satd += static_cast<int32_t>(me->uiSatdCost);
      }
      break;
    case MB_TYPE_8x16:
      for (int32_t i = 0; i < 2; ++i) {
        TagQvsME* me = &md->sMe8x16[i];
        PredInter8x16Mv(&cache->sMvComponents, 4 * i, 0, &me->sMvp);
        Refine(ctx, me, 8 * i, 0, 8, 16, cache);
        update_P8x16_motion_info(cache, mb, 4 * i, 0, &me->sMv);
        cache->sMbMvp[i] = me->sMvp;
        ChromaPrediction(ctx, cache, me->sMv, 8 * i, 0, 8, 16);
        sad += static_cast<int32_t>(me->uiSadCost);
        satd += static_cast<int32_t>(me->uiSatdCost);
      }
      break;
    case MB_TYPE_8x8: {
      // The raster index of each quadrant's top-left 4x4 block: quadrant 3 starts at column 2 of
      // row 2, which is 2 * 4 + 2 = 10.
      static constexpr int32_t kFirstRaster[4] = {0, 2, 8, 10};
      for (int32_t i = 0; i < 4; ++i) {
        TagQvsME* me = &md->sMe8x8[i];
        const int8_t ref = static_cast<int8_t>(md->uiRef);
        // Set here for each quadrant, as this type has a reference index per 8x8 block.
        mb->pRefIndex[i] = ref;
        PredMv(&cache->sMvComponents, static_cast<int8_t>(4 * i), 2, ref,
               &me->sMvp);
        const int32_t ox = 8 * (i & 1), oy = 8 * (i >> 1);
        Refine(ctx, me, ox, oy, 8, 8, cache);
        UpdateP8x8MotionInfo(cache, mb, 4 * i, ref, &me->sMv);
        cache->sMbMvp[kFirstRaster[i]] = me->sMvp;
        ChromaPrediction(ctx, cache, me->sMv, ox, oy, 8, 8);
        sad += static_cast<int32_t>(me->uiSadCost);
        satd += static_cast<int32_t>(me->uiSatdCost);
      }
      break;
    }
    // Other types have no motion records to refine, so the costs and the prediction stay as they
    // are.
    default:
      return;
  }
  *mb->pSadCost = sad;
  // Replaces the cost from the search with that of the refined vectors, in the measure the mode
  // decision uses.
  md->iCostLuma = md->bMdUsingSad ? sad : satd;
}

// Transforms and quantises the difference between the source and the refined prediction, then
// writes that prediction into the picture. The dequantised residual remains in pCoeffLevel and is
// not added here.
void QvsMdInterEncode(TagQvsEncCtx* ctx,
                      TagSlice*,
                      TagMB* mb,
                      TagMbCache* cache) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  TagDqLayer* layer = CurrentLayer(ctx);
  // The calls below add luma bits and read the chroma part back, so an old pattern would mix with
  // the new one.
  mb->uiCbp = 0;
  int16_t* coefficients = cache->pCoeffLevel;
  Qv264DctMb(coefficients, cache->pEncMb[0], layer->iEncStride[0],
             cache->pMemPredLuma, 16, t->pfDctFour4x4);
  // Luma has to be finished before chroma is transformed, because dropping all of luma also clears
  // the chroma part of the coefficient store.
  QvsEncInterY(t, mb, cache);
  for (int p = 1; p <= 2; ++p) {
    int16_t* plane = coefficients + 256 + 64 * (p - 1);
    t->pfDctFour4x4(plane, cache->pEncMb[p], layer->iEncStride[p],
                    cache->pMemPredChroma + 64 * (p - 1), 8);
    // The result can be ignored: the pattern, the counts and the cleared coefficients already say
    // whether the plane is coded.
    QvsEncRecUV(t, mb, cache, plane, p);
  }
  t->pfCopy16x16(cache->pCsMb[0], layer->iCsStride[0], cache->pMemPredLuma, 16);
  t->pfCopy8x8(cache->pCsMb[1], layer->iCsStride[1], cache->pMemPredChroma, 8);
  t->pfCopy8x8(cache->pCsMb[2], layer->iCsStride[2], cache->pMemPredChroma + 64,
               8);
}

}  // namespace Qv264Enc
