// time-utc SECONDS[.fraction]: the UTC calendar form of an instant given as
// seconds since the Unix epoch.
#include <stdint.h>
#include <stdio.h>

#include <iostream>

#include "base/numerics/checked_math.h"
#include "base/time/time.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

// Parses [-]DIGITS[.DIGITS] into microseconds; digits past the sixth
// decimal are dropped. False for anything else or out of range.
bool ParseSeconds(const std::string& text, int64_t* us_out) {
  size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative)
    ++i;

  mav_base::internal::CheckedNumeric<int64_t> seconds(0);
  const size_t int_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    seconds *= 10;
    seconds += text[i] - '0';
    ++i;
  }
  if (i == int_start)
    return false;

  int64_t fraction_us = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const size_t fraction_start = i;
    int64_t scale = 100000;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      fraction_us += (text[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == fraction_start)
      return false;
  }
  if (i != text.size())
    return false;

  mav_base::internal::CheckedNumeric<int64_t> us = seconds * 1000000;
  us += fraction_us;
  if (negative)
    us *= -1;
  if (!us.IsValid())
    return false;
  *us_out = us.ValueOrDefault(0);
  return true;
}

}  // namespace

int RunTimeUtc(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return UsageError("time-utc");

  int64_t us = 0;
  if (!ParseSeconds(args[0], &us)) {
    fprintf(stderr, "kora-probe time-utc: not a number of seconds: %s\n",
            args[0].c_str());
    return 2;
  }
  const mav_base::Time time =
      mav_base::Time::UnixEpoch() + mav_base::TimeDelta::FromMicroseconds(us);
  std::cout << time << std::endl;
  return 0;
}

}  // namespace kora_probe
