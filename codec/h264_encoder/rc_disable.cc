#include "codec/h264_encoder/rc_disable.h"

#include <algorithm>

#include "codec/h264_encoder/kernels/pixel_kernels.h"
#include "codec/h264_encoder/mb_qp_offsets.h"
#include "codec/h264_encoder/rate_control.h"

namespace Qv264Enc {

int32_t RcCalculateCascadingQp(const TagQvsEncCtx* ctx, int32_t qp) {
  const int32_t stages =
      ctx->pSvcParam->sDependencyLayers[ctx->uiDependencyId].iLayerStages;
  if (stages == 0)
    return qp;
  const int32_t tid = ctx->uiTemporalId == 0 ? -2 : ctx->uiTemporalId;
  const int32_t result = std::min(51, qp + tid - stages);
  return result <= 0 ? 1 : result;
}

void QvsRcPictureInitDisable(TagQvsEncCtx* ctx, int64_t /*timestamp*/) {
  const int32_t layer_qp =
      ctx->pSvcParam->sSpatialLayers[ctx->uiDependencyId].iDLayerQp;
  const int32_t qp = std::clamp(RcCalculateCascadingQp(ctx, layer_qp), 0, 51);
  ctx->iGlobalQp = qp;
  ctx->iFrameQp = qp;
}

void QvsRcPictureInfoUpdateDisable(TagQvsEncCtx*, int32_t) {}

void QvsRcMbInitDisable(TagQvsEncCtx* ctx, TagMB* mb, TagSlice* slice) {
  QvsApplyMbQpOffsets(ctx, mb, slice, ctx->iGlobalQp, false);
}

void QvsRcMbInfoUpdateDisable(TagQvsEncCtx*, TagMB*, int32_t, TagSlice*) {}

void QvsRcInitFuncPointers(TagQvsFuncPointerList* table, int32_t mode) {
  table->pfRcFrameDelayJudge = nullptr;
  table->pfRcUpdateMaxBrWindow = nullptr;
  switch (mode) {
    case RC_MODE_OFF:
      table->pfRcPictureInit =
          reinterpret_cast<PStageHook>(&QvsRcPictureInitDisable);
      table->pfRcPictureInfoUpdate =
          reinterpret_cast<PStageHook>(&QvsRcPictureInfoUpdateDisable);
      table->pfRcMbInit = reinterpret_cast<PStageHook>(&QvsRcMbInitDisable);
      table->pfRcMbInfoUpdate =
          reinterpret_cast<PStageHook>(&QvsRcMbInfoUpdateDisable);
      return;
    case RC_MODE_BUFFER_BASED:
      table->pfRcPictureInit =
          reinterpret_cast<PStageHook>(&WelRcPictureInitBufferBasedQp);
      table->pfRcPictureInfoUpdate =
          reinterpret_cast<PStageHook>(&QvsRcPictureInfoUpdateDisable);
      table->pfRcMbInit = reinterpret_cast<PStageHook>(&QvsRcMbInitDisable);
      table->pfRcMbInfoUpdate =
          reinterpret_cast<PStageHook>(&QvsRcMbInfoUpdateDisable);
      return;
    case RC_MODE_TIMESTAMP:
      table->pfRcPictureInit =
          reinterpret_cast<PStageHook>(&QvsRcPictureInitGom);
      table->pfRcFrameDelayJudge =
          reinterpret_cast<PStageHook>(&QvsRcFrameDelayJudgeTimeStamp);
      table->pfRcPictureInfoUpdate =
          reinterpret_cast<PStageHook>(&QvsRcPictureInfoUpdateGomTimeStamp);
      table->pfRcMbInit = reinterpret_cast<PStageHook>(&QvsRcMbInitGom);
      table->pfRcMbInfoUpdate =
          reinterpret_cast<PStageHook>(&QvsRcMbInfoUpdateGom);
      return;
    default:
      // Quality, bitrate and any other value. The max-bitrate window only
      // kept a clock nothing read, so it is left out.
      table->pfRcPictureInit =
          reinterpret_cast<PStageHook>(&QvsRcPictureInitGom);
      table->pfRcPictureInfoUpdate =
          reinterpret_cast<PStageHook>(&QvsRcPictureInfoUpdateGom);
      table->pfRcMbInit = reinterpret_cast<PStageHook>(&QvsRcMbInitGom);
      table->pfRcMbInfoUpdate =
          reinterpret_cast<PStageHook>(&QvsRcMbInfoUpdateGom);
      return;
  }
}

}  // namespace Qv264Enc
