#include "base/task/common/operations_controller.h"

#include "base/logging.h"

namespace mav_base {
namespace internal {

OperationsController::OperationsController() = default;

OperationsController::~OperationsController() = default;

bool OperationsController::StartAcceptingOperations() {
  // Set the bit and learn, in the same step, how many early attempts are
  // still counted.
  uint32_t prev_value = state_and_count_.load();
  while (!state_and_count_.compare_exchange_weak(
      prev_value, prev_value | kAcceptingOperationsBitMask)) {
  }
  // The early attempts were refused; they no longer count.
  const uint32_t early_attempts = ExtractCount(prev_value);
  DecrementBy(early_attempts);
  return early_attempts > 0;
}

OperationsController::OperationToken OperationsController::TryBeginOperation() {
  const uint32_t prev_value = state_and_count_.fetch_add(1);
  if (prev_value & kShuttingDownBitMask) {
    DecrementBy(1);
    return OperationToken(nullptr);
  }
  if (prev_value & kAcceptingOperationsBitMask)
    return OperationToken(this);
  // Not accepting yet: the attempt stays counted until acceptance starts,
  // which removes it again.
  return OperationToken(nullptr);
}

void OperationsController::ShutdownAndWaitForZeroOperations() {
  const uint32_t prev_value = state_and_count_.fetch_or(kShuttingDownBitMask);
  if (prev_value & kShuttingDownBitMask)
    return;
  if (prev_value & kAcceptingOperationsBitMask) {
    if (ExtractCount(prev_value) != 0)
      shutdown_complete_.Wait();
    return;
  }
  // Never accepted: only refused early attempts are counted; drop them so
  // that they cannot hold anything up.
  DecrementBy(ExtractCount(prev_value));
}

void OperationsController::DecrementBy(uint32_t n) {
  const uint32_t prev_value = state_and_count_.fetch_sub(n);
  DCHECK_LE(n, ExtractCount(prev_value)) << "Decrement underflow";
  if ((prev_value & kShuttingDownBitMask) && ExtractCount(prev_value) == n)
    shutdown_complete_.Signal();
}

OperationsController::OperationToken::OperationToken(OperationToken&& other)
    : outer_(other.outer_) {
  other.outer_ = nullptr;
}

OperationsController::OperationToken::~OperationToken() {
  if (outer_)
    outer_->DecrementBy(1);
}

}  // namespace internal
}  // namespace mav_base
