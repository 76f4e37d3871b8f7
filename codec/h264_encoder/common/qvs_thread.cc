#include "codec/h264_encoder/common/qvs_thread.h"

namespace Qv264Common {

CQvsThread::CQvsThread() {
  Qv264EventOpen(&event_);
  Qv264MutexInit(&mutex_);
}

CQvsThread::~CQvsThread() {
  Kill();
  Qv264EventClose(&event_);
  Qv264MutexDestroy(&mutex_);
}

void* CQvsThread::TheThread(void* argument) {
  auto* self = static_cast<CQvsThread*>(argument);
  self->running_.store(true);
  self->Thread();
  return nullptr;
}

void CQvsThread::Thread() {
  for (;;) {
    if (spin_ns_ > 0) {
      Qv264SpinUntil(
          [this] { return left_.load(std::memory_order_acquire) <= 0; },
          spin_ns_);
    }
    Qv264EventWait(&event_, &mutex_, &counter_);
    if (end_.load()) {
      running_.store(false);
      return;
    }
    Qv264MutexLock(&mutex_);
    counter_ = 1;
    left_.store(1, std::memory_order_relaxed);
    Qv264MutexUnlock(&mutex_);
    ExecuteTask();
  }
}


int CQvsThread::Start() {
  if (running_.load())
    return 0;
  end_.store(false);
  Qv264MutexLock(&mutex_);
  counter_ = 1;
  left_.store(1, std::memory_order_relaxed);
  Qv264MutexUnlock(&mutex_);
  const int result = Qv264ThreadCreate(&thread_, &TheThread, this, nullptr);
  if (result != 0)
    return result;
  while (!running_.load())
    Qv264Sleep(1);
  return 0;
}

void CQvsThread::Kill() {
  if (!running_.load())
    return;
  end_.store(true);
  SignalThread();
  Qv264ThreadJoin(thread_);
  running_.store(false);
}

void CQvsThread::SignalThread() {
  Qv264EventSignal(&event_, &mutex_, &counter_, &left_);
}

CQvsTaskThread::CQvsTaskThread(IQvsTaskThreadSink* sink) : sink_(sink) {
  SetSpinBeforeSleep(kSpinNs);
  Qv264ThreadSetName("CQvsTaskThread");
}

CQvsTaskThread::~CQvsTaskThread() {
  // The loop must stop before the task lock goes.
  Kill();
}

void CQvsTaskThread::ExecuteTask() {
  CQvsAutoLock hold(&task_lock_);
  Qv264MutexLock(GetEventMutex());
  IQvsTask* task = task_;
  Qv264MutexUnlock(GetEventMutex());
  if (!task)
    return;
  if (sink_)
    sink_->OnTaskStart(this, task);
  task->Execute();
  if (sink_)
    sink_->OnTaskStop(this, task);
  Qv264MutexLock(GetEventMutex());
  task_ = nullptr;
  Qv264MutexUnlock(GetEventMutex());
}

int CQvsTaskThread::SetTask(IQvsTask* task) {
  CQvsAutoLock hold(&task_lock_);
  if (!GetRunning())
    return -1;
  Qv264MutexLock(GetEventMutex());
  task_ = task;
  Qv264MutexUnlock(GetEventMutex());
  SignalThread();
  return 0;
}

}  // namespace Qv264Common
