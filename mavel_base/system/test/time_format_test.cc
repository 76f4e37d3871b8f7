/*
 * Checks TimeFormat::Format against a table of fixed texts, against the C library's strftime, and
 * from four threads at once. Where the expected text is fixed, a scoped object swaps ICU's
 * process-wide default zone, which Format looks up at each call, and puts the old one back
 * afterwards. The strftime test leaves the host's zone alone and computes its expected text
 * instead.
 */
#include "mavel_base/system/time_format.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace mavel {
namespace {

// Makes `zone` the device's zone (ICU's default) for the object's life.
class ScopedDefaultTimeZone {
 public:
  explicit ScopedDefaultTimeZone(const char* zone)
      : saved_(icu::TimeZone::createDefault()) {
    // ICU takes ownership of the new zone. createTimeZone answers an unknown ID with a zone that
    // behaves like GMT, not with null, so a misspelt name shows up as a wrong text.
    icu::TimeZone::adoptDefault(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
  }
  ~ScopedDefaultTimeZone() { icu::TimeZone::adoptDefault(saved_.release()); }

 private:
  std::unique_ptr<icu::TimeZone> saved_;
};

TEST(TimeFormatTest, FormatsWholeSecondsInTheDeviceZone) {
  struct Case {
    const char* zone;
    int64_t time_ms;
    const char* format;
    const char* text;
  } const kCases[] = {
      {"UTC", 0, "yyyy-MM-dd HH:mm:ss", "1970-01-01 00:00:00"},
      // The milliseconds are dropped; the division truncates toward zero.
      {"UTC", 1500, "yyyy-MM-dd HH:mm:ss", "1970-01-01 00:00:01"},
      {"UTC", 999, "HH:mm:ss.SSS", "00:00:00.000"},
      {"UTC", -1500, "yyyy-MM-dd HH:mm:ss", "1969-12-31 23:59:59"},
      {"UTC", -999, "yyyy-MM-dd HH:mm:ss", "1970-01-01 00:00:00"},
      {"UTC", 1709622489010, "yyyy-MM-dd HH:mm:ss", "2024-03-05 07:08:09"},
      {"UTC", 1709622489010, "yyyyMMdd_HHmmss", "20240305_070809"},
      {"UTC", 951782400000, "EEE, dd MMM yyyy", "Tue, 29 Feb 2000"},
      {"UTC", 0, "yyyy-MM-dd'T'HH:mm:ss'Z'", "1970-01-01T00:00:00Z"},
      {"UTC", 43200000, "h a", "12 PM"},
      {"Asia/Shanghai", 0, "yyyy-MM-dd HH:mm:ss", "1970-01-01 08:00:00"},
      {"America/New_York", 0, "yyyy-MM-dd HH:mm:ss Z",
       "1969-12-31 19:00:00 -0500"},
      // Summer time in the device's zone.
      {"Europe/Berlin", 1719835200000, "HH:mm zzzz",
       "14:00 Central European Summer Time"},
      {"UTC", 0, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.format);
    ScopedDefaultTimeZone zone(c.zone);
    EXPECT_EQ(c.text, TimeFormat::Format(c.time_ms, c.format));
  }
}

TEST(TimeFormatTest, AgreesWithTheCLibraryInTheHostZone) {
  // Both follow the host's zone; compare a few instants.
  const int64_t kTimes[] = {0, 86400000LL * 365 * 30, 1709622489010};
  // The middle instant is 10950 days of 86400000 ms; 30 years of 365 days leave out seven leap
  // days, so it is 1999-12-25 00:00:00 UTC.
  for (int64_t t : kTimes) {
    const time_t seconds = static_cast<time_t>(t / 1000);
    struct tm local;
    ASSERT_NE(nullptr, localtime_r(&seconds, &local));
    char expected[64];
    strftime(expected, sizeof(expected), "%Y-%m-%d %H:%M:%S", &local);
    EXPECT_EQ(expected, TimeFormat::Format(t, "yyyy-MM-dd HH:mm:ss")) << t;
  }
}

TEST(TimeFormatTest, SharedFormatterServesSeveralThreads) {
  ScopedDefaultTimeZone zone("UTC");
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int i = 0; i < 4; ++i) {
    // Even threads use the compact pattern and odd ones the long one, so a pattern leaking from
    // one call into another shows as a mismatch. Each thread writes only its own element of a
    // vector that is never resized, and the counts are read after the joins.
    threads.emplace_back([i, &mismatches] {
      const bool compact = i % 2 == 0;
      const char* format = compact ? "yyyyMMdd_HHmmss" : "yyyy-MM-dd HH:mm:ss";
      const char* expected =
          compact ? "20240305_070809" : "2024-03-05 07:08:09";
      for (int n = 0; n < 200; ++n) {
        if (TimeFormat::Format(1709622489010, format) != expected)
          ++mismatches[i];
      }
    });
  }
  for (auto& t : threads)
    t.join();
  for (int m : mismatches)
    EXPECT_EQ(0, m);
}

}  // namespace
}  // namespace mavel
