// RandInt: uniform random integers from one process-wide Mersenne Twister,
// for jitter, back-off and the start of sequence numbers. It is predictable
// and must never give keys, IVs or tokens: those come from OpenSSL's random
// bytes. Safe on any thread.
#ifndef BASE_RAND_UTIL_H_
#define BASE_RAND_UTIL_H_

namespace mav_base {

// A uniform integer in [min, max], both included; min must not exceed max.
int RandInt(int min, int max);

}  // namespace mav_base

#endif  // BASE_RAND_UTIL_H_
