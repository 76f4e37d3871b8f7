/*
 * Codes one source picture into NAL units and describes them as layer records in an SFrameBSInfo.
 * QvsEncoderEncodeExt takes the next picture from preprocessing, decides its frame type, writes
 * parameter sets ahead of an IDR, advances the numbering and then codes the matching spatial
 * layers through CodeLayer. Outside the slice tasks, a NAL unit is first written raw into the
 * staging buffer of pOut and then packed into pFrameBs, with iPosBsBuffer and iNalIndex as the
 * shared cursors. State lives in the context, so order matters: delayed reference list moves come
 * before coding, and a snapshot of the numbering comes before the frame type is decided. A hard
 * failure puts that numbering back, while a reference list failure returns ENC_RESULT_CORRECTED
 * and requests an IDR.
 */
#include "codec/h264_encoder/frame_driver.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "codec/h264_encoder/deblocking.h"
#include "codec/h264_encoder/level_limits.h"
#include "codec/h264_encoder/preprocess.h"
#include "codec/h264_encoder/rate_control.h"
#include "codec/h264_encoder/rc_disable.h"
#include "codec/h264_encoder/rec_dump_writer.h"
#include "codec/h264_encoder/ref_list.h"
#include "codec/h264_encoder/size_limited_threading.h"
#include "codec/h264_encoder/slice_balancing.h"
#include "codec/h264_encoder/slice_coding.h"
#include "codec/h264_encoder/slice_growth.h"
#include "codec/h264_encoder/slice_header.h"
#include "codec/h264_encoder/slice_threading.h"

namespace Qv264Enc {

using Qv264Common::kQv264LogDebug;
using Qv264Common::kQv264LogError;
using Qv264Common::kQv264LogInfo;
using Qv264Common::kQv264LogWarning;
using Qv264Common::Qv264Log;

namespace {

// Room a slice needs in the staging buffer before its coder starts.
constexpr int32_t kSliceHeaderRoom = 64;

// The numbering of each layer's pictures. A picture that fails to code
// leaves no output, so it must not use up a frame_num, a POC or a coding
// index: the next picture would leave a gap a decoder refuses.
class LayerNumbering {
 public:
  // Copies every layer slot up to kMaxSpatialLayerNum, not just the layers in use, so Restore can
  // run whichever layer the failure happened in.
  explicit LayerNumbering(const TagQvsEncCtx* ctx) {
    const TagQvsSvcCodingParam* param = ctx->pSvcParam;
    for (int32_t d = 0; d < kMaxSpatialLayerNum; ++d) {
      const TagDLayerParam& dl = param->sDependencyLayers[d];
      saved_[d] = {dl.iFrameNum,  dl.iPOC,       dl.iFrameIndex,
                   dl.iCodingIndex, dl.uiIdrPicId, dl.bEncCurFrmAsIdrFlag,
                   ctx->uiLastNalRefIdc[d]};
    }
  }
  // Used on the hard failure returns of QvsEncoderEncodeExt. If an IDR fails, for example,
  // InitFrameCoding has already cleared bEncCurFrmAsIdrFlag; putting the saved value back keeps
  // the request alive for the next picture.
  void Restore(TagQvsEncCtx* ctx) const {
    TagQvsSvcCodingParam* param = ctx->pSvcParam;
    for (int32_t d = 0; d < kMaxSpatialLayerNum; ++d) {
      TagDLayerParam& dl = param->sDependencyLayers[d];
      const Saved& s = saved_[d];
      dl.iFrameNum = s.frame_num;
      dl.iPOC = s.poc;
      dl.iFrameIndex = s.frame_index;
      dl.iCodingIndex = s.coding_index;
      dl.uiIdrPicId = s.idr_pic_id;
      dl.bEncCurFrmAsIdrFlag = s.idr_wanted;
      ctx->uiLastNalRefIdc[d] = s.last_nal_ref_idc;
    }
  }

 private:
  // The constructor fills this by position in a braced list, so a field added or moved here must
  // be added or moved there as well.
  struct Saved {
    int32_t frame_num;
    int32_t poc;
    int32_t frame_index;
    int32_t coding_index;
    uint16_t idr_pic_id;
    bool idr_wanted;
    uint8_t last_nal_ref_idc;
  };
  Saved saved_[kMaxSpatialLayerNum];
};

TagBitStringAux* Writer(TagQvsEncCtx* ctx) {
  return &ctx->pOut->sBsWrite;
}

// Rewinds both cursors together: the byte position in the frame buffer and the index shared by
// sNalList and pNalLen. Records made by BeginLayer point into these buffers, so the output of one
// call holds only until the next call starts to write.
void InitBitStream(TagQvsEncCtx* ctx) {
  ctx->iPosBsBuffer = 0;
  ctx->pOut->iNalIndex = 0;
  BsInit(Writer(ctx), ctx->pOut->pBsBuffer, ctx->pOut->uiSize);
}

// Opens the next raw NAL unit in the staging buffer; null when the list is
// full.
TagQvsNalRaw* LoadNal(TagQvsEncCtx* ctx, uint32_t type, uint8_t ref_idc) {
  TagQvsEncoderOutput* out = ctx->pOut;
  // The slot is claimed only when UnloadAndPack increments iNalIndex. A NAL unit that is opened
  // and then abandoned leaves the index as it was.
  if (out->iNalIndex >= out->iCountNals)
    return nullptr;
  TagQvsNalRaw* nal = &out->sNalList[out->iNalIndex];
  // Slots are reused from frame to frame. The parameter set, SEI and filler writers set no
  // extension fields, so what an earlier slice left in sNalExt has to be wiped here.
  memset(nal, 0, sizeof(*nal));
  QvsLoadNal(nal, Writer(ctx), static_cast<EQvsNalUnitType>(type), ref_idc);
  return nal;
}

// Closes `nal` and packs it behind what the frame buffer holds.
int32_t UnloadAndPack(TagQvsEncCtx* ctx, TagQvsNalRaw* nal, int32_t* len) {
  // The writer's overflow flag is tested before packing, so a payload that did not fit in the
  // staging buffer is refused instead of being packed cut short.
  if (Writer(ctx)->bOverflow)
    return ENC_RESULT_MEM_OVERFLOW;
  QvsUnloadNal(nal, Writer(ctx));
  // The packer gets only what is left of the frame buffer. With iFrameBsSize 1000 and iPosBsBuffer
  // 300, the NAL unit may take up to 700 bytes starting at offset 300.
  const int32_t result =
      QvsEncodeNal(nal, &nal->sNalExt, ctx->iFrameBsSize - ctx->iPosBsBuffer,
                   ctx->pFrameBs + ctx->iPosBsBuffer, len);
  if (result != kNalEncodeOk)
    return ENC_RESULT_MEM_OVERFLOW;
  // The length goes in at the current index before it advances. BeginLayer aims pNalLengthInByte
  // at that same index, so the lengths of one record lie next to each other in coding order.
  ctx->pOut->pNalLen[ctx->pOut->iNalIndex] = *len;
  ++ctx->pOut->iNalIndex;
  ctx->iPosBsBuffer += *len;
  return ENC_RESULT_OK;
}

// Tells whether `bytes` more fit in the staging buffer with four bytes held back. In a 1000 byte
// buffer filled to position 900, a request for 96 passes (1000 - 900 - 4 = 96) and one for 97
// fails.
bool StagingHasRoom(TagQvsEncCtx* ctx, int32_t bytes) {
  const TagBitStringAux* bs = Writer(ctx);
  return bs->pEndBuf - bs->pStartBuf - BsGetBytePos(bs) - 4 >= bytes;
}

bool IsListing(const TagQvsSvcCodingParam* param) {
  return (param->eSpsPpsIdStrategy & SPS_LISTING) != 0;
}

// Writes the SPS in slot `index` of pSpsArray as one NAL unit. The room check comes before
// LoadNal, so a full staging buffer is reported with nothing opened. The subset SPS and PPS
// writers below follow the same steps.
int32_t QvsWriteOneSPS(TagQvsEncCtx* ctx, int32_t index, int32_t* len) {
  IQvsParametersetStrategy* strategy = ctx->pParametersetStrategy;
  if (!StagingHasRoom(ctx, 128))
    return ENC_RESULT_MEM_OVERFLOW;
  TagQvsNalRaw* nal = LoadNal(ctx, NAL_UNIT_SPS, 3);
  if (!nal)
    return ENC_RESULT_MEM_OVERFLOW;
  // The identifier offsets are read from the strategy at this point, so a caller that advances
  // identifiers must call Update before this writer, not after it.
  QvsWriteSpsNal(&ctx->pSpsArray[index], Writer(ctx),
                 strategy->GetSpsIdOffsetList(PARA_SET_TYPE_AVCSPS));
  return UnloadAndPack(ctx, nal, len);
}

int32_t QvsWriteOneSubsetSPS(TagQvsEncCtx* ctx, int32_t index, int32_t* len) {
  IQvsParametersetStrategy* strategy = ctx->pParametersetStrategy;
  if (!StagingHasRoom(ctx, 128))
    return ENC_RESULT_MEM_OVERFLOW;
  TagQvsNalRaw* nal = LoadNal(ctx, NAL_UNIT_SUBSET_SPS, 3);
  if (!nal)
    return ENC_RESULT_MEM_OVERFLOW;
  QvsWriteSubsetSpsSyntax(
      &ctx->pSubsetArray[index], Writer(ctx),
      strategy->GetSpsIdOffsetList(PARA_SET_TYPE_SUBSETSPS));
  return UnloadAndPack(ctx, nal, len);
}

int32_t QvsWriteOnePPS(TagQvsEncCtx* ctx, int32_t index, int32_t* len) {
  IQvsParametersetStrategy* strategy = ctx->pParametersetStrategy;
  if (!StagingHasRoom(ctx, 64))
    return ENC_RESULT_MEM_OVERFLOW;
  TagQvsPPS* pps = &ctx->pPPSArray[index];
  // The flag is taken from the parameters each time the PPS is written, so the PPS sent agrees
  // with the current transform setting even if the array was filled earlier.
  pps->bTransform8x8ModeFlag = ctx->pSvcParam->bTransform8x8;
  TagQvsNalRaw* nal = LoadNal(ctx, NAL_UNIT_PPS, 3);
  if (!nal)
    return ENC_RESULT_MEM_OVERFLOW;
  // The stored PPS identifier is the key for both offsets: its own and that of the SPS it names.
  // Both have to come from the same strategy state, or the PPS would point at an SPS identifier
  // that was not sent.
  const int32_t id = static_cast<int32_t>(pps->iPpsId);
  QvsWritePpsSyntax(pps, Writer(ctx), strategy->GetPpsIdOffset(id),
                    strategy->GetSpsIdOffset(id, pps->iSpsId));
  return UnloadAndPack(ctx, nal, len);
}

// The banner SEI: library, core version, codec and rights, with its
// terminating zero.
int32_t QvsWriteUserData(TagQvsEncCtx* ctx, int32_t* len) {
  char banner[256];
  const _tagVersion& v = ctx->sVersion;
  // The precision in %.8s stops after eight characters, so strBuild needs no terminating zero.
  // With 32-bit version numbers the text is at most 116 characters, well under 256, so n is the
  // true length and n + 1 bytes, zero included, can be read from the banner.
  const int n =
      snprintf(banner, sizeof(banner),
               "Qv264 encoder core version %u.%u.%u.%u %.8s "
               "H.264/AVC codec, all rights reserved",
               v.uMajor, v.uMinor, v.uRevision, v.uReserved, v.strBuild);
  if (!StagingHasRoom(ctx, n + 16))
    return ENC_RESULT_MEM_OVERFLOW;
  // H.264 requires nal_ref_idc 0 for SEI, whereas parameter sets must carry a nonzero value, hence
  // the 3 in the writers above.
  TagQvsNalRaw* nal = LoadNal(ctx, NAL_UNIT_SEI, 0);
  if (!nal)
    return ENC_RESULT_MEM_OVERFLOW;
  QvsWriteUserDataNal(Writer(ctx), reinterpret_cast<const uint8_t*>(banner),
                      n + 1);
  return UnloadAndPack(ctx, nal, len);
}

// Every SPS, subset SPS and PPS (identifiers advanced through the
// strategy's Update), then the banner SEI when asked.
int32_t QvsWriteParameterSets(TagQvsEncCtx* ctx,
                              int32_t* count,
                              int32_t* size) {
  // On a failure partway, count and size cover just the sets already written. The callers return
  // the error without filling in or counting their layer record, so the partial totals go no
  // further.
  IQvsParametersetStrategy* strategy = ctx->pParametersetStrategy;
  if (!strategy || !count || !size)
    return ENC_RESULT_UNEXPECTED;
  *count = 0;
  *size = 0;
  int32_t len = 0, result;
  for (int32_t i = 0; i < ctx->iSpsNum; ++i) {
    // The strategy chooses which array slot is the i-th to be sent, so the loop counter must not
    // be used as the SPS index here.
    const int32_t index = strategy->GetSpsIdx(i);
    // Update has to come before the write, because QvsWriteOneSPS reads the identifier offsets
    // while it builds the NAL unit.
    strategy->Update(ctx->pSpsArray[index].uiSpsId, PARA_SET_TYPE_AVCSPS);
    if ((result = QvsWriteOneSPS(ctx, index, &len)) != 0)
      return result;
    ++*count;
    *size += len;
  }
  for (int32_t i = 0; i < ctx->iSubsetSpsNum; ++i) {
    strategy->Update(ctx->pSubsetArray[i].pSps.uiSpsId,
                     PARA_SET_TYPE_SUBSETSPS);
    if ((result = QvsWriteOneSubsetSPS(ctx, i, &len)) != 0)
      return result;
    ++*count;
    *size += len;
  }
  TagParasetArrays arrays = ParasetArraysOf(ctx);
  // The PPS list is updated before the loop that reads it. PPSs go out after both kinds of SPS,
  // since each of them refers to an SPS a decoder must already have.
  strategy->UpdatePpsList(&arrays);
  for (int32_t i = 0; i < ctx->iPpsNum; ++i) {
    strategy->Update(ctx->pPPSArray[i].iPpsId, PARA_SET_TYPE_PPS);
    if ((result = QvsWriteOnePPS(ctx, i, &len)) != 0)
      return result;
    ++*count;
    *size += len;
  }
  if (ctx->pSvcParam->bWriteUserDataSei) {
    if ((result = QvsWriteUserData(ctx, &len)) != 0)
      return result;
    ++*count;
    *size += len;
  }
  return ENC_RESULT_OK;
}

// Starts a layer record at the frame buffer's current end.
SLayerBSInfo* BeginLayer(TagQvsEncCtx* ctx,
                         SFrameBSInfo* info,
                         int32_t layer_num,
                         int32_t* first_nal) {
  // Only the start pointers are set, and the layer count is left alone. The caller fills in the
  // rest and increments its count once the NAL units are written, so a record whose writing failed
  // is not counted.
  SLayerBSInfo* layer = &info->sLayerInfo[layer_num];
  layer->pBsBuf = ctx->pFrameBs + ctx->iPosBsBuffer;
  layer->pNalLengthInByte = ctx->pOut->pNalLen + ctx->pOut->iNalIndex;
  *first_nal = ctx->pOut->iNalIndex;
  return layer;
}

// Used when the layers form one access unit: all parameter sets go into a single record marked as
// spatial layer 0. It is counted only after every set was written.
int32_t WriteSsvcParaset(TagQvsEncCtx* ctx,
                         SFrameBSInfo* info,
                         int32_t* layer_num,
                         int32_t* frame_size) {
  int32_t first = 0;
  SLayerBSInfo* layer = BeginLayer(ctx, info, *layer_num, &first);
  int32_t count = 0, size = 0;
  const int32_t result = QvsWriteParameterSets(ctx, &count, &size);
  if (result != ENC_RESULT_OK)
    return result;
  layer->uiLayerType = 0;
  layer->uiSpatialId = 0;
  layer->uiTemporalId = 0;
  layer->uiQualityId = 0;
  layer->eFrameType = videoFrameTypeIDR;
  layer->iSubSeqId = 0;
  layer->iNalCount = count;
  ++*layer_num;
  *frame_size += size;
  // H.264 wants consecutive IDR pictures to differ in idr_pic_id. The layers belong to the same
  // access unit, so their identifiers advance together; if the picture later fails, LayerNumbering
  // takes the step back.
  for (int i = 0; i < ctx->pSvcParam->iSpatialLayerNum; ++i)
    ++ctx->pSvcParam->sDependencyLayers[i].uiIdrPicId;
  return ENC_RESULT_OK;
}

// One record with every SPS, the PPS list update, one record with every
// PPS; no identifier update.
int32_t WriteSavcParaset_Listing(TagQvsEncCtx* ctx,
                                 SFrameBSInfo* info,
                                 int32_t* layer_num,
                                 int32_t* frame_size) {
  IQvsParametersetStrategy* strategy = ctx->pParametersetStrategy;
  // This writes two records, so room for both is checked before the first byte. Otherwise the SPS
  // record could go out with no record left for the PPSs that depend on it.
  if (*layer_num + 2 > kMaxLayerNumOfFrame) {
    Qv264Log(&ctx->sLogCtx, kQv264LogError,
             "WriteSavcParaset(), iLayerNum(%d) > MAX_LAYER_NUM_OF_FRAME(%d)!",
             *layer_num + 2, kMaxLayerNumOfFrame);
    return ENC_RESULT_UNEXPECTED;
  }
  int32_t first = 0, len = 0, result;
  SLayerBSInfo* layer = BeginLayer(ctx, info, *layer_num, &first);
  for (int32_t i = 0; i < ctx->iSpsNum; ++i) {
    if ((result = QvsWriteOneSPS(ctx, i, &len)) != 0)
      return result;
    *frame_size += len;
  }
  for (int32_t i = 0; i < ctx->iSubsetSpsNum; ++i) {
    if ((result = QvsWriteOneSubsetSPS(ctx, i, &len)) != 0)
      return result;
    *frame_size += len;
  }
  layer->uiLayerType = 0;
  layer->eFrameType = videoFrameTypeIDR;
  layer->iSubSeqId = 0;
  // Counting by the difference in iNalIndex covers SPS and subset SPS NAL units alike. With
  // `first` at 0, two SPSs and one subset SPS give 3.
  layer->iNalCount = ctx->pOut->iNalIndex - first;
  ++*layer_num;

  TagParasetArrays arrays = ParasetArraysOf(ctx);
  strategy->UpdatePpsList(&arrays);
  layer = BeginLayer(ctx, info, *layer_num, &first);
  for (int32_t i = 0; i < ctx->iPpsNum; ++i) {
    if ((result = QvsWriteOnePPS(ctx, i, &len)) != 0)
      return result;
    *frame_size += len;
  }
  layer->uiLayerType = 0;
  layer->eFrameType = videoFrameTypeIDR;
  layer->iSubSeqId = 0;
  layer->iNalCount = ctx->pOut->iNalIndex - first;
  ++*layer_num;
  ++ctx->pSvcParam->sDependencyLayers[0].uiIdrPicId;
  return ENC_RESULT_OK;
}

// Simulcast: layer `d`'s own SPS and PPS, each in a record of its own.
int32_t WriteSavcParaset(TagQvsEncCtx* ctx,
                         int32_t d,
                         SFrameBSInfo* info,
                         int32_t* layer_num,
                         int32_t* frame_size) {
  IQvsParametersetStrategy* strategy = ctx->pParametersetStrategy;
  if (*layer_num + 2 > kMaxLayerNumOfFrame) {
    Qv264Log(&ctx->sLogCtx, kQv264LogError,
             "WriteSavcParaset(), iLayerNum(%d) > MAX_LAYER_NUM_OF_FRAME(%d)!",
             *layer_num + 2, kMaxLayerNumOfFrame);
    return ENC_RESULT_MEMORY;
  }
  // pSpsOfLayer[d] can be null, in which case CodeLayer falls back on the layer's subset SPS. This
  // path cannot do that, as it derives an array index from the pointer.
  if (!strategy || !ctx->pSpsOfLayer[d])
    return ENC_RESULT_UNEXPECTED;
  // The subtraction gives the slot number only because pSpsOfLayer[d] points into pSpsArray; a
  // separately allocated SPS would break it.
  const int32_t sps_index =
      static_cast<int32_t>(ctx->pSpsOfLayer[d] - ctx->pSpsArray);
  const int32_t pps_index = ctx->iPpsIndexOfLayer[d];
  // The first pass writes the SPS and the second the PPS, in that order because the PPS refers to
  // the SPS. Each pass opens its own record, so each holds exactly one NAL unit.
  for (int32_t k = 0; k < 2; ++k) {
    int32_t first = 0, len = 0, result;
    SLayerBSInfo* layer = BeginLayer(ctx, info, *layer_num, &first);
    if (k == 0) {
      strategy->Update(ctx->pSpsArray[sps_index].uiSpsId, PARA_SET_TYPE_AVCSPS);
      result = QvsWriteOneSPS(ctx, sps_index, &len);
    } else {
      strategy->Update(ctx->pPPSArray[pps_index].iPpsId, PARA_SET_TYPE_PPS);
      result = QvsWriteOnePPS(ctx, pps_index, &len);
    }
    if (result != ENC_RESULT_OK)
      return result;
    layer->uiLayerType = 0;
    layer->uiSpatialId = static_cast<uint8_t>(d);
    layer->uiTemporalId = 0;
    layer->uiQualityId = 0;
    layer->eFrameType = videoFrameTypeIDR;
    layer->iSubSeqId = 0;
    layer->iNalCount = 1;
    ++*layer_num;
    *frame_size += len;
  }
  return ENC_RESULT_OK;
}

// Writes the prefix NAL unit that carries scalability data for the base layer slices after it,
// which plain AVC decoders skip. It reads uiNalUnitType and uiTemporalId from the context, so
// CodeLayer must have settled both first.
int32_t AddPrefixNal(TagQvsEncCtx* ctx, uint8_t ref_idc, int32_t* len) {
  if (!StagingHasRoom(ctx, 16))
    return ENC_RESULT_MEM_OVERFLOW;
  TagQvsNalRaw* nal = LoadNal(ctx, NAL_UNIT_PREFIX, ref_idc);
  if (!nal)
    return ENC_RESULT_MEM_OVERFLOW;
  nal->sNalExt.bIdrFlag = ctx->uiNalUnitType == NAL_UNIT_CODED_SLICE_IDR;
  nal->sNalExt.uiTemporalId = static_cast<uint8_t>(ctx->uiTemporalId);
  // A picture that nothing refers to may be dropped without harm to later pictures, so the flag
  // follows directly from ref_idc being zero.
  nal->sNalExt.bDiscardableFlag = ref_idc == 0;
  QvsWriteSVCPrefixNal(Writer(ctx), ref_idc);
  BsFlush(Writer(ctx));
  return UnloadAndPack(ctx, nal, len);
}

// Limits the configured layer QP to the parameter range within 0 to 51. A layer QP of 45 with
// limits 12 and 42 gives 42. If the limits are given as minimum 30 and maximum 20, the inner max
// makes the range 30 to 30 and the minimum wins.
int32_t LayerQp(const TagQvsSvcCodingParam* param, int32_t layer) {
  const int32_t qp = param->sSpatialLayers[layer].iDLayerQp;
  return std::clamp(qp, std::max(0, param->iMinQp),
                    std::min(51, std::max(param->iMinQp, param->iMaxQp)));
}

// The stored level limits MinCR applies to.
bool LevelHasMinCr4(int32_t level) {
  return level == LEVEL_3_1 || level == LEVEL_3_2 || level == LEVEL_4_0;
}

// Codes one picture of layer `d` as the single slice of its layer record.
// While every picture is an IDR, no picture ever predicts from a
// reconstruction: its filter and padding are left until the next picture
// is known not to be an IDR (the intra period may change in between, or
// an intra picture be asked for). Not with the dump, which is the filtered
// picture, nor where the filter keeps to slices or runs inside them, whose
// layout the next picture may change.
bool ReferenceCanWait(const TagQvsEncCtx* ctx, const TagDqLayer* dq) {
  // uiNalRefIdc is that of the picture being coded, so this can be asked only after CodeLayer has
  // set it. Idc 0 is the mode in which the filter also crosses slice edges.
  const TagQvsSvcCodingParam* param = ctx->pSvcParam;
  return param->uiIntraPeriod == 1 && !param->bEnableDumpRec &&
         param->iSpatialLayerNum == 1 && ctx->uiNalRefIdc != 0 &&
         dq->iLoopFilterDisableIdc == 0 && !dq->bDeblockingParallelFlag;
}

// The filter and padding of layer `d`'s waiting reference, if any, before
// a picture that may predict from it; an IDR drops it. The layer's
// macroblocks still describe that picture: nothing of the next one has
// been coded yet.
void FinishWaitingReference(TagQvsEncCtx* ctx, int32_t d, bool idr) {
  TagPicture* waiting = ctx->pUnfilteredRef[d];
  // The pointer is cleared before anything else, so a waiting picture is either finished or
  // dropped once and cannot be filtered a second time.
  ctx->pUnfilteredRef[d] = nullptr;
  if (!waiting || idr)
    return;
  TagDqLayer* dq = ctx->ppDqLayerList[d];
  TagPicture* current = dq->pDecPic;
  // PerformDeblockingFilter is given only the context, so the waiting picture is put in place as
  // the layer's pDecPic for the call. The current one is put back afterwards, since the new
  // picture still needs it.
  dq->pDecPic = waiting;
  PerformDeblockingFilter(ctx);
  dq->pDecPic = current;
  const TagQvsFuncPointerList* t = ctx->pFuncList;
  // Padding repeats the picture's edge pixels, so it has to follow the filter, which changes them.
  // Sizes are in whole macroblocks: 68 rows of macroblocks mean 1088 lines.
  Qv264ExpandReferencingPicture(waiting->pData, waiting->iMbWidth * 16,
                                waiting->iMbHeight * 16, waiting->iLineSize,
                                t->pfExpandLumaPicture,
                                t->pfExpandChromaPicture);
}

// Codes one picture for layer `d`: references and marking, slice header, slices, filtering, layer
// record, then the reference list update. The caller must already have set pEncPic and
// uiTemporalId and run InitFrameCoding. ENC_RESULT_CORRECTED means the references cannot be used
// and an IDR must follow; other nonzero results are hard failures after which the caller restores
// the numbering.
int32_t CodeLayer(TagQvsEncCtx* ctx,
                  SFrameBSInfo* info,
                  int32_t d,
                  EVideoFrameType type,
                  int32_t* layer_num,
                  int32_t* frame_size) {
  TagQvsSvcCodingParam* param = ctx->pSvcParam;
  TagDLayerParam* dl = &param->sDependencyLayers[d];
  TagPicture* src = ctx->pEncPic;
  // Stops one record short of the limit, so this layer's record always has another free one behind
  // it, which padding may use.
  if (*layer_num >= kMaxLayerNumOfFrame - 1) {
    Qv264Log(&ctx->sLogCtx, kQv264LogError,
             "QvsEncoderEncodeExt(), iLayerNum(%d) overflow(max:%d)!",
             *layer_num, kMaxLayerNumOfFrame);
    return ENC_RESULT_UNSUPPORTED;
  }
  ctx->bNeedPrefixNalFlag =
      d == 0 && !param->bSimulcastAVC &&
      (param->bPrefixNalAddingCtrl || param->iSpatialLayerNum > 1);
  const bool idr = type == videoFrameTypeIDR;
  // Replaces the type and priority that InitFrameCoding set, because those take no account of the
  // layer or the temporal stages. Above the base layer, slices without simulcast use the scalable
  // extension type, for IDR pictures too.
  ctx->uiNalUnitType = static_cast<uint8_t>(
      d > 0 && !param->bSimulcastAVC
          ? NAL_UNIT_CODED_SLICE_EXT
          : (idr ? NAL_UNIT_CODED_SLICE_IDR : NAL_UNIT_CODED_SLICE));
  ctx->uiNalRefIdc = NalPriorityOf(type, ctx->uiTemporalId, dl->iLayerStages);
  FinishWaitingReference(ctx, d, idr);

  TagRefEnv env = RefEnvOf(ctx, d);
  if (!env.pList || !env.pLtr)
    return ENC_RESULT_UNEXPECTED;
  TagRefPicMarking marking = {};
  // The marking is worked out before the list is built and kept in a local, then copied into the
  // slice header below so that the decoder is told to do the same.
  QvsMarkPic(&env, ctx->uiTemporalId, dl->iPOC, &marking);
  TagPicture* refs[kRefListSlots] = {};
  int32_t ref_count = 0;
  if (type == videoFrameTypeIDR || type == videoFrameTypeP) {
    const bool built =
        QvsBuildRefList(&env, type == videoFrameTypeP ? P_SLICE : I_SLICE,
                        ctx->uiTemporalId, refs, &ref_count);
    // Only a P picture needs a usable list, so a failed build for an IDR is ignored. The failure
    // shows up before any slice of this layer is written, and the caller then asks for an IDR.
    if (type == videoFrameTypeP && !built) {
      Qv264Log(&ctx->sLogCtx, kQv264LogWarning,
               "QvsEncoderEncodeExt(), QvsBuildRefList failed for P frames, "
               "pCtx->iNumRef0= %d. ForceCodingIDR!",
               ref_count);
      return ENC_RESULT_CORRECTED;
    }
  }
  // The builder may have reported entries for an IDR, but an intra picture must not announce
  // references in its header or in the statistics.
  if (type != videoFrameTypeP)
    ref_count = 0;
  // Motion is searched in the first reference only; the slices name the
  // whole list and each partition writes its index.
  TagPicture* ref = ref_count > 0 ? refs[0] : nullptr;
  // The reconstruction is written while the reference is still being read. If both were the same
  // picture, coding would overwrite the pixels it predicts from, so that case is refused.
  TagPicture* rec = env.pList->pReconTarget;
  if (!rec || rec == ref)
    return ENC_RESULT_UNEXPECTED;
  if (ref)
    ctx->pLastRef[d] = ref;
  ctx->iNumRef0 = ref_count;
  // Rate control decides the picture QP where its hook exists; without it
  // the layer QP holds, within the parameters' QP range.
  ctx->uiDependencyId = d;
  if (ctx->pFuncList->pfRcPictureInit) {
    reinterpret_cast<PRcPictureInitFunc>(ctx->pFuncList->pfRcPictureInit)(
        ctx, src->iTimestampMs);
  } else {
    ctx->iFrameQp = LayerQp(param, d);
  }
  // The picture QP above still used the previous picture's mean.
  if (param->bEnableMbtree && ctx->bHaveLowres && ctx->pEncPic) {
    ctx->fClippedMbtreeMean =
        std::clamp(ctx->pEncPic->fMbtreeMeanOffset, -5.0f, 5.0f);
  }

  // The slice header from the layer's parameter sets.
  TagSliceHeaderExt slice;
  memset(&slice, 0, sizeof(slice));
  TagSliceHeader& h = slice.sSliceHeader;
  IQvsParametersetStrategy* strategy = ctx->pParametersetStrategy;
  // uiIdrPicId was already advanced when this IDR's parameter sets were written, so one is
  // subtracted to get back to its slot. After the first IDR moved it from 0 to 1, the IDR and the
  // P pictures behind it all use slot 0. The absolute value keeps the slot from going negative
  // while the identifier is still 0.
  const int32_t idr_slot = std::abs(dl->uiIdrPicId - 1) % kIdrSlots;
  const int32_t pps_index =
      strategy->GetCurrentPpsId(ctx->iPpsIndexOfLayer[d], idr_slot);
  // The clamp keeps the pointer inside the filled part of pPPSArray whatever index the strategy
  // returns.
  h.pPps = &ctx->pPPSArray[std::clamp(pps_index, 0, ctx->iPpsNum - 1)];
  h.pSps =
      ctx->pSpsOfLayer[d] ? ctx->pSpsOfLayer[d] : &ctx->pSubsetOfLayer[d]->pSps;
  h.pSubsetSps = ctx->pSubsetOfLayer[d];
  // In H.264 the value 3 ends the list of reordering commands, so the header starts out with an
  // empty list that QvsUpdateRefSyntax may then fill.
  h.sRefReordering[0].uiReorderingOfPicNumsIdc = 3;
  h.sRefMarking = marking;
  if (type == videoFrameTypeP || idr || marking.uiMmcoCount > 0)
    QvsUpdateRefSyntax(&env, refs, ref_count, idr, &h);
  // Each operation is stored as one byte, so this guarantees that a full set of kMaxMmcoCount
  // operations fits in the layer's row.
  static_assert(sizeof(ctx->uiLastMmcoOps[0]) == kMaxMmcoCount);
  const bool adaptive = !idr && h.sRefMarking.bAdaptiveRefPicMarkingModeFlag;
  ctx->uiLastMmcoCount[d] = adaptive ? marking.uiMmcoCount : 0;
  // An IDR becomes a long-term reference through a flag in its header; other pictures do so
  // through memory management operation 6, which the loop below looks for.
  bool long_term = idr && h.sRefMarking.bLongTermRefFlag;
  for (int32_t i = 0; i < ctx->uiLastMmcoCount[d]; ++i) {
    const int32_t op = marking.sMmcoRef[i].iMmcoType;
    ctx->uiLastMmcoOps[d][i] = static_cast<uint8_t>(op);
    long_term = long_term || op == 6;
  }
  ctx->bLastMarkedLongTerm[d] = long_term;
  if (long_term)
    ++ctx->sEncoderStatistics[d].uiLTRSentNum;
  TagSliceFrameState frame = {};
  frame.eSliceType = type == videoFrameTypeP ? P_SLICE : I_SLICE;
  frame.iFrameNum = dl->iFrameNum;
  frame.uiIdrPicId = dl->uiIdrPicId;
  frame.iPoc = dl->iPOC;
  frame.iFrameQp = ctx->iFrameQp;
  frame.uiRefCount = static_cast<uint8_t>(ctx->iNumRef0);
  frame.uiLoopFilterDisableIdc =
      static_cast<uint8_t>(ctx->ppDqLayerList[d]->iLoopFilterDisableIdc);
  frame.iLoopFilterAlphaC0Offset =
      static_cast<int8_t>(ctx->ppDqLayerList[d]->iLoopFilterAlphaC0Offset);
  frame.iLoopFilterBetaOffset =
      static_cast<int8_t>(ctx->ppDqLayerList[d]->iLoopFilterBetaOffset);
  QvsSliceHeaderExtInit(&frame, &slice);
  slice.uiCabacInitIdc = ctx->uiCabacInitIdc;

  int32_t first = 0, len = 0, result;
  // The record is opened before the prefix NAL unit is written, so iNalCount and the start pointer
  // include the prefix as well as the slices.
  SLayerBSInfo* layer = BeginLayer(ctx, info, *layer_num, &first);
  int32_t layer_size = 0;
  if (ctx->bNeedPrefixNalFlag) {
    if ((result = AddPrefixNal(ctx, ctx->uiNalRefIdc, &len)) != 0)
      return result;
    layer_size += len;
  }
  // One NAL unit per slice of the layer's segmentation, in slice order.
  // Size-limited layers start every picture as one slice and cut it while
  // coding, so the count is read again after each slice.
  TagDqLayer* dq = ctx->ppDqLayerList[d];
  // On several threads each thread codes one run of the macroblocks.
  const bool size_limited_tasks = UseSizeLimitedTasks(ctx, dq);
  QvsInitCurrentDlayerMltslc(dq,
                             size_limited_tasks ? ctx->iActiveThreadsNum : 1);
  // Keeps the count between 1 and iMaxSliceNum: a layout reporting 0 still codes one slice, and
  // one reporting 10 with 8 slots codes 8. It is a function rather than a number because both
  // values can change during the loop.
  auto slice_count = [dq] {
    return std::max(1, std::min(GetCurrentSliceNum(dq), dq->iMaxSliceNum));
  };
  // Only pictures something predicts from are filtered (all while dumped).
  const bool deblock = DeblockingWanted(ctx, dl->iLayerStages);
  // With filtering unwanted or disabled the hook is set to a function made for that case, so code
  // that filters slice by slice can call it without testing again.
  ctx->pFuncList->pfDeblockSlice =
      reinterpret_cast<PStageHook>(deblock && dq->iLoopFilterDisableIdc != 1
                                       ? &DeblockingFilterSliceAvcbase
                                       : &DeblockingFilterSliceAvcbaseNull);
  // Several threads code the slices of a fixed layout at once; their
  // bytes are appended in slice order, as one thread writes them.
  // Fixed slices coded on several threads are resized by the times the
  // last picture's slices took.
  const bool balanced = SliceBalancingWanted(ctx, d);
  if (balanced)
    d == 0 ? AdjustBaseLayer(ctx) : AdjustEnhanceLayer(ctx, d);
  const bool tasks = UseSliceTasks(ctx, dq) || size_limited_tasks;
  // Only the fixed-layout tasks pad rows; they say so when they start.
  if (ctx->pSliceThreading)
    ctx->pSliceThreading->bExpandInTasks = false;
  // The tasks share one NAL extension header, filled with the same values the loop below sets on
  // each of its own NAL units.
  if (tasks) {
    TagNalUnitHeaderExt ext = {};
    ext.uiNalRefIdc = ctx->uiNalRefIdc;
    ext.eNalUnitType = static_cast<EQvsNalUnitType>(ctx->uiNalUnitType);
    ext.bIdrFlag = idr;
    ext.uiTemporalId = static_cast<uint8_t>(ctx->uiTemporalId);
    ext.uiDependencyId = static_cast<uint8_t>(d);
    result =
        size_limited_tasks
            ? CodeSizeLimitedSlicesInTasks(ctx, &slice, &ext, src, ref, rec,
                                           info, *layer_num + 1, &layer_size)
            : CodeSlicesInTasks(ctx, &slice, &ext, src, ref, rec, &layer_size);
    if (result != 0)
      return result;
  }
  // When the tasks have coded the picture, the loop starts at the slice count and never runs its
  // body. Otherwise one slice is coded per pass, with the slot growth done before the first
  // macroblock and the NAL slot are looked up.
  for (int32_t s = tasks ? slice_count() : 0; s < slice_count(); ++s) {
    // A size-limited slice may end early: a free slot must follow it.
    if (dq->sSliceEncCtx.uiSliceMode == SM_SIZELIMITED_SLICE &&
        (result = GrowSizeLimitedSlots(ctx, d, s, info, *layer_num + 1)) != 0) {
      return result;
    }
    // The slice header is shared by all slices of the layer; this field is what changes from one
    // slice to the next. Without a table the picture is taken to start at macroblock 0.
    h.iFirstMbInSlice = dq->pFirstMbIdxOfSlice ? dq->pFirstMbIdxOfSlice[s] : 0;
    if (!StagingHasRoom(ctx, kSliceHeaderRoom))
      return ENC_RESULT_MEM_OVERFLOW;
    TagQvsNalRaw* nal = LoadNal(ctx, ctx->uiNalUnitType, ctx->uiNalRefIdc);
    if (!nal)
      return ENC_RESULT_MEM_OVERFLOW;
    nal->sNalExt.bIdrFlag = idr;
    nal->sNalExt.uiTemporalId = static_cast<uint8_t>(ctx->uiTemporalId);
    nal->sNalExt.uiDependencyId = static_cast<uint8_t>(d);
    QvsSliceHeaderWrite(Writer(ctx), &nal->sNalExt, &slice, strategy,
                        &ctx->sLogCtx);
    if ((result = ctx->pfCodeSliceData(ctx, Writer(ctx), &slice, src, ref,
                                       rec)) != 0) {
      return result;
    }
    if (dq->bDeblockingParallelFlag) {
      // The slice is found through its first macroblock, and the bounds test skips an index
      // outside the slice array. Filtering may happen this early because here it works on one
      // finished slice at a time.
      const uint16_t index = QvsMbToSliceIdc(dq, h.iFirstMbInSlice);
      if (index < dq->iMaxSliceNum) {
        reinterpret_cast<PDeblockSliceFunc>(ctx->pFuncList->pfDeblockSlice)(
            dq, ctx->pFuncList, &dq->sSliceBuffer[index]);
      }
    }
    // The trailing bits are a one followed by zeros up to the next byte boundary, so they never
    // need more than one byte.
    if (!StagingHasRoom(ctx, 1))
      return ENC_RESULT_MEM_OVERFLOW;
    BsRbspTrailingBits(Writer(ctx));
    if ((result = UnloadAndPack(ctx, nal, &len)) != 0)
      return result;
    layer_size += len;
  }

  if (balanced)
    CalcSliceComplexRatio(dq);
  const bool waits = deblock && ReferenceCanWait(ctx, dq);
  // Intra prediction in H.264 reads neighbouring pixels before they are filtered, so the
  // whole-picture filter has to wait until the last slice is coded.
  if (deblock && !dq->bDeblockingParallelFlag && !waits)
    PerformDeblockingFilter(ctx);
  if (ctx->pFuncList->pfRcPictureInfoUpdate) {
    // Rate control is told the size of the prefix and the slices. Parameter sets are not in
    // layer_size, and padding is written only after this update.
    reinterpret_cast<PRcPictureInfoUpdateFunc>(
        ctx->pFuncList->pfRcPictureInfoUpdate)(ctx, layer_size);
  }

  // Type 1 marks a record holding coded slices; parameter sets and padding use 0.
  // QvsEncoderEncodeExt relies on this when it looks for mixed frame types.
  layer->uiLayerType = 1;
  layer->uiSpatialId = static_cast<uint8_t>(d);
  layer->uiTemporalId = static_cast<uint8_t>(ctx->uiTemporalId);
  layer->uiQualityId = 0;
  layer->eFrameType = type;
  layer->iNalCount = ctx->pOut->iNalIndex - first;
  layer->iSubSeqId = GetSubSequenceId(ctx, type);
  ++*layer_num;
  *frame_size += layer_size;

  // These fields travel with the reconstruction, because later pictures using it as a reference
  // read its POC and frame index from here.
  rec->iSliceType = frame.eSliceType;
  rec->iPicOrderCnt = dl->iPOC;
  rec->iFrameNum = dl->iFrameNum;
  rec->bIdrPicture = idr;
  rec->iRpsFrameIndex = src->iRpsFrameIndex;
  rec->iFrameQp = ctx->iFrameQp;
  // An intra picture reports a reference POC of -1, which cannot be mistaken for a real one
  // because InitFrameCoding never makes a POC negative.
  ctx->iRefPocOfLastPic[d] = ref ? ref->iPicOrderCnt : -1;
  ctx->iRefRpsIndexOfLastPic[d] = ref ? ref->iRpsFrameIndex : 0;
  // The cap keeps the two copy loops inside their arrays if the list is longer than
  // kMaxRefPicCount.
  ctx->iRefCountOfLastPic[d] = std::min(ref_count, kMaxRefPicCount);
  for (int32_t i = 0; i < ctx->iRefCountOfLastPic[d]; ++i) {
    ctx->iRefPocsOfLastPic[d][i] = refs[i]->iPicOrderCnt;
    ctx->iRefRpsIndicesOfLastPic[d][i] = refs[i]->iRpsFrameIndex;
  }
  ctx->iRpsIndexOfLastPic[d] = src->iRpsFrameIndex;
  ctx->pDecPic = rec;
  if (ctx->uiNalRefIdc != 0) {
    // Motion may point up to the padding around the picture; slice tasks
    // may have padded most of it while they ran.
    if (waits)
      ctx->pUnfilteredRef[d] = rec;
    else
      ExpandRecAfterTasks(ctx, rec);
    ctx->pLastRef[d] = rec;
    rec->iFrameNum = dl->iFrameNum;
    env.iFrameNum = dl->iFrameNum;
    // This can fail after the slices are already in the frame buffer. The caller then leaves
    // iLayerNum at 0, so those bytes are not reported as output.
    if (!QvsUpdateRefList(&env, rec, static_cast<uint8_t>(ctx->uiTemporalId),
                          static_cast<uint8_t>(d), dl->iPOC,
                          static_cast<uint32_t>(src->iRpsFrameIndex))) {
      Qv264Log(&ctx->sLogCtx, kQv264LogWarning,
               "QvsEncoderEncodeExt(), QvsUpdateRefList failed. "
               "ForceCodingIDR!");
      return ENC_RESULT_CORRECTED;
    }
    rec->bIdrPicture = idr;
    // The lists are not moved here. The flag leaves that to QvsMoveRefLists at the start of the
    // next coded picture, and non-reference pictures do not set it.
    ctx->bRefMovePending[d] = true;
    QvsNoteDecoderMarking(&env, idr, &h.sRefMarking);
  }

  const SSpatialLayerConfig& config = param->sSpatialLayers[d];
  const int32_t pixels = config.iVideoWidth * config.iVideoHeight;
  // A raw 4:2:0 picture takes 1.5 bytes per pixel. A minimum compression ratio of 4 leaves 3/8
  // byte per pixel, a ratio of 2 leaves 3/4. For 1280x720 that is 345600 or 691200 bytes. Going
  // over it only logs a warning; the picture is kept.
  const int32_t limit =
      LevelHasMinCr4(config.uiLevelIdc) ? pixels * 3 / 8 : pixels * 3 / 4;
  if (layer_size > limit) {
    Qv264Log(&ctx->sLogCtx, kQv264LogWarning,
             "QvsEncoderEncodeExt()MinCr Checking,codec bitstream size is "
             "larger than Level limitation");
  }
  if (param->bEnableDumpRec) {
    // The slice tasks may have written it while they ran.
    if (!TakeRecDumpedInTasks(ctx)) {
      // bDumpStarted serves as the append argument: it is false for the layer's first dumped
      // picture and true for those after it.
      Qv264DumpDependencyRec(rec, dl->sRecFileName, d, ctx->bDumpStarted[d],
                             h.pSps);
    }
    ctx->bDumpStarted[d] = true;
  }

  if (param->iPaddingFlag && ctx->iPadBytes[d] > 0) {
    if (*layer_num >= kMaxLayerNumOfFrame)
      return ENC_RESULT_UNSUPPORTED;
    // Padding gets a record of its own behind the slices, so the NAL count and lengths of the
    // video record stay as they are.
    SLayerBSInfo* pad = BeginLayer(ctx, info, *layer_num, &first);
    int32_t pad_len = 0;
    result = WritePadding(ctx, ctx->iPadBytes[d], &pad_len);
    // The request is cleared before the result is examined, so a failed padding is not tried again
    // with the next picture.
    ctx->iPadBytes[d] = 0;
    if (result != 0)
      return result;
    if (pad_len == 0)
      return ENC_RESULT_UNEXPECTED;
    pad->uiLayerType = 0;
    pad->iNalCount = 1;
    pad->eFrameType = type;
    pad->iSubSeqId = GetSubSequenceId(ctx, type);
    ++*layer_num;
    *frame_size += pad_len;
  }
  if (ctx->uiNalRefIdc != 0)
    QvsRecordLtrOfLevel(&env, ctx->uiTemporalId, idr);
  // UpdateFrameNum reads this for the layer's next picture to decide whether frame_num moves on.
  // It is set at the very end, so a picture that stopped earlier does not count as a reference.
  ctx->uiLastNalRefIdc[d] = ctx->uiNalRefIdc;
  return ENC_RESULT_OK;
}

// The layers `pic` is coded in, in layer order: those of the pool
// picture's size (smaller ones need a scaled copy, which preprocessing
// does not make). Their count.
int32_t SpatialLayersOf(const TagQvsSvcCodingParam* param,
                        const TagPicture* pic,
                        int32_t layers[kMaxSpatialLayerNum]) {
  // With layers of 640x360 and 1280x720 and a 1280x720 picture, `layers` gets the single entry 1
  // and the result is 1. Entries past the returned count are left unset.
  int32_t n = 0;
  for (int32_t d = 0; d < param->iSpatialLayerNum && d < kMaxSpatialLayerNum;
       ++d) {
    const SSpatialLayerConfig& config = param->sSpatialLayers[d];
    if (config.iVideoWidth == pic->iWidthInPixel &&
        config.iVideoHeight == pic->iHeightInPixel) {
      layers[n++] = d;
    }
  }
  return n;
}

void ResetQpExtremes(SEncoderStatistics* statistics) {
  // Each extreme starts at the opposite end of the integer range, so the first value compared
  // against it replaces it.
  statistics->iMaxMbQp = INT_MIN;
  statistics->iMinMbQp = INT_MAX;
  statistics->iMaxMbQpOffset = INT_MIN;
  statistics->iMinMbQpOffset = INT_MAX;
}

// Fixed-QP and buffer-based rate control choose an I picture's QP
// without its complexity; the others model it from the frame SAD.
bool RcReadsIntraSad(int32_t rc_mode) {
  return rc_mode != RC_MODE_OFF && rc_mode != RC_MODE_BUFFER_BASED;
}

// The visual analysis of the picture about to be coded, against the
// source picture it is predicted from by its place in the GOP: the lowres
// one when the encoder has it, else the full-resolution statistics.
void AnalyzeSpatialPic(TagQvsEncCtx* ctx, const TagPicture* pic) {
  // The pointers lead to the context's own buffers, so per-macroblock figures land there directly.
  // Only the frame SAD and the valid flag have to be copied back at the end.
  TagVaaCalcInfo vaa = {};
  vaa.iMbCount = pic->iMbCount;
  vaa.pSad8x8 = ctx->sad8x8;
  vaa.pSsd16x16 = ctx->pSsd16x16;
  vaa.pSum16x16 = ctx->pSum16x16;
  vaa.pSumOfSquare16x16 = ctx->pSumOfSquare16x16;
  vaa.pSumOfDiff8x8 = ctx->pSumOfDiff8x8;
  vaa.pMad8x8 = ctx->pMad8x8;
  vaa.pBackgroundMbFlag = ctx->pVaaBackgroundMbFlag;
  const TagQvsSvcCodingParam* param = ctx->pSvcParam;
  const uint32_t gop = std::max<uint32_t>(1, param->uiGopSize);
  // The mask acts as a modulo because the GOP size is expected to be a power of two: with a GOP of
  // 4, coding index 6 gives 6 & 3 = 2. A GOP size of 0 is treated as 1, which always gives 0.
  const int32_t index =
      param->sDependencyLayers[ctx->uiDependencyId].iCodingIndex &
      static_cast<int32_t>(gop - 1);
  const int32_t slot = LookaheadRefSlot(param->uiGopStages, index);
  if (ctx->bHaveLowres) {
    // The lowres cost is the complexity rate control sees.
    ctx->pVpp->LowresComplexityAnalyse(const_cast<TagPicture*>(pic),
                                       ctx->eSliceType == I_SLICE, slot, &vaa);
  } else if (ctx->eSliceType == I_SLICE && !RcReadsIntraSad(param->iRCMode)) {
    // An I picture's SAD against its reference feeds only the rate
    // control's intra model; the background flags, the inter mode
    // decision and the complexity analysis read P pictures' figures.
    ctx->pVpp->SkipSpatialAnalysis(&vaa);
  } else {
    // The reference may be null; the flag for an intra reference is then false, because the
    // pointer is tested before it is followed.
    const TagPicture* ref = ctx->pVpp->LookaheadGetRefPicture(slot);
    ctx->pVpp->AnalyzeSpatialPic(pic, ref,
                                 ref && ref->uiLookaheadFrameType == I_SLICE,
                                 ctx->eSliceType, &vaa);
  }
  ctx->iVaaFrameSad = vaa.iVaaFrameSad;
  ctx->bVaaStatisticsValid = vaa.bValid;
}

}  // namespace

// Gives nal_ref_idc from the temporal position. With 3 stages, P pictures at temporal ids 0 and 1
// get 3, id 2 gets 1 and id 3 gets 0, so nothing predicts from the top stage. Intra pictures
// always get 3. The test for id 0 comes first so that with 0 stages the P pictures remain
// references.
uint8_t NalPriorityOf(EVideoFrameType type,
                      int32_t temporal_id,
                      int32_t stages) {
  if (type != videoFrameTypeP || temporal_id == 0)
    return 3;
  if (temporal_id == stages)
    return 0;
  if (temporal_id == stages - 1)
    return 1;
  return 3;
}

// Chooses IDR when the period is due, a scene change counts or the layer has a pending IDR
// request. The request flag is only read here; InitFrameCoding clears it once the IDR goes ahead.
EVideoFrameType DecideFrameType(TagQvsEncCtx* ctx,
                                int32_t spatial_count,
                                int32_t layer) {
  TagQvsSvcCodingParam* param = ctx->pSvcParam;
  TagDLayerParam* dl = &param->sDependencyLayers[layer];
  const bool a = ctx->bIdrPeriodFlag;
  const bool s = ctx->bSceneChangeFlag;
  const bool f = dl->bEncCurFrmAsIdrFlag;
  bool idr;
  if (param->bEnableSceneChangeDetect) {
    // A scene change counts only if the picture serves every spatial layer and at least 16 P
    // pictures have been numbered since the last IDR, because iFrameIndex restarts at an IDR and
    // advances on P pictures alone. This keeps cuts in quick succession from each costing an IDR.
    idr = a || (spatial_count >= param->iSpatialLayerNum &&
                dl->iFrameIndex >= 16 && s);
  } else {
    idr = a;
  }
  EVideoFrameType type;
  if (idr || f) {
    type = videoFrameTypeIDR;
  } else {
    type = dl->bForceIntraFrame ? videoFrameTypeI : videoFrameTypeP;
  }
  if (type == videoFrameTypeIDR) {
    Qv264Log(&ctx->sLogCtx, kQv264LogDebug,
             "encoding videoFrameTypeIDR due to ( bIdrPeriodFlag %d, "
             "bSceneChangeFlag %d, bEncCurFrmAsIdrFlag %d )",
             a, s, f);
    // Reset already here, because the caller looks up the temporal id from this index before it
    // runs InitFrameCoding.
    dl->iCodingIndex = 0;
  }
  return type;
}

// Moves frame_num on only if the layer's previous picture was a reference. After a reference
// numbered 5 the next picture gets 6; if that one is not a reference, the one after it gets 6 too.
// Clearing the flag keeps a second call from counting the same reference twice.
void UpdateFrameNum(TagQvsEncCtx* ctx, int32_t layer) {
  TagDLayerParam* dl = &ctx->pSvcParam->sDependencyLayers[layer];
  if (ctx->uiLastNalRefIdc[layer] != 0) {
    // H.264 7.4.3: frame_num runs modulo MaxFrameNum, every value used.
    const int32_t max_frame_num = 1 << kLog2MaxFrameNum;
    dl->iFrameNum = (dl->iFrameNum + 1) % max_frame_num;
    ctx->uiLastNalRefIdc[layer] = 0;
  }
}

// Sets the layer's numbering and the slice type for the picture about to be coded. It must follow
// DecideFrameType and the parameter sets, and come before the analysis and CodeLayer, which read
// what it sets.
void InitFrameCoding(TagQvsEncCtx* ctx, EVideoFrameType type, int32_t layer) {
  TagDLayerParam* dl = &ctx->pSvcParam->sDependencyLayers[layer];
  if (type == videoFrameTypeIDR) {
    dl->iFrameNum = 0;
    dl->iPOC = 0;
    dl->iFrameIndex = 0;
    dl->iCodingIndex = 0;
    dl->bEncCurFrmAsIdrFlag = false;
    ctx->eSliceType = I_SLICE;
    ctx->uiNalUnitType = NAL_UNIT_CODED_SLICE_IDR;
    ctx->uiNalRefIdc = 3;
    // An IDR must have frame_num 0, so the earlier reference is forgotten here. CodeLayer stores
    // the IDR's own priority when it finishes, and the next picture then gets frame_num 1.
    ctx->uiLastNalRefIdc[layer] = 0;
    return;
  }
  if (type == videoFrameTypeI) {
    ctx->eSliceType = I_SLICE;
    ctx->uiNalUnitType = NAL_UNIT_CODED_SLICE;
    ctx->uiNalRefIdc = 3;
  } else {
    ++dl->iFrameIndex;
    ctx->eSliceType = P_SLICE;
    ctx->uiNalUnitType = NAL_UNIT_CODED_SLICE;
    ctx->uiNalRefIdc = 2;
  }
  const int32_t max_poc = 1 << kLog2MaxPocLsb;
  // The POC advances by 2 per picture and returns to 0 just below the limit. If max_poc were 16,
  // it would run 0, 2, up to 12, and then go to 0, since 12 + 2 reaches 14.
  dl->iPOC = dl->iPOC + 2 >= max_poc - 2 ? 0 : dl->iPOC + 2;
  UpdateFrameNum(ctx, layer);
}

int32_t GetSubSequenceId(const TagQvsEncCtx* ctx, EVideoFrameType type) {
  switch (type) {
    case videoFrameTypeIDR:
      return 0;
    case videoFrameTypeI:
      return 1;
    case videoFrameTypeP:
      return 3 + ctx->uiTemporalId;
    default:
      return 7;
  }
}

// Carries out the list moves that CodeLayer left pending. Each flag is cleared before its move, so
// a coded reference is moved once. The result speaks for layer 0 alone and is true when that layer
// had nothing pending.
bool QvsMoveRefLists(TagQvsEncCtx* ctx) {
  bool base = true;
  for (int32_t d = 0; d < ctx->pSvcParam->iSpatialLayerNum; ++d) {
    if (!ctx->bRefMovePending[d])
      continue;
    ctx->bRefMovePending[d] = false;
    TagRefEnv env = RefEnvOf(ctx, d);
    const bool kept = MoveRefList(&env);
    if (d == 0)
      base = kept;
  }
  return base;
}

// Resets the numbering and leaves a request that DecideFrameType turns into an IDR at the next
// picture. With simulcast and a valid index only that layer is affected; otherwise, for example
// with layer -1, all layers are.
int32_t ForceCodingIDR(TagQvsEncCtx* ctx, int32_t layer) {
  if (!ctx)
    return 1;
  TagQvsSvcCodingParam* param = ctx->pSvcParam;
  const int32_t layers = param->iSpatialLayerNum;
  auto reset = [&](int32_t d) {
    TagDLayerParam& dl = param->sDependencyLayers[d];
    dl.iCodingIndex = 0;
    dl.iFrameIndex = 0;
    dl.iFrameNum = 0;
    dl.iPOC = 0;
    dl.bEncCurFrmAsIdrFlag = true;
  };
  if (param->bSimulcastAVC && layer >= 0 && layer < kMaxSpatialLayerNum) {
    reset(layer);
    ++ctx->sEncoderStatistics[layer].uiIDRReqNum;
    Qv264Log(&ctx->sLogCtx, kQv264LogInfo,
             "ForceCodingIDR(iDid %d)at InputFrameCount=%d\n", layer,
             ctx->sEncoderStatistics[layer].uiInputFrameCount);
    return 0;
  }
  for (int32_t d = 0; d < layers; ++d)
    reset(d);
  // Requests for all layers are booked on layer 0, once per layer: with 3 layers the counter rises
  // by 3.
  ctx->sEncoderStatistics[0].uiIDRReqNum += layers;
  Qv264Log(&ctx->sLogCtx, kQv264LogInfo,
           "ForceCodingIDR(iDid 0-%d)at InputFrameCount=%d\n", layers - 1,
           ctx->sEncoderStatistics[0].uiInputFrameCount);
  return 0;
}

int32_t WritePadding(TagQvsEncCtx* ctx, int32_t bytes, int32_t* out_len) {
  *out_len = 0;
  // Room is needed for the filler bytes plus one byte of trailing bits. The NAL list is checked
  // here too, so the LoadNal below cannot return null and its result is used directly.
  if (!StagingHasRoom(ctx, bytes + 1) ||
      ctx->pOut->iNalIndex >= ctx->pOut->iCountNals) {
    return ENC_RESULT_MEM_OVERFLOW;
  }
  TagQvsNalRaw* nal = LoadNal(ctx, NAL_UNIT_FILLER_DATA, 0);
  for (int32_t i = 0; i < bytes; ++i)
    BsWriteBits(Writer(ctx), 8, 0xff);
  BsRbspTrailingBits(Writer(ctx));
  return UnloadAndPack(ctx, nal, out_len);
}

void Qv264DumpDependencyRec(const TagPicture* pic,
                            const char* file_name,
                            int32_t layer,
                            bool append,
                            const TagQvsSPS* sps) {
  CQvsRecDumpWriter writer;
  if (!writer.Begin(pic, file_name, layer, append, sps))
    return;
  // The height is rounded up to whole macroblock rows: 1080 lines give (1080 + 15) / 16 = 68 rows.
  writer.WriteRows(0, (pic->iHeightInPixel + 15) / 16);
}

// Writes the parameter sets by themselves, with no picture. The invalid frame type tells the
// caller that nothing was coded. The bit stream is rewound first, so the previous frame's output
// must have been used by then, and uiIdrPicId stays as it is.
int32_t QvsEncoderEncodeParameterSets(TagQvsEncCtx* ctx, SFrameBSInfo* info) {
  if (!ctx || !info)
    return ENC_RESULT_UNEXPECTED;
  InitBitStream(ctx);
  int32_t first = 0, count = 0, size = 0;
  SLayerBSInfo* layer = BeginLayer(ctx, info, 0, &first);
  const int32_t result = QvsWriteParameterSets(ctx, &count, &size);
  if (result != ENC_RESULT_OK)
    return result;
  layer->uiLayerType = 0;
  layer->iNalCount = count;
  layer->eFrameType = videoFrameTypeInvalid;
  info->iLayerNum = 1;
  info->eFrameType = videoFrameTypeInvalid;
  info->iFrameSizeInBytes = size;
  return ENC_RESULT_OK;
}

// Takes one input picture, or null to drain the pictures still held, and codes at most one.
// ENC_RESULT_LOOKAHEAD_PENDING means there is no output for this call: either the input was kept
// for later or nothing was left to drain.
int32_t QvsEncoderEncodeExt(TagQvsEncCtx* ctx,
                            SFrameBSInfo* info,
                            const Source_Picture_s* picture) {
  if (!ctx)
    return ENC_RESULT_MEMORY;
  // The input copy may wait for the picture's analysis to make it in the
  // same row bands; the caller has its planes back only after it.
  struct InputCopyMade {
    CQvsPreProcess* vpp;
    // As a destructor this runs on every return below, the error returns included, so no path can
    // hand the planes back with the copy still outstanding.
    ~InputCopyMade() {
      if (vpp)
        vpp->FinishInputCopy();
    }
  } copy_made{ctx->pVpp};
  TagQvsSvcCodingParam* param = ctx->pSvcParam;
  ctx->iEncoderError = ENC_RESULT_OK;
  info->iLayerNum = 0;
  info->eFrameType = videoFrameTypeInvalid;
  int32_t spatial_count = 1;
  if (picture) {
    for (auto& layer : info->sLayerInfo) {
      layer.iNalCount = 0;
      layer.eFrameType = videoFrameTypeInvalid;
    }
    // The input copy and the analysis share the slices' threads.
    ctx->pVpp->SetAnalysisThreads(ctx->pSliceThreading ? ctx->iActiveThreadsNum
                                                       : 1);
    // Rows banded as the full-size layer's slices are (their last layout).
    if (ctx->pSliceThreading) {
      int32_t first_rows[CQvsRowBandTasks::kMaxBands];
      const TagDqLayer* top = ctx->ppDqLayerList[param->iSpatialLayerNum - 1];
      if (top) {
        // The inner call fills first_rows and returns the count. Both arguments are evaluated
        // before SetBandLayout starts, so it sees the filled table although the array is named
        // first.
        ctx->pVpp->SetBandLayout(
            first_rows,
            SliceFirstMbRows(top, first_rows, CQvsRowBandTasks::kMaxBands),
            top->iMbHeight);
      }
    }
    // Only a picture coded in this call, analysed at full resolution.
    ctx->pVpp->DeferInputCopy(param->iLookahead <= 0 && !ctx->bHaveLowres);
    const int32_t built = ctx->pVpp->BuildSpatialPicList(
        picture, param->sDependencyLayers[0].iFrameIndex);
    if (built < 0) {
      Qv264Log(&ctx->sLogCtx, kQv264LogError,
               "Failed in allocating memory in BuildSpatialPicList");
      return ENC_RESULT_MEMORY;
    }
    spatial_count = built;
    // Nothing detects scene changes yet; the flag starts clear per input.
    ctx->bSceneChangeFlag = false;
    // With iLookahead 4, the first four inputs return here and the fifth lets the first picture be
    // coded. With 0 every input goes straight on.
    if (ctx->pVpp->input_count() <= param->iLookahead)
      return ENC_RESULT_LOOKAHEAD_PENDING;
  }
  TagPicture* pic = ctx->pVpp->TakeNextPicture(picture == nullptr);
  if (!pic)
    return ENC_RESULT_LOOKAHEAD_PENDING;

  // This comes after the pending returns, so an input that is merely queued leaves the reference
  // lists alone, and before CodeLayer, which reads them.
  QvsMoveRefLists(ctx);
  InitBitStream(ctx);
  // The snapshot has to precede DecideFrameType, which may already reset a coding index, or a
  // restore would bring back changed numbers.
  const LayerNumbering numbering(ctx);
  int32_t layer_num = 0, frame_size = 0;
  EVideoFrameType frame_type = videoFrameTypeInvalid;
  int32_t stopped_at = -1;
  const bool simulcast = param->bSimulcastAVC;
  int32_t coded[kMaxSpatialLayerNum];
  spatial_count = SpatialLayersOf(param, pic, coded);
  for (int32_t i = 0; i < spatial_count; ++i) {
    const int32_t d = coded[i];
    TagDLayerParam* dl = &param->sDependencyLayers[d];
    ctx->uiDependencyId = d;
    ctx->pEncPic = pic;
    info->uiTimeStamp = pic->iTimestampMs;
    ctx->bIdrPeriodFlag = pic->bIdrPeriodFlag;
    ResetQpExtremes(&ctx->sEncoderStatistics[d]);

    // Without simulcast the layers are one access unit: one frame type and
    // one set of parameter sets for all of them.
    if (simulcast || i == 0) {
      frame_type = DecideFrameType(ctx, spatial_count, d);
      QvsRcCheckFrameStatus(ctx, pic->iTimestampMs, spatial_count, d);
    }
    const uint32_t gop = std::max<uint32_t>(1, param->uiGopSize);
    // The table maps the place in the GOP to a temporal id: with a GOP of 4, coding index 6 reads
    // entry 2. An entry of 0xff holds no id and is treated as the base temporal layer.
    const uint8_t tid = dl->uiCodingIdxToTid[dl->iCodingIndex % gop];
    ctx->uiTemporalId = tid == 0xff ? 0 : tid;
    if (frame_type == videoFrameTypeIDR && (simulcast || i == 0)) {
      int32_t result;
      if (IsListing(param)) {
        result = WriteSavcParaset_Listing(ctx, info, &layer_num, &frame_size);
      } else if (simulcast) {
        result = WriteSavcParaset(ctx, d, info, &layer_num, &frame_size);
        // The other two writers advance the IDR identifier themselves, whereas this one leaves it
        // to the caller. It moves only on success, so each IDR of the layer gets a new value.
        if (result == ENC_RESULT_OK)
          ++dl->uiIdrPicId;
      } else {
        result = WriteSsvcParaset(ctx, info, &layer_num, &frame_size);
      }
      if (result != ENC_RESULT_OK) {
        // The picture is given up: its numbers are handed back for the next one and its buffer
        // returns to preprocessing.
        numbering.Restore(ctx);
        ctx->pVpp->ReleasePicture(pic);
        return result;
      }
    }
    // These three steps depend on their order: the analysis needs the slice type and coding index
    // set here, and rate control inside CodeLayer needs the analysis result.
    InitFrameCoding(ctx, frame_type, d);
    AnalyzeSpatialPic(ctx, pic);
    const int32_t result =
        CodeLayer(ctx, info, d, frame_type, &layer_num, &frame_size);
    // Leaves the loop instead of returning, so the picture is still handed to KeepCodedPicture
    // below. The numbering is not restored, because ForceCodingIDR resets it for the layer that
    // stopped.
    if (result == ENC_RESULT_CORRECTED) {
      ctx->iEncoderError = result;
      stopped_at = d;
      break;
    }
    if (result != ENC_RESULT_OK) {
      numbering.Restore(ctx);
      ctx->pVpp->ReleasePicture(pic);
      return result;
    }
    // When a later picture is analysed against this one, AnalyzeSpatialPic reads this to tell
    // whether its reference was intra.
    pic->uiLookaheadFrameType = ctx->eSliceType;
    if (simulcast)
      ++dl->iCodingIndex;
  }
  ctx->pVpp->KeepCodedPicture(pic, ctx->uiTemporalId);
  ctx->pEncPic = nullptr;
  // Simulcast layers step one by one as each is coded. Otherwise all layers share the GOP
  // position, so even those this picture was not coded in move on.
  if (!simulcast) {
    for (int32_t d = 0; d < param->iSpatialLayerNum; ++d)
      ++param->sDependencyLayers[d].iCodingIndex;
  }

  if (ctx->iEncoderError == ENC_RESULT_CORRECTED) {
    ForceCodingIDR(ctx, stopped_at);
    Qv264Log(&ctx->sLogCtx, kQv264LogError,
             "QvsEncoderEncodeExt(), Logic Error Found in temporal level. "
             "ForceCodingIDR!");
    // iLayerNum is still 0 from the start of the call, so whatever was written before the failure
    // is not offered as output.
    info->eFrameType = frame_type;
    return ENC_RESULT_CORRECTED;
  }
  info->iLayerNum = layer_num;
  Qv264Log(&ctx->sLogCtx, kQv264LogDebug,
           "QvsEncoderEncodeExt() OutputInfo iLayerNum = %d,iFrameSize = %d",
           layer_num, frame_size);
  for (int32_t i = 0; i < layer_num; ++i) {
    const SLayerBSInfo& l = info->sLayerInfo[i];
    Qv264Log(&ctx->sLogCtx, kQv264LogDebug,
             "QvsEncoderEncodeExt() OutputInfo iLayerId = %d,iNalType = "
             "%d,iNalCount = %d, first Nal Length=%d,uiSpatialId = "
             "%d,uiTemporalId = %d,iSubSeqId = %d",
             i, l.uiLayerType, l.iNalCount,
             l.iNalCount ? l.pNalLengthInByte[0] : 0, l.uiSpatialId,
             l.uiTemporalId, l.iSubSeqId);
  }
  info->iFrameSizeInBytes = frame_size;
  info->eFrameType = frame_type;
  // frame_type holds the last decision made. Simulcast layers decide separately, so if layer 0 was
  // an IDR and layer 1 a P picture, the frame is reported as mixed. Parameter set and padding
  // records are ignored in this comparison.
  for (int32_t i = 0; i < layer_num; ++i) {
    if (info->sLayerInfo[i].uiLayerType == 1 &&
        info->sLayerInfo[i].eFrameType != frame_type) {
      info->eFrameType = videoFrameTypeIPMixed;
    }
  }
  return ENC_RESULT_OK;
}

}  // namespace Qv264Enc
