/*
 * Answers from an installed function when there is one and from the time service otherwise. The
 * two replacements are independent, so installing one leaves the other answer unchanged.
 */
#include "vexa/internal/ntp_reliability.h"

#include <atomic>

#include "mavel_base/ntp_service.h"

namespace vexa {
namespace internal {

namespace {

std::atomic<NtpReliabilityFunction> g_reliability_function{nullptr};
std::atomic<NtpTimestampFunction> g_timestamp_function{nullptr};

}  // namespace

bool GetIsNtpResultReliable() {
  // Loaded once, so a concurrent reset to null cannot fall between the check and the call.
  const NtpReliabilityFunction function =
      g_reliability_function.load(std::memory_order_acquire);
  if (function)
    return function();
  return mavel::NtpService::GetInstance()->GetNtpResult() ==
         mavel::NtpService::kNtpSuccess;
}

void SetNtpReliabilityFunction(NtpReliabilityFunction function) {
  g_reliability_function.store(function, std::memory_order_release);
}

int64_t GetNtpTimestamp1970Us() {
  const NtpTimestampFunction function =
      g_timestamp_function.load(std::memory_order_acquire);
  if (function)
    return function();
  const int64_t us = mavel::NtpService::GetInstance()->GetNtpTimestamp1970();
  // Only the service's value is checked; an installed function's result is returned as it is, even
  // when negative.
  return us > 0 ? us : 0;
}

void SetNtpTimestampFunction(NtpTimestampFunction function) {
  g_timestamp_function.store(function, std::memory_order_release);
}

}  // namespace internal
}  // namespace vexa
