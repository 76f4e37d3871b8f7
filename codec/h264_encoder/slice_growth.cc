#include "codec/h264_encoder/slice_growth.h"

#include <string.h>

#include <algorithm>

#include "codec/h264_encoder/common/qv264_log.h"

namespace Qv264Enc {

using Qv264Common::CMemoryAlign;
using Qv264Common::kQv264LogError;
using Qv264Common::Qv264Log;

namespace {

constexpr int32_t kBadArgument = 16;
// NAL units one slice may need: the slice and a prefix.
constexpr int32_t kNalsPerSlice = 2;

template <typename T>
T* AllocArray(CMemoryAlign* memory, int32_t count, const char* tag) {
  return static_cast<T*>(
      memory->QvsMallocz(static_cast<uint32_t>(sizeof(T) * count), tag));
}

}  // namespace

int32_t CalculateNewSliceNum(int32_t threads,
                             int32_t capacity,
                             int32_t first_mb,
                             int32_t last_mb,
                             int32_t last_coded_mb,
                             int32_t* new_capacity) {
  if (!new_capacity || capacity < 1)
    return kBadArgument;
  if (threads <= 1) {
    *new_capacity = capacity * 2;
    return 0;
  }
  const int32_t span = std::max(1, last_mb - first_mb + 1);
  int32_t increase =
      capacity * ((last_mb - last_coded_mb) * 100 + 100) / span / 100;
  if (increase > -100 && increase < 100)
    increase = 1;
  increase = std::max(increase, capacity / 2);
  *new_capacity = capacity + increase;
  return 0;
}

int32_t ReallocateSliceList(TagQvsEncCtx* ctx,
                            int32_t layer,
                            TagSlice** list,
                            int32_t old_count,
                            int32_t new_count) {
  if (!ctx || !list || !*list || old_count < 1 || new_count <= old_count)
    return kBadArgument;
  if (ctx->iFrameQp < 0)
    return kBadArgument;
  TagSlice* old_list = *list;
  TagSlice* slices =
      AllocArray<TagSlice>(ctx->pMemAlign, new_count, "pSliceBuffer");
  if (!slices) {
    Qv264Log(&ctx->sLogCtx, kQv264LogError,
             "CQvsH264SVCEncoder::ReallocateSliceList: pNewSliceList is NULL");
    return 1;
  }
  memcpy(static_cast<void*>(slices), old_list, sizeof(TagSlice) * old_count);
  for (int32_t s = old_count; s < new_count; ++s) {
    TagSlice& slice = slices[s];
    slice.iSliceIdx = -1;
    slice.eSliceType = old_list[0].eSliceType;
    slice.uiLastMbQp = static_cast<uint8_t>(ctx->iFrameQp);
    slice.sSlicingOverRc.iCalculatedQpSlice = ctx->iFrameQp;
    if (!AllocSliceSlotBuffers(ctx, layer, &slice)) {
      Qv264Log(&ctx->sLogCtx, kQv264LogError,
               "CQvsH264SVCEncoder::ReallocateSliceList: pNewSliceList is "
               "NULL");
      for (int32_t k = old_count; k <= s; ++k)
        FreeSliceSlotBuffers(ctx, &slices[k]);
      ctx->pMemAlign->QvsFree(slices, "pSliceBuffer");
      return 1;
    }
  }
  ctx->pMemAlign->QvsFree(old_list, "pSliceBuffer");
  *list = slices;
  return 0;
}

int32_t ExtendLayerBuffer(TagQvsEncCtx* ctx,
                          TagDqLayer* layer,
                          int32_t old_count,
                          int32_t new_count) {
  CMemoryAlign* memory = ctx->pMemAlign;
  int32_t* first = AllocArray<int32_t>(memory, new_count, "pFirstMbIdxOfSlice");
  if (!first) {
    Qv264Log(&ctx->sLogCtx, kQv264LogError,
             "CQvsH264SVCEncoder::ExtendLayerBuffer: pFirstMbIdxOfSlice is "
             "NULL");
    return 1;
  }
  int32_t* count = AllocArray<int32_t>(memory, new_count, "pCountMbNumInSlice");
  if (!count) {
    Qv264Log(&ctx->sLogCtx, kQv264LogError,
             "CQvsH264SVCEncoder::ExtendLayerBuffer: pCountMbNumInSlice is "
             "NULL");
    memory->QvsFree(first, "pFirstMbIdxOfSlice");
    return 1;
  }
  memcpy(first, layer->pFirstMbIdxOfSlice, sizeof(int32_t) * old_count);
  memcpy(count, layer->pCountMbNumInSlice, sizeof(int32_t) * old_count);
  memory->QvsFree(layer->pFirstMbIdxOfSlice, "pFirstMbIdxOfSlice");
  memory->QvsFree(layer->pCountMbNumInSlice, "pCountMbNumInSlice");
  layer->pFirstMbIdxOfSlice = first;
  layer->pCountMbNumInSlice = count;
  return 0;
}

int32_t FrameBsRealloc(TagQvsEncCtx* ctx,
                       SFrameBSInfo* info,
                       int32_t layers,
                       int32_t extra) {
  TagQvsEncoderOutput* out = ctx->pOut;
  CMemoryAlign* memory = ctx->pMemAlign;
  const int32_t capacity = out->iCountNals + extra;
  auto* nals = AllocArray<TagQvsNalRaw>(memory, capacity, "pOut->sNalList");
  if (!nals) {
    Qv264Log(&ctx->sLogCtx, kQv264LogError,
             "CQvsH264SVCEncoder::FrameBsRealloc: pNalList is NULL");
    return 1;
  }
  auto* lengths = AllocArray<int32_t>(memory, capacity, "pOut->pNalLen");
  if (!lengths) {
    Qv264Log(&ctx->sLogCtx, kQv264LogError,
             "CQvsH264SVCEncoder::FrameBsRealloc: pNalLen is NULL");
    memory->QvsFree(nals, "pOut->sNalList");
    return 1;
  }
  memcpy(static_cast<void*>(nals), out->sNalList,
         sizeof(TagQvsNalRaw) * out->iCountNals);
  memcpy(lengths, out->pNalLen, sizeof(int32_t) * out->iCountNals);
  for (int32_t i = 0; info && i < layers && i < kMaxLayerNumOfFrame; ++i) {
    SLayerBSInfo& layer = info->sLayerInfo[i];
    if (layer.pNalLengthInByte >= out->pNalLen &&
        layer.pNalLengthInByte <= out->pNalLen + out->iCountNals) {
      layer.pNalLengthInByte =
          lengths + (layer.pNalLengthInByte - out->pNalLen);
    }
  }
  memory->QvsFree(out->sNalList, "pOut->sNalList");
  memory->QvsFree(out->pNalLen, "pOut->pNalLen");
  out->sNalList = nals;
  out->pNalLen = lengths;
  out->iCountNals = capacity;
  return 0;
}

int32_t GrowSizeLimitedSlots(TagQvsEncCtx* ctx,
                             int32_t d,
                             int32_t next,
                             SFrameBSInfo* info,
                             int32_t layers) {
  TagDqLayer* layer = ctx->ppDqLayerList[d];
  const int32_t old_count = layer->iMaxSliceNum;
  if (next + 1 >= old_count) {
    int32_t new_count = 0;
    int32_t result = CalculateNewSliceNum(1, old_count, 0, 0, 0, &new_count);
    if (result != 0)
      return result;
    if ((result = ReallocateSliceList(ctx, d, &layer->sSliceBuffer, old_count,
                                      new_count)) != 0) {
      return result;
    }
    // The new slots exist from here on, so they are freed with the layer.
    layer->iMaxSliceNum = new_count;
    if ((result = ExtendLayerBuffer(ctx, layer, old_count, new_count)) != 0)
      return result;
    layer->sSliceEncCtx.iMaxSliceNumConstraint = new_count;
  }
  TagQvsEncoderOutput* out = ctx->pOut;
  if (out->iNalIndex + kNalsPerSlice + 1 >= out->iCountNals) {
    return FrameBsRealloc(ctx, info, layers,
                          layer->iMaxSliceNum * kNalsPerSlice);
  }
  return 0;
}

}  // namespace Qv264Enc
