// MessageBudget: the sending budget a pipeline applies to custom messages
// and SEI data: at most 40 messages per window of more than 1000 ms, and a
// message only while at most 8191 bytes were taken before it in the window
// (the message that opens a window is taken whatever its size).
//
// Owned by the pipeline; any thread may take from it (the state is guarded
// by a lock, so racing senders are counted one at a time).
#ifndef SDK_VEXA_MESSAGE_BUDGET_H_
#define SDK_VEXA_MESSAGE_BUDGET_H_

#include <stdint.h>

#include "base/mavel_base/base/throtter.h"
#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"

namespace mavel {
namespace vexa {

class MessageBudget {
 public:
  static constexpr int kWindowMs = 1000;
  static constexpr uint32_t kMaxMessages = 40;
  static constexpr uint64_t kMaxBytes = 8191;

  // A null `clock` reads the monotonic clock; a given one outlives this.
  explicit MessageBudget(const mav_base::TickClock* clock = nullptr);
  MessageBudget(const MessageBudget&) = delete;
  MessageBudget& operator=(const MessageBudget&) = delete;

  // True when a message of `bytes` may be sent now; it is then counted.
  bool TryTake(uint64_t bytes);

 private:
  mav_base::Lock lock_;
  Throtter window_;        // guarded by lock_
  uint32_t messages_ = 0;  // guarded by lock_
  uint64_t bytes_ = 0;     // guarded by lock_
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MESSAGE_BUDGET_H_
