// WorkIdProvider: a per-thread counter of units of work, advanced by the
// thread's task loop before each batch of work and before idle work, so that
// an observer can tell that the thread moved on. Made on first use for each
// thread and owned by thread-local storage; used only on its own thread.
#ifndef BASE_THREADING_WORK_ID_PROVIDER_H_
#define BASE_THREADING_WORK_ID_PROVIDER_H_

#include <stdint.h>

namespace mav_base {

class WorkIdProvider {
 public:
  // The calling thread's provider; deleted when the thread ends.
  static WorkIdProvider* GetForCurrentThread();

  WorkIdProvider(const WorkIdProvider&) = delete;
  WorkIdProvider& operator=(const WorkIdProvider&) = delete;
  ~WorkIdProvider() = default;

  uint32_t GetWorkId() const { return work_id_; }
  // Skips 0 when wrapping, so that 0 keeps meaning "no work seen yet".
  void IncrementWorkId();

  void SetCurrentWorkIdForTesting(uint32_t id) { work_id_ = id; }

 private:
  WorkIdProvider() = default;

  uint32_t work_id_ = 0;
};

}  // namespace mav_base

#endif  // BASE_THREADING_WORK_ID_PROVIDER_H_
