#include "codec/h264_encoder/slice_header.h"

#include "codec/h264_encoder/paraset_strategy.h"

namespace Qv264Enc {

using Qv264Common::kQv264LogError;
using Qv264Common::Qv264Log;

namespace {

int32_t PpsIdWritten(const TagQvsPPS* pps, IQvsParametersetStrategy* strategy) {
  const int32_t id = static_cast<int32_t>(pps->iPpsId);
  return id + (strategy ? strategy->GetPpsIdOffset(id) : 0);
}

// Everything up to and including the marking syntax, shared by both
// headers.
void WriteCommonPart(TagBitStringAux* bs,
                     const TagNalUnitHeaderExt* nal,
                     const TagSliceHeader* h,
                     const TagQvsSPS* sps,
                     IQvsParametersetStrategy* strategy) {
  BsWriteUE(bs, static_cast<uint32_t>(h->iFirstMbInSlice));
  BsWriteUE(bs, static_cast<uint32_t>(h->eSliceType));
  BsWriteUE(bs, static_cast<uint32_t>(PpsIdWritten(h->pPps, strategy)));
  BsWriteBits(bs, static_cast<int32_t>(sps->uiLog2MaxFrameNum),
              static_cast<uint32_t>(h->iFrameNum) &
                  ((1u << sps->uiLog2MaxFrameNum) - 1));
  if (nal->bIdrFlag)
    BsWriteUE(bs, h->uiIdrPicId);
  BsWriteBits(bs, sps->iLog2MaxPocLsb,
              static_cast<uint32_t>(h->iPicOrderCntLsb) &
                  ((1u << sps->iLog2MaxPocLsb) - 1));
  if (h->eSliceType == P_SLICE) {
    BsWriteOneBit(bs, h->bNumRefIdxActiveOverrideFlag);
    if (h->bNumRefIdxActiveOverrideFlag) {
      const int32_t active = h->uiNumRefIdxL0Active;
      BsWriteUE(bs, active == 0 ? 0 : active >= 18 ? 16 : active - 1);
    }
  }
  if (!nal->bIdrFlag)
    WriteReferenceReorder(bs, h);
  if (nal->uiNalRefIdc != 0)
    WriteRefPicMarking(bs, h, nal);
}

void WriteDeblocking(TagBitStringAux* bs,
                     const TagSliceHeader* h,
                     uint32_t idc,
                     Qv264Common::TagLogContext* log) {
  if (!h->pPps->bDeblockingFilterControlPresentFlag)
    return;
  if (h->uiDisableDeblockingFilterIdc > 6) {
    Qv264Log(log, kQv264LogError, "Invalid uiDisableDeblockingFilterIdc %d",
             h->uiDisableDeblockingFilterIdc);
    return;
  }
  BsWriteUE(bs, idc);
  if (h->uiDisableDeblockingFilterIdc != 1) {
    BsWriteSE(bs, h->iSliceAlphaC0Offset >> 1);
    BsWriteSE(bs, h->iSliceBetaOffset >> 1);
  }
}

}  // namespace

void QvsSliceHeaderExtInit(const TagSliceFrameState* frame,
                           TagSliceHeaderExt* slice) {
  TagSliceHeader* h = &slice->sSliceHeader;
  h->eSliceType = frame->eSliceType;
  slice->bStoreRefBasePicFlag = false;
  h->iFrameNum = frame->iFrameNum;
  h->uiIdrPicId = frame->uiIdrPicId;
  h->iPicOrderCntLsb = frame->iPoc;
  h->uiRefCount = frame->uiRefCount;
  if (frame->eSliceType == P_SLICE) {
    h->uiNumRefIdxL0Active = 1;
    const int32_t max_refs = h->pSps ? h->pSps->iNumRefFrames : 0;
    if (h->uiRefCount > 0 && h->uiRefCount <= max_refs) {
      h->bNumRefIdxActiveOverrideFlag = true;
      h->uiNumRefIdxL0Active = h->uiRefCount;
    } else {
      h->bNumRefIdxActiveOverrideFlag = false;
    }
  }
  const int32_t init_qp = h->pPps ? h->pPps->iPicInitQp : 26;
  h->iSliceQpDelta = static_cast<int8_t>(frame->iFrameQp - init_qp);
  h->uiDisableDeblockingFilterIdc = frame->uiLoopFilterDisableIdc;
  h->iSliceAlphaC0Offset = frame->iLoopFilterAlphaC0Offset;
  h->iSliceBetaOffset = frame->iLoopFilterBetaOffset;
  slice->uiInterLayerDeblockingFilterIdc =
      frame->uiInterLayerLoopFilterDisableIdc;
  if (frame->bExtensionSlice)
    slice->bStoreRefBasePicFlag = false;
}

void WriteReferenceReorder(TagBitStringAux* bs, const TagSliceHeader* h) {
  if (h->eSliceType == I_SLICE || h->eSliceType == SI_SLICE)
    return;
  BsWriteOneBit(bs, 1);  // ref_pic_list_modification_flag_l0
  for (int i = 0; i < kMaxRefReorderCount; ++i) {
    const TagRefReorder& r = h->sRefReordering[i];
    BsWriteUE(bs, r.uiReorderingOfPicNumsIdc);
    if (r.uiReorderingOfPicNumsIdc == 0 || r.uiReorderingOfPicNumsIdc == 1)
      BsWriteUE(bs, r.uiAbsDiffPicNumMinus1);
    else if (r.uiReorderingOfPicNumsIdc == 2)
      BsWriteUE(bs, r.iLongTermPicNum);
    if (r.uiReorderingOfPicNumsIdc == 3)
      return;
  }
}

void WriteRefPicMarking(TagBitStringAux* bs,
                        const TagSliceHeader* h,
                        const TagNalUnitHeaderExt* nal) {
  const TagRefPicMarking& m = h->sRefMarking;
  if (nal->bIdrFlag) {
    BsWriteOneBit(bs, m.bNoOutputOfPriorPicsFlag);
    BsWriteOneBit(bs, m.bLongTermRefFlag);
    return;
  }
  BsWriteOneBit(bs, m.bAdaptiveRefPicMarkingModeFlag);
  if (!m.bAdaptiveRefPicMarkingModeFlag)
    return;
  for (int i = 0; i < kMaxMmcoCount; ++i) {
    const TagMmco& op = m.sMmcoRef[i];
    BsWriteUE(bs, static_cast<uint32_t>(op.iMmcoType));
    switch (op.iMmcoType) {
      case 1:
        BsWriteUE(bs, static_cast<uint32_t>(op.iDiffOfPicNum - 1));
        break;
      case 2:
        BsWriteUE(bs, static_cast<uint32_t>(op.iLongTermPicNum));
        break;
      case 3:
        BsWriteUE(bs, static_cast<uint32_t>(op.iDiffOfPicNum - 1));
        BsWriteUE(bs, static_cast<uint32_t>(op.iLongTermFrameIdx));
        break;
      case 4:
        BsWriteUE(bs, static_cast<uint32_t>(op.iMaxLongTermFrameIdx + 1));
        break;
      case 6:
        BsWriteUE(bs, static_cast<uint32_t>(op.iLongTermFrameIdx));
        break;
      default:
        break;
    }
    if (op.iMmcoType == 0)
      return;
  }
  // Four commands without an end: the list still has to close.
  BsWriteUE(bs, 0);
}

int32_t QvsSliceHeaderWrite(TagBitStringAux* bs,
                            const TagNalUnitHeaderExt* nal,
                            const TagSliceHeaderExt* slice,
                            IQvsParametersetStrategy* strategy,
                            Qv264Common::TagLogContext* log) {
  const TagSliceHeader* h = &slice->sSliceHeader;
  WriteCommonPart(bs, nal, h, h->pSps, strategy);
  if (h->pPps->bEntropyCodingModeFlag && h->eSliceType != I_SLICE)
    BsWriteUE(bs, slice->uiCabacInitIdc);
  BsWriteSE(bs, h->iSliceQpDelta);
  static constexpr uint8_t kMappedIdc[7] = {0, 1, 2, 0, 0, 2, 0};
  const uint32_t idc = h->uiDisableDeblockingFilterIdc <= 6
                           ? kMappedIdc[h->uiDisableDeblockingFilterIdc]
                           : 0;
  WriteDeblocking(bs, h, idc, log);
  return 0;
}

int32_t QvsSliceHeaderExtWrite(TagBitStringAux* bs,
                               const TagNalUnitHeaderExt* nal,
                               const TagSliceHeaderExt* slice,
                               IQvsParametersetStrategy* strategy,
                               Qv264Common::TagLogContext* log) {
  const TagSliceHeader* h = &slice->sSliceHeader;
  const TagSubsetSps* subset = h->pSubsetSps;
  const bool restricted = !subset || subset->bSliceHeaderRestrictionFlag;
  WriteCommonPart(bs, nal, h, subset ? &subset->pSps : h->pSps, strategy);
  if (nal->uiNalRefIdc != 0 && !restricted)
    BsWriteOneBit(bs, slice->bStoreRefBasePicFlag);
  if (h->pPps->bEntropyCodingModeFlag && h->eSliceType != I_SLICE)
    BsWriteUE(bs, slice->uiCabacInitIdc);
  BsWriteSE(bs, h->iSliceQpDelta);
  WriteDeblocking(bs, h, h->uiDisableDeblockingFilterIdc, log);
  if (!restricted) {
    BsWriteBits(bs, 4, 0);   // scan_idx_start
    BsWriteBits(bs, 4, 15);  // scan_idx_end
  }
  return 0;
}

}  // namespace Qv264Enc
