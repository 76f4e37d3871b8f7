// Worker threads of the encoder's thread pool. A CQvsThread sleeps on its
// own event and runs ExecuteTask each time it is signalled, until killed;
// a CQvsTaskThread runs one IQvsTask per signal and tells its sink (the
// pool) before and after. Created, started and killed by the pool on the
// thread that holds the pool; tasks run on the worker.
//
// A task thread looks for its next signal for up to kSpinNs before it
// sleeps (holding no lock, with the processor's pause between looks and a
// yield to any other thread of its core): a picture's rounds (its
// analysis bands, then its slices) and, with pictures given back to back,
// the next picture's follow each other within that time, and a task that
// finds its worker awake starts without a wake-up (about 14 us on the
// bench machine, each round) and on the core that ran the round before.
// The thread that queued a round waits for its end the same way
// (CQvsTaskManageBase, CQvsRowBandTasks), so that the last task's end does
// not have to wake it either. Guarded by bench/h264_encoder_bench.cc
// BM_Qv264Threads720p (4 threads: about 3 % of the picture time for the
// workers, 2 % for the calling thread). At a camera's rate the workers
// sleep after the last round of each picture, having spun kSpinNs.
#ifndef CODEC_H264_ENCODER_COMMON_QVS_THREAD_H_
#define CODEC_H264_ENCODER_COMMON_QVS_THREAD_H_

#include <atomic>

#include "codec/h264_encoder/common/qv264_thread.h"

namespace Qv264Common {

class CQvsTaskThread;

class IQvsTaskSink {
 public:
  virtual ~IQvsTaskSink() = default;
  virtual int OnTaskExecuted() = 0;
  virtual int OnTaskCancelled() = 0;
};

// One unit of work; its sink hears when it ran or was dropped unrun.
class IQvsTask {
 public:
  explicit IQvsTask(IQvsTaskSink* sink) : sink_(sink) {}
  virtual ~IQvsTask() = default;
  virtual int Execute() = 0;
  virtual uint32_t GetTaskType() const { return 0; }
  IQvsTaskSink* GetSink() { return sink_; }

  // Tasks of one lane prefer the worker that ran the lane's last task
  // (the pool's note); lanes past kLanes share slots, a negative one (the
  // default) has no preference. Set before the task is queued.
  static constexpr int32_t kLanes = 16;
  int32_t Lane() const { return lane_; }
  void SetLane(int32_t lane) { lane_ = lane < 0 ? -1 : lane % kLanes; }

 protected:
  IQvsTaskSink* sink_;

 private:
  int32_t lane_ = -1;
};

class CQvsTaskThread;

class IQvsTaskThreadSink {
 public:
  virtual ~IQvsTaskThreadSink() = default;
  virtual int OnTaskStart(CQvsTaskThread* thread, IQvsTask* task) = 0;
  virtual int OnTaskStop(CQvsTaskThread* thread, IQvsTask* task) = 0;
};

class CQvsThread {
 public:
  CQvsThread();
  virtual ~CQvsThread();
  CQvsThread(const CQvsThread&) = delete;
  CQvsThread& operator=(const CQvsThread&) = delete;

  // The loop of the thread: wait for a signal, then run ExecuteTask.
  virtual void Thread();
  virtual void ExecuteTask() = 0;
  // 0, or the thread creation's error; returns once the thread runs.
  virtual int Start();
  virtual void Kill();

  bool GetRunning() const { return running_.load(); }

 protected:
  // How long the thread looks for a signal before it sleeps; 0 (the
  // default) sleeps at once. Before Start.
  void SetSpinBeforeSleep(int64_t ns) { spin_ns_ = ns; }
  void SignalThread();
  CQvsLock* GetLock() { return &lock_; }
  Qv264Mutex* GetEventMutex() { return &mutex_; }
  void SetEndFlag(bool end) { end_.store(end); }
  bool GetEndFlag() const { return end_.load(); }

 private:
  static void* TheThread(void* argument);

  Qv264Thread thread_ = {};
  Qv264Event event_;
  Qv264Mutex mutex_;
  // Guarded by mutex_: 1 while nothing is to do.
  int counter_ = 1;
  // counter_, written with it under mutex_, read without it by the
  // thread's look before it sleeps.
  std::atomic<int> left_{1};
  int64_t spin_ns_ = 0;
  CQvsLock lock_;
  std::atomic<bool> running_{false};
  std::atomic<bool> end_{false};
};

class CQvsTaskThread : public CQvsThread {
 public:
  static constexpr int64_t kSpinNs = 100000;

  explicit CQvsTaskThread(IQvsTaskThreadSink* sink);
  ~CQvsTaskThread() override;

  void ExecuteTask() override;
  // -1 when the thread is not running.
  int SetTask(IQvsTask* task);

 private:
  IQvsTaskThreadSink* sink_;
  // Guarded by task_lock_ (and the event mutex while it is handed over).
  IQvsTask* task_ = nullptr;
  CQvsLock task_lock_;
};

}  // namespace Qv264Common

#endif  // CODEC_H264_ENCODER_COMMON_QVS_THREAD_H_
