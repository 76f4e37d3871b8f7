/*
 * Splits a layer's picture into slices and codes the macroblocks of each one into a bit stream.
 * InitSliceInLayer builds the macroblock-to-slice map and the arrays of slice starts and counts;
 * the map then decides which neighbours a macroblock may use and where a slice stops.
 * QvsCodeSliceData finds the slot through the map, QvsCodeSliceDataInSlot prepares it and enters
 * the intra or inter loop, and the loop decides, writes and, on overflow, codes a macroblock
 * again. Size-limited slices start as one run per partition and are cut while they are coded, so
 * the map changes during coding in that mode. The layer holds the state that slice threads share:
 * each works on its own partition, and the slice total is raised under a lock.
 */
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

// Stored for the modes that do not cut by size; their loops run with `dynamic` false and do not
// compare against it.
constexpr int32_t kDefaultSliceSize = 1200;

template <typename T>
T* Alloc(CMemoryAlign* memory, uint32_t count, const char* tag) {
  return static_cast<T*>(memory->QvsMallocz(count * sizeof(T), tag));
}

// The pointer is taken by reference and cleared, so a second release of the same layer finds null
// and frees nothing.
template <typename T>
void Free(CMemoryAlign* memory, T*& block, const char* tag) {
  if (block)
    memory->QvsFree(block, tag);
  block = nullptr;
}

// Everything below works on the layer chosen by uiDependencyId, so the context must point at the
// right layer before a slice is coded.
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
    // How many slices a byte budget gives is unknown before coding, so this is the upper limit;
    // the partition set-up later replaces it with the number of runs in use.
    case SM_SIZELIMITED_SLICE:
      return kMaxSlicesNum;
    default:
      return -1;
  }
}

// Reads the picture size and slice count from the segment, which InitSliceSegment must have filled
// in before the call.
void AssignMbMapMultipleSlices(TagDqLayer* layer,
                               const SSliceArgument* argument) {
  SlicepEncCtx_s& seg = layer->sSliceEncCtx;
  const int32_t total = seg.iMbNumInFrame;
  // The map of a size-limited layer is written by the partition set-up and by each cut instead.
  if (argument->uiSliceMode == SM_SIZELIMITED_SLICE)
    return;
  // A new version makes each slot rebuild its neighbour availability the next time it codes a
  // fixed slice.
  ++seg.uiMapVersion;
  // In raster mode a first count of 0 asks for one slice per macroblock row: at a width of 20,
  // macroblock 45 falls in slice 45 / 20 = 2.
  if (argument->uiSliceMode == SM_RASTER_SLICE &&
      argument->uiSliceMbNum[0] == 0) {
    const int32_t w = seg.iMbWidth;
    for (int32_t i = 0; i < total; ++i)
      seg.pOverallMbMap[i] = static_cast<uint16_t>(i / w);
    // The number of rows overrides the slice count taken from the argument.
    seg.iSliceNumInFrame = seg.iMbHeight;
    return;
  }
  // The counts are laid end to end: 30, 40 and 30 give macroblocks 0 to 29 to slice 0, 30 to 69 to
  // slice 1 and 70 to 99 to slice 2. The bound on `mb` keeps counts that add up to more than the
  // picture from writing past the map.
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
  // A map of another picture size has the wrong length, so the whole segment is dropped and a new
  // map is allocated below.
  if (seg.iMbNumInFrame != total)
    UninitSliceSegment(layer, memory);
  if (!seg.pOverallMbMap) {
    seg.pOverallMbMap =
        Alloc<uint16_t>(memory, total, "pSliceSeg->pOverallMbMap");
    if (!seg.pOverallMbMap)
      return 1;
  } else {
    // A map of the right size is reused, but cleared, because single-slice mode returns below
    // without writing it and needs index 0 throughout.
    memset(seg.pOverallMbMap, 0, total * sizeof(uint16_t));
  }
  ++seg.uiMapVersion;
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
    // With a budget of 0 the boundary test would hold after every macroblock but a slice's first,
    // so the setting is refused.
    if (argument->uiSliceSizeConstraint == 0)
      return 1;
    seg.uiSliceSizeConstraint =
        static_cast<int32_t>(argument->uiSliceSizeConstraint);
  } else {
    seg.uiSliceSizeConstraint = kDefaultSliceSize;
  }
  // Comes last because it reads the sizes and slice count set above, and for row slices replaces
  // that count.
  AssignMbMapMultipleSlices(layer, argument);
  return 0;
}

void UninitSliceSegment(TagDqLayer* layer, CMemoryAlign* memory) {
  Free(memory, layer->sSliceEncCtx.pOverallMbMap, "pSliceSeg->pOverallMbMap");
  // Clearing the whole segment also sets the macroblock count to 0, so later lookups answer 0xFFFF
  // or -1 instead of touching the freed map.
  memset(&layer->sSliceEncCtx, 0, sizeof(layer->sSliceEncCtx));
}

int32_t GetCurrentSliceNum(const TagDqLayer* layer) {
  return layer->sSliceEncCtx.iSliceNumInFrame;
}

uint16_t QvsMbToSliceIdc(const TagDqLayer* layer, int32_t mb) {
  const SlicepEncCtx_s& seg = layer->sSliceEncCtx;
  // The 0xFFFF answer cannot be mistaken for a slice, since AddSliceBoundary refuses indexes above
  // 0xFFFE.
  if (mb < 0 || mb >= seg.iMbNumInFrame || !seg.pOverallMbMap)
    return 0xFFFF;
  return seg.pOverallMbMap[mb];
}

int32_t QvsGetNextMbOfSlice(const TagDqLayer* layer, int32_t mb) {
  const SlicepEncCtx_s& seg = layer->sSliceEncCtx;
  if (mb < 0 || mb >= seg.iMbNumInFrame)
    return -1;
  // Every slice is a run of macroblocks in raster order: past its end
  // only the first macroblock of the next slice is looked at, whose slice
  // index no other thread rewrites while slices are coded.
  const int32_t next = mb + 1;
  // The bound is tested first, so the last macroblock of the picture does not read past the map.
  // With slice 0 covering 0 to 29, macroblock 28 leads to 29, and 29 leads to -1 because map entry
  // 30 holds 1.
  if (next < seg.iMbNumInFrame &&
      seg.pOverallMbMap[next] == seg.pOverallMbMap[mb]) {
    return next;
  }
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
    // These slots start out spanning the whole picture. For a size-limited layer the partition
    // set-up and the cuts store the real ranges later.
    if (mode == SM_SINGLE_SLICE || mode == SM_SIZELIMITED_SLICE) {
      layer->pFirstMbIdxOfSlice[s] = 0;
      layer->pCountMbNumInSlice[s] = total;
      continue;
    }
    // Must use the same rule as the map: at a width of 20, row slice 3 starts at macroblock 60 and
    // holds 20.
    if (mode == SM_RASTER_SLICE && argument->uiSliceMbNum[0] == 0) {
      layer->pFirstMbIdxOfSlice[s] = s * layer->iMbWidth;
      layer->pCountMbNumInSlice[s] = layer->iMbWidth;
      continue;
    }
    // A slice that would start past the picture means the counts do not fit it: with 100
    // macroblocks and counts 60, 40 and 10, the third would start at 100, and the call fails.
    if (first >= total)
      return 4;
    layer->pFirstMbIdxOfSlice[s] = first;
    layer->pCountMbNumInSlice[s] =
        static_cast<int32_t>(argument->uiSliceMbNum[s]);
    // The running sum keeps the slices adjacent, matching the runs the map was filled with.
    first += layer->pCountMbNumInSlice[s];
  }
  return 0;
}

// H.264 predicts only from neighbours in the same slice, so a neighbour counts as available when
// it lies inside the picture and the map gives it the same slice index.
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
  // The column test is needed beside the slice test: at a width of 20, macroblock 40 is in column
  // 0, and index 39 is the end of the row above, which may well belong to the same slice.
  if (x > 0 && same(i - 1))
    avail |= LEFT_MB_POS;
  if (y > 0 && same(i - mb_width))
    avail |= TOP_MB_POS;
  // In the last column the index above and to the right wraps to the start of the current row: at
  // a width of 20, macroblock 39 would give 20.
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
  // Scans the whole map but writes only the macroblocks of its own slice, so the slices can be
  // prepared one by one in any order.
  for (int32_t i = 0; i < seg.iMbNumInFrame; ++i) {
    if (seg.pOverallMbMap[i] == slice)
      UpdateMbNeighbor(layer, &mbs[i], layer->iMbWidth,
                       static_cast<uint16_t>(slice));
  }
}

// The segment comes first, because the planned slice count used for the boundary arrays is read
// from it. After a failure, whatever was allocated stays in the layer until UninitSliceInLayer
// frees it.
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
  // The plan can exceed the slots, as with the upper limit returned for size-limited slices, so it
  // is cut down to the length of the arrays.
  const int32_t planned = std::min(slots, GetCurrentSliceNum(layer));
  return InitSliceBoundaryInfo(layer, argument, planned) == 0 ? 0 : 1;
}

void UninitSliceInLayer(TagDqLayer* layer, CMemoryAlign* memory) {
  UninitSliceSegment(layer, memory);
  Free(memory, layer->pFirstMbIdxOfSlice, "pFirstMbIdxOfSlice");
  Free(memory, layer->pCountMbNumInSlice, "pCountMbNumInSlice");
}

namespace {

// Availability of a macroblock of a size-limited slice that starts at
// `first`: the slice runs on from there, so a neighbour is in it when it
// does not lie before `first`. Nothing of another partition is read.
void UpdateMbNeighbourInRun(TagDqLayer* layer,
                            TagMB* mb,
                            int32_t first,
                            uint16_t slice) {
  const int32_t w = layer->iMbWidth;
  const int32_t x = mb->iMbX, y = mb->iMbY, i = mb->iMbXY;
  if (mb->uiSliceIdc != slice)
    mb->uiSliceIdc = slice;
  uint8_t avail = 0;
  // With a width of 20 and a slice starting at 45, macroblock 64 has its left neighbour 63 and
  // top-right 45 in the slice, but not its top 44 or top-left 43.
  if (x > 0 && i - 1 >= first)
    avail |= LEFT_MB_POS;
  if (y > 0 && i - w >= first)
    avail |= TOP_MB_POS;
  if (x < w - 1 && y > 0 && i - w + 1 >= first)
    avail |= TOPRIGHT_MB_POS;
  if (x > 0 && y > 0 && i - w - 1 >= first)
    avail |= TOPLEFT_MB_POS;
  if (mb->uiNeighborAvail != avail)
    mb->uiNeighborAvail = avail;
}

int32_t PartitionCount(const TagDqLayer* layer) {
  // An uncut layer counts as one partition, so slice indexes then step by 1.
  return std::max(1, layer->iPartitionNum);
}

}  // namespace

void QvsInitCurrentDlayerMltslc(TagDqLayer* layer, int32_t partitions) {
  SlicepEncCtx_s& seg = layer->sSliceEncCtx;
  if (seg.uiSliceMode != SM_SIZELIMITED_SLICE || !seg.pOverallMbMap)
    return;
  const int32_t total = seg.iMbNumInFrame;
  const int32_t n = std::clamp(partitions, 1, kMaxPartitions);
  // Uses fewer runs than requested when the picture is tiny: 5 macroblocks over 4 partitions would
  // leave 1 each, so a single run takes them all.
  int32_t ranges = std::min(n, kMaxSlicesNum);
  if (total / ranges < 2)
    ranges = 1;
  // The last run takes the remainder: 100 macroblocks in 3 runs give 0 to 32, 33 to 65 and 66 to
  // 99.
  const int32_t per = total / ranges;
  // Stays at the requested number even when one run holds everything, because slice indexes step
  // by it and a slice's partition is its index modulo this value.
  layer->iPartitionNum = n;
  for (int32_t p = 0; p < kMaxPartitions; ++p) {
    int32_t first = 0, end = -1;  // unused partitions hold no macroblock
    if (p < ranges) {
      first = p * per;
      end = p == ranges - 1 ? total - 1 : first + per - 1;
    }
    layer->iFirstMbIdxOfPartition[p] = first;
    layer->iEndMbIdxOfPartition[p] = end;
    // One before the first macroblock means that nothing of the partition has been coded yet.
    layer->iLastCodedMbIdxOfPartition[p] = first - 1;
    layer->iCodedSliceNumOfPartition[p] = 0;
    for (int32_t i = first; i <= end; ++i) {
      seg.pOverallMbMap[i] = static_cast<uint16_t>(p);
      if (layer->sMbDataP)
        UpdateMbNeighbourInRun(layer, &layer->sMbDataP[i], first,
                               static_cast<uint16_t>(p));
    }
    // The boundary arrays have iMaxSliceNum entries, so a run without a slot of its own is not
    // recorded there.
    if (p < ranges && p < layer->iMaxSliceNum && layer->pFirstMbIdxOfSlice) {
      layer->pFirstMbIdxOfSlice[p] = first;
      layer->pCountMbNumInSlice[p] = end - first + 1;
    }
  }
  // Counts only runs that hold macroblocks; each later cut adds one.
  seg.iSliceNumInFrame = ranges;
}

void ResetSizeLimitedSlices(TagDqLayer* layer) {
  QvsInitCurrentDlayerMltslc(layer, 1);
}

void UpdateMbNeighbourInfoForNextSlice(TagDqLayer* layer,
                                       TagMB* mbs,
                                       int32_t first,
                                       int32_t last) {
  // Past one row (and one more macroblock when the slice starts inside a
  // row) every neighbour lies inside the slice, as the partition's set-up
  // left it.
  const int32_t w = layer->iMbWidth;
  // At a width of 20, a slice starting at 45 needs 21 macroblocks redone, 45 to 65: the top-left
  // of 65 is 44, outside the slice, while that of 66 is 45, inside it. A slice starting at 40
  // needs only its 20.
  const int32_t span = w + (first % w != 0 ? 1 : 0);
  const uint16_t slice = layer->sSliceEncCtx.pOverallMbMap[first];
  for (int32_t i = first; i <= last && i < first + span; ++i)
    UpdateMbNeighbourInRun(layer, &mbs[i], first, slice);
}

bool AddSliceBoundary(TagQvsEncCtx* ctx,
                      TagDqLayer* layer,
                      TagSlice* slice,
                      int32_t first_mb,
                      int32_t end_mb) {
  SlicepEncCtx_s& seg = layer->sSliceEncCtx;
  const int32_t n = PartitionCount(layer);
  // Stepping by the number of partitions keeps indexes unique without coordination between
  // threads: with 4 partitions, partition 1 uses slices 1, 5, 9 and so on, and index % 4 gives the
  // partition back.
  const int32_t index = slice->iSliceIdx + n;
  TagSlice* next;
  if (n > 1 && layer->bThreadSlcBufferFlag) {
    // The thread's next free slot; its list grows before each slice.
    TagSliceThreadInfo& info = layer->sSliceThreadInfo[slice->iSliceIdx % n];
    const int32_t k = info.iCodedSliceNumInThread + 1;
    // Index 0xFFFF is kept free because the map's lookup uses it for "no slice".
    if (k >= info.iMaxSliceNumInThread || index > 0xFFFE)
      return false;
    next = &info.pSliceInThread[k];
  } else {
    // New slots beyond the planned ones come with slot growth.
    if (index >= layer->iMaxSliceNum || index >= seg.iMaxSliceNumConstraint)
      return false;
    next = &layer->sSliceBuffer[index];
    layer->pFirstMbIdxOfSlice[index] = first_mb;
    layer->pCountMbNumInSlice[index] = end_mb - first_mb + 1;
  }
  // The current slice ends just before `first_mb`, so its length is the distance from its own
  // start.
  slice->iCountMbNumInSlice = first_mb - slice->iFirstMbInSlice;
  next->iSliceIdx = index;
  next->eSliceType = slice->eSliceType;
  next->iFirstMbInSlice = first_mb;
  next->iCountMbNumInSlice = end_mb - first_mb + 1;
  // The whole rest of the partition moves to the new index at once; a further cut will renumber
  // its own tail again. The map version is left alone, since only fixed slices depend on it.
  for (int32_t i = first_mb; i <= end_mb && i < seg.iMbNumInFrame; ++i)
    seg.pOverallMbMap[i] = static_cast<uint16_t>(index);
  // Must follow the map update, because the new slice's index is read back from the map at
  // `first_mb`.
  if (layer->sMbDataP)
    UpdateMbNeighbourInfoForNextSlice(layer, layer->sMbDataP, first_mb, end_mb);
  // The total is shared by all partitions, whereas the map entries and the slot written above
  // belong to this one, so only the total needs the lock.
  if (ctx && ctx->pSliceThreading && n > 1) {
    Qv264Common::CQvsAutoLock hold(&ctx->pSliceThreading->sSliceLock);
    ++seg.iSliceNumInFrame;
  } else {
    ++seg.iSliceNumInFrame;
  }
  return true;
}

bool DynSlcJudgeSliceBoundaryStepBack(TagQvsEncCtx* ctx,
                                      TagSlice* slice,
                                      TagMB* mb,
                                      TagDynamicSlicingStack* stack) {
  TagDqLayer* layer = CurrentLayer(ctx);
  const SlicepEncCtx_s& seg = layer->sSliceEncCtx;
  const int32_t index = mb->iMbXY;
  // A layer not cut into partitions is one.
  const int32_t end =
      layer->iPartitionNum > 0
          ? layer->iEndMbIdxOfPartition[slice->iSliceIdx % layer->iPartitionNum]
          : seg.iMbNumInFrame - 1;
  // The first macroblock is always coded, however large.
  if (index == 0 || index <= slice->iFirstMbInSlice || index > end)
    return false;
  // Bits written since the loop began, rounded up to bytes: 8001 bits make 1001 bytes. Anything
  // written before the loop's start position is not counted.
  const int32_t bytes = (stack->iCurrentPos - stack->iStartPos + 7) >> 3;
  // The slice is cut 100 bytes before the budget: with 1200, a length of 1100 still passes and
  // 1101 asks for a cut.
  if (bytes <= seg.uiSliceSizeConstraint - 100)
    return false;
  Qv264Log(&ctx->sLogCtx, Qv264Common::kQv264LogDebug,
           "DynSlcJudgeSliceBoundaryStepBack: AddSliceBoundary: "
           "iCurMbIdx=%d, uiLen=%d, iSliceIdx=%d",
           index, bytes, slice->iSliceIdx);
  // True only if the next slice got a slot; the caller must then take the current macroblock back
  // out of the stream.
  return AddSliceBoundary(ctx, layer, slice, index, end);
}

void UpdateQpForOverflow(TagMB* mb, int32_t chroma_qp_offset) {
  // Callers give up above QP 49, so the result is at most 51, the top of the H.264 range. The
  // chroma QP is looked up again from the new luma QP.
  mb->uiLumaQp = static_cast<uint8_t>(mb->uiLumaQp + 2);
  mb->uiChromaQp =
      g_kuiChromaQpTable[std::clamp(mb->uiLumaQp + chroma_qp_offset, 0, 51)];
}

namespace {

// The last macroblock a size-limited slice may reach: its partition's.
int32_t SliceRunEnd(const TagDqLayer* layer, const TagSlice* slice) {
  if (layer->iPartitionNum <= 0)
    return layer->iMbWidth * layer->iMbHeight - 1;
  // Later slices of a partition keep its remainder: with 4 partitions, slices 1, 5 and 9 all end
  // at partition 1's last macroblock at the latest.
  return layer->iEndMbIdxOfPartition[slice->iSliceIdx % layer->iPartitionNum];
}

// A size-limited slice ended after macroblock `last`.
void EndSizeLimitedSlice(TagDqLayer* layer,
                         const TagSlice* slice,
                         int32_t last) {
  if (layer->iPartitionNum <= 0)
    return;
  const int32_t p = slice->iSliceIdx % layer->iPartitionNum;
  layer->iLastCodedMbIdxOfPartition[p] = last;
  ++layer->iCodedSliceNumOfPartition[p];
}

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
  // Without a stash function the state before a macroblock cannot be restored, so an overflow then
  // ends the slice with an error instead of a retry.
  const bool cavlc = stash != nullptr;
  if (!write)
    return 4;  // no macroblock writer installed
  TagDynamicSlicingStack stack = {};
  stack.iStartPos = GetBsPosCavlc(slice);
  TagQvsMD md;
  int32_t index = slice->iFirstMbInSlice;
  int32_t done = 0, last = index;
  const int32_t run_end = dynamic ? SliceRunEnd(layer, slice) : total - 1;
  while (done < total && index >= 0 && index < total) {
    TagMB* mb = &layer->sMbDataP[index];
    if (cavlc)
      stash(&stack, slice, 0);
    // Rate control sets the macroblock's QP when installed; otherwise the frame QP applies, with
    // chroma taken from the table after the offset is clamped to 0 to 51.
    if (mb_init) {
      mb_init(ctx, mb, slice);
    } else {
      mb->uiLumaQp = static_cast<uint8_t>(ctx->iFrameQp);
      mb->uiChromaQp =
          g_kuiChromaQpTable[std::clamp(ctx->iFrameQp + offset, 0, 51)];
    }
    QvsMdIntraInit(ctx, mb, cache);
    for (;;) {
      // Read again on each attempt, since a retry runs at a higher QP: a macroblock overflowing at
      // 30 is tried at 32, then 34.
      md.iLambda = g_kiQpCostTable[mb->uiLumaQp];
      QvsMdIntraMb(ctx, &md, mb, cache);
      UpdateNonZeroCountCache(mb, cache);
      const int32_t result = write(ctx, slice, mb);
      if (result == 0)
        break;
      // Only a VLC overflow can be cured by a coarser QP; other results end the slice at once.
      if (result != kEncReturnVlcOverflow || !cavlc)
        return result;
      // From 50 on, two more steps would pass the H.264 maximum of 51.
      if (mb->uiLumaQp > 49)
        return result;
      // The failed bits are withdrawn first; then the QP is raised and the macroblock's cache set
      // up afresh, since the failed attempt has used it.
      pop(&stack, slice);
      UpdateQpForOverflow(mb, offset);
      QvsMdIntraInit(ctx, mb, cache);
    }
    if (dynamic) {
      // The macroblock is measured after being coded, when its real size is known. If it takes the
      // slice too far it is withdrawn here and coded again as the first of the next slice.
      stack.iCurrentPos = GetBsPosCavlc(slice);
      if (DynSlcJudgeSliceBoundaryStepBack(ctx, slice, mb, &stack)) {
        pop(&stack, slice);
        slice->iCountMbNumInSlice = index - slice->iFirstMbInSlice;
        EndSizeLimitedSlice(layer, slice, index - 1);
        return 0;
      }
    }
    // A cut renumbers the macroblock data only for the new slice's first row or so; the others get
    // their final index here, as they are coded.
    if (mb->uiSliceIdc != slice->iSliceIdx)
      mb->uiSliceIdc = static_cast<uint16_t>(slice->iSliceIdx);
    // Called once per kept macroblock, after any retries and after the cut test, so withdrawn
    // attempts are not reported.
    if (mb_update)
      mb_update(ctx, mb, md.iCostLuma, slice);
    ++done;
    last = index;
    // At the partition's end the walk stops without reading the next map entry, which belongs to
    // another partition whose thread may be renumbering it.
    index =
        dynamic && index >= run_end ? -1 : QvsGetNextMbOfSlice(layer, index);
  }
  // Both ends are included: a slice from 45 to 64 holds 20 macroblocks.
  slice->iCountMbNumInSlice = last - slice->iFirstMbInSlice + 1;
  if (dynamic)
    EndSizeLimitedSlice(layer, slice, last);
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
    // Luma copies 16x16 samples and each chroma plane 8x8. For luma at column 2, row 1 and a line
    // size of 352, the reference block starts at 16 * 352 + 32 = 5664.
    const int shift = p ? 3 : 4, size = 1 << shift;
    const int32_t stride = layer->iCsStride[p];
    const int32_t at =
        (mb->iMbY << shift) * ref->iLineSize[p] + (mb->iMbX << shift);
    // Copied row by row because source and destination each step by their own line size.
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
  // Skipped and intra macroblocks leave here, as there is no inter residual to add for them.
  if (!IsInterMb(mb->uiMbType) || (mb->uiMbType & MB_TYPE_SKIP) ||
      mb->uiMbType == MB_TYPE_INTRA_BL) {
    return;
  }
  TagQvsFuncPointerList* t = ctx->pFuncList;
  TagMbCache* cache = &slice->sMbCacheInfo;
  int16_t* coefficients = cache->pCoeffLevel;
  // Source and destination are the same block: the prediction already lies in the reconstruction,
  // and the residual is added on top of it.
  Qv264IDctT4RecOnMb(cache->pDecMb[0], layer->iCsStride[0], cache->pDecMb[0],
                     layer->iCsStride[0], coefficients, t->pfIdctFour4x4Rec);
  for (int plane = 1; plane <= 2; ++plane) {
    // The chroma coefficients follow the 256 of luma, 64 per plane: the first plane starts at 256
    // and the second at 320.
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
  // Without an installed decision the loop still yields a valid P slice made of skipped
  // macroblocks.
  auto decide =
      t->pfInterMbDecision
          ? reinterpret_cast<PInterMbDecisionFunc>(t->pfInterMbDecision)
          : &QvsMdInterMbSkipOnly;
  const bool cavlc = stash != nullptr;
  if (!write)
    return 4;  // no macroblock writer installed
  TagPicture* pic = layer->pDecPic;
  // Points to the middle of a table row, leaving entries on both sides of it.
  uint16_t* mvd_centre = ctx->pMvdCostTable
                             ? ctx->pMvdCostTable + ctx->iMvdCostTableStride / 2
                             : nullptr;
  TagDynamicSlicingStack stack = {};
  stack.iStartPos = GetBsPosCavlc(slice);
  slice->iMbSkipRun = 0;
  int32_t index = slice->iFirstMbInSlice;
  int32_t done = 0, last = index;
  const int32_t run_end = dynamic ? SliceRunEnd(layer, slice) : total - 1;
  while (done < total && index >= 0 && index < total) {
    TagMB* mb = &layer->sMbDataP[index];
    // The skip run is saved with the bit position, since coding a macroblock may lengthen or write
    // out the run; pop hands the old value back.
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
      // Set up inside the retry loop because it depends on the macroblock, whose QP changes
      // between attempts.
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
      // The run has to go back together with the bits, or skipped macroblocks would be counted
      // twice or lost on the second attempt.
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
        EndSizeLimitedSlice(layer, slice, index - 1);
        // This path returns before the write at the end of the loop, so the run of skipped
        // macroblocks before the cut is written here. A run of 5 becomes the Exp-Golomb code
        // 00110.
        if (slice->iMbSkipRun)
          BsWriteUE(slice->pSliceBsa, static_cast<uint32_t>(slice->iMbSkipRun));
        return 0;
      }
    }
    if (mb->uiSliceIdc != slice->iSliceIdx)
      mb->uiSliceIdc = static_cast<uint16_t>(slice->iSliceIdx);
    // Runs only once the macroblock is kept, so a withdrawn one does not have its residual added.
    OutputPMbWithoutConstructCsRsNoCopy(ctx, layer, slice, mb);
    if (mb_update)
      mb_update(ctx, mb, md->iCostLuma, slice);
    ++done;
    last = index;
    index =
        dynamic && index >= run_end ? -1 : QvsGetNextMbOfSlice(layer, index);
  }
  slice->iCountMbNumInSlice = last - slice->iFirstMbInSlice + 1;
  if (dynamic)
    EndSizeLimitedSlice(layer, slice, last);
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
  // On the stack, so slice threads do not share it; the loop sets it up anew for each macroblock.
  TagQvsMD md;
  memset(&md, 0, sizeof(md));
  md.bMdUsingSad = ctx->pSvcParam->iComplexityMode == LOW_COMPLEXITY;
  return QvsMdInterMbLoop(ctx, slice, &md);
}

int32_t QvsCodePSlice(TagQvsEncCtx* ctx, TagSlice* slice) {
  return QvsPSliceMdEnc(ctx, slice, true);
}

int32_t QvsCodePOverDynamicSlice(TagQvsEncCtx* ctx, TagSlice* slice) {
  if (!SliceTasksRunning(ctx))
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
  TagDqLayer* layer = CurrentLayer(ctx);
  // The map turns the header's first macroblock into the slot index, so it must already describe
  // this slice, including any cut made by the slice before.
  const uint16_t index = QvsMbToSliceIdc(layer, h.iFirstMbInSlice);
  if (index == 0xFFFF || index >= layer->iMaxSliceNum)
    return 4;
  TagSlice* slice = &layer->sSliceBuffer[index];
  slice->iSliceIdx = index;
  const int32_t result =
      QvsCodeSliceDataInSlot(ctx, bs, header, slice, src, ref, rec);
  // A size-limited slice may end earlier than planned, so the stored count is corrected once
  // coding has succeeded.
  if (result == 0 && layer->sSliceEncCtx.uiSliceMode == SM_SIZELIMITED_SLICE) {
    layer->pCountMbNumInSlice[index] = slice->iCountMbNumInSlice;
  }
  return result;
}

int32_t QvsCodeSliceDataInSlot(TagQvsEncCtx* ctx,
                               TagBitStringAux* bs,
                               const TagSliceHeaderExt* header,
                               TagSlice* slice,
                               const TagPicture* src,
                               const TagPicture* ref,
                               TagPicture* rec) {
  const TagSliceHeader& h = header->sSliceHeader;
  // CABAC contexts start from these tables, so without them a CABAC slice is refused before any
  // state is changed.
  if (h.pPps->bEntropyCodingModeFlag && !ctx->pCabacInitStates)
    return 4;
  TagDqLayer* layer = CurrentLayer(ctx);
  // Macroblocks are addressed with the layer's strides, so a picture with another line size would
  // be read or written at the wrong places.
  if (src->iLineSize[0] != layer->iEncStride[0] ||
      rec->iLineSize[0] != layer->iCsStride[0]) {
    return 4;
  }
  const int32_t index = slice->iSliceIdx;
  slice->pSliceBsa = bs;
  slice->eSliceType = h.eSliceType;
  slice->iFirstMbInSlice = h.iFirstMbInSlice;
  slice->iMbSkipRun = 0;
  // The slice's starting QP, for example 26 + 4 = 30; in H.264 each macroblock's QP is coded as a
  // difference from the one before.
  slice->uiLastMbQp =
      static_cast<uint8_t>(h.pPps->iPicInitQp + h.iSliceQpDelta);
  // Slice tasks find them set by the frame thread.
  if (layer->pEncPic != src)
    layer->pEncPic = const_cast<TagPicture*>(src);
  if (layer->pDecPic != rec)
    layer->pDecPic = rec;
  const bool size_limited =
      layer->sSliceEncCtx.uiSliceMode == SM_SIZELIMITED_SLICE;
  // Fixed slices from the slice map, again only after it changed;
  // size-limited ones got theirs when the partitions were set up and when
  // the slice before was cut (on one thread, from the map each time).
  if (!size_limited) {
    // One is added so that a slot still holding 0 does not match version 0 and skip its first
    // update.
    const uint32_t map_version = layer->sSliceEncCtx.uiMapVersion + 1;
    if (slice->uiNeighbourMapVersion != map_version) {
      UpdateMbListNeighborParallel(layer, layer->sMbDataP, index);
      slice->uiNeighbourMapVersion = map_version;
    }
  } else if (layer->iPartitionNum <= 0) {
    UpdateMbListNeighborParallel(layer, layer->sMbDataP, index);
  }
  // A P slice cannot be predicted without a reference, so it stops here, before any slice data is
  // written.
  if (h.eSliceType != I_SLICE && !ref)
    return 4;
  // Must precede the macroblock loop, which codes its first symbol with the contexts set here.
  if (h.pPps->bEntropyCodingModeFlag) {
    QvsInitSliceCabac(ctx, slice, header->uiCabacInitIdc,
                      h.pPps->bTransform8x8ModeFlag);
  }
  if (h.eSliceType != I_SLICE) {
    const int32_t result = size_limited ? QvsCodePOverDynamicSlice(ctx, slice)
                                        : QvsCodePSlice(ctx, slice);
    // The loop's result is passed on even when it failed, and what comes back is the result of the
    // whole call.
    return QvsFinishSliceData(slice, result);
  }
  const int32_t result = size_limited ? QvsISliceMdEncDynamic(ctx, slice)
                                      : QvsISliceMdEnc(ctx, slice);
  return QvsFinishSliceData(slice, result);
}

}  // namespace Qv264Enc
