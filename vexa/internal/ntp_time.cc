/*
 * Cuts the time service's microseconds down to whole milliseconds, and takes a value of zero or
 * less as no network time.
 */
#include "vexa/internal/ntp_time.h"

#include "base/time/time.h"
#include "mavel_base/ntp_service.h"

namespace vexa {
namespace internal {

uint64_t GetNtpTime() {
  const int64_t us = mavel::NtpService::GetInstance()->GetNtpTimestamp1970();
  if (us > 0)
    return static_cast<uint64_t>(us / 1000);
  return static_cast<uint64_t>(
      (mav_base::Time::Now() - mav_base::Time::UnixEpoch()).InMilliseconds());
}

}  // namespace internal
}  // namespace vexa
