#include "sdk/vexa/message_budget.h"

namespace mavel {
namespace vexa {

MessageBudget::MessageBudget(const mav_base::TickClock* clock)
    : window_(kWindowMs, clock) {}

bool MessageBudget::TryTake(uint64_t bytes) {
  mav_base::AutoLock hold(lock_);
  if (window_.ShouldGo()) {
    messages_ = 1;
    bytes_ = bytes;
    return true;
  }
  if (messages_ < kMaxMessages && bytes_ <= kMaxBytes) {
    ++messages_;
    // Saturates: a huge SEI product must not wrap back into the budget.
    bytes_ = bytes > UINT64_MAX - bytes_ ? UINT64_MAX : bytes_ + bytes;
    return true;
  }
  return false;
}

}  // namespace vexa
}  // namespace mavel
