// TickTimer: the jitter-buffer core's clock, advanced by its owner once per
// 10 ms output block, with stopwatches and countdowns read against it. An
// optional millisecond clock replaces the ticks where one is given. Owned
// by its jitter buffer, which serialises all calls; stopwatches must not
// outlive their timer.
#ifndef COMMON_AUDIO_NETEQ_TICK_TIMER_H_
#define COMMON_AUDIO_NETEQ_TICK_TIMER_H_

#include <stdint.h>

#include <memory>
#include <optional>

namespace mav_webrtc {

class TickTimer {
 public:
  // A source of the current time in ms; may have nothing to give.
  class Clock {
   public:
    virtual ~Clock() = default;
    virtual std::optional<int64_t> NowMs() const = 0;
  };

  class Stopwatch {
   public:
    explicit Stopwatch(const TickTimer& ticktimer);
    uint64_t ElapsedTicks() const;
    uint64_t ElapsedMs() const;
    // Starts again from now, without a new object.
    void Restart();

   private:
    const TickTimer& ticktimer_;
    uint64_t starttick_;
    std::optional<int64_t> start_ms_;
  };

  class Countdown {
   public:
    Countdown(const TickTimer& ticktimer, uint64_t ticks_to_count);
    ~Countdown();
    bool Finished() const;
    // Counts `ticks_to_count` from now, without a new object.
    void Restart(uint64_t ticks_to_count);

   private:
    const std::unique_ptr<Stopwatch> stopwatch_;
    uint64_t stop_ticks_;
  };

  TickTimer();
  explicit TickTimer(int ms_per_tick, const Clock* clock = nullptr);
  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;
  ~TickTimer();

  void Increment() { ++ticks_; }
  void Increment(uint64_t x) { ticks_ += x; }
  uint64_t ticks() const { return ticks_; }
  int ms_per_tick() const { return ms_per_tick_; }
  // The clock's time, or nothing without a clock.
  std::optional<int64_t> NowMs() const;

  std::unique_ptr<Stopwatch> GetNewStopwatch() const;
  std::unique_ptr<Countdown> GetNewCountdown(uint64_t ticks_to_count) const;

 private:
  uint64_t ticks_ = 0;
  const int ms_per_tick_;
  const Clock* const clock_;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_TICK_TIMER_H_
