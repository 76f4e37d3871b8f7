#include "codec/h264_encoder/slice_threading.h"

#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "codec/h264_encoder/common/qv264_log.h"
#include "codec/h264_encoder/frame_driver.h"
#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/kernels/pixel_kernels.h"
#include "codec/h264_encoder/md_inter.h"
#include "codec/h264_encoder/slice_coding.h"
#include "codec/h264_encoder/task_manage.h"

namespace Qv264Enc {

using Qv264Common::kQv264LogError;
using Qv264Common::Qv264Log;

namespace {

// Runs the layer's slice tasks while the frame thread writes the
// reconstruction dump, band by band, of the macroblock rows whose slices
// have all ended; the rest after the last task. Only where nothing
// changes a slice's samples after its task: the filter keeps to each
// slice or is off. False (and nothing run) otherwise.
bool DumpRecDuringTasks(TagQvsEncCtx* ctx,
                        const TagSliceHeaderExt* header,
                        const TagPicture* rec,
                        int32_t count) {
  SSliceThreading* smt = ctx->pSliceThreading;
  const TagQvsSvcCodingParam* param = ctx->pSvcParam;
  const int32_t d = ctx->uiDependencyId;
  TagDqLayer* layer = ctx->ppDqLayerList[d];
  smt->bRecDumped = false;
  if (!param->bEnableDumpRec || !layer->bDeblockingParallelFlag ||
      count > kMaxSlicesNum) {
    return false;
  }
  if (!smt->sRecDump.Begin(rec, param->sDependencyLayers[d].sRecFileName, d,
                           ctx->bDumpStarted[d], header->sSliceHeader.pSps)) {
    return false;
  }
  {
    Qv264Common::CQvsAutoLock hold(&smt->sResultLock);
    for (int32_t s = 0; s < count; ++s)
      smt->bSliceDone[s] = false;
  }
  const SlicepEncCtx_s& seg = layer->sSliceEncCtx;
  const int32_t width = layer->iMbWidth, rows = layer->iMbHeight;
  std::vector<uint8_t>& written = smt->sRecRowsWritten;
  written.assign(rows, 0);
  // Writes each run of rows not yet written that `ready` accepts.
  auto write_runs = [&](auto ready) {
    for (int32_t y = 0; y < rows;) {
      if (written[y] || !ready(y)) {
        ++y;
        continue;
      }
      int32_t end = y;
      while (end < rows && !written[end] && ready(end))
        written[end++] = 1;
      smt->sRecDump.WriteRows(y, end);
      y = end;
    }
  };
  auto write_final_rows = [&] {
    bool done[kMaxSlicesNum];
    {
      Qv264Common::CQvsAutoLock hold(&smt->sResultLock);
      for (int32_t s = 0; s < count; ++s)
        done[s] = smt->bSliceDone[s];
    }
    // A row is final when the slices of all its macroblocks have ended.
    write_runs([&](int32_t y) {
      for (int32_t i = y * width; i < (y + 1) * width; ++i) {
        const uint16_t s = i < seg.iMbNumInFrame ? seg.pOverallMbMap[i] : 0;
        if (s >= count || !done[s])
          return false;
      }
      return true;
    });
  };
  smt->pTaskManage->ExecuteTasksWithProgress(CQvsBaseTask::kSliceEncoding,
                                             write_final_rows);
  write_runs([](int32_t) { return true; });
  smt->sRecDump.End();
  smt->bRecDumped = true;
  return true;
}

// The padding of the reconstruction's planes (what motion may point
// into), as the picture expansion lays it: each line repeats its first
// and last sample `pad` times, and the first and last padded lines are
// repeated `pad` times above and below.
struct PlaneBand {
  uint8_t* plane;
  int32_t stride, width, height, pad, mb_lines;
};

PlaneBand BandOf(const TagPicture* rec, int32_t p) {
  const int32_t shift = p ? 1 : 0;
  return {rec->pData[p], rec->iLineSize[p], (rec->iMbWidth * 16) >> shift,
          (rec->iMbHeight * 16) >> shift, p ? kPaddingChroma : kPaddingLuma,
          16 >> shift};
}

void PadRows(const PlaneBand& b, int32_t first_mb_row, int32_t end_mb_row) {
  for (int32_t y = first_mb_row * b.mb_lines; y < end_mb_row * b.mb_lines;
       ++y) {
    uint8_t* row = b.plane + y * b.stride;
    memset(row - b.pad, row[0], b.pad);
    memset(row + b.width, row[b.width - 1], b.pad);
  }
}

void PadTop(const PlaneBand& b) {
  const uint8_t* first = b.plane - b.pad;
  for (int32_t y = 1; y <= b.pad; ++y)
    memcpy(b.plane - b.pad - y * b.stride, first, b.width + 2 * b.pad);
}

void PadBottom(const PlaneBand& b) {
  uint8_t* last = b.plane + (b.height - 1) * b.stride - b.pad;
  for (int32_t y = 1; y <= b.pad; ++y)
    memcpy(last + y * b.stride, last, b.width + 2 * b.pad);
}

// Whether macroblock row `y` of `layer` lies in one slice: the slices are
// runs of macroblocks, so its first and last macroblock tell.
bool RowInOneSlice(const TagDqLayer* layer, int32_t y, uint16_t* slice) {
  const SlicepEncCtx_s& seg = layer->sSliceEncCtx;
  const int32_t first = y * layer->iMbWidth;
  const int32_t last = first + layer->iMbWidth - 1;
  if (last >= seg.iMbNumInFrame)
    return false;
  *slice = seg.pOverallMbMap[first];
  return seg.pOverallMbMap[last] == *slice;
}

}  // namespace

void ExpandSliceRowsInTask(TagQvsEncCtx* ctx, int32_t slice) {
  SSliceThreading* smt = ctx->pSliceThreading;
  if (!smt || !smt->bExpandInTasks || !smt->sFrame.pRec)
    return;
  const TagDqLayer* layer = ctx->ppDqLayerList[ctx->uiDependencyId];
  const TagPicture* rec = smt->sFrame.pRec;
  const int32_t rows = layer->iMbHeight;
  for (int32_t p = 0; p < 3; ++p) {
    const PlaneBand band = BandOf(rec, p);
    // Runs of whole rows of this slice; a slice's rows are consecutive.
    for (int32_t y = 0; y < rows; ++y) {
      uint16_t owner = 0;
      if (!RowInOneSlice(layer, y, &owner) || owner != slice)
        continue;
      PadRows(band, y, y + 1);
      if (y == 0)
        PadTop(band);
      if (y == rows - 1)
        PadBottom(band);
    }
  }
}

void ExpandRecAfterTasks(TagQvsEncCtx* ctx, TagPicture* rec) {
  SSliceThreading* smt = ctx->pSliceThreading;
  TagQvsFuncPointerList* t = ctx->pFuncList;
  if (!smt || !smt->bExpandInTasks) {
    Qv264ExpandReferencingPicture(rec->pData, rec->iMbWidth * 16,
                                  rec->iMbHeight * 16, rec->iLineSize,
                                  t->pfExpandLumaPicture,
                                  t->pfExpandChromaPicture);
    return;
  }
  smt->bExpandInTasks = false;
  const TagDqLayer* layer = ctx->ppDqLayerList[ctx->uiDependencyId];
  const int32_t rows = layer->iMbHeight;
  uint16_t owner = 0;
  const bool top_done = RowInOneSlice(layer, 0, &owner);
  const bool bottom_done = RowInOneSlice(layer, rows - 1, &owner);
  for (int32_t p = 0; p < 3; ++p) {
    const PlaneBand band = BandOf(rec, p);
    for (int32_t y = 0; y < rows; ++y) {
      if (!RowInOneSlice(layer, y, &owner))
        PadRows(band, y, y + 1);
    }
    if (!top_done)
      PadTop(band);
    if (!bottom_done)
      PadBottom(band);
  }
}

bool TakeRecDumpedInTasks(TagQvsEncCtx* ctx) {
  SSliceThreading* smt = ctx->pSliceThreading;
  if (!smt || !smt->bRecDumped)
    return false;
  smt->bRecDumped = false;
  return true;
}

int32_t RequestMtResource(TagQvsEncCtx* ctx, int32_t staging_size) {
  if (!ctx || !ctx->pSvcParam || staging_size <= 0)
    return 1;
  auto* smt = new (std::nothrow) SSliceThreading();
  if (!smt)
    return 1;
  ctx->pSliceThreading = smt;
  smt->iThreadNum = std::clamp<int32_t>(ctx->pSvcParam->iMultipleThreadIdc, 1,
                                        kMaxSliceThreads);
  smt->pTaskManage = IQvsTaskManage::CreateTaskManage(ctx);
  if (!smt->pTaskManage) {
    ReleaseMtResource(ctx);
    return 1;
  }
  const int32_t buffers =
      std::min(kMaxSliceThreads, smt->pTaskManage->GetThreadPoolThreadNum());
  smt->iThreadBsBufferSize = staging_size;
  for (int32_t i = 0; i < buffers; ++i) {
    smt->pThreadBsBuffer[i] = static_cast<uint8_t*>(
        ctx->pMemAlign->QvsMalloc(staging_size, "pSmt->pThreadBsBuffer"));
    if (!smt->pThreadBsBuffer[i]) {
      ReleaseMtResource(ctx);
      return 1;
    }
  }
  return 0;
}

void ReleaseMtResource(TagQvsEncCtx* ctx) {
  if (!ctx || !ctx->pSliceThreading)
    return;
  SSliceThreading* smt = ctx->pSliceThreading;
  if (smt->pTaskManage) {
    smt->pTaskManage->Uninit();
    delete smt->pTaskManage;
  }
  for (uint8_t*& buffer : smt->pThreadBsBuffer) {
    if (buffer)
      ctx->pMemAlign->QvsFree(buffer, "pSmt->pThreadBsBuffer");
    buffer = nullptr;
  }
  delete smt;
  ctx->pSliceThreading = nullptr;
}

bool SliceTasksRunning(const TagQvsEncCtx* ctx) {
  return ctx->pSliceThreading && ctx->pSliceThreading->bTasksRunning;
}

int32_t WriteSliceBs(TagQvsEncCtx* /*ctx*/,
                     TagSlice* slice,
                     const TagQvsNalRaw* nal,
                     int32_t* slice_size) {
  *slice_size = 0;
  slice->iSliceBsLen = 0;
  int32_t len = 0;
  if (QvsEncodeNal(nal, &nal->sNalExt, slice->iSliceBsSize,
                   slice->pSliceBsBuffer, &len) != kNalEncodeOk) {
    return ENC_RESULT_MEM_OVERFLOW;
  }
  slice->iSliceBsLen = len;
  *slice_size = len;
  return ENC_RESULT_OK;
}

int32_t AppendSliceToFrameBs(TagQvsEncCtx* ctx,
                             TagDqLayer* layer,
                             int32_t count,
                             int32_t* layer_size) {
  TagQvsEncoderOutput* out = ctx->pOut;
  for (int32_t s = 0; s < count; ++s) {
    const TagSlice& slice = layer->sSliceBuffer[s];
    const int32_t len = slice.iSliceBsLen;
    if (len <= 0)
      continue;
    if (out->iNalIndex >= out->iCountNals ||
        ctx->iFrameBsSize - ctx->iPosBsBuffer < len) {
      return ENC_RESULT_MEM_OVERFLOW;
    }
    memcpy(ctx->pFrameBs + ctx->iPosBsBuffer, slice.pSliceBsBuffer, len);
    out->pNalLen[out->iNalIndex++] = len;
    ctx->iPosBsBuffer += len;
    *layer_size += len;
  }
  return ENC_RESULT_OK;
}

bool UseSliceTasks(const TagQvsEncCtx* ctx, const TagDqLayer* layer) {
  const SSliceThreading* smt = ctx->pSliceThreading;
  if (!smt || !smt->pTaskManage || smt->iThreadNum < 2)
    return false;
  if (layer->sSliceEncCtx.uiSliceMode == SM_SIZELIMITED_SLICE)
    return false;
  const int32_t slices =
      std::min(GetCurrentSliceNum(layer), layer->iMaxSliceNum);
  return slices > 1 &&
         slices == smt->pTaskManage->GetTaskCount(ctx->uiDependencyId);
}

int32_t SliceFirstMbRows(const TagDqLayer* layer, int32_t* rows, int32_t max) {
  const int32_t width = layer->iMbWidth;
  const int32_t count =
      std::min({GetCurrentSliceNum(layer), layer->iMaxSliceNum, max});
  if (!layer->pFirstMbIdxOfSlice || width <= 0 || count < 1)
    return 0;
  rows[0] = 0;
  for (int32_t s = 1; s < count; ++s)
    rows[s] = (layer->pFirstMbIdxOfSlice[s] + width / 2) / width;
  return count;
}

int32_t PrepareSliceTasks(TagQvsEncCtx* ctx,
                          const TagSliceHeaderExt* header,
                          const TagNalUnitHeaderExt* nal_ext,
                          const TagPicture* src,
                          const TagPicture* ref,
                          TagPicture* rec) {
  SSliceThreading* smt = ctx->pSliceThreading;
  TagDqLayer* layer = ctx->ppDqLayerList[ctx->uiDependencyId];
  if (header->sSliceHeader.eSliceType != I_SLICE && !ref)
    return ENC_RESULT_UNEXPECTED;
  smt->sFrame.sHeader = *header;
  smt->sFrame.sNalExt = *nal_ext;
  smt->sFrame.pSrc = src;
  smt->sFrame.pRef = ref;
  smt->sFrame.pRec = rec;
  smt->iTaskResult = 0;
  layer->pEncPic = const_cast<TagPicture*>(src);
  layer->pDecPic = rec;
  if (header->sSliceHeader.eSliceType != I_SLICE)
    QvsInitInterDecisionForSlice(ctx);
  return ENC_RESULT_OK;
}

int32_t RunSliceTasks(TagQvsEncCtx* ctx,
                      void (*run)(TagQvsEncCtx*, void*),
                      void* arg) {
  SSliceThreading* smt = ctx->pSliceThreading;
  smt->bTasksRunning = true;
  smt->pTaskManage->InitFrame(ctx->uiDependencyId);
  run(ctx, arg);
  smt->bTasksRunning = false;
  int32_t result;
  {
    Qv264Common::CQvsAutoLock hold(&smt->sResultLock);
    result = smt->iTaskResult;
  }
  if (result != ENC_RESULT_OK) {
    Qv264Log(&ctx->sLogCtx, kQv264LogError,
             "QvsEncoderEncodeExt(), multi-slice (mode %d) encoding error = "
             "%d!",
             ctx->ppDqLayerList[ctx->uiDependencyId]->sSliceEncCtx.uiSliceMode,
             result);
  }
  return result;
}

int32_t CodeSlicesInTasks(TagQvsEncCtx* ctx,
                          const TagSliceHeaderExt* header,
                          const TagNalUnitHeaderExt* nal_ext,
                          const TagPicture* src,
                          const TagPicture* ref,
                          TagPicture* rec,
                          int32_t* layer_size) {
  TagDqLayer* layer = ctx->ppDqLayerList[ctx->uiDependencyId];
  const int32_t count =
      std::min(GetCurrentSliceNum(layer), layer->iMaxSliceNum);
  int32_t result = PrepareSliceTasks(ctx, header, nal_ext, src, ref, rec);
  if (result != ENC_RESULT_OK)
    return result;
  for (int32_t s = 0; s < count; ++s)
    layer->sSliceBuffer[s].iSliceBsLen = 0;
  // Each task sets its own macroblocks' slice number and neighbour flags
  // after a new layout (QvsCodeSliceDataInSlot): no round of map tasks
  // before the slice tasks, and no pass of this thread over every
  // macroblock, which would pull each slice's macroblocks out of the
  // cache of the core that codes them (about 8 % of the 4-thread time).
  // A slice reads no other slice's macroblocks: its filter looks at a
  // neighbour's slice number only from its own first macroblock on.
  layer->bSliceLayoutChanged = false;
  // A reference's padding is written by the tasks for the rows that are
  // final when their slice ends: nothing filters across slices.
  SSliceThreading* smt = ctx->pSliceThreading;
  smt->bExpandInTasks =
      ctx->uiNalRefIdc != 0 && (layer->bDeblockingParallelFlag ||
                                layer->iLoopFilterDisableIdc == 1);
  struct Run {
    const TagSliceHeaderExt* header;
    TagPicture* rec;
    int32_t count;
  } run{header, rec, count};
  result = RunSliceTasks(
      ctx,
      [](TagQvsEncCtx* c, void* a) {
        const Run* r = static_cast<const Run*>(a);
        if (!DumpRecDuringTasks(c, r->header, r->rec, r->count))
          c->pSliceThreading->pTaskManage->ExecuteTasks(
              CQvsBaseTask::kSliceEncoding);
      },
      &run);
  if (result != ENC_RESULT_OK)
    return result;
  return AppendSliceToFrameBs(ctx, layer, count, layer_size);
}

}  // namespace Qv264Enc
