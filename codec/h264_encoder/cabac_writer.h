// The CABAC macroblock syntax of I and P slices, the start and end of a
// CABAC slice's data and the writer state saved before a macroblock. Works
// on one slice's coder and cache, on the thread coding that slice.
#ifndef CODEC_H264_ENCODER_CABAC_WRITER_H_
#define CODEC_H264_ENCODER_CABAC_WRITER_H_

#include <stdint.h>

#include "codec/h264_encoder/cavlc_writer.h"
#include "codec/h264_encoder/encoder_context.h"

namespace Qv264Enc {

// After the slice header: cabac_alignment_one_bit, the contexts of the
// slice type and QP, and the coder started at the writer's byte.
void QvsInitSliceCabac(TagQvsEncCtx* ctx,
                       TagSlice* slice,
                       uint32_t cabac_init_idc,
                       bool transform_8x8);
// end_of_slice_flag 1 and the flush; the writer is left just before the
// stop bit the coder wrote, so the caller's trailing bits write it again.
void QvsCabacSliceEnd(TagSlice* slice);
// After a slice's macroblocks: ends a CABAC slice that coded; passes on
// `result`.
int32_t QvsFinishSliceData(TagSlice* slice, int32_t result);

// A macroblock of an I or P slice; 0, or 64 when the buffer is nearly full.
int32_t QvsSpatialWriteMbSynCabac(TagQvsEncCtx* ctx,
                                  TagSlice* slice,
                                  TagMB* mb);
// One residual block: coded_block_flag at `cbf_ctx` (none when negative),
// significance map and levels of `count` coefficients in scan order.
void QvsWriteBlockResidualCabac(TagCabacCtx* cabac,
                                const int16_t* coefficients,
                                int32_t count,
                                int32_t category,
                                int32_t cbf_ctx);

int32_t GetBsPosCabac(const TagSlice* slice);
void StashMBStatusCabac(TagDynamicSlicingStack* stack,
                        TagSlice* slice,
                        int32_t value);
int32_t StashPopMBStatusCabac(TagDynamicSlicingStack* stack, TagSlice* slice);

// The CABAC slots of the function table.
void InitCoeffFuncCabac(TagQvsFuncPointerList* table);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_CABAC_WRITER_H_
