// The slice header of every coded slice (NAL unit types 1, 5 and 20): its
// filling from the frame state and its syntax, with the reference list
// modification and the decoded reference picture marking that reference
// management decides. Plain records; filled and written by the thread that
// codes the slice.
#ifndef CODEC_H264_ENCODER_SLICE_HEADER_H_
#define CODEC_H264_ENCODER_SLICE_HEADER_H_

#include <stdint.h>

#include "codec/h264_encoder/bit_writer.h"
#include "codec/h264_encoder/common/qv264_log.h"
#include "codec/h264_encoder/nal_unit.h"
#include "codec/h264_encoder/param_sets.h"

namespace Qv264Enc {

class IQvsParametersetStrategy;

enum EQvsSliceType : int32_t {
  P_SLICE = 0,
  B_SLICE = 1,
  I_SLICE = 2,
  SP_SLICE = 3,
  SI_SLICE = 4,
};

inline constexpr int32_t kMaxMmcoCount = 4;
inline constexpr int32_t kMaxRefReorderCount = 26;

struct TagMmco {
  int32_t iMmcoType;
  int32_t iDiffOfPicNum;  // the difference itself, not minus one
  int32_t iLongTermPicNum;
  int32_t iLongTermFrameIdx;
  int32_t iMaxLongTermFrameIdx;  // the index itself, not plus one
};

struct TagRefPicMarking {
  TagMmco sMmcoRef[kMaxMmcoCount];
  uint8_t uiMmcoCount;
  bool bNoOutputOfPriorPicsFlag;
  bool bLongTermRefFlag;
  bool bAdaptiveRefPicMarkingModeFlag;
};

struct TagRefReorder {
  uint32_t uiAbsDiffPicNumMinus1;
  uint16_t iLongTermPicNum;
  uint16_t uiReorderingOfPicNumsIdc;  // the list ends with 3
};

struct TagSliceHeader {
  int32_t iFirstMbInSlice;
  int32_t iFrameNum;
  int32_t iPicOrderCntLsb;
  EQvsSliceType eSliceType;
  uint8_t uiNumRefIdxL0Active;
  uint8_t uiRefCount;  // references in list 0
  int8_t iSliceQpDelta;
  uint8_t uiDisableDeblockingFilterIdc;  // 0 to 6
  int8_t iSliceAlphaC0Offset;            // FilterOffsetA
  int8_t iSliceBetaOffset;               // FilterOffsetB
  const TagQvsSPS* pSps;
  const TagQvsPPS* pPps;
  // The subset SPS of an extension slice, else null.
  const TagSubsetSps* pSubsetSps;
  uint16_t uiIdrPicId;
  bool bNumRefIdxActiveOverrideFlag;
  TagRefPicMarking sRefMarking;
  TagRefReorder sRefReordering[kMaxRefReorderCount];
};

struct TagSliceHeaderExt {
  TagSliceHeader sSliceHeader;
  uint32_t uiCabacInitIdc;  // always 0
  bool bStoreRefBasePicFlag;
  uint8_t uiInterLayerDeblockingFilterIdc;
};

// What one frame gives every slice header.
struct TagSliceFrameState {
  EQvsSliceType eSliceType;
  int32_t iFrameNum;
  uint16_t uiIdrPicId;
  int32_t iPoc;
  int32_t iFrameQp;
  uint8_t uiRefCount;
  uint8_t uiLoopFilterDisableIdc;
  int8_t iLoopFilterAlphaC0Offset;  // twice the _div2 value
  int8_t iLoopFilterBetaOffset;
  uint8_t uiInterLayerLoopFilterDisableIdc;
  bool bExtensionSlice;
};

// Fills the per-frame fields of one slice's header; the SPS and PPS
// pointers, the first macroblock, the list modification and the marking
// stay as the slice's owners set them.
void QvsSliceHeaderExtInit(const TagSliceFrameState* frame,
                           TagSliceHeaderExt* slice);

// Types 1 and 5. Identifiers are offset by `strategy` (null: none). A
// deblocking value above 6 is logged and left out.
int32_t QvsSliceHeaderWrite(TagBitStringAux* bs,
                            const TagNalUnitHeaderExt* nal,
                            const TagSliceHeaderExt* slice,
                            IQvsParametersetStrategy* strategy,
                            Qv264Common::TagLogContext* log);
// Type 20.
int32_t QvsSliceHeaderExtWrite(TagBitStringAux* bs,
                               const TagNalUnitHeaderExt* nal,
                               const TagSliceHeaderExt* slice,
                               IQvsParametersetStrategy* strategy,
                               Qv264Common::TagLogContext* log);

void WriteReferenceReorder(TagBitStringAux* bs, const TagSliceHeader* header);
void WriteRefPicMarking(TagBitStringAux* bs,
                        const TagSliceHeader* header,
                        const TagNalUnitHeaderExt* nal);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_SLICE_HEADER_H_
