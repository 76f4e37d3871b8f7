// TagPicture, the encoder's picture: three planes with the borders the
// motion search reads (32 luma, 16 chroma samples), with the per-macroblock
// offsets and the reference and lookahead state that travel with it. Input
// pictures circulate between the preprocessing pool and the lookahead;
// reference pictures belong to the reference lists. Used on the encoder's
// calling thread.
#ifndef CODEC_H264_ENCODER_PICTURE_H_
#define CODEC_H264_ENCODER_PICTURE_H_

#include <stdint.h>

#include "codec/h264_encoder/common/memory_align.h"

namespace Qv264Enc {

inline constexpr int32_t kPictureLumaBorder = 32;
inline constexpr int32_t kPictureChromaBorder = 16;

struct TagPicture {
  uint8_t* pBuffer;  // all three planes, not zeroed
  uint8_t* pData[3];
  int32_t iLineSize[3];
  int32_t iWidthInPixel;
  int32_t iHeightInPixel;
  int32_t iMbWidth;
  int32_t iMbHeight;
  int32_t iMbCount;

  float* pQuantOffsets;  // one per macroblock
  int32_t iRoiCount;     // entries of the last ROI map
  uint8_t bRoiValid;
  float fRoiMeanOffset;
  float fAqMeanOffset;

  // With macroblock information (reference pictures), zeroed.
  int32_t* uiRefMbType;
  uint8_t* pRefMbQp;
  int32_t* sMvList;
  int32_t* pMbSkipSad;

  int32_t iFrameNum;  // -1 until coded
  int32_t iPicOrderCnt;
  uint32_t uiFrameId;
  bool bIdrPicture;
  bool bRefMarked;
  bool bLongTermRef;
  int32_t uiAckState;
  uint8_t uiTemporalId;
  uint8_t uiSpatialId;
  int32_t iLtrFrameNum;  // -1 until marked
  int32_t iLtrIndex;
  int32_t iSliceType;
  int32_t iRpsFrameIndex;

  int32_t uiLookaheadFrameType;  // 1 due an IDR, 3 P
  uint8_t bIdrPeriodFlag;
  int32_t iRefCount;
  bool bLowresCostsDone;
  // The half-size luma copy and its per-macroblock analysis; only in
  // pictures of an encoder with the lowres analysis (else null).
  uint8_t* pBufferLowres;
  uint8_t* pLowresData;  // kLowresBorder rows and columns in
  int32_t iLowresWidth;
  int32_t iLowresHeight;
  int32_t iLowresStride;
  int32_t* piLowresIntraCost;
  uint32_t* piLowresBestCost;  // bits 0..29 cost, bit 30 inter chosen
  int16_t* iMvLowres;          // x, y per macroblock, quarter lowres samples
  uint16_t* pPropagateCost;
  int32_t iLowresIntraCostSum;
  int32_t iLowresBestCostSum;
  float fMbtreeMeanOffset;
  int64_t iTimestampMs;
  int32_t iInputIndex;  // pictures received before this one
  int32_t iFrameQp;     // of the coded picture, once coded
};

// The luma and chroma strides of a picture `width` wide.
void PictureStrides(int32_t width, int32_t* luma, int32_t* chroma);

// A picture of `width` x `height` with its borders; null when any part
// could not be had (nothing stays allocated then).
TagPicture* AllocPicture(Qv264Common::CMemoryAlign* memory,
                         int32_t width,
                         int32_t height,
                         bool need_mb_info);
// Gives `pic` its lowres plane and analysis arrays; false (nothing kept)
// when they could not be had.
bool AllocPictureLowres(Qv264Common::CMemoryAlign* memory, TagPicture* pic);
// Frees every part and clears `*pic`; null is ignored.
void FreePicture(Qv264Common::CMemoryAlign* memory, TagPicture** pic);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_PICTURE_H_
