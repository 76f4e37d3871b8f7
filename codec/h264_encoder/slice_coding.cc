#include "codec/h264_encoder/slice_coding.h"

#include <string.h>

#include <algorithm>

#include "codec/h264_encoder/cabac_writer.h"
#include "codec/h264_encoder/kernels/pixel_kernels.h"
#include "codec/h264_encoder/mb_transform.h"
#include "codec/h264_encoder/md_inter.h"
#include "codec/h264_encoder/md_intra.h"
#include "codec/h264_encoder/mv_pred.h"
#include "codec/h264_encoder/rc_disable.h"
#include "codec/h264_encoder/slice_header.h"
#include "codec/h264_encoder/slice_threading.h"

namespace Qv264Enc {

using Qv264Common::CMemoryAlign;

namespace {

constexpr int32_t kDefaultSliceSize = 1200;

template <typename T>
T* Alloc(CMemoryAlign* memory, uint32_t count, const char* tag) {
  return static_cast<T*>(memory->QvsMallocz(count * sizeof(T), tag));
}

template <typename T>
void Free(CMemoryAlign* memory, T*& block, const char* tag) {
  if (block)
    memory->QvsFree(block, tag);
  block = nullptr;
}

TagDqLayer* CurrentLayer(TagQvsEncCtx* ctx) {
  return ctx->ppDqLayerList[ctx->uiDependencyId];
}

}  // namespace

int32_t GetInitialSliceNum(const SSliceArgument* argument) {
  if (!argument)
    return -1;
  switch (argument->uiSliceMode) {
    case SM_SINGLE_SLICE:
    case SM_FIXEDSLCNUM_SLICE:
    case SM_RASTER_SLICE:
      return static_cast<int32_t>(argument->uiSliceNum);
    case SM_SIZELIMITED_SLICE:
      return kMaxSlicesNum;
    default:
      return -1;
  }
}

void AssignMbMapMultipleSlices(TagDqLayer* layer,
                               const SSliceArgument* argument) {
  SlicepEncCtx_s& seg = layer->sSliceEncCtx;
  const int32_t total = seg.iMbNumInFrame;
  if (argument->uiSliceMode == SM_SIZELIMITED_SLICE)
    return;
  if (argument->uiSliceMode == SM_RASTER_SLICE &&
      argument->uiSliceMbNum[0] == 0) {
    const int32_t w = seg.iMbWidth;
    for (int32_t i = 0; i < total; ++i)
      seg.pOverallMbMap[i] = static_cast<uint16_t>(i / w);
    seg.iSliceNumInFrame = seg.iMbHeight;
    return;
  }
  int32_t mb = 0;
  for (int32_t s = 0; s < seg.iSliceNumInFrame && s < kMaxSlicesNum; ++s) {
    const int32_t count = static_cast<int32_t>(argument->uiSliceMbNum[s]);
    for (int32_t k = 0; k < count && mb < total; ++k)
      seg.pOverallMbMap[mb++] = static_cast<uint16_t>(s);
  }
}

int32_t InitSliceSegment(TagDqLayer* layer,
                         CMemoryAlign* memory,
                         const SSliceArgument* argument,
                         int32_t mb_width,
                         int32_t mb_height) {
  SlicepEncCtx_s& seg = layer->sSliceEncCtx;
  const int32_t total = mb_width * mb_height;
  if (!argument || total == 0)
    return 1;
  const int32_t mode = argument->uiSliceMode;
  if (mode < SM_SINGLE_SLICE || mode > SM_SIZELIMITED_SLICE)
    return 1;
  if (seg.iMbNumInFrame != total)
    UninitSliceSegment(layer, memory);
  if (!seg.pOverallMbMap) {
    seg.pOverallMbMap =
        Alloc<uint16_t>(memory, total, "pSliceSeg->pOverallMbMap");
    if (!seg.pOverallMbMap)
      return 1;
  } else {
    memset(seg.pOverallMbMap, 0, total * sizeof(uint16_t));
  }
  seg.uiSliceMode = mode;
  seg.iMbWidth = static_cast<int16_t>(mb_width);
  seg.iMbHeight = static_cast<int16_t>(mb_height);
  seg.iMbNumInFrame = total;
  seg.iMaxSliceNumConstraint = kMaxSlicesNum;
  if (mode == SM_SINGLE_SLICE) {
    seg.iSliceNumInFrame = 1;
    seg.uiSliceSizeConstraint = kDefaultSliceSize;
    return 0;
  }
  seg.iSliceNumInFrame = GetInitialSliceNum(argument);
  if (mode == SM_SIZELIMITED_SLICE) {
    if (argument->uiSliceSizeConstraint == 0)
      return 1;
    seg.uiSliceSizeConstraint =
        static_cast<int32_t>(argument->uiSliceSizeConstraint);
  } else {
    seg.uiSliceSizeConstraint = kDefaultSliceSize;
  }
  AssignMbMapMultipleSlices(layer, argument);
  return 0;
}

void UninitSliceSegment(TagDqLayer* layer, CMemoryAlign* memory) {
  Free(memory, layer->sSliceEncCtx.pOverallMbMap, "pSliceSeg->pOverallMbMap");
  memset(&layer->sSliceEncCtx, 0, sizeof(layer->sSliceEncCtx));
}

int32_t GetCurrentSliceNum(const TagDqLayer* layer) {
  return layer->sSliceEncCtx.iSliceNumInFrame;
}

uint16_t QvsMbToSliceIdc(const TagDqLayer* layer, int32_t mb) {
  const SlicepEncCtx_s& seg = layer->sSliceEncCtx;
  if (mb < 0 || mb >= seg.iMbNumInFrame || !seg.pOverallMbMap)
    return 0xFFFF;
  return seg.pOverallMbMap[mb];
}

int32_t QvsGetNextMbOfSlice(const TagDqLayer* layer, int32_t mb) {
  const SlicepEncCtx_s& seg = layer->sSliceEncCtx;
  if (mb < 0 || mb >= seg.iMbNumInFrame)
    return -1;
  const uint16_t slice = seg.pOverallMbMap[mb];
  for (int32_t next = mb + 1; next < seg.iMbNumInFrame; ++next)
    if (seg.pOverallMbMap[next] == slice)
      return next;
  return -1;
}

int32_t InitSliceBoundaryInfo(TagDqLayer* layer,
                              const SSliceArgument* argument,
                              int32_t count) {
  if (!layer->pFirstMbIdxOfSlice || !layer->pCountMbNumInSlice)
    return 4;
  const int32_t total = layer->iMbWidth * layer->iMbHeight;
  const int32_t mode = argument->uiSliceMode;
  int32_t first = 0;
  for (int32_t s = 0; s < count; ++s) {
    if (mode == SM_SINGLE_SLICE || mode == SM_SIZELIMITED_SLICE) {
      layer->pFirstMbIdxOfSlice[s] = 0;
      layer->pCountMbNumInSlice[s] = total;
      continue;
    }
    if (mode == SM_RASTER_SLICE && argument->uiSliceMbNum[0] == 0) {
      layer->pFirstMbIdxOfSlice[s] = s * layer->iMbWidth;
      layer->pCountMbNumInSlice[s] = layer->iMbWidth;
      continue;
    }
    if (first >= total)
      return 4;
    layer->pFirstMbIdxOfSlice[s] = first;
    layer->pCountMbNumInSlice[s] =
        static_cast<int32_t>(argument->uiSliceMbNum[s]);
    first += layer->pCountMbNumInSlice[s];
  }
  return 0;
}

void UpdateMbNeighbor(TagDqLayer* layer,
                      TagMB* mb,
                      int32_t mb_width,
                      uint16_t slice) {
  const int32_t x = mb->iMbX, y = mb->iMbY, i = mb->iMbXY;
  auto same = [&](int32_t index) {
    return QvsMbToSliceIdc(layer, index) == slice;
  };
  // Written only when changed: with slice threads, the frame thread has
  // set them and a neighbouring slice's filter reads them.
  if (mb->uiSliceIdc != slice)
    mb->uiSliceIdc = slice;
  uint8_t avail = 0;
  if (x > 0 && same(i - 1))
    avail |= LEFT_MB_POS;
  if (y > 0 && same(i - mb_width))
    avail |= TOP_MB_POS;
  if (x < mb_width - 1 && y > 0 && same(i - mb_width + 1))
    avail |= TOPRIGHT_MB_POS;
  if (x > 0 && y > 0 && same(i - mb_width - 1))
    avail |= TOPLEFT_MB_POS;
  if (mb->uiNeighborAvail != avail)
    mb->uiNeighborAvail = avail;
}

void UpdateMbListNeighborParallel(TagDqLayer* layer,
                                  TagMB* mbs,
                                  int32_t slice) {
  const SlicepEncCtx_s& seg = layer->sSliceEncCtx;
  for (int32_t i = 0; i < seg.iMbNumInFrame; ++i) {
    if (seg.pOverallMbMap[i] == slice)
      UpdateMbNeighbor(layer, &mbs[i], layer->iMbWidth,
                       static_cast<uint16_t>(slice));
  }
}

int32_t InitSliceInLayer(TagDqLayer* layer,
                         CMemoryAlign* memory,
                         const SSliceArgument* argument) {
  if (InitSliceSegment(layer, memory, argument, layer->iMbWidth,
                       layer->iMbHeight) != 0) {
    return 1;
  }
  const int32_t slots = std::max(1, layer->iMaxSliceNum);
  layer->pFirstMbIdxOfSlice =
      Alloc<int32_t>(memory, slots, "pFirstMbIdxOfSlice");
  layer->pCountMbNumInSlice =
      Alloc<int32_t>(memory, slots, "pCountMbNumInSlice");
  if (!layer->pFirstMbIdxOfSlice || !layer->pCountMbNumInSlice)
    return 1;
  const int32_t planned = std::min(slots, GetCurrentSliceNum(layer));
  return InitSliceBoundaryInfo(layer, argument, planned) == 0 ? 0 : 1;
}

void UninitSliceInLayer(TagDqLayer* layer, CMemoryAlign* memory) {
  UninitSliceSegment(layer, memory);
  Free(memory, layer->pFirstMbIdxOfSlice, "pFirstMbIdxOfSlice");
  Free(memory, layer->pCountMbNumInSlice, "pCountMbNumInSlice");
}

bool AddSliceBoundary(TagDqLayer* layer, int32_t first_mb, int32_t end_mb) {
  SlicepEncCtx_s& seg = layer->sSliceEncCtx;
  const int32_t next = seg.iSliceNumInFrame;
  // New slots beyond the planned ones come with slot growth.
  if (next >= layer->iMaxSliceNum || next >= seg.iMaxSliceNumConstraint)
    return false;
  for (int32_t i = first_mb; i <= end_mb && i < seg.iMbNumInFrame; ++i)
    seg.pOverallMbMap[i] = static_cast<uint16_t>(next);
  layer->pFirstMbIdxOfSlice[next] = first_mb;
  layer->pCountMbNumInSlice[next] = end_mb - first_mb + 1;
  seg.iSliceNumInFrame = next + 1;
  return true;
}

bool DynSlcJudgeSliceBoundaryStepBack(TagQvsEncCtx* ctx,
                                      TagSlice* slice,
                                      TagMB* mb,
                                      TagDynamicSlicingStack* stack) {
  TagDqLayer* layer = CurrentLayer(ctx);
  const SlicepEncCtx_s& seg = layer->sSliceEncCtx;
  const int32_t index = mb->iMbXY;
  // One thread codes the whole picture as one partition.
  const int32_t end = seg.iMbNumInFrame - 1;
  if (index == 0 || seg.pOverallMbMap[index - 1] != seg.pOverallMbMap[index])
    return false;
  if (index >= end)
    return false;
  const int32_t bytes = (stack->iCurrentPos - stack->iStartPos + 7) >> 3;
  if (bytes <= seg.uiSliceSizeConstraint - 100)
    return false;
  Qv264Log(&ctx->sLogCtx, Qv264Common::kQv264LogDebug,
           "DynSlcJudgeSliceBoundaryStepBack: AddSliceBoundary: "
           "iCurMbIdx=%d, uiLen=%d, iSliceIdx=%d",
           index, bytes, slice->iSliceIdx);
  return AddSliceBoundary(layer, index, end);
}

void ResetSizeLimitedSlices(TagDqLayer* layer) {
  SlicepEncCtx_s& seg = layer->sSliceEncCtx;
  if (seg.uiSliceMode != SM_SIZELIMITED_SLICE || !seg.pOverallMbMap)
    return;
  memset(seg.pOverallMbMap, 0, seg.iMbNumInFrame * sizeof(uint16_t));
  seg.iSliceNumInFrame = 1;
  layer->pFirstMbIdxOfSlice[0] = 0;
  layer->pCountMbNumInSlice[0] = seg.iMbNumInFrame;
}

void UpdateQpForOverflow(TagMB* mb, int32_t chroma_qp_offset) {
  mb->uiLumaQp = static_cast<uint8_t>(mb->uiLumaQp + 2);
  mb->uiChromaQp =
      g_kuiChromaQpTable[std::clamp(mb->uiLumaQp + chroma_qp_offset, 0, 51)];
}

namespace {

// The macroblock loop of an I slice; `dynamic` ends the slice before the
// macroblock that would take it past its byte budget.
int32_t IntraLoop(TagQvsEncCtx* ctx, TagSlice* slice, bool dynamic) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  TagDqLayer* layer = CurrentLayer(ctx);
  TagMbCache* cache = &slice->sMbCacheInfo;
  const int32_t total = layer->iMbWidth * layer->iMbHeight;
  const int32_t offset = ctx->iChromaQpIndexOffset;
  auto write = reinterpret_cast<PWriteMbSyntaxFunc>(t->pfWriteMbSyntax);
  auto stash = reinterpret_cast<PStashMbStatusFunc>(t->pfStashMbStatus);
  auto pop = reinterpret_cast<PStashPopMbStatusFunc>(t->pfStashPopMbStatus);
  auto mb_init = reinterpret_cast<PRcMbInitFunc>(t->pfRcMbInit);
  auto mb_update = reinterpret_cast<PRcMbInfoUpdateFunc>(t->pfRcMbInfoUpdate);
  const bool cavlc = stash != nullptr;
  if (!write)
    return 4;  // no macroblock writer installed
  TagDynamicSlicingStack stack = {};
  stack.iStartPos = GetBsPosCavlc(slice);
  TagQvsMD md;
  int32_t index = slice->iFirstMbInSlice;
  int32_t done = 0, last = index;
  while (done < total && index >= 0 && index < total) {
    TagMB* mb = &layer->sMbDataP[index];
    if (cavlc)
      stash(&stack, slice, 0);
    if (mb_init) {
      mb_init(ctx, mb, slice);
    } else {
      mb->uiLumaQp = static_cast<uint8_t>(ctx->iFrameQp);
      mb->uiChromaQp =
          g_kuiChromaQpTable[std::clamp(ctx->iFrameQp + offset, 0, 51)];
    }
    QvsMdIntraInit(ctx, mb, cache);
    for (;;) {
      md.iLambda = g_kiQpCostTable[mb->uiLumaQp];
      QvsMdIntraMb(ctx, &md, mb, cache);
      UpdateNonZeroCountCache(mb, cache);
      const int32_t result = write(ctx, slice, mb);
      if (result == 0)
        break;
      if (result != kEncReturnVlcOverflow || !cavlc)
        return result;
      if (mb->uiLumaQp > 49)
        return result;
      pop(&stack, slice);
      UpdateQpForOverflow(mb, offset);
      QvsMdIntraInit(ctx, mb, cache);
    }
    if (dynamic) {
      stack.iCurrentPos = GetBsPosCavlc(slice);
      if (DynSlcJudgeSliceBoundaryStepBack(ctx, slice, mb, &stack)) {
        pop(&stack, slice);
        slice->iCountMbNumInSlice = index - slice->iFirstMbInSlice;
        return 0;
      }
    }
    if (mb->uiSliceIdc != slice->iSliceIdx)
      mb->uiSliceIdc = static_cast<uint16_t>(slice->iSliceIdx);
    if (mb_update)
      mb_update(ctx, mb, md.iCostLuma, slice);
    ++done;
    last = index;
    index = QvsGetNextMbOfSlice(layer, index);
  }
  slice->iCountMbNumInSlice = last - slice->iFirstMbInSlice + 1;
  return 0;
}

}  // namespace

int32_t QvsISliceMdEnc(TagQvsEncCtx* ctx, TagSlice* slice) {
  return IntraLoop(ctx, slice, false);
}

int32_t QvsISliceMdEncDynamic(TagQvsEncCtx* ctx, TagSlice* slice) {
  return IntraLoop(ctx, slice, true);
}

namespace {

// The decision P slices use until inter mode decision is installed: the
// macroblock is skipped with the zero vector, its reconstruction the
// co-located reference block.
void QvsMdInterMbSkipOnly(TagQvsEncCtx* ctx,
                          TagQvsMD* md,
                          TagSlice* slice,
                          TagMB* mb,
                          TagMbCache* cache) {
  TagDqLayer* layer = CurrentLayer(ctx);
  const TagPicture* ref = ctx->pLastRef[ctx->uiDependencyId];
  mb->uiMbType = MB_TYPE_SKIP;
  mb->uiCbp = 0;
  memset(mb->pNonZeroCount, 0, 24);
  for (int b = 0; b < 16; ++b)
    mb->sMv[b] = SMVUnitXY{0, 0};
  memset(mb->pRefIndex, 0, 4);
  mb->sP16x16Mv = SMVUnitXY{0, 0};
  *mb->pSadCost = 0;
  md->iCostLuma = 0;
  md->iCostSkipMb = 0;
  for (int p = 0; p < 3; ++p) {
    const int shift = p ? 3 : 4, size = 1 << shift;
    const int32_t stride = layer->iCsStride[p];
    const int32_t at =
        (mb->iMbY << shift) * ref->iLineSize[p] + (mb->iMbX << shift);
    for (int y = 0; y < size; ++y)
      memcpy(cache->pDecMb[p] + y * stride,
             ref->pData[p] + at + y * ref->iLineSize[p], size);
  }
}

}  // namespace

void OutputPMbWithoutConstructCsRsNoCopy(TagQvsEncCtx* ctx,
                                         TagDqLayer* layer,
                                         TagSlice* slice,
                                         TagMB* mb) {
  if (!IsInterMb(mb->uiMbType) || (mb->uiMbType & MB_TYPE_SKIP) ||
      mb->uiMbType == MB_TYPE_INTRA_BL) {
    return;
  }
  TagQvsFuncPointerList* t = ctx->pFuncList;
  TagMbCache* cache = &slice->sMbCacheInfo;
  int16_t* coefficients = cache->pCoeffLevel;
  Qv264IDctT4RecOnMb(cache->pDecMb[0], layer->iCsStride[0], cache->pDecMb[0],
                     layer->iCsStride[0], coefficients, t->pfIdctFour4x4Rec);
  for (int plane = 1; plane <= 2; ++plane) {
    t->pfIdctFour4x4Rec(cache->pDecMb[plane], layer->iCsStride[plane],
                        cache->pDecMb[plane], layer->iCsStride[plane],
                        coefficients + 256 + 64 * (plane - 1));
  }
}

namespace {

int32_t InterLoop(TagQvsEncCtx* ctx,
                  TagSlice* slice,
                  TagQvsMD* md,
                  bool dynamic) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  TagDqLayer* layer = CurrentLayer(ctx);
  TagMbCache* cache = &slice->sMbCacheInfo;
  const int32_t total = layer->iMbWidth * layer->iMbHeight;
  const int32_t offset = ctx->iChromaQpIndexOffset;
  auto write = reinterpret_cast<PWriteMbSyntaxFunc>(t->pfWriteMbSyntax);
  auto stash = reinterpret_cast<PStashMbStatusFunc>(t->pfStashMbStatus);
  auto pop = reinterpret_cast<PStashPopMbStatusFunc>(t->pfStashPopMbStatus);
  auto mb_init = reinterpret_cast<PRcMbInitFunc>(t->pfRcMbInit);
  auto mb_update = reinterpret_cast<PRcMbInfoUpdateFunc>(t->pfRcMbInfoUpdate);
  auto fill = reinterpret_cast<PFillInterNeighbourCacheFunc>(
      t->pfFillInterNeighbourCache);
  auto decide =
      t->pfInterMbDecision
          ? reinterpret_cast<PInterMbDecisionFunc>(t->pfInterMbDecision)
          : &QvsMdInterMbSkipOnly;
  const bool cavlc = stash != nullptr;
  if (!write)
    return 4;  // no macroblock writer installed
  TagPicture* pic = layer->pDecPic;
  uint16_t* mvd_centre = ctx->pMvdCostTable
                             ? ctx->pMvdCostTable + ctx->iMvdCostTableStride / 2
                             : nullptr;
  TagDynamicSlicingStack stack = {};
  stack.iStartPos = GetBsPosCavlc(slice);
  slice->iMbSkipRun = 0;
  int32_t index = slice->iFirstMbInSlice;
  int32_t done = 0, last = index;
  while (done < total && index >= 0 && index < total) {
    TagMB* mb = &layer->sMbDataP[index];
    if (cavlc)
      stash(&stack, slice, slice->iMbSkipRun);
    if (mb_init) {
      mb_init(ctx, mb, slice);
    } else {
      mb->uiLumaQp = static_cast<uint8_t>(ctx->iFrameQp);
      mb->uiChromaQp =
          g_kuiChromaQpTable[std::clamp(ctx->iFrameQp + offset, 0, 51)];
    }
    QvsMdIntraInit(ctx, mb, cache);
    QvsMdInterInit(ctx, mb, cache);
    if (fill)
      fill(cache, mb, layer->iMbWidth, ctx->pVaaBackgroundMbFlag);
    for (;;) {
      QvsInitInterMDStruc(mb, mvd_centre, ctx->iMvdCostTableStride, md);
      decide(ctx, md, slice, mb, cache);
      if (pic && pic->uiRefMbType && cache->pEncSad)
        QvsMdInterSaveSadAndRefMbType(pic->uiRefMbType, cache, mb, md);
      UpdateNonZeroCountCache(mb, cache);
      const int32_t result = write(ctx, slice, mb);
      if (result == 0)
        break;
      if (result != kEncReturnVlcOverflow || !cavlc)
        return result;
      if (mb->uiLumaQp > 49)
        return result;
      slice->iMbSkipRun = pop(&stack, slice);
      UpdateQpForOverflow(mb, offset);
      QvsMdIntraInit(ctx, mb, cache);
      QvsMdInterInit(ctx, mb, cache);
      if (fill)
        fill(cache, mb, layer->iMbWidth, ctx->pVaaBackgroundMbFlag);
    }
    if (dynamic) {
      stack.iCurrentPos = GetBsPosCavlc(slice);
      if (DynSlcJudgeSliceBoundaryStepBack(ctx, slice, mb, &stack)) {
        slice->iMbSkipRun = pop(&stack, slice);
        slice->iCountMbNumInSlice = index - slice->iFirstMbInSlice;
        if (slice->iMbSkipRun)
          BsWriteUE(slice->pSliceBsa, static_cast<uint32_t>(slice->iMbSkipRun));
        return 0;
      }
    }
    if (mb->uiSliceIdc != slice->iSliceIdx)
      mb->uiSliceIdc = static_cast<uint16_t>(slice->iSliceIdx);
    OutputPMbWithoutConstructCsRsNoCopy(ctx, layer, slice, mb);
    if (mb_update)
      mb_update(ctx, mb, md->iCostLuma, slice);
    ++done;
    last = index;
    index = QvsGetNextMbOfSlice(layer, index);
  }
  slice->iCountMbNumInSlice = last - slice->iFirstMbInSlice + 1;
  if (slice->iMbSkipRun)
    BsWriteUE(slice->pSliceBsa, static_cast<uint32_t>(slice->iMbSkipRun));
  return 0;
}

}  // namespace

int32_t QvsMdInterMbLoop(TagQvsEncCtx* ctx, TagSlice* slice, TagQvsMD* md) {
  return InterLoop(ctx, slice, md, false);
}

int32_t QvsMdInterMbLoopOverDynamicSlice(TagQvsEncCtx* ctx,
                                         TagSlice* slice,
                                         TagQvsMD* md) {
  return InterLoop(ctx, slice, md, true);
}

int32_t QvsPSliceMdEnc(TagQvsEncCtx* ctx, TagSlice* slice, bool /*highest*/) {
  // Slice tasks share the decision the frame thread prepared.
  if (!SliceTasksRunning(ctx))
    QvsInitInterDecisionForSlice(ctx);
  TagQvsMD md;
  memset(&md, 0, sizeof(md));
  md.bMdUsingSad = ctx->pSvcParam->iComplexityMode == LOW_COMPLEXITY;
  return QvsMdInterMbLoop(ctx, slice, &md);
}

int32_t QvsCodePSlice(TagQvsEncCtx* ctx, TagSlice* slice) {
  return QvsPSliceMdEnc(ctx, slice, true);
}

int32_t QvsCodePOverDynamicSlice(TagQvsEncCtx* ctx, TagSlice* slice) {
  QvsInitInterDecisionForSlice(ctx);
  TagQvsMD md;
  memset(&md, 0, sizeof(md));
  md.bMdUsingSad = ctx->pSvcParam->iComplexityMode == LOW_COMPLEXITY;
  return QvsMdInterMbLoopOverDynamicSlice(ctx, slice, &md);
}

int32_t QvsCodeSliceData(TagQvsEncCtx* ctx,
                         TagBitStringAux* bs,
                         const TagSliceHeaderExt* header,
                         const TagPicture* src,
                         const TagPicture* ref,
                         TagPicture* rec) {
  const TagSliceHeader& h = header->sSliceHeader;
  if (h.pPps->bEntropyCodingModeFlag && !ctx->pCabacInitStates)
    return 4;
  TagDqLayer* layer = CurrentLayer(ctx);
  if (src->iLineSize[0] != layer->iEncStride[0] ||
      rec->iLineSize[0] != layer->iCsStride[0]) {
    return 4;
  }
  const uint16_t index = QvsMbToSliceIdc(layer, h.iFirstMbInSlice);
  if (index == 0xFFFF || index >= layer->iMaxSliceNum)
    return 4;
  TagSlice* slice = &layer->sSliceBuffer[index];
  slice->iSliceIdx = index;
  slice->pSliceBsa = bs;
  slice->eSliceType = h.eSliceType;
  slice->iFirstMbInSlice = h.iFirstMbInSlice;
  slice->iMbSkipRun = 0;
  slice->uiLastMbQp =
      static_cast<uint8_t>(h.pPps->iPicInitQp + h.iSliceQpDelta);
  // Slice tasks find them set by the frame thread.
  if (layer->pEncPic != src)
    layer->pEncPic = const_cast<TagPicture*>(src);
  if (layer->pDecPic != rec)
    layer->pDecPic = rec;
  UpdateMbListNeighborParallel(layer, layer->sMbDataP, index);
  if (h.eSliceType != I_SLICE && !ref)
    return 4;
  if (h.pPps->bEntropyCodingModeFlag) {
    QvsInitSliceCabac(ctx, slice, header->uiCabacInitIdc,
                      h.pPps->bTransform8x8ModeFlag);
  }
  if (h.eSliceType != I_SLICE) {
    const bool dynamic =
        layer->sSliceEncCtx.uiSliceMode == SM_SIZELIMITED_SLICE;
    const int32_t result = dynamic ? QvsCodePOverDynamicSlice(ctx, slice)
                                   : QvsCodePSlice(ctx, slice);
    if (dynamic && result == 0)
      layer->pCountMbNumInSlice[index] = slice->iCountMbNumInSlice;
    return QvsFinishSliceData(slice, result);
  }
  const bool size_limited =
      layer->sSliceEncCtx.uiSliceMode == SM_SIZELIMITED_SLICE;
  const int32_t result = size_limited ? QvsISliceMdEncDynamic(ctx, slice)
                                      : QvsISliceMdEnc(ctx, slice);
  if (size_limited && result == 0)
    layer->pCountMbNumInSlice[index] = slice->iCountMbNumInSlice;
  return QvsFinishSliceData(slice, result);
}

}  // namespace Qv264Enc
