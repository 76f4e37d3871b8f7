// What coding a layer's slices on several threads needs: the per-thread
// staging buffers (one slice at a time each, taken and given back under a
// lock), the frame's slice-coding inputs that every task reads, the
// writing of a coded slice into its slot's own buffer and the gathering
// of the slots into the frame buffer in slice order. Created with the
// encoder context when it codes on more than one thread; the frame thread
// fills the inputs and gathers, the tasks (slice_task.h) take buffers and
// write slices on the pool's workers.
#ifndef CODEC_H264_ENCODER_SLICE_THREADING_H_
#define CODEC_H264_ENCODER_SLICE_THREADING_H_

#include <stdint.h>

#include <vector>

#include "codec/h264_encoder/bit_writer.h"
#include "codec/h264_encoder/common/qv264_thread.h"
#include "codec/h264_encoder/encoder_context.h"
#include "codec/h264_encoder/nal_unit.h"
#include "codec/h264_encoder/rec_dump_writer.h"
#include "codec/h264_encoder/slice_header.h"

namespace Qv264Enc {

class IQvsTaskManage;

constexpr int32_t kMaxSliceThreads = 4;

// The inputs of one layer's slice tasks, set by the frame thread before
// the tasks run and only read by them.
struct TagSliceTaskFrame {
  TagSliceHeaderExt sHeader;  // the header of the layer's slices
  TagNalUnitHeaderExt sNalExt;
  const TagPicture* pSrc;
  const TagPicture* pRef;
  TagPicture* pRec;
};

// A worker's slice writer on a cache line of its own: writers of
// neighbouring threads would otherwise share lines written at every bit.
struct alignas(64) TagThreadBs {
  TagBitStringAux sBs;
};

struct SSliceThreading {
  int32_t iThreadNum;
  // Guards bThreadBsBufferUsage.
  Qv264Common::CQvsLock sThreadBufferLock;
  // Guards the context's accumulated error of the frame.
  Qv264Common::CQvsLock sResultLock;
  // Guards the growth of a thread's slice list (the context's allocator
  // is not shared without it).
  Qv264Common::CQvsLock sReallocLock;
  // Guards the layer's slice count while size-limited slices are cut on
  // several threads.
  Qv264Common::CQvsLock sSliceLock;
  bool bThreadBsBufferUsage[kMaxSliceThreads];
  uint8_t* pThreadBsBuffer[kMaxSliceThreads];
  TagThreadBs sThreadBs[kMaxSliceThreads];
  int32_t iThreadBsBufferSize;
  TagSliceTaskFrame sFrame;
  // The OR of the tasks' results for the current layer; guarded by
  // sResultLock.
  int32_t iTaskResult;
  // True while a layer's tasks run: the slices then share what the frame
  // thread prepared instead of preparing it each.
  bool bTasksRunning;
  IQvsTaskManage* pTaskManage;
  // Slices whose task has ended well, their rows final, while the frame
  // thread writes the reconstruction dump during the tasks; guarded by
  // sResultLock.
  bool bSliceDone[kMaxSlicesNum];
  // The dump of the current layer was written during its tasks.
  bool bRecDumped;
  CQvsRecDumpWriter sRecDump;
  // Per macroblock row of the layer: already in the dump.
  std::vector<uint8_t> sRecRowsWritten;
  // The tasks pad the rows of the reconstruction their slices hold whole
  // (the layer is a reference and nothing filters across its slices);
  // the frame thread pads the rest after them.
  bool bExpandInTasks;
};

// Threads, buffers and the task manager of a context coding on more than
// one thread; 0 or 1 (nothing is left allocated on failure).
int32_t RequestMtResource(TagQvsEncCtx* ctx, int32_t staging_size);
void ReleaseMtResource(TagQvsEncCtx* ctx);

// Whether the current layer's slices are being coded by tasks.
bool SliceTasksRunning(const TagQvsEncCtx* ctx);

// Packs the slice NAL unit staged in `bs` into the slice's own buffer;
// 0, or ENC_RESULT_MEM_OVERFLOW when it does not fit.
int32_t WriteSliceBs(TagQvsEncCtx* ctx,
                     TagSlice* slice,
                     const TagQvsNalRaw* nal,
                     int32_t* slice_size);
// Appends the first `count` slices of `layer`, in slice order, to the
// frame buffer with one NAL length each; their bytes are added to
// `*layer_size`. 0 or ENC_RESULT_MEM_OVERFLOW.
int32_t AppendSliceToFrameBs(TagQvsEncCtx* ctx,
                             TagDqLayer* layer,
                             int32_t count,
                             int32_t* layer_size);

// Hands the picture's header and pictures to the slice tasks of the
// current layer (what each slice's coder would otherwise set on its own).
// ENC_RESULT_UNEXPECTED for a P picture without a reference, else 0.
int32_t PrepareSliceTasks(TagQvsEncCtx* ctx,
                          const TagSliceHeaderExt* header,
                          const TagNalUnitHeaderExt* nal_ext,
                          const TagPicture* src,
                          const TagPicture* ref,
                          TagPicture* rec);
// Runs `run` (which executes the layer's slice tasks) with the tasks
// marked running, then gives the tasks' first error, logged, or 0.
int32_t RunSliceTasks(TagQvsEncCtx* ctx,
                      void (*run)(TagQvsEncCtx*, void*),
                      void* arg);

// Whether a layer's slices go to the tasks: several threads and a fixed
// slice layout of more than one slice.
bool UseSliceTasks(const TagQvsEncCtx* ctx, const TagDqLayer* layer);

// The macroblock row where each slice of `layer` starts (a slice that
// starts inside a row: the nearest row start), at most `max`; how many.
// The first is 0.
int32_t SliceFirstMbRows(const TagDqLayer* layer, int32_t* rows, int32_t max);
// Codes every slice of the current layer on the pool with the header and
// pictures given, then appends them. 0 or the first error.
int32_t CodeSlicesInTasks(TagQvsEncCtx* ctx,
                          const TagSliceHeaderExt* header,
                          const TagNalUnitHeaderExt* nal_ext,
                          const TagPicture* src,
                          const TagPicture* ref,
                          TagPicture* rec,
                          int32_t* layer_size);

// Pads the borders of the macroblock rows the slice `slice` holds whole,
// those of its last row on the picture's first or last row included, in
// the reconstruction of the current slice tasks when they pad it.
void ExpandSliceRowsInTask(TagQvsEncCtx* ctx, int32_t slice);
// After the slice tasks: pads what they left of `rec` (all of it when
// they padded nothing), as the picture expansion would.
void ExpandRecAfterTasks(TagQvsEncCtx* ctx, TagPicture* rec);

// Whether the current layer's reconstruction dump was written while its
// slice tasks ran (then the frame thread does not write it again); the
// mark is cleared.
bool TakeRecDumpedInTasks(TagQvsEncCtx* ctx);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_SLICE_THREADING_H_
