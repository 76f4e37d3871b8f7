/*
 * Writes slice data that carries no residual, and fills the reconstruction with the picture a
 * decoder would get from it: flat grey for intra, a copy of the reference otherwise. The
 * macroblocks run from the slice's first one to the end of the picture, while the planes are
 * filled whole.
 */
#include "codec/h264_encoder/slice_coder_stand_in.h"

#include <string.h>

#include "codec/h264_encoder/slice_header.h"

namespace Qv264Enc {

namespace {

constexpr uint32_t kMbTypeI16x16DcNoResidual = 3;  // I_16x16_2_0_0

void FillPlane(uint8_t* plane,
               int32_t stride,
               int32_t w,
               int32_t h,
               uint8_t value) {
  for (int32_t y = 0; y < h; ++y)
    memset(plane + y * stride, value, w);
}

void CopyPlane(uint8_t* dst,
               int32_t dst_stride,
               const uint8_t* src,
               int32_t src_stride,
               int32_t w,
               int32_t h) {
  for (int32_t y = 0; y < h; ++y)
    memcpy(dst + y * dst_stride, src + y * src_stride, w);
}

}  // namespace

int32_t QvsCodeFlatSliceData(TagQvsEncCtx* ctx,
                             TagBitStringAux* bs,
                             const TagSliceHeaderExt* slice,
                             const TagPicture* src,
                             const TagPicture* ref,
                             TagPicture* rec) {
  const TagSliceHeader& h = slice->sSliceHeader;
  // The codes below are Exp-Golomb and CAVLC ones, which a CABAC slice cannot hold; nothing has
  // been written yet.
  if (h.pPps->bEntropyCodingModeFlag)
    return 2;
  const int32_t w = rec->iWidthInPixel, ht = rec->iHeightInPixel;
  const int32_t mbs = rec->iMbCount - h.iFirstMbInSlice;
  if (h.eSliceType == I_SLICE || !ref) {
    // Each macroblock takes 5 + 1 + 1 + 1 = 8 bits.
    for (int32_t i = 0; i < mbs; ++i) {
      BsWriteUE(bs, kMbTypeI16x16DcNoResidual);
      BsWriteUE(bs, 0);      // intra_chroma_pred_mode DC
      BsWriteSE(bs, 0);      // mb_qp_delta
      BsWriteOneBit(bs, 1);  // coeff_token of the DC block: no coefficient
    }
    // DC prediction without neighbours gives 128 for 8-bit samples, and averaging neighbours of
    // 128 gives 128 again.
    FillPlane(rec->pData[0], rec->iLineSize[0], w, ht, 128);
    FillPlane(rec->pData[1], rec->iLineSize[1], w / 2, ht / 2, 128);
    FillPlane(rec->pData[2], rec->iLineSize[2], w / 2, ht / 2, 128);
    return 0;
  }
  // One run skips them all: 3600 macroblocks take a single 23-bit code. With every macroblock
  // skipped the predicted motion stays zero, hence the plain copy.
  BsWriteUE(bs, static_cast<uint32_t>(mbs));  // mb_skip_run
  CopyPlane(rec->pData[0], rec->iLineSize[0], ref->pData[0], ref->iLineSize[0],
            w, ht);
  for (int p = 1; p < 3; ++p) {
    CopyPlane(rec->pData[p], rec->iLineSize[p], ref->pData[p],
              ref->iLineSize[p], w / 2, ht / 2);
  }
  return 0;
}

}  // namespace Qv264Enc
