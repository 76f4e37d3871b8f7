// The time stamp of a signal request: wall-clock milliseconds since 1970,
// raised to one more than the previous stamp when the clock has not moved,
// so that stamps strictly increase across the process. Any thread.
#ifndef VEXA_SIGNAL_REQUEST_TIME_H_
#define VEXA_SIGNAL_REQUEST_TIME_H_

#include <stdint.h>

namespace vexa {

uint64_t GetRequestTime();

namespace internal {
// The same from a given clock reading, for tests.
uint64_t GetRequestTimeAt(uint64_t now_ms);
}  // namespace internal

}  // namespace vexa

#endif  // VEXA_SIGNAL_REQUEST_TIME_H_
