// EnqueueOrder: the position of a task in the order in which tasks reached
// their work queues, shared by all queues of one sequence manager. 0 means
// none (a delayed task not yet due, or no fence) and 1 is the fence that
// blocks everything; real orders start at 2. The generator hands out
// sequence numbers of posted tasks, enqueue orders of delayed tasks that
// come due and fence values from one counter, so that all of them increase
// in the order they were drawn. The generator is owned by the manager and
// may be drawn from on any thread; orders are plain values.
#ifndef BASE_TASK_SEQUENCE_MANAGER_ENQUEUE_ORDER_H_
#define BASE_TASK_SEQUENCE_MANAGER_ENQUEUE_ORDER_H_

#include <stdint.h>

#include <atomic>

namespace mav_base {
namespace sequence_manager {
namespace internal {

class EnqueueOrder {
 public:
  constexpr EnqueueOrder() = default;

  static constexpr EnqueueOrder none() { return EnqueueOrder(kNone); }
  static constexpr EnqueueOrder blocking_fence() {
    return EnqueueOrder(kBlockingFence);
  }
  static constexpr EnqueueOrder FromIntForTesting(uint64_t value) {
    return EnqueueOrder(value);
  }

  // Orders compare as numbers.
  constexpr operator uint64_t() const { return value_; }

 private:
  friend class EnqueueOrderGenerator;

  static constexpr uint64_t kNone = 0;
  static constexpr uint64_t kBlockingFence = 1;

  constexpr explicit EnqueueOrder(uint64_t value) : value_(value) {}

  uint64_t value_ = kNone;
};

class EnqueueOrderGenerator {
 public:
  static constexpr uint64_t kFirst = 2;

  EnqueueOrderGenerator() = default;
  EnqueueOrderGenerator(const EnqueueOrderGenerator&) = delete;
  EnqueueOrderGenerator& operator=(const EnqueueOrderGenerator&) = delete;

  // Only uniqueness and increase matter, not ordering against other memory.
  EnqueueOrder GenerateNext() {
    return EnqueueOrder(counter_.fetch_add(1, std::memory_order_relaxed));
  }

 private:
  // On a line of its own (the class is one line long): every post draws
  // from it, while the manager's thread reads the fields around it.
  alignas(64) std::atomic<uint64_t> counter_{kFirst};
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_ENQUEUE_ORDER_H_
