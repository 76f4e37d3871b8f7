#include "codec/h264_encoder/common/qvs_thread_pool.h"

#include <new>

namespace Qv264Common {

namespace {

// Made on first use and never destroyed, so that encoders created from
// static objects still find it.
CQvsLock& InitLock() {
  static CQvsLock* lock = new CQvsLock();
  return *lock;
}

}  // namespace

CQvsThreadPool* CQvsThreadPool::m_pThreadPoolSelf = nullptr;
int32_t CQvsThreadPool::m_iRefCount = 0;
int32_t CQvsThreadPool::m_iMaxThreadNum = CQvsThreadPool::kDefaultThreadNum;

CQvsThreadPool::CQvsThreadPool() = default;

CQvsThreadPool::~CQvsThreadPool() {
  // Only reached with the init lock held (RemoveInstance or a failed Init).
  if (m_iRefCount != 0) {
    m_iRefCount = 0;
    Uninit(false);
  }
}

int32_t CQvsThreadPool::SetThreadNum(int32_t count) {
  CQvsAutoLock hold(&InitLock());
  if (m_iRefCount != 0)
    return -1;
  m_iMaxThreadNum = count < 1 ? 1 : count;
  return 0;
}

int32_t CQvsThreadPool::GetThreadNum() {
  CQvsAutoLock hold(&InitLock());
  return m_iMaxThreadNum;
}

int32_t CQvsThreadPool::ReferenceCountForTesting() {
  CQvsAutoLock hold(&InitLock());
  return m_iRefCount;
}

CQvsThreadPool* CQvsThreadPool::AddReference() {
  CQvsAutoLock hold(&InitLock());
  if (!m_pThreadPoolSelf) {
    m_pThreadPoolSelf = new (std::nothrow) CQvsThreadPool();
    if (!m_pThreadPoolSelf)
      return nullptr;
  }
  if (m_iRefCount == 0) {
    if (m_pThreadPoolSelf->Init() != 0) {
      // Whatever started is stopped: a failed pool leaves no thread.
      m_pThreadPoolSelf->Uninit(true);
      delete m_pThreadPoolSelf;
      m_pThreadPoolSelf = nullptr;
      return nullptr;
    }
  }
  ++m_iRefCount;
  return m_pThreadPoolSelf;
}

void CQvsThreadPool::RemoveInstance() {
  CQvsAutoLock hold(&InitLock());
  if (m_iRefCount <= 0)
    return;
  if (--m_iRefCount == 0) {
    Uninit(false);
    m_pThreadPoolSelf = nullptr;
    delete this;
  }
}

int32_t CQvsThreadPool::Init() {
  CQvsAutoLock hold(&pool_lock_);
  waited_tasks_ = new (std::nothrow) CQvsNonDuplicatedList<IQvsTask>(50);
  idle_threads_ = new (std::nothrow) CQvsNonDuplicatedList<CQvsTaskThread>(50);
  busy_threads_ = new (std::nothrow) CQvsList<CQvsTaskThread>(50);
  if (!waited_tasks_ || !idle_threads_ || !busy_threads_)
    return -1;
  for (int32_t i = 0; i < m_iMaxThreadNum; ++i) {
    if (CreateIdleThread() != 0)
      return -1;
  }
  return Start() == 0 ? 0 : -1;
}

int32_t CQvsThreadPool::CreateIdleThread() {
  auto* thread = new (std::nothrow) CQvsTaskThread(this);
  if (!thread)
    return -1;
  if (thread->Start() != 0) {
    delete thread;
    return -1;
  }
  if (!AddThreadToIdleQueue(thread)) {
    delete thread;
    return -1;
  }
  return 0;
}

void CQvsThreadPool::DestroyThread(CQvsTaskThread* thread) {
  thread->Kill();
  delete thread;
}

int32_t CQvsThreadPool::Uninit(bool force) {
  {
    CQvsAutoLock hold(&pool_lock_);
    const int32_t result = StopAllRunning();
    if (result != 0 && !force)
      return result;
    if (idle_threads_) {
      while (CQvsTaskThread* thread = GetIdleThread())
        DestroyThread(thread);
    }
  }
  // The pool's thread takes the pool lock to hand tasks on.
  Kill();
  delete waited_tasks_;
  delete idle_threads_;
  delete busy_threads_;
  waited_tasks_ = nullptr;
  idle_threads_ = nullptr;
  busy_threads_ = nullptr;
  return 0;
}

void CQvsThreadPool::ClearWaitedTasks() {
  if (!waited_tasks_)
    return;
  while (IQvsTask* task = GetWaitedTask()) {
    if (task->GetSink())
      task->GetSink()->OnTaskCancelled();
  }
}

int32_t CQvsThreadPool::StopAllRunning() {
  ClearWaitedTasks();
  // The workers take no pool lock, so they come back while it is held.
  while (GetBusyThreadNum() > 0)
    Qv264Sleep(10);
  return GetIdleThreadNum() == m_iMaxThreadNum ? 0 : -1;
}

int32_t CQvsThreadPool::QueueTask(IQvsTask* task) {
  CQvsAutoLock hold(&pool_lock_);
  if (GetWaitedTaskNum() == 0) {
    if (CQvsTaskThread* thread = GetIdleThreadFor(task)) {
      if (thread->SetTask(task) == 0)
        return 0;
      AddThreadToIdleQueue(thread);
    }
  }
  if (!AddTaskToWaitedList(task))
    return -1;
  SignalThread();
  return 0;
}

void CQvsThreadPool::ExecuteTask() {
  CQvsAutoLock hold(&pool_lock_);
  while (GetWaitedTaskNum() > 0) {
    CQvsTaskThread* thread = GetIdleThread();
    if (!thread)
      break;
    IQvsTask* task = GetWaitedTask();
    if (!task || thread->SetTask(task) != 0) {
      AddThreadToIdleQueue(thread);
      if (task)
        AddTaskToWaitedList(task);
      break;
    }
  }
}

int CQvsThreadPool::OnTaskStart(CQvsTaskThread* thread, IQvsTask* /*task*/) {
  AddThreadToBusyList(thread);
  return 0;
}

int CQvsThreadPool::OnTaskStop(CQvsTaskThread* thread, IQvsTask* task) {
  // Idle before it leaves the busy list, so that a stop that sees no busy
  // thread finds them all idle; it cannot take a new task before this
  // one's ExecuteTask has returned (the task lock).
  {
    CQvsAutoLock hold(&idle_lock_);
    if (task && task->Lane() >= 0)
      lane_workers_[task->Lane()] = thread;
    idle_threads_->push_back(thread);
  }
  RemoveThreadFromBusyList(thread);
  if (task && task->GetSink())
    task->GetSink()->OnTaskExecuted();
  // A task listed after the count was read signals the pool itself, and
  // finds this thread idle by then.
  if (GetWaitedTaskNum() > 0)
    SignalThread();
  return 0;
}

bool CQvsThreadPool::AddThreadToIdleQueue(CQvsTaskThread* thread) {
  CQvsAutoLock hold(&idle_lock_);
  return idle_threads_->push_back(thread);
}

bool CQvsThreadPool::AddThreadToBusyList(CQvsTaskThread* thread) {
  CQvsAutoLock hold(&busy_lock_);
  return busy_threads_->push_back(thread);
}

bool CQvsThreadPool::RemoveThreadFromBusyList(CQvsTaskThread* thread) {
  CQvsAutoLock hold(&busy_lock_);
  return busy_threads_->erase(thread);
}

bool CQvsThreadPool::AddTaskToWaitedList(IQvsTask* task) {
  CQvsAutoLock hold(&waited_lock_);
  return waited_tasks_->push_back(task);
}

CQvsTaskThread* CQvsThreadPool::GetIdleThread() {
  CQvsAutoLock hold(&idle_lock_);
  return idle_threads_->pop_front();
}

CQvsTaskThread* CQvsThreadPool::GetIdleThreadFor(IQvsTask* task) {
  CQvsAutoLock hold(&idle_lock_);
  CQvsTaskThread* last =
      task->Lane() >= 0 ? lane_workers_[task->Lane()] : nullptr;
  if (last && idle_threads_->erase(last))
    return last;
  return idle_threads_->pop_front();
}

IQvsTask* CQvsThreadPool::GetWaitedTask() {
  CQvsAutoLock hold(&waited_lock_);
  return waited_tasks_->pop_front();
}

int32_t CQvsThreadPool::GetWaitedTaskNum() {
  CQvsAutoLock hold(&waited_lock_);
  return waited_tasks_ ? waited_tasks_->size() : 0;
}

int32_t CQvsThreadPool::GetIdleThreadNum() {
  CQvsAutoLock hold(&idle_lock_);
  return idle_threads_ ? idle_threads_->size() : 0;
}

int32_t CQvsThreadPool::GetBusyThreadNum() {
  CQvsAutoLock hold(&busy_lock_);
  return busy_threads_ ? busy_threads_->size() : 0;
}

}  // namespace Qv264Common
