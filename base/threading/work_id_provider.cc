#include "base/threading/work_id_provider.h"

#include <memory>

#include "base/threading/thread_local.h"

namespace mav_base {

namespace {

// Never destroyed: threads may still end while the process goes down.
ThreadLocalOwnedPointer<WorkIdProvider>& GetProviderStorage() {
  static auto* const storage = new ThreadLocalOwnedPointer<WorkIdProvider>();
  return *storage;
}

}  // namespace

// static
WorkIdProvider* WorkIdProvider::GetForCurrentThread() {
  ThreadLocalOwnedPointer<WorkIdProvider>& storage = GetProviderStorage();
  if (!storage.Get())
    storage.Set(std::unique_ptr<WorkIdProvider>(new WorkIdProvider()));
  return storage.Get();
}

void WorkIdProvider::IncrementWorkId() {
  work_id_ = work_id_ == 0xFFFFFFFFu ? 1u : work_id_ + 1u;
}

}  // namespace mav_base
