/*
 * Checks how Time converts to and from other time scales, splits into calendar fields, prints
 * itself and does arithmetic. Tables give instants as microseconds from 1970, and a shared helper
 * shifts them to the 1601-based count that Time stores. The cases concentrate on null, infinity,
 * overflow and instants before 1970, where rounding and special values matter. The local-time and
 * current-time tests take their expectations from the C library instead, so they hold in whatever
 * zone and at whatever moment they run.
 */
#include "base/time/time.h"

#include <time.h>

#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "base/time/time_override.h"

namespace mav_base {
namespace time_test {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// An input of 0 gives the Unix epoch, while -11644473600000000 lands on internal value 0, which is
// the null time. The addition saturates, so extreme inputs clamp.
Time FromUnixMicroseconds(int64_t us) {
  return Time::UnixEpoch() + TimeDelta::FromMicroseconds(us);
}

TEST(TimeTest, UnixEpochIsTheWindowsOffset) {
  // The constant is 11644473600000000 in decimal: 134774 days of 86400 seconds from 1601-01-01 to
  // 1970-01-01, in microseconds.
  EXPECT_EQ(INT64_C(0x295E9648864000),
            Time::UnixEpoch().ToDeltaSinceWindowsEpoch().InMicroseconds());
  EXPECT_EQ(TimeDelta::FromMicroseconds(42),
            Time::FromDeltaSinceWindowsEpoch(TimeDelta::FromMicroseconds(42))
                .ToDeltaSinceWindowsEpoch());
}

// In the saturating case kMax / 1000 is 9223372036854775 seconds, but only 9223372036854 fit in a
// microsecond count. The factory therefore yields an infinite delta, and adding that to the epoch
// gives Max().
TEST(TimeTest, FromTimeTAndJavaTime) {
  struct Case {
    const char* name;
    Time time;
    Time expected;
  } const kCases[] = {
      {"time_t 0 is null, not the epoch", Time::FromTimeT(0), Time()},
      {"time_t 1", Time::FromTimeT(1), FromUnixMicroseconds(1000000)},
      {"time_t -1", Time::FromTimeT(-1), FromUnixMicroseconds(-1000000)},
      {"largest time_t", Time::FromTimeT(std::numeric_limits<time_t>::max()),
       Time::Max()},
      {"huge time_t saturates", Time::FromTimeT(kMax / 1000), Time::Max()},
      {"java 0 is the epoch", Time::FromJavaTime(0), Time::UnixEpoch()},
      {"java 1500", Time::FromJavaTime(1500), FromUnixMicroseconds(1500000)},
      {"java -1", Time::FromJavaTime(-1), FromUnixMicroseconds(-1000)},
      {"java max", Time::FromJavaTime(kMax), Time::Max()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Raw counts are compared because the stream operator prints milliseconds only and would hide
    // a difference of a few microseconds.
    EXPECT_EQ(c.expected.ToInternalValue(), c.time.ToInternalValue());
  }
  EXPECT_TRUE(Time::FromTimeT(0).is_null());
}

// The null time and the Unix epoch both give 0, so a null time does not survive a round trip
// through Java time.
TEST(TimeTest, ToJavaTime) {
  struct Case {
    Time time;
    int64_t java;
  } const kCases[] = {
      {Time(), 0},
      {Time::Max(), kMax},
      {Time::UnixEpoch(), 0},
      {FromUnixMicroseconds(1999), 1},
      {FromUnixMicroseconds(-1999), -1},  // truncated toward zero
      {Time::FromJavaTime(1709622489010), 1709622489010},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.time.ToInternalValue());
    EXPECT_EQ(c.java, c.time.ToJavaTime());
  }
}

// The scale starts at 2001-01-01, 978307200 seconds after 1970, yet an exact 0.0 means null. The
// fractions .5 and .25 are exact in binary, so the results can be compared to the microsecond.
TEST(TimeTest, FromCFAbsoluteTime) {
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    Time expected;
  } const kCases[] = {
      {0.0, Time()},
      {kInf, Time::Max()},
      {-kInf, Time::Min()},
      {-978307200.0, Time::UnixEpoch()},
      {1.5, FromUnixMicroseconds(978307201500000)},
      {-978307201.25, FromUnixMicroseconds(-1250000)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(c.expected.ToInternalValue(),
              Time::FromCFAbsoluteTime(c.seconds).ToInternalValue());
  }
}

// Expected fields follow the struct order, with day of week before day of month: {1969, 12, 3, 31,
// ...} is Wednesday the 31st. The rows include a leap day, the first second past a signed 32-bit
// time_t, and 1601-01-01, which is the null time and still splits normally.
TEST(TimeTest, UTCExplode) {
  struct Case {
    int64_t unix_us;
    Time::Exploded expected;
  } const kCases[] = {
      // One millisecond before the epoch rounds down, not toward zero.
      {-1000, {1969, 12, 3, 31, 23, 59, 59, 999}},
      {-1, {1969, 12, 3, 31, 23, 59, 59, 999}},
      {0, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {999, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {1709622489010000, {2024, 3, 2, 5, 7, 8, 9, 10}},
      {951868799999000, {2000, 2, 2, 29, 23, 59, 59, 999}},
      {2147483648000000, {2038, 1, 2, 19, 3, 14, 8, 0}},
      {-2208988800000000, {1900, 1, 1, 1, 0, 0, 0, 0}},
      {-11644473600000000, {1601, 1, 1, 1, 0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.unix_us);
    Time::Exploded e;
    FromUnixMicroseconds(c.unix_us).UTCExplode(&e);
    EXPECT_EQ(c.expected.year, e.year);
    EXPECT_EQ(c.expected.month, e.month);
    EXPECT_EQ(c.expected.day_of_week, e.day_of_week);
    EXPECT_EQ(c.expected.day_of_month, e.day_of_month);
    EXPECT_EQ(c.expected.hour, e.hour);
    EXPECT_EQ(c.expected.minute, e.minute);
    EXPECT_EQ(c.expected.second, e.second);
    EXPECT_EQ(c.expected.millisecond, e.millisecond);
  }
}

TEST(TimeTest, LocalExplodeAgreesWithLocaltime) {
  const time_t tt = 1709622489;
  struct tm expected;
  // An assertion rather than an expectation, because the fields of expected are unset if the
  // conversion fails.
  ASSERT_NE(nullptr, localtime_r(&tt, &expected));
  Time::Exploded e;
  (Time::FromTimeT(tt) + TimeDelta::FromMilliseconds(123)).LocalExplode(&e);
  // struct tm counts years from 1900 and months from 0, hence the two corrections.
  EXPECT_EQ(expected.tm_year + 1900, e.year);
  EXPECT_EQ(expected.tm_mon + 1, e.month);
  EXPECT_EQ(expected.tm_mday, e.day_of_month);
  EXPECT_EQ(expected.tm_wday, e.day_of_week);
  EXPECT_EQ(expected.tm_hour, e.hour);
  EXPECT_EQ(expected.tm_min, e.minute);
  EXPECT_EQ(expected.tm_sec, e.second);
  EXPECT_EQ(123, e.millisecond);
}

TEST(TimeTest, StreamsUtcText) {
  struct Case {
    int64_t unix_us;
    const char* text;
  } const kCases[] = {
      {1709622489010000, "2024-03-05 07:08:09.010 UTC"},
      {-1000, "1969-12-31 23:59:59.999 UTC"},
      {0, "1970-01-01 00:00:00.000 UTC"},
  };
  for (const auto& c : kCases) {
    std::ostringstream os;
    os << FromUnixMicroseconds(c.unix_us);
    // os.str() is a std::string, so this compares the characters and not the pointers.
    EXPECT_EQ(c.text, os.str());
  }
}

TEST(TimeTest, NowReadsTheWallClock) {
  // With another clock function installed, the bounds below would prove nothing about the real
  // clock.
  EXPECT_EQ(internal::g_time_now_function, &subtle::TimeNowIgnoringOverride);
  // Bounded by the precise wall clock: time() reads a coarse copy of it that
  // may still show the last second just after the clock turned.
  auto wall_clock = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return FromUnixMicroseconds(static_cast<int64_t>(ts.tv_sec) * 1000000 +
                                ts.tv_nsec / 1000);
  };
  // The three reads must stay in this order, since the outer two form the bounds for the middle
  // one.
  const Time before = wall_clock();
  const Time now = Time::Now();
  const Time after = wall_clock();
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

TEST(TimeTest, DifferenceOfInstants) {
  const Time a = Time::FromJavaTime(5000);
  const Time b = Time::FromJavaTime(2000);
  EXPECT_EQ(TimeDelta::FromSeconds(3), a - b);
  EXPECT_EQ(TimeDelta::FromSeconds(-3), b - a);
  EXPECT_EQ(b, a - TimeDelta::FromSeconds(3));
  Time c = b;
  // The compound operators must change c in place; going forward and back by 3 seconds returns it
  // exactly to b.
  c += TimeDelta::FromSeconds(3);
  EXPECT_EQ(a, c);
  c -= TimeDelta::FromSeconds(3);
  EXPECT_EQ(b, c);
}

}  // namespace
}  // namespace time_test
}  // namespace mav_base
