#include "testing/simple_test_tick_clock.h"

#include "base/logging.h"

namespace mav_base {

SimpleTestTickClock::SimpleTestTickClock() = default;
SimpleTestTickClock::~SimpleTestTickClock() = default;

TimeTicks SimpleTestTickClock::NowTicks() const {
  return TimeTicks::FromInternalValue(now_us_.load());
}

int64_t SimpleTestTickClock::NowMs() const {
  return now_us_.load() / TimeDelta::kMicrosecondsPerMillisecond;
}

void SimpleTestTickClock::Advance(TimeDelta delta) {
  CHECK_GE(delta.InMicroseconds(), 0);
  now_us_.fetch_add(delta.InMicroseconds());
}

void SimpleTestTickClock::AdvanceTo(TimeTicks ticks) {
  int64_t now = now_us_.load();
  const int64_t target = ticks.ToInternalValue();
  while (target > now && !now_us_.compare_exchange_weak(now, target)) {
  }
}

void SimpleTestTickClock::SetNowTicks(TimeTicks ticks) {
  now_us_.store(ticks.ToInternalValue());
}

}  // namespace mav_base
