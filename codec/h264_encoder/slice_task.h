// The tasks of slice threading: coding one slice of the current layer
// (with its timing for the load balancing of fixed slices) and updating
// the neighbour information of one slice's macroblocks. Made by the task
// manager at encoder initialisation, reused for every frame; each runs on
// a pool worker and touches only its slice and the staging buffer it
// holds.
#ifndef CODEC_H264_ENCODER_SLICE_TASK_H_
#define CODEC_H264_ENCODER_SLICE_TASK_H_

#include <stdint.h>

#include "codec/h264_encoder/common/qvs_thread.h"
#include "codec/h264_encoder/encoder_context.h"
#include "codec/h264_encoder/nal_unit.h"

namespace Qv264Enc {

class CQvsBaseTask : public Qv264Common::IQvsTask {
 public:
  enum ETaskType : uint32_t {
    kSliceEncoding = 0,
    kUpdateMbMap = 1,
  };
  explicit CQvsBaseTask(Qv264Common::IQvsTaskSink* sink) : IQvsTask(sink) {}
  uint32_t GetTaskType() const override = 0;
};

class CQvsSliceEncodingTask : public CQvsBaseTask {
 public:
  CQvsSliceEncodingTask(Qv264Common::IQvsTaskSink* sink,
                        TagQvsEncCtx* ctx,
                        int32_t slice_index);
  int Execute() override;
  uint32_t GetTaskType() const override { return kSliceEncoding; }
  int32_t GetResult() const { return result_; }

 protected:
  virtual int32_t InitTask();
  virtual int32_t ExecuteTask();
  virtual void FinishTask();
  // Writes one slice NAL unit into `bs`: its header, the macroblocks
  // `code` codes (its result), the trailing bits. 0, 0x20 when the
  // staging buffer has no room left, or the coding error.
  template <typename Code>
  int32_t CodeSliceNal(TagBitStringAux* bs,
                       const TagSliceHeaderExt& header,
                       Code code);
  // The slice's own filter, when the layer filters slice by slice.
  void DeblockSlice(TagSlice* slice);

  TagQvsEncCtx* ctx_;
  int32_t m_iSliceIdx;
  int32_t result_ = 0;
  TagSlice* slice_ = nullptr;
  TagQvsNalRaw nal_ = {};
  int32_t m_iSliceSize = 0;
  int32_t m_iThreadIdx = -1;
};

// Also measures how long the slice took.
class CQvsLoadBalancingSlicingEncodingTask : public CQvsSliceEncodingTask {
 public:
  using CQvsSliceEncodingTask::CQvsSliceEncodingTask;

 protected:
  int32_t InitTask() override;
  void FinishTask() override;

 private:
  int64_t start_time_ = 0;
};

// Codes one partition of a size-limited layer (partition = slice index
// mod the active threads): slice after slice, each cut at the byte budget
// while it is coded, into the partition's own slots. The indices of its
// slices step by the thread count, so that those of all partitions
// interleave.
class CQvsConstrainedSizeSlicingEncodingTask
    : public CQvsLoadBalancingSlicingEncodingTask {
 public:
  using CQvsLoadBalancingSlicingEncodingTask::
      CQvsLoadBalancingSlicingEncodingTask;

 protected:
  int32_t ExecuteTask() override;
};

class CQvsUpdateMbMapTask : public CQvsBaseTask {
 public:
  CQvsUpdateMbMapTask(Qv264Common::IQvsTaskSink* sink,
                      TagQvsEncCtx* ctx,
                      int32_t slice_index)
      : CQvsBaseTask(sink), ctx_(ctx), m_iSliceIdx(slice_index) {
    SetLane(slice_index);
  }
  int Execute() override;
  uint32_t GetTaskType() const override { return kUpdateMbMap; }

 private:
  TagQvsEncCtx* ctx_;
  int32_t m_iSliceIdx;
};

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_SLICE_TASK_H_
