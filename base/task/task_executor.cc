/*
 * Finds task executors in two places: a slot that each thread sets and reads for itself, and a
 * process-wide table indexed by the traits' extension id.
 */
#include "base/task/task_executor.h"

#include <atomic>

#include "base/threading/thread_local.h"

namespace mav_base {

namespace {

// Allocated once and never freed, so the slot stays usable while static objects are destroyed at
// exit.
ThreadLocalPointer<TaskExecutor>& CurrentTaskExecutor() {
  static auto* slot = new ThreadLocalPointer<TaskExecutor>();
  return *slot;
}

// Entry k-1 for extension id k. Read from any thread; never written here.
std::atomic<TaskExecutor*>
    g_registered_executors[TaskTraitsExtensionStorage::kMaxExtensionId];

}  // namespace

void SetTaskExecutorForCurrentThread(TaskExecutor* task_executor) {
  CurrentTaskExecutor().Set(task_executor);
}

TaskExecutor* GetTaskExecutorForCurrentThread() {
  return CurrentTaskExecutor().Get();
}

TaskExecutor* GetRegisteredTaskExecutorForTraits(const TaskTraits& traits) {
  const uint8_t id = traits.extension_id();
  // Checked before indexing; the largest accepted id, kMaxExtensionId, reads the table's last
  // entry.
  if (id == TaskTraitsExtensionStorage::kInvalidExtensionId ||
      id > TaskTraitsExtensionStorage::kMaxExtensionId) {
    return nullptr;
  }
  return g_registered_executors[id - 1].load(std::memory_order_acquire);
}

}  // namespace mav_base
