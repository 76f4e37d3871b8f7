// The slice data coder the frame driver uses while no mode decision is
// wired in: I pictures predict every macroblock flat (Intra 16x16 DC, no
// residual), P pictures skip every macroblock. Decodable by any H.264
// decoder, and its reconstruction is exact: flat grey for I pictures, the
// reference for P pictures. Runs on the encoder's calling thread.
#ifndef CODEC_H264_ENCODER_SLICE_CODER_STAND_IN_H_
#define CODEC_H264_ENCODER_SLICE_CODER_STAND_IN_H_

#include <stdint.h>

#include "codec/h264_encoder/bit_writer.h"
#include "codec/h264_encoder/picture.h"

namespace Qv264Enc {

struct TagQvsEncCtx;
struct TagSliceHeaderExt;

// CAVLC slice data; with CABAC nothing is written and 2 returned.
int32_t QvsCodeFlatSliceData(TagQvsEncCtx* ctx,
                             TagBitStringAux* bs,
                             const TagSliceHeaderExt* slice,
                             const TagPicture* src,
                             const TagPicture* ref,
                             TagPicture* rec);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_SLICE_CODER_STAND_IN_H_
