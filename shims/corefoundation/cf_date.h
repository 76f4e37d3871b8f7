// Stand-in for CoreFoundation's absolute-time clock on Linux.
#ifndef SHIMS_COREFOUNDATION_CF_DATE_H_
#define SHIMS_COREFOUNDATION_CF_DATE_H_

namespace zy_shim {

// Seconds relative to 2001-01-01 00:00:00 UTC.
using CFTimeInterval = double;
using CFAbsoluteTime = CFTimeInterval;

// Seconds from 1970-01-01 to 2001-01-01.
inline constexpr CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;

// The wall clock (CLOCK_REALTIME) as CFAbsoluteTime. Thread-safe.
CFAbsoluteTime CFAbsoluteTimeGetCurrent();

}  // namespace zy_shim

#endif  // SHIMS_COREFOUNDATION_CF_DATE_H_
