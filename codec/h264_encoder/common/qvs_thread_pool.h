// The process-wide pool of worker threads every encoder shares. The first
// AddReference creates it with the thread number set before (4 unless
// changed, at least 1); each encoder holds one reference and the last
// RemoveInstance stops and joins every worker. Tasks given to QueueTask
// run on an idle worker at once or wait, in order, until one is free; the
// pool's own thread hands waiting tasks on as workers finish.
//
// Affinity: a task of a lane (IQvsTask::SetLane; an encoder's lane is the
// part of the picture a task works on: slice s and analysis band s are
// lane s) queued while the worker that ran the lane's last task is idle
// goes to that worker again. The rows a picture's analysis band copies
// are then coded by the core that copied them, and a slice task finds
// its macroblocks, reference rows and coder state in the cache of the
// core that wrote them for the last picture instead of pulling them from
// another core (bench/h264_encoder_bench.cc BM_Qv264Threads720p). Which
// idle worker runs a task changes nothing else. The pool's own thread is
// woken only while tasks wait for a worker, not at every task's end: a
// thread woken for nothing lands on a core a slice holds.
//
// Locks: `initLock` (process-wide) guards the instance, the reference
// count and the thread number; then the pool lock, then one list lock at a
// time; a worker's task lock comes before its event mutex.
#ifndef CODEC_H264_ENCODER_COMMON_QVS_THREAD_POOL_H_
#define CODEC_H264_ENCODER_COMMON_QVS_THREAD_POOL_H_

#include <stdint.h>

#include "codec/h264_encoder/common/qvs_list.h"
#include "codec/h264_encoder/common/qvs_thread.h"

namespace Qv264Common {

class CQvsThreadPool : public CQvsThread, public IQvsTaskThreadSink {
 public:
  static constexpr int32_t kDefaultThreadNum = 4;

  // 0 when stored (values below 1 become 1), -1 while the pool is in use.
  static int32_t SetThreadNum(int32_t count);
  static int32_t GetThreadNum();
  // The shared pool, created and started on the first reference; null
  // when it cannot start.
  static CQvsThreadPool* AddReference();
  void RemoveInstance();
  // Live references, for tests.
  static int32_t ReferenceCountForTesting();

  // 0, or -1 when the task cannot be listed.
  int32_t QueueTask(IQvsTask* task);

  void ExecuteTask() override;
  int OnTaskStart(CQvsTaskThread* thread, IQvsTask* task) override;
  int OnTaskStop(CQvsTaskThread* thread, IQvsTask* task) override;

  int32_t GetWaitedTaskNum();
  int32_t GetIdleThreadNum();
  int32_t GetBusyThreadNum();

  ~CQvsThreadPool() override;

 private:
  CQvsThreadPool();

  int32_t Init();
  // `force` tears down even when not every worker came back idle.
  int32_t Uninit(bool force);
  int32_t CreateIdleThread();
  void DestroyThread(CQvsTaskThread* thread);
  bool AddThreadToIdleQueue(CQvsTaskThread* thread);
  bool AddThreadToBusyList(CQvsTaskThread* thread);
  bool RemoveThreadFromBusyList(CQvsTaskThread* thread);
  bool AddTaskToWaitedList(IQvsTask* task);
  CQvsTaskThread* GetIdleThread();
  // The last worker of `task`'s lane when idle, else the first idle one.
  CQvsTaskThread* GetIdleThreadFor(IQvsTask* task);
  IQvsTask* GetWaitedTask();
  void ClearWaitedTasks();
  int32_t StopAllRunning();

  static CQvsThreadPool* m_pThreadPoolSelf;
  static int32_t m_iRefCount;
  static int32_t m_iMaxThreadNum;

  CQvsNonDuplicatedList<IQvsTask>* waited_tasks_ = nullptr;
  CQvsNonDuplicatedList<CQvsTaskThread>* idle_threads_ = nullptr;
  CQvsList<CQvsTaskThread>* busy_threads_ = nullptr;
  // Guarded by idle_lock_: the worker that ran each lane's last task.
  CQvsTaskThread* lane_workers_[IQvsTask::kLanes] = {};
  CQvsLock pool_lock_;
  CQvsLock waited_lock_;
  CQvsLock idle_lock_;
  CQvsLock busy_lock_;
};

}  // namespace Qv264Common

#endif  // CODEC_H264_ENCODER_COMMON_QVS_THREAD_POOL_H_
