// TagQvsEncCtx, everything an initialised encoder owns, with its creation
// and release, the sizing and allocation of its buffers, the thread and
// slice counts and the parameter changes applied while encoding. Every
// buffer comes from the context's aligned allocator under a tag named after
// its member, so a released context shows it gave every byte back. Runs on
// the encoder's calling thread while no frame is being encoded.
#ifndef CODEC_H264_ENCODER_ENCODER_CONTEXT_H_
#define CODEC_H264_ENCODER_ENCODER_CONTEXT_H_

#include <stdint.h>

#include "codec/h264_encoder/cabac_coder.h"
#include "codec/h264_encoder/common/memory_align.h"
#include "codec/h264_encoder/common/qv264_log.h"
#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/mb_cache.h"
#include "codec/h264_encoder/nal_unit.h"
#include "codec/h264_encoder/param_svc.h"
#include "codec/h264_encoder/paraset_strategy.h"
#include "codec/h264_encoder/picture.h"

namespace Qv264Enc {

// The library's version as the encoder reports it.
struct _tagVersion {
  uint32_t uMajor;
  uint32_t uMinor;
  uint32_t uRevision;
  uint32_t uReserved;
  char strBuild[8];
};

extern const _tagVersion g_stCodecVersion;

inline constexpr int kMaxNalUnitsInLayer = 128;
inline constexpr int kMaxRefFrames = 25;
inline constexpr int kStatisticsLogInterval = 5000;
// Bytes of the per-layer records whose content later stages define.
inline constexpr uint32_t kLtrStateBytes = 56;
inline constexpr uint32_t kRcBytes = 640;
inline constexpr uint32_t kVaaBytes = 224;

// Per-layer coding statistics, carried over a full reset.
struct SEncoderStatistics {
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint32_t uiInputFrameCount;
  uint32_t uiSkippedFrameCount;
  uint32_t uiResolutionChangeTimes;
  uint32_t uiIDRSentNum;
  uint32_t uiIDRReqNum;
  // Extremes of the last picture's macroblock QPs and QP offsets, started
  // afresh (INT_MIN maxima, INT_MAX minima) before each picture.
  int32_t iMaxMbQp;
  int32_t iMinMbQp;
  int32_t iMaxMbQpOffset;
  int32_t iMinMbQpOffset;
  // Kept after each frame; the log counters are the bytes and frames at
  // the last statistics log.
  float fSpeedInMs;  // mean encode time
  float fAverageFrameRate;
  float fLatestFrameRate;
  uint32_t uiLatestBitRate;  // bit/s
  uint32_t uiLastFrameQP;
  uint32_t uiLTRSentNum;
  uint64_t uiReserved;  // nothing sets it
  uint64_t iTotalEncodedBytes;  // since the last log
  uint64_t iLastStatisticsBytes;
  uint64_t iLastStatisticsFrameCount;
  // Layer 0: the reference pictures allocated at initialisation.
  uint32_t uiRefPicCount;
};

inline constexpr int32_t kRefListSlots = 17;
inline constexpr int32_t kMaxLtrIndices = 9;

// A layer's references: the pool (`pRef`, `iCount` pictures) and three
// ordered lists over it, each newest first.
struct TagRefList {
  TagPicture** pRef;
  int32_t iCount;
  TagPicture* apShortRefs[kRefListSlots];
  uint8_t uiShortRefs;
  TagPicture* apLongRefs[kRefListSlots];
  uint8_t uiLongRefs;
  TagPicture* pReconTarget;
  // Pictures coded since the base layer's lists were last maintained.
  TagPicture* apRecentRefs[kRefListSlots];
  uint8_t uiRecentRefs;
  // Long-term indices 1..9 used by an acknowledged long-term picture.
  uint8_t bLtrIdxUsed[kMaxLtrIndices];
  uint8_t bAllLtrIdxUsed;
  int32_t iMaxAckedFrameId;  // among long-term pictures
  // What a decoder holds after the pictures written so far: its
  // short-term frame numbers (newest first) and long-term indices (bits).
  int32_t aiDecShortFrameNum[kRefListSlots];
  uint8_t uiDecShorts;
  uint16_t uiDecLongIdx;
  // The newest frame identifier coded, -1 before any (kept across IDRs).
  int64_t iNewestFrameId;
};

// A slice's working state; its cache owns the macroblock buffers.
struct TagSlice {
  TagMbCache sMbCacheInfo;
  uint8_t* pSliceBsBuffer;
  int32_t iSliceBsSize;
  int32_t iSliceIdx;
  // The writer the slice is coded into (the frame's staging writer).
  TagBitStringAux* pSliceBsa;
  int32_t eSliceType;
  // QP of the last macroblock written; the first one's delta is taken
  // against the slice QP.
  uint8_t uiLastMbQp;
  int32_t iMbSkipRun;
  int32_t iFirstMbInSlice;
  int32_t iCountMbNumInSlice;
  // Motion search of the current macroblock: the whole-sample window
  // relative to it, the candidate vectors (quarter samples) of the
  // partition being searched, and the reach of the MVD cost rows.
  SMVUnitXY sMvStartMin;
  SMVUnitXY sMvStartMax;
  SMVUnitXY sMvc[6];
  uint8_t uiMvcNum;
  int32_t iMvdCostRange;
  // Rate control's counters of this slice (bits, GOM bits and targets, the
  // QP sum of the macroblocks that cost bits).
  struct {
    int32_t iStartMbSlice;
    int32_t iEndMbSlice;
    int32_t iTargetBitsSlice;
    int32_t iBsPosSlice;
    int32_t iFrameBitsSlice;
    int32_t iGomBitsSlice;
    int32_t iGomTargetBits;
    int32_t iTotalQpSlice;
    int32_t iTotalMbSlice;
    int32_t iComplexityIndexSlice;
    int32_t iCalculatedQpSlice;
  } sSlicingOverRc;
  // CABAC slices: the coder, whether the slice's PPS allows the 8x8
  // transform and whether the last macroblock wrote a non-zero QP delta.
  TagCabacCtx sCabacCtx;
  bool bCabacSlice;
  bool bTransform8x8Pps;
  bool bLastMbQpDeltaNonZero;
  // Slice threading: the bytes of the slice's packed NAL unit in
  // pSliceBsBuffer, the microseconds its coding took and its share of the
  // layer's coding speed in percent.
  int32_t iSliceBsLen;
  uint32_t uiSliceConsumeTime;
  // The slice map's uiMapVersion + 1 when the slice's macroblocks last had
  // their slice number and neighbour flags set from it; 0: never.
  uint32_t uiNeighbourMapVersion;
  int32_t iSliceComplexRatio;
  // Slots lie side by side and are coded by different threads: a cache
  // line between the fields one writes per macroblock at the end of a slot
  // and those at the start of the next.
  uint8_t uiThreadPadding[64];
};

// The slice segmentation of a layer: one slice index per macroblock.
struct SlicepEncCtx_s {
  int32_t uiSliceMode;
  int16_t iMbWidth;
  int16_t iMbHeight;
  int32_t iSliceNumInFrame;
  int32_t iMbNumInFrame;
  uint16_t* pOverallMbMap;
  // Changes each time pOverallMbMap is written for fixed slices (size-
  // limited slices are cut while coded, on several threads), so that what
  // follows from the map (the macroblocks' slice numbers and neighbour
  // flags) is set again only after it changed.
  uint32_t uiMapVersion;
  int32_t uiSliceSizeConstraint;
  int32_t iMaxSliceNumConstraint;
};

// The slice slots one coding thread fills with the size-limited slices
// of its partition.
struct TagSliceThreadInfo {
  TagSlice* pSliceInThread;
  int32_t iMaxSliceNumInThread;
  int32_t iCodedSliceNumInThread;
};

constexpr int32_t kMaxPartitions = 4;

struct TagDqLayer {
  int32_t iMbWidth;
  int32_t iMbHeight;
  int32_t iMaxSliceNum;
  TagSlice* sSliceBuffer;
  TagMB* sMbDataP;
  int32_t iLoopFilterDisableIdc;
  int32_t iLoopFilterAlphaC0Offset;
  int32_t iLoopFilterBetaOffset;
  bool bDeblockingParallelFlag;
  // Strides of the source and reconstruction pictures, Y, Cb, Cr.
  int32_t iEncStride[3];
  int32_t iCsStride[3];
  SlicepEncCtx_s sSliceEncCtx;
  // The picture being coded and its reconstruction, set per picture.
  TagPicture* pEncPic;
  TagPicture* pDecPic;
  // First macroblock and macroblock count of each planned slice.
  int32_t* pFirstMbIdxOfSlice;
  int32_t* pCountMbNumInSlice;
  // Screen content: the SAD per block size below which a motion search
  // ends without line searches, from the reference picture's QP.
  uint32_t uiSadCostThreshold[7];
  // The fixed slices were resized for this picture, so neighbour
  // information must be made again before the slices are coded.
  bool bSliceLayoutChanged;
  // Size-limited slices on several threads: the layer's macroblocks are
  // cut into one run per coding thread (a partition), whose slices are
  // cut while that thread codes them, into slots of its own. Each entry
  // of a partition is written only by the thread coding it while the
  // layer's tasks run; the frame thread sets them up before and reads
  // them after. One partition covers the picture on one thread.
  int32_t iPartitionNum;
  int32_t iCodedSliceNumOfPartition[kMaxPartitions];
  int32_t iLastCodedMbIdxOfPartition[kMaxPartitions];
  int32_t iFirstMbIdxOfPartition[kMaxPartitions];
  int32_t iEndMbIdxOfPartition[kMaxPartitions];  // inclusive
  bool bThreadSlcBufferFlag;
  TagSliceThreadInfo sSliceThreadInfo[kMaxPartitions];
};

// Per layer: block offsets of the encoder and reconstruction pictures and
// the macroblock column and row of every macroblock.
struct TagStrideTables {
  int32_t* pBase;
  int32_t* pTmpRow;
  int32_t* pStrideEncBlockOffset[kMaxSpatialLayerNum];
  int32_t* pStrideDecBlockOffset[kMaxSpatialLayerNum];
  int16_t* pMbIndexX[kMaxSpatialLayerNum];
  int16_t* pMbIndexY[kMaxSpatialLayerNum];
};

// The staging buffer the NAL units of a frame are written into before
// packing, with their raw records.
struct TagQvsEncoderOutput {
  uint8_t* pBsBuffer;
  int32_t uiSize;
  TagBitStringAux sBsWrite;
  TagQvsNalRaw* sNalList;
  int32_t* pNalLen;
  int32_t iCountNals;  // records allocated
  int32_t iNalIndex;   // records in use for the current frame
};

class CQvsPreProcess;
struct TagQvsEncCtx;
struct TagSliceHeaderExt;
struct SSliceThreading;

// Codes the macroblocks of the one slice of a layer after its header into
// `bs`, reconstructing them into `rec` (`ref`: the reference of a P
// picture, else null). 0 or a result code of the frame driver.
using PCodeSliceData = int32_t (*)(TagQvsEncCtx* ctx,
                                   TagBitStringAux* bs,
                                   const TagSliceHeaderExt* slice,
                                   const TagPicture* src,
                                   const TagPicture* ref,
                                   TagPicture* rec);

struct TagQvsEncCtx {
  _tagVersion sVersion;
  Qv264Common::TagLogContext sLogCtx;
  TagQvsSvcCodingParam* pSvcParam;
  Qv264Common::CMemoryAlign* pMemAlign;
  TagQvsFuncPointerList* pFuncList;

  // Per macroblock of the largest layer.
  int32_t* pSadCostMb;
  SMVUnitXY* pMvUnitBlock4x4;
  int8_t* pRefIndexBlock4x4;
  int8_t* pNonZeroCountBlocks;
  int8_t* pIntra4x4PredModeBlocks;
  TagMB** ppMbListD;
  TagStrideTables pStrideTab;

  int32_t iMvRange;
  int32_t iMvdRange;  // x4
  int32_t iMvdCostTableSize;
  int32_t iMvdCostTableStride;
  uint16_t* pMvdCostTable;

  TagDqLayer** ppDqLayerList;
  TagRefList** ppRefPicListExt;
  int32_t pDqIdcMap[kMaxSpatialLayerNum][3];
  TagPicture* pDecPic;
  int32_t iNumRef0;

  uint8_t* pLtr;  // one state per layer
  bool bRefAckStarted;
  bool bLtrAcked;
  uint8_t* pQvsSvcRc;  // one per layer
  int32_t iGlobalQp;
  bool bDeliveryFlag;

  uint8_t* pVaa;
  int8_t* pVaaBackgroundMbFlag;
  int32_t* sad8x8;
  int32_t* pSsd16x16;
  int32_t* pSum16x16;
  int32_t* pSumOfSquare16x16;
  int32_t* pSumOfDiff8x8;
  int32_t* pMad8x8;

  int32_t iSpsNum;
  int32_t iSubsetSpsNum;
  int32_t iPpsNum;
  TagQvsSPS* pSpsArray;
  TagSubsetSps* pSubsetArray;  // null when the strategy needs none
  TagQvsPPS* pPPSArray;
  IQvsParametersetStrategy* pParametersetStrategy;
  // The parameter sets of each layer.
  TagQvsSPS* pSpsOfLayer[kMaxSpatialLayerNum];
  TagSubsetSps* pSubsetOfLayer[kMaxSpatialLayerNum];
  int32_t iPpsIndexOfLayer[kMaxSpatialLayerNum];

  TagQvsEncoderOutput* pOut;
  uint8_t* pFrameBs;
  int32_t iFrameBsSize;
  int32_t iPosBsBuffer;
  int32_t iLayerFrameBsSize[kMaxSpatialLayerNum];
  int32_t iSliceBufferSize[kMaxSpatialLayerNum];
  uint8_t* pDynamicSliceBs[4];
  int32_t iMaxSliceCount;
  int32_t iActiveThreadsNum;
  int32_t iCpuCores;

  SEncoderStatistics sEncoderStatistics[kMaxSpatialLayerNum];
  int64_t uiStartTimestamp;
  int64_t iLastStatisticsLogTs;
  int32_t iStatisticsLogInterval;
  int64_t uiLastTimestamp;

  // Per-frame coding state of the frame driver.
  int32_t uiDependencyId;
  int32_t uiTemporalId;
  int32_t eSliceType;
  int32_t iEncoderError;
  // The chroma QP offset of the current picture parameter set.
  int32_t iChromaQpIndexOffset;
  uint8_t uiNalUnitType;
  uint8_t uiNalRefIdc;
  bool bNeedPrefixNalFlag;
  // Per layer: the NAL priority of its previous picture (frame_num grows
  // after a reference).
  uint8_t uiLastNalRefIdc[kMaxSpatialLayerNum];
  // Per layer: a reference picture was added whose list maintenance runs
  // before the layer's next picture.
  bool bRefMovePending[kMaxSpatialLayerNum];
  // Per layer: the marking operations written with the last picture and
  // whether it became a long-term reference.
  uint8_t uiLastMmcoOps[kMaxSpatialLayerNum][4];
  uint8_t uiLastMmcoCount[kMaxSpatialLayerNum];
  bool bLastMarkedLongTerm[kMaxSpatialLayerNum];
  // Per layer: the last reference picture, the filler bytes rate control
  // asks for and whether the reconstruction dump has begun.
  TagPicture* pLastRef[kMaxSpatialLayerNum];
  // Per layer: a reference whose loop filter and padding wait for the next
  // picture, which applies them before it is coded unless it is an IDR
  // (nothing predicts across one); null when none waits.
  TagPicture* pUnfilteredRef[kMaxSpatialLayerNum];
  // Per layer: the picture order count the last coded picture predicted
  // from, -1 for an intra picture.
  int32_t iRefPocOfLastPic[kMaxSpatialLayerNum];
  // Per layer: the caller's index of the last coded picture and of the
  // picture it predicted from.
  int32_t iRpsIndexOfLastPic[kMaxSpatialLayerNum];
  int32_t iRefRpsIndexOfLastPic[kMaxSpatialLayerNum];
  int32_t iPadBytes[kMaxSpatialLayerNum];
  bool bDumpStarted[kMaxSpatialLayerNum];
  int32_t iFrameQp;
  TagPicture* pEncPic;  // the picture being coded
  // Of the visual analysis, read by the frame-type decision.
  bool bSceneChangeFlag;
  bool bIdrPeriodFlag;
  // The frame SAD of the visual analysis and whether it ran.
  int32_t iVaaFrameSad;
  bool bVaaStatisticsValid;
  CQvsPreProcess* pVpp;
  PCodeSliceData pfCodeSliceData;

  bool bHaveLowres;
  // The coded picture's mean macroblock-tree offset within -5..5, set
  // before its slices: the picture QP step still sees the previous one.
  float fClippedMbtreeMean;

  // Per layer: reference list 0 of the last coded picture (its length, the
  // pictures' order counts and the caller's indices), for the frame report.
  int32_t iRefCountOfLastPic[kMaxSpatialLayerNum];
  int32_t iRefPocsOfLastPic[kMaxSpatialLayerNum][kMaxRefPicCount];
  int32_t iRefRpsIndicesOfLastPic[kMaxSpatialLayerNum][kMaxRefPicCount];
  // The initial CABAC states of every model and QP (CABAC streams only),
  // and the cabac_init_idc of P slices (0; tests choose the others).
  TagCabacInitStates* pCabacInitStates;
  uint32_t uiCabacInitIdc;
  // Slice threading (slice_threading.h); null with one thread.
  SSliceThreading* pSliceThreading;
};

// 0, or 1 for missing arguments or allocation failure, or the
// validation's code. `*context` is set only on success; any failure
// leaves nothing allocated. `existing` (may be null) holds the parameter
// sets a listing strategy carried over from the previous context.
int32_t QvsInitEncoderExt(TagQvsEncCtx** context,
                          TagQvsSvcCodingParam* param,
                          Qv264Common::TagLogContext* log,
                          TagExistingParasetList* existing,
                          const _tagVersion& version);
// Releases everything and sets `*context` to null; null is accepted.
void QvsUninitEncoderExt(TagQvsEncCtx** context);

// Threads from the cores (1 to 4), slice settings, then threads limited to
// the slice count; deblocking stops at slice edges with several threads.
// 0 or 1.
int32_t GetMultipleThreadIdc(Qv264Common::TagLogContext* log,
                             TagQvsSvcCodingParam* param,
                             int16_t* slice_num,
                             int32_t* cache_line_size,
                             uint32_t* cpu_flags);
int32_t InitSliceSettings(Qv264Common::TagLogContext* log,
                          TagQvsSvcCodingParam* param,
                          int32_t threads,
                          int16_t* max_slices);
int32_t InitFunctionPointers(TagQvsEncCtx* ctx,
                             TagQvsSvcCodingParam* param,
                             uint32_t cpu_flags);
int32_t RequestMemorySvc(TagQvsEncCtx** ctx, TagExistingParasetList* existing);
// The context's parameter sets as the identifier strategy fills them.
TagParasetArrays ParasetArraysOf(TagQvsEncCtx* ctx);
void FreeMemorySvc(TagQvsEncCtx** ctx);
// The frame buffer of one layer: 4:2:0 size + 803, a multiple of 4.
int32_t LayerFrameBsSize(int32_t width, int32_t height);
int32_t AcquireLayersNals(TagQvsEncCtx** ctx,
                          TagQvsSvcCodingParam* param,
                          int32_t* layer_count,
                          int32_t* nal_count);
void GetMvMvdRange(TagQvsSvcCodingParam* param,
                   int32_t* mv_range,
                   int32_t* mvd_range);

// Applies new parameters: in place when nothing structural changed, else
// by a full reset that carries statistics and IDR picture ids. A refused
// value leaves the context as it was; a failed reset leaves none. `reset`
// may be null.
int32_t QvsEncoderParamAdjust(TagQvsEncCtx** ctx,
                              TagQvsSvcCodingParam* new_param,
                              bool* reset = nullptr);
void QvsEncoderApplyFrameRate(TagQvsSvcCodingParam* param);
int32_t QvsEncoderApplyBitRate(Qv264Common::TagLogContext* log,
                               TagQvsSvcCodingParam* param,
                               int32_t layer);
int32_t QvsEncoderApplyBitVaryRang(Qv264Common::TagLogContext* log,
                                   TagQvsSvcCodingParam* param,
                                   int32_t percentage);
int32_t QvsEncoderApplyLTR(Qv264Common::TagLogContext* log,
                           TagQvsEncCtx** ctx,
                           SLTRConfig* config);

// The buffers of one slice slot of `layer` (its NAL buffer and macroblock
// caches), for slots added while coding; false when one is missing.
bool AllocSliceSlotBuffers(TagQvsEncCtx* ctx, int32_t layer, TagSlice* slice);
void FreeSliceSlotBuffers(TagQvsEncCtx* ctx, TagSlice* slice);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_ENCODER_CONTEXT_H_
