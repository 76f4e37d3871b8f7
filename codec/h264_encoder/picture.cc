#include "codec/h264_encoder/picture.h"

namespace Qv264Enc {

using Qv264Common::CMemoryAlign;

namespace {

int32_t RoundUp(int32_t v, int32_t to) {
  return (v + to - 1) / to * to;
}

template <typename T>
void FreePart(CMemoryAlign* memory, T*& block, const char* tag) {
  if (block) {
    memory->QvsFree(block, tag);
    block = nullptr;
  }
}

}  // namespace

void PictureStrides(int32_t width, int32_t* luma, int32_t* chroma) {
  const int32_t padded_width = RoundUp(width + 2 * kPictureLumaBorder, 16);
  *luma = RoundUp(padded_width, 32);
  *chroma = RoundUp(padded_width / 2, 16);
}

TagPicture* AllocPicture(CMemoryAlign* memory,
                         int32_t width,
                         int32_t height,
                         bool need_mb_info) {
  TagPicture* pic =
      static_cast<TagPicture*>(memory->QvsMallocz(sizeof(TagPicture), "pPic"));
  if (!pic)
    return nullptr;
  int32_t luma_stride, chroma_stride;
  PictureStrides(width, &luma_stride, &chroma_stride);
  const int32_t luma_rows = RoundUp(height + 2 * kPictureLumaBorder, 16);
  const int32_t chroma_rows = luma_rows / 2;
  const uint32_t luma_bytes = static_cast<uint32_t>(luma_stride * luma_rows);
  const uint32_t chroma_bytes =
      static_cast<uint32_t>(chroma_stride * chroma_rows);
  pic->pBuffer = static_cast<uint8_t*>(
      memory->QvsMalloc(luma_bytes + 2 * chroma_bytes, "pPic->pBuffer"));
  pic->iMbWidth = (width + 15) / 16;
  pic->iMbHeight = (height + 15) / 16;
  pic->iMbCount = pic->iMbWidth * pic->iMbHeight;
  const uint32_t mbs = static_cast<uint32_t>(pic->iMbCount);
  pic->pQuantOffsets = static_cast<float*>(
      memory->QvsMallocz(mbs * sizeof(float), "pPic->pQuantOffsets"));
  bool ok = pic->pBuffer && pic->pQuantOffsets;
  if (need_mb_info) {
    pic->uiRefMbType =
        static_cast<int32_t*>(memory->QvsMallocz(mbs * 4, "pPic->uiRefMbType"));
    pic->pRefMbQp =
        static_cast<uint8_t*>(memory->QvsMallocz(mbs, "pPic->pRefMbQp"));
    pic->sMvList =
        static_cast<int32_t*>(memory->QvsMallocz(mbs * 4, "pPic->sMvList"));
    pic->pMbSkipSad =
        static_cast<int32_t*>(memory->QvsMallocz(mbs * 4, "pPic->pMbSkipSad"));
    ok = ok && pic->uiRefMbType && pic->pRefMbQp && pic->sMvList &&
         pic->pMbSkipSad;
  }
  if (!ok) {
    FreePicture(memory, &pic);
    return nullptr;
  }
  pic->iLineSize[0] = luma_stride;
  pic->iLineSize[1] = pic->iLineSize[2] = chroma_stride;
  pic->pData[0] =
      pic->pBuffer + kPictureLumaBorder * luma_stride + kPictureLumaBorder;
  uint8_t* u = pic->pBuffer + luma_bytes;
  pic->pData[1] =
      u + kPictureChromaBorder * chroma_stride + kPictureChromaBorder;
  pic->pData[2] = pic->pData[1] + chroma_bytes;
  pic->iWidthInPixel = width;
  pic->iHeightInPixel = height;
  pic->iFrameNum = -1;
  pic->iLtrFrameNum = -1;
  return pic;
}

namespace {

void FreeLowres(CMemoryAlign* memory, TagPicture* p) {
  FreePart(memory, p->pBufferLowres, "pPic->pBufferLowres");
  FreePart(memory, p->piLowresIntraCost, "pPic->piLowresIntraCost");
  FreePart(memory, p->piLowresBestCost, "pPic->piLowresBestCost");
  FreePart(memory, p->iMvLowres, "pPic->iMvLowres");
  FreePart(memory, p->pPropagateCost, "pPic->pPropagateCost");
  p->pLowresData = nullptr;
}

}  // namespace

bool AllocPictureLowres(CMemoryAlign* memory, TagPicture* pic) {
  // The border matches the lowres plane builder's.
  constexpr int32_t kBorder = 32;
  pic->iLowresWidth = pic->iWidthInPixel / 2;
  pic->iLowresHeight = pic->iHeightInPixel / 2;
  pic->iLowresStride = RoundUp(pic->iLowresWidth + 2 * kBorder, 16);
  const int32_t rows = RoundUp(pic->iLowresHeight + 2 * kBorder, 16);
  const uint32_t mbs = static_cast<uint32_t>(pic->iMbCount);
  pic->pBufferLowres = static_cast<uint8_t*>(memory->QvsMallocz(
      static_cast<uint32_t>(pic->iLowresStride * rows), "pPic->pBufferLowres"));
  pic->piLowresIntraCost = static_cast<int32_t*>(
      memory->QvsMallocz(mbs * 4, "pPic->piLowresIntraCost"));
  pic->piLowresBestCost = static_cast<uint32_t*>(
      memory->QvsMallocz(mbs * 4, "pPic->piLowresBestCost"));
  pic->iMvLowres =
      static_cast<int16_t*>(memory->QvsMallocz(mbs * 4, "pPic->iMvLowres"));
  pic->pPropagateCost = static_cast<uint16_t*>(
      memory->QvsMallocz(mbs * 2, "pPic->pPropagateCost"));
  if (!pic->pBufferLowres || !pic->piLowresIntraCost ||
      !pic->piLowresBestCost || !pic->iMvLowres || !pic->pPropagateCost) {
    FreeLowres(memory, pic);
    return false;
  }
  pic->pLowresData =
      pic->pBufferLowres + kBorder * pic->iLowresStride + kBorder;
  return true;
}

void FreePicture(CMemoryAlign* memory, TagPicture** pic) {
  if (!pic || !*pic)
    return;
  TagPicture* p = *pic;
  FreePart(memory, p->pBuffer, "pPic->pBuffer");
  FreePart(memory, p->pQuantOffsets, "pPic->pQuantOffsets");
  FreePart(memory, p->uiRefMbType, "pPic->uiRefMbType");
  FreePart(memory, p->pRefMbQp, "pPic->pRefMbQp");
  FreePart(memory, p->sMvList, "pPic->sMvList");
  FreePart(memory, p->pMbSkipSad, "pPic->pMbSkipSad");
  FreeLowres(memory, p);
  memory->QvsFree(p, "pPic");
  *pic = nullptr;
}

}  // namespace Qv264Enc
