#include "codec/h264_encoder/mb_qp_offsets.h"

#include <math.h>

#include <algorithm>

#include "codec/h264_encoder/kernels/pixel_kernels.h"

namespace Qv264Enc {

void QvsApplyMbQpOffsets(TagQvsEncCtx* ctx,
                         TagMB* mb,
                         const TagSlice* slice,
                         int32_t qp,
                         bool rate_control) {
  const TagPicture* pic = ctx->pEncPic;
  const bool mbtree =
      ctx->bHaveLowres && pic != nullptr && ctx->pSvcParam->bEnableMbtree;
  if (mbtree && !rate_control) {
    float base = static_cast<float>(qp) - ctx->fClippedMbtreeMean;
    if (!ctx->pSvcParam->bEnableAdaptiveQuant)
      base += pic->fMbtreeMeanOffset;
    qp = static_cast<int32_t>(base);
  }
  qp = std::clamp(qp, 0, 51);
  if (pic && pic->pQuantOffsets && mb->iMbXY < pic->iMbCount &&
      (pic->bRoiValid || ctx->pSvcParam->bEnableAdaptiveQuant || mbtree)) {
    float offset = pic->pQuantOffsets[mb->iMbXY] - pic->fAqMeanOffset -
                   pic->fRoiMeanOffset;
    if (mbtree && rate_control)
      offset -= ctx->fClippedMbtreeMean;
    int32_t shifted = std::clamp(
        static_cast<int32_t>(lroundf(static_cast<float>(qp) + offset)), 0, 51);
    if (offset + pic->fRoiMeanOffset <= -10.0f)
      shifted = std::clamp(shifted, 12, 37);
    if (rate_control && slice && std::abs(shifted - slice->uiLastMbQp) <= 1)
      shifted = slice->uiLastMbQp;
    qp = shifted;
  }
  mb->uiLumaQp = static_cast<uint8_t>(qp);
  mb->uiChromaQp =
      g_kuiChromaQpTable[std::clamp(qp + ctx->iChromaQpIndexOffset, 0, 51)];
}

}  // namespace Qv264Enc
