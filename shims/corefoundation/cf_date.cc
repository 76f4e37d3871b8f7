#include "shims/corefoundation/cf_date.h"

#include <time.h>

namespace zy_shim {

CFAbsoluteTime CFAbsoluteTimeGetCurrent() {
  struct timespec ts = {};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
    return 0.0;
  // Subtract in integers first so the double keeps sub-microsecond precision.
  const double whole = static_cast<double>(
      ts.tv_sec - static_cast<time_t>(kCFAbsoluteTimeIntervalSince1970));
  return whole + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace zy_shim
