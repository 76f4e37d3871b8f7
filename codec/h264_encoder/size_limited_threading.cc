/*
 * Slices pass from per-thread slot lists into the layer's one list, and from there to the frame's
 * bitstream. CodeSizeLimitedSlicesInTasks drives a picture: it resets the thread lists, runs the
 * partition tasks, then gathers and appends on its own thread. Slots change hands by swapping
 * whole structures between lists, so the lists of both sides stay filled and are reused for the
 * next picture. A slice index of -1 marks a slot without a slice, and the gathering step relies on
 * it.
 */
#include "codec/h264_encoder/size_limited_threading.h"

#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "codec/h264_encoder/bit_writer.h"
#include "codec/h264_encoder/common/qv264_log.h"
#include "codec/h264_encoder/frame_driver.h"
#include "codec/h264_encoder/md_inter.h"
#include "codec/h264_encoder/slice_coding.h"
#include "codec/h264_encoder/slice_growth.h"
#include "codec/h264_encoder/slice_threading.h"
#include "codec/h264_encoder/task_manage.h"

namespace Qv264Enc {

using Qv264Common::kQv264LogError;
using Qv264Common::Qv264Log;

namespace {

constexpr int32_t kUnexpected = 4;
// NAL units one slice may need: the slice and a prefix.
constexpr int32_t kNalsPerSlice = 2;

}  // namespace

int32_t InitSliceThreadInfo(TagQvsEncCtx* ctx, int32_t d, int32_t threads) {
  TagDqLayer* layer = ctx->ppDqLayerList[d];
  const int32_t n = std::clamp(threads, 1, kMaxPartitions);
  // The division rounds down, so the extra slot makes the lists together hold more than
  // kMaxSlicesNum: a limit of 35 over 4 threads would give 9 each, 36 in all.
  const int32_t capacity = kMaxSlicesNum / n + 1;
  for (int32_t t = 0; t < n; ++t) {
    TagSliceThreadInfo& info = layer->sSliceThreadInfo[t];
    info.pSliceInThread = static_cast<TagSlice*>(ctx->pMemAlign->QvsMallocz(
        static_cast<uint32_t>(sizeof(TagSlice) * capacity), "pSliceBuffer"));
    if (!info.pSliceInThread) {
      Qv264Log(&ctx->sLogCtx, kQv264LogError,
               "CQvsH264SVCEncoder::InitSliceThreadInfo: "
               "pSliceThreadInfo->pSliceBuffer[iIdx] is NULL");
      return 1;
    }
    // Counted from here on, so that a failure frees what was made.
    info.iMaxSliceNumInThread = 0;
    for (int32_t s = 0; s < capacity; ++s) {
      TagSlice& slice = info.pSliceInThread[s];
      slice.iSliceIdx = -1;
      const bool made = AllocSliceSlotBuffers(ctx, d, &slice);
      // Raised before `made` is looked at, so a slot whose buffers were only partly allocated is
      // also handed to FreeSliceSlotBuffers later.
      info.iMaxSliceNumInThread = s + 1;
      if (!made)
        return 1;
    }
  }
  // Set only once every list is complete; UseSizeLimitedTasks refuses the threaded path while it
  // is false.
  layer->bThreadSlcBufferFlag = true;
  return 0;
}

// Goes by the list pointers and not by bThreadSlcBufferFlag, so it also cleans up after an
// InitSliceThreadInfo that stopped halfway. Clearing each entry makes a second call find nothing
// to free.
void UninitSliceThreadInfo(TagQvsEncCtx* ctx, TagDqLayer* layer) {
  for (TagSliceThreadInfo& info : layer->sSliceThreadInfo) {
    if (!info.pSliceInThread)
      continue;
    for (int32_t s = 0; s < info.iMaxSliceNumInThread; ++s)
      FreeSliceSlotBuffers(ctx, &info.pSliceInThread[s]);
    ctx->pMemAlign->QvsFree(info.pSliceInThread, "pSliceBuffer");
    info = {};
  }
  layer->bThreadSlcBufferFlag = false;
}

int32_t InitAllSlicesInThread(TagQvsEncCtx* /*ctx*/, TagDqLayer* layer) {
  const int32_t n = std::max(1, layer->iPartitionNum);
  for (int32_t t = 0; t < n; ++t) {
    TagSliceThreadInfo& info = layer->sSliceThreadInfo[t];
    if (!info.pSliceInThread)
      return kUnexpected;
    for (int32_t s = 0; s < info.iMaxSliceNumInThread; ++s) {
      // Both fields would otherwise carry over from the last picture: an old index would claim a
      // position in ReOrderSliceInLayer, and an old length would be counted as a NAL unit in
      // SliceLayerInfoUpdate.
      info.pSliceInThread[s].iSliceIdx = -1;
      info.pSliceInThread[s].iSliceBsLen = 0;
    }
    info.iCodedSliceNumInThread = 0;
  }
  return 0;
}

int32_t InitOneSliceInThread(TagQvsEncCtx* ctx,
                             TagDqLayer* layer,
                             int32_t thread,
                             int32_t slice_index,
                             int32_t first_mb,
                             TagSlice** slice) {
  // The coded count picks the slot but is not raised here, so until it goes up a further call
  // hands out the same slot again. When the list is full the caller has to grow it with
  // ReallocateSliceInThread first.
  TagSliceThreadInfo& info = layer->sSliceThreadInfo[thread];
  if (!info.pSliceInThread ||
      info.iCodedSliceNumInThread >= info.iMaxSliceNumInThread) {
    return kUnexpected;
  }
  TagSlice* s = &info.pSliceInThread[info.iCodedSliceNumInThread];
  s->iSliceIdx = slice_index;
  s->iFirstMbInSlice = first_mb;
  // Provisional: everything up to the partition's last macroblock, whose index is inclusive. A
  // slice starting at 100 in a partition ending at 199 gets 100.
  s->iCountMbNumInSlice = layer->iEndMbIdxOfPartition[thread] - first_mb + 1;
  s->iSliceBsLen = 0;
  // What rate control gives every slot of the layer before a picture.
  memset(&s->sSlicingOverRc, 0, sizeof(s->sSlicingOverRc));
  // Has to follow the memset, which would clear it.
  s->sSlicingOverRc.iCalculatedQpSlice = ctx->iGlobalQp;
  *slice = s;
  return 0;
}

void SetOneSliceBsBufferUnderMultithread(TagQvsEncCtx* ctx,
                                         int32_t staging,
                                         TagSlice* slice) {
  SSliceThreading* smt = ctx->pSliceThreading;
  // The writer belongs to the staging buffer, not to the slice. Two slices must not use the same
  // `staging` at once, and a finished slice's bytes must be taken out before the next call
  // restarts the buffer.
  TagBitStringAux* bs = &smt->sThreadBs[staging].sBs;
  BsInit(bs, smt->pThreadBsBuffer[staging], smt->iThreadBsBufferSize);
  slice->pSliceBsa = bs;
}

int32_t ReallocateSliceInThread(TagQvsEncCtx* ctx,
                                TagDqLayer* layer,
                                int32_t d,
                                int32_t thread) {
  TagSliceThreadInfo& info = layer->sSliceThreadInfo[thread];
  const int32_t old_count = info.iMaxSliceNumInThread;
  int32_t new_count = 0;
  int32_t result = CalculateNewSliceNum(
      std::max(2, layer->iPartitionNum), old_count,
      layer->iFirstMbIdxOfPartition[thread],
      layer->iEndMbIdxOfPartition[thread],
      layer->iLastCodedMbIdxOfPartition[thread], &new_count);
  if (result != 0)
    return result;
  // The list is passed by address and may move, so a TagSlice pointer into it from before the call
  // must be fetched again. The slot count is raised only after success and so never exceeds what
  // exists.
  if ((result = ReallocateSliceList(ctx, d, &info.pSliceInThread, old_count,
                                    new_count)) != 0) {
    return result;
  }
  info.iMaxSliceNumInThread = new_count;
  return 0;
}

int32_t ReOrderSliceInLayer(TagQvsEncCtx* ctx,
                            TagDqLayer* layer,
                            int32_t slice_mode,
                            int32_t threads) {
  const int32_t n =
      slice_mode == SM_SIZELIMITED_SLICE ? std::clamp(threads, 1, 4) : 1;
  const int32_t total = GetCurrentSliceNum(layer);
  int32_t first[kMaxPartitions] = {};
  int32_t sum = 0;
  // first[p] becomes the number of slices in the partitions before p. With 2 partitions of 3 and 2
  // slices it is {0, 3}: slices 0, 2, 4 go to positions 0, 1, 2 and slices 1, 3 to positions 3, 4.
  for (int32_t p = 0; p < n; ++p) {
    first[p] = sum;
    sum += layer->iCodedSliceNumOfPartition[p];
  }
  // Every coded slot and the position it goes to, checked before any
  // moves.
  std::vector<TagSlice*> order(static_cast<size_t>(std::max(0, total)),
                               nullptr);
  bool consistent = sum == total && total <= layer->iMaxSliceNum;
  for (int32_t t = 0; consistent && t < n; ++t) {
    const TagSliceThreadInfo& info = layer->sSliceThreadInfo[t];
    for (int32_t s = 0; consistent && s < info.iCodedSliceNumInThread; ++s) {
      TagSlice* slice = &info.pSliceInThread[s];
      if (slice->iSliceIdx < 0)
        continue;
      const int32_t pos = slice->iSliceIdx / n + first[slice->iSliceIdx % n];
      // Keeps the write to `order` in bounds and catches two slices claiming one position.
      if (pos >= total || order[pos]) {
        consistent = false;
        break;
      }
      order[pos] = slice;
    }
  }
  // Matching totals do not rule out a gap, since slots with a negative index were skipped above; a
  // position without a slice fails here.
  for (int32_t pos = 0; consistent && pos < total; ++pos)
    consistent = order[pos] != nullptr;
  if (!consistent) {
    Qv264Log(&ctx->sLogCtx, kQv264LogError,
             "CQvsH264SVCEncoder::SliceLayerInfoUpdate: ReOrderSliceInLayer "
             "failed");
    return kUnexpected;
  }
  // Slots trade places: the layer's former slot is the thread's unused
  // one from here on.
  for (int32_t pos = 0; pos < total; ++pos) {
    TagSlice& target = layer->sSliceBuffer[pos];
    // `order` points into the thread lists and `target` into the layer's, so a swap does not
    // disturb slices still waiting to be moved.
    std::swap(target, *order[pos]);
    order[pos]->iSliceIdx = -1;
    order[pos]->iSliceBsLen = 0;
    target.iSliceIdx = pos;
    if (layer->pFirstMbIdxOfSlice) {
      layer->pFirstMbIdxOfSlice[pos] = target.iFirstMbInSlice;
      layer->pCountMbNumInSlice[pos] = target.iCountMbNumInSlice;
    }
  }
  return 0;
}

int32_t SliceLayerInfoUpdate(TagQvsEncCtx* ctx,
                             SFrameBSInfo* info,
                             int32_t layers,
                             int32_t d) {
  TagDqLayer* layer = ctx->ppDqLayerList[d];
  const int32_t n = std::max(1, layer->iPartitionNum);
  // Sums the capacity of the lists, not the slices coded, so the layer's list can take whatever
  // the threads' lists hold.
  int32_t slots = 0;
  for (int32_t t = 0; t < n; ++t)
    slots += layer->sSliceThreadInfo[t].iMaxSliceNumInThread;
  const int32_t old_count = layer->iMaxSliceNum;
  if (slots > old_count) {
    int32_t result =
        ReallocateSliceList(ctx, d, &layer->sSliceBuffer, old_count, slots);
    if (result != 0)
      return result;
    // The new slots exist from here on, so they are freed with the layer.
    layer->iMaxSliceNum = slots;
    if ((result = ExtendLayerBuffer(ctx, layer, old_count, slots)) != 0)
      return result;
    layer->sSliceEncCtx.iMaxSliceNumConstraint = slots;
  }
  // Comes after the growth because it refuses a slice total above iMaxSliceNum.
  int32_t result = ReOrderSliceInLayer(ctx, layer, SM_SIZELIMITED_SLICE, n);
  if (result != 0)
    return result;
  int32_t nals = 0;
  for (int32_t s = 0; s < GetCurrentSliceNum(layer); ++s)
    nals += layer->sSliceBuffer[s].iSliceBsLen > 0;
  TagQvsEncoderOutput* out = ctx->pOut;
  // Grows unless one entry stays spare: with index 4 and 5 slices, 10 entries are too few and 11
  // are enough.
  if (out->iNalIndex + nals + 1 >= out->iCountNals) {
    result =
        FrameBsRealloc(ctx, info, layers,
                       std::max(nals + 1, layer->iMaxSliceNum * kNalsPerSlice));
  }
  return result;
}

bool UseSizeLimitedTasks(const TagQvsEncCtx* ctx, const TagDqLayer* layer) {
  const SSliceThreading* smt = ctx->pSliceThreading;
  if (!smt || !smt->pTaskManage || smt->iThreadNum < 2)
    return false;
  if (layer->sSliceEncCtx.uiSliceMode != SM_SIZELIMITED_SLICE ||
      !layer->bThreadSlcBufferFlag) {
    return false;
  }
  // Each task needs its own partition and slot list, so the counts must agree. The range check
  // comes before the indexing, and since lists are made in ascending order the last one vouches
  // for the others.
  const int32_t tasks = smt->pTaskManage->GetTaskCount(ctx->uiDependencyId);
  return tasks >= 2 && tasks == ctx->iActiveThreadsNum &&
         tasks <= kMaxPartitions &&
         layer->sSliceThreadInfo[tasks - 1].pSliceInThread;
}

int32_t CodeSizeLimitedSlicesInTasks(TagQvsEncCtx* ctx,
                                     const TagSliceHeaderExt* header,
                                     const TagNalUnitHeaderExt* nal_ext,
                                     const TagPicture* src,
                                     const TagPicture* ref,
                                     TagPicture* rec,
                                     SFrameBSInfo* info,
                                     int32_t layers,
                                     int32_t* layer_size) {
  const int32_t d = ctx->uiDependencyId;
  TagDqLayer* layer = ctx->ppDqLayerList[d];
  int32_t result = PrepareSliceTasks(ctx, header, nal_ext, src, ref, rec);
  if (result != ENC_RESULT_OK)
    return result;
  if (InitAllSlicesInThread(ctx, layer) != 0) {
    Qv264Log(&ctx->sLogCtx, kQv264LogError,
             "QvsEncoderEncodeExt(), multi-slice (mode %d) "
             "InitAllSlicesInThread() error!",
             layer->sSliceEncCtx.uiSliceMode);
    return ENC_RESULT_UNEXPECTED;
  }
  // The function given here uses pTaskManage unchecked, so UseSizeLimitedTasks must have held for
  // this layer.
  result = RunSliceTasks(
      ctx,
      [](TagQvsEncCtx* c, void*) {
        c->pSliceThreading->pTaskManage->ExecuteTasks(
            CQvsBaseTask::kSliceEncoding);
      },
      nullptr);
  if (result != ENC_RESULT_OK)
    return result;
  // Needs the tasks finished, as it moves slots out of their lists; the append below then finds
  // the slices in coding order.
  if ((result = SliceLayerInfoUpdate(ctx, info, layers, d)) != 0)
    return result;
  return AppendSliceToFrameBs(ctx, layer, GetCurrentSliceNum(layer),
                              layer_size);
}

}  // namespace Qv264Enc
