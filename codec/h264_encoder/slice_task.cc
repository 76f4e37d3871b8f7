#include "codec/h264_encoder/slice_task.h"

#include <algorithm>

#include "codec/h264_encoder/bit_writer.h"
#include "codec/h264_encoder/common/qv264_log.h"
#include "codec/h264_encoder/deblocking.h"
#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/size_limited_threading.h"
#include "codec/h264_encoder/slice_coding.h"
#include "codec/h264_encoder/slice_header.h"
#include "codec/h264_encoder/slice_threading.h"

namespace Qv264Enc {

using Qv264Common::CQvsAutoLock;
using Qv264Common::kQv264LogDebug;
using Qv264Common::kQv264LogDetail;
using Qv264Common::kQv264LogError;
using Qv264Common::kQv264LogWarning;
using Qv264Common::Qv264Log;

namespace {

// Room a slice needs in its staging buffer before its coder starts.
constexpr int32_t kSliceHeaderRoom = 64;
constexpr int32_t kResultUnexpected = 4;

TagDqLayer* LayerOf(TagQvsEncCtx* ctx) {
  return ctx->ppDqLayerList[ctx->uiDependencyId];
}

}  // namespace

CQvsSliceEncodingTask::CQvsSliceEncodingTask(Qv264Common::IQvsTaskSink* sink,
                                             TagQvsEncCtx* ctx,
                                             int32_t slice_index)
    : CQvsBaseTask(sink), ctx_(ctx), m_iSliceIdx(slice_index) {
  // The slice's rows: analysed in band `slice_index` (CQvsRowBandTasks).
  SetLane(slice_index);
}

int CQvsSliceEncodingTask::Execute() {
  result_ = InitTask();
  if (result_ != 0) {
    FinishTask();
    return result_;
  }
  result_ = ExecuteTask();
  FinishTask();
  return result_;
}

int32_t CQvsSliceEncodingTask::InitTask() {
  SSliceThreading* smt = ctx_->pSliceThreading;
  m_iThreadIdx = -1;
  m_iSliceSize = 0;
  {
    CQvsAutoLock hold(&smt->sThreadBufferLock);
    for (int32_t i = 0; i < kMaxSliceThreads; ++i) {
      if (smt->pThreadBsBuffer[i] && !smt->bThreadBsBufferUsage[i]) {
        smt->bThreadBsBufferUsage[i] = true;
        m_iThreadIdx = i;
        break;
      }
    }
  }
  if (m_iThreadIdx < 0) {
    Qv264Log(&ctx_->sLogCtx, kQv264LogWarning,
             "[MT] CQvsSliceEncodingTask InitTask(), Cannot find available "
             "thread for m_iSliceIdx = %d",
             m_iSliceIdx);
    return kResultUnexpected;
  }
  Qv264Log(&ctx_->sLogCtx, kQv264LogDebug,
           "[MT] CQvsSliceEncodingTask()InitTask for m_iSliceIdx %d, lock "
           "thread %d",
           m_iSliceIdx, m_iThreadIdx);
  TagDqLayer* layer = LayerOf(ctx_);
  if (m_iSliceIdx >= layer->iMaxSliceNum)
    return kResultUnexpected;
  slice_ = &layer->sSliceBuffer[m_iSliceIdx];
  slice_->iSliceBsLen = 0;
  TagBitStringAux* bs = &smt->sThreadBs[m_iThreadIdx].sBs;
  BsInit(bs, smt->pThreadBsBuffer[m_iThreadIdx], smt->iThreadBsBufferSize);
  return 0;
}

template <typename Code>
int32_t CQvsSliceEncodingTask::CodeSliceNal(TagBitStringAux* bs,
                                            const TagSliceHeaderExt& header,
                                            Code code) {
  const TagSliceTaskFrame& frame = ctx_->pSliceThreading->sFrame;
  nal_ = {};
  QvsLoadNal(&nal_, bs, frame.sNalExt.eNalUnitType, frame.sNalExt.uiNalRefIdc);
  nal_.sNalExt = frame.sNalExt;
  QvsSliceHeaderWrite(bs, &nal_.sNalExt, &header, ctx_->pParametersetStrategy,
                      &ctx_->sLogCtx);
  const int32_t result = code();
  if (result != 0)
    return result;
  if (bs->pEndBuf - bs->pStartBuf - BsGetBytePos(bs) - 4 < 1)
    return 0x20;
  BsRbspTrailingBits(bs);
  if (bs->bOverflow)
    return 0x20;
  QvsUnloadNal(&nal_, bs);
  return 0;
}

void CQvsSliceEncodingTask::DeblockSlice(TagSlice* slice) {
  TagDqLayer* layer = LayerOf(ctx_);
  if (layer->bDeblockingParallelFlag && ctx_->pFuncList->pfDeblockSlice) {
    reinterpret_cast<PDeblockSliceFunc>(ctx_->pFuncList->pfDeblockSlice)(
        layer, ctx_->pFuncList, slice);
  }
}

int32_t CQvsSliceEncodingTask::ExecuteTask() {
  SSliceThreading* smt = ctx_->pSliceThreading;
  const TagSliceTaskFrame& frame = smt->sFrame;
  TagDqLayer* layer = LayerOf(ctx_);
  TagBitStringAux* bs = &smt->sThreadBs[m_iThreadIdx].sBs;
  TagSliceHeaderExt header = frame.sHeader;
  header.sSliceHeader.iFirstMbInSlice =
      layer->pFirstMbIdxOfSlice ? layer->pFirstMbIdxOfSlice[m_iSliceIdx] : 0;
  if (bs->pEndBuf - bs->pStartBuf < kSliceHeaderRoom)
    return 0x20;
  int32_t result = CodeSliceNal(bs, header, [&] {
    return ctx_->pfCodeSliceData(ctx_, bs, &header, frame.pSrc, frame.pRef,
                                 frame.pRec);
  });
  if (result != 0)
    return result;
  result = WriteSliceBs(ctx_, slice_, &nal_, &m_iSliceSize);
  if (result != 0) {
    Qv264Log(&ctx_->sLogCtx, kQv264LogError,
             "[MT] CQvsSliceEncodingTask ExecuteTask(), WriteSliceBs not "
             "successful: coding_idx %d, um_iSliceIdx %d",
             ctx_->uiDependencyId, m_iSliceIdx);
    return result;
  }
  DeblockSlice(slice_);
  ExpandSliceRowsInTask(ctx_, m_iSliceIdx);
  Qv264Log(&ctx_->sLogCtx, kQv264LogDetail,
           "@pSlice=%-6d sliceType:%c idc:%d size:%-6d", m_iSliceIdx,
           header.sSliceHeader.eSliceType == P_SLICE ? 'P' : 'I',
           frame.sNalExt.uiNalRefIdc, m_iSliceSize);
  return 0;
}

void CQvsSliceEncodingTask::FinishTask() {
  SSliceThreading* smt = ctx_->pSliceThreading;
  if (m_iThreadIdx >= 0) {
    CQvsAutoLock hold(&smt->sThreadBufferLock);
    smt->bThreadBsBufferUsage[m_iThreadIdx] = false;
  }
  Qv264Log(&ctx_->sLogCtx, kQv264LogDebug,
           "[MT] CQvsSliceEncodingTask()FinishTask for m_iSliceIdx %d, "
           "unlock thread %d",
           m_iSliceIdx, m_iThreadIdx);
  if (result_ != 0) {
    CQvsAutoLock hold(&smt->sResultLock);
    smt->iTaskResult |= result_;
  } else if (m_iSliceIdx < kMaxSlicesNum) {
    CQvsAutoLock hold(&smt->sResultLock);
    smt->bSliceDone[m_iSliceIdx] = true;
  }
}

int32_t CQvsLoadBalancingSlicingEncodingTask::InitTask() {
  start_time_ = Qv264Common::QvsTime();
  Qv264Log(&ctx_->sLogCtx, kQv264LogDebug,
           "[MT] CQvsLoadBalancingSlicingEncodingTask()InitTask for "
           "m_iSliceIdx %d at time=%lld",
           m_iSliceIdx, static_cast<long long>(start_time_));
  return CQvsSliceEncodingTask::InitTask();
}

void CQvsLoadBalancingSlicingEncodingTask::FinishTask() {
  CQvsSliceEncodingTask::FinishTask();
  if (!slice_)
    return;
  slice_->uiSliceConsumeTime =
      static_cast<uint32_t>(Qv264Common::QvsTime() - start_time_);
  Qv264Log(&ctx_->sLogCtx, kQv264LogDebug,
           "[MT] CQvsLoadBalancingSlicingEncodingTask()FinishTask, coding_idx "
           "%d, um_iSliceIdx %d, uiSliceConsumeTime %d, m_iSliceSize %d, "
           "iFirstMbInSlice %d, count_num_mb_in_slice %d",
           ctx_->uiDependencyId, m_iSliceIdx, slice_->uiSliceConsumeTime,
           m_iSliceSize, slice_->iFirstMbInSlice, slice_->iCountMbNumInSlice);
}

int32_t CQvsConstrainedSizeSlicingEncodingTask::ExecuteTask() {
  SSliceThreading* smt = ctx_->pSliceThreading;
  const TagSliceTaskFrame& frame = smt->sFrame;
  TagDqLayer* layer = LayerOf(ctx_);
  const int32_t d = ctx_->uiDependencyId;
  const int32_t threads = std::max(1, layer->iPartitionNum);
  const int32_t partition = m_iSliceIdx % threads;
  const int32_t end = layer->iEndMbIdxOfPartition[partition];
  // The slot the base set up is not one of the partition's.
  slice_ = nullptr;
  TagSliceThreadInfo& info = layer->sSliceThreadInfo[partition];
  TagBitStringAux* bs = &smt->sThreadBs[m_iThreadIdx].sBs;
  int32_t first = layer->iFirstMbIdxOfPartition[partition];
  int32_t local = partition;
  while (first <= end) {
    // The slice after this one needs a slot when it is cut off.
    if (info.iCodedSliceNumInThread >= info.iMaxSliceNumInThread - 1) {
      CQvsAutoLock hold(&smt->sReallocLock);
      const int32_t result = ReallocateSliceInThread(ctx_, layer, d, partition);
      if (result != 0)
        return result;
    }
    TagSlice* slice = nullptr;
    int32_t result =
        InitOneSliceInThread(ctx_, layer, partition, local, first, &slice);
    if (result != 0)
      return result;
    SetOneSliceBsBufferUnderMultithread(ctx_, m_iThreadIdx, slice);
    if (bs->pEndBuf - bs->pStartBuf < kSliceHeaderRoom)
      return 0x20;
    TagSliceHeaderExt header = frame.sHeader;
    header.sSliceHeader.iFirstMbInSlice = first;
    result = CodeSliceNal(bs, header, [&] {
      return QvsCodeSliceDataInSlot(ctx_, bs, &header, slice, frame.pSrc,
                                    frame.pRef, frame.pRec);
    });
    if (result != 0)
      return result;
    result = WriteSliceBs(ctx_, slice, &nal_, &m_iSliceSize);
    if (result != 0) {
      Qv264Log(&ctx_->sLogCtx, kQv264LogError,
               "[MT] CQvsConstrainedSizeSlicingEncodingTask ExecuteTask(), "
               "WriteSliceBs not successful: coding_idx %d, uiLocalSliceIdx "
               "%d, BufferSize %d, m_iSliceSize %d, iPayloadSize %d",
               d, local, slice->iSliceBsSize, m_iSliceSize, nal_.iPayloadSize);
      return result;
    }
    DeblockSlice(slice);
    Qv264Log(&ctx_->sLogCtx, kQv264LogDetail,
             "@pSlice=%-6d sliceType:%c idc:%d size:%-6d", local,
             header.sSliceHeader.eSliceType == P_SLICE ? 'P' : 'I',
             frame.sNalExt.uiNalRefIdc, m_iSliceSize);
    ++info.iCodedSliceNumInThread;
    const int32_t next = layer->iLastCodedMbIdxOfPartition[partition] + 1;
    if (next <= first)
      return kResultUnexpected;  // the slice coded no macroblock
    first = next;
    local += threads;
  }
  return 0;
}

int CQvsUpdateMbMapTask::Execute() {
  TagDqLayer* layer = LayerOf(ctx_);
  UpdateMbListNeighborParallel(layer, layer->sMbDataP, m_iSliceIdx);
  return 0;
}

}  // namespace Qv264Enc
