// Time values of the whole system: TimeDelta (a duration), Time (a wall-clock
// instant), TimeTicks (an instant of the monotonic clock) and ThreadTicks
// (per-thread CPU time, which reads 0 on this platform).
//
// Each is one signed 64-bit count of microseconds. The largest value stands
// for an infinitely distant time, and arithmetic saturates there instead of
// wrapping. They are plain values: copy them freely, use them on any thread.
#ifndef BASE_TIME_TIME_H_
#define BASE_TIME_TIME_H_

#include <stdint.h>
#include <time.h>

#include <compare>
#include <iosfwd>
#include <limits>

namespace mav_base {

class TimeDelta;

namespace time_internal {

// value + delta, where a delta of INT64_MAX / INT64_MIN is +/- infinity and a
// finite overflow clamps. Adding infinities of opposite sign is fatal.
int64_t SaturatedAdd(int64_t value, TimeDelta delta);
// The mirror of SaturatedAdd.
int64_t SaturatedSub(int64_t value, TimeDelta delta);

}  // namespace time_internal

class TimeDelta {
 public:
  static constexpr int64_t kNanosecondsPerMicrosecond = 1000;
  static constexpr int64_t kMicrosecondsPerMillisecond = 1000;
  static constexpr int64_t kMicrosecondsPerSecond = 1000000;
  static constexpr int64_t kMillisecondsPerSecond = 1000;
  static constexpr int64_t kNanosecondsPerSecond = 1000000000;

  constexpr TimeDelta() = default;

  // Integer factories saturate at Max() / Min().
  static constexpr TimeDelta FromSeconds(int64_t seconds) {
    return FromProduct(seconds, kMicrosecondsPerSecond);
  }
  static constexpr TimeDelta FromMilliseconds(int64_t ms) {
    return FromProduct(ms, kMicrosecondsPerMillisecond);
  }
  static constexpr TimeDelta FromMicroseconds(int64_t us) {
    return TimeDelta(us);
  }
  static constexpr TimeDelta FromNanoseconds(int64_t ns) {
    return TimeDelta(ns / kNanosecondsPerMicrosecond);
  }
  // Truncated toward zero; out-of-range values saturate, NaN gives zero.
  static TimeDelta FromSecondsD(double seconds);
  static TimeDelta FromMillisecondsD(double ms);

  static constexpr TimeDelta FromInternalValue(int64_t us) {
    return TimeDelta(us);
  }
  constexpr int64_t ToInternalValue() const { return delta_; }

  // +infinity and -infinity.
  static constexpr TimeDelta Max() {
    return TimeDelta(std::numeric_limits<int64_t>::max());
  }
  static constexpr TimeDelta Min() {
    return TimeDelta(std::numeric_limits<int64_t>::min());
  }

  constexpr bool is_zero() const { return delta_ == 0; }
  constexpr bool is_max() const {
    return delta_ == std::numeric_limits<int64_t>::max();
  }
  constexpr bool is_min() const {
    return delta_ == std::numeric_limits<int64_t>::min();
  }

  // Conversions truncate toward zero; Max() converts to the largest value
  // (or +infinity for the floating forms).
  double InSecondsF() const;
  int64_t InSeconds() const;
  double InMillisecondsF() const;
  int64_t InMilliseconds() const;
  // Rounded toward +infinity.
  int64_t InMillisecondsRoundedUp() const;
  constexpr int64_t InMicroseconds() const { return delta_; }
  struct timespec ToTimeSpec() const;

  TimeDelta operator+(TimeDelta other) const {
    return TimeDelta(time_internal::SaturatedAdd(delta_, other));
  }
  TimeDelta operator-(TimeDelta other) const {
    return TimeDelta(time_internal::SaturatedSub(delta_, other));
  }
  TimeDelta& operator+=(TimeDelta other) { return *this = *this + other; }
  TimeDelta& operator-=(TimeDelta other) { return *this = *this - other; }

  // On overflow: +infinity when the operands have the same sign, -infinity
  // otherwise. For division a divisor of 0 or less counts as negative.
  TimeDelta operator*(double a) const;
  TimeDelta operator/(int a) const;
  TimeDelta& operator*=(double a) { return *this = *this * a; }
  TimeDelta& operator/=(int a) { return *this = *this / a; }

  friend constexpr bool operator==(TimeDelta, TimeDelta) = default;
  friend constexpr auto operator<=>(TimeDelta, TimeDelta) = default;

 private:
  constexpr explicit TimeDelta(int64_t delta_us) : delta_(delta_us) {}

  static constexpr TimeDelta FromProduct(int64_t value, int64_t factor) {
    if (value > std::numeric_limits<int64_t>::max() / factor)
      return Max();
    if (value < std::numeric_limits<int64_t>::min() / factor)
      return Min();
    return TimeDelta(value * factor);
  }

  int64_t delta_ = 0;
};

inline TimeDelta operator*(double a, TimeDelta delta) {
  return delta * a;
}

namespace time_internal {

// The shared part of Time, TimeTicks and ThreadTicks. 0 is the null instant
// and INT64_MAX the maximum (infinitely late) one.
template <class TimeClass>
class TimeBase {
 public:
  static constexpr TimeClass Max() {
    return TimeClass(std::numeric_limits<int64_t>::max());
  }
  static constexpr TimeClass Min() {
    return TimeClass(std::numeric_limits<int64_t>::min());
  }
  static constexpr TimeClass FromInternalValue(int64_t us) {
    return TimeClass(us);
  }

  constexpr bool is_null() const { return us_ == 0; }
  constexpr bool is_max() const {
    return us_ == std::numeric_limits<int64_t>::max();
  }
  constexpr int64_t ToInternalValue() const { return us_; }

  TimeClass operator+(TimeDelta delta) const {
    return TimeClass(SaturatedAdd(us_, delta));
  }
  TimeClass operator-(TimeDelta delta) const {
    return TimeClass(SaturatedSub(us_, delta));
  }
  TimeClass& operator+=(TimeDelta delta) {
    return static_cast<TimeClass&>(*this = (*this + delta));
  }
  TimeClass& operator-=(TimeDelta delta) {
    return static_cast<TimeClass&>(*this = (*this - delta));
  }

  // The difference of two instants, clamped to the range of TimeDelta.
  TimeDelta operator-(TimeClass other) const {
    int64_t difference;
    if (__builtin_sub_overflow(us_, other.us_, &difference)) {
      difference = us_ < 0 ? std::numeric_limits<int64_t>::min()
                           : std::numeric_limits<int64_t>::max();
    }
    return TimeDelta::FromMicroseconds(difference);
  }

  friend constexpr bool operator==(TimeBase, TimeBase) = default;
  friend constexpr auto operator<=>(TimeBase, TimeBase) = default;

 protected:
  constexpr explicit TimeBase(int64_t us) : us_(us) {}

  int64_t us_;
};

}  // namespace time_internal

// A wall-clock instant: microseconds since 1601-01-01 00:00:00 UTC.
class Time : public time_internal::TimeBase<Time> {
 public:
  static constexpr int64_t kTimeTToMicrosecondsOffset =
      INT64_C(11644473600000000);  // 0x295E9648864000

  // Calendar fields. Month 1-12, day of week 0 (Sunday) to 6, day of month
  // 1-31, hour 0-23, millisecond 0-999.
  struct Exploded {
    int32_t year;
    int32_t month;
    int32_t day_of_week;
    int32_t day_of_month;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
  };

  constexpr Time() : TimeBase(0) {}

  static Time Now();
  static constexpr Time UnixEpoch() { return Time(kTimeTToMicrosecondsOffset); }

  // 0 gives the null time; +infinity or more gives Max().
  static Time FromCFAbsoluteTime(double seconds);
  // 0 gives the null time (not the Unix epoch); the largest time_t gives
  // Max().
  static Time FromTimeT(time_t tt);
  // Milliseconds since the Unix epoch; 0 gives the Unix epoch.
  static Time FromJavaTime(int64_t ms_since_epoch);
  // The null time gives 0, Max() gives INT64_MAX.
  int64_t ToJavaTime() const;

  static constexpr Time FromDeltaSinceWindowsEpoch(TimeDelta delta) {
    return Time(delta.InMicroseconds());
  }
  constexpr TimeDelta ToDeltaSinceWindowsEpoch() const {
    return TimeDelta::FromMicroseconds(us_);
  }

  // Splits into calendar fields in local time (is_local) or UTC. The fields
  // are not validated.
  void Explode(bool is_local, Exploded* exploded) const;
  void LocalExplode(Exploded* exploded) const { Explode(true, exploded); }
  void UTCExplode(Exploded* exploded) const { Explode(false, exploded); }

 private:
  friend class time_internal::TimeBase<Time>;
  constexpr explicit Time(int64_t us) : TimeBase(us) {}
};

// "YYYY-MM-DD hh:mm:ss.mmm UTC".
std::ostream& operator<<(std::ostream& os, Time time);

// An instant of the monotonic clock (time since boot); no calendar meaning.
class TimeTicks : public time_internal::TimeBase<TimeTicks> {
 public:
  constexpr TimeTicks() : TimeBase(0) {}

  static TimeTicks Now();
  // Whole milliseconds of the same clock.
  static int64_t NowMs();
  // The ticks value of the Unix epoch, computed once per process.
  static TimeTicks UnixEpoch();

 private:
  friend class time_internal::TimeBase<TimeTicks>;
  constexpr explicit TimeTicks(int64_t us) : TimeBase(us) {}
};

// Per-thread CPU time. Not measured on this platform: Now() is always null.
class ThreadTicks : public time_internal::TimeBase<ThreadTicks> {
 public:
  constexpr ThreadTicks() : TimeBase(0) {}

  static ThreadTicks Now();

 private:
  friend class time_internal::TimeBase<ThreadTicks>;
  constexpr explicit ThreadTicks(int64_t us) : TimeBase(us) {}
};

}  // namespace mav_base

#endif  // BASE_TIME_TIME_H_
