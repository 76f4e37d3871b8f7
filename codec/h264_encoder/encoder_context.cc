/*
 * Builds, reconfigures and tears down the encoder context that the rest of the encoder works on.
 * QvsInitEncoderExt settles the caller's parameters, copies them into a new context and has
 * RequestMemorySvc allocate the buffers behind it in dependency order. A failed allocation returns
 * at once and leaves the partial context to QvsUninitEncoderExt, so FreeMemorySvc has to cope with
 * pointers that were not yet filled. QvsEncoderParamAdjust either copies new settings into the
 * running context or destroys it and builds another, carrying identifiers, statistics and logging
 * across. The frame rate and bitrate setters edit just the parameter structure they are given,
 * while the long-term reference setter goes through QvsEncoderParamAdjust.
 */
#include "codec/h264_encoder/encoder_context.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <new>

#include "codec/h264_encoder/cavlc_writer.h"
#include "codec/h264_encoder/common/cpu_info.h"
#include "codec/h264_encoder/level_limits.h"
#include "codec/h264_encoder/md_intra.h"
#include "codec/h264_encoder/motion_estimation.h"
#include "codec/h264_encoder/mv_pred.h"
#include "codec/h264_encoder/param_validation.h"
#include "codec/h264_encoder/preprocess.h"
#include "codec/h264_encoder/rc_disable.h"
#include "codec/h264_encoder/size_limited_threading.h"
#include "codec/h264_encoder/slice_coding.h"
#include "codec/h264_encoder/slice_threading.h"

namespace Qv264Enc {

using Qv264Common::CMemoryAlign;
using Qv264Common::kQv264LogError;
using Qv264Common::kQv264LogInfo;
using Qv264Common::kQv264LogWarning;
using Qv264Common::Qv264Log;
using Qv264Common::TagLogContext;

const _tagVersion g_stCodecVersion = {0, 0, 0, 0, "xxxxxxx"};

namespace {

// Handed to CMemoryAlign through GetMultipleThreadIdc, so it governs the allocator behind the
// context's buffers.
constexpr int kCacheLineSize = 16;
// Upper bound for the thread count, applied to explicit requests and to the detected core count
// alike.
constexpr int kMaxThreads = 4;

// Parameter sets the identifier strategy needs; without one, one SPS and
// one PPS per layer (a subset SPS for enhancement layers without
// simulcast).
void NeededParasetNum(const TagQvsEncCtx* ctx,
                      const TagQvsSvcCodingParam& param,
                      int32_t* sps,
                      int32_t* subset,
                      int32_t* pps) {
  // The counts returned here size the SPS, subset and PPS arrays as well as the NAL list and
  // staging buffer, so a strategy must report the most it will store, not just what the first
  // frame needs.
  if (IQvsParametersetStrategy* strategy = ctx->pParametersetStrategy) {
    *sps = static_cast<int32_t>(strategy->GetNeededSpsNum());
    *subset = static_cast<int32_t>(strategy->GetNeededSubsetSpsNum());
    *pps = static_cast<int32_t>(strategy->GetNeededPpsNum());
    return;
  }
  // Three layers without simulcast give two subset SPSs, one SPS and three PPSs; with simulcast
  // they give three SPSs, no subset SPS and three PPSs.
  const int32_t layers = param.iSpatialLayerNum;
  *subset = param.bSimulcastAVC ? 0 : layers - 1;
  *sps = layers - *subset;
  *pps = layers;
}

// Sizes the per-macroblock arrays that the layers share. Dimensions round up to whole macroblocks:
// 1920x1080 counts as 120 * 68 = 8160, because (1080 + 15) >> 4 is 68.
int32_t MaxLayerMbCount(const TagQvsSvcCodingParam& param) {
  int32_t count = 0;
  for (int i = 0; i < param.iSpatialLayerNum; ++i) {
    const SSpatialLayerConfig& layer = param.sSpatialLayers[i];
    count = std::max(count, ((layer.iVideoWidth + 15) >> 4) *
                                ((layer.iVideoHeight + 15) >> 4));
  }
  return count;
}

// Bytes one macroblock may take at the lowest QP (its samples, coded).
constexpr int32_t kThreadSliceMbRoom = 3 * 384 * 2;

bool IsSizeLimited(const SSpatialLayerConfig& layer) {
  return layer.sSliceArgument.uiSliceMode == SM_SIZELIMITED_SLICE;
}

// Hands out raw storage and runs no constructors, so a type that needs one must be built with
// placement new. Teardown tests pointers stored inside such blocks, which relies on a fresh block
// reading as zeros.
template <typename T>
T* Alloc(CMemoryAlign* memory, uint32_t count, const char* tag) {
  return static_cast<T*>(memory->QvsMallocz(count * sizeof(T), tag));
}

// Takes the pointer by reference and clears the caller's own variable, so a second pass over the
// same field does nothing. Teardown of a half-built context depends on the null test.
template <typename T>
void Free(CMemoryAlign* memory, T*& block, const char* tag) {
  if (block) {
    memory->QvsFree(block, tag);
    block = nullptr;
  }
}

// Slice-cache buffers, sizes as the macroblock coder uses them.
bool AllocMbCacheBuffers(CMemoryAlign* memory, TagMbCache* cache) {
  // The buffers are requested in one run and tested together afterwards. On failure the ones that
  // succeeded stay in the cache structure, and FreeMbCacheBuffers releases them during teardown.
  cache->pCoeffLevel = Alloc<int16_t>(memory, 384, "pCoeffLevel");
  cache->pSkipMb = Alloc<uint8_t>(memory, 384, "pSkipMb");
  cache->pMemPredMb = Alloc<uint8_t>(memory, 512, "pMemPredMb");
  cache->pBestPredIntraChroma =
      Alloc<uint8_t>(memory, 128, "pBestPredIntraChroma");
  cache->pMemPredBlk4 = Alloc<uint8_t>(memory, 32, "pMemPredBlk4");
  cache->pMemPredBlk8 = Alloc<uint8_t>(memory, 512, "pMemPredBlk8");
  cache->pBufferInterPredMe =
      Alloc<uint8_t>(memory, 2560, "pBufferInterPredMe");
  cache->pPrevIntra4x4PredModeFlag =
      Alloc<bool>(memory, 16, "pPrevIntra4x4PredModeFlag");
  cache->pRemIntra4x4PredModeFlag =
      Alloc<int8_t>(memory, 16, "pRemIntra4x4PredModeFlag");
  cache->pPrevIntra8x8PredModeFlag =
      Alloc<bool>(memory, 4, "pPrevIntra8x8PredModeFlag");
  cache->pRemIntra8x8PredModeFlag =
      Alloc<int8_t>(memory, 4, "pRemIntra8x8PredModeFlag");
  // The constant is in bytes while Alloc counts elements, hence the division by the two bytes of
  // an int16_t.
  cache->pDct = Alloc<int16_t>(memory, kLevelStoreBytes / 2, "pDct");
  if (!cache->pCoeffLevel || !cache->pSkipMb || !cache->pMemPredMb ||
      !cache->pBestPredIntraChroma || !cache->pMemPredBlk4 ||
      !cache->pMemPredBlk8 || !cache->pBufferInterPredMe ||
      !cache->pPrevIntra4x4PredModeFlag || !cache->pRemIntra4x4PredModeFlag ||
      !cache->pPrevIntra8x8PredModeFlag || !cache->pRemIntra8x8PredModeFlag ||
      !cache->pDct)
    return false;
  // From here on the pointers are views into blocks allocated above and own nothing. Luma
  // prediction takes bytes 0 to 255 of pMemPredMb and chroma starts at byte 256 of its 512.
  cache->pMemPredLuma = cache->pMemPredMb;
  cache->pMemPredChroma = cache->pMemPredMb + 256;
  // The second 16 bytes of the 32-byte block hold the best 4x4 prediction, leaving the first 16
  // for the other use of pMemPredBlk4.
  cache->pBestPredI4x4Blk4 = cache->pMemPredBlk4 + 16;
  // The four 8x8 blocks of 64 samples fill the upper half of pMemPredBlk8: index 0 starts at 256
  // and index 3 at 448, ending exactly at 512.
  for (int i = 0; i < 4; ++i)
    cache->pBestPredI8x8Blk8[i] = cache->pMemPredBlk8 + 64 * (4 + i);
  return true;
}

// Releases the owning pointers and leaves out the views set at the end of AllocMbCacheBuffers,
// since freeing an address inside a block would corrupt the heap. A buffer added there needs its
// counterpart here.
void FreeMbCacheBuffers(CMemoryAlign* memory, TagMbCache* cache) {
  Free(memory, cache->pCoeffLevel, "pCoeffLevel");
  Free(memory, cache->pSkipMb, "pSkipMb");
  Free(memory, cache->pMemPredMb, "pMemPredMb");
  Free(memory, cache->pBestPredIntraChroma, "pBestPredIntraChroma");
  Free(memory, cache->pMemPredBlk4, "pMemPredBlk4");
  Free(memory, cache->pMemPredBlk8, "pMemPredBlk8");
  Free(memory, cache->pBufferInterPredMe, "pBufferInterPredMe");
  Free(memory, cache->pPrevIntra4x4PredModeFlag, "pPrevIntra4x4PredModeFlag");
  Free(memory, cache->pRemIntra4x4PredModeFlag, "pRemIntra4x4PredModeFlag");
  Free(memory, cache->pPrevIntra8x8PredModeFlag, "pPrevIntra8x8PredModeFlag");
  Free(memory, cache->pRemIntra8x8PredModeFlag, "pRemIntra8x8PredModeFlag");
  Free(memory, cache->pDct, "pDct");
}

}  // namespace

// Bytes of a 4:2:0 picture (one and a half per pixel) plus 800 spare, rounded up to a multiple of
// four. For 320x240 the picture is 115200; adding 803 gives 116003, and clearing the two low bits
// gives 116000.
int32_t LayerFrameBsSize(int32_t width, int32_t height) {
  const int32_t picture = static_cast<int32_t>(width * height * 3 / 2.0 + 0.5);
  return (picture + 803) & ~3;
}

// Finds the largest slice count among the layers, which GetMultipleThreadIdc then uses to cap the
// threads. Fixed-slice layers are validated first, and one refusal ends the call with *max_slices
// unwritten.
int32_t InitSliceSettings(TagLogContext* log,
                          TagQvsSvcCodingParam* param,
                          int32_t threads,
                          int16_t* max_slices) {
  int32_t largest = 0;
  for (int i = 0; i < param->iSpatialLayerNum; ++i) {
    SSpatialLayerConfig& layer = param->sSpatialLayers[i];
    SSliceArgument& argument = layer.sSliceArgument;
    if (argument.uiSliceMode == SM_FIXEDSLCNUM_SLICE &&
        SliceArgumentValidationFixedSliceMode(
            log, &argument, param->iRCMode, layer.iVideoWidth,
            layer.iVideoHeight) != kEncReturnSuccess)
      return kEncReturnUnsupportedPara;
    // A size-limited layer has no count known in advance, so it is taken at the maximum. For the
    // other modes the count is read after validation, which was handed the argument itself, so a
    // count it rewrote is the one used.
    const int32_t slices = IsSizeLimited(layer)
                               ? kMaxSlicesNum
                               : static_cast<int32_t>(argument.uiSliceNum);
    largest = std::max(largest, slices);
  }
  *max_slices = static_cast<int16_t>(std::max(1, largest));
  return kEncReturnSuccess;
}

// Settles the thread count and writes it back into param, together with a loop filter change that
// follows from it. Callers must therefore run it before they copy or compare the parameters. A
// slice configuration that is refused comes back as kEncReturnMemAllocErr, not as the code
// InitSliceSettings returned.
int32_t GetMultipleThreadIdc(TagLogContext* log,
                             TagQvsSvcCodingParam* param,
                             int16_t* slice_num,
                             int32_t* cache_line_size,
                             uint32_t* cpu_flags) {
  int32_t cores = 1;
  *cpu_flags = Qv264CPUFeatureDetect(&cores);
  *cache_line_size = kCacheLineSize;
  int32_t threads = param->iMultipleThreadIdc;
  // Zero asks for one thread per detected core. With eight cores and two fixed slices the value
  // goes from 0 to 8, is clamped to 4 and then falls to 2, since a thread without a slice would
  // have nothing to code.
  if (threads == 0)
    threads = cores < 2 ? 1 : cores;
  threads = std::clamp(threads, 1, kMaxThreads);
  if (InitSliceSettings(log, param, threads, slice_num) != kEncReturnSuccess) {
    Qv264Log(log, kQv264LogError,
             "GetMultipleThreadIdc(), InitSliceSettings failed.");
    return kEncReturnMemAllocErr;
  }
  // Has to follow InitSliceSettings, which supplies the slice count. That count is at least 1, so
  // the result cannot drop to zero.
  threads = std::min<int32_t>(threads, *slice_num);
  param->iMultipleThreadIdc = static_cast<uint16_t>(threads);
  // In H.264, value 0 filters across slice edges and 2 stops at them. Threads that each filter
  // their own slice must not depend on samples of a neighbouring slice, so 0 becomes 2.
  // InitDqLayers turns this back for layers that have a single slice.
  if (threads != 1 && param->iLoopFilterDisableIdc == 0)
    param->iLoopFilterDisableIdc = 2;
  return kEncReturnSuccess;
}

// Fills the function table from the CPU flags and from a few settings: background detection, usage
// type, rate control mode and entropy mode. On a change in place QvsEncoderParamAdjust reruns just
// the rate control step, so a setting that selects functions here must force a rebuild, be
// refused, or keep its old value there.
int32_t InitFunctionPointers(TagQvsEncCtx* ctx,
                             TagQvsSvcCodingParam* param,
                             uint32_t cpu_flags) {
  TagQvsFuncPointerList* table = ctx->pFuncList;
  QvsInitZeroMemFuncs(table);
  Qv264InitExpandPictureFunc(table, cpu_flags);
  QvsInitIntraPredFuncs(table, cpu_flags);
  QvsInitSampleSadFunc(table, cpu_flags);
  InitMcFunc(&table->sMcFunc, cpu_flags);
  QvsInitEncodingFuncs(table, cpu_flags);
  QvsInitReconstructionFuncs(table, cpu_flags);
  DeblockingInit(&table->sDeblockingFunc, cpu_flags);
  QvsBlockFuncInit(&table->pfNonZeroCountToFlags, cpu_flags);
  InitFillNeighborCacheInterFunc(table, param->bEnableBackgroundDetection);
  QvsInitMeFunc(table, cpu_flags, param->iUsageType);
  QvsRcInitFuncPointers(table, param->iRCMode);
  InitCoeffFunc(table, param->iEntropyCodingModeFlag != 0, cpu_flags);
  QvsInitIntraDecisionVariant(ctx, cpu_flags);
  return kEncReturnSuccess;
}

// Derives the motion search range and the range of vector differences from the lowest level among
// the layers, because one pair of values and one cost table serve them all. The search starts from
// LEVEL_5_2, so a higher level cannot widen the result.
void GetMvMvdRange(TagQvsSvcCodingParam* param,
                   int32_t* mv_range,
                   int32_t* mvd_range) {
  int32_t min_level = LEVEL_5_2;
  for (int i = 0; i < param->iSpatialLayerNum; ++i)
    min_level =
        std::min<int32_t>(min_level, param->sSpatialLayers[i].uiLevelIdc);
  const TagLevelLimits* limits = FindLevelLimits(min_level);
  // A level without a table entry falls back to the limits of LEVEL_5_2.
  if (!limits)
    limits = FindLevelLimits(LEVEL_5_2);
  // The shift by two turns quarter-sample limits into whole samples, and the smaller side wins.
  // With limits of -2048 and 2047 the sides are 512 and 511, so r is 511. Camera content then gets
  // 64 and a difference range of 2 * 64 + 2 = 130; other content gets 504 and 1010.
  const int32_t r = std::min(abs(limits->iMinVmv) >> 2, limits->iMaxVmv >> 2);
  const bool camera = param->iUsageType == CAMERA_VIDEO_LIVE;
  *mv_range = std::min(r, camera ? 64 : 504);
  const int32_t cap =
      camera ? (param->iSpatialLayerNum == 1 ? 162 : 243) : 1010;
  *mvd_range = std::min(2 * *mv_range + 2, cap);
}

// Works out how many NAL entries the output needs, an upper bound that RequestMemorySvc uses for
// the unit list, the length list and the packing overhead. One layer with four fixed slices and no
// strategy gives 1 SPS, 1 PPS, 1 for the layer, 3 more per layer, 8 slice units and 1 extra: 15.
int32_t AcquireLayersNals(TagQvsEncCtx** ctx,
                          TagQvsSvcCodingParam* param,
                          int32_t* layer_count,
                          int32_t* nal_count) {
  TagLogContext* log = &(*ctx)->sLogCtx;
  if (!(*ctx)->pFuncList) {
    Qv264Log(log, kQv264LogError,
             "AcquireLayersNals(), pFuncList and pParametersetStrategy "
             "needed to be initialized first!");
    return kEncReturnMemAllocErr;
  }
  int32_t slice_units = 0;
  for (int i = 0; i < param->iSpatialLayerNum; ++i) {
    const SSpatialLayerConfig& layer = param->sSpatialLayers[i];
    int32_t units;
    if (IsSizeLimited(layer)) {
      // The lowest layer is charged two units per slice, the others one. The same factor applies
      // to a fixed count below, where a slice number of zero counts as one.
      units = i == 0 ? 2 * kMaxSlicesNum : kMaxSlicesNum;
    } else {
      const int32_t slices =
          static_cast<int32_t>(layer.sSliceArgument.uiSliceNum);
      if (slices > kMaxSlicesNum) {
        Qv264Log(log, kQv264LogError,
                 "AcquireLayersNals(), num_of_slice(%d) > MAX_SLICES_NUM(%d) "
                 "per (iDid= %d, qid= %d) settings!",
                 slices, kMaxSlicesNum, i, 0);
        return kEncReturnMemAllocErr;
      }
      units = i == 0 ? 2 * std::max(1, slices) : std::max(1, slices);
    }
    // Checked per layer after the doubling, so the lowest layer reaches this limit with half the
    // slices that a higher layer may have.
    if (units > kMaxNalUnitsInLayer) {
      Qv264Log(log, kQv264LogError,
               "AcquireLayersNals(), num_of_nals(%d) > "
               "MAX_NAL_UNITS_IN_LAYER(%d) per (iDid= %d, qid= %d) settings!",
               units, kMaxNalUnitsInLayer, i, 0);
      return kEncReturnMemAllocErr;
    }
    slice_units += units;
  }
  int32_t sps, subset, pps;
  NeededParasetNum(*ctx, *param, &sps, &subset, &pps);
  const int32_t layers = std::max(1, param->iSpatialLayerNum);
  *layer_count = layers;
  *nal_count = sps + subset + pps + param->iSpatialLayerNum + 3 * layers +
               slice_units + 1;
  return kEncReturnSuccess;
}

namespace {

// Builds two lookup tables for the layers from two allocations, with the per-layer pointers aimed
// into them. FreeMemorySvc therefore frees pBase and pTmpRow and leaves the per-layer pointers
// alone.
int32_t AllocStrideTables(TagQvsEncCtx* ctx, int32_t layers) {
  CMemoryAlign* memory = ctx->pMemAlign;
  TagStrideTables& t = ctx->pStrideTab;
  t.pBase = Alloc<int32_t>(memory, layers * 2 * 24, "pBase");
  // Despite its name this counts macroblocks over the layers. Each needs an X and a Y index of two
  // bytes, together one int32_t, so the number of int32_t elements equals the number of
  // macroblocks.
  int32_t rows = 0;
  for (int i = 0; i < layers; ++i) {
    const SSpatialLayerConfig& layer = ctx->pSvcParam->sSpatialLayers[i];
    rows += ((layer.iVideoWidth + 15) >> 4) * ((layer.iVideoHeight + 15) >> 4);
  }
  t.pTmpRow = Alloc<int32_t>(memory, rows, "pTmpRow");
  if (!t.pBase || !t.pTmpRow)
    return kEncReturnMemAllocErr;
  int16_t* index = reinterpret_cast<int16_t*>(t.pTmpRow);
  for (int i = 0; i < layers; ++i) {
    const SSpatialLayerConfig& layer = ctx->pSvcParam->sSpatialLayers[i];
    const int32_t mb_w = (layer.iVideoWidth + 15) >> 4;
    const int32_t mb_h = (layer.iVideoHeight + 15) >> 4;
    // Each layer owns 48 entries: 24 encoder offsets followed by 24 decoder offsets. Layer 1 thus
    // starts at 48 and 72. Changing the entry count of a table means changing the allocation above
    // too.
    t.pStrideEncBlockOffset[i] = t.pBase + 48 * i;
    t.pStrideDecBlockOffset[i] = t.pBase + 48 * i + 24;
    int32_t luma, chroma;
    PictureStrides(layer.iVideoWidth, &luma, &chroma);
    QvsGetEncBlockStrideOffset(t.pStrideEncBlockOffset[i], luma, chroma);
    QvsGetEncBlockStrideOffset(t.pStrideDecBlockOffset[i], luma, chroma);
    // A layer stores its X values first and its Y values right behind them. The cursor then moves
    // on by two values per macroblock to the next layer's part, in step with the size computed
    // above.
    t.pMbIndexX[i] = index;
    t.pMbIndexY[i] = index + mb_w * mb_h;
    for (int mb = 0; mb < mb_w * mb_h; ++mb) {
      t.pMbIndexX[i][mb] = static_cast<int16_t>(mb % mb_w);
      t.pMbIndexY[i][mb] = static_cast<int16_t>(mb / mb_w);
    }
    index += 2 * mb_w * mb_h;
  }
  return kEncReturnSuccess;
}

// Gives each macroblock its position, its starting slice, its available neighbours and its share
// of the context's per-macroblock arrays.
void InitMbInfo(TagQvsEncCtx* ctx,
                TagMB* list,
                TagDqLayer* layer,
                int32_t layer_index) {
  const int32_t mb_w = layer->iMbWidth, mb_h = layer->iMbHeight;
  const int32_t slices = std::max(1, layer->iMaxSliceNum);
  // Rounds up so that no macroblock lands past the last slice. A picture of 11x9 macroblocks with
  // four slices gives (99 + 3) / 4 = 25 per slice: macroblock 24 is the last of slice 0, and slice
  // 3 gets the remaining 24.
  const int32_t per_slice = (mb_w * mb_h + slices - 1) / slices;
  for (int32_t i = 0; i < mb_w * mb_h; ++i) {
    TagMB& mb = list[i];
    mb.iMbXY = i;
    mb.iMbX = static_cast<int16_t>(i % mb_w);
    mb.iMbY = static_cast<int16_t>(i / mb_w);
    mb.uiSliceIdc = static_cast<uint16_t>(i / per_slice);
    // A neighbour counts as available only inside the picture and in the same slice, as H.264
    // prediction requires. The test on x must come before the address is formed, since column -1
    // would otherwise name the last macroblock of the row above. No upper test on y is needed
    // because the callers ask for this row or the one above.
    auto same_slice = [&](int32_t x, int32_t y) {
      return x >= 0 && x < mb_w && y >= 0 &&
             static_cast<int32_t>((y * mb_w + x) / per_slice) == mb.uiSliceIdc;
    };
    const int32_t x = mb.iMbX, y = mb.iMbY;
    // In the 11x9 example macroblock 36 sits at (3, 3) in slice 1. Left (35), top (25) and top
    // right (26) belong to slice 1 and are set; top left (24) belongs to slice 0 and is not.
    mb.uiNeighborAvail = (same_slice(x - 1, y) ? LEFT_MB_POS : 0) |
                         (same_slice(x, y - 1) ? TOP_MB_POS : 0) |
                         (same_slice(x + 1, y - 1) ? TOPRIGHT_MB_POS : 0) |
                         (same_slice(x - 1, y - 1) ? TOPLEFT_MB_POS : 0);
    // Offsets start from zero for each layer, so the macroblocks of different layers share these
    // arrays. What one layer leaves there does not outlast the coding of the next. Per macroblock
    // there are 16 vectors, 4 reference indices, 24 coefficient counts and 8 prediction modes.
    mb.sMv = ctx->pMvUnitBlock4x4 + 16 * i;
    mb.pRefIndex = ctx->pRefIndexBlock4x4 + 4 * i;
    mb.pNonZeroCount = ctx->pNonZeroCountBlocks + 24 * i;
    mb.pIntra4x4PredMode = ctx->pIntra4x4PredModeBlocks + 8 * i;
    mb.pSadCost = ctx->pSadCostMb + i;
  }
}

// Needs the macroblock sizes from InitDqLayers and the shared arrays that InitMbInfo points into,
// so it runs after both exist.
int32_t InitMbListD(TagQvsEncCtx* ctx) {
  const int32_t layers = ctx->pSvcParam->iSpatialLayerNum;
  int32_t total = 0;
  for (int i = 0; i < layers; ++i)
    total += ctx->ppDqLayerList[i]->iMbWidth * ctx->ppDqLayerList[i]->iMbHeight;
  ctx->ppMbListD = Alloc<TagMB*>(ctx->pMemAlign, layers, "ppMbListD");
  if (!ctx->ppMbListD)
    return kEncReturnMemAllocErr;
  // One block holds the macroblocks of all layers. Entry 0 owns it and the later entries point
  // inside it, which is why teardown frees entry 0 alone.
  ctx->ppMbListD[0] = Alloc<TagMB>(ctx->pMemAlign, total, "ppMbListD[0]");
  if (!ctx->ppMbListD[0])
    return kEncReturnMemAllocErr;
  TagMB* next = ctx->ppMbListD[0];
  for (int i = 0; i < layers; ++i) {
    TagDqLayer* layer = ctx->ppDqLayerList[i];
    ctx->ppMbListD[i] = next;
    layer->sMbDataP = next;
    InitMbInfo(ctx, next, layer, i);
    next += layer->iMbWidth * layer->iMbHeight;
  }
  return kEncReturnSuccess;
}

// Creates the reference lists, layers and slices. Pointers are stored in the context before they
// are tested or filled, so that FreeMemorySvc finds them after an early return. The slice buffer
// sizes and the final iMaxNumRefFrame must already be set by RequestMemorySvc.
int32_t InitDqLayers(TagQvsEncCtx* ctx) {
  TagQvsSvcCodingParam* param = ctx->pSvcParam;
  CMemoryAlign* memory = ctx->pMemAlign;
  const int32_t layers = param->iSpatialLayerNum;
  ctx->ppDqLayerList = Alloc<TagDqLayer*>(memory, layers, "ppDqLayerList");
  ctx->ppRefPicListExt = Alloc<TagRefList*>(memory, layers, "ppRefPicListExt");
  if (!ctx->ppDqLayerList || !ctx->ppRefPicListExt)
    return kEncReturnMemAllocErr;
  for (int i = 0; i < layers; ++i) {
    const SSpatialLayerConfig& config = param->sSpatialLayers[i];
    TagRefList* list = Alloc<TagRefList>(memory, 1, "pRefList");
    ctx->ppRefPicListExt[i] = list;
    if (!list)
      return kEncReturnMemAllocErr;
    // One picture more than the allowed references, so there is still one to reconstruct into when
    // the references are all in use. RequestMemorySvc starts with entry 0 as that picture.
    const int32_t count = param->iMaxNumRefFrame + 1;
    list->pRef = Alloc<TagPicture*>(memory, count, "pRefList->pRef");
    if (!list->pRef)
      return kEncReturnMemAllocErr;
    // Set before the pictures are allocated, so that teardown walks the whole list even when the
    // loop below stops halfway.
    list->iCount = count;
    list->iNewestFrameId = -1;
    for (int k = 0; k < count; ++k) {
      list->pRef[k] =
          AllocPicture(memory, config.iVideoWidth, config.iVideoHeight, true);
      if (!list->pRef[k])
        return kEncReturnMemAllocErr;
    }
    // The pictures of all layers are counted in the first statistics entry.
    ctx->sEncoderStatistics[0].uiRefPicCount += count;
    TagDqLayer* layer = Alloc<TagDqLayer>(memory, 1, "pDqLayer");
    ctx->ppDqLayerList[i] = layer;
    if (!layer)
      return kEncReturnMemAllocErr;
    layer->iMbWidth = (config.iVideoWidth + 15) >> 4;
    layer->iMbHeight = (config.iVideoHeight + 15) >> 4;
    layer->iMaxSliceNum =
        IsSizeLimited(config)
            ? kMaxSlicesNum
            : std::max<int32_t>(1, config.sSliceArgument.uiSliceNum);
    layer->sSliceBuffer =
        Alloc<TagSlice>(memory, layer->iMaxSliceNum, "pSliceBuffer");
    if (!layer->sSliceBuffer) {
      Qv264Log(&ctx->sLogCtx, kQv264LogError,
               "InitDqLayers(), InitSliceInLayer failed(%d)!", 1);
      return kEncReturnMemAllocErr;
    }
    for (int s = 0; s < layer->iMaxSliceNum; ++s) {
      TagSlice& slice = layer->sSliceBuffer[s];
      slice.iSliceIdx = s;
      // Comes from the size calculation in RequestMemorySvc, including the enlargements for
      // threads. A later change to iSliceBufferSize does not reach slices that are already
      // allocated.
      slice.iSliceBsSize = ctx->iSliceBufferSize[i];
      slice.pSliceBsBuffer =
          Alloc<uint8_t>(memory, slice.iSliceBsSize, "pSliceBsBuffer");
      if (!slice.pSliceBsBuffer ||
          !AllocMbCacheBuffers(memory, &slice.sMbCacheInfo)) {
        Qv264Log(&ctx->sLogCtx, kQv264LogError,
                 "InitDqLayers(), InitSliceInLayer failed(%d)!", 1);
        return kEncReturnMemAllocErr;
      }
    }
    if (InitSliceInLayer(layer, memory, &config.sSliceArgument) != 0) {
      Qv264Log(&ctx->sLogCtx, kQv264LogError,
               "InitDqLayers(), InitSliceInLayer failed(%d)!", 1);
      return kEncReturnMemAllocErr;
    }
    // Each coding thread cuts the slices of its partition into slots of
    // its own.
    if (param->iMultipleThreadIdc > 1 && IsSizeLimited(config) &&
        InitSliceThreadInfo(ctx, i, param->iMultipleThreadIdc) != 0) {
      Qv264Log(&ctx->sLogCtx, kQv264LogError,
               "InitDqLayers(), InitSliceInLayer failed(%d)!", 1);
      return kEncReturnMemAllocErr;
    }
    layer->iLoopFilterDisableIdc = param->iLoopFilterDisableIdc;
    // The parameters are in the halved units of the H.264 slice header, where -6 to 6 stands for
    // -12 to 12; the layer keeps the full value.
    layer->iLoopFilterAlphaC0Offset = param->iLoopFilterAlphaC0Offset * 2;
    layer->iLoopFilterBetaOffset = param->iLoopFilterBetaOffset * 2;
    layer->bDeblockingParallelFlag = param->iMultipleThreadIdc > 1;
    if (layer->bDeblockingParallelFlag) {
      // Slices filter in parallel only where they keep to their own
      // samples; one slice has no edge to keep to.
      const bool single =
          config.sSliceArgument.uiSliceMode == SM_SINGLE_SLICE ||
          (config.sSliceArgument.uiSliceMode != SM_SIZELIMITED_SLICE &&
           config.sSliceArgument.uiSliceNum <= 1);
      // Multithreading may have turned the filter mode from 0 to 2 for the whole encoder. With one
      // slice there is no inner slice edge, so both modes filter the same samples, and the layer
      // goes back to 0 without parallel filtering.
      if (single) {
        layer->bDeblockingParallelFlag = false;
        if (layer->iLoopFilterDisableIdc == 2)
          layer->iLoopFilterDisableIdc = 0;
      } else if (layer->iLoopFilterDisableIdc == 0) {
        layer->bDeblockingParallelFlag = false;
      }
    }
    // The strides are taken from an allocated reference picture, so they match the padding that
    // AllocPicture really applied. This needs at least one picture in the list, which the lower
    // bound on iMaxNumRefFrame provides.
    for (int plane = 0; plane < 3; ++plane) {
      layer->iEncStride[plane] = list->pRef[0]->iLineSize[plane];
      layer->iCsStride[plane] = list->pRef[0]->iLineSize[plane];
    }
    // The condition covers the whole expression before the question mark: simulcast gives the
    // layer's own index, otherwise the value is 0. For layer 0 both come to the same.
    ctx->pDqIdcMap[i][0] = param->bSimulcastAVC || i == 0 ? i : 0;
    ctx->pDqIdcMap[i][1] = i;
    ctx->pDqIdcMap[i][2] = i;
  }
  return kEncReturnSuccess;
}

}  // namespace

// The counts are passed by address, so the strategy can update the context's own numbers through
// this structure. It must not be used once the context is gone.
TagParasetArrays ParasetArraysOf(TagQvsEncCtx* ctx) {
  return {ctx->pSpsArray, ctx->pSubsetArray,   ctx->pPPSArray,
          &ctx->iSpsNum,  &ctx->iSubsetSpsNum, &ctx->iPpsNum};
}

namespace {

// Each layer's SPS (a subset SPS for enhancement layers without
// simulcast) and PPS, as the identifier strategy hands them out.
int32_t InitParameterSets(TagQvsEncCtx* c, TagExistingParasetList* existing) {
  TagQvsSvcCodingParam* param = c->pSvcParam;
  IQvsParametersetStrategy* strategy = c->pParametersetStrategy;
  TagParasetArrays arrays = ParasetArraysOf(c);
  // Earlier sets are loaded before new ones are generated, so the strategy can take them into
  // account when it picks an index.
  strategy->LoadPrevious(existing, c->pSpsArray, c->pSubsetArray, c->pPPSArray);
  const int32_t layers = param->iSpatialLayerNum;
  const bool simulcast = param->bSimulcastAVC;
  int32_t sps_used = 0, subset_used = 0, pps_used = 0;
  for (int32_t i = 0; i < layers; ++i) {
    // Under SVC the lowest layer has a plain SPS and the others subset SPSs, numbered from zero on
    // their own: layers 1 and 2 ask for subsets 0 and 1. With simulcast a layer asks for the SPS
    // with its own number.
    const bool use_subset = !simulcast && i > 0;
    const uint32_t sps_num = use_subset
                                 ? static_cast<uint32_t>(i - 1)
                                 : (simulcast ? static_cast<uint32_t>(i) : 0u);
    TagQvsSPS* sps = nullptr;
    TagSubsetSps* subset = nullptr;
    const uint32_t index =
        strategy->GenerateNewSps(param, &arrays, use_subset, i, layers, sps_num,
                                 &sps, &subset, !simulcast);
    // The largest unsigned value is the strategy's failure sign. It has to be caught before the
    // index is used for a PPS or cast to a signed count.
    if (index == UINT32_MAX)
      return kEncReturnMemAllocErr;
    c->pSpsOfLayer[i] = sps;
    c->pSubsetOfLayer[i] = subset;
    c->iPpsIndexOfLayer[i] = static_cast<int32_t>(strategy->InitPps(
        &arrays, index, sps, subset, static_cast<uint32_t>(i), true, use_subset,
        param->iEntropyCodingModeFlag != 0));
    // Tracks the highest index in use plus one, not the number of layers. Layers that share an
    // index count once, and a layer at index 3 raises the count to 4.
    int32_t& used = use_subset ? subset_used : sps_used;
    used = std::max(used, static_cast<int32_t>(index) + 1);
    pps_used = std::max(pps_used, c->iPpsIndexOfLayer[i] + 1);
  }
  // Without a listing the sets written are the ones the layers use.
  if ((param->eSpsPpsIdStrategy & SPS_LISTING) == 0) {
    // These replace the capacities from NeededParasetNum that sized the arrays. With SPS_LISTING
    // the counts are left to the strategy, because more sets than the current ones may be stored.
    c->iSpsNum = sps_used;
    c->iSubsetSpsNum = subset_used;
    c->iPpsNum = pps_used;
  }
  strategy->UpdateParaSetNum(&arrays);
  return kEncReturnSuccess;
}

}  // namespace

// Allocates what hangs off the context, in an order that matters: sizes first, then output, shared
// arrays, layers, parameter sets, macroblock lists, motion cost table and thread resources. It
// does not clean up after itself; the caller must pass a failed context to QvsUninitEncoderExt.
// Invalid settings are also reported as kEncReturnMemAllocErr.
int32_t RequestMemorySvc(TagQvsEncCtx** ctx, TagExistingParasetList* existing) {
  TagQvsEncCtx* c = *ctx;
  TagQvsSvcCodingParam* param = c->pSvcParam;
  CMemoryAlign* memory = c->pMemAlign;
  TagLogContext* log = &c->sLogCtx;
  if (param->iSpatialLayerNum < 1 ||
      param->iSpatialLayerNum > kMaxSpatialLayerNum) {
    Qv264Log(log, kQv264LogWarning,
             "RequestMemorySvc() failed due to invalid "
             "iNumDependencyLayers(%d)!",
             param->iSpatialLayerNum);
    return kEncReturnMemAllocErr;
  }
  // The zero test comes first because the remainder below would otherwise divide by zero. An intra
  // period of 0 passes. With a GOP of 4, a period of 32 passes and 30 is refused.
  if (param->uiGopSize == 0 ||
      (param->uiIntraPeriod && param->uiIntraPeriod % param->uiGopSize)) {
    Qv264Log(log, kQv264LogWarning,
             "RequestMemorySvc() failed due to invalid uiIntraPeriod(%d) "
             "(=multipler of uiGopSize(%d)!",
             param->uiIntraPeriod, param->uiGopSize);
    return kEncReturnMemAllocErr;
  }
  int32_t layer_count = 0, nal_count = 0;
  const int32_t nal_result =
      AcquireLayersNals(ctx, param, &layer_count, &nal_count);
  if (nal_result != kEncReturnSuccess) {
    Qv264Log(log, kQv264LogError,
             "RequestMemorySvc(), AcquireLayersNals failed(%d)!", nal_result);
    return kEncReturnMemAllocErr;
  }

  int32_t frame_total = 0, largest_slice_buffer = 0, last_frame = 0;
  bool size_limited = false;
  c->iMaxSliceCount = 1;
  for (int i = 0; i < param->iSpatialLayerNum; ++i) {
    const SSpatialLayerConfig& layer = param->sSpatialLayers[i];
    const int32_t frame =
        LayerFrameBsSize(layer.iVideoWidth, layer.iVideoHeight);
    int32_t slices, slice_size;
    if (IsSizeLimited(layer)) {
      size_limited = true;
      const int32_t constraint =
          static_cast<int32_t>(layer.sSliceArgument.uiSliceSizeConstraint);
      // Estimates the slices from the size budget. A 116000-byte frame with a 10000-byte limit
      // gives 11 + 1 = 12, if kMaxSlicesNum allows it. Then 116000 / 12 = 9666 is below the limit
      // and becomes the slice size. The inner max keeps a limit of 0 from dividing by zero.
      slices = std::min(frame / std::max(1, constraint) + 1, kMaxSlicesNum);
      slice_size = std::min(constraint, frame / slices);
    } else {
      slices = std::max<int32_t>(1, layer.sSliceArgument.uiSliceNum);
      slice_size = frame / slices;
    }
    c->iMaxSliceCount = std::max(c->iMaxSliceCount, slices);
    c->iLayerFrameBsSize[i] = frame;
    // Twice the expected size plus a fixed reserve, since slices do not come out equally large.
    // The 9666 bytes from the example above give 20132.
    c->iSliceBufferSize[i] = 2 * slice_size + 800;
    // A size-limited slice coded by a thread is packed into its slot: room
    // for a first macroblock far over the budget too.
    if (IsSizeLimited(layer) && param->iMultipleThreadIdc > 1)
      c->iSliceBufferSize[i] += kThreadSliceMbRoom;
    largest_slice_buffer =
        std::max(largest_slice_buffer, c->iSliceBufferSize[i]);
    frame_total += frame;
    last_frame = frame;
  }
  // Both reference counts must be settled before InitDqLayers, which sizes the picture lists from
  // iMaxNumRefFrame. Raising the maximum to the count in use keeps the list large enough for it.
  param->iNumRefFrame = std::clamp(param->iNumRefFrame, 1, kMaxRefFrames);
  if (param->iMaxNumRefFrame < param->iNumRefFrame)
    param->iMaxNumRefFrame = param->iNumRefFrame;

  // Must precede the output size and the array allocations below, which both read these counts.
  NeededParasetNum(c, *param, &c->iSpsNum, &c->iSubsetSpsNum, &c->iPpsNum);
  c->pOut = Alloc<TagQvsEncoderOutput>(memory, 1, "SQvsEncoderOutput");
  if (!c->pOut)
    return kEncReturnMemAllocErr;
  // Staging room for the pictures of all layers plus parameter sets. One 320x240 layer with one
  // SPS and one PPS takes 116000 + 128 + 32 + 16 = 116176 bytes.
  c->pOut->uiSize = frame_total + 128 + 32 * c->iSpsNum + 16 * c->iPpsNum;
  // Balancing resizes fixed slices coded on several threads by the time
  // they took, so one slice may hold nearly the whole picture. Its packed
  // form must fit whatever its thread's staging buffer (the output's size)
  // holds, with emulation prevention, header and start code.
  if (param->iMultipleThreadIdc > 1 && param->bSliceLoadBalancing) {
    // Half as much again covers emulation prevention in the worst case: 116176 bytes become 116176
    // + 58088 + 12 = 174276. The enlargement has to happen before InitDqLayers allocates the slice
    // buffers.
    const int32_t packed_staging = c->pOut->uiSize + c->pOut->uiSize / 2 + 12;
    for (int i = 0; i < param->iSpatialLayerNum; ++i) {
      const SSliceArgument& argument = param->sSpatialLayers[i].sSliceArgument;
      if (argument.uiSliceMode == SM_FIXEDSLCNUM_SLICE &&
          argument.uiSliceNum > 1 &&
          param->iMultipleThreadIdc >=
              static_cast<int32_t>(argument.uiSliceNum)) {
        c->iSliceBufferSize[i] =
            std::max(c->iSliceBufferSize[i], packed_staging);
      }
    }
  }
  c->pOut->pBsBuffer =
      Alloc<uint8_t>(memory, c->pOut->uiSize, "pOut->pBsBuffer");
  c->pOut->sNalList = Alloc<TagQvsNalRaw>(memory, nal_count, "pOut->sNalList");
  c->pOut->pNalLen = Alloc<int32_t>(memory, nal_count, "pOut->pNalLen");
  c->pOut->iCountNals = nal_count;
  // Packing adds a start code and header to each unit and, in the worst
  // case, one emulation prevention byte per two payload bytes: the output
  // takes an incompressible picture that fills the staging buffer.
  c->iFrameBsSize = c->pOut->uiSize + c->pOut->uiSize / 2 + 12 * nal_count;
  c->pFrameBs = Alloc<uint8_t>(memory, c->iFrameBsSize, "pFrameBs");
  if (!c->pOut->pBsBuffer || !c->pOut->sNalList || !c->pOut->pNalLen ||
      !c->pFrameBs)
    return kEncReturnMemAllocErr;
  // Extra buffers for the combination of size-limited slices and CABAC. last_frame is the frame
  // size of the last layer in the list, so the size is capped by that layer, not by the sum of all
  // layers.
  if (size_limited && param->iEntropyCodingModeFlag) {
    const int32_t size = std::min(largest_slice_buffer, last_frame);
    for (auto& buffer : c->pDynamicSliceBs) {
      buffer = Alloc<uint8_t>(memory, size, "DynamicSliceBs");
      if (!buffer)
        return kEncReturnMemAllocErr;
    }
  }

  // One set of arrays, as large as the biggest layer needs, serves all layers in turn. InitMbInfo
  // points the macroblocks of each layer into it.
  const uint32_t mbs = MaxLayerMbCount(*param);
  c->pSadCostMb = Alloc<int32_t>(memory, mbs, "pSadCostMb");
  c->pMvUnitBlock4x4 = Alloc<SMVUnitXY>(memory, 32 * mbs, "pMvUnitBlock4x4");
  c->pRefIndexBlock4x4 = Alloc<int8_t>(memory, 8 * mbs, "pRefIndexBlock4x4");
  c->pNonZeroCountBlocks =
      Alloc<int8_t>(memory, 24 * mbs, "pNonZeroCountBlocks");
  c->pIntra4x4PredModeBlocks =
      Alloc<int8_t>(memory, 8 * mbs, "pIntra4x4PredModeBlocks");
  if (!c->pSadCostMb || !c->pMvUnitBlock4x4 || !c->pRefIndexBlock4x4 ||
      !c->pNonZeroCountBlocks || !c->pIntra4x4PredModeBlocks)
    return kEncReturnMemAllocErr;
  c->iGlobalQp = 26;
  // This and the rate control and analysis blocks below are plain byte storage with sizes set by
  // constants, so a structure kept in them must not outgrow its constant.
  c->pLtr = Alloc<uint8_t>(memory, kLtrStateBytes * param->iSpatialLayerNum,
                           "SLTRState");
  if (!c->pLtr)
    return kEncReturnMemAllocErr;
  if (AllocStrideTables(c, param->iSpatialLayerNum) != kEncReturnSuccess) {
    Qv264Log(log, kQv264LogWarning,
             "RequestMemorySvc(), AllocStrideTables failed!");
    return kEncReturnMemAllocErr;
  }
  c->pQvsSvcRc =
      Alloc<uint8_t>(memory, kRcBytes * param->iSpatialLayerNum, "pQvsSvcRc");
  c->pVaa = Alloc<uint8_t>(memory, kVaaBytes, "pVaa");
  c->pVaaBackgroundMbFlag =
      Alloc<int8_t>(memory, mbs, "pVaa->pVaaBackgroundMbFlag");
  c->sad8x8 = Alloc<int32_t>(memory, 4 * mbs, "pVaa->sVaaCalcInfo.sad8x8");
  c->pSsd16x16 = Alloc<int32_t>(memory, mbs, "pVaa->sVaaCalcInfo.pSsd16x16");
  c->pSum16x16 = Alloc<int32_t>(memory, mbs, "pVaa->sVaaCalcInfo.pSum16x16");
  c->pSumOfSquare16x16 =
      Alloc<int32_t>(memory, mbs, "pVaa->sVaaCalcInfo.pSumOfSquare16x16");
  if (!c->pQvsSvcRc || !c->pVaa || !c->pVaaBackgroundMbFlag || !c->sad8x8 ||
      !c->pSsd16x16 || !c->pSum16x16 || !c->pSumOfSquare16x16)
    return kEncReturnMemAllocErr;
  // These two stay null without background detection. The setting can still change at run time
  // because NeedsFullReset treats it as a reason to rebuild the context, which brings the code
  // back here.
  if (param->bEnableBackgroundDetection) {
    c->pSumOfDiff8x8 =
        Alloc<int32_t>(memory, 4 * mbs, "pVaa->sVaaCalcInfo.pSumOfDiff8x8");
    c->pMad8x8 = Alloc<int32_t>(memory, mbs, "pVaa->sVaaCalcInfo.pMad8x8");
    if (!c->pSumOfDiff8x8 || !c->pMad8x8)
      return kEncReturnMemAllocErr;
  }

  const int32_t layers_result = InitDqLayers(c);
  if (layers_result != kEncReturnSuccess) {
    Qv264Log(log, kQv264LogWarning,
             "RequestMemorySvc(), InitDqLayers failed(%d)!", layers_result);
    return kEncReturnMemAllocErr;
  }
  c->pSpsArray = Alloc<TagQvsSPS>(memory, c->iSpsNum, "sSpsArray");
  // Without subset SPSs the pointer stays null on purpose, and the test below counts that as a
  // failure only when some were needed.
  c->pSubsetArray =
      c->iSubsetSpsNum
          ? Alloc<TagSubsetSps>(memory, c->iSubsetSpsNum, "sSubsetArray")
          : nullptr;
  c->pPPSArray = Alloc<TagQvsPPS>(memory, c->iPpsNum, "sPPSArray");
  if (!c->pSpsArray || (c->iSubsetSpsNum && !c->pSubsetArray) || !c->pPPSArray)
    return kEncReturnMemAllocErr;
  // Writes into the arrays just allocated and needs the capacities from NeededParasetNum. It also
  // has to come before GetMvMvdRange, which reads the levels.
  if (c->pParametersetStrategy &&
      InitParameterSets(c, existing) != kEncReturnSuccess) {
    Qv264Log(log, kQv264LogWarning,
             "RequestMemorySvc(), InitDqLayers failed(%d)!", 1);
    return kEncReturnMemAllocErr;
  }
  // The preprocessor has a constructor, so it is built by hand in allocator memory. FreeMemorySvc
  // must match this with an explicit destructor call before it frees the block.
  void* vpp = memory->QvsMallocz(sizeof(CQvsPreProcess), "pVpp");
  if (!vpp)
    return kEncReturnMemAllocErr;
  c->pVpp = new (vpp) CQvsPreProcess(memory, param, log);
  if (InitMbListD(c) != kEncReturnSuccess) {
    Qv264Log(log, kQv264LogWarning, "RequestMemorySvc(), InitMbListD failed!");
    return kEncReturnMemAllocErr;
  }
  // The motion ranges follow the levels the SPSs settled on: a stream may
  // not carry vectors its level forbids.
  GetMvMvdRange(param, &c->iMvRange, &c->iMvdRange);
  // Four quarter-sample steps per sample to each side of zero, plus zero itself. A range of 64
  // gives 8 * 64 + 1 = 513 columns, and one row for each of the 52 H.264 QPs makes 26676 entries.
  c->iMvdCostTableStride = 8 * c->iMvRange + 1;
  c->iMvdCostTableSize = 52 * c->iMvdCostTableStride;
  c->pMvdCostTable =
      Alloc<uint16_t>(memory, c->iMvdCostTableSize, "pMvdCostTable");
  if (!c->pMvdCostTable)
    return kEncReturnMemAllocErr;
  MvdCostInit(c->pMvdCostTable, c->iMvdCostTableStride);
  // The CABAC state table exists just for that entropy mode. ApplyInPlace leaves the mode as it
  // is, so a running context cannot end up in CABAC without the table.
  if (param->iEntropyCodingModeFlag) {
    c->pCabacInitStates =
        Alloc<TagCabacInitStates>(memory, 1, "pCabacInitStates");
    if (!c->pCabacInitStates)
      return kEncReturnMemAllocErr;
    QvsCabacInit(c->pCabacInitStates);
  }
  // Borrowed from the first layer's reference list. FreeMemorySvc clears it and does not free it.
  c->pDecPic = c->ppRefPicListExt[0]->pRef[0];
  // Comes last, once the layers and buffers that the threads work on are in place. The staging
  // size is passed along because a thread's own staging buffer is as large as the output's.
  if (param->iMultipleThreadIdc > 1 &&
      RequestMtResource(c, c->pOut->uiSize) != 0) {
    Qv264Log(log, kQv264LogWarning,
             "RequestMemorySvc(), RequestMtResource failed!");
    return kEncReturnMemAllocErr;
  }
  return kEncReturnSuccess;
}

// Releases the contents of a context, complete or not, but not the context itself. The order
// follows the dependencies: threads first, then the owners of nested blocks after what they hold,
// the parameters once the layer loops are done, and the allocator at the very end.
void FreeMemorySvc(TagQvsEncCtx** ctx) {
  if (!ctx || !*ctx)
    return;
  TagQvsEncCtx* c = *ctx;
  CMemoryAlign* memory = c->pMemAlign;
  if (!memory)
    return;
  // The workers stop before the slices they code go.
  ReleaseMtResource(c);
  if (c->ppDqLayerList) {
    // The layer count is read from the context's own parameters, which must therefore still be
    // allocated and must hold the count used at allocation. That is one reason a changed
    // iSpatialLayerNum rebuilds the context.
    for (int i = 0; i < c->pSvcParam->iSpatialLayerNum; ++i) {
      TagDqLayer* layer = c->ppDqLayerList[i];
      if (!layer)
        continue;
      if (layer->sSliceBuffer) {
        for (int s = 0; s < layer->iMaxSliceNum; ++s) {
          TagSlice& slice = layer->sSliceBuffer[s];
          Free(memory, slice.pSliceBsBuffer, "pSliceBsBuffer");
          FreeMbCacheBuffers(memory, &slice.sMbCacheInfo);
        }
        Free(memory, layer->sSliceBuffer, "pSliceBuffer");
      }
      UninitSliceThreadInfo(c, layer);
      UninitSliceInLayer(layer, memory);
      Free(memory, c->ppDqLayerList[i], "pDqLayer");
    }
    Free(memory, c->ppDqLayerList, "ppDqLayerList");
  }
  if (c->ppRefPicListExt) {
    for (int i = 0; i < c->pSvcParam->iSpatialLayerNum; ++i) {
      TagRefList* list = c->ppRefPicListExt[i];
      if (!list)
        continue;
      if (list->pRef) {
        // Walks iCount entries, some of which may be null if allocation stopped partway through
        // the list.
        for (int k = 0; k < list->iCount; ++k)
          FreePicture(memory, &list->pRef[k]);
        Free(memory, list->pRef, "pRefList->pRef");
      }
      Free(memory, c->ppRefPicListExt[i], "pRefList");
    }
    Free(memory, c->ppRefPicListExt, "ppRefPicListExt");
  }
  c->pDecPic = nullptr;
  if (c->ppMbListD) {
    // Frees the one block behind the macroblock lists of all layers; the other entries point into
    // it.
    Free(memory, c->ppMbListD[0], "ppMbListD[0]");
    Free(memory, c->ppMbListD, "ppMbListD");
  }
  if (c->pOut) {
    Free(memory, c->pOut->pBsBuffer, "pOut->pBsBuffer");
    Free(memory, c->pOut->sNalList, "pOut->sNalList");
    Free(memory, c->pOut->pNalLen, "pOut->pNalLen");
    Free(memory, c->pOut, "SQvsEncoderOutput");
  }
  Free(memory, c->pFrameBs, "pFrameBs");
  for (auto& buffer : c->pDynamicSliceBs)
    Free(memory, buffer, "DynamicSliceBs");
  Free(memory, c->pSadCostMb, "pSadCostMb");
  Free(memory, c->pMvUnitBlock4x4, "pMvUnitBlock4x4");
  Free(memory, c->pRefIndexBlock4x4, "pRefIndexBlock4x4");
  Free(memory, c->pNonZeroCountBlocks, "pNonZeroCountBlocks");
  Free(memory, c->pIntra4x4PredModeBlocks, "pIntra4x4PredModeBlocks");
  Free(memory, c->pStrideTab.pBase, "pBase");
  Free(memory, c->pStrideTab.pTmpRow, "pTmpRow");
  Free(memory, c->pMvdCostTable, "pMvdCostTable");
  Free(memory, c->pCabacInitStates, "pCabacInitStates");
  Free(memory, c->pLtr, "SLTRState");
  Free(memory, c->pQvsSvcRc, "pQvsSvcRc");
  Free(memory, c->pVaaBackgroundMbFlag, "pVaa->pVaaBackgroundMbFlag");
  Free(memory, c->sad8x8, "pVaa->sVaaCalcInfo.sad8x8");
  Free(memory, c->pSsd16x16, "pVaa->sVaaCalcInfo.pSsd16x16");
  Free(memory, c->pSum16x16, "pVaa->sVaaCalcInfo.pSum16x16");
  Free(memory, c->pSumOfSquare16x16, "pVaa->sVaaCalcInfo.pSumOfSquare16x16");
  Free(memory, c->pSumOfDiff8x8, "pVaa->sVaaCalcInfo.pSumOfDiff8x8");
  Free(memory, c->pMad8x8, "pVaa->sVaaCalcInfo.pMad8x8");
  Free(memory, c->pVaa, "pVaa");
  Free(memory, c->pSpsArray, "sSpsArray");
  Free(memory, c->pSubsetArray, "sSubsetArray");
  Free(memory, c->pPPSArray, "sPPSArray");
  if (c->pVpp) {
    // Pairs with the placement new in RequestMemorySvc. Free alone would skip the destructor and
    // leak what the preprocessor holds.
    c->pVpp->~CQvsPreProcess();
    Free(memory, c->pVpp, "pVpp");
  }
  // Destroyed through the allocator, so it must go before the allocator does. The pointer kept in
  // pFuncList names the same object and is not released separately.
  IQvsParametersetStrategy::DestroyParametersetStrategy(
      memory, c->pParametersetStrategy);
  c->pParametersetStrategy = nullptr;
  Free(memory, c->pFuncList, "SQvsFuncPtrList");
  Free(memory, c->pSvcParam, "SQvsSvcCodingParam");
  // Logs what the allocator still counts as in use, so a block that was missed above shows up as a
  // remainder. The log settings live in the context and are still valid here.
  Qv264Log(&c->sLogCtx, kQv264LogInfo,
           "FreeMemorySvc(), verify memory usage (%d bytes) after free..",
           memory->QvsGetMemoryUsage());
  // The allocator was built in malloc memory, hence the explicit destructor and plain free.
  // Nothing may go through it after this point.
  memory->~CMemoryAlign();
  free(memory);
  c->pMemAlign = nullptr;
}

// Creates a complete context or none. *context is written at the end, on success, and the caller
// then releases it with QvsUninitEncoderExt. The caller's param is changed along the way, because
// the thread count and loop filter mode are settled in it before it is copied.
int32_t QvsInitEncoderExt(TagQvsEncCtx** context,
                          TagQvsSvcCodingParam* param,
                          TagLogContext* log,
                          TagExistingParasetList* existing,
                          const _tagVersion& version) {
  if (!context || !param) {
    Qv264Log(log, kQv264LogError,
             "QvsInitEncoderExt(), NULL == ppCtx(0x%p) or NULL == "
             "pCodingParam(0x%p).",
             static_cast<void*>(context), static_cast<void*>(param));
    return kEncReturnMemAllocErr;
  }
  int32_t result = ParamValidationExt(log, param);
  if (result != kEncReturnSuccess) {
    Qv264Log(log, kQv264LogError,
             "QvsInitEncoderExt(), ParamValidationExt failed return %d.",
             result);
    return result;
  }
  result = param->DetermineTemporalSettings();
  if (result != kEncReturnSuccess) {
    Qv264Log(log, kQv264LogError,
             "QvsInitEncoderExt(), DetermineTemporalSettings failed return %d "
             "(check in/out frame rate and temporal layer setting! -- in/out = "
             "2^x, x <= temppral_layer_num)",
             result);
    return result;
  }
  int16_t slice_num = 1;
  int32_t cache_line = kCacheLineSize;
  uint32_t cpu_flags = 0;
  result =
      GetMultipleThreadIdc(log, param, &slice_num, &cache_line, &cpu_flags);
  if (result != kEncReturnSuccess) {
    Qv264Log(log, kQv264LogError,
             "QvsInitEncoderExt(), GetMultipleThreadIdc failed return %d.",
             result);
    return kEncReturnMemAllocErr;
  }

  // The context and its allocator come from the C heap, like every
  // buffer behind the allocator.
  void* block = calloc(1, sizeof(TagQvsEncCtx));
  if (!block)
    return kEncReturnMemAllocErr;
  TagQvsEncCtx* ctx = new (block) TagQvsEncCtx();
  if (log)
    ctx->sLogCtx = *log;
  // The allocator cannot come from itself, so it is built in malloc memory. Until it exists there
  // is nothing for QvsUninitEncoderExt to unwind and the block is freed directly; from then on
  // failures go through that function.
  void* memory_block = malloc(sizeof(CMemoryAlign));
  if (!memory_block) {
    free(block);
    return kEncReturnMemAllocErr;
  }
  ctx->pMemAlign = new (memory_block) CMemoryAlign(cache_line);
  ctx->pSvcParam =
      static_cast<TagQvsSvcCodingParam*>(ctx->pMemAlign->QvsMallocz(
          sizeof(TagQvsSvcCodingParam), "SQvsSvcCodingParam"));
  ctx->pFuncList =
      static_cast<TagQvsFuncPointerList*>(ctx->pMemAlign->QvsMallocz(
          sizeof(TagQvsFuncPointerList), "SQvsFuncPtrList"));
  // One test covers both pointers. QvsUninitEncoderExt copes with a null pSvcParam here, because
  // its log line tests for it and the layer loops are skipped while no layer list exists.
  if (!ctx->pSvcParam || !ctx->pFuncList) {
    QvsUninitEncoderExt(&ctx);
    return kEncReturnMemAllocErr;
  }
  // The context works on its own copy, so later edits to the caller's structure have no effect.
  // The copy is taken after the checks above have settled the values.
  memcpy(static_cast<void*>(ctx->pSvcParam), param, sizeof(*param));
  ctx->pParametersetStrategy =
      IQvsParametersetStrategy::CreateParametersetStrategy(
          ctx->pMemAlign, ctx->pSvcParam->eSpsPpsIdStrategy,
          ctx->pSvcParam->bSimulcastAVC, ctx->pSvcParam->iSpatialLayerNum);
  if (!ctx->pParametersetStrategy) {
    QvsUninitEncoderExt(&ctx);
    return kEncReturnMemAllocErr;
  }
  ctx->pFuncList->pParameterSetStrategy = ctx->pParametersetStrategy;
  ctx->pfCodeSliceData = QvsCodeSliceData;
  // The first picture of each layer has no reference to predict from, so it must be coded as an
  // IDR picture.
  for (int i = 0; i < ctx->pSvcParam->iSpatialLayerNum; ++i)
    ctx->pSvcParam->sDependencyLayers[i].bEncCurFrmAsIdrFlag = true;
  // The table must be in place before RequestMemorySvc, where AcquireLayersNals refuses a context
  // without pFuncList.
  InitFunctionPointers(ctx, ctx->pSvcParam, cpu_flags);
  ctx->iActiveThreadsNum = ctx->pSvcParam->iMultipleThreadIdc;
  ctx->iMaxSliceCount = slice_num;
  ctx->iCpuCores = Qv264Common::DynamicDetectCpuCores();

  result = RequestMemorySvc(&ctx, existing);
  if (result != kEncReturnSuccess) {
    Qv264Log(log, kQv264LogError,
             "QvsInitEncoderExt(), RequestMemorySvc failed return %d.", result);
    QvsUninitEncoderExt(&ctx);
    return kEncReturnMemAllocErr;
  }
  ctx->bHaveLowres = false;
  ctx->fClippedMbtreeMean = 0;
  if (ctx->pSvcParam->iComplexityMode == LOW_COMPLEXITY) {
    // Changes the context's copy only; the caller's structure keeps its setting.
    ctx->pSvcParam->bEnableMbtree = false;
    Qv264Log(log, kQv264LogInfo,
             "QvsInitEncoderExt(), bHaveLowres and bEnableMbtree are set to "
             "false for LOW_COMPLEXITY ");
  } else if (ctx->pSvcParam->iLookahead > 0 && ctx->pMvdCostTable) {
    // The waiting pictures are analysed on their half-size copies; the
    // costs use the MVD row of QP 12 (lambda 1).
    ctx->bHaveLowres = true;
    TagLowresSearch search;
    // Points at the entry for a difference of zero, in the middle of the row, so that negative
    // differences index backwards. With 513 columns half is 256 and the pointer sits at 12 * 513 +
    // 256 = 6412, valid from -256 to 256.
    const int32_t half = ctx->iMvdCostTableStride >> 1;
    search.pMvdCost = ctx->pMvdCostTable + 12 * ctx->iMvdCostTableStride + half;
    search.iMvdCostRange = half;
    // The pictures searched are half as wide and high, so half the range covers the same motion.
    search.iRange = ctx->iMvRange >> 1;
    ctx->pVpp->EnableLowres(search);
  }
  Qv264Log(log, kQv264LogInfo,
           "QvsInitEncoderExt() exit, overall memory usage: %llu bytes",
           static_cast<unsigned long long>(ctx->pMemAlign->QvsGetMemoryUsage() +
                                           sizeof(TagQvsEncCtx)));
  ctx->iStatisticsLogInterval = kStatisticsLogInterval;
  ctx->uiLastTimestamp = -1;
  ctx->bDeliveryFlag = true;
  ctx->bRefAckStarted = false;
  ctx->bLtrAcked = false;
  ctx->sVersion = version;
  *context = ctx;
  Qv264Log(log, kQv264LogInfo, "QvsInitEncoderExt(), pCtx= 0x%p.",
           static_cast<void*>(ctx));
  return kEncReturnSuccess;
}

// Frees the contents, then the context itself, matching the calloc and placement new in
// QvsInitEncoderExt. Clearing *context makes a second call a no-op and tells the caller that
// nothing is left.
void QvsUninitEncoderExt(TagQvsEncCtx** context) {
  if (!context || !*context)
    return;
  // A separate copy of the pointer is kept because the context block is still needed after
  // FreeMemorySvc has emptied it.
  TagQvsEncCtx* ctx = *context;
  Qv264Log(&ctx->sLogCtx, kQv264LogInfo,
           "QvsUninitEncoderExt(), pCtx= %p, iMultipleThreadIdc= %d.",
           static_cast<void*>(ctx),
           ctx->pSvcParam ? ctx->pSvcParam->iMultipleThreadIdc : 0);
  FreeMemorySvc(context);
  ctx->~TagQvsEncCtx();
  free(ctx);
  *context = nullptr;
}

namespace {

// Decides whether the new settings n can be taken over by the running context o. A setting belongs
// here when buffers, layers or threads were laid out for it. The new settings must have passed
// GetMultipleThreadIdc first; a request for 0 threads would otherwise look different from the
// count in use.
bool NeedsFullReset(TagLogContext* log,
                    const TagQvsSvcCodingParam& o,
                    const TagQvsSvcCodingParam& n) {
  // The reference maximum matters only when it grows. A list built for 3 references holds 4
  // pictures and cannot serve 4 references, while going from 4 to 3 leaves the larger list in use.
  // The last condition catches a second temporal layer added to an encoder that runs with one
  // reference.
  bool reset = o.iMaxNumRefFrame < n.iMaxNumRefFrame ||
               o.bSimulcastAVC != n.bSimulcastAVC ||
               o.iSpatialLayerNum != n.iSpatialLayerNum ||
               o.iPicWidth != n.iPicWidth || o.iPicHeight != n.iPicHeight ||
               o.SUsedPicRect.iWidth != n.SUsedPicRect.iWidth ||
               o.SUsedPicRect.iHeight != n.SUsedPicRect.iHeight ||
               o.bEnableLongTermReference != n.bEnableLongTermReference ||
               o.iLTRRefNum != n.iLTRRefNum ||
               o.iMultipleThreadIdc != n.iMultipleThreadIdc ||
               o.bEnableBackgroundDetection != n.bEnableBackgroundDetection ||
               o.bEnableAdaptiveQuant != n.bEnableAdaptiveQuant ||
               o.eSpsPpsIdStrategy != n.eSpsPpsIdStrategy ||
               (o.iNumRefFrame == 1 && o.iTemporalLayerNum == 1 &&
                n.iTemporalLayerNum == 2);
  if (reset) {
    Qv264Log(log, kQv264LogInfo,
             "QvsEncoderParamAdjust(),bSimulcastAVC(%d,%d),iSpatialLayerNum("
             "%d,%d),iPicWidth(%d,%d),iPicHeight(%d,%d),Rect.iWidth(%d,%d),"
             "Rect.iHeight(%d,%d)",
             o.bSimulcastAVC, n.bSimulcastAVC, o.iSpatialLayerNum,
             n.iSpatialLayerNum, o.iPicWidth, n.iPicWidth, o.iPicHeight,
             n.iPicHeight, o.SUsedPicRect.iWidth, n.SUsedPicRect.iWidth,
             o.SUsedPicRect.iHeight, n.SUsedPicRect.iHeight);
    Qv264Log(log, kQv264LogInfo,
             "QvsEncoderParamAdjust(),bEnableLongTermReference(%d,%d),"
             "iLTRRefNum(%d,%d),iMultipleThreadIdc(%d,%d),"
             "bEnableBackgroundDetection(%d,%d),bEnableAdaptiveQuant(%d,%d),"
             "eSpsPpsIdStrategy(%d,%d),iMaxNumRefFrame(%d,%d),"
             "iTemporalLayerNum(%d,%d)",
             o.bEnableLongTermReference, n.bEnableLongTermReference,
             o.iLTRRefNum, n.iLTRRefNum, o.iMultipleThreadIdc,
             n.iMultipleThreadIdc, o.bEnableBackgroundDetection,
             n.bEnableBackgroundDetection, o.bEnableAdaptiveQuant,
             n.bEnableAdaptiveQuant, o.eSpsPpsIdStrategy, n.eSpsPpsIdStrategy,
             o.iMaxNumRefFrame, n.iMaxNumRefFrame, o.iTemporalLayerNum,
             n.iTemporalLayerNum);
    return true;
  }
  // The old layers can be indexed with the new count because a difference in iSpatialLayerNum has
  // already returned above. The first difference found is logged and ends the search.
  for (int i = 0; i < n.iSpatialLayerNum; ++i) {
    const SSpatialLayerConfig& ol = o.sSpatialLayers[i];
    const SSpatialLayerConfig& nl = n.sSpatialLayers[i];
    const TagDLayerParam& od = o.sDependencyLayers[i];
    const TagDLayerParam& nd = n.sDependencyLayers[i];
    if (ol.iVideoWidth != nl.iVideoWidth ||
        ol.iVideoHeight != nl.iVideoHeight ||
        od.iSrcLayerWidth != nd.iSrcLayerWidth ||
        od.iSrcLayerHeight != nd.iSrcLayerHeight) {
      Qv264Log(log, kQv264LogInfo,
               "QvsEncoderParamAdjust(),iIndexD = %d,sSpatialLayers.wxh_old("
               "%d,%d),sSpatialLayers.wxh_new(%d,%d),iActualwxh_old(%d,%d),"
               "iActualwxh_new(%d,%d)",
               i, ol.iVideoWidth, ol.iVideoHeight, nl.iVideoWidth,
               nl.iVideoHeight, od.iSrcLayerWidth, od.iSrcLayerHeight,
               nd.iSrcLayerWidth, nd.iSrcLayerHeight);
      return true;
    }
    if (ol.sSliceArgument.uiSliceMode != nl.sSliceArgument.uiSliceMode ||
        ol.sSliceArgument.uiSliceNum != nl.sSliceArgument.uiSliceNum) {
      Qv264Log(log, kQv264LogInfo,
               "QvsEncoderParamAdjust(),iIndexD = %d,uiSliceMode (%d,%d),"
               "uiSliceNum(%d,%d)",
               i, ol.sSliceArgument.uiSliceMode, nl.sSliceArgument.uiSliceMode,
               ol.sSliceArgument.uiSliceNum, nl.sSliceArgument.uiSliceNum);
      return true;
    }
    // Rates are compared with a small tolerance, so that rounding in a computed rate does not cost
    // a rebuild.
    if (fabsf(od.fInputFrameRate - nd.fInputFrameRate) > 0.000001f ||
        fabsf(od.fOutputFrameRate - nd.fOutputFrameRate) > 0.000001f ||
        fabsf(o.fMaxFrameRate - n.fMaxFrameRate) > 0.000001f) {
      Qv264Log(log, kQv264LogInfo,
               "QvsEncoderParamAdjust() iIndexD = %d,fInputFrameRate(%f,%f),"
               "fOutputFrameRate(%f,%f),fMaxFrameRate(%f,%f)",
               i, od.fInputFrameRate, nd.fInputFrameRate, od.fOutputFrameRate,
               nd.fOutputFrameRate, o.fMaxFrameRate, n.fMaxFrameRate);
      return true;
    }
    if (ol.uiProfileIdc != nl.uiProfileIdc) {
      Qv264Log(log, kQv264LogInfo,
               "QvsEncoderParamAdjust(),iIndexD = %d,uiProfileIdc(%d,%d)", i,
               ol.uiProfileIdc, nl.uiProfileIdc);
      return true;
    }
    // Only a higher level forces a rebuild. A lower one is accepted, but ApplyInPlace does not
    // copy it, so the context keeps the level it was built with.
    if (ol.uiLevelIdc < nl.uiLevelIdc) {
      Qv264Log(log, kQv264LogInfo,
               "QvsEncoderParamAdjust(),iIndexD = %d,uiLevelIdc(%d,%d)", i,
               ol.uiLevelIdc, nl.uiLevelIdc);
      return true;
    }
  }
  return false;
}

// Copies the settings that a running context can take over; a field not listed here keeps its old
// value without notice. Values with a legal range are clamped again on the way. A new setting has
// to be handled either here or in NeedsFullReset.
void ApplyInPlace(TagQvsSvcCodingParam* o, const TagQvsSvcCodingParam& n) {
  o->iNumRefFrame = std::clamp(n.iNumRefFrame, 1, kMaxRefFrames);
  o->iLoopFilterDisableIdc = std::clamp(n.iLoopFilterDisableIdc, 0, 6);
  o->iLoopFilterAlphaC0Offset = std::clamp(n.iLoopFilterAlphaC0Offset, -6, 6);
  o->iLoopFilterBetaOffset = std::clamp(n.iLoopFilterBetaOffset, -6, 6);
  o->fMaxFrameRate = std::clamp(n.fMaxFrameRate, 1.0f, 60.0f);
  o->iComplexityMode = n.iComplexityMode;
  o->bEnableFinePartition = n.bEnableFinePartition;
  o->bEnableSubPelRefine = n.bEnableSubPelRefine;
  o->uiIntraPeriod = n.uiIntraPeriod;
  o->eSpsPpsIdStrategy = n.eSpsPpsIdStrategy;
  o->bPrefixNalAddingCtrl = n.bPrefixNalAddingCtrl;
  o->uiGopSize = n.uiGopSize;
  // The comparison has to come before the assignment below. With another temporal structure the
  // old position in the GOP has no meaning, so the layers start counting again from zero.
  if (o->iTemporalLayerNum != n.iTemporalLayerNum) {
    for (auto& layer : o->sDependencyLayers)
      layer.iCodingIndex = 0;
  }
  o->iTemporalLayerNum = n.iTemporalLayerNum;
  o->uiGopStages = n.uiGopStages;
  o->bEnableDenoise = n.bEnableDenoise;
  o->bTransform8x8 = n.bTransform8x8;
  o->iSpeedI8x8 = std::clamp(n.iSpeedI8x8, 0, 3);
  o->bEnableBackgroundDetection = n.bEnableBackgroundDetection;
  o->bEnableAdaptiveQuant = n.bEnableAdaptiveQuant;
  o->bEnableLongTermReference = n.bEnableLongTermReference;
  o->iLtrMarkPeriod = n.iLtrMarkPeriod;
  o->bEnableScalableSei = n.bEnableScalableSei;
  o->bSimulcastAVC = n.bSimulcastAVC;
  o->bEnableCropping = n.bEnableCropping;
  o->iRCMode = n.iRCMode;
  o->iTargetBitrate = n.iTargetBitrate;
  o->iPaddingFlag = n.iPaddingFlag;
  for (int i = 0; i < n.iSpatialLayerNum; ++i) {
    SSpatialLayerConfig& ol = o->sSpatialLayers[i];
    const SSpatialLayerConfig& nl = n.sSpatialLayers[i];
    TagDLayerParam& od = o->sDependencyLayers[i];
    const TagDLayerParam& nd = n.sDependencyLayers[i];
    od.fInputFrameRate = nd.fInputFrameRate;
    od.fOutputFrameRate = nd.fOutputFrameRate;
    ol.iSpatialBitrate = nl.iSpatialBitrate;
    ol.iMaxSpatialBitrate = nl.iMaxSpatialBitrate;
    ol.uiProfileIdc = nl.uiProfileIdc;
    ol.iDLayerQp = nl.iDLayerQp;
    od.iTemporalRes = nd.iTemporalRes;
    od.iLayerStages = nd.iLayerStages;
    // The map from coding index to temporal layer must change together with the stage counts
    // above, or pictures would be given layers of the old structure.
    memcpy(od.uiCodingIdxToTid, nd.uiCodingIdxToTid,
           sizeof(od.uiCodingIdxToTid));
  }
}

}  // namespace

// Applies new settings to a running encoder. If a rebuild is needed, *ctx is replaced, and
// pointers into the old context or its parameters become invalid; *reset reports this. new_param
// must not point at the context's own parameters, since it is read again after the old context has
// been freed.
int32_t QvsEncoderParamAdjust(TagQvsEncCtx** ctx,
                              TagQvsSvcCodingParam* new_param,
                              bool* reset) {
  if (reset)
    *reset = false;
  if (!ctx || !*ctx || !new_param)
    return kEncReturnMemAllocErr;
  TagLogContext* log = &(*ctx)->sLogCtx;
  // Checks work on a copy so that a refused value changes nothing.
  TagQvsSvcCodingParam candidate;
  memcpy(static_cast<void*>(&candidate), new_param, sizeof(candidate));
  int32_t result = ParamValidationExt(log, &candidate);
  if (result != kEncReturnSuccess)
    return result;
  int16_t slice_num = 1;
  int32_t cache_line = 0;
  uint32_t cpu_flags = 0;
  // Brings the copy into the settled form of the stored parameters, so the comparison sees real
  // differences. With eight cores and at least four slices, a request for 0 threads becomes 4 and
  // matches an encoder already running with 4.
  if (GetMultipleThreadIdc(log, &candidate, &slice_num, &cache_line,
                           &cpu_flags) != kEncReturnSuccess) {
    Qv264Log(log, kQv264LogError,
             "QvsEncoderParamAdjust(), GetMultipleThreadIdc failed return "
             "%d.",
             1);
    return kEncReturnMemAllocErr;
  }
  TagQvsSvcCodingParam* old = (*ctx)->pSvcParam;
  // The usage type helps choose the motion functions and the vector range at start-up, and a
  // change is refused instead of rebuilding.
  if (old->iUsageType != candidate.iUsageType) {
    Qv264Log(log, kQv264LogError,
             "QvsEncoderParamAdjust(), does not expect in-middle change of "
             "iUsgaeType from %d to %d",
             old->iUsageType, candidate.iUsageType);
    return kEncReturnUnsupportedPara;
  }
  if (candidate.DetermineTemporalSettings() != kEncReturnSuccess)
    return kEncReturnInvalidInput;
  if (!NeedsFullReset(log, *old, candidate)) {
    ApplyInPlace(old, candidate);
    // The rate control mode may have changed, and its functions are selected by mode, so they are
    // chosen again from the updated parameters.
    QvsRcInitFuncPointers((*ctx)->pFuncList, old->iRCMode);
    return kEncReturnSuccess;
  }
  if (reset)
    *reset = true;
  // Carried over the reset.
  const TagLogContext kept_log = (*ctx)->sLogCtx;
  const _tagVersion version = (*ctx)->sVersion;
  // What has to survive is copied to the stack, because the context that holds it is about to be
  // freed.
  SEncoderStatistics statistics[kMaxSpatialLayerNum];
  memcpy(statistics, (*ctx)->sEncoderStatistics, sizeof(statistics));
  const int64_t start = (*ctx)->uiStartTimestamp;
  const int32_t interval = (*ctx)->iStatisticsLogInterval;
  const int64_t last_log = (*ctx)->iLastStatisticsLogTs;
  // The highest identifier among the old layers is given to all new ones, so numbering goes on
  // from there and does not fall back.
  uint16_t idr_pic_id = 0;
  for (int i = 0; i < old->iSpatialLayerNum; ++i)
    idr_pic_id = std::max(idr_pic_id, old->sDependencyLayers[i].uiIdrPicId);

  // Identifiers and listed parameter sets go on in the new context.
  std::unique_ptr<TagExistingParasetList> existing(
      new (std::nothrow) TagExistingParasetList());
  // Checked before the old context is touched, so running out of memory here leaves the encoder as
  // it was.
  if (!existing)
    return kEncReturnMemAllocErr;
  TagParaSetOffsetVariable offsets[PARA_SET_TYPE_NUM];
  TagPpsIdList pps_ids;
  memset(pps_ids, 0, sizeof(pps_ids));
  TagParasetArrays old_sets = ParasetArraysOf(*ctx);
  (*ctx)->pParametersetStrategy->OutputCurrentStructure(
      offsets, &pps_ids[0][0], &old_sets, existing.get());

  // From here on old and old_sets refer to freed memory and must not be used.
  QvsUninitEncoderExt(ctx);
  TagLogContext init_log = kept_log;
  // Starts from new_param, not from the checked copy, so validation runs again inside. If it
  // fails, *ctx stays null: the teardown cleared it and initialisation writes it on success only.
  // The encoder is then gone and the caller has to test for that.
  if (QvsInitEncoderExt(ctx, new_param, &init_log, existing.get(), version) !=
      kEncReturnSuccess)
    return kEncReturnMemAllocErr;
  TagQvsEncCtx* c = *ctx;
  // The strategy comes back in two steps: the listed sets went in through existing during
  // initialisation, and the identifier state is restored here, once the new strategy object
  // exists.
  c->pParametersetStrategy->LoadPreviousStructure(offsets, &pps_ids[0][0]);
  memcpy(c->sEncoderStatistics, statistics, sizeof(statistics));
  c->uiStartTimestamp = start;
  // Replaces the default interval that initialisation has just set.
  c->iStatisticsLogInterval = interval;
  c->iLastStatisticsLogTs = last_log;
  for (int i = 0; i < c->pSvcParam->iSpatialLayerNum; ++i)
    c->pSvcParam->sDependencyLayers[i].uiIdrPicId = idr_pic_id;
  return kEncReturnSuccess;
}

// Moves each layer to the new maximum input rate and keeps its ratio of output to input. From 30
// in and 15 out, a maximum of 20 gives 10 out. A maximum of 10 would give 5, which is below 6, so
// the layer outputs the full 10. Layers already at the maximum are left alone.
void QvsEncoderApplyFrameRate(TagQvsSvcCodingParam* param) {
  const float max_rate = param->fMaxFrameRate;
  for (int i = 0; i < param->iSpatialLayerNum; ++i) {
    TagDLayerParam& layer = param->sDependencyLayers[i];
    if (fabsf(layer.fInputFrameRate - max_rate) > 0.000001f) {
      float output = layer.fOutputFrameRate / layer.fInputFrameRate * max_rate;
      if (output < 6)
        output = max_rate;
      layer.fInputFrameRate = max_rate;
      layer.fOutputFrameRate = output;
      param->sSpatialLayers[i].fFrameRate = output;
    }
  }
}

// A layer number below kMaxSpatialLayerNum checks that one layer. A larger number stands for the
// whole stream and spreads iTargetBitrate over the layers in their present proportions.
int32_t QvsEncoderApplyBitRate(TagLogContext* log,
                               TagQvsSvcCodingParam* param,
                               int32_t layer) {
  if (layer < kMaxSpatialLayerNum)
    return QvsBitRateVerification(log, &param->sSpatialLayers[layer], layer);
  // Summed in 64 bits, since several 32-bit rates may exceed the 32-bit range, and completed
  // before the loop below overwrites the rates it is built from.
  int64_t sum = 0;
  for (int i = 0; i < param->iSpatialLayerNum; ++i)
    sum += param->sSpatialLayers[i].iSpatialBitrate;
  for (int i = 0; i < param->iSpatialLayerNum; ++i) {
    SSpatialLayerConfig& config = param->sSpatialLayers[i];
    // Rates of 200000 and 600000 with a target of 400000 give shares of 0.25 and 0.75, so 100000
    // and 300000. If the rates are all zero the share is 0, which avoids a division by zero.
    const double share =
        sum ? static_cast<double>(config.iSpatialBitrate) / sum : 0.0;
    config.iSpatialBitrate =
        static_cast<int32_t>(param->iTargetBitrate * share);
    // A refusal ends the loop, with this layer and the ones before it already holding their new
    // rates.
    if (QvsBitRateVerification(log, &config, i) != kEncReturnSuccess)
      return kEncReturnUnsupportedPara;
  }
  return kEncReturnSuccess;
}

// Limits each layer's maximum to its bitrate plus a percentage, and can only lower it. At 1000000
// and 20 percent the bound is 1200000: a maximum of 1500000 drops to that, while 1100000 stays.
int32_t QvsEncoderApplyBitVaryRang(TagLogContext* log,
                                   TagQvsSvcCodingParam* param,
                                   int32_t percentage) {
  for (int i = 0; i < param->iSpatialLayerNum; ++i) {
    SSpatialLayerConfig& config = param->sSpatialLayers[i];
    config.iMaxSpatialBitrate =
        std::min(config.iMaxSpatialBitrate,
                 static_cast<int32_t>(config.iSpatialBitrate *
                                      (1 + percentage / 100.0)));
    if (QvsBitRateVerification(log, &config, i) != kEncReturnSuccess)
      return kEncReturnUnsupportedPara;
    Qv264Log(log, kQv264LogInfo,
             "QvsEncoderApplyBitVaryRang:UpdateMaxBitrate layerId= %d,"
             "iMaxSpatialBitrate = %d",
             i, config.iMaxSpatialBitrate);
  }
  return kEncReturnSuccess;
}

// Switches long-term references on or off by way of QvsEncoderParamAdjust. A change of the flag or
// of the reference number rebuilds the context, so *ctx may differ afterwards.
int32_t QvsEncoderApplyLTR(TagLogContext* log,
                           TagQvsEncCtx** ctx,
                           SLTRConfig* config) {
  if (!ctx || !*ctx || !config)
    return kEncReturnMemAllocErr;
  TagQvsSvcCodingParam param;
  // Works on a copy, which both leaves the running context alone until the change is accepted and
  // outlives the teardown inside QvsEncoderParamAdjust.
  memcpy(static_cast<void*>(&param), (*ctx)->pSvcParam, sizeof(param));
  param.bEnableLongTermReference = config->bEnableLongTermReference;
  // The requested number is not used: long-term references come in nines.
  param.iLTRRefNum = config->bEnableLongTermReference ? 9 : 0;
  const int32_t gop = static_cast<int32_t>(param.uiGopSize);
  // Long-term references plus the short-term ones of the GOP. With the setting on, a GOP of 8
  // needs 9 + 4 = 13 and a GOP of 1 needs 10, each capped at kMaxRefFrames. With it off the first
  // term is 0. The counts below are raised to this need but not lowered.
  const int32_t need =
      std::clamp(param.iLTRRefNum + (gop >= 4 ? gop / 2 : 1), 1, kMaxRefFrames);
  if (param.iMaxNumRefFrame < need) {
    Qv264Log(log, kQv264LogWarning,
             " CQvsH264SVCEncoder::SetOption LTR flag = %d and number = %d: "
             "Required number of reference increased to %d and "
             "iMaxNumRefFrame is adjusted (from %d)",
             config->bEnableLongTermReference, config->iLTRRefNum, need,
             param.iMaxNumRefFrame);
    param.iMaxNumRefFrame = need;
  }
  if (param.iNumRefFrame < need) {
    Qv264Log(log, kQv264LogWarning,
             " CQvsH264SVCEncoder::SetOption LTR flag = %d and number = %d, "
             "Required number of reference increased from Old = %d to New = "
             "%d because of LTR setting",
             config->bEnableLongTermReference, config->iLTRRefNum,
             param.iNumRefFrame, need);
    param.iNumRefFrame = need;
  }
  Qv264Log(log, kQv264LogInfo,
           "CQvsH264SVCEncoder::SetOption enable LTR = %d,ltrnum = %d",
           param.bEnableLongTermReference, param.iLTRRefNum);
  return QvsEncoderParamAdjust(ctx, &param);
}

}  // namespace Qv264Enc

namespace Qv264Enc {

// Gives a slice outside the layer's own slice array the same buffers that InitDqLayers gives the
// regular ones. If the first allocation fails the second is not tried. After false the slice may
// be partly filled and should go to FreeSliceSlotBuffers.
bool AllocSliceSlotBuffers(TagQvsEncCtx* ctx, int32_t layer, TagSlice* slice) {
  CMemoryAlign* memory = ctx->pMemAlign;
  slice->iSliceBsSize = ctx->iSliceBufferSize[layer];
  slice->pSliceBsBuffer =
      Alloc<uint8_t>(memory, slice->iSliceBsSize, "pSliceBsBuffer");
  return slice->pSliceBsBuffer &&
         AllocMbCacheBuffers(memory, &slice->sMbCacheInfo);
}

// Releases the buffers and clears their pointers, but leaves the slice structure itself to its
// owner. It has to run while the context's allocator still exists.
void FreeSliceSlotBuffers(TagQvsEncCtx* ctx, TagSlice* slice) {
  Free(ctx->pMemAlign, slice->pSliceBsBuffer, "pSliceBsBuffer");
  FreeMbCacheBuffers(ctx->pMemAlign, &slice->sMbCacheInfo);
}

}  // namespace Qv264Enc
