// The rate-control row of "rate control off": every picture and every
// macroblock takes the layer's fixed QP, and nothing is measured after a
// picture or a macroblock is coded. Runs on the thread coding the slice
// (macroblock hooks) or the frame thread (picture hooks).
#ifndef CODEC_H264_ENCODER_RC_DISABLE_H_
#define CODEC_H264_ENCODER_RC_DISABLE_H_

#include <stdint.h>

#include "codec/h264_encoder/encoder_context.h"

namespace Qv264Enc {

struct TagSlice;

using PRcPictureInitFunc = void (*)(TagQvsEncCtx* ctx, int64_t timestamp);
using PRcPictureInfoUpdateFunc = void (*)(TagQvsEncCtx* ctx, int32_t bytes);
using PRcMbInitFunc = void (*)(TagQvsEncCtx* ctx, TagMB* mb, TagSlice* slice);
using PRcMbInfoUpdateFunc = void (*)(TagQvsEncCtx* ctx,
                                     TagMB* mb,
                                     int32_t cost,
                                     TagSlice* slice);

// The layer QP moved by the temporal level when the layer has temporal
// stages, at most 51 and at least 1 then.
int32_t RcCalculateCascadingQp(const TagQvsEncCtx* ctx, int32_t qp);

void QvsRcPictureInitDisable(TagQvsEncCtx* ctx, int64_t timestamp);
void QvsRcPictureInfoUpdateDisable(TagQvsEncCtx* ctx, int32_t bytes);
void QvsRcMbInitDisable(TagQvsEncCtx* ctx, TagMB* mb, TagSlice* slice);
void QvsRcMbInfoUpdateDisable(TagQvsEncCtx* ctx,
                              TagMB* mb,
                              int32_t cost,
                              TagSlice* slice);

// Installs the rate-control hooks of `mode` (rate_control.h holds those of
// modes 0 to 3).
void QvsRcInitFuncPointers(TagQvsFuncPointerList* table, int32_t mode);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_RC_DISABLE_H_
