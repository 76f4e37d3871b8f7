/*
 * Lets a LazyNow move and read its clock on demand.
 */
#include "base/task/sequence_manager/lazy_now.h"

#include "base/logging.h"
#include "base/time/tick_clock.h"

namespace mav_base {
namespace sequence_manager {

LazyNow::LazyNow(LazyNow&& other)
    : tick_clock_(other.tick_clock_),
      has_now_(other.has_now_),
      now_(other.now_) {
  // The source keeps neither clock nor time, so calling its Now() afterwards fails the CHECK in
  // ReadClock().
  other.tick_clock_ = nullptr;
  other.has_now_ = false;
}

void LazyNow::ReadClock() {
  CHECK(tick_clock_);
  now_ = tick_clock_->NowTicks();
  has_now_ = true;
}

}  // namespace sequence_manager
}  // namespace mav_base
