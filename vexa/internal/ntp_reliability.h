// Whether the network time is reliable, which decides the send-time TLV a
// media packet carries (10003 when it is, 10001 when it is not), and the
// network time itself. Both come from the time service (NtpService): not
// reliable and no time before its first sync. Tests and the probe tool
// install their own answers through the replaceable functions. Any thread.
#ifndef VEXA_INTERNAL_NTP_RELIABILITY_H_
#define VEXA_INTERNAL_NTP_RELIABILITY_H_

#include <stdint.h>

namespace vexa {
namespace internal {

using NtpReliabilityFunction = bool (*)();

// True when the time service's last measurement succeeded.
bool GetIsNtpResultReliable();

// Installs the function that answers GetIsNtpResultReliable; null restores
// the time service's answer.
void SetNtpReliabilityFunction(NtpReliabilityFunction function);

// The network time in microseconds since 1970, 0 while there is none;
// replaceable the same way.
using NtpTimestampFunction = int64_t (*)();
int64_t GetNtpTimestamp1970Us();
void SetNtpTimestampFunction(NtpTimestampFunction function);

}  // namespace internal
}  // namespace vexa

#endif  // VEXA_INTERNAL_NTP_RELIABILITY_H_
