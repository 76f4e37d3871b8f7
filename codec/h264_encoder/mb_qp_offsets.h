// The per-macroblock QP offsets of a picture (region of interest and
// adaptive quantisation, centred by their means) applied to the QP rate
// control gives a macroblock. Runs on the thread coding the macroblock's
// slice; reads the picture being coded, writes only the macroblock.
#ifndef CODEC_H264_ENCODER_MB_QP_OFFSETS_H_
#define CODEC_H264_ENCODER_MB_QP_OFFSETS_H_

#include <stdint.h>

#include "codec/h264_encoder/encoder_context.h"

namespace Qv264Enc {

// Sets the macroblock's luma and chroma QP from `qp`: with a valid ROI map
// or AQ, round(qp + offset - the means), within 0..51 (12..37 for a strong
// ROI offset of -10 or less). With rate control on, a QP within 1 of the
// slice's previous macroblock keeps that one.
void QvsApplyMbQpOffsets(TagQvsEncCtx* ctx,
                         TagMB* mb,
                         const TagSlice* slice,
                         int32_t qp,
                         bool rate_control);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_MB_QP_OFFSETS_H_
