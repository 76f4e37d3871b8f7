// The task manager of one encoder: it holds the slice tasks of each layer
// (made once, at initialisation), a reference to the process-wide pool,
// and runs a layer's tasks of one type on the pool, returning when all
// have run (the calling thread runs one of them itself when they fit the
// encoder's threads). Created and used on the encoder's calling thread;
// tasks report back from the workers under the manager's event mutex.
#ifndef CODEC_H264_ENCODER_TASK_MANAGE_H_
#define CODEC_H264_ENCODER_TASK_MANAGE_H_

#include <stdint.h>

#include <atomic>
#include <functional>

#include "codec/h264_encoder/common/qvs_list.h"
#include "codec/h264_encoder/common/qvs_thread_pool.h"
#include "codec/h264_encoder/encoder_context.h"
#include "codec/h264_encoder/slice_task.h"

namespace Qv264Enc {

class IQvsTaskManage {
 public:
  virtual ~IQvsTaskManage() = default;
  virtual int32_t Init(TagQvsEncCtx* ctx) = 0;
  virtual void Uninit() = 0;
  virtual void InitFrame(int32_t layer) = 0;
  virtual int32_t ExecuteTasks(uint32_t type) = 0;
  // As ExecuteTasks, calling `progress` on this thread each time more of
  // the tasks have ended, until all have (no call after the last).
  virtual int32_t ExecuteTasksWithProgress(
      uint32_t type,
      const std::function<void()>& progress) = 0;
  virtual int32_t GetThreadPoolThreadNum() = 0;
  // The encoding tasks made for a layer.
  virtual int32_t GetTaskCount(int32_t layer) = 0;

  // Null without a context or when initialisation fails.
  static IQvsTaskManage* CreateTaskManage(TagQvsEncCtx* ctx);
};

class CQvsTaskManageBase : public IQvsTaskManage,
                           public Qv264Common::IQvsTaskSink {
 public:
  static constexpr int32_t kLayers = 4;

  CQvsTaskManageBase();
  ~CQvsTaskManageBase() override;

  int32_t Init(TagQvsEncCtx* ctx) override;
  void Uninit() override;
  void InitFrame(int32_t layer) override;
  int32_t ExecuteTasks(uint32_t type) override;
  int32_t ExecuteTasksWithProgress(
      uint32_t type,
      const std::function<void()>& progress) override;
  int32_t GetThreadPoolThreadNum() override;
  int32_t GetTaskCount(int32_t layer) override;

  int OnTaskExecuted() override;
  int OnTaskCancelled() override;

 private:
  int32_t CreateTasks(TagQvsEncCtx* ctx, int32_t layer);
  // Queues the current layer's tasks of `type` from the `first`; the count
  // of all of them, which the wait counts down.
  int32_t QueueTasks(uint32_t type, int32_t first);
  void DestroyTasks();

  TagQvsEncCtx* ctx_ = nullptr;
  Qv264Common::CQvsThreadPool* pool_ = nullptr;
  Qv264Common::CQvsNonDuplicatedList<CQvsBaseTask>* encoding_[kLayers] = {};
  Qv264Common::CQvsNonDuplicatedList<CQvsBaseTask>* update_[kLayers] = {};
  int32_t task_count_[kLayers] = {};
  int32_t current_layer_ = 0;
  // Counts one task down and wakes the waiter; under event_mutex_.
  void CountDown();

  // Tasks still to report; guarded by event_mutex_.
  int32_t wait_count_ = 0;
  // wait_count_, written with it under event_mutex_, read without it by
  // the calling thread's look before it sleeps.
  std::atomic<int32_t> left_{0};
  // The waiter wants to hear of every task, not only the last; guarded by
  // event_mutex_.
  bool progress_wanted_ = false;
  Qv264Common::Qv264Event event_;
  Qv264Common::Qv264Mutex event_mutex_;
};

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_TASK_MANAGE_H_
