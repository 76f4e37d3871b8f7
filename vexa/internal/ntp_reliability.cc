#include "vexa/internal/ntp_reliability.h"

#include <atomic>

namespace vexa {
namespace internal {

namespace {

std::atomic<NtpReliabilityFunction> g_reliability_function{nullptr};

}  // namespace

bool GetIsNtpResultReliable() {
  const NtpReliabilityFunction function =
      g_reliability_function.load(std::memory_order_acquire);
  return function ? function() : false;
}

void SetNtpReliabilityFunction(NtpReliabilityFunction function) {
  g_reliability_function.store(function, std::memory_order_release);
}

}  // namespace internal
}  // namespace vexa
