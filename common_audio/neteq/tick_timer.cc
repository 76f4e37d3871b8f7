/*
 * Measures elapsed time against a tick counter or, where a clock gave a time at the start, against
 * that clock. A Stopwatch records both at construction and on Restart, and whether start_ms_ is
 * set decides which one it reads until the next Restart. A Countdown is a Stopwatch with a tick
 * limit, so it follows the same choice.
 */
#include "common_audio/neteq/tick_timer.h"

#include <limits>

namespace mav_webrtc {

TickTimer::Stopwatch::Stopwatch(const TickTimer& ticktimer)
    : ticktimer_(ticktimer),
      starttick_(ticktimer.ticks()),
      start_ms_(ticktimer.NowMs()) {}

// With a clock, the ms become whole ticks, rounded down: 25 ms at 10 ms per tick are 2 ticks.
uint64_t TickTimer::Stopwatch::ElapsedTicks() const {
  if (start_ms_)
    return ElapsedMs() / static_cast<uint64_t>(ticktimer_.ms_per_tick());
  return ticktimer_.ticks() - starttick_;
}

uint64_t TickTimer::Stopwatch::ElapsedMs() const {
  if (start_ms_) {
    const std::optional<int64_t> now = ticktimer_.NowMs();
    // A clock that gives nothing or has stepped back counts as no time elapsed; a negative
    // difference would turn huge in the unsigned cast.
    if (!now || *now < *start_ms_)
      return 0;
    return static_cast<uint64_t>(*now - *start_ms_);
  }
  const uint64_t elapsed_ticks = ticktimer_.ticks() - starttick_;
  const uint64_t ms_per_tick = static_cast<uint64_t>(ticktimer_.ms_per_tick());
  // Saturates instead of wrapping. The division is defined because the constructor keeps
  // ms_per_tick at 1 or more.
  return elapsed_ticks < std::numeric_limits<uint64_t>::max() / ms_per_tick
             ? elapsed_ticks * ms_per_tick
             : std::numeric_limits<uint64_t>::max();
}

void TickTimer::Stopwatch::Restart() {
  starttick_ = ticktimer_.ticks();
  start_ms_ = ticktimer_.NowMs();
}

TickTimer::Countdown::Countdown(const TickTimer& ticktimer,
                                uint64_t ticks_to_count)
    : stopwatch_(ticktimer.GetNewStopwatch()), stop_ticks_(ticks_to_count) {}

TickTimer::Countdown::~Countdown() = default;

void TickTimer::Countdown::Restart(uint64_t ticks_to_count) {
  stopwatch_->Restart();
  stop_ticks_ = ticks_to_count;
}

bool TickTimer::Countdown::Finished() const {
  return stopwatch_->ElapsedTicks() >= stop_ticks_;
}

TickTimer::TickTimer() : TickTimer(10) {}

TickTimer::TickTimer(int ms_per_tick, const Clock* clock)
    : ms_per_tick_(ms_per_tick > 0 ? ms_per_tick : 1), clock_(clock) {}

TickTimer::~TickTimer() = default;

std::optional<int64_t> TickTimer::NowMs() const {
  if (!clock_)
    return std::nullopt;
  return clock_->NowMs();
}

std::unique_ptr<TickTimer::Stopwatch> TickTimer::GetNewStopwatch() const {
  return std::make_unique<Stopwatch>(*this);
}

std::unique_ptr<TickTimer::Countdown> TickTimer::GetNewCountdown(
    uint64_t ticks_to_count) const {
  return std::make_unique<Countdown>(*this, ticks_to_count);
}

}  // namespace mav_webrtc
