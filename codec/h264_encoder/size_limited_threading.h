// Size-limited slices coded on several threads: each thread codes the
// slices of one partition of the layer's macroblocks into slots of its
// own (growing them under a lock when they run out), and the frame thread
// then puts the slices of all threads into coding order in the layer's
// list and makes room for their NAL units. The slot lists live in the
// layer; the frame thread sets them up before the tasks and gathers after,
// a task touches only its partition's entries while the tasks run.
#ifndef CODEC_H264_ENCODER_SIZE_LIMITED_THREADING_H_
#define CODEC_H264_ENCODER_SIZE_LIMITED_THREADING_H_

#include <stdint.h>

#include "codec/h264_encoder/codec_app_def.h"
#include "codec/h264_encoder/encoder_context.h"

namespace Qv264Enc {

struct TagNalUnitHeaderExt;
struct TagSliceHeaderExt;

// The per-thread slot lists of size-limited layer `d` when `threads` (2 to
// 4) code it: planned slices / threads + 1 slots each. 0 or 1.
int32_t InitSliceThreadInfo(TagQvsEncCtx* ctx, int32_t d, int32_t threads);
void UninitSliceThreadInfo(TagQvsEncCtx* ctx, TagDqLayer* layer);

// Before a picture's tasks: every thread slot unused (index -1) and no
// slice coded. 0, or 4 when a list is missing.
int32_t InitAllSlicesInThread(TagQvsEncCtx* ctx, TagDqLayer* layer);
// The next free slot of `thread`'s list as slice `slice_index` starting at
// `first_mb`, with nothing written yet. 0, or 4 without a free slot.
int32_t InitOneSliceInThread(TagQvsEncCtx* ctx,
                             TagDqLayer* layer,
                             int32_t thread,
                             int32_t slice_index,
                             int32_t first_mb,
                             TagSlice** slice);
// Points `slice` at the writer of staging buffer `staging`, reset to its
// start.
void SetOneSliceBsBufferUnderMultithread(TagQvsEncCtx* ctx,
                                         int32_t staging,
                                         TagSlice* slice);
// Grows `thread`'s list of layer `d` by the share of its partition still
// to code. 0, or the error of the growth. The caller holds the
// reallocation lock.
int32_t ReallocateSliceInThread(TagQvsEncCtx* ctx,
                                TagDqLayer* layer,
                                int32_t d,
                                int32_t thread);

// Moves the coded slices of the thread lists into the layer's list in
// coding order: slice i of `threads` partitions goes to i / threads +
// the slices of the partitions before partition i mod threads, and takes
// that position as its index. 0, or 4 (logged, nothing moved) when the
// slices do not add up to the layer's count or a position is taken twice.
int32_t ReOrderSliceInLayer(TagQvsEncCtx* ctx,
                            TagDqLayer* layer,
                            int32_t slice_mode,
                            int32_t threads);
// After a size-limited layer's tasks: room in the layer's lists for every
// slice, the slices in coding order and room in the NAL list for them
// (`layers` records of `info` in use). 0 or the failing step's code.
int32_t SliceLayerInfoUpdate(TagQvsEncCtx* ctx,
                             SFrameBSInfo* info,
                             int32_t layers,
                             int32_t d);

// Whether the current size-limited layer is coded by its partition tasks.
bool UseSizeLimitedTasks(const TagQvsEncCtx* ctx, const TagDqLayer* layer);
// Codes the layer's partitions on the pool with the header and pictures
// given, gathers the slices and appends them. 0 or the first error.
int32_t CodeSizeLimitedSlicesInTasks(TagQvsEncCtx* ctx,
                                     const TagSliceHeaderExt* header,
                                     const TagNalUnitHeaderExt* nal_ext,
                                     const TagPicture* src,
                                     const TagPicture* ref,
                                     TagPicture* rec,
                                     SFrameBSInfo* info,
                                     int32_t layers,
                                     int32_t* layer_size);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_SIZE_LIMITED_THREADING_H_
