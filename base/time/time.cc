/*
 * Implements the arithmetic and conversions behind the time types, all on signed 64-bit
 * microsecond counts. The operators of durations and instants funnel into one saturating add and
 * one saturating subtract, which treat the two extreme values as infinities. Conversions into Time
 * build a saturating TimeDelta and add it to the Unix epoch; conversions out subtract the epoch
 * offset with clamping. Streaming goes through the same calendar split as the explode calls, which
 * takes a process-wide lock around the C library.
 */
#include "base/time/time.h"

#include <string.h>

#include <cmath>
#include <ostream>

#include "base/logging.h"
#include "base/numerics/checked_math.h"
#include "base/numerics/safe_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/synchronization/lock.h"
#include "shims/corefoundation/cf_date.h"

namespace mav_base {

namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// a - b clamped to the int64 range.
int64_t ClampedSub(int64_t a, int64_t b) {
  int64_t result;
  // Subtraction can overflow only when the operands differ in sign, so the sign of b alone tells
  // which end was passed.
  if (__builtin_sub_overflow(a, b, &result))
    return b < 0 ? kInt64Max : kInt64Min;
  return result;
}

// Division rounding toward minus infinity.
int64_t FloorDiv(int64_t value, int64_t divisor) {
  // C++ division truncates toward zero and the remainder takes the sign of value. For -1 / 1000
  // the quotient is 0 and the remainder -1, giving -1; for -1000 the remainder is 0 and -1 stands.
  // The divisor must be positive.
  const int64_t quotient = value / divisor;
  return (value % divisor < 0) ? quotient - 1 : quotient;
}

// localtime_r/gmtime_r read process-wide time-zone state; keep them to one
// caller at a time. Never destroyed so that late callers still find it.
Lock& ExplodeLock() {
  static Lock* lock = new Lock();
  return *lock;
}

}  // namespace

namespace time_internal {

int64_t SaturatedAdd(int64_t value, TimeDelta delta) {
  const int64_t d = delta.InMicroseconds();
  // Infinities are handled before the addition because they need not overflow: -5 + INT64_MAX
  // would be an ordinary finite number just short of infinity.
  if (d == kInt64Max) {
    CHECK(value > std::numeric_limits<int64_t>::min());
    return kInt64Max;
  }
  if (d == kInt64Min) {
    CHECK(value < std::numeric_limits<int64_t>::max());
    return kInt64Min;
  }
  int64_t result;
  // Addition overflows only when both operands have the same sign, so the sign of d picks the end.
  if (__builtin_add_overflow(value, d, &result))
    return d > 0 ? kInt64Max : kInt64Min;
  return result;
}

// Written out rather than calling SaturatedAdd with a negated delta, since INT64_MIN has no
// positive counterpart.
int64_t SaturatedSub(int64_t value, TimeDelta delta) {
  const int64_t d = delta.InMicroseconds();
  if (d == kInt64Min) {
    CHECK(value > std::numeric_limits<int64_t>::min());
    return kInt64Max;
  }
  if (d == kInt64Max) {
    CHECK(value < std::numeric_limits<int64_t>::max());
    return kInt64Min;
  }
  int64_t result;
  if (__builtin_sub_overflow(value, d, &result))
    return d < 0 ? kInt64Max : kInt64Min;
  return result;
}

}  // namespace time_internal

// TimeDelta -------------------------------------------------------------------

TimeDelta TimeDelta::FromSecondsD(double seconds) {
  // Scaling happens in floating point before the cast, so fractions survive: 0.25 seconds becomes
  // 250000.
  return TimeDelta(saturated_cast<int64_t>(
      seconds * static_cast<double>(kMicrosecondsPerSecond)));
}

TimeDelta TimeDelta::FromMillisecondsD(double ms) {
  return TimeDelta(saturated_cast<int64_t>(
      ms * static_cast<double>(kMicrosecondsPerMillisecond)));
}

double TimeDelta::InSecondsF() const {
  // Without this test an infinite duration would read as a finite 9.2e12 seconds.
  if (is_max())
    return std::numeric_limits<double>::infinity();
  return static_cast<double>(delta_) / kMicrosecondsPerSecond;
}

int64_t TimeDelta::InSeconds() const {
  if (is_max())
    return kInt64Max;
  return delta_ / kMicrosecondsPerSecond;
}

double TimeDelta::InMillisecondsF() const {
  if (is_max())
    return std::numeric_limits<double>::infinity();
  return static_cast<double>(delta_) / kMicrosecondsPerMillisecond;
}

int64_t TimeDelta::InMilliseconds() const {
  if (is_max())
    return kInt64Max;
  return delta_ / kMicrosecondsPerMillisecond;
}

int64_t TimeDelta::InMillisecondsRoundedUp() const {
  if (is_max())
    return kInt64Max;
  const int64_t quotient = delta_ / kMicrosecondsPerMillisecond;
  const int64_t remainder = delta_ - quotient * kMicrosecondsPerMillisecond;
  // Truncation already moves negative values up, so only a positive remainder needs a step: 1500
  // us gives 2, -1500 us gives -1.
  return remainder > 0 ? quotient + 1 : quotient;
}

struct timespec TimeDelta::ToTimeSpec() const {
  struct timespec result = {};
  if (delta_ < kMicrosecondsPerSecond) {
    // Sub-second and negative values go entirely into the nanoseconds. The
    // multiplication saturates: far negative values would overflow.
    int64_t ns;
    // Only values below 1000000 get here, so an overflow can only be on the negative side.
    if (__builtin_mul_overflow(delta_, kNanosecondsPerMicrosecond, &ns))
      ns = kInt64Min;
    result.tv_sec = 0;
    result.tv_nsec = static_cast<long>(ns);
    return result;
  }
  // The remainder form equals microseconds x 1000 - seconds x 10^9 without
  // overflowing for large values.
  result.tv_sec = static_cast<time_t>(InSeconds());
  // For 2500000 us the seconds are 2 and the remainder 500000, giving 500000000 ns.
  result.tv_nsec = static_cast<long>((delta_ % kMicrosecondsPerSecond) *
                                     kNanosecondsPerMicrosecond);
  return result;
}

TimeDelta TimeDelta::operator*(double a) const {
  internal::CheckedNumeric<int64_t> rv(delta_);
  rv *= a;
  if (rv.IsValid())
    return TimeDelta(rv.ValueOrDefault(0));
  // Reached only when the product does not fit. A negative duration times 1e30 has mixed signs and
  // gives Min().
  return ((delta_ < 0) == (a < 0)) ? Max() : Min();
}

TimeDelta TimeDelta::operator/(int a) const {
  internal::CheckedNumeric<int64_t> rv(delta_);
  rv /= a;
  // Invalid for a zero divisor and for INT64_MIN / -1. Five seconds divided by 0 gives Min(), and
  // minus five seconds divided by 0 gives Max().
  if (rv.IsValid())
    return TimeDelta(rv.ValueOrDefault(0));
  // A zero divisor counts as negative.
  return ((delta_ < 0) == (a <= 0)) ? Max() : Min();
}

// Time ------------------------------------------------------------------------

Time Time::FromCFAbsoluteTime(double seconds) {
  if (seconds == 0)
    return Time();
  if (seconds >= std::numeric_limits<double>::infinity())
    return Max();
  // Negative infinity needs no branch: the cast saturates to INT64_MIN, which the addition below
  // treats as an infinite delta, so the result is Min().
  const int64_t us_since_unix_epoch = saturated_cast<int64_t>(
      (seconds + zy_shim::kCFAbsoluteTimeIntervalSince1970) *
      static_cast<double>(TimeDelta::kMicrosecondsPerSecond));
  return UnixEpoch() + TimeDelta::FromMicroseconds(us_since_unix_epoch);
}

Time Time::FromTimeT(time_t tt) {
  // Both special values must be caught before the epoch is added, otherwise 0 would become the
  // Unix epoch.
  if (tt == 0)
    return Time();
  if (tt == std::numeric_limits<time_t>::max())
    return Max();
  return UnixEpoch() + TimeDelta::FromSeconds(tt);
}

Time Time::FromJavaTime(int64_t ms_since_epoch) {
  return UnixEpoch() + TimeDelta::FromMilliseconds(ms_since_epoch);
}

int64_t Time::ToJavaTime() const {
  // The null time is stored as 1601, so without this it would come out as -11644473600000.
  if (is_null())
    return 0;
  if (is_max())
    return kInt64Max;
  // Clamping matters for counts near INT64_MIN, where taking off the offset would overflow. The
  // division truncates, unlike the one in Explode: 1999 us before 1970 gives -1 here but falls in
  // millisecond -2 there.
  return ClampedSub(us_, kTimeTToMicrosecondsOffset) /
         TimeDelta::kMicrosecondsPerMillisecond;
}

void Time::Explode(bool is_local, Exploded* exploded) const {
  const int64_t us = ClampedSub(us_, kTimeTToMicrosecondsOffset);
  // Before 1970 the divisions must round down so that the millisecond stays
  // in 0-999 and the seconds name the right second.
  const int64_t ms = FloorDiv(us, TimeDelta::kMicrosecondsPerMillisecond);
  const int64_t seconds = FloorDiv(ms, TimeDelta::kMillisecondsPerSecond);
  // One microsecond before 1970 gives ms = -1 and seconds = -1, so this is -1 + 1000 = 999, the
  // last millisecond of 1969.
  const int64_t millisecond = ms - seconds * TimeDelta::kMillisecondsPerSecond;

  const time_t tt = static_cast<time_t>(seconds);
  struct tm timestruct;
  // Zeroed so that a year the C library cannot represent gives defined
  // fields rather than stack garbage.
  memset(&timestruct, 0, sizeof(timestruct));
  {
    // The lock covers just the library call; the rest works on locals and the caller's struct.
    AutoLock lock(ExplodeLock());
    if (is_local)
      localtime_r(&tt, &timestruct);
    else
      gmtime_r(&tt, &timestruct);
  }

  // If the conversion failed, the zeroed struct yields year 1900, month 1 and day 0.
  exploded->year = timestruct.tm_year + 1900;
  exploded->month = timestruct.tm_mon + 1;
  exploded->day_of_week = timestruct.tm_wday;
  exploded->day_of_month = timestruct.tm_mday;
  exploded->hour = timestruct.tm_hour;
  exploded->minute = timestruct.tm_min;
  exploded->second = timestruct.tm_sec;
  exploded->millisecond = static_cast<int32_t>(millisecond);
}

std::ostream& operator<<(std::ostream& os, Time time) {
  Time::Exploded exploded;
  // UTC keeps the text independent of the machine's time zone. Microseconds below the millisecond
  // are dropped by rounding down.
  time.UTCExplode(&exploded);
  return os << StringFormat(
             "%04d-%02d-%02d %02d:%02d:%02d.%03d UTC", exploded.year,
             exploded.month, exploded.day_of_month, exploded.hour,
             exploded.minute, exploded.second, exploded.millisecond);
}

}  // namespace mav_base
