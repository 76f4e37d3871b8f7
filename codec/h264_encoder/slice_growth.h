// Room for more size-limited slices than a layer planned: the slot list,
// the per-slice boundary arrays and the frame's NAL list grow while a
// picture is coded (on the frame thread, between two slices), so that a
// slice never has to run past its byte budget for want of a slot.
#ifndef CODEC_H264_ENCODER_SLICE_GROWTH_H_
#define CODEC_H264_ENCODER_SLICE_GROWTH_H_

#include <stdint.h>

#include "codec/h264_encoder/codec_app_def.h"
#include "codec/h264_encoder/encoder_context.h"

namespace Qv264Enc {

// One thread: twice the capacity. Several (per partition of `first_mb` to
// `last_mb`, the last coded macroblock `last_coded_mb`): the capacity
// scaled by the share of the partition still to code, at least half the
// capacity more. 0, or 16 for a capacity below 1.
int32_t CalculateNewSliceNum(int32_t threads,
                             int32_t capacity,
                             int32_t first_mb,
                             int32_t last_mb,
                             int32_t last_coded_mb,
                             int32_t* new_capacity);
// Replaces `*list` of `old_count` slots by one of `new_count`, the old
// slots copied and the new ones unused (index -1) with their own buffers
// and the header fields of the first slot. 0, 1 (allocation; the old list
// stays) or 16 (bad arguments or a negative frame QP).
int32_t ReallocateSliceList(TagQvsEncCtx* ctx,
                            int32_t layer,
                            TagSlice** list,
                            int32_t old_count,
                            int32_t new_count);
// The layer's first-macroblock and count arrays for `new_count` slices,
// keeping the old entries. 0 or 1.
int32_t ExtendLayerBuffer(TagQvsEncCtx* ctx,
                          TagDqLayer* layer,
                          int32_t old_count,
                          int32_t new_count);
// A NAL list (and its length list) `extra` entries longer; the first
// `layers` layer records of `info` are pointed into the new lengths.
// 0 or 1.
int32_t FrameBsRealloc(TagQvsEncCtx* ctx,
                       SFrameBSInfo* info,
                       int32_t layers,
                       int32_t extra);
// Before slice `next` of size-limited layer `d` is coded: a slot after it
// and a NAL entry for it. 0, or the failing step's code.
int32_t GrowSizeLimitedSlots(TagQvsEncCtx* ctx,
                             int32_t d,
                             int32_t next,
                             SFrameBSInfo* info,
                             int32_t layers);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_SLICE_GROWTH_H_
