// The engine's network time for timestamps it puts on the wire: the time
// service's clock when it has one, else the local wall clock. Any thread.
#ifndef VEXA_INTERNAL_NTP_TIME_H_
#define VEXA_INTERNAL_NTP_TIME_H_

#include <stdint.h>

namespace vexa {
namespace internal {

// Milliseconds since 1970.
uint64_t GetNtpTime();

}  // namespace internal
}  // namespace vexa

#endif  // VEXA_INTERNAL_NTP_TIME_H_
