// OperationsController: counts operations in flight (posts into a task
// queue) so that shutdown can refuse new ones and wait for the running ones.
// Operations are refused until StartAcceptingOperations() and after
// ShutdownAndWaitForZeroOperations() has begun. Owned by its guarded object;
// every method may be called from any thread.
#ifndef BASE_TASK_COMMON_OPERATIONS_CONTROLLER_H_
#define BASE_TASK_COMMON_OPERATIONS_CONTROLLER_H_

#include <stdint.h>

#include <atomic>

#include "base/synchronization/waitable_event.h"

namespace mav_base {
namespace internal {

class OperationsController {
 public:
  // The right to run one operation: true when granted. Its destruction ends
  // the operation. Move-only; may be destroyed on any thread.
  class OperationToken {
   public:
    OperationToken(OperationToken&& other);
    OperationToken& operator=(OperationToken&& other) = delete;
    OperationToken(const OperationToken&) = delete;
    OperationToken& operator=(const OperationToken&) = delete;
    ~OperationToken();

    explicit operator bool() const { return !!outer_; }

   private:
    friend class OperationsController;
    explicit OperationToken(OperationsController* outer) : outer_(outer) {}

    OperationsController* outer_;
  };

  OperationsController();
  ~OperationsController();
  OperationsController(const OperationsController&) = delete;
  OperationsController& operator=(const OperationsController&) = delete;

  // Starts granting operations. True when operations were attempted (and
  // refused) before.
  bool StartAcceptingOperations();

  OperationToken TryBeginOperation();

  // Refuses operations from now on and, when operations were being
  // accepted, blocks until those in flight have ended.
  void ShutdownAndWaitForZeroOperations();

 private:
  // Bit 31: shutting down; bit 30: accepting; bits 0-29: operations counted.
  static constexpr uint32_t kShuttingDownBitMask = uint32_t{1} << 31;
  static constexpr uint32_t kAcceptingOperationsBitMask = uint32_t{1} << 30;
  static constexpr uint32_t kFlagsBitMask =
      kShuttingDownBitMask | kAcceptingOperationsBitMask;
  static constexpr uint32_t kCountBitMask = ~kFlagsBitMask;

  static uint32_t ExtractCount(uint32_t value) { return value & kCountBitMask; }

  void DecrementBy(uint32_t n);

  std::atomic<uint32_t> state_and_count_{0};
  // Signalled when the last operation ends during shutdown.
  WaitableEvent shutdown_complete_{WaitableEvent::ResetPolicy::MANUAL,
                                   WaitableEvent::InitialState::NOT_SIGNALED};
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_COMMON_OPERATIONS_CONTROLLER_H_
