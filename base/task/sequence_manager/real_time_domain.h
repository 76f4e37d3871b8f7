// RealTimeDomain: the time domain every sequence manager owns, on the
// manager's tick clock. Created and registered by the manager; its thread,
// except Now(), which posting threads read too.
#ifndef BASE_TASK_SEQUENCE_MANAGER_REAL_TIME_DOMAIN_H_
#define BASE_TASK_SEQUENCE_MANAGER_REAL_TIME_DOMAIN_H_

#include "base/task/sequence_manager/time_domain.h"

namespace mav_base {

class TickClock;

namespace sequence_manager {
namespace internal {

class RealTimeDomain : public TimeDomain {
 public:
  RealTimeDomain();
  RealTimeDomain(const RealTimeDomain&) = delete;
  RealTimeDomain& operator=(const RealTimeDomain&) = delete;
  ~RealTimeDomain() override;

  // TimeDomain:
  LazyNow CreateLazyNow() const override;
  TimeTicks Now() const override;
  Optional<TimeDelta> DelayTillNextTask(LazyNow* lazy_now) override;
  bool MaybeFastForwardToNextTask(bool quit_when_idle_requested) override;
  const char* GetName() const override;

 protected:
  void OnRegisterWithSequenceManager(
      SequenceManagerImpl* sequence_manager) override;

 private:
  const TickClock* tick_clock_ = nullptr;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_REAL_TIME_DOMAIN_H_
