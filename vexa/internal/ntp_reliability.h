// Whether the network time is reliable, which decides the send-time TLV a
// media packet carries (10003 when it is, 10001 when it is not). The time
// service answers through one replaceable function; until it is joined the
// answer is "not reliable", as it is before a first sync. Tests and the
// probe tool install their own answer. Any thread.
#ifndef VEXA_INTERNAL_NTP_RELIABILITY_H_
#define VEXA_INTERNAL_NTP_RELIABILITY_H_

#include <stdint.h>

namespace vexa {
namespace internal {

using NtpReliabilityFunction = bool (*)();

// True when the time service has a sync result.
bool GetIsNtpResultReliable();

// Installs the function that answers GetIsNtpResultReliable; null restores
// the default ("not reliable").
void SetNtpReliabilityFunction(NtpReliabilityFunction function);

// The network time in microseconds since 1970, 0 while there is none; the
// time service answers through the same kind of replaceable function.
using NtpTimestampFunction = int64_t (*)();
int64_t GetNtpTimestamp1970Us();
void SetNtpTimestampFunction(NtpTimestampFunction function);

}  // namespace internal
}  // namespace vexa

#endif  // VEXA_INTERNAL_NTP_RELIABILITY_H_
