// TimeFormat: turns a time in milliseconds since the Unix epoch into text
// with a date-format pattern ("yyyy-MM-dd HH:mm:ss", "yyyyMMdd_HHmmss" …),
// in the device's time zone, with the Gregorian calendar and the fixed
// en_US_POSIX locale (English names, ASCII digits whatever the user's
// locale).
//
// One shared formatter serves every call; a lock makes Format safe to call
// on any thread.
#ifndef MAVEL_BASE_SYSTEM_TIME_FORMAT_H_
#define MAVEL_BASE_SYSTEM_TIME_FORMAT_H_

#include <stdint.h>

#include <string>

namespace mavel {

class TimeFormat {
 public:
  TimeFormat() = delete;

  // Whole seconds of `time_ms` only: the division truncates toward zero,
  // so -1500 is one second before the epoch.
  static std::string Format(int64_t time_ms, const std::string& format);
};

}  // namespace mavel

#endif  // MAVEL_BASE_SYSTEM_TIME_FORMAT_H_
