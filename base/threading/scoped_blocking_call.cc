#include "base/threading/scoped_blocking_call.h"

#include "base/threading/thread_local.h"

namespace mav_base {
namespace internal {

namespace {

ThreadLocalPointer<BlockingObserver>& BlockingObserverSlot() {
  // Never destroyed: pool threads may outlive static destruction.
  static auto* slot = new ThreadLocalPointer<BlockingObserver>();
  return *slot;
}

}  // namespace

void SetBlockingObserverForCurrentThread(BlockingObserver* blocking_observer) {
  BlockingObserverSlot().Set(blocking_observer);
}

BlockingObserver* GetBlockingObserverForCurrentThread() {
  return BlockingObserverSlot().Get();
}

}  // namespace internal
}  // namespace mav_base
