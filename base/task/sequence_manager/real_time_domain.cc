/*
 * Turns the earliest scheduled run time into a delay on the manager's tick clock, which is null
 * until registration, so registration must precede any clock use.
 */
#include "base/task/sequence_manager/real_time_domain.h"

#include "base/logging.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/time/tick_clock.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

RealTimeDomain::RealTimeDomain() = default;
RealTimeDomain::~RealTimeDomain() = default;

void RealTimeDomain::OnRegisterWithSequenceManager(
    SequenceManagerImpl* sequence_manager) {
  TimeDomain::OnRegisterWithSequenceManager(sequence_manager);
  tick_clock_ = sequence_manager->GetTickClock();
}

LazyNow RealTimeDomain::CreateLazyNow() const {
  return LazyNow(tick_clock_);
}

TimeTicks RealTimeDomain::Now() const {
  return tick_clock_->NowTicks();
}

Optional<TimeDelta> RealTimeDomain::DelayTillNextTask(LazyNow* lazy_now) {
  const Optional<TimeTicks> next_run_time = NextScheduledRunTime();
  if (!next_run_time)
    return nullopt;
  // Asked only once something is scheduled, so an empty domain costs no clock reading.
  const TimeTicks now = lazy_now->Now();
  // Overdue gives zero, not a negative delay: due at 100, now 130 yields 0, now 70 yields 30.
  if (now >= *next_run_time)
    return TimeDelta();
  return *next_run_time - now;
}

bool RealTimeDomain::MaybeFastForwardToNextTask(bool quit_when_idle_requested) {
  // Real time cannot be skipped ahead.
  return false;
}

const char* RealTimeDomain::GetName() const {
  return "RealTimeDomain";
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
