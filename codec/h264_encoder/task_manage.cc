/*
 * Builds each layer's slice tasks once, then runs them on a shared thread pool and blocks the
 * calling thread until every one has been counted down. InitFrame picks the layer, and the Execute
 * calls that follow work on that layer's lists. QueueTasks sets the number to wait for, the pool
 * runs the tasks, and each end, run or cancelled, arrives in CountDown. The two wait loops watch
 * that same count, so a task that went uncounted would leave the caller waiting.
 */
#include "codec/h264_encoder/task_manage.h"

#include <algorithm>
#include <new>

#include "codec/h264_encoder/common/qv264_log.h"
#include "codec/h264_encoder/slice_coding.h"

namespace Qv264Enc {

using Qv264Common::CQvsNonDuplicatedList;
using Qv264Common::CQvsThreadPool;
using Qv264Common::kQv264LogWarning;
using Qv264Common::Qv264Log;

IQvsTaskManage* IQvsTaskManage::CreateTaskManage(TagQvsEncCtx* ctx) {
  if (!ctx)
    return nullptr;
  auto* manager = new (std::nothrow) CQvsTaskManageBase();
  if (!manager)
    return nullptr;
  if (manager->Init(ctx) != 0) {
    // Init can fail halfway, with some lists filled and the pool reference taken; Uninit copes
    // with any such mixture.
    manager->Uninit();
    delete manager;
    return nullptr;
  }
  return manager;
}

CQvsTaskManageBase::CQvsTaskManageBase() {
  Qv264Common::Qv264EventOpen(&event_);
  Qv264Common::Qv264MutexInit(&event_mutex_);
}

CQvsTaskManageBase::~CQvsTaskManageBase() {
  // After an earlier Uninit this finds only null pointers and zero counts. The event and mutex are
  // closed after it, because tasks report through them.
  Uninit();
  Qv264Common::Qv264EventClose(&event_);
  Qv264Common::Qv264MutexDestroy(&event_mutex_);
}

int32_t CQvsTaskManageBase::Init(TagQvsEncCtx* ctx) {
  ctx_ = ctx;
  // Already resolved and clamped to 1..4 by the context's set-up.
  const int32_t threads = ctx->pSvcParam->iMultipleThreadIdc;
  // Failure here is only logged: the pool keeps the thread count it has, and ExecuteTasks asks for
  // that real number later.
  if (CQvsThreadPool::SetThreadNum(threads) != 0) {
    Qv264Log(&ctx->sLogCtx, kQv264LogWarning,
             "Set Thread Num to %d did not succeed, current thread num in "
             "use: %d",
             threads, CQvsThreadPool::GetThreadNum());
  }
  pool_ = CQvsThreadPool::AddReference();
  if (!pool_)
    return 1;
  int32_t result = 0;
  for (int32_t d = 0; d < kLayers; ++d)
    result |= CreateTasks(ctx, d);
  return result;
}

int32_t CQvsTaskManageBase::CreateTasks(TagQvsEncCtx* ctx, int32_t d) {
  const TagQvsSvcCodingParam* param = ctx->pSvcParam;
  // Unused layers keep null lists and a count of 0, which QueueTasks takes as nothing to run.
  if (d >= param->iSpatialLayerNum)
    return 0;
  const SSliceArgument& argument = param->sSpatialLayers[d].sSliceArgument;
  // Size-limited slicing gets one task per active thread, the other modes one per slice: with 3
  // threads and uiSliceNum 8, that is 3 tasks or 8.
  const int32_t count = argument.uiSliceMode == SM_SIZELIMITED_SLICE
                            ? ctx->iActiveThreadsNum
                            : static_cast<int32_t>(argument.uiSliceNum);
  encoding_[d] = new (std::nothrow) CQvsNonDuplicatedList<CQvsBaseTask>(50);
  update_[d] = new (std::nothrow) CQvsNonDuplicatedList<CQvsBaseTask>(50);
  if (!encoding_[d] || !update_[d])
    return 1;
  task_count_[d] = std::max(0, count);
  for (int32_t i = 0; i < task_count_[d]; ++i) {
    CQvsBaseTask* task = new (std::nothrow) CQvsUpdateMbMapTask(this, ctx, i);
    // The list owns a task only once push_back succeeds; until then it must be deleted here.
    // Deleting null is harmless.
    if (!task || !update_[d]->push_back(task)) {
      delete task;
      return 1;
    }
  }
  for (int32_t i = 0; i < task_count_[d]; ++i) {
    CQvsBaseTask* task;
    if (argument.uiSliceMode == SM_SIZELIMITED_SLICE)
      task = new (std::nothrow)
          CQvsConstrainedSizeSlicingEncodingTask(this, ctx, i);
    else if (param->bSliceLoadBalancing)
      task =
          new (std::nothrow) CQvsLoadBalancingSlicingEncodingTask(this, ctx, i);
    else
      task = new (std::nothrow) CQvsSliceEncodingTask(this, ctx, i);
    if (!task || !encoding_[d]->push_back(task)) {
      delete task;
      return 1;
    }
  }
  return 0;
}

void CQvsTaskManageBase::DestroyTasks() {
  for (int32_t d = 0; d < kLayers; ++d) {
    for (auto* list : {encoding_[d], update_[d]}) {
      if (!list)
        continue;
      // Pops until the list is empty instead of trusting task_count_, which is set before the
      // tasks are made and is too high after a failed CreateTasks.
      while (CQvsBaseTask* task = list->pop_front())
        delete task;
      delete list;
    }
    encoding_[d] = update_[d] = nullptr;
    task_count_[d] = 0;
  }
}

void CQvsTaskManageBase::Uninit() {
  DestroyTasks();
  if (pool_) {
    pool_->RemoveInstance();
    pool_ = nullptr;
  }
}

void CQvsTaskManageBase::InitFrame(int32_t layer) {
  // Keeps every later index into the per-layer arrays in range: -1 becomes 0 and 7 becomes 3.
  current_layer_ = std::clamp(layer, 0, kLayers - 1);
  if (ctx_ && ctx_->ppDqLayerList &&
      ctx_->ppDqLayerList[current_layer_]->bSliceLayoutChanged) {
    // Returns only when the update tasks have ended, so encoding tasks started afterwards don't
    // overlap with them.
    ExecuteTasks(CQvsBaseTask::kUpdateMbMap);
  }
}

int32_t CQvsTaskManageBase::QueueTasks(uint32_t type, int32_t first) {
  CQvsNonDuplicatedList<CQvsBaseTask>* list = type == CQvsBaseTask::kUpdateMbMap
                                                  ? update_[current_layer_]
                                                  : encoding_[current_layer_];
  const int32_t count = task_count_[current_layer_];
  if (!list || count == 0 || !pool_)
    return 0;
  // The full count must be in place before the first task is queued, since a worker may finish
  // while the loop still runs. It includes tasks skipped by `first`: with count 4 and first 1,
  // three are queued and the caller owes the fourth countdown.
  Qv264Common::Qv264MutexLock(&event_mutex_);
  wait_count_ = count;
  left_.store(count, std::memory_order_relaxed);
  Qv264Common::Qv264MutexUnlock(&event_mutex_);
  for (int32_t i = first; i < count; ++i) {
    // A refused task is counted down at once, or the wait would stay one short of its end.
    if (pool_->QueueTask(list->getNode(i)) != 0)
      OnTaskCancelled();
  }
  return count;
}

// When the tasks fit the threads (the encoder's, and the shared pool's,
// whose count is that of the slice threads' buffers), this thread runs
// the first itself rather than sleeping while a worker wakes up for it:
// no more tasks run at once than before, and each picture waits for one
// wake-up fewer (on a loaded machine, also for one thread fewer to be
// scheduled).
int32_t CQvsTaskManageBase::ExecuteTasks(uint32_t type) {
  const int32_t count = task_count_[current_layer_];
  const bool run_first_here =
      count > 1 && ctx_ && count <= ctx_->iActiveThreadsNum &&
      count <= CQvsThreadPool::GetThreadNum();
  // On 0 the count was never set, so neither running the first task nor waiting may follow.
  if (QueueTasks(type, run_first_here ? 1 : 0) == 0)
    return 0;
  if (run_first_here) {
    CQvsNonDuplicatedList<CQvsBaseTask>* list =
        type == CQvsBaseTask::kUpdateMbMap ? update_[current_layer_]
                                           : encoding_[current_layer_];
    list->getNode(0)->Execute();
    // This task did not go through the pool, so its share of the count is taken off by hand.
    CountDown();
  }
  // A short spin may spare the sleep, but it does not end the wait: left_ reaches 0 while the
  // worker still holds event_mutex_. The wait on wait_count_ below decides.
  Qv264Common::Qv264SpinUntil(
      [this] { return left_.load(std::memory_order_acquire) <= 0; },
      Qv264Common::CQvsTaskThread::kSpinNs);
  Qv264Common::Qv264EventWait(&event_, &event_mutex_, &wait_count_);
  return 0;
}

int32_t CQvsTaskManageBase::ExecuteTasksWithProgress(
    uint32_t type,
    const std::function<void()>& progress) {
  // Set before queuing, so that even the earliest task to end signals.
  Qv264Common::Qv264MutexLock(&event_mutex_);
  progress_wanted_ = true;
  Qv264Common::Qv264MutexUnlock(&event_mutex_);
  // All tasks go to the pool, leaving this thread free to call `progress`.
  int32_t left = QueueTasks(type, 0);
  while (left > 0) {
    Qv264Common::Qv264MutexLock(&event_mutex_);
    // Comparing with the last count seen covers spurious wake-ups and signals sent while
    // `progress` ran. If the count fell from 4 to 2 meanwhile, there is no sleep and one call
    // covers both tasks.
    while (wait_count_ == left)
      pthread_cond_wait(&event_, &event_mutex_);
    left = wait_count_;
    Qv264Common::Qv264MutexUnlock(&event_mutex_);
    // Called with the mutex released, so workers can count down meanwhile.
    if (left > 0)
      progress();
  }
  Qv264Common::Qv264MutexLock(&event_mutex_);
  progress_wanted_ = false;
  Qv264Common::Qv264MutexUnlock(&event_mutex_);
  return 0;
}

int32_t CQvsTaskManageBase::GetTaskCount(int32_t layer) {
  return layer >= 0 && layer < kLayers ? task_count_[layer] : 0;
}

int32_t CQvsTaskManageBase::GetThreadPoolThreadNum() {
  return CQvsThreadPool::GetThreadNum();
}

// Counted down under the event mutex alone: once the count reaches 0 the
// encoder may be torn down, so nothing of the manager may be held after.
int CQvsTaskManageBase::OnTaskExecuted() {
  CountDown();
  return 0;
}

int CQvsTaskManageBase::OnTaskCancelled() {
  CountDown();
  return 0;
}

// Signalled at each task, not only the last, while a progress is wanted;
// inside the mutex for the same reason as above.
void CQvsTaskManageBase::CountDown() {
  Qv264Common::Qv264MutexLock(&event_mutex_);
  --wait_count_;
  // Release pairs with the acquire load in ExecuteTasks's spin.
  left_.store(wait_count_, std::memory_order_release);
  if (wait_count_ <= 0 || progress_wanted_)
    pthread_cond_signal(&event_);
  Qv264Common::Qv264MutexUnlock(&event_mutex_);
}

}  // namespace Qv264Enc
